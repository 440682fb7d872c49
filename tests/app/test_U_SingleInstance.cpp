// The hand-over store: value names, which values the poll takes, and what a closing window
// passes on. Real registry store and atoms.
#include "app/U_SingleInstance.h"
#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "support/Guards.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kAtom = TW_NEWINST_ATOM;

QStringList jobListValues()
{
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) != reg::ERROR_SUCCESS)
        return {};
    QStringList data;
    for (const QString& n : key.valueNames())
        data.append(RegReadString(reg::HKEY_CURRENT_USER, JobListKey(), n, "?"));
    return data;
}

void clearJobList()
{
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_ALL_ACCESS) == reg::ERROR_SUCCESS)
        for (const QString& n : key.valueNames())
            key.deleteValue(n);
    while (shell::GlobalFindAtom(kAtom) != 0)
        shell::GlobalDeleteAtom(shell::GlobalFindAtom(kAtom));
}

// The program's clock, handed in by the tests that need one.
double now() { return DateTimeToDouble(tw::Now()); }

// A summer afternoon in Berlin; the tests' times are counted from it.
const QDateTime kNow(QDate(2026, 7, 14), QTime(15, 37, 46, 123));

} // namespace

TEST(SingleInstance, ValueNamesAreWrittenInOneFormAndReadInEitherInAnyLocale)
{
    const double t = 46389.6512345678;
    EXPECT_EQ(HandOverValueName(t), "46389.6512345678"); // "." and no group separator
    EXPECT_EQ(HandOverValueName(46389.5), "46389.5");
    EXPECT_EQ(HandOverValueName(46389), "46389");

    // A reader in each locale takes the fixed form and the comma form senders in a German
    // locale wrote before; group separators and other noise are no time.
    const struct {
        const char* name;
        double time; // -1: not a hand-over name
    } names[] = {
        {"46389.6512345678", t}, {"46389,6512345678", t}, {"46389", 46389},
        {"46389,5", 46389.5},    {"-0,25", -0.25},        {"46.389,5", -1},
        {"46,389.5", -1},        {"46389.5.1", -1},
        {"abc", -1},             {"", -1},
    };
    for (const char* locale : {"C", "de_DE", "en_US", "fr_FR", "de_CH"}) {
        const QLocale loc(QString::fromLatin1(locale));
        for (const auto& n : names) {
            if (n.time == -1)
                EXPECT_EQ(ParseHandOverValueName(n.name, loc), -1) << locale << " " << n.name;
            else
                EXPECT_NEAR(ParseHandOverValueName(n.name, loc), n.time, 1e-9)
                    << locale << " " << n.name;
        }
        EXPECT_NEAR(ParseHandOverValueName(HandOverValueName(t), loc), t, 1e-9) << locale;
    }
    // What a sender of an earlier version wrote in the user's own locale still reads there.
    QLocale de(QStringLiteral("de_DE"));
    de.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(de.toString(t, 'g', 15), "46389,6512345678");
    EXPECT_NEAR(ParseHandOverValueName(de.toString(t, 'g', 15), de), t, 1e-9);
}

TEST(SingleInstance, StaleMeansOldAndAlreadyThereAtLaunch)
{
    const double cutOff = 46000.5;
    const QLocale c = QLocale::c();
    const struct {
        const char* name;
        bool knownAtLaunch;
        bool accepted;
    } cases[] = {
        {"46000.6", true, true},   // newer than the cut-off
        {"46000.6", false, true},
        {"46000.4", true, false},  // left by an earlier run
        {"46000.5", true, false},  // at the cut-off is stale
        {"46000.4", false, true},  // written after launch with the clock set back
        {"abc", false, false},
        {"-1", false, false},
        {"-5", false, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(AcceptHandOverValue(k.name, cutOff, k.knownAtLaunch, c), k.accepted)
            << k.name << " known=" << k.knownAtLaunch;
}

TEST(SingleInstance, PollTakesFreshJobsInOrderAndDeletesEveryValue)
{
    const tw::TClockOverride clock(kNow);
    clearJobList();
    const QString key = JobListKey();
    const double old = now() - 1.0; // a day ago
    const QString staleName = HandOverValueName(old);
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, key, staleName, "/jobs/stale.ini"));
    QSet<QString> atLaunch = SnapshotJobListNames();
    EXPECT_EQ(atLaunch, QSet<QString>{staleName.toLower()});
    const double cutOff = now() - 20.0 / 86400;

    // After launch: a sender whose clock was set back an hour, a normal one, an empty value and
    // a name that is no number.
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, key, HandOverValueName(now() - 1.0 / 24),
                               "/jobs/setback.ini"));
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, key, HandOverValueName(now() + 1e-7),
                               "/jobs/fresh.ini"));
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, key, HandOverValueName(now() + 2e-7), ""));
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, key, "garbage", "/jobs/garbage.ini"));

    const TTakenJobs taken = TakeHandedOverJobs(cutOff, atLaunch);
    EXPECT_TRUE(taken.KeyOpened);
    EXPECT_EQ(taken.Jobs, (QStringList{"/jobs/setback.ini", "/jobs/fresh.ini"}));
    EXPECT_TRUE(jobListValues().isEmpty());
    EXPECT_TRUE(atLaunch.isEmpty());

    clearJobList();
    reg::Key k;
    ASSERT_EQ(k.open(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, reg::KEY_ALL_ACCESS), reg::ERROR_SUCCESS);
    reg::RegDeleteKeyW(k.get(), u"JobList");
    QSet<QString> none;
    EXPECT_FALSE(TakeHandedOverJobs(cutOff, none).KeyOpened);
}

