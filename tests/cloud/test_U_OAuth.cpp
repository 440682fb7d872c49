// The OAuth 2 client against a loopback token endpoint: the authorization address, the grants,
// the requests that carry the token, and how each failure ends.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "../stats/FakeHttpServer.h"
#include "cloud/U_OAuth.h"
#include "cloud/U_CloudUi.h"
#include "support/MailStubs.h"

#include <QSet>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using tw::test::CloudUiRecorder;
using tw::test::FakeCloudServer;

namespace {

class OAuthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true; // lines are kept in memory (no file: DebugLogFileName stays)
        oauth.SetClientId("app key");
        oauth.SetClientSecret("s3cr&t=1");
        oauth.SetUrlAuth(srv.Base() + "/oauth2/authorize");
        oauth.SetUrlToken(srv.Base() + "/oauth2/token");
        oauth.SetTimeoutMs(5000);
    }
    FakeCloudServer srv;
    CloudUiRecorder ui;
    TOAuth oauth;
};

// The S256 challenge of a verifier (RFC 7636, 4.2), computed here on its own.
QString Challenge(const QString& AVerifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(AVerifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const std::string kTokenAnswer =
    R"({"access_token": "AT-123+/=", "refresh_token": "RT-456", "expires_in": 3599, "token_type": "Bearer"})";

} // namespace

TEST_F(OAuthTest, AuthorizationAddressEncodesEachValueAndDrawsANewState)
{
    const QString bare = oauth.GetAuthenticateByBrowserUrl();
    const QString state1 = oauth.State();
    ASSERT_EQ(state1.size(), 16);
    for (QChar c : state1)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << bare.toStdString();
    const QString challenge1 = Challenge(oauth.CodeVerifier());
    EXPECT_EQ(bare, srv.Base() + "/oauth2/authorize?response_type=code&client_id=app%20key&state=" + state1 +
                        "&code_challenge=" + challenge1 + "&code_challenge_method=S256");

    oauth.SetRedirectUri("http://127.0.0.1:8888");
    oauth.SetScope("https://www.googleapis.com/auth/drive.file");
    oauth.SetMaxAuthAge("0");
    const QString full = oauth.GetAuthenticateByBrowserUrl();
    EXPECT_NE(oauth.State(), state1);
    EXPECT_NE(Challenge(oauth.CodeVerifier()), challenge1);
    EXPECT_TRUE(full.endsWith("&state=" + oauth.State() + "&code_challenge=" +
                              Challenge(oauth.CodeVerifier()) + "&code_challenge_method=S256" +
                              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8888"
                              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&max_auth_age=0"))
        << full.toStdString();
}

// The token endpoint takes a code only with the verifier whose challenge went out with the
// login's address: a code caught on its way to the listener is useless to anybody else.
TEST_F(OAuthTest, CodeExchangeProvesTheVerifierOfTheLogin)
{
    const QString url = oauth.GetAuthenticateByBrowserUrl();
    const QUrlQuery query(QUrl(url).query());
    const std::string challenge = query.queryItemValue("code_challenge").toStdString();
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    srv.SetResponder("/oauth2/token", [challenge](const FakeCloudServer::Recorded& r) {
        const QString verifier = QString::fromStdString(r.Param("code_verifier"));
        const bool ok = verifier.size() >= 43 && verifier.size() <= 128 &&
                        QRegularExpression("^[A-Za-z0-9._~-]+$").match(verifier).hasMatch() &&
                        Challenge(verifier).toStdString() == challenge;
        return ok ? FakeCloudServer::Answer{200, kTokenAnswer}
                  : FakeCloudServer::Answer{400, R"({"error": "invalid_grant"})"};
    });
    EXPECT_TRUE(oauth.RequestToken("the-code"));
    EXPECT_EQ(oauth.AccessToken(), "AT-123+/=");
    // A second login's verifier does not fit the first login's challenge.
    oauth.GetAuthenticateByBrowserUrl();
    oauth.SetAccessToken("");
    EXPECT_FALSE(oauth.RequestToken("the-code"));
    EXPECT_EQ(oauth.ResultCode(), 400);
}

// Codes and tokens never go over plain http: neither to an http token address nor through a
// redirect to one.
TEST_F(OAuthTest, PlainHttpIsNeverSentTo)
{
    tw::test::FakeHttpServer plain;
    plain.SetDefault({200, kTokenAnswer, false, "application/json"});
    struct Case {
        const char* what;
        QString tokenUrl;
        std::vector<FakeCloudServer::Answer> answers;
    } cases[] = {
        {"http token address", plain.Url("/oauth2/token"), {}},
        {"redirect to http", srv.Base() + "/oauth2/token",
         {{307, "", "text/plain", 0, false, {{"Location", plain.Url("/oauth2/token").toStdString()}}}}},
    };
    for (const Case& c : cases) {
        srv.Script("/oauth2/token", c.answers);
        oauth.SetUrlToken(c.tokenUrl);
        oauth.SetAccessToken("");
        oauth.SetRefreshToken("RT-1");
        EXPECT_FALSE(oauth.RequestToken("the-code")) << c.what;
        EXPECT_FALSE(oauth.DoRefreshToken()) << c.what;
        EXPECT_TRUE(oauth.AccessToken().isEmpty()) << c.what;
        oauth.SetAccessToken("AT-secret");
        EXPECT_EQ(oauth.HttpRequest(plain.Url("/drive/v2/files"), true), "") << c.what;
        EXPECT_EQ(plain.Count(), 0u) << c.what;
    }
}

TEST(OAuthState, RandomStatesDoNotRepeat)
{
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString s = RandomAlphaNumString(16);
        ASSERT_EQ(s.size(), 16);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_EQ(RandomAlphaNumString(0).size(), 1);
}

TEST_F(OAuthTest, CodeExchangeSendsTheFormAndTakesTheTokens)
{
    srv.SetDefault("/oauth2/token", {200, kTokenAnswer});
    ASSERT_TRUE(oauth.RequestToken("co de&=+"));
    EXPECT_EQ(oauth.AccessToken(), "AT-123+/=");
    EXPECT_EQ(oauth.RefreshToken(), "RT-456");
    EXPECT_EQ(oauth.ExpiresIn(), "3599");
    EXPECT_EQ(oauth.ResultCode(), 200);

    const auto reqs = srv.RequestsTo("/oauth2/token");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "POST");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // Field order as the endpoint documents it; every value arrives whole.
    EXPECT_EQ(reqs[0].Body, "client_id=app%20key&client_secret=s3cr%26t%3D1&code=co%20de%26%3D%2B"
                            "&grant_type=authorization_code");
    EXPECT_EQ(reqs[0].Param("code"), "co de&=+");
    EXPECT_TRUE(ui.Boxes().empty());

    oauth.SetRedirectUri("http://127.0.0.1:8890");
    ASSERT_TRUE(oauth.RequestToken("c2"));
    EXPECT_EQ(srv.RequestsTo("/oauth2/token").back().Param("redirect_uri"), "http://127.0.0.1:8890");
}

struct FailureCase {
    const char* Name;
    FakeCloudServer::Answer Answer;
    int Code;             // expected ResultCode
    const char* Text;     // expected ResultText ('' = only non-empty)
    const char* BoxStart; // '' = no box
};

TEST_F(OAuthTest, CodeExchangeFailuresEndWithFalseAndTheServicesReason)
{
    const std::vector<FailureCase> cases = {
        {"refresh token missing", {200, R"({"access_token": "AT"})"}, 200, "No token data", ""},
        {"400 with description",
         {400, R"({"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})"},
         400, "code doesn't exist or has expired", ""},
        {"401 without description", {401, R"({"error": "invalid_client"})"}, 401, "Unauthorized", ""},
        {"500", {500, "oops", "text/plain"}, 500, "Internal Server Error", ""},
        {"not JSON", {200, "<html>hello</html>", "text/html"}, 200, "", "Error requesting security token: "},
        {"dropped connection", {200, "", "application/json", 0, true}, 0, "", ""},
        {"slow answer", {200, kTokenAnswer, "application/json", 1500}, 0, "", ""},
    };
    oauth.SetTimeoutMs(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Clear();
        oauth.Reset();
        srv.Script("/oauth2/token", {c.Answer});
        EXPECT_FALSE(oauth.RequestToken("code"));
        EXPECT_TRUE(oauth.AccessToken().isEmpty());
        EXPECT_EQ(oauth.ResultCode(), c.Code);
        if (*c.Text)
            EXPECT_EQ(oauth.ResultText().toStdString(), c.Text);
        else
            EXPECT_FALSE(oauth.ResultText().isEmpty());
        const auto boxes = ui.Boxes();
        if (*c.BoxStart) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].Text.startsWith(c.BoxStart)) << boxes[0].Text.toStdString();
            EXPECT_EQ(boxes[0].Caption, "Error");
            EXPECT_EQ(boxes[0].Icon, TCloudMsgIcon::Error);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

TEST_F(OAuthTest, DeadEndpointEndsWithFalse)
{
    oauth.SetUrlToken("http://127.0.0.1:1/oauth2/token");
    EXPECT_FALSE(oauth.RequestToken("code"));
    EXPECT_EQ(oauth.ResultCode(), 0);
    EXPECT_FALSE(oauth.ResultText().isEmpty());
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(OAuthTest, RefreshKeepsTheRefreshTokenAndNeedsOne)
{
    EXPECT_FALSE(oauth.DoRefreshToken());
    EXPECT_TRUE(srv.Requests().empty());

    oauth.SetRefreshToken("RT-old");
    oauth.SetAccessToken("AT-old");
    srv.Script("/oauth2/token", {{200, R"({"access_token": "AT-new", "expires_in": 3600})"},
                                 {200, R"({"expires_in": 3600})"}});
    ASSERT_TRUE(oauth.DoRefreshToken());
    EXPECT_EQ(oauth.AccessToken(), "AT-new");
    EXPECT_EQ(oauth.RefreshToken(), "RT-old");
    EXPECT_EQ(oauth.ExpiresIn(), "3600");
    const auto req = srv.RequestsTo("/oauth2/token").at(0);
    EXPECT_EQ(req.Body, "client_id=app%20key&client_secret=s3cr%26t%3D1&refresh_token=RT-old"
                        "&grant_type=refresh_token");

    EXPECT_FALSE(oauth.DoRefreshToken());
    EXPECT_TRUE(oauth.AccessToken().isEmpty());
    EXPECT_EQ(oauth.RefreshToken(), "RT-old");
}

TEST_F(OAuthTest, RefreshOfANonJsonAnswerShowsItsBox)
{
    oauth.SetRefreshToken("RT");
    srv.Script("/oauth2/token", {{200, "garbage", "text/plain"}});
    EXPECT_FALSE(oauth.DoRefreshToken());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_TRUE(ui.Boxes()[0].Text.startsWith("Error refreshing token: "));
}

TEST_F(OAuthTest, GetCarriesTheTokenAndFailsQuietlyOnErrorStatuses)
{
    oauth.SetAccessToken("A+T/=");
    oauth.SetGDataVersion("3.0");
    srv.Script("/drive/v2/files", {{200, R"({"items": []})"}, {401, R"({"error": {}})"}, {204, ""}});
    EXPECT_EQ(oauth.HttpRequest(srv.Base() + "/drive/v2/files", true), R"({"items": []})");
    auto req = srv.RequestsTo("/drive/v2/files").at(0);
    EXPECT_EQ(req.Header("Authorization"), "Bearer A+T/=");
    EXPECT_EQ(req.Target, "/drive/v2/files"); // never the token in the address
    EXPECT_EQ(req.Header("GData-Version"), "3.0");

    EXPECT_EQ(oauth.HttpRequest(srv.Base() + "/drive/v2/files", false), "");
    EXPECT_EQ(oauth.ResultCode(), 401);
    EXPECT_TRUE(ui.Boxes().empty()); // error statuses never raise a box

    EXPECT_EQ(oauth.HttpRequest(srv.Base() + "/drive/v2/files", false), "");
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, "Error on GET: 204 No Content");
}

TEST_F(OAuthTest, PostBodiesFollowTheMimeTypeOnceAndTheBearerHeader)
{
    oauth.SetAccessToken("AT-1");
    srv.SetDefault("/2/x", {200, R"({"ok": true})"});
    oauth.SetMimeType("Application/JSON");
    EXPECT_EQ(oauth.HttpPost(srv.Base() + "/2/x", {"{\"path\": \"/a b.pdf\"}", "null"}), R"({"ok": true})");
    oauth.SetAuthorizationViaHeader(true);
    EXPECT_FALSE(oauth.HttpPost(srv.Base() + "/2/x", {"a=1 2", "b=&x"}).isEmpty());

    const auto reqs = srv.RequestsTo("/2/x");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), "Application/JSON");
    EXPECT_EQ(reqs[0].Body, "{\"path\": \"/a b.pdf\"}\r\nnull\r\n");
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer AT-1");
    EXPECT_EQ(reqs[0].Target, "/2/x");
    EXPECT_EQ(reqs[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[1].Body, "a=1%202&b=%26x");
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer AT-1");
    EXPECT_EQ(reqs[1].Target, "/2/x"); // never the token in the address with the header
    EXPECT_TRUE(oauth.MimeType().isEmpty());
}

