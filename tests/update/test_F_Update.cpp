// The update window against a loopback fake of the update site over TLS: the news, the
// installer's address with its checksum, the download with progress and cancel, and the start
// of the checked installer (a test script that leaves its arguments as its mark).
#include "../stats/FakeHttpServer.h"
#include "TestTls.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "update/F_Update.h"
#include "update/U_Installer.h"
#include "update/U_UpdateMessage.h"

#include "ui_F_Update.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

// The bound of every wait for something the window or the installer does: generous, as a
// loaded machine may take long; a wait ends as soon as the thing has happened.
constexpr int kWaitMs = 60000;

struct Site {
    QTemporaryDir dir;
    tw::test::TestCertificate cert = tw::test::MakeLoopbackCertificate(dir.path());
    FakeHttpServer server{cert.CertFile.toStdString(), cert.KeyFile.toStdString()};
    Site() { THttpClient::SetCaFile(cert.CertFile); }
    ~Site() { THttpClient::SetCaFile(QString()); }
};

class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            started = true;
            U_TWFolders_Initialize();
            U_TWPrinterCommon_Initialize();
        }
        mark = site.dir.filePath(QStringLiteral("mark.txt"));
        // The mark is written aside and moved into place: a reader never sees half of it.
        script = "#!/bin/sh\necho \"$@\" > '" + mark.toStdString() + ".part'\nmv '" + mark.toStdString()
                 + ".part' '" + mark.toStdString() + "'\nsleep 3\n";
        sha = QCryptographicHash::hash(QByteArray::fromStdString(script), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString();
        SetUpdateMessageHook([this](const QString& t, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << t;
            return QMessageBox::Ok;
        });
        form = new TfrmUpdate(nullptr, {&noDelete, &updateOnClose, &updateOnCloseActive});
    }
    void TearDown() override
    {
        delete form;
        SetUpdateMessageHook({});
    }

    std::string Answer(const std::string& name, const std::string& hash) const
    {
        return site.server.Url(QString::fromStdString("/files/" + name)).toStdString() + " sha256=" + hash + "\n";
    }
    QString ScriptUrl() const { return site.server.Url(QStringLiteral("/update/twprinter_upd_dl.php")); }
    // The installer's arguments, once it has run; empty before.
    QByteArray Mark() const
    {
        QFile f(mark);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
    bool WaitForMark() const
    {
        return QTest::qWaitFor([&] { return !Mark().isEmpty(); }, kWaitMs);
    }
    // Runs the download to its end (the window's state then tells how it went).
    void Download()
    {
        form->btDownloadClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Downloader(); }, kWaitMs));
    }

    Site site;
    QString mark;
    std::string script;
    std::string sha;
    QStringList messages;
    bool noDelete = false, updateOnClose = true, updateOnCloseActive = false;
    TfrmUpdate* form = nullptr;
};

} // namespace

