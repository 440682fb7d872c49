// End to end: a first twprinter window (offscreen) and several later starts with job files.
// Every later start must end without a window, and every job must reach the first window.
//
// The windows are other processes, so the tests watch what a window stores: the job files it
// has read (LastJob, in the order it read them), the hand-over values and the atom.
#include "app/U_JobReader.h"
#include "app/U_SingleInstance.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The job files the windows have read, as the last of them stored it.
QStringList jobsRead()
{
    return SplitDelimitedText(
        RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("LastJob"), QString()));
}

// Generous, for a loaded machine; a wait ends early when the window it watches has gone.
constexpr int kWaitMs = 60000;

bool waitFor(const std::function<bool()>& done, const QProcess& window)
{
    return QTest::qWaitFor([&] { return done() || window.state() != QProcess::Running; }, kWaitMs)
           && done();
}

// Ends every window of a test, also when an assertion leaves the test early.
struct Windows {
    std::vector<std::unique_ptr<QProcess>> list;
    QProcess& add()
    {
        list.push_back(std::make_unique<QProcess>());
        list.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return *list.back();
    }
    ~Windows()
    {
        for (auto& p : list) {
            p->kill();
            p->waitForFinished(30000);
        }
    }
};

QStringList writeEmptyJobs(const QTemporaryDir& dir, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("[Spool]\r\nType=EMF\r\n"); // a job of no pages, which the reader accepts
        paths << dir.filePath(name);
    }
    return paths;
}

// What a failed wait needs to explain itself: the hand-over values still waiting, the atom's
// references and the window's own log (written when the test turned the log on).
std::string handOverState()
{
    QString out = QStringLiteral("\nJob list:");
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) == reg::ERROR_SUCCESS) {
        for (const QString& name : key.valueNames()) {
            reg::DWORD type = 0;
            QByteArray data;
            key.queryValue(name, type, data);
            out += QStringLiteral("\n  %1 = %2").arg(name, reg::SzFromBytes(data));
        }
    } else {
        out += QStringLiteral(" (no key)");
    }
    out += QStringLiteral("\nAtom references: %1")
               .arg(shell::GlobalAtomReferenceCount(TW_NEWINST_ATOM));
    QFile log(GetAppDataFolder() + "/twprinter.log");
    if (log.open(QIODevice::ReadOnly))
        out += QStringLiteral("\nWindow log:\n") + QString::fromUtf8(log.readAll());
    else
        out += QStringLiteral("\nNo window log");
    return out.toStdString();
}

// No hand-over value left behind: the key may never have been made, or must be empty.
void expectNoHandOverLeft()
{
    reg::Key key;
    const reg::LONG rc = key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ);
    ASSERT_TRUE(rc == reg::ERROR_SUCCESS || rc == reg::ERROR_FILE_NOT_FOUND) << rc;
    if (rc == reg::ERROR_SUCCESS) {
        EXPECT_TRUE(key.valueNames().isEmpty()) << handOverState();
    }
    EXPECT_EQ(shell::GlobalFindAtom(TW_NEWINST_ATOM), 0) << handOverState();
}

} // namespace

TEST(HandOver, LaterStartsHandTheirJobsToTheFirstWindow)
{
    ASSERT_TRUE(QFile::exists(tw::test::binPath("twprinter")));
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i <= 6; ++i)
        names << QStringLiteral("job %1.ini").arg(i);
    const QStringList job = writeEmptyJobs(dir, names);
    ASSERT_EQ(job.size(), 7);

    Windows windows;
    QProcess& first = windows.add();
    first.start(tw::test::binPath("twprinter"), {job[0]});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return jobsRead() == QStringList{job[0]}; }, first))
        << jobsRead().join(", ").toStdString();

    // Six later starts at once, each with its own job file; the last one names its file
    // relative to its own working folder, which the first window does not share.
    std::vector<std::unique_ptr<QProcess>> senders;
    for (int i = 1; i <= 6; ++i) {
        senders.push_back(std::make_unique<QProcess>());
        if (i == 6) {
            senders.back()->setWorkingDirectory(dir.path());
            senders.back()->start(tw::test::binPath("twprinter"), {names[6]});
        } else {
            senders.back()->start(tw::test::binPath("twprinter"), {job[i]});
        }
    }
    // A later start that opened a window of its own would keep running.
    for (auto& s : senders) {
        ASSERT_TRUE(s->waitForFinished(kWaitMs)) << "a later start kept running";
        EXPECT_EQ(s->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s->exitCode(), 0);
    }

    // The first window reads every handed-over job once, after its own.
    ASSERT_TRUE(waitFor([&] { return jobsRead().size() >= 7; }, first))
        << jobsRead().join(", ").toStdString();
    const QStringList read = jobsRead();
    EXPECT_EQ(read.size(), 7) << read.join(", ").toStdString();
    EXPECT_EQ(read.value(0), job[0]);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(read.count(job[i]), 1) << "job " << i << ": " << read.join(", ").toStdString();

    expectNoHandOverLeft();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST(HandOver, AMissingJobFileIsReportedByTheOpenWindowWithoutASecondOne)
{
    // On the offscreen platform a message box goes to the log; that is where the test reads
    // the message. Its waits follow the windows' stored state.
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DebugLog", true));
    const QString logFile = GetAppDataFolder() + "/twprinter.log";
    auto readLog = [&] {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    QFile::remove(logFile); // this test counts the windows of its own run
    QTemporaryDir dir;
    const QStringList present = writeEmptyJobs(dir, {"present.ini"});
    ASSERT_EQ(present.size(), 1);
    const QString missing = dir.filePath("gone.ini");

    Windows windows;
    QProcess& first = windows.add();
    first.start(tw::test::binPath("twprinter"), {present[0]});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return jobsRead() == present; }, first));

    QProcess second;
    second.start(tw::test::binPath("twprinter"), {missing});
    ASSERT_TRUE(second.waitForFinished(kWaitMs)) << "the later start opened a window of its own";
    EXPECT_EQ(second.exitCode(), 0);

    // The open window takes the hand-over (value and atom gone) and reports the missing file.
    ASSERT_TRUE(waitFor([&] {
        return readLog().contains("Message: Job file not found:")
               && shell::GlobalFindAtom(TW_NEWINST_ATOM) == 0;
    }, first)) << readLog().toStdString();
    EXPECT_TRUE(readLog().contains("Msg: job file not found: " + missing));
    EXPECT_EQ(readLog().count("[Begin] TfrmTWMain.FormCreate"), 1);
    EXPECT_EQ(jobsRead(), present) << "a missing job joins nothing";
    EXPECT_EQ(first.state(), QProcess::Running);
    expectNoHandOverLeft();

    // Switches are no job files: "/restore" still opens a window of its own.
    EXPECT_FALSE(IsHandOverArgument("/RESTORE"));
    EXPECT_FALSE(IsHandOverArgument("-co"));
    EXPECT_FALSE(IsHandOverArgument(dir.path()));
    EXPECT_TRUE(IsHandOverArgument(missing));
    EXPECT_TRUE(IsHandOverArgument("relative name.ini"));
}

