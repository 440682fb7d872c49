#include "cloud/U_TWUploader.h"

#include "cloud/U_CloudJson.h"
#include "cloud/U_CloudSettings.h"
#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "cloud/U_ResumableUpload.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <limits>

namespace {

const QString kErrorCaption = QStringLiteral("Error");

// How fast a whole-file upload must at least go before its time-out ends it (16 KiB/s).
constexpr qint64 kSlowestUploadBytesPerSecond = 16384;

} // namespace

TTWUploader::TTWUploader(QObject* AParent)
    : QThread(AParent),
      fTimeoutMs(CloudIntSetting(CLOUD_REQUEST_TIMEOUT, DEFAULT_CLOUD_REQUEST_TIMEOUT_MS))
{
    SetFreeOnTerminate(true);
}

TTWUploader::~TTWUploader()
{
    // Never destroy a running thread: break its transfer off and let it end first.
    if (isRunning()) {
        Cancel(false);
        wait();
    }
}

void TTWUploader::SetFreeOnTerminate(bool V)
{
    if (V == fFreeOnTerminate)
        return;
    fFreeOnTerminate = V;
    if (V)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TTWUploader::Cancel(bool /*AUser*/)
{
    fCancelled = true;
    requestInterruption();
}

QString TTWUploader::ServiceName(E_Service AService)
{
    switch (AService) {
    case svDropbox:
        return QStringLiteral("Dropbox");
    case svEvernote:
        return QStringLiteral("Evernote");
    case svGoogleDocs:
        return QStringLiteral("Google Drive");
    }
    return {};
}

QByteArray TTWUploader::DropboxApiArg(const QString& AName)
{
    return "{\"path\": " + JsonAsciiString(QStringLiteral("/") + AName) + ", \"autorename\": true}";
}

bool TTWUploader::UploadError(const QString& AText, const QString& AErrMsg)
{
    CloudMessageBox(AText + QStringLiteral("\n\n") + AErrMsg, QString::fromLatin1(CLOUD_APP_CAPTION),
                    TCloudMsgIcon::Warning);
    return false;
}

void TTWUploader::ShowUploadFailure(const QString& AText)
{
    WriteDebugLog(AText);
    CloudMessageBox(AText, kErrorCaption, TCloudMsgIcon::Error);
}

bool TTWUploader::ProgressRelay(qint64 AWorkCount, qint64 AWorkCountMax)
{
    if (isInterruptionRequested())
        return false; // breaks the request off; fCancelled keeps every message away
    if (fOnProgress)
        fOnProgress(AWorkCount, AWorkCountMax);
    return true;
}

void TTWUploader::run()
{
    bool ok = false;
    QFile file(fFilename);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!fCancelled)
            ShowUploadFailure(FormatText(_("Error during upload: %s"), {file.errorString()}));
        fSuccess = false;
        return;
    }
    try {
        switch (fService) {
        case svDropbox:
            ok = UploadDropbox(file);
            break;
        case svGoogleDocs:
            ok = UploadGoogleDrive(file);
            break;
        default:
            ShowUploadFailure(_("Invalid service"));
            ok = false;
            break;
        }
    } catch (const std::exception& e) {
        ok = false;
        if (!fCancelled)
            ShowUploadFailure(FormatText(_("Error during upload: %s"), {QString::fromUtf8(e.what())}));
    }
    file.close();
    fSuccess = fSuccess && ok && !fCancelled;
}

