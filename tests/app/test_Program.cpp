// The program itself on a command line: a bad job gets its message and loses nothing, "/restore"
// reloads the jobs of LastJob, a start without arguments shows the instructions.
#include "app/U_JobReader.h"
#include "foundation/U_TWFolders.h"
#include "support/TestBytes.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

QString LogFile()
{
    return GetAppDataFolder() + QStringLiteral("/twprinter.log");
}

// Runs the program offscreen until it has taken its screenshot and closed itself; its log.
QString RunProgram(const QStringList& args, const QString& shot)
{
    QFile::remove(LogFile());
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("DebugLog"), true);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TW_SCREENSHOT"), shot);
    // No print server: the same on a machine that has one.
    env.insert(QStringLiteral("CUPS_SERVER"), tw::test::TestHome::root() + QStringLiteral("/no-cups.sock"));
    p.setProcessEnvironment(env);
    p.start(tw::test::binPath(QStringLiteral("twprinter")), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program did not end";
    }
    EXPECT_EQ(p.exitCode(), 0);
    QFile f(LogFile());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

QString WriteJob(const QString& dir, const QString& name, int pages, int count)
{
    QStringList lines = {"[Document]", "Name=" + name, QStringLiteral("Pages=%1").arg(pages),
                         "[Spool]", "Type=EMF", "[EMF]", QStringLiteral("Count=%1").arg(count)};
    for (int i = 0; i < count; ++i) {
        const QString page = dir + QStringLiteral("/%1-page%2.emf").arg(name).arg(i);
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        f.write(tw::test::PageEmf());
        lines << QStringLiteral("File%1=%2").arg(i).arg(page);
    }
    const QString job = dir + QLatin1Char('/') + name + QStringLiteral(".ini");
    QFile f(job);
    f.open(QIODevice::WriteOnly);
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    return job;
}

} // namespace

TEST(Program, ABadJobGetsItsMessageAndLosesNothing)
{
    QTemporaryDir dir;
    const QString bad = WriteJob(dir.path(), QStringLiteral("bad"), 3, 2);
    const QString log = RunProgram({bad}, dir.filePath(QStringLiteral("bad.png")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Message: Error reading job file: Page count doesn't match\nC:3 E:2")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Error reading job file"))) << log.toStdString();
    // the job and its pages lie outside the spool folder: all still there
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("bad-page0.emf"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("bad.png"))));
    EXPECT_TRUE(RegReadBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("EMF: Enabled"), false));
}

TEST(Program, RestoreReloadsTheLastJobs)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("with blank|and pipe"));
    QDir().mkpath(folder);
    const QString a = WriteJob(folder, QStringLiteral("first"), 2, 2);
    const QString b = WriteJob(folder, QStringLiteral("second"), 1, 1);
    const QString gone = folder + QStringLiteral("/gone.ini");
    RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastJob"),
                   JoinDelimitedText({a, b, gone}));
    const QString log = RunProgram({QStringLiteral("/RESTORE")}, dir.filePath(QStringLiteral("r.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("Restore last job"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ReadJobFile(%1, False)").arg(a)));
    EXPECT_TRUE(log.contains(QStringLiteral("ReadJobFile(%1, False)").arg(b)));
    EXPECT_TRUE(log.contains(QStringLiteral("ReadJobFile(%1, True)").arg(gone)));
    EXPECT_TRUE(log.contains(QStringLiteral("Message: Job file not found:\n") + gone));
    // the last entry is gone, the others still load once
    EXPECT_EQ(log.count(QStringLiteral("Loading files...")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("StartType: Restore")));
    // a normal close forgets the jobs
    EXPECT_TRUE(RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastJob"), QString()).isEmpty());
}

TEST(Program, NothingToRestoreAndAStartWithoutArguments)
{
    QTemporaryDir dir;
    RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastJob"));
    QString log = RunProgram({QStringLiteral("-restore")}, dir.filePath(QStringLiteral("n.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("Message: No print jobs to restore."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("StartType: Restore-Error")));
    log = RunProgram({}, dir.filePath(QStringLiteral("s.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("StartType: Standalone"))) << log.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("s.png"))));
}

TEST(Program, TheStoredLanguageLoadsFromTheCataloguesBesideTheProgram)
{
    QTemporaryDir dir;
    RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("de"));
    QString log = RunProgram({}, dir.filePath(QStringLiteral("de.png")));
    EXPECT_FALSE(log.contains(QStringLiteral("could not be loaded"))) << log.toStdString();
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QString()),
              QStringLiteral("de"));
    RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("xx"));
    log = RunProgram({}, dir.filePath(QStringLiteral("xx.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("Message: Language \"xx\" could not be loaded.")))
        << log.toStdString();
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QString()),
              QStringLiteral("en"));
    RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"));
}
