// The Dropbox login against loopback fakes of its token and account endpoints, with the code
// window played by the test.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "ModalDriver.h"
#include "cloud/F_DropboxCode.h"
#include "cloud/U_CloudJson.h"
#include "cloud/U_Dropbox.h"

#include "ui_F_DropboxCode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using tw::test::CloudUiRecorder;
using tw::test::FakeCloudServer;
using tw::test::WhenModal;

namespace {

constexpr const char* kCheck = "/2/users/get_current_account";
constexpr const char* kToken = "/oauth2/token";

class DropboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true;
        TCloudEndpoints e;
        e.DropboxWeb = e.DropboxApi = e.DropboxContent = srv.Base();
        e.DropboxAppKey = "key1";
        e.DropboxAppSecret = "secret1";
        e.RequestTimeoutMs = 3000;
        dropbox = std::make_unique<TDropboxBase>(e);
    }
    // The user pastes ACode and presses OK.
    [[nodiscard]] tw::test::TModalWait PasteCodeAndOk(const QString& ACode)
    {
        return WhenModal<TfrmDropboxCode>([ACode, this](TfrmDropboxCode* f) {
            okWasEnabledEmpty = f->ui->btOK->isEnabled();
            QGuiApplication::clipboard()->setText(ACode);
            QTest::mouseClick(f->ui->btPaste, Qt::LeftButton);
            QTest::mouseClick(f->ui->btOK, Qt::LeftButton);
        });
    }
    FakeCloudServer srv;
    CloudUiRecorder ui;
    std::unique_ptr<TDropboxBase> dropbox;
    bool okWasEnabledEmpty = true;
};

} // namespace

TEST_F(DropboxTest, ValidStoredTokenNeedsNoWindowAndNoTokenRequest)
{
    srv.SetDefault(kCheck, {200, R"({"account_id": "dbid:1"})"});
    dropbox->SetAccessToken("sl.stored");
    EXPECT_TRUE(dropbox->Login());
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Path, kCheck);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sl.stored");
    EXPECT_EQ(reqs[0].Target, kCheck); // never the token in the address
    EXPECT_EQ(reqs[0].Body, "null\r\n");
    EXPECT_FALSE(dropbox->TokenTime.isValid());
}

TEST_F(DropboxTest, PastedCodeIsExchangedAndChecked)
{
    srv.Script(kCheck, {{401, R"({"error_summary": "expired_access_token/"})"}, {200, R"({"account_id": "a"})"}});
    srv.SetDefault(kToken, {200, R"({"access_token": "sl.NEW", "token_type": "bearer", "uid": "1"})"});
    dropbox->SetAccessToken("sl.expired");
    auto user = PasteCodeAndOk(" CODE-123 ");
    ASSERT_TRUE(dropbox->Login());
    EXPECT_FALSE(okWasEnabledEmpty);
    EXPECT_EQ(dropbox->AccessToken(), "sl.NEW");
    EXPECT_TRUE(dropbox->TokenTime.isValid());
    const auto ex = srv.RequestsTo(kToken);
    ASSERT_EQ(ex.size(), 1u);
    // The pasted code is proven with the verifier of the login's address.
    EXPECT_EQ(ex[0].Body, "client_id=key1&client_secret=secret1&code=CODE-123&code_verifier=" +
                              dropbox->OAuth()->CodeVerifier().toStdString() +
                              "&grant_type=authorization_code");
    EXPECT_EQ(dropbox->OAuth()->CodeVerifier().size(), 43);
    EXPECT_EQ(srv.RequestsTo(kCheck).back().Header("Authorization"), "Bearer sl.NEW");
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(DropboxTest, CancelEndsWithoutMessage)
{
    auto user = WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) { QTest::mouseClick(f->ui->btCancel, Qt::LeftButton); });
    EXPECT_FALSE(dropbox->Login());
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(DropboxTest, FailedExchangesShowUnableToAuthenticate)
{
    const struct {
        const char* Name;
        std::vector<FakeCloudServer::Answer> Token;
        const char* Box;
    } cases[] = {
        {"code expired", {{400, R"({"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})"}},
         "Unable to log in to Dropbox: code doesn't exist or has expired (400).\n\nPlease try to log in again."},
        {"server error", {{500, "x", "text/plain"}},
         "Unable to log in to Dropbox: Internal Server Error (500).\n\nPlease try to log in again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Clear();
        srv.Script(kToken, c.Token);
        auto user = PasteCodeAndOk("CODE");
        EXPECT_FALSE(dropbox->Login());
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_EQ(ui.Boxes()[0].Text.toStdString(), c.Box);
        EXPECT_EQ(ui.Boxes()[0].Caption, "Error");
    }
}

TEST_F(DropboxTest, DeadEndpointShowsUnableToAuthenticate)
{
    TCloudEndpoints e;
    e.DropboxWeb = e.DropboxApi = "http://127.0.0.1:1";
    TDropboxBase dead(e);
    auto user = PasteCodeAndOk("CODE");
    EXPECT_FALSE(dead.Login());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    // Offline: the service could not be reached, said once, with no raw status number.
    const QString text = ui.Boxes()[0].Text;
    EXPECT_TRUE(text.startsWith("Unable to log in to Dropbox: the service could not be reached ("))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("Check your internet connection and try again.")) << text.toStdString();
}

