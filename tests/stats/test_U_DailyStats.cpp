// Page counters against the real registry store: day keys across midnight, totals, reset,
// rates, the installation identifier, and two processes counting at once.
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const reg::HKEY CU = reg::HKEY_CURRENT_USER;

int ReadInt(const QString& Key, const char* Name)
{
    return RegReadInteger(CU, kRoot + "\\" + Key, Name, -1);
}
QDateTime ReadDate(const QString& Key)
{
    return RegReadDateTime(CU, kRoot + "\\" + Key, "StartDate", QDateTime());
}
QDateTime At(const char* Iso) { return QDateTime::fromString(Iso, Qt::ISODate); }

void ClearStats()
{
    reg::RegDeleteTreeW(CU, reinterpret_cast<reg::LPCWSTR>(QString(kRoot + "\\Stats").utf16()));
}

class DailyStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearStats();
        stats = std::make_unique<TDailyStats>([this] { return now; });
        stats->OnShowTotals = [this] { ++shown; };
    }
    QDateTime now;
    int shown = 0;
    std::unique_ptr<TDailyStats> stats;
};

} // namespace

TEST(DailyStatsKeys, DayKeyHasUnderscoresAndTwoDigits)
{
    EXPECT_EQ(TDailyStats::DayKey(QDate(2024, 3, 7)), "Stats\\2024_03_07");
    EXPECT_EQ(TDailyStats::DayKey(QDate(2025, 12, 31)), "Stats\\2025_12_31");
    EXPECT_EQ(TDailyStats::DayKey(QDate(999, 1, 2)), "Stats\\0999_01_02");
}

// A sequence of outputs, each at its moment, against what the registry then holds.
TEST_F(DailyStats, SequencesAcrossMidnight)
{
    struct Step {
        const char* At;
        int Printed, Saved;
        bool ResetBefore;
    };
    const Step steps[] = {
        {"2024-03-07T23:59:59", 3, 2, false},
        {"2024-03-08T00:00:01", 1, 7, false},
        {"2024-03-08T13:00:00", 0, 5, false},
        {"2024-03-09T08:00:00", 2, 0, true},
        {"2024-12-31T23:59:59", 4, 4, false},
        {"2025-01-01T00:00:00", 1, 1, false},
    };
    for (const Step& s : steps) {
        now = At(s.At);
        if (s.ResetBefore) {
            ASSERT_TRUE(stats->ResetStats());
        }
        stats->AddDailyStats(s.Printed, s.Saved);
    }
    const struct {
        const char* Key;
        int Printed, Saved;
    } days[] = {
        {"Stats\\2024_03_07", 3, 2}, {"Stats\\2024_03_08", 1, 12}, {"Stats\\2024_03_09", 2, 0},
        {"Stats\\2024_12_31", 4, 4}, {"Stats\\2025_01_01", 1, 1},
    };
    for (const auto& d : days) {
        SCOPED_TRACE(d.Key);
        EXPECT_EQ(ReadInt(d.Key, "Printed"), d.Printed);
        EXPECT_EQ(ReadInt(d.Key, "Saved"), d.Saved);
    }
    EXPECT_EQ(ReadInt("Stats", "Printed"), 11);
    EXPECT_EQ(ReadInt("Stats", "Saved"), 19);
    EXPECT_EQ(ReadInt("Stats\\Last", "Printed"), 7);
    EXPECT_EQ(ReadInt("Stats\\Last", "Saved"), 5);
    EXPECT_EQ(ReadDate("Stats"), At("2024-03-07T23:59:59"));      // the first count ever
    EXPECT_EQ(ReadDate("Stats\\Last"), At("2024-03-09T08:00:00")); // the first after the reset
    EXPECT_EQ(stats->fGlobalPrinted, 11);
    EXPECT_EQ(stats->fGlobalSaved, 19);
    EXPECT_EQ(stats->fLastPrinted, 7);
    EXPECT_EQ(stats->fLastSaved, 5);
    EXPECT_EQ(shown, int(std::size(steps)) + 1); // every count, and the reset
}

TEST_F(DailyStats, CountsOfAnotherInstanceAreKept)
{
    now = At("2024-05-01T10:00:00");
    TDailyStats other([this] { return now; });
    stats->AddDailyStats(1, 1);
    other.AddDailyStats(2, 3);
    stats->AddDailyStats(1, 0);
    EXPECT_EQ(ReadInt("Stats", "Printed"), 4);
    EXPECT_EQ(ReadInt("Stats", "Saved"), 4);
    EXPECT_EQ(ReadInt("Stats\\2024_05_01", "Printed"), 4);
}

TEST_F(DailyStats, ResetWithoutCountersChangesNothing)
{
    stats->fLastPrinted = 3;
    stats->fLastSaved = 2;
    EXPECT_FALSE(stats->ResetStats()); // there is no Stats\Last yet
    EXPECT_EQ(stats->fLastPrinted, 3);
    EXPECT_EQ(shown, 0);
}

