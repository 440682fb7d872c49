// OAuth 1.0 signing against the rules and examples of RFC 5849: percent-encoding, the PLAINTEXT
// signature, the parameters and their order; the note service's temporary token against a
// loopback fake.
#include "cloud/U_Evernote.h"
#include "cloud/U_OAuth1.h"
#include "foundation/U_TWFolders.h"
#include "stats/FakeHttpServer.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

TEST(OAuth1, PercentEncodingFollowsRfc5849)
{
    struct Row {
        const char* Raw;
        const char* Encoded;
    } rows[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"-._~", "-._~"},                       // unreserved: never encoded
        {"%", "%25"},
        {"+", "%2B"},                           // not a blank
        {" ", "%20"},                           // not "+"
        {"&=*", "%26%3D%2A"},
        {"!'()", "%21%27%28%29"},
        {"\n", "%0A"},
        {"\xC3\xA9", "%C3%A9"},                 // é: its UTF-8 bytes
        {"\xE2\x82\xAC", "%E2%82%AC"},          // €
        {"http://printer.example.com/ready", "http%3A%2F%2Fprinter.example.com%2Fready"}, // 1.2
        {"ja893SD9&", "ja893SD9%26"},           // 1.2: the PLAINTEXT signature on the wire
        {"", ""},
    };
    for (const Row& row : rows) {
        const QString raw = QString::fromUtf8(row.Raw);
        EXPECT_EQ(TOAuthUtil::urlEncodeRFC3986(raw), QString::fromLatin1(row.Encoded)) << row.Raw;
        EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986(QString::fromLatin1(row.Encoded)), raw) << row.Encoded;
    }
    EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986("%7e%7E+"), "~~+") << "either case of hex; '+' stays";
}

TEST(OAuth1, PlaintextSignatureIsBothSecretsEncodedAndJoined)
{
    struct Row {
        const char* ConsumerSecret;
        const char* TokenSecret; // nullptr: no token
        const char* Signature;
        const char* OnTheWire;
    } rows[] = {
        {"ja893SD9", nullptr, "ja893SD9&", "ja893SD9%26"},                               // 1.2
        {"kd94hf93k423kf44", "pfkkdhi9sl3r4s00", "kd94hf93k423kf44&pfkkdhi9sl3r4s00",
         "kd94hf93k423kf44%26pfkkdhi9sl3r4s00"},
        {"j49sk3j29djd", "dh893hdasih9", "j49sk3j29djd&dh893hdasih9", "j49sk3j29djd%26dh893hdasih9"}, // 3.4.4
        {"a&b c", "d%e", "a%26b%20c&d%25e", "a%2526b%2520c%26d%2525e"},
        {"", "", "&", "%26"},
    };
    const TOAuthSignatureMethod_PLAINTEXT method;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ConsumerSecret);
        const TOAuthConsumer consumer("key", row.ConsumerSecret);
        const TOAuthToken token("tok", row.TokenSecret ? row.TokenSecret : "");
        const TOAuthToken* t = row.TokenSecret ? &token : nullptr;
        TOAuthRequest request("https://photos.example.net/initiate");
        EXPECT_EQ(method.build_signature(request, consumer, t), row.Signature);
        EXPECT_TRUE(method.check_signature(request, consumer, t, row.Signature));
        EXPECT_FALSE(method.check_signature(request, consumer, t, QString(row.Signature) + "x"));
        request.FromConsumerAndToken(consumer, t, request.HTTPURL());
        request.Sign_Request(method, consumer, t, "POST");
        EXPECT_TRUE(request.GetString().contains(QStringLiteral("oauth_signature=") + row.OnTheWire))
            << request.GetString().toStdString();
    }
}

