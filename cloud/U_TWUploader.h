#pragma once
// The thread that uploads one PDF to Dropbox or Google Drive and obtains a link to it.
//
// Dropbox: one POST of the whole file to the content host's "/2/files/upload", then a shared
// link to the name Dropbox gave the file. Google Drive: the resumable upload
// (cloud/U_ResumableUpload.h); the link is the file's web link, or Drive's web home when the
// answer names none.
//
// What the thread needs of the logged-in service comes in a TUploadAccount, read on the upload
// thread after the login has ended. Failures show their box (through the main thread, while the
// upload thread waits) and end with Success() false; a cancelled upload shows none.
//
// Threads: Create, the setters, start() and Cancel on the main thread; run() on its own thread;
// OnProgress is called on the upload thread. QThread::finished is the completion (queued to the
// main thread's receivers); with FreeOnTerminate (the default) the thread then deletes itself.

#include "foundation/U_CommonFuncs.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

/// Bytes done and bytes in all of the current transfer.
using TUploaderProgressEvent = std::function<void(qint64 AWorkCount, qint64 AWorkCountMax)>;

/// What an upload needs of a logged-in service. Every callable is called on the upload thread.
struct TUploadAccount {
    /// The access token.
    std::function<QString()> AccessToken;
    /// Asked once when the service answers 401: a fresh access token, '' when none can be had.
    /// Empty for a service without a refresh grant.
    std::function<QString()> RefreshAccessToken;
    /// Dropbox: a shared link to "/" + AName in AUrl; may throw ECloudError.
    std::function<bool(const QString& AName, QString& AUrl)> CreateShare;
    /// Dropbox: the content host; Google Drive: the API host (base addresses).
    QString Host;
    /// Google Drive: its web home, the link when the answer names none.
    QString WebHome;
};

class TTWUploader : public QThread {
    Q_OBJECT
public:
    explicit TTWUploader(QObject* AParent = nullptr);
    ~TTWUploader() override;

    E_Service Service() const { return fService; }
    void SetService(E_Service V) { fService = V; }
    /// The local file; after a Dropbox upload, the name Dropbox gave the file.
    QString Filename() const { return fFilename; }
    void SetFilename(const QString& V) { fFilename = V; }
    void SetAccount(TUploadAccount V) { fAccount = std::move(V); }
    void SetOnProgress(TUploaderProgressEvent V) { fOnProgress = std::move(V); }
    /// Delete the thread once its finished signal has been handled (true after creation).
    void SetFreeOnTerminate(bool V);
    /// Time-out of each request, in ms (the CloudRequestTimeout setting by default). The Dropbox
    /// upload, one request for the whole file, gets this plus a second per 16 KiB.
    void SetTimeoutMs(int V) { fTimeoutMs = V > 0 ? V : fTimeoutMs; }

    /// The link obtained; '' until a successful upload.
    QString Url() const { return fUrl; }
    /// True only after an upload that worked.
    bool Success() const { return fSuccess; }
    bool Cancelled() const { return fCancelled; }

    /// Breaks the transfer off at its next progress report; no message follows. Any thread.
    void Cancel(bool AUser);

    /// "Dropbox", "Evernote" or "Google Drive".
    static QString ServiceName(E_Service AService);
    /// The Dropbox-API-Arg header value for AName: {"path": "/AName", "autorename": true} with
    /// every character outside ASCII as \uXXXX.
    static QByteArray DropboxApiArg(const QString& AName);

protected:
    void run() override;

private:
    bool UploadDropbox(class QFile& AFile);
    bool UploadGoogleDrive(class QFile& AFile);
    bool UploadError(const QString& AText, const QString& AErrMsg);
    void ShowUploadFailure(const QString& AText);
    bool ProgressRelay(qint64 AWorkCount, qint64 AWorkCountMax);

    E_Service fService = svDropbox;
    QString fFilename;
    std::atomic<bool> fSuccess{true};
    TUploaderProgressEvent fOnProgress;
    std::atomic<bool> fCancelled{false};
    QString fContentType;
    QString fLastResponse;
    QString fUrl;
    qint64 fWorkCountMax = 0;
    TUploadAccount fAccount;
    int fTimeoutMs;
    bool fFreeOnTerminate = false;
};
