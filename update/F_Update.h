#pragma once
// The update window: a headline, the news of the update site, the installer's download with a
// progress bar, and the start of the checked installer.
//
// The news text and the installer's address (with its checksum, update/U_Installer.h) are
// fetched on the main thread before the window shows; the download runs on a TDownloader
// thread whose progress and end reach the window through queued signals. Cancel closes the
// window in any state; a cancelled download reports nothing.

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace Ui {
class TfrmUpdate;
}
class QTimer;
class TPackageInstall;

/// What the update windows change on the main window.
struct TUpdateState {
    bool* NoDelete = nullptr;            ///< keep the job files at close (installer started)
    bool* UpdateOnClose = nullptr;       ///< the update is to run when the window closes
    bool* UpdateOnCloseActive = nullptr; ///< the update window was opened by the close
};

/// Downloads one file on its own thread. Created by the window; deletes itself when it ends.
class TDownloader : public QThread {
    Q_OBJECT

public:
    TDownloader();
    QString fUrl;
    QString fFilename;
    /// The SHA-256 (lower-case hex) the file must have; the file is removed when it has not.
    QString fSha256;
    /// After the end: the download failed, and why.
    bool fError = false;
    QString fErrorMsg;

    /// Ends the transfer as soon as possible; the thread then reports no error of its own.
    void Cancel() { fCancelled = true; }
    bool Cancelled() const { return fCancelled; }

signals:
    void WorkBegin(qint64 ExpectedBytes);
    void Work(qint64 BytesSoFar);
    void WorkEnd();
    /// The thread's last act, the result (fError, fErrorMsg) set: a queued receiver still finds
    /// the object, which deletes itself only once QThread::finished has been handled.
    void Ended();

protected:
    void run() override;

private:
    void Transfer();
    std::atomic<bool> fCancelled{false};
};

class TfrmUpdate : public QDialog {
    Q_OBJECT

public:
    TfrmUpdate(QWidget* AParent, const TUpdateState& AState);
    ~TfrmUpdate() override;

    Ui::TfrmUpdate* ui;

    /// Fills the window and shows it modally; nothing when it is already visible. With
    /// StartDownload the download starts as soon as the installer's address is known.
    void Execute(const QString& AText, const QString& ANewsUrl, const QString& ADownloadUrl,
                 bool StartDownload);
    /// Asks the script at AUrl for the installer's address; false (with a message) when none came.
    bool GetDownloadUrl(const QString& AUrl);
    void btDownloadClick();
    void btCancelClick();
    void RunInstaller();
    /// A Debian package: installed through the package manager, waited for, its end reported.
    void InstallPackage();
    /// The package manager is installing the downloaded package now.
    bool Installing() const;
    void InstallTimerTimer();

    QString DownloadUrl() const { return fDownloadUrl; }
    QString InstallerFile() const { return fFilename; }
    bool ReadyToInstall() const { return fReadyToInstall; }
    TDownloader* Downloader() const { return fDownloader; }
    QTimer* InstallTimer = nullptr;

    /// Time-outs of the window's own requests (news, address) and of the download.
    static constexpr int RequestTimeoutMs = 15000;
    static constexpr int DownloadStallMs = 60000;

public slots:
    void reject() override; // Escape answers the Cancel button

private:
    void CenterOnScreen();
    void DownloaderWorkBegin(qint64 ACount);
    void DownloaderWork(qint64 ACount);
    void DownloaderTerminate(TDownloader* ADownloader);
    void ShowDownloadFailed(const QString& AError);

    TUpdateState fState;
    QString fDownloadUrl;
    QString fSha256;
    QPointer<TDownloader> fDownloader;
    QString fFilename;
    bool fReadyToInstall = false;
    QString fGetUrl;
    qint64 fInstallerPid = 0;
    TPackageInstall* fPackageInstall = nullptr;
};