TEST(HandOver, WithSingleInstanceOffEveryStartOpensItsOwnWindow)
{
    // Each test starts with a fresh settings store, so this choice ends with the test.
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "SingleInstance", false));
    QTemporaryDir dir;
    const QStringList job = writeEmptyJobs(dir, {"a.ini", "b.ini"});
    ASSERT_EQ(job.size(), 2);

    Windows windows;
    QProcess& first = windows.add();
    first.start(tw::test::binPath("twprinter"), {job[0]});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return jobsRead() == QStringList{job[0]}; }, first));

    QProcess& second = windows.add();
    second.start(tw::test::binPath("twprinter"), {job[1]});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Handed over, the job would join the first window's list ("a.ini|b.ini"); read by a
    // window of its own, that window's list holds it alone.
    EXPECT_TRUE(waitFor([&] { return jobsRead() == QStringList{job[1]}; }, second))
        << jobsRead().join(", ").toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << "the second start must keep its own window";
    EXPECT_EQ(first.state(), QProcess::Running);
    expectNoHandOverLeft();
}

TEST(HandOver, AWindowReadsHandOversFromSendersInAnyLocale)
{
    // Both sides are real processes in the locales given; the legacy row is a value as an
    // earlier version wrote it in a German locale ("," before the fraction).
    const struct {
        const char* window;
        const char* sender; // nullptr: a legacy value written by the test
    } cases[] = {
        {"de_DE.UTF-8", "C"},
        {"C", "de_DE.UTF-8"},
        {"de_DE.UTF-8", "de_DE.UTF-8"},
        {"C", nullptr},
        {"de_DE.UTF-8", nullptr},
    };
    // The window's log tells why a hand-over was not read, should one ever not be.
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DebugLog", true));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("window ") + c.window + ", sender "
                     + (c.sender ? c.sender : "legacy German"));
        QFile::remove(GetAppDataFolder() + "/twprinter.log");
        RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("LastJob"), QString());
        QTemporaryDir dir;
        const QStringList job = writeEmptyJobs(dir, {"first.ini", "handed.ini"});
        ASSERT_EQ(job.size(), 2);
        auto inLocale = [](const char* locale) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
            env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
            return env;
        };

        Windows windows;
        QProcess& first = windows.add();
        first.setProcessEnvironment(inLocale(c.window));
        first.start(tw::test::binPath("twprinter"), {job[0]});
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return jobsRead() == QStringList{job[0]}; }, first))
            << jobsRead().join(", ").toStdString();

        if (c.sender) {
            QProcess sender;
            sender.setProcessEnvironment(inLocale(c.sender));
            sender.start(tw::test::binPath("twprinter"), {job[1]});
            ASSERT_TRUE(sender.waitForFinished(kWaitMs)) << "the later start kept running";
            EXPECT_EQ(sender.exitCode(), 0);
        } else {
            // A fresh moment for the window, which reads the system's clock.
            QLocale de(QStringLiteral("de_DE"));
            de.setNumberOptions(QLocale::OmitGroupSeparator);
            const QString name = de.toString(DateTimeToDouble(QDateTime::currentDateTime()), 'g', 15);
            ASSERT_TRUE(name.contains(QLatin1Char(','))) << name.toStdString();
            ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, JobListKey(), name, job[1]));
            shell::GlobalAddAtom(TW_NEWINST_ATOM);
        }

        EXPECT_TRUE(waitFor([&] { return jobsRead() == job; }, first))
            << jobsRead().join(", ").toStdString() << handOverState();
        expectNoHandOverLeft();
        EXPECT_EQ(first.state(), QProcess::Running);
    }
}