TEST(Installer, AnswerAndFileName)
{
    QString url, sha;
    const std::string hex(64, 'A');
    ParseDownloadAnswer(QByteArray::fromStdString("  https://h/x.deb\tsha256=" + hex + "\r\n"), url, sha);
    EXPECT_EQ(url, QStringLiteral("https://h/x.deb"));
    EXPECT_EQ(sha, QString::fromStdString(std::string(64, 'a')));
    ParseDownloadAnswer("https://h/x.deb\nsha256=1234", url, sha);
    EXPECT_TRUE(sha.isEmpty());
    ParseDownloadAnswer("   \r\n", url, sha);
    EXPECT_TRUE(url.isEmpty());

    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/dl/twprinter_1.2_amd64.deb", "twprinter_1.2_amd64.deb"},
        {"https://h/dl/setup.sh?token=1&x=/../../etc", "setup.sh"},
        {"https://h/dl/..%2F..%2Fevil.sh", "evil.sh"},
        {"https://h/dl/", "twprinter-update"},
        {"https://h/dl/-rf", "rf"},
        {"https://h/dl/...", "twprinter-update"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallerFileName(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;

    EXPECT_FALSE(InstallerRefusal(QStringLiteral("http://h/x.sh"), QString(64, 'a')).isEmpty());
    EXPECT_FALSE(InstallerRefusal(QStringLiteral("https://h/x.sh"), QString()).isEmpty());
    EXPECT_FALSE(InstallerRefusal(QStringLiteral("ftp://h/x.sh"), QString(64, 'a')).isEmpty());
    EXPECT_TRUE(InstallerRefusal(QStringLiteral("https://h/x.sh"), QString(64, 'a')).isEmpty());
}

TEST_F(UpdateWindow, VerifiedInstallerIsDownloadedAndStarted)
{
    std::string big = script + "# " + std::string(300 * 1024, 'p') + "\n";
    sha = QCryptographicHash::hash(QByteArray::fromStdString(big), QCryptographicHash::Sha256).toHex().toStdString();
    FakeHttpServer::Answer installer{200, big};
    installer.ChunkDelayMs = 5;
    installer.ChunkSize = 32 * 1024;
    site.server.Script({{200, Answer("twprinter-setup.sh", sha)}, installer});
    ASSERT_TRUE(form->GetDownloadUrl(ScriptUrl()));
    EXPECT_EQ(form->ui->lbStatus->text(), QStringLiteral("Ready to download"));
    int maxSeen = 0;
    QObject::connect(form->ui->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { maxSeen = std::max(maxSeen, v); });
    Download();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_GT(form->ui->ProgressBar1->maximum(), 0);
    EXPECT_GE(maxSeen, 250); // kilobytes as they came
    const auto reqs = site.server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Path, "/update/twprinter_upd_dl.php");
    EXPECT_EQ(reqs[0].Params.count("v"), 1u);
    EXPECT_EQ(reqs[1].Path, "/files/twprinter-setup.sh");
    EXPECT_EQ(QFileInfo(form->InstallerFile()).dir().absolutePath(), QDir(GetAppDataFolder()).absolutePath());

    ASSERT_TRUE(WaitForMark());
    EXPECT_EQ(Mark(), QByteArray("/silent /closeapp"));
    EXPECT_TRUE(form->ReadyToInstall());
    EXPECT_EQ(form->ui->btDownload->text(), QStringLiteral("Install"));
    EXPECT_EQ(form->ui->lbStatus->text(), QStringLiteral("Ready to install"));
    EXPECT_TRUE(noDelete);
    EXPECT_FALSE(updateOnClose);
    // While the installer runs, "Install" waits; it comes back once the process has gone.
    EXPECT_FALSE(form->ui->btDownload->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ui->btDownload->isEnabled(); }, kWaitMs));
}

TEST_F(UpdateWindow, RefusedDownloadsNeverRun)
{
    const std::string wrong(64, '0');
    struct Case {
        const char* what;
        std::vector<FakeHttpServer::Answer> answers;
        size_t requests;   // what reached the site
        const char* text;  // part of the message
    } cases[] = {
        {"wrong checksum", {{200, Answer("a.sh", wrong)}, {200, script}}, 2, "does not match"},
        {"no checksum", {{200, site.server.Url("/files/a.sh").toStdString()}, {200, script}}, 1, "SHA-256"},
        {"plain http", {{200, "http://127.0.0.1:1/files/a.sh sha256=" + sha}, {200, script}}, 1, "HTTPS"},
        {"error page", {{200, Answer("a.sh", sha)}, {404, "<html>gone</html>"}}, 2, "404"},
        {"dropped", {{200, Answer("a.sh", sha)}, {200, script + std::string(8000, '#'), false, "text/plain", 0, 1024, true}}, 2, ""},
    };
    for (const Case& c : cases) {
        site.server.Reset();
        site.server.Script(c.answers);
        messages.clear();
        delete form;
        form = new TfrmUpdate(nullptr, {&noDelete, &updateOnClose, &updateOnCloseActive});
        ASSERT_TRUE(form->GetDownloadUrl(ScriptUrl())) << c.what;
        Download();
        EXPECT_EQ(site.server.Count(), c.requests) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Download failed:\r\n"))) << c.what;
        EXPECT_TRUE(messages[0].contains(QString::fromLatin1(c.text))) << c.what << ": " << messages[0].toStdString();
        EXPECT_EQ(form->ui->lbStatus->text(), QStringLiteral("Download failed")) << c.what;
        EXPECT_TRUE(form->ui->btDownload->isEnabled()) << c.what;
        EXPECT_FALSE(form->ReadyToInstall()) << c.what;
        EXPECT_FALSE(QFile::exists(form->InstallerFile())) << c.what;
        EXPECT_FALSE(noDelete) << c.what;
    }
    // No row left an installer to run (each row's file is gone and nothing was ready to
    // install), so no installer can have left its mark.
    EXPECT_FALSE(QFile::exists(mark));
}

