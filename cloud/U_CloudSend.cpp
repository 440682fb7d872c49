#include "cloud/U_CloudSend.h"

#include "cloud/U_CloudAccounts.h"
#include "cloud/U_Dropbox.h"
#include "cloud/U_GoogleDocs.h"
#include "cloud/U_MailHandoff.h"
#include "cloud/U_TokenStore.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_Text.h"

#include <QDir>
#include <QWidget>

namespace {

// The name in the progress window's texts and the login's failure message.
QString DisplayName(E_Service AService)
{
    return AService == svGoogleDocs ? QStringLiteral("Google Drive") : QStringLiteral("Dropbox");
}

QString LoginName(E_Service AService)
{
    return AService == svGoogleDocs ? QStringLiteral("Google") : QStringLiteral("Dropbox");
}

QString StoreKey(E_Service AService)
{
    return QString::fromLatin1(AService == svGoogleDocs ? CLOUD_KEY_GOOGLE_DRIVE : CLOUD_KEY_DROPBOX);
}

QString UsageLabel(E_Service AService)
{
    return AService == svGoogleDocs ? QStringLiteral("GoogleDocs") : QStringLiteral("Dropbox");
}

} // namespace

TCloudSendFlow::TCloudSendFlow(TCloudSendHost& AHost) : fHost(AHost) {}

TCloudSendFlow::~TCloudSendFlow()
{
    if (fPUploader) {
        fPUploader->disconnect(this);
        fPUploader->Cancel(false);
        fPUploader->wait();
        delete fPUploader;
        fPUploader = nullptr;
    }
    delete fProgress.data();
}

QString TCloudSendFlow::TempFolder()
{
    return TMailHandoff::TempFolder();
}

void TCloudSendFlow::lbSendDropboxClick()
{
    SendClick(svDropbox);
}

void TCloudSendFlow::lbSendGoogleDriveClick()
{
    SendClick(svGoogleDocs);
}

void TCloudSendFlow::SendClick(E_Service AService)
{
    WriteDebugLog(QStringLiteral("[Begin] Send to ") + DisplayName(AService));
    if (fBusy) {
        // The running send's window is where the user can follow or cancel it.
        WriteDebugLog(QStringLiteral("A send is running -> Exit"));
        BringProgressForward();
        return;
    }
    fHost.CloseEditors();
    if (!fHost.CheckActivePages())
        return;
    const QString folder = TempFolder();
    if (folder.isEmpty()) {
        fHost.ShowWarning(_("Unable to create temporary folder."));
        return;
    }
    fService = AService;
    fSavedPdfFn = fHost.MakePdfFileName(folder, true);
    fBusy = true;
    const QString pdf = fSavedPdfFn;
    fHost.SavePDF(pdf, [this, AService, pdf](bool ASaved) {
        if (!ASaved) {
            // The PDF path has shown its own message.
            WriteDebugLog(QStringLiteral("PDF not written: nothing is sent"));
            fBusy = false;
            return;
        }
        if (!TempFiles.contains(pdf))
            TempFiles << pdf;
        // What is counted at the end is what this PDF holds, whatever the window shows by then.
        fSentCount = fHost.PrintCount();
        if (!fProgress) {
            fProgress = new TfrmProgress(fHost.MainWindow());
            fProgress->SetOnCancel([this] { ProgressCancel(); });
        }
        fProgress->Execute(QStringLiteral("Status"),
                           FormatText(_("Connecting to %s..."), {DisplayName(AService)}),
                           [this, AService](TfrmProgress* Sender) {
                               if (AService == svGoogleDocs)
                                   StartGoogleDriveUpload(Sender);
                               else
                                   StartDropboxUpload(Sender);
                           });
    });
    WriteDebugLog(QStringLiteral("[End] Send to ") + DisplayName(AService));
}

void TCloudSendFlow::StartDropboxUpload(TfrmProgress* /*Sender*/)
{
    StartUpload(svDropbox);
}

void TCloudSendFlow::StartGoogleDriveUpload(TfrmProgress* /*Sender*/)
{
    StartUpload(svGoogleDocs);
}

TOAuthData* TCloudSendFlow::ServiceObject(E_Service AService)
{
    if (AService == svGoogleDocs)
        return fHost.GoogleDrive();
    return fHost.Dropbox();
}

TUploadAccount TCloudSendFlow::AccountOf(E_Service AService)
{
    // The thread reads the objects while no login runs: the login has ended, and the window
    // offers no other way in to them until the upload is over.
    TUploadAccount a;
    if (AService == svGoogleDocs) {
        TGoogleDocsBase* google = fHost.GoogleDrive();
        a.AccessToken = [google] { return google->AccessToken(); };
        a.RefreshAccessToken = [google] {
            return google->RefreshDriveToken() ? google->AccessToken() : QString();
        };
        a.Host = google->ApiHost();
        a.WebHome = google->DriveHost();
    } else {
        TDropboxBase* dropbox = fHost.Dropbox();
        a.AccessToken = [dropbox] { return dropbox->AccessToken(); };
        a.RefreshAccessToken = [dropbox] {
            return dropbox->RefreshDropboxToken() ? dropbox->AccessToken() : QString();
        };
        a.CreateShare = [dropbox](const QString& AName, QString& AUrl) {
            return dropbox->CreateShare(AName, AUrl);
        };
        a.Host = dropbox->ContentHost();
    }
    return a;
}