TEST_F(DailyStats, LoadTotalStatsReadsTheStoredTotals)
{
    RegWriteInteger(CU, kRoot + "\\Stats", "Printed", 10);
    RegWriteInteger(CU, kRoot + "\\Stats", "Saved", 20);
    RegWriteInteger(CU, kRoot + "\\Stats\\Last", "Printed", 3);
    RegWriteInteger(CU, kRoot + "\\Stats\\Last", "Saved", 4);
    stats->LoadTotalStats(false);
    EXPECT_EQ(shown, 0);
    stats->LoadTotalStats(true);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(stats->fGlobalPrinted, 10);
    EXPECT_EQ(stats->fGlobalSaved, 20);
    EXPECT_EQ(stats->fLastPrinted, 3);
    EXPECT_EQ(stats->fLastSaved, 4);
}

TEST(DailyStatsTexts, RateAndBottomBar)
{
    const struct {
        int Printed, Saved, Rate;
    } cases[] = {
        {0, 5, 100}, {0, 1, 100}, {3, 2, 40}, {1, 1, 50}, {1, 7, 88}, {7, 1, 12}, {5, 3, 38}, {0, 0, 0},
        {-1, 4, 0}, {4, -1, 0}, {1, 199, 100}, {1, 399, 100},
    };
    TDailyStats s;
    for (const auto& c : cases) {
        s.fLastPrinted = c.Printed;
        s.fLastSaved = c.Saved;
        EXPECT_EQ(s.SavingRate(), c.Rate) << c.Printed << "/" << c.Saved;
    }
    s.fLastPrinted = 3;
    s.fLastSaved = 2;
    EXPECT_EQ(s.TotalPrintedText(), "Printed: 3");
    EXPECT_EQ(s.TotalSavedText(), "Saved: 2 (40%)");
}

// Programs adding at the same moment lose no page, also when the runtime folder cannot take the
// counters' lock (here: its "tallowick" folder is a file).
TEST_F(DailyStats, ProcessesCountingAtOnceLoseNothing)
{
    QTemporaryDir brokenRuntime;
    QFile blocker(brokenRuntime.filePath("tallowick"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Row {
        const char* Name;
        QString RuntimeDir; // empty: the test's own
    } rows[] = {
        {"runtime folder usable", {}},
        {"runtime folder not usable", brokenRuntime.path()},
    };
    const int times = 100;
    const int processes = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        ClearStats();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!row.RuntimeDir.isEmpty())
            env.insert("XDG_RUNTIME_DIR", row.RuntimeDir);
        QList<std::shared_ptr<QProcess>> procs;
        for (int i = 0; i < processes; ++i) {
            auto p = std::make_shared<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setProcessEnvironment(env);
            p->start(tw::test::binPath("tw-stats-counter"),
                     {QString::number(times), "1", "2", "2024-06-01T12:00:00"});
            ASSERT_TRUE(p->waitForStarted()) << p->errorString().toStdString();
            ASSERT_TRUE(p->waitForReadyRead(60000));
            EXPECT_EQ(p->readLine().trimmed(), "ready");
            procs << p;
        }
        // QProcess only writes from its own waits: push the "go" out to every process before
        // waiting for any of them, or they would run one after the other.
        for (auto& p : procs)
            p->write("go\n");
        for (auto& p : procs)
            ASSERT_TRUE(p->waitForBytesWritten(10000));
        for (auto& p : procs) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(ReadInt("Stats", "Printed"), processes * times);
        EXPECT_EQ(ReadInt("Stats", "Saved"), 2 * processes * times);
        EXPECT_EQ(ReadInt("Stats\\Last", "Printed"), processes * times);
        EXPECT_EQ(ReadInt("Stats\\2024_06_01", "Printed"), processes * times);
        EXPECT_EQ(ReadInt("Stats\\2024_06_01", "Saved"), 2 * processes * times);
    }
}

TEST(CreateUuidTest, CreatedOnceInGuidFormAndReported)
{
    U_StatsTracking_Initialize();
    SetStatsEnabled(false); // keep the event in the queue where the test can see it
    RegRemoveValue(CU, kRoot, "UUID");

    const QString id = CreateUuid(7);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(RegReadString(CU, kRoot, "UUID", {}), id);
    EXPECT_EQ(PendingStatsCount(), 1);
    EXPECT_EQ(CreateUuid(0), id); // never regenerated

    RegWriteString(CU, kRoot, "UUID", "  ABC-123 ");
    EXPECT_EQ(CreateUuid(0), "ABC-123");
    EXPECT_EQ(RegReadString(CU, kRoot, "UUID", {}), "  ABC-123 "); // used trimmed, not rewritten
    EXPECT_EQ(PendingStatsCount(), 3);

    const quint8 d4[8] = {0x0a, 0xbc, 0, 1, 2, 3, 4, 0xff};
    EXPECT_EQ(FormatUuid(0x1234abcd, 0xa, 0xbeef, d4), "1234ABCD-000A-BEEF-0ABC-0001020304FF");
    U_StatsTracking_Finalize();
}

// The first count writes both start dates from one reading of the clock, even when the clock
// moves on between two readings.
TEST(DailyStatsStart, FirstCountWritesOneStartMoment)
{
    ClearStats();
    QDateTime tick = At("2024-05-01T10:00:00");
    TDailyStats stats([&tick] {
        const QDateTime t = tick;
        tick = tick.addMSecs(2);
        return t;
    });
    stats.AddDailyStats(1, 1);
    EXPECT_TRUE(ReadDate("Stats").isValid());
    EXPECT_EQ(ReadDate("Stats"), ReadDate("Stats\\Last"));
}
