#include "foundation/U_HttpClient.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlMimePtr = std::unique_ptr<curl_mime, CurlMimeDeleter>;

// curl_global_init is not thread-safe on every build of libcurl; run it once before the first
// handle of any thread exists, and never clean up (handles may live until exit).
void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    THttpResponse* Response = nullptr;
    const THttpProgress* Progress = nullptr;
    CURL* Easy = nullptr;
    QIODevice* Sink = nullptr;
    bool SinkFailed = false;
    qint64 MaxBody = 0;
    qint64 HeaderBytes = 0;
    bool BodyTooLarge = false;   // a 2xx answer past the limit
    bool ErrorPageCut = false;   // an error page past MaxErrorBodyBytes
    bool HeadersTooLarge = false;
};

// Headers are kept whole; a server that sends more than this is not one we talk to.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;

size_t WriteBody(char* Data, size_t Size, size_t Count, void* User)
{
    auto* t = static_cast<Transfer*>(User);
    const qsizetype n = qsizetype(Size * Count);
    long status = 0;
    curl_easy_getinfo(t->Easy, CURLINFO_RESPONSE_CODE, &status);
    const bool errorPage = status < 200 || status >= 300;
    if (t->Sink && !errorPage) {
        if (t->Sink->write(Data, n) != n) {
            t->SinkFailed = true;
            return 0; // ends the transfer with CURLE_WRITE_ERROR
        }
        return Size * Count;
    }
    const qint64 limit = errorPage ? std::min(t->MaxBody, THttpClient::MaxErrorBodyBytes)
                                   : t->MaxBody;
    QByteArray& body = t->Response->Body;
    if (body.size() + n > limit) {
        // Returning short ends the transfer: the rest of the answer is never read.
        if (errorPage) {
            body.append(Data, qsizetype(std::max<qint64>(0, limit - body.size())));
            t->ErrorPageCut = true;
        } else {
            t->BodyTooLarge = true;
        }
        return 0;
    }
    body.append(Data, n);
    return Size * Count;
}

std::mutex CaFileLock;
QString CaFileName;

size_t WriteHeader(char* Data, size_t Size, size_t Count, void* User)
{
    auto* t = static_cast<Transfer*>(User);
    t->HeaderBytes += qint64(Size * Count);
    if (t->HeaderBytes > kMaxHeaderBytes) {
        t->HeadersTooLarge = true;
        return 0;
    }
    const QByteArray line = QByteArray(Data, qsizetype(Size * Count)).trimmed();
    // A new status line starts a new answer (after a redirect or an interim 1xx): keep only the
    // headers of the last one.
    if (line.startsWith("HTTP/")) {
        t->Response->Headers.clear();
        // "HTTP/1.1 404 Not Found": the reason phrase follows the second blank.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->Response->StatusText =
            second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1).trimmed());
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->Response->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return Size * Count;
}

int OnProgress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal,
               curl_off_t UlNow)
{
    auto* t = static_cast<Transfer*>(User);
    if (t->Progress && *t->Progress && !(*t->Progress)(UlTotal, UlNow, DlTotal, DlNow))
        return 1; // aborts with CURLE_ABORTED_BY_CALLBACK
    return 0;
}

bool AppendHeader(CurlSlistPtr& List, const QByteArray& Line)
{
    curl_slist* next = curl_slist_append(List.get(), Line.constData());
    if (!next)
        return false;
    (void)List.release(); // curl_slist_append returns the same head (or a new one for an empty list)
    List.reset(next);
    return true;
}

} // namespace

struct THttpClient::Impl {
    CurlEasyPtr Easy;
};

