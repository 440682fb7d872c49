// "/co" on the program's command line writes the update control file beside the program and
// ends without a window.
#include "support/TestEnv.h"
#include "update/C_NetUpdater.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program copied into a folder of its own, so the file it writes beside itself lands there.
QString CopyProgram(const QTemporaryDir& dir)
{
    const QString prog = dir.filePath(QStringLiteral("twprinter"));
    EXPECT_TRUE(QFile::copy(tw::test::binPath(QStringLiteral("twprinter")), prog));
    QFile(prog).setPermissions(QFile(prog).permissions() | QFileDevice::ExeOwner);
    return prog;
}

int RunProgram(const QString& prog, const QString& arg)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CUPS_SERVER"), tw::test::TestHome::root() + QStringLiteral("/no-cups.sock"));
    p.setProcessEnvironment(env);
    p.start(prog, {arg});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
    return p.exitCode();
}

QStringList Lines(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

TEST(ProgramCo, WritesTheControlFileBesideTheProgram)
{
    QTemporaryDir dir;
    const QString prog = CopyProgram(dir);
    const QString file = dir.filePath(QStringLiteral("twprinter.htm"));

    // The program is another process with the system's clock: its line is stamped between
    // these two moments (to the second).
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    ASSERT_EQ(RunProgram(prog, QStringLiteral("/co")), 0);
    const QDateTime after = QDateTime::currentDateTime();
    QStringList lines = Lines(file);
    ASSERT_EQ(lines.size(), 1);
    QString version;
    QDateTime date;
    ParseControlFile(lines, version, date);
    EXPECT_EQ(version, QStringLiteral(TW_FILE_VERSION));
    EXPECT_GE(date, before) << date.toString(Qt::ISODate).toStdString();
    EXPECT_LE(date, after) << date.toString(Qt::ISODate).toStdString();

    // An older published version stays below the new first line ("-co" in any case works too).
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("0.9.0.0\t2020/01/01 00:00:00\r\n");
    }
    ASSERT_EQ(RunProgram(prog, QStringLiteral("-CO")), 0);
    lines = Lines(file);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(TW_FILE_VERSION "\t")));
    EXPECT_EQ(lines[1], QStringLiteral("0.9.0.0\t2020/01/01 00:00:00"));
}
