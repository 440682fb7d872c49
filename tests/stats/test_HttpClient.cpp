// The program's HTTP client against a loopback server: what goes out, what comes back, and
// how failures are reported.
#include "FakeHttpServer.h"
#include "RawHttpServer.h"
#include "foundation/U_HttpClient.h"
#include "support/Guards.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QBuffer>

#include <cstdlib>
#include <memory>
#include <thread>

using tw::test::FakeHttpServer;

namespace {

std::string Get(const httplib::Headers& H, const std::string& Name)
{
    auto it = H.find(Name);
    return it == H.end() ? std::string() : it->second;
}

} // namespace

TEST(HttpClient, GetSendsAgentAndHeadersAndCapturesAnswer)
{
    FakeHttpServer srv;
    srv.SetDefault({201, "created", false});
    THttpClient http;
    http.SetUserAgent("TWPrinter/1.2.3.4");
    http.SetDefaultHeaders({{"Accept-Language", "de-DE"}});
    const THttpResponse r = http.Get(srv.Url("/a/b?x=1&y=%C3%BC"), {{"X-One", "1"}});

    ASSERT_TRUE(r.Transferred) << r.Error.toStdString();
    EXPECT_EQ(r.StatusCode, 201);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Body, "created");
    EXPECT_EQ(r.Header("x-fake"), "yes");
    EXPECT_TRUE(r.Error.isEmpty());

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "GET");
    EXPECT_EQ(reqs[0].Path, "/a/b");
    EXPECT_EQ(reqs[0].Params.find("y")->second, "\xC3\xBC");
    EXPECT_EQ(Get(reqs[0].Headers, "User-Agent"), "TWPrinter/1.2.3.4");
    EXPECT_EQ(Get(reqs[0].Headers, "Accept-Language"), "de-DE");
    EXPECT_EQ(Get(reqs[0].Headers, "X-One"), "1");
}

TEST(HttpClient, PostAndPutCarryTheirBodies)
{
    FakeHttpServer srv;
    THttpClient http;
    const QByteArray body("{\"a\":1}\r\n\0tail", 14);
    THttpResponse r = http.Post(srv.Url("/post"), body, "application/json");
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();
    r = http.Request("put", srv.Url("/put"), "second", {{"Content-Range", "bytes 0-5/6"}});
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Method, "POST");
    EXPECT_EQ(reqs[0].Body, std::string(body.constData(), size_t(body.size())));
    EXPECT_EQ(Get(reqs[0].Headers, "Content-Type"), "application/json");
    EXPECT_EQ(reqs[1].Method, "PUT");
    EXPECT_EQ(reqs[1].Body, "second");
    EXPECT_EQ(Get(reqs[1].Headers, "Content-Range"), "bytes 0-5/6");
}

TEST(HttpClient, MultipartFormHasEveryPart)
{
    FakeHttpServer srv;
    THttpClient http;
    const QByteArray json = "{\r\n\"uuid\": \"X\",\r\n}\r\n";
    const THttpResponse r = http.PostForm(
        srv.Url("/form"),
        {{"file", json, "data.json", "application/octet-stream"},
         {"hash", "0123abcd", {}, {}},
         {"note", "ä & = +", {}, {}}});
    ASSERT_TRUE(r.Ok()) << r.Describe().toStdString();

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& f = reqs[0].Files;
    ASSERT_EQ(f.count("file"), 1u);
    EXPECT_EQ(f.find("file")->second.filename, "data.json");
    EXPECT_EQ(f.find("file")->second.content_type, "application/octet-stream");
    EXPECT_EQ(f.find("file")->second.content, json.toStdString());
    EXPECT_EQ(f.find("hash")->second.content, "0123abcd");
    EXPECT_EQ(f.find("note")->second.content, "ä & = +");
    EXPECT_NE(Get(reqs[0].Headers, "Content-Type").find("multipart/form-data; boundary="),
              std::string::npos);
}

// Every kind of failure ends with a result that says what happened, never a hang.
TEST(HttpClient, FailuresAreReported)
{
    struct Case {
        const char* Name;
        int Status;
        bool Hold;
        bool ServerGone;
        bool Transferred;
        long StatusCode;
        bool TimedOut;
    };
    const Case cases[] = {
        {"error status", 500, false, false, true, 500, false},
        {"not found", 404, false, false, true, 404, false},
        {"answer held past the time-out", 200, true, false, false, 0, true},
        {"nobody listening", 200, false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto srv = std::make_unique<FakeHttpServer>();
        srv->SetDefault({c.Status, "body", c.Hold});
        const QString url = srv->Url("/x");
        if (c.ServerGone)
            srv.reset();
        THttpClient http;
        http.SetConnectTimeout(1000);
        http.SetTimeout(800);
        const THttpResponse r = http.Get(url);
        EXPECT_EQ(r.Transferred, c.Transferred);
        EXPECT_EQ(r.StatusCode, c.StatusCode);
        EXPECT_EQ(r.TimedOut, c.TimedOut);
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.Error.isEmpty(), c.Transferred) << r.Error.toStdString();
        EXPECT_FALSE(r.Describe().isEmpty());
    }
}