QByteArray THttpResponse::Header(const QByteArray& Name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(Name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString THttpResponse::Describe() const
{
    if (!Transferred)
        return Error.isEmpty() ? QStringLiteral("no answer") : Error;
    return QStringLiteral("HTTP %1").arg(StatusCode);
}

THttpClient::THttpClient() : fImpl(std::make_unique<Impl>())
{
    GlobalInitOnce();
}

THttpClient::~THttpClient() = default;

void THttpClient::SetConnectTimeout(int Ms) { fConnectTimeoutMs = std::max(1, Ms); }
void THttpClient::SetTimeout(int Ms) { fTimeoutMs = std::max(1, Ms); }

THttpResponse THttpClient::Get(const QString& Url, const THttpHeaders& Headers)
{
    return Perform("GET", Url, nullptr, nullptr, Headers);
}

THttpResponse THttpClient::Download(const QString& Url, QIODevice* Sink, const THttpHeaders& Headers)
{
    return Perform("GET", Url, nullptr, nullptr, Headers, Sink);
}

void THttpClient::SetCaFile(const QString& PemFile)
{
    std::lock_guard lock(CaFileLock);
    CaFileName = PemFile;
}

QString THttpClient::CaFile()
{
    std::lock_guard lock(CaFileLock);
    return CaFileName;
}

THttpResponse THttpClient::Post(const QString& Url, const QByteArray& Body,
                                const QByteArray& ContentType, const THttpHeaders& Headers)
{
    THttpHeaders all;
    if (!ContentType.isEmpty())
        all.append({"Content-Type", ContentType});
    all += Headers;
    return Perform("POST", Url, &Body, nullptr, all);
}

THttpResponse THttpClient::PostForm(const QString& Url, const QList<THttpFormPart>& Parts,
                                    const THttpHeaders& Headers)
{
    return Perform("POST", Url, nullptr, &Parts, Headers);
}

THttpResponse THttpClient::Request(const QByteArray& Method, const QString& Url,
                                   const QByteArray& Body, const THttpHeaders& Headers)
{
    return Perform(Method.toUpper(), Url, &Body, nullptr, Headers);
}

THttpResponse THttpClient::Perform(const QByteArray& Method, const QString& Url,
                                   const QByteArray* Body, const QList<THttpFormPart>* Parts,
                                   const THttpHeaders& Headers, QIODevice* Sink)
{
    THttpResponse r;
    if (!fImpl->Easy) {
        fImpl->Easy.reset(curl_easy_init());
        if (!fImpl->Easy) {
            r.CurlCode = CURLE_FAILED_INIT;
            r.Error = QStringLiteral("HTTP client could not be created");
            return r;
        }
    } else {
        // Forget every option of the previous request but keep its connection and caches.
        curl_easy_reset(fImpl->Easy.get());
    }
    CURL* h = fImpl->Easy.get();

    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t{&r, &fProgress, h, Sink};
    t.MaxBody = fMaxBodyBytes;
    const QByteArray caFile = CaFile().toUtf8();
    const QByteArray url = Url.toUtf8();
    const QByteArray agent = fUserAgent.toUtf8();
    const QByteArray proxy = ProxyParams.ProxyServer.toUtf8();

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // required for time-outs in threaded programs
    const char* protocols = fHttpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(fConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(fTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // TLS 1.0 and 1.1 are withdrawn (RFC 8996); the services we talk to speak 1.2 and 1.3.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // An empty proxy string switches proxies off, including the environment's http_proxy: the
    // program follows only the user's own proxy setting.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty() && ProxyParams.ProxyPort != 0)
        curl_easy_setopt(h, CURLOPT_PROXYPORT, long(ProxyParams.ProxyPort));
    if (!agent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
    if (fFollowRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    if (fProgress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    }

    CurlSlistPtr headers;
    bool headersOk = true;
    for (const auto& list : {fDefaultHeaders, Headers})
        for (const auto& hd : list)
            headersOk = headersOk && AppendHeader(headers, hd.first + ": " + hd.second);
    // Without this libcurl waits up to a second for "100 Continue" before sending larger bodies.
    if (Body || Parts)
        headersOk = headersOk && AppendHeader(headers, "Expect:");
    if (!headersOk) {
        r.CurlCode = CURLE_OUT_OF_MEMORY;
        r.Error = QStringLiteral("out of memory");
        return r;
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CurlMimePtr mime;
    if (Parts) {
        mime.reset(curl_mime_init(h));
        for (const THttpFormPart& p : *Parts) {
            curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
            if (!part) {
                r.CurlCode = CURLE_OUT_OF_MEMORY;
                r.Error = QStringLiteral("out of memory");
                return r;
            }
            curl_mime_name(part, p.Name.toUtf8().constData());
            curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
            if (!p.FileName.isEmpty())
                curl_mime_filename(part, p.FileName.toUtf8().constData());
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.toUtf8().constData());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        if (Method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, Method.constData());
    } else if (Body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, Body->constData());
        if (Method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, Method.constData());
    } else if (Method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (Method != "GET")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, Method.constData());
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    r.CurlCode = int(rc);
    // An error page cut short is still the server's answer: its status is what callers read.
    r.BodyTruncated = t.ErrorPageCut && !t.HeadersTooLarge;
    if (r.BodyTruncated)
        r.CurlCode = CURLE_OK;
    r.Transferred = r.CurlCode == CURLE_OK;
    r.StatusCode = r.Transferred ? status : 0;
    if (!r.Transferred)
        r.StatusText.clear();
    if (t.BodyTooLarge)
        r.Body.clear();
    r.TimedOut = rc == CURLE_OPERATION_TIMEDOUT;
    if (t.HeadersTooLarge)
        r.Error = QStringLiteral("the answer's headers are larger than %1 bytes").arg(kMaxHeaderBytes);
    else if (t.BodyTooLarge)
        r.Error = QStringLiteral("the answer is larger than %1 bytes").arg(fMaxBodyBytes);
    else if (r.BodyTruncated)
        r.Error.clear();
    else if (t.SinkFailed)
        r.Error = QStringLiteral("could not write the received data: ") + Sink->errorString();
    else if (rc != CURLE_OK)
        r.Error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return r;
}

QByteArray HttpEncodeComponent(const QString& Value)
{
    return QUrl::toPercentEncoding(Value);
}

QByteArray HttpFormEncode(const QList<QPair<QString, QString>>& Fields)
{
    QByteArray body;
    for (const auto& f : Fields) {
        if (!body.isEmpty())
            body += '&';
        body += HttpEncodeComponent(f.first) + '=' + HttpEncodeComponent(f.second);
    }
    return body;
}

void PrepareHttpsClient(THttpClient& AHttp, const QString& AUrl, int ATimeoutMs,
                        const QString& AUserAgent)
{
    AHttp.SetFollowRedirects(true);
    AHttp.SetHttpsOnly(true);
    AHttp.SetTimeout(ATimeoutMs);
    AHttp.SetConnectTimeout(std::min(ATimeoutMs, THttpClient::DefaultConnectTimeoutMs));
    SetIEProxy(AUrl, &AHttp.ProxyParams);
    if (!AUserAgent.isEmpty())
        AHttp.SetUserAgent(AUserAgent);
}