TEST_F(OAuthTest, PostErrorStatusesGiveEmptyWithoutBoxOtherStatusesABox)
{
    oauth.SetAccessToken("AT-1");
    srv.Script("/2/x", {{409, R"({"error_summary": "shared_link_already_exists/"})"}, {202, "{}"}});
    EXPECT_EQ(oauth.HttpPost(srv.Base() + "/2/x", {"a=1"}), "");
    EXPECT_EQ(oauth.ResultCode(), 409);
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(oauth.HttpPost(srv.Base() + "/2/x", {"a=1"}), "");
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, "Error on POST: 202 Accepted");
}

TEST_F(OAuthTest, PasswordGrant)
{
    oauth.SetUsername("u@example.org");
    oauth.SetPassword("p&ss word");
    oauth.SetScope("files");
    srv.Script("/oauth2/token", {{200, kTokenAnswer}});
    ASSERT_TRUE(oauth.AuthenticatePassword());
    const auto req = srv.RequestsTo("/oauth2/token").at(0);
    EXPECT_EQ(req.Param("grant_type"), "password");
    EXPECT_EQ(req.Param("password"), "p&ss word");
    EXPECT_EQ(req.Param("scope"), "files");
    oauth.Reset();
    EXPECT_TRUE(oauth.AccessToken().isEmpty());
    EXPECT_TRUE(oauth.Password().isEmpty());
}