// What is kept of an answer is bounded: an error page is cut and keeps its status, a 2xx answer
// past the client's limit fails, and the rest of a flood is never read.
TEST(HttpClient, AnswersAreKeptOnlyUpToTheirBound)
{
    using Answer = tw::test::RawHttpServer::Answer;
    const uint64_t flood = 256ull << 20; // claims and sends 256 MB
    const std::string manyHeaders = [] {
        std::string h;
        for (int i = 0; h.size() < 400 * 1024; ++i)
            h += "X-Junk-" + std::to_string(i) + ": " + std::string(100, 'j') + "\r\n";
        return h;
    }();
    struct Row {
        const char* Name;
        Answer Reply;
        qint64 MaxBody; // 0: the client's default
        bool Download;
        bool Transferred;
        long Status;
        qsizetype BodySize;
        bool Truncated;
    } rows[] = {
        {"a small error page is kept whole", {404, "gone", 0, {}}, 0, false, true, 404, 4, false},
        {"a flooding error page is cut", {404, "", flood, {}}, 0, false, true, 404,
         THttpClient::MaxErrorBodyBytes, true},
        {"an error page of a download is cut as well", {500, "", flood, {}}, 0, true, true, 500,
         THttpClient::MaxErrorBodyBytes, true},
        {"an answer within the limit", {200, std::string(4000, 'a'), 0, {}}, 4096, false, true, 200, 4000,
         false},
        {"an answer past the limit fails", {200, "", flood, {}}, 4096, false, false, 0, 0, false},
        {"an answer past the default limit fails", {200, "", flood, {}}, 0, false, false, 0, 0, false},
        {"headers without end fail", {200, "OK", 0, manyHeaders}, 0, false, false, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        tw::test::RawHttpServer srv;
        srv.Script({row.Reply});
        THttpClient http;
        if (row.MaxBody > 0)
            http.SetMaxBodySize(row.MaxBody);
        const QString url = QStringLiteral("http://") + srv.HostPort() + "/x";
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const THttpResponse r = row.Download ? http.Download(url, &sink) : http.Get(url);
        EXPECT_EQ(r.Transferred, row.Transferred) << r.Error.toStdString();
        EXPECT_EQ(r.StatusCode, row.Status);
        EXPECT_EQ(r.Body.size(), row.BodySize);
        EXPECT_EQ(r.BodyTruncated, row.Truncated);
        EXPECT_EQ(sink.size(), 0);
        EXPECT_EQ(r.Error.isEmpty(), row.Transferred) << r.Error.toStdString();
        if (row.Reply.Flood) {
            EXPECT_LT(srv.Flooded(), flood) << "the flood was read to its end";
        }
    }
}

// The proxy is the one set on the client; the environment's proxy variables are never used.
TEST(HttpClient, UsesOnlyItsOwnProxy)
{
    FakeHttpServer proxy;
    FakeHttpServer direct;
    // A port where nothing answers.
    const tw::test::TEnvGuard lower("http_proxy", QByteArray("http://127.0.0.1:9"));
    const tw::test::TEnvGuard upper("HTTP_PROXY", QByteArray("http://127.0.0.1:9"));

    THttpClient http;
    http.SetConnectTimeout(2000);
    THttpResponse r = http.Get(direct.Url("/direct"));
    EXPECT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_EQ(direct.Count(), 1u);

    http.ProxyParams = {"127.0.0.1", quint16(proxy.Port())};
    r = http.Get("http://events.tallowick.example/generateEvent.php?a=1");
    EXPECT_TRUE(r.Ok()) << r.Describe().toStdString();
    const auto reqs = proxy.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Target, "http://events.tallowick.example/generateEvent.php?a=1");

    http.ProxyParams = {};
    r = http.Get(direct.Url("/again"));
    EXPECT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_EQ(direct.Count(), 2u);
}

TEST(HttpClient, ProgressHookCanAbort)
{
    FakeHttpServer srv;
    THttpClient http;
    int calls = 0;
    http.SetProgress([&](qint64, qint64, qint64, qint64) { return ++calls < 1; });
    const THttpResponse r = http.Post(srv.Url("/big"), QByteArray(4 << 20, 'x'), "text/plain");
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(r.Transferred);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(HttpClient, EncodeComponentKeepsOnlyUnreserved)
{
    const struct {
        QString In;
        QByteArray Out;
    } cases[] = {
        {"plain-._~09AZaz", "plain-._~09AZaz"},
        {"HP & Co = #1 + more", "HP%20%26%20Co%20%3D%20%231%20%2B%20more"},
        {"Büro/Drucker?%", "B%C3%BCro%2FDrucker%3F%25"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpEncodeComponent(c.In), c.Out) << c.In.toStdString();
}

// A server whose certificate nobody vouches for is refused before any request goes out.
TEST(HttpClient, RefusesAnUntrustedCertificate)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    ASSERT_TRUE(key && cert);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

    httplib::SSLServer srv(cert.get(), key.get());
    ASSERT_TRUE(srv.is_valid());
    int requests = 0;
    srv.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("secret", "text/plain");
    });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread t([&] { srv.listen_after_bind(); });
    while (!srv.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    THttpClient http;
    http.SetTimeout(5000);
    const THttpResponse r = http.Get(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    srv.stop();
    t.join();

    EXPECT_FALSE(r.Transferred);
    EXPECT_EQ(r.CurlCode, int(CURLE_PEER_FAILED_VERIFICATION)) << r.Error.toStdString();
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_EQ(requests, 0);
}

TEST(HttpClient, StatusTextAndFormBodies)
{
    FakeHttpServer srv;
    srv.SetDefault({404, "nope", false});
    THttpClient http;
    THttpResponse r = http.Get(srv.Url("/missing"));
    ASSERT_TRUE(r.Transferred);
    EXPECT_EQ(r.StatusText, "Not Found");
    http.SetConnectTimeout(2000);
    r = http.Get("http://127.0.0.1:1/closed");
    EXPECT_FALSE(r.Transferred);
    EXPECT_TRUE(r.StatusText.isEmpty());

    EXPECT_EQ(HttpFormEncode({{"a b", "1&2=3"}, {"code", "x+y/\xC3\xBC"}, {"e", ""}}),
              "a%20b=1%262%3D3&code=x%2By%2F%C3%BC&e=");
}
