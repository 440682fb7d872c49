// The main window with the update checker against a loopback fake of the update site, as a
// user meets it: the scheduled check asks to update, the update runs now or when the window
// closes, the About box shows the version and checks on request.
#include "../stats/FakeHttpServer.h"
#include "TestTls.h"
#include "app/F_TWMain.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWFolders.h"
#include "support/WindowFixtures.h"
#include "update/C_NetUpdater.h"
#include "update/F_About.h"
#include "update/F_AskToUpdate.h"
#include "update/F_Update.h"
#include "update/U_UpdatePrompts.h"
#include "update/U_UpdateMessage.h"

#include "ui_F_About.h"
#include "ui_F_AskToUpdate.h"
#include "ui_F_TWMain.h"
#include "ui_F_Update.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

// The bound of every wait for the checker, the windows or the installer: generous, as the check
// runs at idle priority and a loaded machine may leave it waiting long; a wait ends as soon as
// the thing has happened.
constexpr int kWaitMs = 60000;

template <class T>
T* Modal()
{
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

// Runs AStep from the event loop, also from inside a modal dialog's own loop.
void Soon(std::function<void()> AStep)
{
    QTimer::singleShot(0, qApp, std::move(AStep));
}

// Plays the user: AStep runs every 50 ms, also inside the modal loops of the dialogs (where a
// wait in the test's own frame would never return); it returns true once the user is done.
// Then waits until no dialog is left. A step never opens a dialog itself (it would wait inside
// it): what opens one goes through Soon.
bool Drive(std::function<bool()> AStep, int ATimeoutMs = kWaitMs)
{
    bool done = false;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!done)
            done = AStep();
    });
    timer.start();
    const bool ok = QTest::qWaitFor([&] { return done && QApplication::activeModalWidget() == nullptr; },
                                    ATimeoutMs);
    if (!ok)
        while (QWidget* m = QApplication::activeModalWidget())
            m->close();
    return ok;
}

class UpdatePrompts : public ::testing::Test {
protected:
    void SetUp() override
    {
        tw::test::StartWindowModulesWithoutCups();
        THttpClient::SetCaFile(cert.CertFile);
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateHost"),
                       QStringLiteral("https://") + server.HostPort());
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateCheck"));
        // Every test is a first run of the checker.
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("NetUpdate_LastCheck"));
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("NetUpdate_LastVersion"));
        mark = dir.filePath(QStringLiteral("mark.txt"));
        // The mark is written aside and moved into place: a reader never sees half of it.
        script = "#!/bin/sh\necho \"$@\" > '" + mark.toStdString() + ".part'\nmv '" + mark.toStdString()
                 + ".part' '" + mark.toStdString() + "'\n";
        sha = QCryptographicHash::hash(QByteArray::fromStdString(script), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString();
        SetUpdateMessageHook([this](const QString& t, QMessageBox::Icon, QMessageBox::StandardButtons) {
            updateMessages << t;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        SetUpdateMessageHook({});
        THttpClient::SetCaFile(QString());
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateHost"));
    }

    std::unique_ptr<TfrmTWMain> MakeWindow()
    {
        auto w = std::make_unique<TfrmTWMain>();
        w->NetUpdater1->SetStartDelay(0);
        return w;
    }
    std::vector<FakeHttpServer::Answer> SiteWithUpdate(const std::string& version = "9.9.9.9")
    {
        return {{200, version + "\t2026/12/01 08:00:00\r\n"},
                {200, "Version " + version + ": greener than ever."},
                {200, server.Url("/files/twprinter-setup.sh").toStdString() + " sha256=" + sha},
                {200, script}};
    }
    QByteArray Mark()
    {
        QFile f(mark);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }

    tw::test::Messages messages;
    QTemporaryDir dir;
    tw::test::TestCertificate cert = tw::test::MakeLoopbackCertificate(dir.path());
    FakeHttpServer server{cert.CertFile.toStdString(), cert.KeyFile.toStdString()};
    QString mark;
    std::string script;
    std::string sha;
    QStringList updateMessages;
};

} // namespace

