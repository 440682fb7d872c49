// The cloud accounts from the main window, without a Secret Service (the registry keeps the
// tokens): "Configure" -> login -> tokens stored -> a new window reuses them -> an expired
// Google token is refreshed -> "Log out" removes them. The services are loopback fakes.
#include "../cloud/CloudTestSupport.h"
#include "../cloud/FakeCloudServer.h"
#include "../cloud/ModalDriver.h"
#include "cloud/F_DropboxCode.h"
#include "cloud/F_GoogleLogin.h"
#include "cloud/U_Dropbox.h"
#include "cloud/U_GoogleDocs.h"
#include "support/Guards.h"
#include "support/WindowFixtures.h"

#include "ui_F_DropboxCode.h"
#include "ui_F_GoogleLogin.h"
#include "ui_F_TWMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <thread>

using tw::test::CloudUiRecorder;
using tw::test::FakeCloudServer;
using tw::test::WhenModal;

namespace {

const QString kServices = QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\Services\\");

QString Stored(const QString& AService, const QString& AName)
{
    return RegReadString(reg::HKEY_CURRENT_USER, kServices + AService, AName, QStringLiteral("<missing>"));
}

class CloudWindowTest : public ::testing::Test {
protected:
    tw::test::TEnvGuard noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    void SetUp() override
    {
        tw::test::StartWindowModulesWithoutCups();
        DebugLogEnabled = true;
        tw::test::PointServicesAt(srv.Base());
    }
    FakeCloudServer srv;
    CloudUiRecorder ui;
    tw::test::Messages windowMessages;
};

} // namespace

TEST_F(CloudWindowTest, DropboxConfigureStoresTokensAndLogOutRemovesThem)
{
    srv.SetDefault("/oauth2/token", {200, R"({"access_token": "sl.WINDOW-AT", "token_type": "bearer"})"});
    srv.SetDefault("/2/users/get_current_account", {200, R"({"account_id": "dbid:1"})"});
    {
        TfrmTWMain w;
        ASSERT_NE(w.Dropbox(), nullptr);
        EXPECT_FALSE(w.Dropbox()->HasTokens());
        auto user = WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) {
            EXPECT_FALSE(f->ui->btLogout->isVisible()); // nothing to log out of yet
            QGuiApplication::clipboard()->setText("PASTED-CODE");
            QTest::mouseClick(f->ui->btPaste, Qt::LeftButton);
            QTest::mouseClick(f->ui->btOK, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbDropboxConfig, Qt::LeftButton);
        ASSERT_EQ(ui.BoxTexts(), QStringList{"Dropbox account has been configured."});
        EXPECT_EQ(ui.Boxes()[0].Caption, "Tallowick Printer");
        EXPECT_EQ(srv.RequestsTo("/oauth2/token").at(0).Param("code"), "PASTED-CODE");
    }
    EXPECT_NE(Stored("Dropbox", "AccessToken"), "<missing>");
    EXPECT_FALSE(Stored("Dropbox", "AccessToken").contains("sl.WINDOW-AT"));

    // A new run: the token comes back and is used without any window.
    {
        TfrmTWMain w;
        EXPECT_EQ(w.Dropbox()->AccessToken(), "sl.WINDOW-AT");
        srv.ClearRequests();
        EXPECT_TRUE(w.Dropbox()->Login());
        EXPECT_EQ(srv.RequestsTo("/2/users/get_current_account").at(0).Header("Authorization"),
                  "Bearer sl.WINDOW-AT");
        EXPECT_TRUE(srv.RequestsTo("/oauth2/token").empty());

        // "Configure" always shows the window; with tokens stored it offers "Log out".
        ui.Clear();
        auto user = WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) {
            ASSERT_TRUE(f->ui->btLogout->isVisible());
            QTest::mouseClick(f->ui->btLogout, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbDropboxConfig, Qt::LeftButton);
        EXPECT_EQ(ui.BoxTexts(), QStringList{"Dropbox account has been logged out."});
        EXPECT_FALSE(w.Dropbox()->HasTokens());
    }
    EXPECT_EQ(Stored("Dropbox", "AccessToken"), "<missing>");
    TfrmTWMain again;
    EXPECT_FALSE(again.Dropbox()->HasTokens());
}

TEST_F(CloudWindowTest, GoogleConfigureRestartRefreshAndLogOut)
{
    srv.Script("/o/oauth2/token", {{200, R"({"access_token": "ya29.FIRST", "refresh_token": "1//WINDOW-RT", "expires_in": 3599})"},
                                   {200, R"({"access_token": "ya29.REFRESHED", "expires_in": 3599})"}});
    std::thread browser;
    ui.OnBrowse = [&browser](const QString& AUrl) {
        const QUrlQuery q(QUrl(AUrl).query());
        const int port = QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        const std::string state = q.queryItemValue("state", QUrl::FullyDecoded).toStdString();
        browser = std::thread([port, state] {
            httplib::Client c("127.0.0.1", port);
            c.Get(("/?state=" + state + "&code=4/WINDOW-CODE").c_str());
        });
        return true;
    };
    {
        TfrmTWMain w;
        auto user = WhenModal<TfrmGoogleLogin>([](TfrmGoogleLogin* f) {
            QTest::mouseClick(f->ui->txtGoogleLogin, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbGoogleDriveConfig, Qt::LeftButton);
        browser.join();
        ASSERT_EQ(ui.BoxTexts(), QStringList{"Google Drive account has been configured."});
        EXPECT_EQ(w.GoogleDrive()->RefreshToken(), "1//WINDOW-RT");
    }
    EXPECT_FALSE(Stored("GoogleDrive", "RefreshToken").contains("WINDOW-RT"));
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, kServices + "GoogleDrive", "ExpiresIn", 0), 3599);

    {
        // Next run, the access token has expired: the login refreshes it without a window.
        TfrmTWMain w;
        EXPECT_EQ(w.GoogleDrive()->AccessToken(), "ya29.FIRST");
        srv.Script("/drive/v2/files", {{401, R"({"error": {"code": 401}})"}, {200, R"({"items": []})"}});
        EXPECT_TRUE(w.GoogleDrive()->Login());
        EXPECT_EQ(w.GoogleDrive()->AccessToken(), "ya29.REFRESHED");
        EXPECT_EQ(srv.RequestsTo("/o/oauth2/token").back().Param("grant_type"), "refresh_token");

        ui.Clear();
        auto user = WhenModal<TfrmGoogleLogin>([](TfrmGoogleLogin* f) {
            ASSERT_TRUE(f->ui->btLogout->isVisible());
            QTest::mouseClick(f->ui->btLogout, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbGoogleDriveConfig, Qt::LeftButton);
        EXPECT_EQ(ui.BoxTexts(), QStringList{"Google Drive account has been logged out."});
    }
    for (const char* name : {"AccessToken", "RefreshToken", "ExpiresIn", "TokenTime"})
        EXPECT_EQ(Stored("GoogleDrive", name), "<missing>") << name;
}

TEST_F(CloudWindowTest, CancelledConfigureKeepsTheAccount)
{
    {
        TfrmTWMain w;
        w.Dropbox()->SetAccessToken("sl.KEEP");
        auto user = WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) {
            QTest::mouseClick(f->ui->btCancel, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbDropboxConfig, Qt::LeftButton);
        EXPECT_TRUE(ui.Boxes().empty());
        EXPECT_EQ(w.Dropbox()->AccessToken(), "sl.KEEP");
        EXPECT_FALSE(w.PromptForLogin(svEvernote));
    }
}
