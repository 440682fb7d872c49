// Badges: the table's texts, awarding across dates, thresholds and recurrence with the stored
// keys, the "Badge obtained" notification (one dialog at a time, the usage events at a loopback
// endpoint), the share addresses, and the gallery's grid and tiles on Qt's offscreen platform.
#include "FakeHttpServer.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "stats/F_BadgeObtained.h"
#include "stats/F_Badges.h"
#include "stats/U_AfterPrint.h"
#include "stats/U_Badges.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"
#include "ui_F_BadgeObtained.h"
#include "ui_F_Badges.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const reg::HKEY CU = reg::HKEY_CURRENT_USER;
const QString kPage = QStringLiteral("https://www.tallowick.example/windows-software/tallowick-printer/");

QDateTime At(const char* Iso) { return QDateTime::fromString(Iso, Qt::ISODate); }

void DeleteTree(const QString& Key)
{
    const QString path = kRoot + "\\" + Key;
    reg::RegDeleteTreeW(CU, reinterpret_cast<reg::LPCWSTR>(path.utf16()));
}

QStringList StoredBadges()
{
    reg::Key key;
    if (key.open(CU, kRoot + "\\Badges", reg::KEY_READ) != reg::ERROR_SUCCESS)
        return {};
    QStringList names = key.valueNames();
    names.sort();
    return names;
}

bool WaitFor(const std::function<bool()>& Cond)
{
    QDeadlineTimer deadline(30000);
    while (!Cond() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return Cond();
}

void Click(QWidget* W)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), W->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), W->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W, &press);
    QApplication::sendEvent(W, &release);
}

// Screenshots for a look by eye: saved when TW_SHOT_DIR names a folder.
void Shot(QWidget& W, const QString& AName)
{
    const QString dir = qEnvironmentVariable("TW_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(50); // the layout requests of a window just shown
    W.grab().save(QDir(dir).filePath(AName), "PNG");
}

} // namespace

TEST(BadgeTable, TextsOfEveryBadge)
{
    TBadgeTable t;
    SetupBadges(t, true, QStringLiteral("$"), kPage);
    const struct {
        EBadge Badge;
        const char *Id, *Image, *Title, *Desc;
        QString Share;
        bool Reobtain;
    } rows[] = {
        {BADGE_FIRST_PAGE, "FirstPage", "Badge_FirstPage", "First Page",
         "You saved your first sheet of paper", "I saved my first sheet of paper with " + kPage, false},
        {BADGE_50_PAGES, "50Pages", "Badge_50Pages", "50 Pages", "You saved 50 sheets of paper",
         "I saved 50 sheets of paper with " + kPage, false},
        {BADGE_500_PAGES, "500Pages", "Badge_500Pages", "500 Pages", "You saved 500 sheets of paper",
         "I saved 500 sheets of paper with " + kPage, false},
        {BADGE_DUPLEX, "Duplex", "Badge_Duplex", "Duplex", "You used the duplex function",
         "I used the duplex function with " + kPage, false},
        {BADGE_CLOUD, "PaperPlane", "Badge_PaperPlane", "Paper Plane",
         "You sent your first document to the cloud",
         "I sent my first document to the cloud with " + kPage, false},
        {BADGE_XMAS, "Xmas", "Badge_Xmas", "Merry Xmas", "You printed on December 24 or 25", "", true},
        {BADGE_NEWYEAR, "NewYear", "Badge_NewYear", "Happy New Year", "You printed on January 1", "", true},
        {BADGE_SAVER_10, "Saving10", "Badge_Money", "Saved a little",
         "You saved 10$ with Tallowick Printer", "I just saved 10$ with " + kPage, false},
        {BADGE_SAVER_25, "Saving25", "Badge_Money", "Saved some more",
         "You saved 25$ with Tallowick Printer", "I just saved 25$ with " + kPage, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Id);
        const TBadgeInfo& b = t[r.Badge];
        EXPECT_EQ(b.Id, r.Id);
        EXPECT_EQ(b.ImageRes, r.Image);
        EXPECT_EQ(b.Title, r.Title);
        EXPECT_EQ(b.Desc, r.Desc);
        EXPECT_EQ(b.ShareText, r.Share);
        EXPECT_EQ(b.Reobtain, r.Reobtain);
        EXPECT_FALSE(BadgePicture(b.ImageRes, 100).isNull());
    }

    SetupBadges(t, true, QString::fromUtf8("\u20ac"), kPage);
    EXPECT_EQ(t[BADGE_SAVER_50].Desc, QString::fromUtf8("You saved 50\u20ac with Tallowick Printer"));
    EXPECT_EQ(t[BADGE_SAVER_50].ShareText, QString::fromUtf8("I just saved 50\u20ac with ") + kPage);
    EXPECT_EQ(t[BADGE_SAVER_50].Title, "Saved a lot");
    EXPECT_TRUE(BadgePicture(QStringLiteral("NoSuchPicture"), 100).isNull());
}

