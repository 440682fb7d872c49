// The package's maintainer scripts, run as dpkg runs them, with and without a cupsd: the queue
// they make (or tell how to make) is the one the package makes, never shared on the network;
// removal says when the queue remains. And what the package installs for the desktop.
#include "DriverFixtures.h"
#include "services/CupsServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tw::test::CupsServer;
using tw::test::sourceDir;

namespace {

const QString kPackagePpd = QStringLiteral("/usr/share/ppd/tallowick/tallowick.ppd");

struct TRun {
    int Code = -1;
    QString Err;
};

// A folder of stand-ins that is the scripts' whole PATH (besides the shell's own tools), so
// nothing on the test machine is changed: `install` does nothing, and lpadmin / lpstat either
// reach the test's own cupsd (ACupsd) or behave as with a stopped one.
class TStandIns {
public:
    explicit TStandIns(const CupsServer* ACupsd)
    {
        write("install", "exit 0");
        if (ACupsd) {
            // The package's PPD is taken from the sources; everything else goes to lpadmin.
            write("lpadmin", QStringLiteral("n=$#\nfor a in \"$@\"; do\n"
                                            "  [ \"$a\" = '%1' ] && a='%2'\n  set -- \"$@\" \"$a\"\n"
                                            "done\nshift $n\nexec /usr/sbin/lpadmin -h '%3' \"$@\"")
                                 .arg(kPackagePpd, sourceDir() + "/driver/tallowick.ppd",
                                      ACupsd->socketPath()));
            write("lpstat", QStringLiteral("exec /usr/bin/lpstat -h '%1' \"$@\"").arg(ACupsd->socketPath()));
        } else {
            write("lpadmin", "echo 'lpadmin: Unable to connect to server' >&2\nexit 1");
            write("lpstat", "echo 'scheduler is not running'\nexit 0");
        }
    }
    TRun run(const QString& AScript, const QString& AArg) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", fDir.path() + ":/bin:/usr/bin");
        p.setProcessEnvironment(env);
        p.start("/bin/sh", {sourceDir() + "/driver/debian/" + AScript, AArg});
        TRun r;
        if (!p.waitForFinished(60000))
            return r;
        r.Code = p.exitCode();
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private:
    void write(const QString& AName, const QString& ABody)
    {
        QFile f(fDir.filePath(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + ABody + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir fDir;
};

// The lpadmin line a script's message gives the user to run, without "sudo".
QStringList hintedCommand(const QString& AErr)
{
    static const QRegularExpression line(QStringLiteral("make it later with: sudo (lpadmin [^\\n]*)"));
    const auto m = line.match(AErr);
    return m.hasMatch() ? QProcess::splitCommand(m.captured(1)) : QStringList{};
}

// A cupsd of the test's own with the "Tallowick" backend and the stock policies, as a Debian
// cupsd has them.
CupsServer::Options withBackend()
{
    CupsServer::Options o;
    o.PrivateServerBin = true;
    o.StockPolicies = true;
    return o;
}

void installBackend(CupsServer& ACupsd)
{
    ACupsd.installBackend("tallowick", tw::test::binPath("tallowick"), true);
}

void expectPrivateQueue(const CupsServer& ACupsd)
{
    const QMap<QString, QString> attrs = ACupsd.printerAttributes(QStringLiteral("Tallowick"));
    ASSERT_FALSE(attrs.isEmpty()) << ACupsd.errorLogTail().toStdString();
    EXPECT_EQ(attrs.value("printer-is-shared"), "false");
    EXPECT_EQ(attrs.value("printer-op-policy"), "authenticated");
    EXPECT_EQ(attrs.value("printer-info"), "Tallowick Printer");
    EXPECT_EQ(attrs.value("printer-is-accepting-jobs"), "true");
}

} // namespace

// Without a cupsd the installation tells how to make the queue later: the same queue as the
// package makes, every option included, so that nothing ends up shared. Run against a cupsd,
// that line makes exactly that queue.
TEST(Package, InstallWithoutACupsdHintsAtThePackagesOwnQueue)
{
    const TRun r = TStandIns(nullptr).run("postinst", "configure");
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("could not be made now (is cupsd running?)")) << r.Err.toStdString();
    QStringList hint = hintedCommand(r.Err);
    ASSERT_FALSE(hint.isEmpty()) << r.Err.toStdString();
    const QStringList options = tw::test::PackageQueueOptions(sourceDir() + "/driver/debian/postinst");
    ASSERT_TRUE(options.contains("printer-is-shared=false")) << options.join(' ').toStdString();
    EXPECT_TRUE(hint.join(' ').endsWith(options.join(' '))) << hint.join(' ').toStdString();

    CupsServer cupsd(withBackend());
    installBackend(cupsd);
    hint.replace(hint.indexOf(kPackagePpd), sourceDir() + "/driver/tallowick.ppd");
    hint.insert(1, "-h");
    hint.insert(2, cupsd.socketPath());
    const QString program = hint.takeFirst();
    QProcess lpadmin;
    lpadmin.start("/usr/sbin/" + program, hint);
    ASSERT_TRUE(lpadmin.waitForFinished(60000));
    ASSERT_EQ(lpadmin.exitCode(), 0) << lpadmin.readAllStandardError().toStdString();
    expectPrivateQueue(cupsd);
}

// With a cupsd: installing makes the queue, not shared; removing removes it, silently.
// Without one: removing says that the queue remains and how to remove it.
TEST(Package, InstallAndRemoveWithAndWithoutACupsd)
{
    {
        CupsServer cupsd(withBackend());
        installBackend(cupsd);
        const TStandIns withCupsd(&cupsd);
        const TRun installed = withCupsd.run("postinst", "configure");
        EXPECT_EQ(installed.Code, 0);
        EXPECT_TRUE(installed.Err.isEmpty()) << installed.Err.toStdString();
        expectPrivateQueue(cupsd);

        // An upgrade keeps the queue; a removal takes it, and says nothing.
        EXPECT_EQ(withCupsd.run("prerm", "upgrade").Code, 0);
        EXPECT_FALSE(cupsd.printerAttributes("Tallowick").isEmpty());
        const TRun removed = withCupsd.run("prerm", "remove");
        EXPECT_EQ(removed.Code, 0);
        EXPECT_TRUE(removed.Err.isEmpty()) << removed.Err.toStdString();
        EXPECT_TRUE(cupsd.printerAttributes("Tallowick").isEmpty());
        // Removed again (no queue any more): still nothing to say.
        EXPECT_TRUE(withCupsd.run("prerm", "remove").Err.isEmpty());
    }
    const TRun removed = TStandIns(nullptr).run("prerm", "remove");
    EXPECT_EQ(removed.Code, 0);
    EXPECT_TRUE(removed.Err.contains("the \"Tallowick\" queue remains")) << removed.Err.toStdString();
    EXPECT_TRUE(removed.Err.contains("sudo lpadmin -x Tallowick")) << removed.Err.toStdString();
}

// The menu entry starts the installed program without a job, with an icon the package
// installs; the documents are there and the changelog names the version being built.
TEST(Package, MenuEntryIconAndDocuments)
{
    QFile entry(sourceDir() + "/packaging/tallowick-printer.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    for (const char* line : {"Type=Application", "Name=Tallowick Printer", "Exec=twprinter",
                             "Icon=tallowick-printer", "Terminal=false"})
        EXPECT_TRUE(text.split('\n').contains(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(text.contains("NoDisplay=true"));

    QFile rules(sourceDir() + "/cmake/Package.cmake");
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    const QString install = QString::fromUtf8(rules.readAll());
    for (const char* piece : {"packaging/tallowick-printer.desktop", "RENAME tallowick-printer.png",
                              "doc/tallowick-printer", "packaging/copyright", "tw_package_docs"})
        EXPECT_TRUE(install.contains(QString::fromLatin1(piece))) << piece;
    EXPECT_TRUE(QFile::exists(sourceDir() + "/resources/images/logo.png"));

    QFile changelog(sourceDir() + "/packaging/changelog");
    ASSERT_TRUE(changelog.open(QIODevice::ReadOnly));
    const QString first = QString::fromUtf8(changelog.readLine());
    EXPECT_TRUE(first.startsWith("tallowick-printer (" TW_FILE_VERSION ") ")) << first.toStdString();
    QFile copyright(sourceDir() + "/packaging/copyright");
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copyright.readAll().startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
}
