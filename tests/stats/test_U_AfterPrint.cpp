// Accounting after a print: events, badge rules, counting with the real registry, and closing
// after the usage events have reached a loopback endpoint.
#include "FakeHttpServer.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "stats/U_AfterPrint.h"
#include "stats/U_Badges.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const reg::HKEY CU = reg::HKEY_CURRENT_USER;

QDateTime At(const char* Iso) { return QDateTime::fromString(Iso, Qt::ISODate); }

void DeleteTree(const QString& Key)
{
    const QString path = kRoot + "\\" + Key;
    reg::RegDeleteTreeW(CU, reinterpret_cast<reg::LPCWSTR>(path.utf16()));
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

// 10 spooled pages printed two per sheet on a printer without two-sided printing.
TPrintOutcome TenPagesTwoUp()
{
    TPrintOutcome p;
    p.Completed = true;
    p.PrintCount = 5;
    p.SaveCount = 5;
    p.PageCount = 10;
    p.PagesPerSheet = 2;
    p.PrinterName = "HP & Co #1";
    p.InkLevel = 75;
    p.Grayscale = true;
    p.CostPerPage = 0.12;
    return p;
}

} // namespace

TEST(AfterPrintEvents, DescribeThePrintInOrder)
{
    const QList<TPrintEvent> expected = {
        {"OutputKind", "Printer", 5},   {"PrinterName", "HP & Co #1", 5},
        {"PagesPerSheet", "2", 2},      {"InputPages", "10", 10},
        {"SavedPages", "5", 5},         {"UsageStats", "TotalPages", 10},
        {"UsageStats", "SavedPages", 5}, {"Duplex", "unsupported", 5},
        {"InkUsage", "75%", 5},         {"Grayscale", "on", 5},
    };
    EXPECT_EQ(PrintEvents(TenPagesTwoUp()), expected);

    const struct {
        bool Available, On;
        const char* Label;
    } duplex[] = {{false, false, "unsupported"}, {false, true, "unsupported"}, {true, false, "off"},
                  {true, true, "on"}};
    for (const auto& d : duplex) {
        TPrintOutcome p = TenPagesTwoUp();
        p.DuplexAvailable = d.Available;
        p.DuplexOn = d.On;
        EXPECT_EQ(PrintEvents(p)[7], (TPrintEvent{"Duplex", d.Label, 5}));
    }
}

