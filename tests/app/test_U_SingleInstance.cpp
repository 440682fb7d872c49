// The hand-over store: value names, which values the poll takes, and what a closing window
// passes on. Real registry store and atoms.
#include "app/U_SingleInstance.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"

#include <QDateTime>

#include <gtest/gtest.h>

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

double now() { return DateTimeToDouble(QDateTime::currentDateTime()); }

} // namespace

TEST(SingleInstance, ValueNamesUseTheLocaleDecimalSeparatorAndRoundTrip)
{
    const double t = 46012.5123456789;
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {{"C", "46012.5123456789"}, {"de_DE", "46012,5123456789"},
                 {"en_US", "46012.5123456789"}, {"fr_FR", "46012,5123456789"}};
    for (const auto& c : cases) {
        const QLocale loc(c.locale);
        EXPECT_EQ(HandOverValueName(t, loc), c.name) << c.locale; // no group separator
        EXPECT_NEAR(ParseHandOverValueName(c.name, loc), t, 1e-9) << c.locale;
    }
    EXPECT_EQ(ParseHandOverValueName("abc", QLocale::c()), -1);
    EXPECT_EQ(ParseHandOverValueName("46,012.5", QLocale::c()), -1);
    EXPECT_EQ(ParseHandOverValueName("", QLocale::c()), -1);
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

TEST(SingleInstance, SendersInOneClockTickGetTheirOwnValues)
{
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