TEST(SingleInstance, AValueTheStoreCannotGiveUpNowWaitsForTheNextPoll)
{
    // Another process in the middle of a write holds the store: with a reserved lock it may
    // still be read but not written, with an exclusive one not even read. Without waiting,
    // the poll meets exactly the store a loaded machine shows it for a moment.
    const tw::TClockOverride clock(kNow);
    const tw::test::TEnvGuard noWait("TALLOWICK_REGISTRY_WAIT_MS", QByteArray("0"));
    const double cutOff = now() - 20.0 / 86400;
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        clearJobList();
        ASSERT_TRUE(HandOverJob("/jobs/waiting.ini"));
        QSet<QString> atLaunch;

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(reg::HiveFileName(reg::HKEY_CURRENT_USER)),
                                  &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        const TTakenJobs during = TakeHandedOverJobs(cutOff, atLaunch);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        EXPECT_TRUE(during.Jobs.isEmpty()) << "a job whose value stays would be read twice";
        EXPECT_TRUE(during.Left);
        EXPECT_EQ(jobListValues(), QStringList{"/jobs/waiting.ini"});

        const TTakenJobs after = TakeHandedOverJobs(cutOff, atLaunch);
        EXPECT_EQ(after.Jobs, QStringList{"/jobs/waiting.ini"});
        EXPECT_FALSE(after.Left);
        EXPECT_TRUE(jobListValues().isEmpty());
    }
    clearJobList();
}

TEST(SingleInstance, SendersInOneClockTickGetTheirOwnValues)
{
    const tw::TClockOverride clock(kNow); // a clock that stands still: one tick for all
    clearJobList();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(HandOverJob(QStringLiteral("/jobs/%1.ini").arg(i)));
    EXPECT_EQ(jobListValues(),
              (QStringList{"/jobs/0.ini", "/jobs/1.ini", "/jobs/2.ini", "/jobs/3.ini", "/jobs/4.ini"}));
    EXPECT_EQ(shell::GlobalAtomReferenceCount(kAtom), 5);
    clearJobList();
}

TEST(SingleInstance, ClosingWindowPassesOnHeldAndWaitingJobs)
{
    const tw::TClockOverride clock(kNow);
    clearJobList();
    const shell::HANDLE mutex = shell::CreateMutex(TW_INSTANCE_MUTEX);
    ASSERT_NE(mutex, shell::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(HandOverJob("/jobs/c.ini")); // arrived while the window was closing
    QSet<QString> atLaunch;
    QStringList started;
    const QStringList passed = PassOnPendingJobs(
        mutex, {"/jobs/a.ini", "/jobs/b.ini"}, now() - 20.0 / 86400, atLaunch,
        [&](const QString& job) {
            started.append(job);
            return true;
        });
    EXPECT_EQ(passed, (QStringList{"/jobs/a.ini", "/jobs/b.ini", "/jobs/c.ini"}));
    EXPECT_EQ(started, QStringList{"/jobs/a.ini"});
    EXPECT_EQ(jobListValues(), (QStringList{"/jobs/b.ini", "/jobs/c.ini"}));
    EXPECT_EQ(shell::GlobalAtomReferenceCount(kAtom), 2); // one per job still handed over

    // The closing window gave its mutex back: the new window is the first instance.
    const shell::HANDLE again = shell::CreateMutex(TW_INSTANCE_MUTEX);
    EXPECT_EQ(shell::GetLastError(), shell::ERROR_SUCCESS);
    shell::CloseHandle(again);

    // Nothing pending: nothing is started.
    clearJobList();
    started.clear();
    EXPECT_TRUE(PassOnPendingJobs(shell::INVALID_HANDLE_VALUE, {}, 0, atLaunch, [&](const QString& j) {
                    started.append(j);
                    return true;
                }).isEmpty());
    EXPECT_TRUE(started.isEmpty());

    // A new window that cannot be started: every job stays handed over.
    PassOnPendingJobs(shell::INVALID_HANDLE_VALUE, {"/jobs/x.ini"}, 0, atLaunch,
                      [](const QString&) { return false; });
    EXPECT_EQ(jobListValues(), QStringList{"/jobs/x.ini"});
    EXPECT_EQ(shell::GlobalAtomReferenceCount(kAtom), 1);
    clearJobList();
}