TEST(AfterPrintBadges, RulesOfAPrint)
{
    using L = QList<EBadge>;
    struct Case {
        const char* Name;
        int PrintCount, PageCount;
        bool Duplex, Xmas;
        int GlobalSaved;
        double Cost;
        QDate Day;
        L Due;
    };
    const QDate june(2024, 6, 3);
    const Case cases[] = {
        {"saved a sheet", 5, 10, false, false, 5, 0.12, june, {BADGE_FIRST_PAGE}},
        {"nothing saved", 3, 3, false, false, 0, 0.12, june, {}},
        {"one duplex sheet", 1, 1, true, false, 0, 0.12, june, {}},
        {"two duplex sheets", 2, 2, true, false, 0, 0.12, june, {BADGE_DUPLEX}},
        {"120 at 0.12", 3, 3, false, false, 120, 0.12, june,
         {BADGE_50_PAGES, BADGE_100_PAGES, BADGE_SAVER_10}},
        {"125 at 0.08 is exactly 10", 3, 3, false, false, 125, 0.08, june,
         {BADGE_50_PAGES, BADGE_100_PAGES, BADGE_SAVER_10}},
        {"124 at 0.08", 3, 3, false, false, 124, 0.08, june, {BADGE_50_PAGES, BADGE_100_PAGES}},
        {"500 at 0.10", 3, 3, false, false, 500, 0.10, june,
         {BADGE_50_PAGES, BADGE_100_PAGES, BADGE_200_PAGES, BADGE_500_PAGES, BADGE_SAVER_10,
          BADGE_SAVER_25, BADGE_SAVER_50}},
        {"Christmas without the badge", 3, 3, false, false, 0, 0.1, QDate(2024, 12, 25), {}},
        {"Christmas Eve", 3, 3, false, true, 0, 0.1, QDate(2024, 12, 24), {BADGE_XMAS}},
        {"Christmas Day", 3, 3, false, true, 0, 0.1, QDate(2024, 12, 25), {BADGE_XMAS}},
        {"26 December", 3, 3, false, true, 0, 0.1, QDate(2024, 12, 26), {}},
        {"New Year", 3, 3, false, false, 0, 0.1, QDate(2025, 1, 1), {BADGE_NEWYEAR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrintOutcome p = TenPagesTwoUp();
        p.PrintCount = c.PrintCount;
        p.PageCount = c.PageCount;
        p.DuplexAvailable = c.Duplex;
        p.DuplexOn = c.Duplex;
        p.BadgeXmas = c.Xmas;
        p.CostPerPage = c.Cost;
        EXPECT_EQ(PrintBadgesDue(p, c.GlobalSaved, c.Day), c.Due);
    }
}

TEST(AfterPrintBadges, MoneyInWholeCents)
{
    const struct {
        int Pages;
        double Cost;
        int Amount;
        bool AtLeast;
    } cases[] = {{125, 0.08, 10, true}, {124, 0.08, 10, false}, {250, 0.1, 25, true},
                 {1000, 0.05, 50, true}, {999, 0.05, 50, false}, {0, 10.0, 10, false},
                 {1, 10.0, 10, true},    {84, 0.12, 10, true},  {83, 0.12, 10, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MoneySavedAtLeast(c.Pages, c.Cost, c.Amount), c.AtLeast)
            << c.Pages << " x " << c.Cost << " >= " << c.Amount;
}

class AfterPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteTree("Stats");
        DeleteTree("Badges");
        U_StatsTracking_Finalize();
        U_StatsTracking_Initialize();
        SetStatsCategory("TWPrinter");
        RegWriteString(CU, kRoot, STATS_EVENT_HOST_VALUE, srv.HostPort());
        now = At("2024-06-03T10:00:00");
        after.CloseOrHide = [this] { ++closed; };
        after.UpdateStatusTexts = [this] { ++refreshed; };
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitFor([] { return RunningStatsThreads() == 0; }));
        SetStatsOnTerminate({});
    }

    FakeHttpServer srv;
    QDateTime now;
    TDailyStats stats{[this] { return now; }};
    TBadgeAwards badges{[this] { return now; }};
    TAfterPrint after{stats, badges};
    int closed = 0;
    int refreshed = 0;
};

TEST_F(AfterPrint, CompletedPrintIsCountedReportedAndAwarded)
{
    SetStatsEnabled(false);
    EXPECT_TRUE(after.CollectPrintStats(TenPagesTwoUp()));
    EXPECT_EQ(RegReadInteger(CU, kRoot + "\\Stats", "Printed", -1), 5);
    EXPECT_EQ(RegReadInteger(CU, kRoot + "\\Stats", "Saved", -1), 5);
    EXPECT_EQ(RegReadInteger(CU, kRoot + "\\Stats\\2024_06_03", "Saved", -1), 5);
    EXPECT_EQ(PendingStatsCount(), 10);
    EXPECT_EQ(RegReadDateTime(CU, kRoot + "\\Badges", "FirstPage", QDateTime()), now);
    EXPECT_TRUE(badges.State(BADGE_FIRST_PAGE).Obtained);
    EXPECT_FALSE(badges.State(BADGE_50_PAGES).Obtained);
    EXPECT_FALSE(after.fAutoClose);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(closed, 0);
}

