// The token store with a Secret Service: gnome-keyring on a private D-Bus session bus started
// by this test. Tokens go to the keyring and leave no copy in the registry, also when the
// window's "Configure" link stores them.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "ModalDriver.h"
#include "cloud/F_DropboxCode.h"
#include "cloud/U_Dropbox.h"
#include "support/WindowFixtures.h"

#include "ui_F_DropboxCode.h"
#include "ui_F_TWMain.h"
#include "cloud/U_SecretStore.h"
#include "cloud/U_TokenStore.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\Services\\GoogleDrive");

QString Stored(const QString& AName)
{
    return RegReadString(reg::HKEY_CURRENT_USER, kKey, AName, QStringLiteral("<missing>"));
}

void WriteFile(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
}

// One bus and one keyring daemon for the whole program: GLib keeps its first bus connection.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/keyring-test";
        QDir().mkpath(dir);
        const QString address = "unix:path=" + dir + "/bus";
        bus_.setProgram("dbus-daemon");
        bus_.setArguments({"--session", "--nofork", "--nopidfile", "--address=" + address});
        bus_.start();
        ASSERT_TRUE(bus_.waitForStarted()) << "dbus-daemon (package dbus-daemon) must be installed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir + "/bus"); }, 10000));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit().constData(), 1);

        // A login keyring without a password, stored as plain text: it is open from the start,
        // so no unlock prompt can stop the test.
        const QString keyrings = qEnvironmentVariable("XDG_DATA_HOME") + "/keyrings";
        QDir().mkpath(keyrings);
        WriteFile(keyrings + "/login.keyring", "[keyring]\ndisplay-name=Login\nctime=0\nmtime=0\n"
                                               "lock-on-idle=false\nlock-after=false\n");
        WriteFile(keyrings + "/default", "login");
        keyring_.setProgram("gnome-keyring-daemon");
        keyring_.setArguments({"--foreground", "--components=secrets"});
        keyring_.start();
        ASSERT_TRUE(keyring_.waitForStarted()) << "gnome-keyring-daemon (package gnome-keyring) must be installed";
        ASSERT_TRUE(QTest::qWaitFor([] { return SecretServiceAvailable(); }, 20000))
            << "the keyring daemon did not come up on the private bus";
    }
    void TearDown() override
    {
        for (QProcess* p : {&keyring_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }

private:
    QProcess bus_, keyring_;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

class KeyringTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true; // lines are kept in memory (no file: DebugLogFileName stays)
        RemoveServiceTokens(nullptr, "GoogleDrive");
    }
};

} // namespace

TEST_F(KeyringTokenStoreTest, TokensGoToTheKeyringNotTheRegistry)
{
    ASSERT_EQ(CurrentTokenStorage(), TTokenStorage::SecretService);
    TOAuthData g;
    g.SetAccessToken("ya29.AT-keyring");
    g.SetRefreshToken("1//RT-keyring");
    g.SetExpiresIn(3599);
    g.TokenTime = QDateTime(QDate(2024, 2, 29), QTime(12, 0));
    SaveServiceTokens(&g, "GoogleDrive");

    EXPECT_EQ(SecretLookup("GoogleDrive", "AccessToken").value_or("<none>"), "ya29.AT-keyring");
    EXPECT_EQ(SecretLookup("GoogleDrive", "RefreshToken").value_or("<none>"), "1//RT-keyring");
    EXPECT_EQ(Stored("AccessToken"), "<missing>");
    EXPECT_EQ(Stored("RefreshToken"), "<missing>");
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, kKey, "ExpiresIn", 0), 3599);

    TOAuthData restarted;
    LoadServiceTokens(&restarted, "GoogleDrive");
    EXPECT_EQ(restarted.AccessToken(), "ya29.AT-keyring");
    EXPECT_EQ(restarted.RefreshToken(), "1//RT-keyring");
    EXPECT_EQ(restarted.ExpiresIn(), 3599);

    // A later login without a refresh token keeps the stored one.
    TOAuthData again;
    again.SetAccessToken("ya29.AT-2");
    SaveServiceTokens(&again, "GoogleDrive");
    EXPECT_EQ(SecretLookup("GoogleDrive", "RefreshToken").value_or("<none>"), "1//RT-keyring");

    RemoveServiceTokens(&again, "GoogleDrive");
    EXPECT_FALSE(SecretLookup("GoogleDrive", "AccessToken"));
    EXPECT_FALSE(SecretLookup("GoogleDrive", "RefreshToken"));
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, kKey, "ExpiresIn", -1), -1);
    TOAuthData none;
    LoadServiceTokens(&none, "GoogleDrive");
    EXPECT_FALSE(none.HasTokens());
}

