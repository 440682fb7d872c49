// The crash reporter in a child process that installs it and then dies: the report it leaves,
// read back, and the way the child still ends.
#include "platform/crash/Crash.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Child {
    QProcess::ExitStatus Status;
    int Code;
    QString Out;
};

Child RunChild(const QString& Folder, const QString& Mode, const QString& Attach = {})
{
    QProcess p;
    QStringList args = {Folder, Mode};
    if (!Attach.isEmpty())
        args << Attach;
    p.start(QString::fromLocal8Bit(TW_BIN_DIR) + "/tw-crash-child", args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus(), p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QStringList Reports(const QString& Folder)
{
    return QDir(Folder).entryList({"crash-*.txt"}, QDir::Files);
}

QString ReadReport(const QString& Folder)
{
    const QStringList names = Reports(Folder);
    if (names.size() != 1)
        return QString("<%1 reports>").arg(names.size());
    QFile f(QDir(Folder).filePath(names.first()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

TEST(Crash, EveryFatalEndLeavesAReportAndStillEndsTheProcessByItsSignal)
{
    struct Row {
        const char* Mode;
        int Signal;
        const char* Cause;
    } rows[] = {
        {"abort", SIGABRT, "Cause: SIGABRT (abort)"},
        {"segv", SIGSEGV, "Cause: SIGSEGV (invalid memory access) at 0x0"},
        {"throw", SIGABRT, "Cause: unhandled exception std::runtime_error: page 3 could not be read"},
        {"fpe", SIGFPE, "Cause: SIGFPE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Mode);
        QTemporaryDir dir;
        const QString folder = dir.filePath("reports"); // created by the reporter
        const Child c = RunChild(folder, row.Mode);
        EXPECT_EQ(c.Status, QProcess::CrashExit);
        EXPECT_EQ(c.Code, row.Signal);
        const QString report = ReadReport(folder);
        EXPECT_TRUE(report.startsWith("Tallowick Printer crash report\nVersion: 1.2.3\n")) << report.left(300).toStdString();
        EXPECT_TRUE(report.contains(row.Cause)) << report.left(300).toStdString();
        EXPECT_TRUE(report.contains("\n[Web fields]\nversion=1.2.3\n"));
        EXPECT_TRUE(report.contains("\n[Custom data]\nChecksum=1234ABCD\nWorking=True\nPrinter=Office\n\n[Log]\n"))
            << report.left(400).toStdString();
        // The newest log lines, each whole; the oldest were dropped to keep the tail bounded.
        EXPECT_TRUE(report.endsWith("line 2999xxxxxxxxxxxxxxxxxxxx\n2026-06-15 12:00:01,000\t\tlast line before the crash\n"));
        EXPECT_FALSE(report.contains("\tline 0xx"));
        const QString log = report.mid(report.indexOf("[Log]\n") + 6);
        EXPECT_TRUE(log.startsWith("2026-06-15 12:00:00,000\t\tline ")) << log.left(80).toStdString();
        EXPECT_LE(log.toUtf8().size(), 64 * 1024);
    }
}

TEST(Crash, TheAttachedLogFileTakesThePlaceOfTheInMemoryLines)
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath("twprinter.log");
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2026-06-15 11:59:00,000\t\tfrom the file\r\n");
    f.close();
    RunChild(dir.path(), "abort", logFile);
    const QString report = ReadReport(dir.path());
    EXPECT_TRUE(report.endsWith("[Log]\nAttached: " + logFile + "\n2026-06-15 11:59:00,000\t\tfrom the file\r\n"))
        << report.right(200).toStdString();

    // A log file that has gone by the time of the crash: the in-memory lines stand in.
    QTemporaryDir other;
    RunChild(other.path(), "abort", other.filePath("gone.log"));
    EXPECT_TRUE(ReadReport(other.path()).endsWith("last line before the crash\n"));
}

TEST(Crash, AnExpectedDisconnectEndsWithoutAReportAndSaysSoInTheLog)
{
    QTemporaryDir dir;
    const Child c = RunChild(dir.path(), "ignored");
    EXPECT_EQ(c.Status, QProcess::CrashExit);
    EXPECT_EQ(c.Out, "Exception ignored: EIdConnClosedGracefully\n");
    EXPECT_TRUE(Reports(dir.path()).isEmpty());
}

TEST(Crash, IgnoredExceptionNames)
{
    struct Row {
        const char* Name;
        bool Ignored;
    } rows[] = {{"EIdNotConnected", true}, {"eidconnclosedgracefully", true},
                {"net::EIdConnClosedGracefullyError", true}, {"std::runtime_error", false},
                {"EIdConnClosed", false}};
    for (const Row& row : rows)
        EXPECT_EQ(crash::IsIgnoredException(row.Name), row.Ignored) << row.Name;
}

TEST(Crash, ReportsArePendingUntilSeen)
{
    QTemporaryDir dir;
    EXPECT_TRUE(crash::PendingReports(dir.path()).isEmpty());
    RunChild(dir.path(), "abort");
    const QStringList first = crash::PendingReports(dir.path());
    ASSERT_EQ(first.size(), 1);
    crash::MarkReportsSeen(dir.path());
    EXPECT_TRUE(crash::PendingReports(dir.path()).isEmpty());
    RunChild(dir.path(), "segv");
    const QStringList second = crash::PendingReports(dir.path());
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second.first(), first.first());
}

} // namespace
