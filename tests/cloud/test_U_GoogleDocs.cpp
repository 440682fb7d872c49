// The Google Drive login against loopback fakes of Google's token and Drive endpoints; the
// browser is played by the test, which sends its requests to the sign-in window's listener.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "ModalDriver.h"
#include "PlayedBrowser.h"
#include "cloud/F_GoogleLogin.h"
#include "cloud/U_GoogleDocs.h"
#include "cloud/U_LoopbackListener.h"

#include "ui_F_GoogleLogin.h"

#include <QTcpServer>
#include <QTest>
#include <QCryptographicHash>
#include <mutex>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <httplib.h>

#include <random>
#include <thread>

using tw::test::BrowserAnswer;
using tw::test::BrowserGet;
using tw::test::BusyPorts;
using tw::test::CloudUiRecorder;
using tw::test::FreeSequenceBase;
using tw::test::FakeCloudServer;
using tw::test::WhenModal;

namespace {

constexpr const char* kFiles = "/drive/v2/files";
constexpr const char* kToken = "/o/oauth2/token";
const std::string kTokens = R"({"access_token": "ya29.NEW", "refresh_token": "1//RT", "expires_in": 3599})";

class GoogleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true;
        TCloudEndpoints e;
        e.GoogleAccounts = e.GoogleApi = e.GoogleDrive = srv.Base();
        e.GoogleClientId = "718250447036.apps.googleusercontent.com";
        e.GoogleClientSecret = "sec";
        e.RequestTimeoutMs = 3000;
        google = std::make_unique<TGoogleDocsBase>(e);
        google->FirstLoginPort = FreeSequenceBase();
        ASSERT_NE(google->FirstLoginPort, 0);
    }
    void TearDown() override
    {
        for (auto& t : browsers)
            t.join();
    }
    // The user clicks "Connect"; the played browser then sends ATargets (with {state} and
    // {wrong} replaced) one after the other and records the answers.
    [[nodiscard]] tw::test::TModalWait PlayBrowser(std::vector<std::string> ATargets)
    {
        ui.OnBrowse = [this, ATargets](const QString& AUrl) {
            const QUrlQuery q(QUrl(AUrl).query());
            const QString redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
            const int port = QUrl(redirect).port();
            const std::string state = q.queryItemValue("state", QUrl::FullyDecoded).toStdString();
            seenUrl = AUrl;
            browsers.emplace_back([this, port, state, ATargets] {
                for (std::string t : ATargets) {
                    for (auto [key, value] : {std::pair<std::string, std::string>{"{state}", state},
                                              {"{wrong}", (state[0] == 'X' ? "Y" : "X") + state.substr(1)}})
                        if (auto at = t.find(key); at != std::string::npos)
                            t.replace(at, key.size(), value);
                    const auto a = BrowserGet(port, t);
                    std::lock_guard lock(answersLock);
                    answers.push_back(a);
                }
            });
            return true;
        };
        return WhenModal<TfrmGoogleLogin>([](TfrmGoogleLogin* f) {
            QTest::mouseClick(f->ui->txtGoogleLogin, Qt::LeftButton);
        });
    }
    std::vector<BrowserAnswer> Answers()
    {
        std::lock_guard lock(answersLock);
        return answers;
    }
    FakeCloudServer srv;
    CloudUiRecorder ui;
    std::unique_ptr<TGoogleDocsBase> google;
    std::vector<std::thread> browsers;
    std::mutex answersLock;
    std::vector<BrowserAnswer> answers;
    QString seenUrl;
};

} // namespace

TEST(LoopbackListener, PortSequenceStepsByOneThenByTen)
{
    const QList<int> expected{8888, 8889, 8890, 8891, 8892, 8893, 8894, 8895, 8896, 8897, 8898,
                              8908, 8918, 8928, 8938, 8948, 8958, 8968, 8978, 8988, 8998};
    EXPECT_EQ(LoopbackPortSequence(8888), expected);
}

