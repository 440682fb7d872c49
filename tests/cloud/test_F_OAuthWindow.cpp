// The OAuth 2 client's browser login (TOAuth::Authenticate) and its login window: the system
// browser is played by the test, whose requests reach the window's loopback listener over real
// HTTP; the code goes to a loopback token endpoint.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "PlayedBrowser.h"
#include "cloud/F_OAuthWindow.h"
#include "cloud/U_LoopbackListener.h"
#include "cloud/U_OAuth.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using tw::test::BrowserAnswer;
using tw::test::BrowserRequest;
using tw::test::BusyPorts;
using tw::test::CloudUiRecorder;
using tw::test::FreeSequenceBase;
using tw::test::FakeCloudServer;
using tw::test::WholeLog;

namespace {

const std::string kTokens = R"({"access_token": "AT-9", "refresh_token": "RT-9", "expires_in": 3599})";
const QString kDenied = "Authentication: Access denied";
const QString kNoAnswer = "No answer came from the browser. The login has been cancelled.";

class OAuthWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true;
        oauth.SetClientId("client-1");
        oauth.SetClientSecret("sec");
        oauth.SetUrlAuth(srv.Base() + "/auth");
        oauth.SetUrlToken(srv.Base() + "/token");
        oauth.SetTimeoutMs(5000);
        firstPort = FreeSequenceBase();
        ASSERT_NE(firstPort, 0);
        oauth.SetFirstLoginPort(firstPort);
        srv.SetDefault("/token", {200, kTokens});
    }
    void TearDown() override
    {
        if (browser.joinable())
            browser.join();
    }
    // The played browser: once the login opens it, it sends ATargets ({state} and {wrong}
    // replaced by the login's state and a changed one) and records the answers.
    void PlayBrowser(std::vector<std::string> ATargets)
    {
        ui.OnBrowse = [this, ATargets](const QString& AUrl) {
            const QUrlQuery q(QUrl(AUrl).query());
            redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
            state = q.queryItemValue("state", QUrl::FullyDecoded).toStdString();
            const std::string st = state;
            const int port = QUrl(redirect).port();
            browser = std::thread([this, port, st, ATargets] {
                for (std::string t : ATargets) {
                    for (auto [key, value] : {std::pair<std::string, std::string>{"{state}", st},
                                              {"{wrong}", (st[0] == 'X' ? "Y" : "X") + st.substr(1)}})
                        if (auto at = t.find(key); at != std::string::npos)
                            t.replace(at, key.size(), value);
                    std::string method = "GET";
                    if (t.rfind("POST ", 0) == 0) {
                        method = "POST";
                        t.erase(0, 5);
                    }
                    const BrowserAnswer a = BrowserRequest(port, t, method);
                    std::lock_guard lock(answersLock);
                    answers.push_back(a);
                }
            });
            return true;
        };
    }
    std::vector<BrowserAnswer> Answers()
    {
        std::lock_guard lock(answersLock);
        return answers;
    }

    FakeCloudServer srv;
    CloudUiRecorder ui;
    int firstPort = 0;
    TOAuth oauth;
    std::thread browser;
    std::mutex answersLock;
    std::vector<BrowserAnswer> answers;
    QString redirect;
    std::string state;
};

struct RedirectCase {
    const char* Name;
    std::vector<std::string> Targets;
    bool NeedRequestToken;
    bool Result;
    QStringList Boxes;
    std::vector<int> Statuses;  // the listener's answers, in order (-1: any, 0: no answer)
    const char* LastPageHolds;  // in the last answer's page
    const char* CodeExchanged;  // '' = no token request
};

} // namespace