// The installer's address with its checksum, and the installer itself, come over https only:
// a plain http update site or a redirect to plain http on either request asks nothing of the
// http side and starts nothing.
TEST_F(UpdateWindow, PlainHttpOnTheWayStartsNothing)
{
    FakeHttpServer plain;
    const std::string plainFile = plain.Url("/files/a.sh").toStdString();
    auto redirect = [](const std::string& to) {
        return FakeHttpServer::Answer{302, "moved", false, "text/plain", 0, 1024, false, to};
    };
    struct Case {
        const char* what;
        QString scriptUrl;
        std::vector<FakeHttpServer::Answer> site;
        std::vector<FakeHttpServer::Answer> plainSide;
    } cases[] = {
        {"plain http update site", plain.Url("/update/twprinter_upd_dl.php"), {},
         {{200, Answer("a.sh", sha)}, {200, script}}},
        {"address answer redirected to http", ScriptUrl(),
         {redirect(plain.Url("/update/twprinter_upd_dl.php").toStdString())},
         {{200, Answer("a.sh", sha)}, {200, script}}},
        {"installer redirected to http", ScriptUrl(),
         {{200, Answer("a.sh", sha)}, redirect(plainFile)}, {{200, script}}},
    };
    for (const Case& c : cases) {
        site.server.Reset();
        site.server.Script(c.site);
        plain.Reset();
        plain.Script(c.plainSide);
        messages.clear();
        delete form;
        form = new TfrmUpdate(nullptr, {&noDelete, &updateOnClose, &updateOnCloseActive});
        if (form->GetDownloadUrl(c.scriptUrl))
            Download();
        EXPECT_EQ(plain.Count(), 0u) << c.what;
        EXPECT_FALSE(form->ReadyToInstall()) << c.what;
        EXPECT_FALSE(!form->InstallerFile().isEmpty() && QFile::exists(form->InstallerFile())) << c.what;
        EXPECT_FALSE(noDelete) << c.what;
        EXPECT_FALSE(QFile::exists(mark)) << c.what;
    }
}

TEST_F(UpdateWindow, FailedAddressQueryIsRetriedByTheButton)
{
    // news fails, the address script fails, then (on the click) answers; then the installer.
    site.server.Script({{500, "no news"}, {500, "broken"}, {200, Answer("b.sh", sha)}, {200, script}});
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
        EXPECT_EQ(form->ui->memNews->toPlainText(), QStringLiteral("[Unable to load news]"));
        EXPECT_EQ(form->ui->lbStatus->text(), QStringLiteral("Download failed"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Download failed:\r\n")));
        EXPECT_TRUE(form->ui->btDownload->isEnabled());
        form->ui->btDownload->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->ReadyToInstall(); }, kWaitMs));
        EXPECT_TRUE(WaitForMark());
        form->ui->btCancel->click();
    });
    form->Execute(QStringLiteral("Headline"), site.server.Url(QStringLiteral("/nonews")), ScriptUrl(), false);
    EXPECT_EQ(form->ui->lbText->text(), QStringLiteral("Headline"));
    EXPECT_EQ(site.server.Count(), 4u);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(UpdateWindow, CancelDuringASlowDownloadReportsNothing)
{
    FakeHttpServer::Answer slow{200, script + std::string(200 * 1024, '#')};
    slow.ChunkDelayMs = 50;
    slow.ChunkSize = 4096;
    site.server.Script({{200, "What is new: faster printing."}, {200, Answer("slow.sh", sha)}, slow});
    QPointer<TDownloader> downloader; // deletes itself once its thread has ended
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->Downloader() && form->ui->ProgressBar1->value() > 0; }, kWaitMs));
        downloader = form->Downloader();
        EXPECT_EQ(form->ui->memNews->toPlainText(), QStringLiteral("What is new: faster printing."));
        EXPECT_EQ(form->ui->lbStatus->text(), QStringLiteral("Downloading..."));
        EXPECT_FALSE(form->ui->btDownload->isEnabled());
        QTest::keyClick(form, Qt::Key_Escape);
    });
    form->Execute(QStringLiteral("A new version"), site.server.Url(QStringLiteral("/update/twprinter_news.txt")),
                  ScriptUrl(), true);
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloader.isNull(); }, kWaitMs)); // the download ended
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(form->InstallerFile()));
    EXPECT_FALSE(QFile::exists(mark));
}

