// The debug log with its file, against the real registry switch and real files.
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const QString kProduct = QString::fromLatin1(TWPRINTER_KEY);

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The file a whole rewrite of the list would give.
QByteArray Rewritten(const QStringList& list)
{
    QByteArray out;
    for (const QString& line : list)
        out += line.toUtf8() + "\r\n";
    return out;
}

const QRegularExpression kLine(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3}\t\t(.*)$"),
    QRegularExpression::DotMatchesEverythingOption);

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        U_TWPrinterCommon_Initialize();
        QFile::remove(DebugLogFileName);
    }
    void TearDown() override
    {
        RegWriteBool(reg::HKEY_CURRENT_USER, kProduct, QStringLiteral("DebugLog"), false);
        InitDebugLog();
        U_TWPrinterCommon_Finalize();
    }
    static void Start(bool enabled)
    {
        ASSERT_TRUE(RegWriteBool(reg::HKEY_CURRENT_USER, kProduct, QStringLiteral("DebugLog"),
                                 enabled));
        InitDebugLog();
        ASSERT_EQ(DebugLogEnabled, enabled);
    }
};

} // namespace

TEST_F(DebugLog, FileSitsInTheAppDataFolderNamedAfterTheProgram)
{
    EXPECT_EQ(DebugLogFileName, GetAppDataFolder() + QStringLiteral("/test_U_TWPrinterCommon.log"));
    EXPECT_TRUE(QDir(GetAppDataFolder()).exists());
    QString version;
    GetFileVersion(QString(), version);
    EXPECT_EQ(UserAgent, QStringLiteral("TWPrinter/") + version);
}

TEST_F(DebugLog, LinesCarryTheTimeStampAndTheFileFollowsTheList)
{
    Start(true);
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.FormCreate"));
    WriteDebugLog(QStringLiteral("two\nlines"), true);
    WriteDebugLog(QStringLiteral("Grüße"));

    const QStringList list = CopyDebugLogList();
    ASSERT_EQ(list.size(), 3);
    const QStringList messages = {QStringLiteral("[Begin] TfrmTWMain.FormCreate"),
                                  QStringLiteral("two\nlines"), QStringLiteral("Grüße")};
    for (int i = 0; i < 3; ++i) {
        const auto m = kLine.match(list[i]);
        ASSERT_TRUE(m.hasMatch()) << list[i].toStdString();
        EXPECT_EQ(m.captured(1), messages[i]);
    }
    EXPECT_EQ(FileBytes(DebugLogFileName), Rewritten(list));

    // Someone cuts the file short: the next line brings back the whole list.
    WriteFile(DebugLogFileName, "x\r\n");
    WriteDebugLog(QStringLiteral("after"));
    EXPECT_EQ(FileBytes(DebugLogFileName), Rewritten(CopyDebugLogList()));
}

TEST_F(DebugLog, LoggingOffTouchesNoFileAndForcedLinesStayInMemory)
{
    Start(false);
    WriteDebugLog(QStringLiteral("dropped"));
    EXPECT_TRUE(CopyDebugLogList().isEmpty());
    WriteDebugLog(QStringLiteral("kept"), true);
    ASSERT_EQ(CopyDebugLogList().size(), 1);
    EXPECT_TRUE(CopyDebugLogList()[0].endsWith(QStringLiteral("\t\tkept")));
    EXPECT_FALSE(QFile::exists(DebugLogFileName));
}

TEST_F(DebugLog, StartUpKeepsUpTo998LinesAndClearsLonger)
{
    struct Case {
        int lines;
        QByteArray extra; // how the file ends
        int kept;         // list entries after start-up
    };
    const std::vector<Case> cases = {
        {0, "", 0},        // an empty file gets no separators
        {1, "", 3},
        {998, "", 1000},
        {999, "", 0},
        {997, "tail", 1000}, // a last line without CR LF counts
        {2, "\n", 5},        // a lone LF ends a line too
    };
    for (const Case& c : cases) {
        QByteArray old;
        for (int i = 0; i < c.lines; ++i)
            old += "old " + QByteArray::number(i) + "\r\n";
        old += c.extra;
        WriteFile(DebugLogFileName, old);
        Start(true);
        ASSERT_EQ(CopyDebugLogList().size(), c.kept) << c.lines;
        WriteDebugLog(QStringLiteral("new"));
        const QStringList list = CopyDebugLogList();
        EXPECT_EQ(FileBytes(DebugLogFileName), Rewritten(list)) << c.lines;
        if (c.kept > 0) {
            EXPECT_TRUE(list[c.kept - 1].isEmpty());
            EXPECT_TRUE(list[c.kept - 2].isEmpty());
            EXPECT_TRUE(FileBytes(DebugLogFileName).startsWith(old.left(old.indexOf('\n') + 1)));
        } else {
            EXPECT_EQ(list.size(), 1) << c.lines;
        }
    }
}

TEST_F(DebugLog, GivesTheFileUpAfterFiveFailedWrites)
{
    Start(true);
    const QString blocker = tw::test::TestHome::root() + QStringLiteral("/tmp/blocker");
    WriteFile(blocker, "a file where a folder should be");
    {
        std::lock_guard<std::mutex> g(LogLock);
        DebugLogFileName = blocker + QStringLiteral("/log.log");
    }
    // Two failures, then the folder appears: the whole list is written, nothing lost.
    WriteDebugLog(QStringLiteral("f1"));
    WriteDebugLog(QStringLiteral("f2"));
    EXPECT_EQ(LogSaveFailures, 2);
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    WriteDebugLog(QStringLiteral("ok"));
    EXPECT_EQ(FileBytes(DebugLogFileName), Rewritten(CopyDebugLogList()));
    EXPECT_EQ(CopyDebugLogList().size(), 3);

    // Three more failures make five: from then on the file is left alone.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    WriteFile(blocker, "blocked again");
    for (int i = 0; i < 3; ++i)
        WriteDebugLog(QStringLiteral("fail"));
    EXPECT_EQ(LogSaveFailures, 5);
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    WriteDebugLog(QStringLiteral("memory only"));
    EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/log.log")));
    EXPECT_EQ(LogSaveFailures, 5);
    EXPECT_EQ(CopyDebugLogList().size(), 7);
    EXPECT_TRUE(CopyDebugLogList().last().endsWith(QStringLiteral("memory only")));
}

TEST_F(DebugLog, TwoThreadsWriteWholeLinesInLockOrder)
{
    Start(true);
    constexpr int kLines = 300;
    auto worker = [](char name) {
        for (int i = 0; i < kLines; ++i)
            WriteDebugLog(QStringLiteral("%1 %2").arg(QLatin1Char(name)).arg(i));
    };
    std::thread a(worker, 'a');
    std::thread b(worker, 'b');
    a.join();
    b.join();

    const QStringList list = CopyDebugLogList();
    ASSERT_EQ(list.size(), 2 * kLines);
    EXPECT_EQ(FileBytes(DebugLogFileName), Rewritten(list));
    int next[2] = {0, 0};
    for (const QString& line : list) {
        const auto m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QStringList parts = m.captured(1).split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2);
        const int who = parts[0] == QLatin1String("a") ? 0 : 1;
        EXPECT_EQ(parts[1].toInt(), next[who]++); // each thread's lines in its own order
    }
}