// Without the Christmas badge its record is empty: never awarded, never read, never shown.
TEST(BadgeTable, NoChristmasBadge)
{
    DeleteTree("Badges");
    // A default value of the key must not count as the record with the empty name.
    RegWriteDateTime(CU, kRoot + "\\Badges", QString(), At("2024-12-24T10:00:00"));
    TBadgeAwards a;
    a.SetupBadges(false, QStringLiteral("$"));
    a.LoadBadges();
    EXPECT_TRUE(a.Badges[BADGE_XMAS].Id.isEmpty());
    EXPECT_TRUE(a.Badges[BADGE_XMAS].Title.isEmpty());
    EXPECT_FALSE(a.Badges[BADGE_XMAS].Obtained);
    EXPECT_FALSE(a.AwardBadge(BADGE_XMAS));
    EXPECT_EQ(StoredBadges(), QStringList{""});
    DeleteTree("Badges");
}

class Badges : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteTree("Stats");
        DeleteTree("Badges");
        U_StatsTracking_Finalize();
        U_StatsTracking_Initialize();
        SetStatsCategory("TWPrinter");
        RegWriteString(CU, kRoot, STATS_EVENT_HOST_VALUE, srv.HostPort());
        badges.SetupBadges(true, QStringLiteral("$"));
        badges.OnAwarded = [this](EBadge b) { notify.BadgeAwarded(b); };
        TfrmBadgeObtained::SetShowHook([this](TfrmBadgeObtained& d) {
            shown << d.BadgeId;
            heights << d.height();
            if (onShow)
                onShow(d);
        });
    }
    void TearDown() override
    {
        TfrmBadgeObtained::SetShowHook({});
        EXPECT_TRUE(WaitFor([] { return RunningStatsThreads() == 0; }));
        SetStatsOnTerminate({});
        DeleteTree("Stats");
        DeleteTree("Badges");
    }
    // Runs the pending notification as the main window's timer would.
    void fire()
    {
        ASSERT_TRUE(WaitFor([this] { return !timer.isActive(); }));
        QCoreApplication::processEvents();
    }
    QStringList receivedBadgeEvents() const
    {
        QStringList out;
        for (const auto& r : srv.Requests())
            if (r.Params.find("act")->second == "Badge")
                out << QString::fromStdString(r.Params.find("lbl")->second);
        return out;
    }

    FakeHttpServer srv;
    QDateTime now;
    TDailyStats stats{[this] { return now; }};
    TBadgeAwards badges{[this] { return now; }};
    TAfterPrint after{stats, badges};
    QTimer timer;
    bool notificationsOn = true;
    bool autoClose = false;
    int closed = 0;
    bool busy = false;
    int busyChecks = 0;
    TBadgeNotification notify{badges, &timer,
                              TBadgeNotifyHost{[this] { return notificationsOn; },
                                               [this] { return autoClose; },
                                               [this] { ++closed; }, nullptr,
                                               [this] {
                                                   ++busyChecks;
                                                   return busy;
                                               }}};
    QStringList shown;
    QList<int> heights;
    std::function<void(TfrmBadgeObtained&)> onShow;
};

TPrintOutcome Print(int PageCount, int PrintCount, double Cost = 0.0)
{
    TPrintOutcome p;
    p.Completed = true;
    p.PageCount = PageCount;
    p.PrintCount = PrintCount;
    p.SaveCount = PageCount - PrintCount;
    p.CostPerPage = Cost;
    p.BadgeXmas = true;
    return p;
}

