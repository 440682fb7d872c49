#pragma once
// "Send to Dropbox" and "Send to Google Drive": the job's active pages saved as a temporary PDF,
// the progress window, the service's login, the upload thread and, at the end, the link to the
// uploaded file with Copy.
//
// The PDF is sent only from SavePDF's completion, once the file is really written. Only an
// upload that worked counts: the cloud badge, the saved sheets (with "Count PDF output as
// savings") and the usage events come after the user has closed the link view. A failure shows
// its message (the login's here, the transfer's from the upload thread) and counts nothing;
// a cancel shows none. One send at a time: a click while one runs brings its window forward.
//
// Threads: main thread, except UploadProgress (the upload thread), which passes its work on
// to the main thread.

#include "cloud/F_Progress.h"
#include "cloud/U_TWUploader.h"
#include "foundation/U_CommonFuncs.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class TDropboxBase;
class TGoogleDocsBase;
class TOAuthData;

/// What the send flow needs from the main window.
class TCloudSendHost {
public:
    virtual ~TCloudSendHost() = default;
    /// Closes open editors (the settings callout, the title editor).
    virtual void CloseEditors() {}
    /// False, with its own box, when no page is switched on.
    virtual bool CheckActivePages() = 0;
    /// The PDF file name made from the document title, in AFolder.
    virtual QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) = 0;
    /// Writes the PDF of the active pages to AFileName without a dialog; AOnSaved runs exactly
    /// once, with true when the file is written (possibly later, from the event loop).
    virtual void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) = 0;
    /// A warning box captioned "Tallowick Printer", owned by the main window.
    virtual void ShowWarning(const QString& AText) = 0;
    /// The window's busy state while the login and the upload run.
    virtual void BeginWork() = 0;
    virtual void EndWork() = 0;
    /// The logged-in (or to be logged-in) service objects; may be null.
    virtual TDropboxBase* Dropbox() = 0;
    virtual TGoogleDocsBase* GoogleDrive() = 0;
    /// Sheets the active pages fill; "Count PDF output as savings" is ticked.
    virtual int PrintCount() const = 0;
    virtual bool CountPdfAsSaving() const = 0;
    /// What an upload that worked is counted with.
    virtual void AddDailyStats(int APrinted, int ASaved) = 0;
    virtual void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) = 0;
    virtual void FlushStats() = 0;
    virtual void AwardCloudBadge() = 0;
    /// Owner of the progress window, made the active window again at the end; may be null.
    virtual QWidget* MainWindow() = 0;
};

class TCloudSendFlow : public QObject {
    Q_OBJECT
public:
    explicit TCloudSendFlow(TCloudSendHost& AHost);
    /// A running upload is cancelled and waited for: the thread reads the service objects.
    ~TCloudSendFlow() override;

    /// The links (and Ctrl+D, Ctrl+G).
    void lbSendDropboxClick();
    void lbSendGoogleDriveClick();
    /// The progress window's start callbacks: the login, then the upload thread.
    void StartDropboxUpload(TfrmProgress* Sender);
    void StartGoogleDriveUpload(TfrmProgress* Sender);
    /// The upload thread's progress (called on that thread).
    void UploadProgress(qint64 AWorkCount, qint64 AWorkCountMax);
    /// The upload thread's completion: the link view, then the counting; or the window closed.
    void UploadFinished();
    /// The progress window's Cancel while the bar runs.
    void ProgressCancel();
    /// Brings the progress window forward while an upload runs (the main window's activation).
    void BringProgressForward();

    /// A send runs: from the click until the PDF failed, the login failed, or the link view
    /// was closed.
    bool Busy() const { return fBusy; }
    /// The upload thread runs (fUploading).
    bool Uploading() const { return fUploading; }
    TTWUploader* Uploader() const { return fPUploader; }
    TfrmProgress* ProgressWindow() const { return fProgress; }
    /// The PDF written for sending (fSavedPdfFn).
    QString SavedPdfFn() const { return fSavedPdfFn; }

    /// The folder of the send's PDFs (the e-mail hand-off's): this user's alone, empty when it
    /// cannot be made private.
    static QString TempFolder();

private:
    void SendClick(E_Service AService);
    void StartUpload(E_Service AService);
    TOAuthData* ServiceObject(E_Service AService);
    TUploadAccount AccountOf(E_Service AService);

    TCloudSendHost& fHost;
    QPointer<TfrmProgress> fProgress;
    TTWUploader* fPUploader = nullptr;
    E_Service fService = svDropbox;
    QString fTokenAtStart;
    QString fSavedPdfFn;
    int fSentCount = 0;
    bool fUploading = false;
    bool fBusy = false;
};
