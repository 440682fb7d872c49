// End to end: a first twprinter window (offscreen) and several later starts with job files.
// Every later start must end without a window, and every job must reach the first window.
#include "app/U_SingleInstance.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QString logFile() { return GetAppDataFolder() + "/twprinter.log"; }

QString readLog()
{
    QFile f(logFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Waits (with a generous limit, for slow machines) until the first window's log shows Done.
bool waitForLog(const std::function<bool(const QString&)>& done, QProcess& first)
{
    for (int i = 0; i < 600; ++i) {
        if (done(readLog()))
            return true;
        if (first.state() != QProcess::Running)
            return done(readLog());
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(HandOver, LaterStartsHandTheirJobsToTheFirstWindow)
{
    ASSERT_TRUE(QFile::exists(tw::test::binPath("twprinter")));
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DebugLog", true));
    QTemporaryDir jobs;
    auto job = [&](int i) { return jobs.filePath(QStringLiteral("job %1.ini").arg(i)); };
    for (int i = 0; i <= 6; ++i) {
        QFile f(job(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Spool]\r\nType=EMF\r\n"); // a job of no pages, which the reader accepts
    }

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(tw::test::binPath("twprinter"), {job(0)});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitForLog([&](const QString& log) {
        return log.contains("ReadJobFile(" + job(0) + ", True)") &&
               log.contains("[End] TfrmTWMain.StartTimerTimer");
    }, first)) << readLog().toStdString();

    // Six later starts at once, each with its own job file; the last one names its file
    // relative to its own working folder, which the first window does not share.
    std::vector<std::unique_ptr<QProcess>> senders;
    for (int i = 1; i <= 6; ++i) {
        senders.push_back(std::make_unique<QProcess>());
        if (i == 6) {
            senders.back()->setWorkingDirectory(jobs.path());
            senders.back()->start(tw::test::binPath("twprinter"), {QStringLiteral("job 6.ini")});
        } else {
            senders.back()->start(tw::test::binPath("twprinter"), {job(i)});
        }
    }
    for (auto& s : senders) {
        ASSERT_TRUE(s->waitForFinished(60000)) << "a later start kept running";
        EXPECT_EQ(s->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s->exitCode(), 0);
    }

    const bool allArrived = waitForLog([&](const QString& log) {
        for (int i = 1; i <= 6; ++i)
            if (!log.contains("ReadJobFile(" + job(i) + ", False)"))
                return false;
        return true;
    }, first);
    EXPECT_TRUE(allArrived) << readLog().toStdString();
    const QString log = readLog();
    EXPECT_EQ(log.count("[Begin] TfrmTWMain.FormCreate"), 1) << "a later start opened a window";
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(log.count("ReadJobFile(" + job(i) + ","), 1) << i;

    reg::Key key;
    ASSERT_EQ(key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ), reg::ERROR_SUCCESS);
    EXPECT_TRUE(key.valueNames().isEmpty());
    EXPECT_EQ(shell::GlobalFindAtom(TW_NEWINST_ATOM), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(30000);
}

TEST(HandOver, AMissingJobFileIsReportedByTheOpenWindowWithoutASecondOne)
{
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DebugLog", true));
    QTemporaryDir jobs;
    const QString present = jobs.filePath("present.ini");
    const QString missing = jobs.filePath("gone.ini");
    QFile::remove(logFile()); // this test counts the windows of its own run
    {
        QFile f(present);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Spool]\r\nType=EMF\r\n");
    }
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(tw::test::binPath("twprinter"), {present});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitForLog([&](const QString& log) {
        return log.contains("[End] TfrmTWMain.StartTimerTimer");
    }, first)) << readLog().toStdString();

    QProcess second;
    second.start(tw::test::binPath("twprinter"), {missing});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the later start opened a window of its own";
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_TRUE(waitForLog([&](const QString& log) {
        return log.contains("Msg: job file not found: " + missing) &&
               log.contains("Message: Job file not found:");
    }, first)) << readLog().toStdString();
    EXPECT_EQ(readLog().count("[Begin] TfrmTWMain.FormCreate"), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(shell::GlobalFindAtom(TW_NEWINST_ATOM), 0);

    // Switches are no job files: "/restore" still opens a window of its own.
    EXPECT_FALSE(IsHandOverArgument("/RESTORE"));
    EXPECT_FALSE(IsHandOverArgument("-co"));
    EXPECT_FALSE(IsHandOverArgument(jobs.path()));
    EXPECT_TRUE(IsHandOverArgument(missing));
    EXPECT_TRUE(IsHandOverArgument("relative name.ini"));

    first.kill();
    first.waitForFinished(30000);
}

TEST(HandOver, WithSingleInstanceOffEveryStartOpensItsOwnWindow)
{
    ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "SingleInstance", false));
    QTemporaryDir jobs;
    const QString a = jobs.filePath("a.ini"), b = jobs.filePath("b.ini");
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Spool]\r\nType=EMF\r\n");
    }
    QProcess first, second;
    first.start(tw::test::binPath("twprinter"), {a});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitForLog([&](const QString& log) { return log.contains("ReadJobFile(" + a); },
                           first));
    second.start(tw::test::binPath("twprinter"), {b});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(waitForLog([&](const QString& log) { return log.contains("ReadJobFile(" + b + ", True)"); },
                           second));
    EXPECT_EQ(second.state(), QProcess::Running) << "the second start must keep its own window";
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) == reg::ERROR_SUCCESS) {
        EXPECT_TRUE(key.valueNames().isEmpty());
    }
    EXPECT_EQ(shell::GlobalFindAtom(TW_NEWINST_ATOM), 0);
    for (QProcess* p : {&first, &second}) {
        p->kill();
        p->waitForFinished(30000);
    }
    RegRemoveValue(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "SingleInstance");
}