TEST_F(UpdatePrompts, ScheduledCheckAsksAndUpdatesNow)
{
    server.Script(SiteWithUpdate());
    auto w = MakeWindow();
    w->show();
    const QString shots = qEnvironmentVariable("TW_UPDATE_SHOTS");
    bool asked = false, sawWindow = false;
    EXPECT_TRUE(Drive([&] {
        if (auto* ask = Modal<TfrmAskToUpdate>(); ask && !asked) {
            asked = true;
            EXPECT_EQ(ask->ui->Text1->text(), QStringLiteral("An updated version is available"));
            if (!shots.isEmpty())
                ask->grab().save(shots + QStringLiteral("/ask.png"));
            ask->ui->btInstallNow->click();
            return false;
        }
        auto* u = Modal<TfrmUpdate>();
        if (!u || !u->ReadyToInstall())
            return false;
        if (!sawWindow) {
            sawWindow = true;
            EXPECT_EQ(u->ui->lbText->text(), QStringLiteral("A new version of Tallowick Printer is available:"));
            EXPECT_EQ(u->ui->memNews->toPlainText(), QStringLiteral("Version 9.9.9.9: greener than ever."));
            if (!shots.isEmpty())
                u->grab().save(shots + QStringLiteral("/update.png"));
        }
        if (Mark().isEmpty())
            return false;
        EXPECT_EQ(Mark(), QByteArray("/silent /closeapp"));
        EXPECT_TRUE(w->NoDelete);
        EXPECT_FALSE(w->UpdateOnClose);
        u->ui->btCancel->click();
        return true;
    }));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(updateMessages.isEmpty()) << updateMessages.join('|').toStdString();
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].Path, "/update/twprinter.htm");
    EXPECT_EQ(reqs[1].Path, "/update/twprinter_news.txt");
    EXPECT_EQ(reqs[2].Path, "/update/twprinter_upd_dl.php");
    EXPECT_EQ(reqs[3].Path, "/files/twprinter-setup.sh");
}

TEST_F(UpdatePrompts, UpdateWhenClosedRunsAtClose)
{
    server.Script(SiteWithUpdate());
    auto w = MakeWindow();
    QSignalSpy checked(w->NetUpdater1, &TNetUpdater::CheckFinished);
    w->show();
    EXPECT_TRUE(Drive([&] {
        if (auto* ask = Modal<TfrmAskToUpdate>()) {
            ask->ui->btInstallOnClose->click();
            return true;
        }
        return false;
    }));
    EXPECT_TRUE(w->UpdateOnClose);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() > 0; }, kWaitMs));
    EXPECT_EQ(server.Count(), 1u); // the check is over: nothing more until the window closes
    EXPECT_TRUE(Mark().isEmpty());

    // The close opens the update window with the download started; the installer runs with
    // "/silent" alone and the update window closes by itself.
    bool closed = false;
    Soon([&] {
        w->close();
        closed = true;
    });
    EXPECT_TRUE(Drive([&] { return closed; }));
    EXPECT_TRUE(w->UpdateOnCloseActive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Mark().isEmpty(); }, kWaitMs));
    EXPECT_EQ(Mark(), QByteArray("/silent"));
    EXPECT_EQ(server.Count(), 4u);
    EXPECT_TRUE(updateMessages.isEmpty()) << updateMessages.join('|').toStdString();
}

TEST_F(UpdatePrompts, WithAutomaticChecksOffTheAboutBoxStillChecks)
{
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateCheck"), false);
    server.Script({{200, "0.0.0.1\t2020/01/01 00:00:00\r\n"}});
    auto w = MakeWindow();
    QSignalSpy checked(w->NetUpdater1, &TNetUpdater::CheckFinished);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() > 0; }, kWaitMs));
    EXPECT_EQ(server.Count(), 0u); // the scheduled check was not allowed

    int state = 0;
    Soon([&] { QTest::mouseClick(w->ui->imInfo, Qt::LeftButton); });
    EXPECT_TRUE(Drive([&] {
        TfrmAbout* about = Modal<TfrmAbout>();
        if (!about)
            return false;
        if (state == 0) {
            EXPECT_EQ(about->ui->txtProductName->text(), QStringLiteral("Tallowick Printer"));
            EXPECT_EQ(about->ui->lbVersion->text(), QStringLiteral("Version " TW_FILE_VERSION));
            EXPECT_EQ(about->ui->txtCheckUpdate->text(), QStringLiteral("Check for update"));
            QTest::mouseClick(about->ui->txtCheckUpdate, Qt::LeftButton);
            EXPECT_EQ(about->ui->txtCheckUpdate->text(), QStringLiteral("Checking for update..."));
            EXPECT_FALSE(about->ui->txtCheckUpdate->isEnabled());
            EXPECT_FALSE(about->ui->AniIndicator1->isHidden());
            state = 1;
            return false;
        }
        if (about->ui->txtCheckUpdate->text() != QStringLiteral("This version is up to date "))
            return false;
        EXPECT_TRUE(about->ui->AniIndicator1->isHidden());
        EXPECT_EQ(w->NetUpdater1->Tag, 0);
        if (const QString shot = qEnvironmentVariable("TW_UPDATE_SHOTS"); !shot.isEmpty())
            about->grab().save(shot + QStringLiteral("/about.png"));
        about->ui->btOK->click();
        return true;
    }));
    EXPECT_EQ(server.Count(), 1u);
    EXPECT_TRUE(updateMessages.isEmpty());
}