TEST_F(AfterPrint, FailedOrCancelledPrintIsNotCounted)
{
    const struct {
        const char* Name;
        bool Completed, Cancelled;
    } cases[] = {{"failed", false, false}, {"cancelled", true, true}, {"both", false, true}};
    SetStatsEnabled(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrintOutcome p = TenPagesTwoUp();
        p.Completed = c.Completed;
        p.Cancelled = c.Cancelled;
        p.CloseAfterPrint = true;
        refreshed = 0;
        EXPECT_FALSE(after.CollectPrintStats(p));
        EXPECT_EQ(RegReadInteger(CU, kRoot + "\\Stats", "Printed", -1), -1);
        EXPECT_EQ(PendingStatsCount(), 0);
        EXPECT_FALSE(badges.State(BADGE_FIRST_PAGE).Obtained);
        EXPECT_FALSE(after.fAutoClose);
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(refreshed, 1);
    }
}

TEST_F(AfterPrint, ClosesAtOnceWhenSendingIsOff)
{
    SetStatsEnabled(false);
    TPrintOutcome p = TenPagesTwoUp();
    p.CloseAfterPrint = true;
    EXPECT_TRUE(after.CollectPrintStats(p));
    EXPECT_TRUE(after.fAutoClose);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(refreshed, 0);
}

TEST_F(AfterPrint, ClosesOnlyAfterTheEventsWereSent)
{
    srv.SetDefault({200, "OK", true}); // the endpoint keeps the sender waiting
    TPrintOutcome p = TenPagesTwoUp();
    p.CloseAfterPrint = true;
    EXPECT_TRUE(after.CollectPrintStats(p));
    EXPECT_TRUE(after.fAutoClose);
    ASSERT_TRUE(WaitFor([&] { return srv.Count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 0); // still sending
    srv.Release();
    ASSERT_TRUE(WaitFor([&] { return closed == 1; }));
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 10u);
    EXPECT_EQ(reqs[1].Params.find("lbl")->second, "HP & Co #1");
    EXPECT_EQ(refreshed, 0);
}

TEST_F(AfterPrint, RecurringBadgesMoveTheirDate)
{
    SetStatsEnabled(false);
    int awarded = 0;
    badges.OnAwarded = [&](EBadge) { ++awarded; };
    now = At("2025-01-01T09:00:00");
    after.CollectPrintStats(TenPagesTwoUp()); // FirstPage and NewYear
    now = At("2025-01-01T18:30:00");
    after.CollectPrintStats(TenPagesTwoUp()); // NewYear again only
    EXPECT_EQ(awarded, 3);
    EXPECT_EQ(RegReadDateTime(CU, kRoot + "\\Badges", "NewYear", QDateTime()), now);
    EXPECT_EQ(RegReadDateTime(CU, kRoot + "\\Badges", "FirstPage", QDateTime()),
              At("2025-01-01T09:00:00"));

    TBadgeAwards loaded;
    loaded.LoadBadges();
    EXPECT_TRUE(loaded.State(BADGE_NEWYEAR).Obtained);
    EXPECT_EQ(loaded.State(BADGE_NEWYEAR).When, now);
    EXPECT_TRUE(loaded.State(BADGE_FIRST_PAGE).Obtained);
    EXPECT_FALSE(loaded.State(BADGE_DUPLEX).Obtained);
    EXPECT_EQ(BadgeId(BADGE_CLOUD), "PaperPlane");
}

// Nothing queued means no sender and so no end to wait for: the window closes at once. A
// later sender (the handler stays set) does not close a window that a later print kept open.
TEST_F(AfterPrint, CloseWithNothingToSendAndLaterSenders)
{
    after.CloseAfterPrint(true);
    EXPECT_EQ(closed, 1);

    TrackEvent("One", "1", 1);
    after.CloseAfterPrint(true);
    ASSERT_TRUE(WaitFor([&] { return closed == 2; }));

    after.CloseAfterPrint(false);
    TrackEvent("Badge", "FirstPage", 1);
    FlushStats();
    ASSERT_TRUE(WaitFor([&] { return srv.Count() == 2 && RunningStatsThreads() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 2);
}
