#include "cloud/U_ResumableUpload.h"

#include "cloud/U_CloudJson.h"
#include "cloud/U_CloudSettings.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWPrinterCommon.h"

#include <exception>

namespace {

// The address without its query for the log (a session address carries its upload id there).
QString LogAddress(const QString& AUrl)
{
    const qsizetype q = AUrl.indexOf('?');
    return q < 0 ? AUrl : AUrl.left(q);
}

// The byte after the last one a 308 answer's "Range: bytes=0-N" confirms: N + 1; 0 when the
// server holds nothing yet (no header, or one without '-'). Throws for a value that is no count.
qint64 NextByteOf(const QByteArray& ARange)
{
    const qsizetype dash = ARange.lastIndexOf('-');
    if (dash < 0)
        return 0;
    bool ok = false;
    const qint64 last = ARange.mid(dash + 1).trimmed().toLongLong(&ok);
    if (!ok || last < 0)
        throw ECloudError("The server reported an unreadable range");
    return last + 1;
}

} // namespace

void TResumableUpload::PrepareClient(THttpClient& AHttp, const QString& AUrl)
{
    // The token goes with every request.
    PrepareHttpsClient(AHttp, AUrl, fTimeoutMs, fUserAgent);
    // A cancel must not wait for a slow server to answer the chunk under way.
    AHttp.SetProgress([this](qint64, qint64, qint64, qint64) { return !Stopped(); });
}

QByteArray JsonAsciiString(const QString& AText)
{
    QByteArray out;
    out.reserve(AText.size() + 2);
    out += '"';
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == '"')
            out += "\\\"";
        else if (u == '\\')
            out += "\\\\";
        else if (u < 0x20 || u >= 0x7F)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')).toLatin1();
        else
            out += char(u);
    }
    out += '"';
    return out;
}

TResumableUpload::TResumableUpload()
    : fApiHost(CloudSetting(CLOUD_GOOGLE_API_HOST, DEFAULT_GOOGLE_API_HOST)),
      fTimeoutMs(CloudIntSetting(CLOUD_REQUEST_TIMEOUT, DEFAULT_CLOUD_REQUEST_TIMEOUT_MS))
{
}

TResumableUpload::~TResumableUpload() = default;

void TResumableUpload::UploadFile(const QString& FileName, const QString& MimeType, QIODevice* Stream)
{
    TUploadParams p;
    p.FileName = FileName;
    p.MimeType = MimeType;
    UploadFile(p, Stream);
}

void TResumableUpload::UploadFile(TUploadParams& UploadParams, QIODevice* Stream)
{
    FParams = UploadParams;
    FStream = Stream;
    fSuccess = false;
    fFileUrl.clear();
    // A session address passed in is not resumed: its state is unknown, a new session is safe.
    FParams.FileURL.clear();
    if (!FStream || FParams.MimeType.isEmpty() || FAuthToken.isEmpty()) {
        UploadParams = FParams;
        throw ECloudError("Unable to prepare data");
    }
    FParams.FileURL = OpenSession();
    FTransmitted = 0;
    if (FParams.FileURL.isEmpty()) {
        UploadParams = FParams;
        throw ECloudError("Internal error loading file (2)");
    }
    try {
        SendChunks();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Resumable upload: %1").arg(QString::fromUtf8(e.what())));
        fSuccess = false;
        UploadParams = FParams;
        throw ECloudError("Internal error loading file (1)");
    }
    UploadParams = FParams;
}

