#pragma once
// The one HTTP client of the program: a small owner of one libcurl easy handle.
//
// Every request has a connect time-out and a total time-out; TLS peers are always verified; the
// proxy is exactly the one set on the client (an empty host means a direct connection, the
// environment's proxy variables are never used). TLS 1.2 is the oldest version spoken. Outcomes are returned as a THttpResponse whose
// code and error text are taken right after the transfer.
//
// Threads: an instance belongs to one thread at a time (it keeps its connection for reuse);
// create one instance per thread. Different instances may run at once on different threads.

#include "foundation/U_IEProxy.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>

/// Name/value pairs sent as request headers or received as response headers.
using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

/// The outcome of one request.
struct THttpResponse {
    /// True when an answer arrived (whatever its status); false for connection failures,
    /// time-outs, TLS failures, aborts and bad addresses.
    bool Transferred = false;
    /// HTTP status of the answer, 0 when none arrived.
    long StatusCode = 0;
    /// The reason phrase of the answer's status line ("Not Found"); empty when none arrived or
    /// the server sent none (HTTP/2 has none).
    QString StatusText;
    /// The answer's body, as received (may be empty).
    QByteArray Body;
    /// The answer's headers in the order received (names as sent by the server).
    THttpHeaders Headers;
    /// libcurl's result code (0 = CURLE_OK) and its error text; empty on success.
    int CurlCode = 0;
    QString Error;
    /// True when the transfer ended because a time-out elapsed.
    bool TimedOut = false;
    /// True when the answer was an error page longer than the client keeps of one: Body holds
    /// its start, and the rest was never read.
    bool BodyTruncated = false;

    /// An answer arrived with a 2xx status.
    bool Ok() const { return Transferred && StatusCode >= 200 && StatusCode < 300; }
    /// First header of that name (case-insensitive), empty when absent.
    QByteArray Header(const QByteArray& Name) const;
    /// One line for logs: "HTTP 404" or the transfer error.
    QString Describe() const;
};

/// One part of a multipart/form-data body. With FileName set the part is a file upload.
struct THttpFormPart {
    QString Name;
    QByteArray Data;
    QString FileName;    // empty: a plain field
    QString ContentType; // empty: libcurl's default for the kind of part
};

/// Called during a transfer with the bytes sent/received so far and their totals (0 when not
/// known). Returning false aborts the transfer (the response then has CurlCode of an abort).
/// Runs on the thread that called the request.
using THttpProgress = std::function<bool(qint64 UpTotal, qint64 UpNow, qint64 DownTotal,
                                         qint64 DownNow)>;

class THttpClient {
public:
    /// Default time-outs, in milliseconds.
    static constexpr int DefaultConnectTimeoutMs = 10000;
    static constexpr int DefaultTimeoutMs = 60000;

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    /// Time-outs for the following requests. Values below 1 ms are raised to 1 ms: a request
    /// without a time-out is never made.
    void SetConnectTimeout(int Ms);
    void SetTimeout(int Ms);
    int ConnectTimeout() const { return fConnectTimeoutMs; }
    int Timeout() const { return fTimeoutMs; }

    /// What is kept of an answer in memory. An error page (a status outside 2xx) is cut after
    /// MaxErrorBodyBytes and the answer still counts as transferred with its status; a 2xx
    /// answer longer than the limit set here fails the request ("answer too large"), as a cut
    /// answer would be read as a whole one. Download's sink is not limited here.
    static constexpr qint64 MaxErrorBodyBytes = 64 * 1024;
    static constexpr qint64 DefaultMaxBodyBytes = 16 * 1024 * 1024;
    void SetMaxBodySize(qint64 Bytes) { fMaxBodyBytes = std::max<qint64>(0, Bytes); }
    qint64 MaxBodySize() const { return fMaxBodyBytes; }

    /// User-Agent header; empty sends none.
    void SetUserAgent(const QString& Agent) { fUserAgent = Agent; }
    QString UserAgent() const { return fUserAgent; }