bool TTWUploader::UploadDropbox(QFile& AFile)
{
    fContentType = QStringLiteral("application/octet-stream");
    const QByteArray body = AFile.readAll();
    if (body.size() != AFile.size())
        throw ECloudError(AFile.errorString().toStdString());
    const QString url = fAccount.Host + QStringLiteral("/2/files/upload");
    const QString name = QFileInfo(fFilename).fileName();

    THttpClient http;
    // The token goes with every request.
    PrepareHttpsClient(http, url, fTimeoutMs, UserAgent);
    // The whole upload gets its time on top, by the body's size at the slowest rate we allow.
    const qint64 timeout =
        qint64(fTimeoutMs) + body.size() * 1000 / kSlowestUploadBytesPerSecond;
    http.SetTimeout(int(qMin<qint64>(timeout, std::numeric_limits<int>::max())));
    // Both directions report; each announces its own size (the body, then the answer).
    http.SetProgress([this](qint64 UpTotal, qint64 UpNow, qint64 DownTotal, qint64 DownNow) {
        if (DownTotal > 0 || DownNow > 0) {
            fWorkCountMax = DownTotal;
            return ProgressRelay(DownNow, DownTotal);
        }
        fWorkCountMax = UpTotal;
        return ProgressRelay(UpNow, UpTotal);
    });

    THttpResponse r;
    bool refreshed = false;
    QString token = fAccount.AccessToken ? fAccount.AccessToken() : QString();
    for (;;) {
        const THttpHeaders headers{{"Content-Type", fContentType.toUtf8()},
                                   {"Authorization", "Bearer " + token.toUtf8()},
                                   {"Dropbox-API-Arg", DropboxApiArg(name)}};
        r = http.Request("POST", url, body, headers);
        WriteDebugLog(QStringLiteral("POST %1: %2").arg(url, r.Describe()));
        if (r.Transferred && r.StatusCode == 401 && !refreshed && fAccount.RefreshAccessToken &&
            !fCancelled) {
            refreshed = true;
            const QString fresh = fAccount.RefreshAccessToken();
            if (!fresh.isEmpty()) {
                token = fresh;
                continue;
            }
        }
        break;
    }
    fLastResponse = QString::fromUtf8(r.Body);
    const bool posted = r.Transferred && (r.StatusCode == 200 || r.StatusCode == 201);
    if (!posted) {
        if (fCancelled)
            return false;
        const QString detail =
            r.Transferred ? QStringLiteral("HTTP %1 %2\n%3").arg(r.StatusCode).arg(r.StatusText, fLastResponse)
                          : r.Error;
        return UploadError(
            FormatText(_("There was a problem uploading to %s.\n\nCheck your internet "
                         "connection and try again, or cancel the upload, and try again later."),
                        {ServiceName(fService)}),
            detail);
    }
    // Without an answer nothing says the file arrived, nor under which name.
    if (fLastResponse.trimmed().isEmpty())
        throw ECloudError("The server's answer is empty");
    const QString given = JsonText(ParseJsonObject(fLastResponse), "name");
    if (given.isEmpty())
        throw ECloudError("The server's answer names no file");
    fFilename = given;
    if (!fAccount.CreateShare)
        throw ECloudError("No shared link");
    return fAccount.CreateShare(given, fUrl) && !fUrl.isEmpty();
}

bool TTWUploader::UploadGoogleDrive(QFile& AFile)
{
    TResumableUpload up;
    up.SetAuthToken(fAccount.AccessToken ? fAccount.AccessToken() : QString());
    if (!fAccount.Host.isEmpty())
        up.SetApiHost(fAccount.Host);
    up.SetUserAgent(UserAgent);
    up.SetTimeoutMs(fTimeoutMs);
    if (fAccount.RefreshAccessToken)
        up.SetOnRefreshToken(fAccount.RefreshAccessToken);
    up.SetStopCheck([this] { return isInterruptionRequested(); });
    up.SetOnProgress([this, &up](qint64 TotalBytes, qint64 SendBytes) {
        if (isInterruptionRequested())
            up.Abort();
        else if (fOnProgress)
            fOnProgress(SendBytes, TotalBytes);
    });
    TUploadParams params;
    params.FileName = QFileInfo(fFilename).fileName();
    params.MimeType = QStringLiteral("application/pdf");
    up.UploadFile(params, &AFile);
    if (!up.Success()) {
        // A chunk the server refused (500, 404 ...) ends the upload: said, as for Dropbox.
        if (fCancelled || isInterruptionRequested())
            return false;
        return UploadError(
            FormatText(_("There was a problem uploading to %s.\n\nCheck your internet "
                         "connection and try again, or cancel the upload, and try again later."),
                        {ServiceName(fService)}),
            up.LastAnswer());
    }
    fUrl = up.FileUrl();
    if (fUrl.isEmpty())
        fUrl = fAccount.WebHome + QStringLiteral("/");
    return true;
}
