// The accounting of the main window on Qt's offscreen platform against a private cupsd and a
// loopback fake of the usage-event endpoint: a finished print moves the day's counters and the
// totals and shows them, a cancelled or stopped print moves nothing, and the events of start-up
// and printing arrive signed and with their labels whole.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "JobMaker.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "services/CupsServer.h"
#include "stats/FakeHttpServer.h"
#include "stats/U_StatsTracking.h"
#include "support/JobFixtures.h"
#include "support/PrintWindowFixture.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cups/cups.h>

#include <gtest/gtest.h>

using tw::test::CupsServer;
using tw::test::FakeHttpServer;

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

int StoredInt(const QString& AKey, const char* AName)
{
    return RegReadInteger(reg::HKEY_CURRENT_USER, Root + '\\' + AKey, QString::fromLatin1(AName), 0);
}

// The window's counters run on this clock in these tests, so a print near midnight cannot
// count into one day key while the test reads another.
const QDateTime kPrintTime(QDate(2026, 3, 7), QTime(12, 0));

struct Counters {
    int Printed, Saved, LastPrinted, LastSaved, DayPrinted, DaySaved;
    static Counters Read()
    {
        const QString day = TDailyStats::DayKey(kPrintTime.date());
        return {StoredInt("Stats", "Printed"),      StoredInt("Stats", "Saved"),
                StoredInt("Stats\\Last", "Printed"), StoredInt("Stats\\Last", "Saved"),
                StoredInt(day, "Printed"),           StoredInt(day, "Saved")};
    }
};

// Runs the event loop until ACondition holds; the deadline only keeps a broken build from
// hanging the suite.
template <typename F>
bool WaitFor(F ACondition)
{
    QDeadlineTimer guard(30000);
    while (!ACondition() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ACondition();
}

class Accounting : public tw::test::PrintWindowTest {
protected:
    void SetUp() override
    {
        PrintWindowTest::SetUp();
        RegWriteString(reg::HKEY_CURRENT_USER, Root, STATS_EVENT_HOST_VALUE, fake.HostPort());
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UsageStatistics"), true);
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CloseAfterPrinting"), false);
        U_StatsTracking_Initialize();
        SetStatsCategory(QStringLiteral("TWPrinter"));
        SetStatsLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // No sender may outlive the fake it talks to.
        WaitFor([] { return RunningStatsThreads() == 0; });
        U_StatsTracking_Finalize();
        TfrmTWMain::SetMessageBoxHook({});
    }

    QString makeJob(int pages)
    {
        return tw::test::MakeJobFile(dir.path() + QStringLiteral("/job%1").arg(++jobs), pages,
                                     QStringLiteral("Accounting"));
    }

    /// The start (its events sent), then a 5-page job, 2 pages per sheet, page 2 switched off:
    /// 2 sheets printed, 3 saved.
    void prepareJob(TfrmTWMain& w, const QString& APrinter)
    {
        w.DailyStats()->SetClock([] { return kPrintTime; });
        w.StartTimerTimer();
        ASSERT_TRUE(WaitFor([] { return RunningStatsThreads() == 0; }));
        // A start without a job disables the outputs until a job is loaded.
        w.EnableOutputs();
        ASSERT_TRUE(w.ReadJobFile(makeJob(5), false));
        ASSERT_TRUE(w.LoadPrinters(APrinter, false));
        ASSERT_EQ(w.ui->cbPrinter->currentText(), APrinter);
        w.ui->bt2Pages->click();
        ASSERT_EQ(w.Pages()->PagesPerSheet(), 2);
        w.Pages()->GetPage(1)->SetDeleted(true);
        ASSERT_EQ(w.Pages()->PrintCount(), 2);
        ASSERT_EQ(w.Pages()->SaveCount(), 3);
    }

    static void print(TfrmTWMain& w)
    {
        w.ui->btPrint->click();
        ASSERT_TRUE(w.Working());
        WaitFor([&] { return !w.Working() && !(w.PrintJob() && w.PrintJob()->Running()); });
        QCoreApplication::processEvents();
    }

    /// The requests' events as "action|label|value".
    QStringList receivedEvents() const
    {
        QStringList out;
        for (const auto& r : fake.Requests())
            out << QString::fromStdString(r.Params.find("act")->second + '|'
                                          + r.Params.find("lbl")->second + '|'
                                          + r.Params.find("val")->second);
        return out;
    }

    FakeHttpServer fake;
    QTemporaryDir dir;
    int jobs = 0;
};

} // namespace