// The desktop's opener starts but finds no browser (xdg-open ends with 3): the login page's
// address is shown once, when the opener has given up.
TEST_F(OAuthTest, BrowserTheDesktopCannotFindIsSaidWithTheAddress)
{
    SetCloudBrowserHook({}); // the real opener, a stand-in that fails
    tw::test::MailStubs stubs;
    stubs.add(QStringLiteral("xdg-open"), 3);
    const QString url = QStringLiteral("https://login.example/authorize?state=s1");
    EXPECT_TRUE(CloudOpenBrowser(url)); // it started; the failure comes later
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.Boxes().empty(); }, 20000));
    EXPECT_EQ(stubs.args(QStringLiteral("xdg-open")), QStringList{url});
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, CloudOpenFailedText(url));
    EXPECT_TRUE(ui.Boxes()[0].Text.endsWith(url));
    EXPECT_EQ(ui.Boxes()[0].Icon, TCloudMsgIcon::Warning);
}

TEST_F(OAuthTest, BrowserThatCannotOpenGivesItsWarning)
{
    ui.BrowserWorks = false;
    EXPECT_FALSE(oauth.AuthenticateByBrowser());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    ASSERT_EQ(ui.Urls().size(), 1);
    // The box says what failed and shows the address, to be opened by hand.
    EXPECT_EQ(ui.Boxes()[0].Text, "No web browser could be opened.\n\nOpen this address in "
                                  "your browser:\n" + ui.Urls()[0]);
    EXPECT_EQ(ui.Boxes()[0].Caption, "Tallowick Printer");
    EXPECT_EQ(ui.Boxes()[0].Icon, TCloudMsgIcon::Warning);
    EXPECT_TRUE(ui.Urls()[0].contains("&state=" + oauth.State()));
}