TEST(LoopbackListener, BusyPortsAreSkippedInTheSequence)
{
    const int base = FreeSequenceBase();
    ASSERT_NE(base, 0);
    const QList<int> seq = LoopbackPortSequence(base);
    {
        BusyPorts busy;
        ASSERT_TRUE(busy.Hold(seq.mid(0, 10)));
        TLoopbackListener l;
        ASSERT_TRUE(l.Bind(seq));
        EXPECT_EQ(l.Port(), base + 10);
    }
    {
        BusyPorts busy;
        ASSERT_TRUE(busy.Hold(seq.mid(0, 11)));
        TLoopbackListener l;
        ASSERT_TRUE(l.Bind(seq));
        EXPECT_EQ(l.Port(), base + 20); // not base + 11
    }
    BusyPorts all;
    ASSERT_TRUE(all.Hold(seq));
    TLoopbackListener none;
    EXPECT_FALSE(none.Bind(seq));
    EXPECT_EQ(none.Port(), 0);
}

// Two logins at once (two windows, or a second copy of the program) must not share a port: the
// system would hand each redirect to either of them at random.
TEST(LoopbackListener, AListenerNeverSharesItsPortWithAnother)
{
    const int base = FreeSequenceBase();
    ASSERT_NE(base, 0);
    const QList<int> seq = LoopbackPortSequence(base);
    TLoopbackListener first, second;
    ASSERT_TRUE(first.Bind(seq));
    ASSERT_TRUE(second.Bind(seq));
    EXPECT_EQ(first.Port(), base);
    EXPECT_EQ(second.Port(), base + 1);
}

// Any program of this machine can reach the listener's port: a redirect reaches the login only
// with the login's own state, whatever window uses the listener.
TEST(LoopbackListener, OnlyTheLoginsOwnStateReachesTheHandler)
{
    const struct {
        const char* target;
        bool reachesHandler;
    } cases[] = {
        {"/?code=C&state=S-1", true},
        {"/?error=access_denied&state=S-1", true},
        {"/?code=C&state=S-2", false},
        {"/?code=C&state=s-1", false},
        {"/?code=C", false},
        {"/?code=C&state=", false},
        {"/?error=access_denied", false},
        {"/?error=access_denied&state=X", false},
        {"/favicon.ico", true},
        {"/", true},
    };
    TLoopbackListener l;
    std::mutex lock;
    QStringList seen;
    l.SetHandler([&](const TLoopbackRequest& r) {
        std::lock_guard g(lock);
        seen << r.Path + "?" + r.Query.value("code") + r.Query.value("error");
        return TLoopbackAnswer{200, "handled"};
    });
    l.SetExpectedState("S-1");
    ASSERT_TRUE(l.Bind(LoopbackPortSequence(FreeSequenceBase())));
    for (const auto& c : cases) {
        {
            std::lock_guard g(lock);
            seen.clear();
        }
        const auto a = BrowserGet(l.Port(), c.target);
        std::lock_guard g(lock);
        EXPECT_EQ(seen.size(), c.reachesHandler ? 1 : 0) << c.target;
        EXPECT_EQ(a.Status, c.reachesHandler ? 200 : 400) << c.target;
        if (!c.reachesHandler)
            EXPECT_NE(a.Body.find("does not belong to the running login"), std::string::npos) << c.target;
    }
}

// A login's port is free again right after it ends, though the browser's connections to it
// still linger in the system.
TEST(LoopbackListener, APortIsBoundAgainRightAfterALogin)
{
    const int base = FreeSequenceBase();
    ASSERT_NE(base, 0);
    const QList<int> seq = LoopbackPortSequence(base);
    {
        TLoopbackListener l;
        l.SetHandler([](const TLoopbackRequest&) { return TLoopbackAnswer{200, "ok"}; });
        l.SetExpectedState("S");
        ASSERT_TRUE(l.Bind(seq));
        EXPECT_EQ(BrowserGet(l.Port(), "/?code=1&state=S").Status, 200);
    }
    TLoopbackListener again;
    ASSERT_TRUE(again.Bind(seq));
    EXPECT_EQ(again.Port(), base);
}