// A run of prints across dates: what is stored after each, with its date, and which dialog
// shows (the last badge a print awards).
TEST_F(Badges, AwardsAcrossDatesThresholdsAndRecurrence)
{
    SetStatsEnabled(false);
    const struct {
        const char* When;
        int Pages, Sheets;
        double Cost;
        QStringList Stored;  // value names under Badges afterwards
        QStringList Moved;   // values written by this print
        QString Shown;       // the dialog shown, empty for none
    } steps[] = {
        {"2024-06-03T10:00:00", 4, 4, 0.0, {}, {}, ""},
        {"2024-06-03T11:00:00", 10, 5, 0.0, {"FirstPage"}, {"FirstPage"}, "FirstPage"},
        {"2024-06-04T09:00:00", 120, 20, 0.0, {"100Pages", "50Pages", "FirstPage"},
         {"100Pages", "50Pages"}, "100Pages"},
        {"2024-06-05T09:00:00", 10, 5, 0.0, {"100Pages", "50Pages", "FirstPage"}, {}, ""},
        {"2024-12-24T18:00:00", 4, 4, 0.0, {"100Pages", "50Pages", "FirstPage", "Xmas"}, {"Xmas"}, "Xmas"},
        {"2024-12-25T08:00:00", 4, 4, 0.0, {"100Pages", "50Pages", "FirstPage", "Xmas"}, {"Xmas"}, "Xmas"},
        {"2025-01-01T00:30:00", 4, 4, 0.16,
         {"100Pages", "50Pages", "FirstPage", "NewYear", "Saving10", "Xmas"}, {"NewYear", "Saving10"}, "Saving10"},
        {"2025-01-01T23:30:00", 4, 4, 0.16,
         {"100Pages", "50Pages", "FirstPage", "NewYear", "Saving10", "Xmas"}, {"NewYear"}, "NewYear"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.When);
        now = At(s.When);
        shown.clear();
        QMap<QString, QDateTime> before;
        for (const QString& n : StoredBadges())
            before[n] = RegReadDateTime(CU, kRoot + "\\Badges", n, QDateTime());
        after.CollectPrintStats(Print(s.Pages, s.Sheets, s.Cost));
        fire();
        EXPECT_EQ(StoredBadges(), s.Stored);
        QStringList moved;
        for (const QString& n : StoredBadges()) {
            const QDateTime d = RegReadDateTime(CU, kRoot + "\\Badges", n, QDateTime());
            if (before.value(n) != d) {
                moved << n;
                EXPECT_EQ(d, now) << n.toStdString();
            }
        }
        moved.sort();
        EXPECT_EQ(moved, s.Moved);
        EXPECT_EQ(shown.join(','), s.Shown);
    }
    TBadgeAwards loaded;
    loaded.SetupBadges(true, QStringLiteral("$"));
    loaded.LoadBadges();
    EXPECT_EQ(loaded.Badges[BADGE_NEWYEAR].When, At("2025-01-01T23:30:00"));
    EXPECT_EQ(loaded.Badges[BADGE_XMAS].When, At("2024-12-25T08:00:00"));
    EXPECT_FALSE(loaded.Badges[BADGE_200_PAGES].Obtained);
}

// The dialog queues "Badge" with the shown badge, sends it, and fits itself to the share row.
TEST_F(Badges, DialogReportsAndFits)
{
    now = At("2024-06-03T10:00:00");
    after.CollectPrintStats(Print(120, 10)); // crosses 50 and 100: FirstPage, 50Pages, 100Pages
    fire();
    ASSERT_EQ(shown, QStringList{"100Pages"});
    EXPECT_EQ(heights, QList<int>{260});
    ASSERT_TRUE(WaitFor([this] { return receivedBadgeEvents().size() == 1; }));
    EXPECT_EQ(receivedBadgeEvents(), QStringList{"100Pages"});

    now = At("2025-01-01T10:00:00");
    after.CollectPrintStats(Print(2, 2));
    fire();
    EXPECT_EQ(shown.last(), "NewYear");
    EXPECT_EQ(heights.last(), 199); // 61 less: no share row
    EXPECT_EQ(notify.Dialog(), nullptr); // freed once closed
}

TEST_F(Badges, NotificationsOffRecordSilently)
{
    notificationsOn = false;
    now = At("2024-06-03T10:00:00");
    after.CollectPrintStats(Print(10, 5));
    // The award was taken in the call: no dialog filled and no timer to show one later.
    EXPECT_EQ(notify.Dialog(), nullptr);
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(badges.Badges[BADGE_FIRST_PAGE].Obtained);
    EXPECT_TRUE(receivedBadgeEvents().isEmpty());
}

