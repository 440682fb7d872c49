// The token store without a Secret Service: the tokens' stored form in the registry, the save
// rules, logging out, and what a value that does not decrypt loads as.
#include "CloudTestSupport.h"
#include "cloud/U_Blowfish.h"
#include "cloud/U_TokenStore.h"
#include "support/Guards.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\Services\\Dropbox");

QString Stored(const QString& AName)
{
    return RegReadString(reg::HKEY_CURRENT_USER, kKey, AName, QStringLiteral("<missing>"));
}

class TokenStoreTest : public ::testing::Test {
protected:
    // No session bus: the registry is the store (a developer's own bus must not be used).
    tw::test::TEnvGuard noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true; // lines are kept in memory (no file: DebugLogFileName stays)
        reg::RegDeleteTreeW(reg::HKEY_CURRENT_USER,
                            reinterpret_cast<reg::LPCWSTR>(u"Software\\Lumenvale\\TallowickPrinter"));
    }
};

} // namespace

TEST_F(TokenStoreTest, NoSecretServiceMeansTheRegistry)
{
    EXPECT_EQ(CurrentTokenStorage(), TTokenStorage::Registry);
}

TEST_F(TokenStoreTest, EncryptedFormRoundTripsAndHidesTheToken)
{
    for (const QString& token : {QString(), QStringLiteral("a"), QStringLiteral("sl.BC-d_e.f+g/h=Ü€"),
                                QString(300, 'x')}) {
        QString value, back = "unchanged";
        EncryptToken(token, value);
        EXPECT_FALSE(value.isEmpty());
        EXPECT_TRUE(token.isEmpty() || !value.contains(token));
        EXPECT_TRUE(QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
        DecryptToken(value, back);
        EXPECT_EQ(back, token);
    }
}

TEST_F(TokenStoreTest, ValuesThatDoNotDecryptLoadAsEmpty)
{
    QString good;
    EncryptToken("token-1", good);
    // The same token under another pass phrase (a build with another phrase wrote it).
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, TOKEN_PASS_PHRASE_VALUE, "another phrase");
    QString foreign;
    EncryptToken("token-1", foreign);
    RegRemoveValue(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, TOKEN_PASS_PHRASE_VALUE);

    // Right key and cipher, but not our marker in front.
    const QByteArray key = QCryptographicHash::hash(DEFAULT_TOKEN_PASS_PHRASE, QCryptographicHash::Md5);
    const QString wrongMarker = QString::fromLatin1(BlowfishEcbEncrypt(key, "XXXXtoken-1").toBase64());
    const QString rightMarker = QString::fromLatin1(BlowfishEcbEncrypt(key, "TWT1token-1").toBase64());
    const struct {
        const char* Name;
        QString Value;
        QString Token;
    } cases[] = {
        {"ours", good, "token-1"},
        {"other pass phrase", foreign, ""},
        {"not Base64", "***not base64***", ""},
        {"cut short", good.left(good.size() - 4), ""},
        {"plain token", "sl.plain-token-text", ""},
        {"empty", "", ""},
        {"another marker", wrongMarker, ""},
        {"our marker by hand", rightMarker, "token-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString t = "unchanged";
        DecryptToken(c.Value, t);
        EXPECT_EQ(t, c.Token);
    }
}

TEST_F(TokenStoreTest, SaveRulesAndLoadAfterRestart)
{
    TOAuthData missing;
    LoadServiceTokens(&missing, "Dropbox"); // no Services key at all
    EXPECT_FALSE(missing.HasTokens());
    EXPECT_EQ(missing.ExpiresIn(), 0);
    EXPECT_FALSE(missing.TokenTime.isValid());

    TOAuthData google;
    google.SetAccessToken("AT-1");
    google.SetRefreshToken("RT-1");
    google.SetExpiresIn(3600);
    const QDateTime when(QDate(2026, 3, 29), QTime(3, 0, 1, 250)); // Berlin: just after the clocks go forward
    google.TokenTime = when;
    SaveServiceTokens(&google, "Dropbox");
    EXPECT_NE(Stored("AccessToken"), "<missing>");
    EXPECT_FALSE(Stored("AccessToken").contains("AT-1"));
    EXPECT_FALSE(Stored("RefreshToken").contains("RT-1"));

    // A login that brings no refresh token keeps the stored one; an empty access token is
    // written all the same.
    TOAuthData dropbox;
    dropbox.SetAccessToken("");
    SaveServiceTokens(&dropbox, "Dropbox");
    TOAuthData loaded;
    LoadServiceTokens(&loaded, "Dropbox");
    EXPECT_EQ(loaded.AccessToken(), "");
    EXPECT_EQ(loaded.RefreshToken(), "RT-1");
    EXPECT_EQ(loaded.ExpiresIn(), 3600);
    EXPECT_LE(qAbs(loaded.TokenTime.msecsTo(when)), 1);
    EXPECT_NE(Stored("AccessToken"), "<missing>");
    EXPECT_NE(Stored("AccessToken"), "");

    RemoveServiceTokens(&loaded, "Dropbox");
    EXPECT_FALSE(loaded.HasTokens());
    EXPECT_FALSE(loaded.TokenTime.isValid());
    for (const char* name : {"AccessToken", "RefreshToken"})
        EXPECT_EQ(Stored(name), "<missing>") << name;
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, kKey, "ExpiresIn", -1), -1);
    TOAuthData after;
    LoadServiceTokens(&after, "Dropbox");
    EXPECT_FALSE(after.HasTokens());
}

TEST_F(TokenStoreTest, TheUserHiveStaysPrivate)
{
    const QString hive = reg::HiveFileName(reg::HKEY_CURRENT_USER);
    ASSERT_FALSE(hive.isEmpty());
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "Other", "x");
    ASSERT_EQ(::chmod(hive.toLocal8Bit().constData(), 0644), 0);
    TOAuthData d;
    d.SetAccessToken("AT");
    SaveServiceTokens(&d, "GoogleDrive");
    struct stat st {};
    ASSERT_EQ(::stat(hive.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TokenStoreTest, NullServiceDoesNothing)
{
    LoadServiceTokens(nullptr, "Dropbox");
    SaveServiceTokens(nullptr, "Dropbox");
    EXPECT_EQ(Stored("AccessToken"), "<missing>");
}
