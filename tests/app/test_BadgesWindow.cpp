// Badges and statistics from the main window on Qt's offscreen platform against a private
// cupsd: a print that saves a sheet announces the first-page badge, the badge icon's gallery
// shows it, and the statistics icon's window shows the stored counters.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "services/CupsServer.h"
#include "stats/F_BadgeObtained.h"
#include "stats/F_Badges.h"
#include "stats/F_PrintStats.h"
#include "stats/U_StatsTracking.h"
#include "support/JobFixtures.h"
#include "support/PrintWindowFixture.h"
#include "support/WindowFixtures.h"

#include "ui_F_BadgeObtained.h"
#include "ui_F_PrintStats.h"
#include "ui_F_TWMain.h"

#include <QBarSet>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tw::test::CupsServer;

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

template <typename F>
bool WaitFor(F ACondition)
{
    QDeadlineTimer guard(30000);
    while (!ACondition() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ACondition();
}

void Click(QWidget* W)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, W->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, W->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &press);
    QCoreApplication::sendEvent(W, &release);
}

void Shot(QWidget& W, const QString& AName)
{
    const QString dir = qEnvironmentVariable("TW_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(50); // the layout requests of a window just shown
    W.grab().save(QDir(dir).filePath(AName), "PNG");
}

class BadgesWindow : public tw::test::PrintWindowTest {
protected:
    void SetUp() override
    {
        PrintWindowTest::SetUp();
        for (const char* key : {"\\Stats", "\\Badges"}) {
            const QString path = Root + key;
            reg::RegDeleteTreeW(reg::HKEY_CURRENT_USER, reinterpret_cast<reg::LPCWSTR>(path.utf16()));
        }
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UsageStatistics"), false);
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CloseAfterPrinting"), false);
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("BadgeNotification"), true);
        TfrmBadgeObtained::SetShowHook([this](TfrmBadgeObtained& d) {
            shown << d.BadgeId;
            titles << d.ui->lbBadgeTitle->text();
            Shot(d, QStringLiteral("issue15-window-badge-%1.png").arg(d.BadgeId));
        });
    }
    void TearDown() override { TfrmBadgeObtained::SetShowHook({}); }

    void print(TfrmTWMain& w, int pages, int perSheet)
    {
        ASSERT_TRUE(w.ReadJobFile(tw::test::MakeJobFile(dir.path() + QStringLiteral("/job%1").arg(++jobs),
                                                        pages, QStringLiteral("Badges")),
                                  false));
        // The window's controls come back 500 ms after the last output ended (the idle look);
        // a click before that is dropped, so the choices wait for them.
        ASSERT_TRUE(WaitFor([&] {
            return w.ui->bt1Page->isEnabled() && w.ui->bt2Pages->isEnabled() && w.ui->btPrint->isEnabled();
        }));
        if (perSheet == 2)
            w.ui->bt2Pages->click();
        else
            w.ui->bt1Page->click();
        ASSERT_EQ(w.Pages()->PagesPerSheet(), perSheet);
        w.ui->btPrint->click();
        ASSERT_TRUE(w.Working()) << "the print did not start";
        ASSERT_TRUE(WaitFor([&] { return !w.Working() && !(w.PrintJob() && w.PrintJob()->Running()); }));
        QCoreApplication::processEvents();
    }

    // An ordinary working day: the counters, badges and statistics window read this clock.
    static inline const QDateTime kNow{QDate(2026, 11, 3), QTime(10, 15)};
    tw::TClockOverride clock{kNow};
    QTemporaryDir dir;
    int jobs = 0;
    QStringList shown, titles;
};

} // namespace

TEST_F(BadgesWindow, PrintsAnnounceBadgesTheGalleryAndStatsShowThem)
{
    tw::test::Messages messages;
    TfrmTWMain w;
    w.resize(1200, 800);
    w.show();
    w.StartTimerTimer();
    w.EnableOutputs();
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));

    print(w, 4, 1); // nothing saved: no badge
    // The print's award step has run: a badge would be waiting in its dialog for the timer.
    EXPECT_EQ(w.BadgeNotification()->Dialog(), nullptr);
    EXPECT_TRUE(shown.isEmpty());
    print(w, 6, 2); // with the first job's pages: 5 sheets, 5 saved: the first-page badge
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"FirstPage"});
    EXPECT_EQ(titles, QStringList{"First Page"});
    print(w, 5, 2); // saves again, nothing new to announce
    EXPECT_EQ(w.BadgeNotification()->Dialog(), nullptr);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();

    // The badge icon opens the gallery with the one badge.
    Click(w.ui->imBadges);
    ASSERT_NE(w.BadgesWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.BadgesWindow()->isVisible(); }));
    EXPECT_EQ(w.BadgesWindow()->BadgeCount(), 1);
    EXPECT_EQ(w.BadgesWindow()->BadgeImages()[0]->toolTip(), "You saved your first sheet of paper");
    Shot(*w.BadgesWindow(), "issue15-window-gallery.png");
    w.BadgesWindow()->close();
    ASSERT_TRUE(WaitFor([&] { return w.BadgesWindow() == nullptr; }));

    // The statistics icon: today's bar and the totals are the stored counters.
    const QString day = Root + '\\' + TDailyStats::DayKey(kNow.date());
    const int printed = RegReadInteger(reg::HKEY_CURRENT_USER, day, "Printed", -1);
    const int saved = RegReadInteger(reg::HKEY_CURRENT_USER, day, "Saved", -1);
    // Each job joins the pages already in the window: 4 + 5 + 8 sheets, 0 + 5 + 7 saved.
    EXPECT_EQ(printed, 17);
    EXPECT_EQ(saved, 12);
    Click(w.ui->imStats);
    TfrmPrintStats* stats = w.PrintStatsWindow();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(WaitFor([&] { return stats->ui->Panel1->isVisible(); }));
    const int bars = stats->PrintedSet()->count();
    ASSERT_EQ(bars, 61);
    EXPECT_EQ(stats->PrintedSet()->at(bars - 1), printed);
    EXPECT_EQ(stats->SavedSet()->at(bars - 1), saved);
    EXPECT_EQ(stats->ui->lbPrintedVal->text(), QString::number(printed));
    EXPECT_EQ(stats->ui->lbSavedVal->text(), QString::number(saved));
    Shot(*stats, "issue15-window-stats.png");
    // A second click brings the open window forward instead of loading again.
    Click(w.ui->imStats);
    EXPECT_EQ(w.PrintStatsWindow(), stats);
    stats->close();
    EXPECT_TRUE(WaitFor([&] { return w.PrintStatsWindow() == nullptr; }));
}

// With "Close after printing", the window hides while the badge is announced and closes after.
TEST_F(BadgesWindow, CloseAfterPrintingWaitsForTheBadge)
{
    tw::test::Messages messages;
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CloseAfterPrinting"), true);
    TfrmTWMain w;
    w.show();
    w.StartTimerTimer();
    w.EnableOutputs();
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));
    print(w, 6, 2);
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"FirstPage"});
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
}