    /// The proxy for the following requests; an empty ProxyServer goes direct. SetIEProxy(Url,
    /// &Client.ProxyParams) fills it from the user's settings for a request's address.
    TProxyParams ProxyParams;

    /// Headers sent with every following request, before the per-request ones.
    void SetDefaultHeaders(const THttpHeaders& Headers) { fDefaultHeaders = Headers; }

    /// The certificate authorities every client trusts, as a PEM file; empty (the default) is the
    /// system's store. For a private authority such as the one of a test's loopback server.
    static void SetCaFile(const QString& PemFile);
    static QString CaFile();

    /// Follow redirects (at most 10, to http/https only). Off by default.
    void SetFollowRedirects(bool Follow) { fFollowRedirects = Follow; }
    /// Speak https only, redirects included: a plain http address or a redirect to one fails
    /// (CurlCode of an unsupported protocol) before anything is sent. Off by default.
    void SetHttpsOnly(bool Only) { fHttpsOnly = Only; }
    bool HttpsOnly() const { return fHttpsOnly; }

    /// Progress/abort hook for the following requests; empty to remove it.
    void SetProgress(THttpProgress Progress) { fProgress = std::move(Progress); }

    THttpResponse Get(const QString& Url, const THttpHeaders& Headers = {});
    /// GET whose body goes into Sink as it arrives (a download to a file) instead of the
    /// response's Body. Only the body of a 2xx answer reaches Sink: an error page stays in Body.
    /// A failed write to Sink ends the transfer (CurlCode of a write error, Error says so).
    THttpResponse Download(const QString& Url, QIODevice* Sink, const THttpHeaders& Headers = {});
    /// POST of a ready body; ContentType empty sends none of our own.
    THttpResponse Post(const QString& Url, const QByteArray& Body, const QByteArray& ContentType,
                       const THttpHeaders& Headers = {});
    /// POST of a multipart/form-data body built by libcurl (boundary chosen by libcurl).
    THttpResponse PostForm(const QString& Url, const QList<THttpFormPart>& Parts,
                           const THttpHeaders& Headers = {});
    /// Any method with an optional body (PUT, PATCH, DELETE, ...).
    THttpResponse Request(const QByteArray& Method, const QString& Url, const QByteArray& Body,
                          const THttpHeaders& Headers = {});

private:
    struct Impl;
    THttpResponse Perform(const QByteArray& Method, const QString& Url, const QByteArray* Body,
                          const QList<THttpFormPart>* Parts, const THttpHeaders& Headers,
                          QIODevice* Sink = nullptr);

    std::unique_ptr<Impl> fImpl;
    int fConnectTimeoutMs = DefaultConnectTimeoutMs;
    int fTimeoutMs = DefaultTimeoutMs;
    qint64 fMaxBodyBytes = DefaultMaxBodyBytes;
    QString fUserAgent;
    THttpHeaders fDefaultHeaders;
    bool fFollowRedirects = false;
    bool fHttpsOnly = false;
    THttpProgress fProgress;
};

/// Percent-encodes one query value or path piece: every byte of its UTF-8 form except
/// A-Z a-z 0-9 - . _ ~ becomes %XX, so '&', '=', '+', '#', blanks and non-ASCII letters arrive
/// as written.
QByteArray HttpEncodeComponent(const QString& Value);

/// An application/x-www-form-urlencoded body: each name and value percent-encoded on its own
/// (HttpEncodeComponent), pairs joined with '&', in the order given.
QByteArray HttpFormEncode(const QList<QPair<QString, QString>>& Fields);

/// Shapes AHttp for one request of the program to one of its services (the cloud logins and
/// uploads, the update site): redirects followed but https only, redirects included, since what
/// travels carries tokens or decides what is downloaded and started; the whole request within
/// ATimeoutMs and the connection within that or DefaultConnectTimeoutMs, whichever is shorter;
/// the user's proxy for AUrl; AUserAgent when not empty. A caller's own time-out, headers or
/// progress hook are set after it.
void PrepareHttpsClient(THttpClient& AHttp, const QString& AUrl, int ATimeoutMs,
                        const QString& AUserAgent);