QString TResumableUpload::OpenSession()
{
    const QString url = fApiHost + QStringLiteral("/upload/drive/v2/files?uploadType=resumable");
    // File names on this system may hold quotes and backslashes: the name is a JSON string.
    const QByteArray body = "{\r\n  \"title\": " + JsonAsciiString(FParams.FileName) + "\r\n}\r\n";
    bool refreshed = false;
    for (;;) {
        THttpClient http;
        PrepareClient(http, url);
        const THttpHeaders headers{
            {"Authorization", "Bearer " + FAuthToken.toUtf8()},
            {"X-Upload-Content-Type", FParams.MimeType.toUtf8()},
            {"X-Upload-Content-Length", QByteArray::number(FStream->size())}};
        const THttpResponse r = http.Post(url, body, "application/json; charset=UTF-8", headers);
        WriteDebugLog(QStringLiteral("POST %1: %2").arg(LogAddress(url), r.Describe()));
        if (!r.Transferred)
            throw ECloudError("Error sending request");
        if (r.StatusCode == 401 && !refreshed && fOnRefreshToken) {
            refreshed = true;
            const QString token = fOnRefreshToken();
            if (!token.isEmpty()) {
                FAuthToken = token;
                continue;
            }
        }
        if (r.StatusCode != 200)
            throw ECloudError(QStringLiteral("Error opening session: %1 - %2")
                                  .arg(r.StatusCode)
                                  .arg(r.StatusText)
                                  .toStdString());
        const QString location = QString::fromUtf8(r.Header("Location")).trimmed();
        // The token goes wherever this address points: only to a web address.
        if (!location.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
            !location.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            return {};
        return location;
    }
}

void TResumableUpload::SendChunks()
{
    const qint64 size = FStream->size();
    int stalled = 0;
    bool refreshed = false;
    TStatus status = teUnknown;
    for (;;) {
        const qint64 chunkLen = qMin(ChunkSize, size - FTransmitted);
        if (!FStream->seek(FTransmitted))
            throw ECloudError("The file cannot be read");
        const QByteArray chunk = FStream->read(chunkLen);
        if (chunk.size() != chunkLen)
            throw ECloudError("The file cannot be read");

        // An empty file has no first and last byte: the protocol's form names only the size.
        const QByteArray range =
            size == 0 ? QByteArray("bytes */0")
                      : "bytes " + QByteArray::number(FTransmitted) + '-' +
                            QByteArray::number(FTransmitted + chunkLen - 1) + '/' +
                            QByteArray::number(size);
        THttpClient http;
        PrepareClient(http, FParams.FileURL);
        const THttpHeaders headers{{"Authorization", "Bearer " + FAuthToken.toUtf8()},
                                   {"Content-Type", FParams.MimeType.toUtf8()},
                                   {"Content-Range", range}};
        const THttpResponse r = http.Request("PUT", FParams.FileURL, chunk, headers);
        WriteDebugLog(QStringLiteral("PUT %1 (%2): %3")
                          .arg(LogAddress(FParams.FileURL), QString::fromLatin1(range), r.Describe()));

        if (Stopped()) {
            FTerminate = true;
            status = teAbortByUser;
        } else {
            if (!r.Transferred)
                throw ECloudError("Error sending request");
            const long code = r.StatusCode;
            fLastAnswer = QStringLiteral("HTTP %1 %2\n%3")
                              .arg(code)
                              .arg(r.StatusText, QString::fromUtf8(r.Body.left(2048)));
            if (code == 401 && !refreshed && fOnRefreshToken) {
                refreshed = true;
                const QString token = fOnRefreshToken();
                if (!token.isEmpty()) {
                    FAuthToken = token;
                    continue;
                }
            }
            if (code == 308) {
                const qint64 sentUpTo = FTransmitted + chunkLen;
                const qint64 next = NextByteOf(r.Header("Range"));
                // The server cannot hold bytes it was never sent, and a 308 for the whole file
                // leaves the upload unfinished for good.
                if (next > sentUpTo || (size > 0 && next >= size))
                    throw ECloudError("The server reported a range outside the upload");
                stalled = next > FTransmitted ? 0 : stalled + 1;
                if (stalled >= MaxStalledTries)
                    throw ECloudError("The server takes no more data");
                FTransmitted = next;
                status = teWork;
            } else if (code == 200 || code == 201) {
                // A finished upload is described by its answer; without one nothing says the
                // file arrived.
                if (r.Body.trimmed().isEmpty())
                    throw ECloudError("The server's answer is empty");
                FTransmitted = size;
                FParams.XMLContent = QString::fromUtf8(r.Body);
                fFileUrl = JsonText(ParseJsonObject(FParams.XMLContent), "alternateLink");
                status = teDone;
            } else if (code == 404 || code == 410 || code == 503) {
                status = teAbortByServer;
            } else {
                status = teUnknown;
            }
        }
        if (FOnProgress)
            FOnProgress(size, FTransmitted);
        if (FOnThreadStatus)
            FOnThreadStatus(status, FParams);
        fSuccess = status == teDone;
        if (status != teWork)
            return;
    }
}