TEST(GoogleLoginPage, PageLayoutAndEscapedTryAgainLink)
{
    EXPECT_EQ(TfrmGoogleLogin::BuildResultPage("H", "T"),
              "<html>\r\n<head>\r\n<title>Tallowick Printer</title>\r\n</head>\r\n<body>\r\n<h2>H</h2>\r\n"
              "<p>T</p>\r\n</body>\r\n</html>\r\n");
    TfrmGoogleLogin form(nullptr, FreeSequenceBase(), 60, false);
    form.SetLogin("https://a.example/auth?x=\"><script>alert(1)</script>&state=S1", "S1");
    const auto page = form.IdHTTPServer1CommandGet({"GET", "/", {{"state", "nope"}, {"code", "C"}}});
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Body.contains("Unknown error"));
    EXPECT_FALSE(page.Body.contains("<script>"));
    EXPECT_TRUE(page.Body.contains("&quot;&gt;&lt;script&gt;"));
    EXPECT_TRUE(form.Code().isEmpty());

    // Two matching answers: only the first code is taken.
    form.IdHTTPServer1CommandGet({"GET", "/", {{"state", "S1"}, {"code", "FIRST"}}});
    form.IdHTTPServer1CommandGet({"GET", "/", {{"state", "S1"}, {"code", "SECOND"}}});
    // The window takes a code through a posted call: deliver whatever the answers posted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.Code(), "FIRST");
    EXPECT_EQ(form.IdHTTPServer1CommandGet({"GET", "/favicon.ico", {}}).Status, 400);
    EXPECT_EQ(form.IdHTTPServer1CommandGet({"POST", "/", {}}).Status, 405);
}

TEST_F(GoogleTest, ValidStoredTokenIsCheckedOnceWithoutWindow)
{
    srv.SetDefault(kFiles, {200, R"({"items": []})"});
    google->SetAccessToken("ya29.stored");
    EXPECT_TRUE(google->Login());
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Path, kFiles);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer ya29.stored");
    EXPECT_EQ(reqs[0].Target, kFiles); // never the token in the address
    EXPECT_EQ(reqs[0].Header("GData-Version"), "3.0");
}

TEST_F(GoogleTest, ExpiredTokenIsRefreshed)
{
    srv.Script(kFiles, {{401, R"({"error": {"code": 401}})"}, {200, R"({"items": []})"}});
    srv.Script(kToken, {{200, R"({"access_token": "ya29.REFRESHED", "expires_in": 3599})"}});
    google->SetAccessToken("ya29.expired");
    google->SetRefreshToken("1//RT");
    ASSERT_TRUE(google->Login());
    EXPECT_EQ(google->AccessToken(), "ya29.REFRESHED");
    EXPECT_EQ(google->RefreshToken(), "1//RT");
    EXPECT_EQ(google->ExpiresIn(), 3599);
    EXPECT_TRUE(google->TokenTime.isValid());
    const auto refresh = srv.RequestsTo(kToken).at(0);
    EXPECT_EQ(refresh.Param("grant_type"), "refresh_token");
    EXPECT_EQ(refresh.Param("refresh_token"), "1//RT");
    EXPECT_EQ(srv.RequestsTo(kFiles).back().Header("Authorization"), "Bearer ya29.REFRESHED");
}