TEST_F(DropboxTest, ConnectLinkOpensTheAuthorizationPage)
{
    auto user = WhenModal<TfrmDropboxCode>([this](TfrmDropboxCode* f) {
        EXPECT_FALSE(f->ui->btLogout->isVisible());
        QTest::mouseClick(f->ui->txtDropboxLogin, Qt::LeftButton);
        ui.BrowserWorks = false;
        QTest::mouseClick(f->ui->txtDropboxLogin, Qt::LeftButton);
        f->reject();
    });
    EXPECT_FALSE(dropbox->Login());
    ASSERT_EQ(ui.Urls().size(), 2);
    const QString url = ui.Urls()[0];
    EXPECT_TRUE(url.startsWith(srv.Base() + "/oauth2/authorize?response_type=code&client_id=key1&state="))
        << url.toStdString();
    EXPECT_FALSE(url.contains("redirect_uri"));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, "No web browser could be opened.\n\nOpen this address in "
                                  "your browser:\n" + ui.Urls()[1]);
    EXPECT_EQ(ui.Boxes()[0].Caption, "Tallowick Printer");
}

TEST_F(DropboxTest, LogOutIsOfferedWhenAsked)
{
    dropbox->OfferLogout = true;
    auto user = WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) {
        ASSERT_TRUE(f->ui->btLogout->isVisible());
        QTest::mouseClick(f->ui->btLogout, Qt::LeftButton);
    });
    EXPECT_FALSE(dropbox->Login());
    EXPECT_TRUE(dropbox->LogoutChosen);
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(DropboxTest, SharedLinkCarriesThePathAndTheBearerHeader)
{
    dropbox->SetAccessToken("sl.AT");
    srv.Script("/2/sharing/create_shared_link_with_settings",
               {{200, R"({"url": "https://www.dropbox.com/s/abc/a%20b.pdf?dl=0", "name": "a b.pdf"})"},
                {409, R"({"error_summary": "shared_link_already_exists/"})"}});
    QString url;
    EXPECT_TRUE(dropbox->CreateShare("a \"b\".pdf", url));
    EXPECT_EQ(url, "https://www.dropbox.com/s/abc/a%20b.pdf?dl=0");
    const auto req = srv.RequestsTo("/2/sharing/create_shared_link_with_settings").at(0);
    EXPECT_EQ(req.Body, "{\"path\": \"/a \\\"b\\\".pdf\"}\r\n");
    EXPECT_EQ(req.Header("Authorization"), "Bearer sl.AT");
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_THROW(dropbox->CreateShare("a.pdf", url), ECloudError);
}

// Offline access: the login asks for it, keeps the refresh token that comes with the code, and
// a later login whose access token has run out renews it without the code window.
TEST_F(DropboxTest, OfflineAccessRenewsAnExpiredTokenWithoutTheCodeWindow)
{
    srv.SetDefault(kCheck, {200, R"({"account_id": "a"})"});
    srv.Script(kToken, {{200, R"({"access_token": "sl.FIRST", "refresh_token": "RT-1", "expires_in": 14400})"}});
    QString url;
    auto user = WhenModal<TfrmDropboxCode>([&](TfrmDropboxCode* f) {
        QTest::mouseClick(f->ui->txtDropboxLogin, Qt::LeftButton);
        f->ui->edCode->setText("CODE");
        QTest::mouseClick(f->ui->btOK, Qt::LeftButton);
    });
    ASSERT_TRUE(dropbox->Login());
    ASSERT_EQ(ui.Urls().size(), 1);
    EXPECT_TRUE(ui.Urls()[0].contains("&token_access_type=offline")) << ui.Urls()[0].toStdString();
    EXPECT_EQ(dropbox->RefreshToken(), "RT-1");

    // Hours later: the access token is refused; the refresh token brings a new one.
    srv.ClearRequests();
    srv.Script(kCheck, {{401, R"({"error_summary": "expired_access_token/"})"}, {200, R"({"account_id": "a"})"}});
    srv.Script(kToken, {{200, R"({"access_token": "sl.SECOND", "expires_in": 14400})"}});
    int windows = 0;
    auto noWindow = WhenModal<TfrmDropboxCode>([&](TfrmDropboxCode* f) {
        ++windows;
        f->reject();
    });
    ASSERT_TRUE(dropbox->Login());
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(dropbox->AccessToken(), "sl.SECOND");
    EXPECT_EQ(dropbox->RefreshToken(), "RT-1"); // kept: a refresh brings none
    const auto ex = srv.RequestsTo(kToken);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].Param("grant_type"), "refresh_token");
    EXPECT_EQ(ex[0].Param("refresh_token"), "RT-1");
    EXPECT_TRUE(ui.Boxes().empty());
}