TEST_F(KeyringTokenStoreTest, TokensOfARunWithoutKeyringMoveIntoIt)
{
    QString a, r;
    EncryptToken("AT-old-run", a);
    EncryptToken("RT-old-run", r);
    RegWriteString(reg::HKEY_CURRENT_USER, kKey, "AccessToken", a);
    RegWriteString(reg::HKEY_CURRENT_USER, kKey, "RefreshToken", r);

    TOAuthData g;
    LoadServiceTokens(&g, "GoogleDrive");
    EXPECT_EQ(g.AccessToken(), "AT-old-run");
    EXPECT_EQ(g.RefreshToken(), "RT-old-run");

    g.SetAccessToken("AT-new");
    g.SetRefreshToken("");
    SaveServiceTokens(&g, "GoogleDrive");
    EXPECT_EQ(SecretLookup("GoogleDrive", "AccessToken").value_or("<none>"), "AT-new");
    EXPECT_EQ(SecretLookup("GoogleDrive", "RefreshToken").value_or("<none>"), "RT-old-run");
    EXPECT_EQ(Stored("AccessToken"), "<missing>");
    EXPECT_EQ(Stored("RefreshToken"), "<missing>");
}

// A save that the keyring failed half-way (the access token went in, the refresh token did
// not) put both into the registry: each value is loaded from where it was saved last.
TEST_F(KeyringTokenStoreTest, ValuesSavedToTheRegistryAfterTheKeyringAreTheOnesLoaded)
{
    struct Case {
        const char* name;
        const char* registryAccess;  // nullptr: no registry value
        const char* registryRefresh;
        const char* access;
        const char* refresh;
    } cases[] = {
        {"both saved to the registry later", "AT-new", "RT-new", "AT-new", "RT-new"},
        {"only the refresh token", nullptr, "RT-new", "AT-keyring", "RT-new"},
        {"only the access token", "AT-new", nullptr, "AT-new", "RT-keyring"},
        {"a cleared access token", "", nullptr, "", "RT-keyring"},
        {"nothing in the registry", nullptr, nullptr, "AT-keyring", "RT-keyring"},
    };
    for (const Case& c : cases) {
        RemoveServiceTokens(nullptr, "GoogleDrive");
        ASSERT_TRUE(SecretStore("GoogleDrive", "AccessToken", "AT-keyring"));
        ASSERT_TRUE(SecretStore("GoogleDrive", "RefreshToken", "RT-keyring"));
        for (const auto& [name, value] : {std::pair{"AccessToken", c.registryAccess},
                                          std::pair{"RefreshToken", c.registryRefresh}}) {
            if (!value)
                continue;
            QString enc;
            EncryptToken(value, enc);
            RegWriteString(reg::HKEY_CURRENT_USER, kKey, name, enc);
        }
        TOAuthData g;
        LoadServiceTokens(&g, "GoogleDrive");
        EXPECT_EQ(g.AccessToken(), c.access) << c.name;
        EXPECT_EQ(g.RefreshToken(), c.refresh) << c.name;
    }
    RemoveServiceTokens(nullptr, "GoogleDrive");
}

// From the window: "Configure" puts the Dropbox token into the keyring, and the next window
// takes it from there.
TEST_F(KeyringTokenStoreTest, WindowConfigureKeepsTheTokenInTheKeyring)
{
    tw::test::FakeCloudServer srv;
    tw::test::CloudUiRecorder ui;
    tw::test::Messages windowMessages;
    tw::test::StartWindowModulesWithoutCups();
    DebugLogEnabled = true;
    tw::test::PointServicesAt(srv.Base());
    srv.SetDefault("/oauth2/token", {200, R"({"access_token": "sl.KEYRING-AT", "token_type": "bearer"})"});
    srv.SetDefault("/2/users/get_current_account", {200, R"({"account_id": "dbid:1"})"});
    {
        TfrmTWMain w;
        auto user = tw::test::WhenModal<TfrmDropboxCode>([](TfrmDropboxCode* f) {
            f->ui->edCode->setText("CODE");
            QTest::mouseClick(f->ui->btOK, Qt::LeftButton);
        });
        QTest::mouseClick(w.ui->lbDropboxConfig, Qt::LeftButton);
        ASSERT_EQ(ui.BoxTexts(), QStringList{"Dropbox account has been configured."});
    }
    EXPECT_EQ(SecretLookup("Dropbox", "AccessToken").value_or("<none>"), "sl.KEYRING-AT");
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER,
                            "Software\\Lumenvale\\TallowickPrinter\\Services\\Dropbox", "AccessToken",
                            "<missing>"),
              "<missing>");
    TfrmTWMain next;
    EXPECT_EQ(next.Dropbox()->AccessToken(), "sl.KEYRING-AT");
    RemoveServiceTokens(next.Dropbox(), "Dropbox");
}