TEST_F(GoogleTest, BrowserLoginThroughTheListener)
{
    srv.SetDefault(kToken, {200, kTokens});
    // An empty access token: the window comes at once, the stored refresh token is not tried.
    google->SetRefreshToken("1//stored");
    // A stranger's redirects (a wrong state, a denial without one) end nothing.
    auto user = PlayBrowser({"/favicon.ico", "/?state={wrong}&code=BAD", "/?error=access_denied",
                             "/?state={state}&code=4/GOOD%2B1"});
    ASSERT_TRUE(google->Login());
    for (auto& t : browsers)
        t.join();
    browsers.clear();

    const auto a = Answers();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].Status, 400);
    for (int i : {1, 2}) {
        EXPECT_EQ(a[i].Status, 400) << i;
        EXPECT_NE(a[i].Body.find("does not belong to the running login"), std::string::npos) << i;
    }
    EXPECT_NE(a[3].Body.find("Authentication successful"), std::string::npos);
    EXPECT_NE(a[3].Body.find("You can close this window and return to Tallowick Printer."), std::string::npos);

    const auto ex = srv.RequestsTo(kToken);
    ASSERT_EQ(ex.size(), 1u); // the code exchange only: no refresh before the window
    EXPECT_EQ(ex[0].Param("grant_type"), "authorization_code");
    EXPECT_EQ(ex[0].Param("code"), "4/GOOD+1");
    const QUrlQuery q(QUrl(seenUrl).query());
    // The code is exchanged with the verifier of the challenge the login's address carried.
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(ex[0].Param("code_verifier")),
                                       QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              q.queryItemValue("code_challenge").toLatin1());
    EXPECT_EQ(QString::fromStdString(ex[0].Param("redirect_uri")), q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_TRUE(q.queryItemValue("redirect_uri", QUrl::FullyDecoded).startsWith("http://127.0.0.1:"));
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(q.queryItemValue("max_auth_age"), "0");
    EXPECT_EQ(google->AccessToken(), "ya29.NEW");
    EXPECT_EQ(google->RefreshToken(), "1//RT");
    EXPECT_TRUE(google->TokenTime.isValid());
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(GoogleTest, DeniedLoginShowsTheFailurePageAndKeepsTheWindow)
{
    auto user = PlayBrowser({"/?error=access_denied&state={state}"});
    auto cancel = WhenModal<TfrmGoogleLogin>([this](TfrmGoogleLogin* f) {
        // Wait for the browser's answer, then the user gives up.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Answers().empty(); }, 10000));
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(f->ui->btCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(google->Login());
    for (auto& t : browsers)
        t.join();
    browsers.clear();
    const auto a = Answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NE(a[0].Body.find("<h2>Authentication failed</h2>"), std::string::npos);
    EXPECT_NE(a[0].Body.find("You did not allow access to Tallowick Printer."), std::string::npos);
    EXPECT_TRUE(srv.RequestsTo(kToken).empty());
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(GoogleTest, FailedExchangesShowUnableToAuthenticate)
{
    const struct {
        const char* Name;
        FakeCloudServer::Answer Answer;
        const char* Box;
    } cases[] = {
        {"no refresh token", {200, R"({"access_token": "ya29.x"})"},
         "Unable to log in to Google Drive: No token data (200)."},
        {"invalid grant", {400, R"({"error": "invalid_grant", "error_description": "Bad Request"})"},
         "Unable to log in to Google Drive: Bad Request (400)."},
        {"dropped", {200, "", "application/json", 0, true},
         "Unable to log in to Google Drive: the service could not be reached ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Clear();
        {
            std::lock_guard lock(answersLock);
            answers.clear();
        }
        srv.Script(kToken, {c.Answer});
        auto user = PlayBrowser({"/?state={state}&code=C"});
        EXPECT_FALSE(google->Login());
        for (auto& t : browsers)
            t.join();
        browsers.clear();
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_TRUE(ui.Boxes()[0].Text.startsWith(c.Box)) << ui.Boxes()[0].Text.toStdString();
        EXPECT_EQ(ui.Boxes()[0].Caption, "Error");
    }
}

TEST_F(GoogleTest, DeadTokenEndpoint)
{
    TCloudEndpoints e;
    e.GoogleAccounts = e.GoogleApi = "http://127.0.0.1:1";
    TGoogleDocsBase dead(e);
    dead.FirstLoginPort = google->FirstLoginPort;
    auto user = PlayBrowser({"/?state={state}&code=C"});
    EXPECT_FALSE(dead.Login());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    // No status: no answer came.
    EXPECT_TRUE(ui.Boxes()[0].Text.startsWith("Unable to log in to Google Drive: the service could "
                                              "not be reached ("))
        << ui.Boxes()[0].Text.toStdString();
}

TEST_F(GoogleTest, NoFreePortEndsWithItsMessageAndNoWindow)
{
    BusyPorts all;
    ASSERT_TRUE(all.Hold(LoopbackPortSequence(google->FirstLoginPort)));
    bool windowShown = false;
    auto watch = WhenModal<TfrmGoogleLogin>([&](TfrmGoogleLogin* f) {
        windowShown = true;
        f->reject();
    });
    EXPECT_FALSE(google->Login());
    EXPECT_FALSE(windowShown);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, "Unable to bind to local port");
    EXPECT_EQ(ui.Boxes()[0].Caption, "Error");
}

TEST_F(GoogleTest, ABrowserThatNeverComesBackEndsTheLogin)
{
    google->LoginTimeoutS = 1;
    EXPECT_FALSE(google->Login());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text,
              "No answer came from the browser. The login to Google Drive has been cancelled.");
}