TEST_F(OAuthTest, NoTokenCodeOrAnswerReachesTheLog)
{
    srv.Script("/oauth2/token", {{200, R"({"access_token": "SECRET-AT-9", "refresh_token": "SECRET-RT-9"})"},
                                 {200, R"({"access_token": "SECRET-AT-10"})"},
                                 {400, R"({"error_description": "bad"})"}});
    ASSERT_TRUE(oauth.RequestToken("SECRET-CODE-9"));
    ASSERT_TRUE(oauth.DoRefreshToken());
    EXPECT_FALSE(oauth.RequestToken("SECRET-CODE-10"));
    srv.SetDefault("/g", {200, "{}"});
    oauth.HttpRequest(srv.Base() + "/g", true);
    const QString log = tw::test::WholeLog();
    EXPECT_TRUE(log.contains("/oauth2/token")); // the requests are logged...
    EXPECT_FALSE(log.contains("SECRET")) << log.toStdString(); // ...their secrets never
}

TEST(OAuthData, ForwardsTokensAndReadsExpiresInAsNumber)
{
    TOAuthData data;
    data.SetAccessToken("a");
    data.SetRefreshToken("r");
    data.SetExpiresIn(3600);
    EXPECT_EQ(data.OAuth()->ExpiresIn(), "3600");
    data.OAuth()->SetExpiresIn("soon");
    EXPECT_EQ(data.ExpiresIn(), 0);
    data.TokenTime = QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59));
    data.Reset();
    EXPECT_FALSE(data.HasTokens());
    EXPECT_TRUE(data.TokenTime.isValid());
    data.SetOAuth(nullptr);
    data.SetAccessToken("ignored");
    EXPECT_EQ(data.AccessToken(), "");
}