// A print that reached its end is counted: printed sheets and saved pages go to the all-time,
// since-reset and today's counters, the bottom bar shows the totals, the job's texts are
// refreshed, the first-page badge is recorded and the print's events wait in the queue.
TEST_F(Accounting, FinishedPrintIsCounted)
{
    CupsServer& server = CupsServer::shared();
    QStringList texts;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons) {
        texts << t;
        return TMsgResult::Ok;
    });
    TfrmTWMain w;
    prepareJob(w, CupsServer::ColorQueue);
    const Counters before = Counters::Read();
    const int pending = PendingStatsCount();

    print(w);
    EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    ASSERT_GT(w.Printer()->LastJobId(), 0);
    EXPECT_EQ(server.waitForJob(w.Printer()->LastJobId()), int(IPP_JSTATE_COMPLETED));

    const Counters after = Counters::Read();
    EXPECT_EQ(after.Printed - before.Printed, 2);
    EXPECT_EQ(after.Saved - before.Saved, 3);
    EXPECT_EQ(after.LastPrinted - before.LastPrinted, 2);
    EXPECT_EQ(after.LastSaved - before.LastSaved, 3);
    EXPECT_EQ(after.DayPrinted - before.DayPrinted, 2);
    EXPECT_EQ(after.DaySaved - before.DaySaved, 3);

    const int rate = int(std::lround(100.0 * after.LastSaved / (after.LastPrinted + after.LastSaved)));
    EXPECT_EQ(w.ui->txtTotalPrinted->text(), QStringLiteral("Printed: %1").arg(after.LastPrinted));
    EXPECT_EQ(w.ui->txtTotalSaved->text(),
              QStringLiteral("Saved: %1 (%2%)").arg(after.LastSaved).arg(rate));
    EXPECT_EQ(w.ui->txtStatus1->text(), "Printing: 2 sheets of paper");
    EXPECT_EQ(w.ui->txtStatus2->text(), "You save: 3 sheets (60%)");
    EXPECT_TRUE(RegReadDateTime(reg::HKEY_CURRENT_USER, Root + "\\Badges", "FirstPage", QDateTime())
                    .isValid());
    // Queued for the next flush, not sent: "Close after printing" is not ticked.
    EXPECT_EQ(PendingStatsCount() - pending, 10);
    EXPECT_FALSE(w.AutoClose());

    // Re-translating the window keeps the totals.
    QEvent retranslate(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &retranslate);
    EXPECT_EQ(w.ui->txtTotalPrinted->text(), QStringLiteral("Printed: %1").arg(after.LastPrinted));
    EXPECT_FALSE(w.ui->txtTotalSaved->text().isEmpty());

    // A second window starts from the stored totals.
    TfrmTWMain w2;
    EXPECT_EQ(w2.ui->txtTotalPrinted->text(), w.ui->txtTotalPrinted->text());
    EXPECT_EQ(w2.ui->txtTotalSaved->text(), w.ui->txtTotalSaved->text());
}

// A print that did not reach its end moves no counter and queues no print event; the page
// failure that stopped it is reported at once from the print thread.
TEST_F(Accounting, UnfinishedPrintIsNotCounted)
{
    struct Case {
        const char* Name;
        bool CancelButton; // cancelled from the status line, else stopped in the page-error box
    };
    const Case cases[] = {{"cancelled", true}, {"stopped at the page error", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmTWMain w;
        const tw::test::TMessageBoxGuard boxHook([&](const QString&, TMsgIcon, TMsgButtons b) {
            if (b != TMsgButtons::OkCancel)
                return TMsgResult::Ok;
            if (c.CancelButton) {
                w.ui->btStatusCancel->click();
                return TMsgResult::Ok;
            }
            return TMsgResult::Cancel;
        });
        prepareJob(w, CupsServer::ColorQueue);
        {
            QFile page(w.Pages()->GetPage(0)->EmfFile());
            ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
            page.write("not a metafile");
        }
        fake.Reset(); // the start's events
        const Counters before = Counters::Read();
        const int pending = PendingStatsCount();
        const QString totalPrinted = w.ui->txtTotalPrinted->text();

        print(w);
        const Counters after = Counters::Read();
        EXPECT_EQ(after.Printed, before.Printed);
        EXPECT_EQ(after.Saved, before.Saved);
        EXPECT_EQ(after.LastPrinted, before.LastPrinted);
        EXPECT_EQ(after.DayPrinted, before.DayPrinted);
        EXPECT_EQ(after.DaySaved, before.DaySaved);
        EXPECT_EQ(w.ui->txtTotalPrinted->text(), totalPrinted);
        EXPECT_EQ(PendingStatsCount(), pending);
        EXPECT_EQ(receivedEvents().join('\n'),
                  (QStringList{"Error|MetaFile_is_0|0", "Error|EmfToCanvas_failed|0",
                               QStringLiteral("EmfToCanvas_failed_Printer|%1|0")
                                   .arg(CupsServer::ColorQueue)})
                      .join('\n'));
    }
}

// A page whose file has gone is left out when the user lets it pass at its error box: it is
// counted neither as printed nor as saved.
TEST_F(Accounting, UnreadablePageIsLeftOutOfTheCounts)
{
    TfrmTWMain w;
    QStringList boxes;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons b) {
        if (b == TMsgButtons::OkCancel)
            boxes << t;
        return TMsgResult::Ok;
    });
    prepareJob(w, CupsServer::ColorQueue); // pages 1, 3, 4, 5 on, two a sheet
    ASSERT_TRUE(QFile::remove(w.Pages()->GetPage(3)->EmfFile()));
    const Counters before = Counters::Read();
    print(w);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Error: EmfToCanvas failed (Page:2, Pos:1)"))
        << boxes[0].toStdString();
    const Counters after = Counters::Read();
    // Sheets: pages 1 and 3, then page 5; of the five spooled pages one was never output.
    EXPECT_EQ(after.Printed - before.Printed, 2);
    EXPECT_EQ(after.Saved - before.Saved, 2);
    EXPECT_EQ(after.DayPrinted - before.DayPrinted, 2);
    EXPECT_EQ(after.DaySaved - before.DaySaved, 2);
}