void TCloudSendFlow::StartUpload(E_Service AService)
{
    WriteDebugLog(QStringLiteral("[Begin] Upload to ") + DisplayName(AService));
    fHost.BeginWork();
    TOAuthData* service = ServiceObject(AService);
    bool loggedIn = false;
    if (service) {
        if (AService == svGoogleDocs)
            loggedIn = static_cast<TGoogleDocsBase*>(service)->Login();
        else
            loggedIn = static_cast<TDropboxBase*>(service)->Login();
    }
    if (!loggedIn) {
        // One message for a failure, none for a login the user cancelled.
        if (service && !service->LoginCancelled && !service->LoginFailureShown)
            fHost.ShowWarning(FormatText(_("Unable to authorize %s account."), {LoginName(AService)}));
        if (fProgress)
            fProgress->CloseForOwner();
        fHost.EndWork();
        fBusy = false;
        WriteDebugLog(QStringLiteral("[End] Upload: not authorized"));
        return;
    }
    SaveServiceTokens(service, StoreKey(AService));
    fTokenAtStart = service->AccessToken();
    fUploading = true;
    fPUploader = new TTWUploader;
    // The flow deletes the thread itself once the completion has been handled.
    fPUploader->SetFreeOnTerminate(false);
    fPUploader->SetService(AService);
    fPUploader->SetFilename(fSavedPdfFn);
    fPUploader->SetAccount(AccountOf(AService));
    fPUploader->SetOnProgress([this](qint64 AWorkCount, qint64 AWorkCountMax) {
        UploadProgress(AWorkCount, AWorkCountMax);
    });
    connect(fPUploader, &QThread::finished, this, &TCloudSendFlow::UploadFinished,
            Qt::QueuedConnection);
    fPUploader->start();
    if (fProgress) {
        fProgress->SetStatus(FormatText(_("Uploading to %s..."), {DisplayName(AService)}));
        fProgress->raise();
        fProgress->activateWindow();
    }
    WriteDebugLog(QStringLiteral("[End] Upload started"));
}

void TCloudSendFlow::UploadProgress(qint64 AWorkCount, qint64 AWorkCountMax)
{
    // Called on the upload thread; the window is the main thread's. With the flow gone the
    // queued call is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, AWorkCount, AWorkCountMax] {
            if (fProgress && fUploading)
                fProgress->SetProgress(AWorkCount, AWorkCountMax);
        },
        Qt::QueuedConnection);
}

void TCloudSendFlow::ProgressCancel()
{
    if (fPUploader) {
        WriteDebugLog(QStringLiteral("Upload cancelled by the user"));
        fPUploader->Cancel(true);
    }
}

void TCloudSendFlow::BringProgressForward()
{
    if (fProgress && fProgress->isVisible()) {
        fProgress->raise();
        fProgress->activateWindow();
    }
}

void TCloudSendFlow::UploadFinished()
{
    TTWUploader* uploader = fPUploader;
    if (!uploader)
        return;
    fUploading = false;
    fHost.EndWork();
    uploader->wait();
    const bool success = uploader->Success();
    const QString url = uploader->Url();
    fPUploader = nullptr;
    uploader->deleteLater();
    WriteDebugLog(QStringLiteral("Upload finished: ") + (success ? QStringLiteral("True") : QStringLiteral("False")));

    // A token refreshed during the upload is kept for the next run.
    TOAuthData* service = ServiceObject(fService);
    if (service && service->AccessToken() != fTokenAtStart)
        SaveServiceTokens(service, StoreKey(fService));

    if (!success) {
        // Failures have shown their message from the upload thread; a cancel shows none.
        if (fProgress)
            fProgress->CloseForOwner();
        fBusy = false;
        return;
    }
    if (fProgress) {
        fProgress->ShowLink(url);
        fProgress->hide();
        // The link stays until the user closes it; only then is the send counted.
        fProgress->exec();
    }
    if (QWidget* main = fHost.MainWindow()) {
        main->raise();
        main->activateWindow();
    }
    fHost.AwardCloudBadge();
    const int count = fSentCount;
    if (fHost.CountPdfAsSaving())
        fHost.AddDailyStats(0, count);
    fHost.TrackEvent(QStringLiteral("OutputKind"), UsageLabel(fService), count);
    fHost.TrackEvent(QStringLiteral("PagesSentToCloud"), QString::number(count), count);
    fHost.TrackEvent(QStringLiteral("UsageStats"), QStringLiteral("CloudPages"), count);
    fHost.FlushStats();
    fBusy = false;
}