// An award while the user is busy (a save dialog open, an output running) waits: it looks
// again until the user is done, then shows, so that no keystroke meant elsewhere lands in it.
TEST_F(Badges, AnnouncementWaitsWhileTheUserIsBusy)
{
    SetStatsEnabled(false);
    busy = true;
    now = At("2024-06-03T10:00:00");
    after.CollectPrintStats(Print(10, 5));
    ASSERT_TRUE(WaitFor([this] { return busyChecks >= 2; }));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(timer.isActive()); // it keeps looking
    busy = false;
    fire();
    EXPECT_EQ(shown, QStringList{"FirstPage"});
}

// An award that arrives while the dialog is open (an upload ending meanwhile) does not change
// it: it is shown after the first one closes; the window closes after the last.
TEST_F(Badges, AwardDuringOpenDialogWaits)
{
    SetStatsEnabled(false);
    autoClose = true;
    onShow = [this](TfrmBadgeObtained& d) {
        if (d.BadgeId == "FirstPage") {
            badges.AwardBadge(BADGE_CLOUD);
            EXPECT_EQ(d.BadgeId, "FirstPage");
            EXPECT_TRUE(notify.DialogVisible());
            EXPECT_EQ(closed, 0);
        }
    };
    now = At("2024-06-03T10:00:00");
    after.CollectPrintStats(Print(10, 5));
    fire();
    fire();
    EXPECT_EQ(shown, (QStringList{"FirstPage", "PaperPlane"}));
    EXPECT_EQ(closed, 1);
}

// A real modal run: the dialog is on the screen until its Close button.
TEST_F(Badges, ModalDialogClosesWithItsButton)
{
    TfrmBadgeObtained::SetShowHook({});
    SetStatsEnabled(false);
    TfrmBadgeObtained d;
    TBadgeInfo b = badges.Badges[BADGE_FIRST_PAGE];
    d.ShowBadge(b);
    EXPECT_EQ(d.ui->lbBadgeTitle->text(), "First Page");
    EXPECT_EQ(d.ui->lbBadgeDesc->text(), "You saved your first sheet of paper");
    EXPECT_FALSE(d.ui->imBadge->pixmap().isNull());
    EXPECT_TRUE(d.ui->LayoutShare->isVisibleTo(&d));
    QTimer::singleShot(50, &d, [&] {
        EXPECT_TRUE(d.isVisible());
        Shot(d, "issue15-badge-dialog.png");
        d.ui->btClose->click();
    });
    d.exec();
    EXPECT_FALSE(d.isVisible());
}

// Each query value is encoded on its own: the share text arrives whole, '#' included.
TEST(BadgeShare, AddressesCarryTheTextWhole)
{
    const QString text = QStringLiteral("I saved 10$ & 25\u20ac #green + more=1 with ") + kPage;
    const QUrl fb(FacebookShareUrl(text, kPage));
    ASSERT_TRUE(fb.isValid());
    EXPECT_EQ(fb.host(), "www.facebook.com");
    EXPECT_EQ(fb.path(), "/sharer.php");
    EXPECT_TRUE(fb.fragment().isEmpty());
    const QUrlQuery fq(fb);
    EXPECT_EQ(fq.queryItemValue("s", QUrl::FullyDecoded), "100");
    EXPECT_EQ(fq.queryItemValue("p[title]", QUrl::FullyDecoded), "Tallowick Printer");
    EXPECT_EQ(fq.queryItemValue("p[summary]", QUrl::FullyDecoded), text);
    EXPECT_EQ(fq.queryItemValue("p[url]", QUrl::FullyDecoded), kPage);

    const QUrl tw(TwitterShareUrl(text));
    EXPECT_EQ(tw.host(), "twitter.com");
    EXPECT_EQ(tw.path(), "/intent/tweet");
    EXPECT_TRUE(tw.fragment().isEmpty());
    const QUrlQuery tq(tw);
    EXPECT_EQ(tq.queryItemValue("source", QUrl::FullyDecoded), "glintpost");
    EXPECT_EQ(tq.queryItemValue("text", QUrl::FullyDecoded), "#twpr " + text);
}

TEST_F(Badges, ShareClicksOpenTheBrowserAndReport)
{
    SetStatsEnabled(false);
    TfrmBadgeObtained d;
    d.ShowBadge(badges.Badges[BADGE_50_PAGES]);
    QStringList opened;
    d.OpenUrl = [&](const QString& u) {
        opened << u;
        return false; // a desktop without a browser: ignored
    };
    const int pending = PendingStatsCount();
    Click(d.ui->imFacebook);
    Click(d.ui->imTwitter);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QUrlQuery(QUrl(opened[0])).queryItemValue("p[summary]", QUrl::FullyDecoded),
              "I saved 50 sheets of paper with " + kPage);
    EXPECT_EQ(QUrl(opened[1]).path(), "/intent/tweet");
    EXPECT_EQ(PendingStatsCount() - pending, 2);
}