// Closing the window while it prints stops the print as its cancel button does: nothing of the
// document reaches the queue, nothing is counted, and the window closes once the print ended.
TEST_F(Accounting, ClosingDuringAPrintCancelsItAndCountsNothing)
{
    CupsServer& server = CupsServer::shared();
    TfrmTWMain w;
    w.show();
    int closeAttempts = 0;
    int questions = 0;
    bool closeRefused = false;
    // A page that cannot be read brings up its box mid-print: the moment the user closes, and
    // answers the question whether to cancel the print with yes.
    const tw::test::TMessageBoxGuard boxHook([&](const QString&, TMsgIcon, TMsgButtons b) {
        if (b == TMsgButtons::YesNo) {
            ++questions;
            return TMsgResult::Yes;
        }
        if (b == TMsgButtons::OkCancel && closeAttempts++ == 0)
            closeRefused = !w.close();
        return TMsgResult::Ok;
    });
    prepareJob(w, CupsServer::ColorQueue);
    {
        QFile page(w.Pages()->GetPage(2)->EmfFile());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write("not a metafile");
    }
    const auto queued = server.jobIds(CupsServer::ColorQueue);
    const Counters before = Counters::Read();

    w.ui->btPrint->click();
    ASSERT_TRUE(w.Working());
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(closeAttempts, 1);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(closeRefused) << "the window closed under the running print";
    EXPECT_FALSE(w.Working());
    EXPECT_TRUE(PrintCompleted); // a cancel is no error
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), queued);
    const Counters after = Counters::Read();
    EXPECT_EQ(after.Printed, before.Printed);
    EXPECT_EQ(after.Saved, before.Saved);
    EXPECT_EQ(after.DayPrinted, before.DayPrinted);
}