TEST_F(UpdateWindow, OpenedAtCloseStartsTheInstallerSilentlyAndCloses)
{
    updateOnCloseActive = true;
    site.server.Script({{200, "news"}, {200, Answer("close.sh", sha)}, {200, script}});
    // A hang ends the test, not the run; the window as context: the timer dies with it and never
    // reaches a later test's window.
    QTimer::singleShot(kWaitMs, form, [&] { form->ui->btCancel->click(); });
    form->Execute(QStringLiteral("A new version"), site.server.Url(QStringLiteral("/update/twprinter_news.txt")),
                  ScriptUrl(), true);
    ASSERT_TRUE(WaitForMark());
    EXPECT_EQ(Mark(), QByteArray("/silent"));
    EXPECT_TRUE(messages.isEmpty());
}

// A Debian package is installed through the package manager (stand-ins for pkcon, pkexec and
// apt-get that record their arguments), waited for, and its end said; nothing is kept back for
// a close that never comes.
TEST_F(UpdateWindow, DebianPackageIsInstalledAndItsEndReported)
{
    const struct {
        const char* Name;
        const char* Pkcon;  // its script body after the argument record; nullptr: not installed
        const char* Pkexec; // the same for pkexec (apt-get is always there)
        const char* Called; // the program that must have run
        const char* Message;
        bool Closed;
    } rows[] = {
        {"PackageKit installs it", "exit 0", nullptr, "pkcon", "The update has been installed.", true},
        {"PackageKit refuses it", "echo 'Failed: dependency problems' ; exit 1", nullptr, "pkcon",
         "The update was not installed:\n\nFailed: dependency problems", false},
        {"pkexec with apt installs it", nullptr, "exit 0", "pkexec", "The update has been installed.", true},
        {"the password prompt dismissed", nullptr, "exit 126", "pkexec", "", false},
        {"no package installer", nullptr, nullptr, "", "No package installer was found", false},
    };
    const QByteArray package = "!<arch>\ndebian-binary\n";
    const std::string hash =
        QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex().toStdString();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        QTemporaryDir bin;
        auto stub = [&](const char* AName, const char* ABody) {
            QFile f(bin.filePath(QString::fromLatin1(AName)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho \"$@\" > \"$0.args\"\n" + QByteArray(ABody) + "\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        if (r.Pkcon)
            stub("pkcon", r.Pkcon);
        if (r.Pkexec) {
            stub("pkexec", r.Pkexec);
            stub("apt-get", "exit 0");
        }
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8()); // the stand-ins only, never a real package manager
        const auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        messages.clear();
        noDelete = false;
        delete form;
        form = new TfrmUpdate(nullptr, {&noDelete, &updateOnClose, &updateOnCloseActive});
        form->show();
        site.server.Script({{200, Answer("twprinter_2.0_amd64.deb", hash)}, {200, package.toStdString()}});
        ASSERT_TRUE(form->GetDownloadUrl(ScriptUrl()));
        Download();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Installing() && !messages.isEmpty(); }, kWaitMs)
                    || !*r.Message);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Installing(); }, kWaitMs));
        if (*r.Called) {
            QFile args(bin.filePath(QString::fromLatin1(r.Called) + ".args"));
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            const QString called = QString::fromUtf8(args.readAll()).trimmed();
            EXPECT_TRUE(called.endsWith(form->InstallerFile())) << called.toStdString();
            if (std::string(r.Called) == "pkexec")
                EXPECT_TRUE(called.contains("apt-get install --yes ")) << called.toStdString();
        }
        if (*r.Message) {
            ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
            EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8(r.Message))) << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        }
        EXPECT_FALSE(noDelete) << "nothing closes for a package update";
        EXPECT_EQ(form->isVisible(), !r.Closed);
        if (!r.Closed)
            EXPECT_TRUE(form->ui->btDownload->isEnabled()); // "Install" again
    }
}