TEST_F(UpdatePrompts, AFailedManualCheckGivesTheLinkBack)
{
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateCheck"), false);
    server.Script({{404, "gone"}});
    auto w = MakeWindow();
    int state = 0;
    Soon([&] { w->imInfoClick(); });
    EXPECT_TRUE(Drive([&] {
        TfrmAbout* about = Modal<TfrmAbout>();
        if (!about)
            return false;
        if (state == 0) {
            QTest::mouseClick(about->ui->txtCheckUpdate, Qt::LeftButton);
            state = 1;
            return false;
        }
        if (!about->ui->txtCheckUpdate->isEnabled())
            return false;
        EXPECT_EQ(about->ui->txtCheckUpdate->text(), QStringLiteral("Check for update"));
        EXPECT_TRUE(about->ui->AniIndicator1->isHidden());
        EXPECT_EQ(w->NetUpdater1->Tag, 0);
        // The reason is shown in the box, not only as a tooltip, and everything still fits.
        auto* failure = about->findChild<QLabel*>(QStringLiteral("lbCheckFailure"));
        EXPECT_TRUE(failure && failure->isVisible());
        if (failure) {
            EXPECT_TRUE(failure->text().startsWith(QStringLiteral("The update check failed"))) << failure->text().toStdString();
            EXPECT_TRUE(failure->text().contains(QStringLiteral("404"))) << failure->text().toStdString();
            EXPECT_LE(failure->geometry().bottom(), about->ui->lbCopyright->y());
            EXPECT_LE(about->ui->btOK->geometry().bottom(), about->height());
        }
        if (const QString shot = qEnvironmentVariable("TW_UPDATE_SHOTS"); !shot.isEmpty())
            about->grab().save(shot + QStringLiteral("/about-failed.png"));
        about->ui->btOK->click();
        return true;
    }));
    EXPECT_EQ(server.Count(), 1u);
}

TEST_F(UpdatePrompts, UpdateFoundWhileTheAboutBoxIsOpenOpensTheUpdateWindow)
{
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateCheck"), false);
    auto w = MakeWindow();
    // Control file, then for each opening of the update window: news and the address.
    const auto site = SiteWithUpdate();
    server.Script({site[0], site[1], site[2], site[1], site[2]});
    int state = 0, updateWindows = 0;
    TfrmAbout* about = nullptr;
    Soon([&] { w->imInfoClick(); });
    EXPECT_TRUE(Drive([&] {
        if (Modal<TfrmAskToUpdate>())
            ADD_FAILURE() << "asked although the About box is open";
        auto* u = Modal<TfrmUpdate>();
        switch (state) {
        case 0:
            if ((about = Modal<TfrmAbout>())) {
                QTest::mouseClick(about->ui->txtCheckUpdate, Qt::LeftButton);
                state = 1;
            }
            return false;
        case 1: // no question: the update window comes straight up, ready to download
        case 3:
            if (u && u->ui->btDownload->isEnabled()) {
                ++updateWindows;
                u->ui->btCancel->click();
                ++state;
            }
            return false;
        case 2:
            if (Modal<TfrmAbout>() != about)
                return false;
            EXPECT_EQ(about->ui->txtCheckUpdate->text(), QStringLiteral("Update available"));
            EXPECT_EQ(w->NetUpdater1->Tag, 1);
            // The link now opens the update window again.
            Soon([&] { w->UpdatePrompts()->txtCheckUpdateClick(); });
            state = 3;
            return false;
        default:
            if (Modal<TfrmAbout>() != about)
                return false;
            about->ui->btOK->click();
            return true;
        }
    }));
    EXPECT_EQ(updateWindows, 2);
    EXPECT_EQ(server.Count(), 5u);
}

// The About box's large product name keeps as much room to the right edge as the logo has to
// the left one, whatever the font makes of it.
TEST(AboutBox, ProductNameKeepsItsMargin)
{
    TfrmAbout about;
    about.ui->txtProductName->setText(QStringLiteral("Tallowick Printer"));
    about.show();
    const QRect name = about.ui->txtProductName->geometry();
    EXPECT_LE(name.x() + name.width() + about.ui->imLogo->x(), about.width());
    EXPECT_GE(name.width(),
              about.ui->txtProductName->fontMetrics().horizontalAdvance(QStringLiteral("Tallowick Printer")));
    // The button stays in the middle of the wider box.
    const QRect ok = about.ui->btOK->geometry();
    EXPECT_LE(std::abs(ok.center().x() - about.width() / 2), 1);
    if (const QString shot = qEnvironmentVariable("TW_UPDATE_SHOTS"); !shot.isEmpty())
        about.grab().save(shot + QStringLiteral("/about-fit.png"));
}