// Start-up and a print with "Close after printing": every event arrives in order, in category
// "TWPrinter", with the language, signed over its unencoded query, the printer's name whole;
// the window closes once they are sent.
TEST_F(Accounting, EventsReachTheEndpointSignedAndWhole)
{
    CupsServer& server = CupsServer::shared();
    // Queue names may hold '&', '=' and '+' but no '#'.
    const QString printer = QStringLiteral("Ink&Toner=1+1");
    server.addQueue(printer, "tw-mono-simplex.ppd", "awkward.pdf");
    const auto removeQueue = qScopeGuard([&] { server.deleteQueue(printer); });
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CloseAfterPrinting"), true);
    const tw::test::TMessageBoxGuard boxHook(
        [](const QString&, TMsgIcon, TMsgButtons) { return TMsgResult::Ok; });

    TfrmTWMain w;
    w.show();
    prepareJob(w, printer);
    ASSERT_EQ(fake.Count(), 4u);
    const QString uuid = RegReadString(reg::HKEY_CURRENT_USER, Root, "UUID", QString());
    ASSERT_FALSE(uuid.isEmpty());
    EXPECT_TRUE(w.ui->ckCloseAfterPrint->isChecked());
    print(w);
    ASSERT_TRUE(WaitFor([&] { return fake.Count() >= 14 && !w.isVisible(); }));
    EXPECT_TRUE(w.AutoClose());

    QString version;
    GetFileVersion(QString(), version);
    const QString startType = QCoreApplication::arguments().size() > 1 ? "ReadJob-Error" : "Standalone";
    const QStringList expected{
        "Version|" + version + "|0",
        "Language|en|0",
        "StartType|" + startType + "|0",
        "UUID|" + uuid + "|0",
        "OutputKind|Printer|2",
        "PrinterName|" + printer + "|2",
        "PagesPerSheet|2|2",
        "InputPages|5|5",
        "SavedPages|3|3",
        "UsageStats|TotalPages|5",
        "UsageStats|SavedPages|3",
        "Duplex|unsupported|2",
        "InkUsage|100%|2",
        "Grayscale|off|2",
    };
    EXPECT_EQ(receivedEvents().join('\n'), expected.join('\n'));

    for (const auto& r : fake.Requests()) {
        SCOPED_TRACE(r.Target);
        EXPECT_EQ(r.Method, "GET");
        EXPECT_EQ(r.Path, "/generateEvent.php");
        const auto param = [&](const char* k) {
            const auto it = r.Params.find(k);
            return it == r.Params.end() ? QString() : QString::fromStdString(it->second);
        };
        EXPECT_EQ(param("cat"), "TWPrinter");
        EXPECT_EQ(param("lng"), "en");
        const QString query = "cat=" + param("cat") + "&act=" + param("act") + "&lbl=" + param("lbl")
                              + "&val=" + param("val") + "&lng=" + param("lng");
        const QByteArray sig =
            QCryptographicHash::hash((query + QString::fromLatin1(DEFAULT_STATS_EVENT_KEY)).toUtf8(),
                                     QCryptographicHash::Md5)
                .toHex();
        EXPECT_EQ(param("sig"), QString::fromLatin1(sig));
    }
}

// "Reset" asks first: Yes clears the counters since the last reset (the all-time ones stay),
// No leaves everything; unticking "Send anonymous usage statistics" stops sending at once.
TEST_F(Accounting, ResetAndUsageSwitch)
{
    struct Case {
        TMsgResult Answer;
        bool Cleared;
    };
    for (const Case& c : {Case{TMsgResult::No, false}, Case{TMsgResult::Yes, true}}) {
        SCOPED_TRACE(c.Cleared ? "yes" : "no");
        TfrmTWMain w;
        w.show();
        w.DailyStats()->AddDailyStats(4, 6);
        const Counters before = Counters::Read();
        ASSERT_EQ(w.ui->txtTotalPrinted->text(), QStringLiteral("Printed: %1").arg(before.LastPrinted));
        QStringList asked;
        const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon i, TMsgButtons b) {
            asked << t;
            EXPECT_EQ(i, TMsgIcon::Question);
            EXPECT_EQ(b, TMsgButtons::YesNo);
            return c.Answer;
        });
        QTest::mouseClick(w.ui->lbResetStats, Qt::LeftButton);
        EXPECT_EQ(asked, QStringList{"Are you sure to reset the stats?"});
        const Counters after = Counters::Read();
        EXPECT_EQ(after.Printed, before.Printed);
        EXPECT_EQ(after.Saved, before.Saved);
        EXPECT_EQ(after.LastPrinted, c.Cleared ? 0 : before.LastPrinted);
        EXPECT_EQ(after.LastSaved, c.Cleared ? 0 : before.LastSaved);
        EXPECT_EQ(w.ui->txtTotalPrinted->text(), QStringLiteral("Printed: %1").arg(after.LastPrinted));
        EXPECT_EQ(w.ui->txtTotalSaved->text().startsWith(QStringLiteral("Saved: %1 (").arg(after.LastSaved)),
                  true);
    }

    TfrmTWMain w;
    ASSERT_TRUE(w.ui->ckUsageStatistics->isChecked());
    ASSERT_TRUE(GetStatsEnabled());
    w.ui->ckUsageStatistics->setChecked(false);
    EXPECT_FALSE(GetStatsEnabled());
    EXPECT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "UsageStatistics", true));
    TrackEvent("Test", "off", 0);
    FlushStats();
    EXPECT_EQ(RunningStatsThreads(), 0);
    // Stored off, a new window starts with sending off.
    TfrmTWMain w2;
    EXPECT_FALSE(w2.ui->ckUsageStatistics->isChecked());
    EXPECT_FALSE(GetStatsEnabled());
}