TEST_F(OAuthWindowTest, RedirectsEndTheLoginAsTheServiceMeantIt)
{
    const std::vector<RedirectCase> cases = {
        {"the right callback after the site icon", {"/favicon.ico", "/?code=C-1%2B2&state={state}"}, true, true,
         {}, {404, 200}, "Login successful", "C-1+2"},
        {"denied", {"/?error=access_denied&state={state}"}, true, false, {kDenied}, {200},
         "Access to Tallowick Printer was not allowed.", ""},
        {"another error of the service", {"/?error=invalid_scope&state={state}"}, true, false, {}, {200},
         "Login failed", ""},
        // Anybody on this machine can reach the port: a redirect without this login's state is
        // refused and neither ends nor cancels the login, which takes the browser's own one.
        {"a wrong state first", {"/?code=C-1&state={wrong}", "/?code=C-2&state={state}"}, true, true, {},
         {400, 200}, "Login successful", "C-2"},
        {"no state first", {"/?code=C-1", "/?code=C-2&state={state}"}, true, true, {}, {400, 200},
         "Login successful", "C-2"},
        {"a denial with a wrong state first", {"/?error=access_denied&state={wrong}", "/?code=C-2&state={state}"},
         true, true, {}, {400, 200}, "Login successful", "C-2"},
        {"a post and another path first", {"POST /?code=C-0&state={state}", "/other?code=C-0&state={state}",
                                             "/?code=C-1&state={state}"}, true, true, {}, {405, 404, 200},
         "Login successful", "C-1"},
        {"only the first redirect counts", {"/?code=C-1&state={state}", "/?code=C-2&state={state}"}, true, true, {},
         {200, -1}, "", "C-1"},
        {"a code without the exchange, no token in it", {"/?code=C-1&state={state}"}, false, false, {}, {200},
         "Login successful", ""},
        {"a code without the exchange that holds a token", {"/?code=access_token%3DA&state={state}"}, false, true,
         {}, {200}, "Login successful", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Clear();
        srv.ClearRequests();
        answers.clear();
        oauth.Reset();
        oauth.SetNeedRequestToken(c.NeedRequestToken);
        PlayBrowser(c.Targets);
        EXPECT_EQ(oauth.Authenticate("http://127.0.0.1", false), c.Result);
        browser.join();
        EXPECT_EQ(frmOAuthWindow, nullptr);
        // The login's port is given back: the next login gets the same redirect address.
        BusyPorts after;
        EXPECT_TRUE(after.Hold({firstPort}));

        ASSERT_EQ(ui.Urls().size(), 1);
        EXPECT_EQ(redirect, QString("http://127.0.0.1:%1/").arg(firstPort));
        EXPECT_EQ(oauth.RedirectUri(), redirect);
        EXPECT_EQ(QString::fromStdString(state), oauth.State());
        EXPECT_EQ(ui.BoxTexts(), c.Boxes);

        const auto got = Answers();
        ASSERT_EQ(got.size(), c.Statuses.size());
        for (size_t i = 0; i < got.size(); ++i)
            if (c.Statuses[i] >= 0) {
                EXPECT_EQ(got[i].Status, c.Statuses[i]) << i;
            }
        EXPECT_NE(got.back().Body.find(c.LastPageHolds), std::string::npos) << got.back().Body;

        const auto exchanges = srv.RequestsTo("/token");
        if (*c.CodeExchanged) {
            ASSERT_EQ(exchanges.size(), 1u);
            EXPECT_EQ(exchanges[0].Param("code"), c.CodeExchanged);
            EXPECT_EQ(exchanges[0].Param("redirect_uri"), redirect.toStdString());
            EXPECT_EQ(exchanges[0].Param("code_verifier"), oauth.CodeVerifier().toStdString());
            EXPECT_EQ(oauth.AccessToken(), "AT-9");
        } else {
            EXPECT_TRUE(exchanges.empty());
            EXPECT_TRUE(oauth.AccessToken().isEmpty());
        }
        // Neither the state nor a code goes to the log.
        const QString log = WholeLog();
        EXPECT_TRUE(log.contains("Executing OAuth window"));
        EXPECT_FALSE(log.contains(QString::fromStdString(state)));
        EXPECT_FALSE(log.contains("C-1"));
    }
}

TEST_F(OAuthWindowTest, CancelEndsTheLoginWhileTheBrowserIsAway)
{
    PlayBrowser({"/favicon.ico"});
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return frmOAuthWindow && frmOAuthWindow->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Answers().size() == 1; }));
        EXPECT_EQ(frmOAuthWindow->windowTitle(), "Authentication");
        QTest::mouseClick(frmOAuthWindow->CancelButton(), Qt::LeftButton);
        clicked = true;
    });
    EXPECT_FALSE(oauth.Authenticate("http://127.0.0.1", false));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(Answers()[0].Status, 404);
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
    EXPECT_TRUE(srv.RequestsTo("/token").empty());
    EXPECT_EQ(frmOAuthWindow, nullptr);
}

TEST_F(OAuthWindowTest, ALoginThatNeverComesBackEndsWithAMessage)
{
    RegWriteInteger(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QString::fromLatin1(CLOUD_LOGIN_TIMEOUT), 1);
    PlayBrowser({"/favicon.ico"});
    EXPECT_FALSE(oauth.Authenticate("http://127.0.0.1", false));
    EXPECT_EQ(ui.BoxTexts(), QStringList{kNoAnswer});
    EXPECT_TRUE(srv.RequestsTo("/token").empty());
}

TEST_F(OAuthWindowTest, NoBrowserOrNoFreePortEndsAtOnce)
{
    ui.BrowserWorks = false;
    EXPECT_FALSE(oauth.Authenticate("http://127.0.0.1", false));
    ASSERT_EQ(ui.Urls().size(), 1);
    EXPECT_EQ(ui.BoxTexts(), QStringList{"No web browser could be opened.\n\nOpen this "
                                         "address in your browser:\n" + ui.Urls()[0]});
    EXPECT_EQ(frmOAuthWindow, nullptr);

    ui.Clear();
    ui.BrowserWorks = true;
    {
        BusyPorts all;
        ASSERT_TRUE(all.Hold(LoopbackPortSequence(firstPort)));
        EXPECT_FALSE(oauth.Authenticate("http://127.0.0.1", false));
        EXPECT_EQ(ui.BoxTexts(), QStringList{"No local port is free for the browser login."});
        EXPECT_TRUE(ui.Urls().isEmpty());
        EXPECT_EQ(frmOAuthWindow, nullptr);
    }
}

TEST_F(OAuthWindowTest, ASecondLoginWhileOneRunsIsRefused)
{
    PlayBrowser({"/favicon.ico"});
    bool second = true;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return frmOAuthWindow && frmOAuthWindow->isVisible(); }));
        TOAuth other;
        second = other.Authenticate("http://127.0.0.1", false);
        QTest::mouseClick(frmOAuthWindow->CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(oauth.Authenticate("http://127.0.0.1", false));
    EXPECT_FALSE(second);
    EXPECT_EQ(ui.Urls().size(), 1);
}