TEST(OAuth1, ParametersInTheirOrderWithEveryValueEncoded)
{
    // RFC 5849, 1.2: the temporary-credential request of the printer example.
    const TOAuthConsumer consumer("dpf43f3p2l4k3l03", "kd94hf93k423kf44",
                                  "http://printer.example.com/ready");
    TOAuthRequest request("https://photos.example.net:8443/initiate?x=1");
    EXPECT_EQ(request.Scheme(), "https://");
    EXPECT_EQ(request.Host(), "photos.example.net:8443");
    EXPECT_EQ(request.Path(), "/initiate");
    EXPECT_EQ(request.Fields(), "x=1");
    EXPECT_EQ(request.Version(), "1.0");
    request.SetFixedNonce("wIjqoS");
    request.SetFixedTimestamp("137131200");
    request.FromConsumerAndToken(consumer, nullptr, request.HTTPURL());
    EXPECT_EQ(request.Parameters(),
              (QStringList{"oauth_callback=http://printer.example.com/ready",
                           "oauth_consumer_key=dpf43f3p2l4k3l03", "oauth_nonce=wIjqoS",
                           "oauth_timestamp=137131200", "oauth_version=1.0"}));
    request.Sign_Request(TOAuthSignatureMethod_PLAINTEXT(), consumer, nullptr, "POST");
    EXPECT_EQ(request.RequestMethod(), "POST");
    EXPECT_EQ(request.GetString(),
              "oauth_callback=http%3A%2F%2Fprinter.example.com%2Fready"
              "&oauth_consumer_key=dpf43f3p2l4k3l03&oauth_nonce=wIjqoS"
              "&oauth_signature=kd94hf93k423kf44%26"
              "&oauth_signature_method=PLAINTEXT&oauth_timestamp=137131200&oauth_version=1.0");

    // With a token, and fresh nonce and time.
    const TOAuthToken token("hh5s93j4hdidpola", "hdhd0244k9j7ao03");
    EXPECT_EQ(token.AsString(), "oauth_token=hh5s93j4hdidpola&oauth_token_secret=hdhd0244k9j7ao03");
    TOAuthRequest a("https://photos.example.net/token"), b("https://photos.example.net/token");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    a.FromConsumerAndToken(TOAuthConsumer("k", "s"), &token, a.HTTPURL());
    b.FromConsumerAndToken(TOAuthConsumer("k", "s"), &token, b.HTTPURL());
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(a.Parameters().size(), 5);
    EXPECT_EQ(a.Parameters()[3], "oauth_token=hh5s93j4hdidpola");
    const QString nonce = a.Parameters()[1].mid(QString("oauth_nonce=").size());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(nonce).hasMatch()) << nonce.toStdString();
    EXPECT_NE(a.Parameters()[1], b.Parameters()[1]) << "every request its own nonce";
    const qint64 ts = a.Parameters()[2].mid(QString("oauth_timestamp=").size()).toLongLong();
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
}

TEST(Evernote, TemporaryTokenFromTheServicesAnswer)
{
    FakeHttpServer srv;
    RegWriteString(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY), EVERNOTE_HOST_VALUE,
                   "http://" + srv.HostPort());
    struct Row {
        int Status;
        const char* Answer;
        bool Ok;
        const char* Token;
    } rows[] = {
        {200, "oauth_token=hh5s93j4hdidpola&oauth_token_secret=hdhd0244k9j7ao03&oauth_callback_confirmed=true",
         true, "hh5s93j4hdidpola"},
        {200, "oauth_token=a%2Bb&oauth_token_secret=x", true, "a+b"},
        {200, "oauth_token=&oauth_token_secret=x", false, ""},
        {200, "error=nope", false, ""},
        {401, "oauth_token=abc&oauth_token_secret=x", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Answer);
        srv.Reset();
        srv.Script({{row.Status, row.Answer}});
        TEvernoteBase note("dpf43f3p2l4k3l03", "kd94&hf93", "http://printer.example.com/ready?a=1&b=2");
        EXPECT_EQ(note.DoRequestToken(), row.Ok);
        EXPECT_EQ(note.AuthToken(), row.Token);
        ASSERT_EQ(srv.Count(), 1u);
        const auto r = srv.Requests()[0];
        EXPECT_EQ(r.Method, "GET");
        EXPECT_EQ(r.Path, "/oauth");
        // The server decodes every value back to what was meant.
        EXPECT_EQ(r.Params.find("oauth_callback")->second, "http://printer.example.com/ready?a=1&b=2");
        EXPECT_EQ(r.Params.find("oauth_signature")->second, "kd94%26hf93&");
        EXPECT_EQ(r.Params.find("oauth_signature_method")->second, "PLAINTEXT");
        EXPECT_EQ(r.Params.find("oauth_consumer_key")->second, "dpf43f3p2l4k3l03");
        EXPECT_EQ(r.Params.count("oauth_token"), 0u);
    }
}

} // namespace
