// Downloads to a file through the HTTP client: only a 2xx body reaches the file, progress and
// abort, a dropped connection, and TLS with a private authority.
#include "../stats/FakeHttpServer.h"
#include "TestTls.h"
#include "foundation/U_HttpClient.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

TEST(HttpDownload, OnlyASuccessfulBodyReachesTheSink)
{
    FakeHttpServer server;
    THttpClient http;
    server.Script({{200, "installer bytes"}, {404, "<html>not here</html>"}});
    QBuffer ok;
    ok.open(QIODevice::WriteOnly);
    THttpResponse r = http.Download(server.Url(QStringLiteral("/a")), &ok);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(ok.data(), QByteArray("installer bytes"));
    EXPECT_TRUE(r.Body.isEmpty());

    QBuffer error;
    error.open(QIODevice::WriteOnly);
    r = http.Download(server.Url(QStringLiteral("/b")), &error);
    EXPECT_EQ(r.StatusCode, 404);
    EXPECT_TRUE(error.data().isEmpty());
    EXPECT_EQ(r.Body, QByteArray("<html>not here</html>"));
}

TEST(HttpDownload, ProgressAbortAndDroppedConnection)
{
    FakeHttpServer server;
    THttpClient http;
    const std::string body(64 * 1024, 'x');
    FakeHttpServer::Answer slow{200, body};
    slow.ChunkDelayMs = 20;
    slow.ChunkSize = 4096;
    server.SetDefault(slow);
    qint64 total = 0, now = 0;
    http.SetProgress([&](qint64, qint64, qint64 DownTotal, qint64 DownNow) {
        total = DownTotal;
        now = DownNow;
        return DownNow < 16 * 1024; // give up a quarter of the way
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    THttpResponse r = http.Download(server.Url(QStringLiteral("/slow")), &sink);
    EXPECT_FALSE(r.Transferred);
    EXPECT_EQ(total, qint64(body.size()));
    EXPECT_GE(now, 16 * 1024);
    EXPECT_LT(sink.data().size(), qsizetype(body.size()));

    http.SetProgress({});
    FakeHttpServer::Answer drop{200, body};
    drop.Drop = true;
    server.SetDefault(drop);
    QBuffer part;
    part.open(QIODevice::WriteOnly);
    r = http.Download(server.Url(QStringLiteral("/drop")), &part);
    EXPECT_FALSE(r.Transferred);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(HttpDownload, WriteFailureEndsTheTransfer)
{
    FakeHttpServer server;
    server.SetDefault({200, "data"});
    THttpClient http;
    QFile closed(QStringLiteral("/nonexistent/never"));
    THttpResponse r = http.Download(server.Url(QStringLiteral("/a")), &closed);
    EXPECT_FALSE(r.Transferred);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("could not write"))) << r.Error.toStdString();
}

TEST(HttpDownload, TlsWithAPrivateAuthority)
{
    QTemporaryDir dir;
    const auto cert = tw::test::MakeLoopbackCertificate(dir.path());
    FakeHttpServer server(cert.CertFile.toStdString(), cert.KeyFile.toStdString());
    server.SetDefault({200, "secure"});
    THttpClient http;
    // Not trusted by the system's store: refused.
    THttpResponse r = http.Get(server.Url(QStringLiteral("/x")));
    EXPECT_FALSE(r.Transferred);
    THttpClient::SetCaFile(cert.CertFile);
    r = http.Get(server.Url(QStringLiteral("/x")));
    THttpClient::SetCaFile(QString());
    EXPECT_TRUE(r.Ok()) << r.Describe().toStdString();
    EXPECT_EQ(r.Body, QByteArray("secure"));
}