TEST(BadgeGallery, GridArithmetic)
{
    const struct {
        int Width, Count, Columns, Rows, GridW, GridH;
    } cases[] = {
        {671, 12, 4, 3, 650, 565}, {671, 0, 4, 0, 650, 0}, {671, 4, 4, 1, 650, 195},
        {671, 5, 4, 2, 650, 380},  {344, 3, 2, 2, 330, 380}, {660, 1, 4, 1, 650, 195},
        {169, 2, 1, 2, 170, 380},  {100, 1, 1, 1, 170, 195}, {0, 0, 1, 0, 170, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " wide, " << c.Count << " badges");
        const TBadgeGridGeometry g = BadgeGridGeometry(c.Width, c.Count);
        EXPECT_EQ(g.Columns, c.Columns);
        EXPECT_EQ(g.Rows, c.Rows);
        EXPECT_EQ(g.Width, c.GridW);
        EXPECT_EQ(g.Height, c.GridH);
    }
}

TEST(BadgeGallery, EmptyGalleryShowsTheStatusAndCloses)
{
    TBadgeTable t;
    SetupBadges(t, true, QStringLiteral("$"), kPage);
    QPointer<TfrmBadges> g = new TfrmBadges();
    g->Execute(t);
    ASSERT_TRUE(WaitFor([&] { return g->isVisible(); }));
    EXPECT_EQ(g->BadgeCount(), 0);
    EXPECT_TRUE(g->ui->lbStatus->isVisible());
    EXPECT_EQ(g->ui->lbStatus->text(), "You have not obtained any badges");
    EXPECT_TRUE(g->ui->txtClose->isVisible());
    Shot(*g, "issue15-gallery-empty.png");
    Click(g->ui->txtClose);
    EXPECT_TRUE(WaitFor([&] { return g.isNull(); })); // freed when closed
}

TEST(BadgeGallery, TilesOfTheObtainedBadges)
{
    TBadgeTable t;
    SetupBadges(t, false, QStringLiteral("$"), kPage);
    const QDate day(2024, 6, 3);
    for (EBadge b : {BADGE_FIRST_PAGE, BADGE_50_PAGES, BADGE_100_PAGES, BADGE_DUPLEX, BADGE_CLOUD,
                     BADGE_NEWYEAR, BADGE_SAVER_10}) {
        t[b].Obtained = true;
        t[b].When = QDateTime(day, QTime(10, 0));
    }
    t[BADGE_XMAS].Obtained = true; // no Christmas badge here: its empty record never shows
    QPointer<TfrmBadges> g = new TfrmBadges();
    g->Execute(t);
    ASSERT_TRUE(WaitFor([&] { return g->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(g->BadgeCount(), 7);
    EXPECT_FALSE(g->ui->LayoutNoBadges->isVisible());
    ASSERT_EQ(g->BadgeImages().size(), 7);
    EXPECT_EQ(g->BadgeImages()[0]->toolTip(), "You saved your first sheet of paper");
    EXPECT_EQ(g->BadgeImages()[6]->toolTip(), "You saved 10$ with Tallowick Printer");
    const auto* tile = g->BadgeImages()[1]->parentWidget();
    EXPECT_EQ(tile->findChild<QLabel*>("title")->text(), "50 Pages");
    EXPECT_EQ(tile->findChild<QLabel*>("date")->text(), QLocale().toString(day, QLocale::ShortFormat));
    // 671 wide with no vertical scroll bar: 4 columns, 2 rows.
    EXPECT_EQ(g->Grid().Columns, 4);
    EXPECT_EQ(g->Grid().Rows, 2);
    EXPECT_EQ(g->BadgeImages()[4]->parentWidget()->geometry().topLeft(), QPoint(5, 5 + 185));
    Shot(*g, "issue15-gallery.png");

    // Narrower: two columns, and the grid scrolls.
    g->resize(360, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(g->Grid().Columns, 2);
    EXPECT_EQ(g->Grid().Rows, 4);
    g->close();
    EXPECT_TRUE(WaitFor([&] { return g.isNull(); }));
}
