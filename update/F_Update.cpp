#include "update/F_Update.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "stats/U_StatsTracking.h"
#include "update/U_Installer.h"
#include "foundation/U_Text.h"
#include "update/U_UpdateMessage.h"

#include "ui_F_Update.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

namespace {

const char* const kCaption = "Tallowick Printer";

void Track(const char* ALabel)
{
    TrackEvent(QStringLiteral("UpdatePrompt"), QString::fromLatin1(ALabel), 0);
    FlushStats();
}

// The window's own requests: the user waits for them, so they are bounded.
void SetupRequest(THttpClient& AHttp, const QString& AUrl, int ATimeoutMs)
{
    // The news and the installer's address with its checksum decide what is started.
    PrepareHttpsClient(AHttp, AUrl, ATimeoutMs, UserAgent);
    AHttp.SetDefaultHeaders({{"Accept", "text/html, */*"}});
}

} // namespace

// ---- TDownloader --------------------------------------------------------------------------------

TDownloader::TDownloader()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TDownloader::run()
{
    Transfer();
    emit Ended();
}

void TDownloader::Transfer()
{
    const QString refusal = InstallerRefusal(fUrl, fSha256);
    if (!refusal.isEmpty()) {
        fError = true;
        fErrorMsg = refusal;
        return;
    }
    QFile file(fFilename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fError = true;
        fErrorMsg = file.errorString();
        return;
    }
    THttpClient http;
    // An installer may take long; only a transfer that stalls for a minute is given up.
    PrepareHttpsClient(http, fUrl, 24 * 3600 * 1000, UserAgent);
    bool begun = false;
    qint64 lastNow = -1;
    QElapsedTimer stalled;
    stalled.start();
    http.SetProgress([&](qint64, qint64, qint64 DownTotal, qint64 DownNow) {
        if (fCancelled || isInterruptionRequested())
            return false;
        if (!begun && (DownTotal > 0 || DownNow > 0)) {
            begun = true;
            emit WorkBegin(DownTotal);
        }
        if (DownNow != lastNow) {
            lastNow = DownNow;
            stalled.restart();
            emit Work(DownNow);
        }
        return stalled.elapsed() < TfrmUpdate::DownloadStallMs;
    });
    const THttpResponse r = http.Download(fUrl, &file);
    file.close();
    emit WorkEnd();
    if (fCancelled) {
        QFile::remove(fFilename);
        return;
    }
    if (!r.Transferred) {
        fError = true;
        fErrorMsg = stalled.elapsed() >= TfrmUpdate::DownloadStallMs
                        ? QStringLiteral("the transfer stalled")
                        : r.Error;
    } else if (!r.Ok()) {
        // An error page is never kept as the installer.
        fError = true;
        fErrorMsg = r.Describe();
    } else if (Sha256OfFile(fFilename) != fSha256) {
        fError = true;
        fErrorMsg = _("The downloaded installer does not match the checksum published by the "
                      "update site. It was deleted and will not be started.");
    }
    if (fError)
        QFile::remove(fFilename);
}

// ---- TfrmUpdate ---------------------------------------------------------------------------------

TfrmUpdate::TfrmUpdate(QWidget* AParent, const TUpdateState& AState)
    : QDialog(AParent), ui(new Ui::TfrmUpdate), fState(AState)
{
    ui->setupUi(this);
    // No title-bar buttons: Cancel (or Escape) is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    FitFormToTexts(this);
    InstallTimer = new QTimer(this);
    InstallTimer->setInterval(1000);
    InstallTimer->setSingleShot(true);
    connect(InstallTimer, &QTimer::timeout, this, &TfrmUpdate::InstallTimerTimer);
    connect(ui->btDownload, &QPushButton::clicked, this, &TfrmUpdate::btDownloadClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmUpdate::btCancelClick);
}

TfrmUpdate::~TfrmUpdate()
{
    if (fDownloader) {
        fDownloader->disconnect(this);
        fDownloader->Cancel();
    }
    delete ui;
}

void TfrmUpdate::Execute(const QString& AText, const QString& ANewsUrl, const QString& ADownloadUrl,
                         bool StartDownload)
{
    if (isVisible())
        return;
    ui->lbText->setText(AText);
    fGetUrl = ADownloadUrl;
    if (!ANewsUrl.isEmpty()) {
        THttpClient http;
        SetupRequest(http, ANewsUrl, RequestTimeoutMs);
        const THttpResponse r = http.Get(ANewsUrl);
        if (r.Ok())
            ui->memNews->setPlainText(QString::fromUtf8(r.Body));
        else
            ui->memNews->setPlainText(QStringLiteral("[Unable to load news]"));
    }
    bool ok = false;
    if (!ADownloadUrl.isEmpty())
        ok = GetDownloadUrl(ADownloadUrl);
    Track("Display");
    if (ok && StartDownload)
        QTimer::singleShot(0, this, &TfrmUpdate::btDownloadClick);
    else if (!ok)
        ui->btDownload->setEnabled(true);
    CenterOnScreen();
    exec();
}

void TfrmUpdate::CenterOnScreen()
{
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

bool TfrmUpdate::GetDownloadUrl(const QString& AUrl)
{
    QString version;
    GetFileVersion(QString(), version);
    const QString url = AUrl + QStringLiteral("?v=") + QString::fromLatin1(HttpEncodeComponent(version));
    THttpClient http;
    SetupRequest(http, url, RequestTimeoutMs);
    const THttpResponse r = http.Get(url);
    if (r.Ok()) {
        ParseDownloadAnswer(r.Body, fDownloadUrl, fSha256);
        ui->lbStatus->setText(_("Ready to download"));
    } else {
        fDownloadUrl.clear();
        fSha256.clear();
        ShowDownloadFailed(r.Describe());
    }
    ui->btDownload->setEnabled(!fDownloadUrl.isEmpty());
    return !fDownloadUrl.isEmpty();
}

void TfrmUpdate::ShowDownloadFailed(const QString& AError)
{
    ui->lbStatus->setText(_("Download failed"));
    UpdateMessageBox(this, QString::fromLatin1(kCaption),
                     FormatText(_("Download failed") + QStringLiteral(":\r\n%s"), {AError}),
                     QMessageBox::Warning, QMessageBox::Ok);
}

void TfrmUpdate::btDownloadClick()
{
    if (fReadyToInstall) {
        RunInstaller();
        return;
    }
    if (fDownloader)
        return;
    Track("UpdateBtn");
    if (fDownloadUrl.isEmpty() && !GetDownloadUrl(fGetUrl)) {
        ui->btDownload->setEnabled(true);
        return;
    }
    const QString folder = GetAppDataFolder();
    QDir().mkpath(folder);
    fFilename = QDir(folder).filePath(InstallerFileName(fDownloadUrl));
    QFile::remove(fFilename);

    auto* d = new TDownloader();
    d->fUrl = fDownloadUrl;
    d->fFilename = fFilename;
    d->fSha256 = fSha256;
    connect(d, &TDownloader::WorkBegin, this, &TfrmUpdate::DownloaderWorkBegin);
    connect(d, &TDownloader::Work, this, &TfrmUpdate::DownloaderWork);
    // Not QThread::finished: that also queues the thread's deletion, which can be handled
    // before a second receiver of the same signal runs, and the result would be lost.
    connect(d, &TDownloader::Ended, this, [this, d] { DownloaderTerminate(d); });
    fDownloader = d;
    ui->ProgressBar1->setValue(0);
    d->start();
    ui->lbStatus->setText(_("Downloading..."));
    ui->btDownload->setEnabled(false);
}

void TfrmUpdate::DownloaderWorkBegin(qint64 ACount)
{
    // The bar counts in kilobytes so that large installers fit its range.
    ui->ProgressBar1->setMaximum(ACount > 0 ? int(qMin<qint64>(ACount / 1024 + 1, INT_MAX)) : 0);
}

void TfrmUpdate::DownloaderWork(qint64 ACount)
{
    if (ui->ProgressBar1->maximum() > 0)
        ui->ProgressBar1->setValue(int(qMin<qint64>(ACount / 1024, ui->ProgressBar1->maximum())));
}

void TfrmUpdate::DownloaderTerminate(TDownloader* ADownloader)
{
    if (ADownloader != fDownloader || ADownloader->Cancelled())
        return;
    const bool failed = ADownloader->fError;
    const QString message = ADownloader->fErrorMsg;
    fDownloader = nullptr;
    if (failed) {
        ui->ProgressBar1->setMaximum(100);
        ui->ProgressBar1->setValue(0);
        ShowDownloadFailed(message);
        ui->btDownload->setEnabled(true);
        return;
    }
    ui->ProgressBar1->setMaximum(100);
    ui->ProgressBar1->setValue(100);
    fReadyToInstall = true;
    ui->btDownload->setText(_("Install"));
    ui->btDownload->setEnabled(true);
    ui->lbStatus->setText(_("Ready to install"));
    RunInstaller();
}

void TfrmUpdate::RunInstaller()
{
    if (!QFileInfo::exists(fFilename)) {
        UpdateMessageBox(this, QString::fromLatin1(kCaption),
                         _("Error launching installer. File not found."),
                         QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    // The file waited on disk since its download: it runs only while it is still the one the
    // update site published.
    if (Sha256OfFile(fFilename) != fSha256) {
        QFile::remove(fFilename);
        fReadyToInstall = false;
        ui->btDownload->setText(_("Update"));
        ui->btDownload->setEnabled(true);
        ShowDownloadFailed(_("The downloaded installer does not match the checksum published by the "
                             "update site. It was deleted and will not be started."));
        return;
    }
    if (IsDebianPackage(fFilename)) {
        InstallPackage();
        return;
    }
    if (fState.UpdateOnCloseActive && *fState.UpdateOnCloseActive) {
        done(QDialog::Accepted);
        qint64 pid = 0;
        if (!StartInstaller(fFilename, {QStringLiteral("/silent")}, &pid))
            WriteDebugLog(QStringLiteral("Installer not started: ") + fFilename);
        return;
    }
    ui->btDownload->setEnabled(false);
    if (fState.NoDelete)
        *fState.NoDelete = true;
    if (fState.UpdateOnClose)
        *fState.UpdateOnClose = false;
    fInstallerPid = 0;
    if (!StartInstaller(fFilename, {QStringLiteral("/silent"), QStringLiteral("/closeapp")},
                        &fInstallerPid)) {
        WriteDebugLog(QStringLiteral("Installer not started: ") + fFilename);
        UpdateMessageBox(this, QString::fromLatin1(kCaption),
                         FormatText(_("The installer %s could not be started."),
                                      {QDir::toNativeSeparators(fFilename)}),
                         QMessageBox::Warning, QMessageBox::Ok);
        ui->btDownload->setEnabled(true);
        return;
    }
    InstallTimer->start();
}

void TfrmUpdate::InstallPackage()
{
    // The package manager replaces the program's files while it runs; nothing closes for it,
    // so the job's files are not kept back either. The window waits for its end and says it.
    ui->btDownload->setEnabled(false);
    ui->lbStatus->setText(_("Installing..."));
    if (!fPackageInstall)
        fPackageInstall = new TPackageInstall(this);
    fPackageInstall->Start(fFilename, [this](bool AOk, const QString& AError) {
        if (AOk) {
            ui->lbStatus->setText(_("Installed"));
            if (fState.UpdateOnClose)
                *fState.UpdateOnClose = false;
            UpdateMessageBox(this, QString::fromLatin1(kCaption),
                             _("The update has been installed. It takes effect the next time "
                               "Tallowick Printer starts."),
                             QMessageBox::Information, QMessageBox::Ok);
            done(QDialog::Accepted);
            return;
        }
        ui->lbStatus->setText(_("Ready to install"));
        ui->btDownload->setEnabled(true);
        // A dismissed password prompt is the user's choice: nothing more to say.
        if (!AError.isEmpty())
            UpdateMessageBox(this, QString::fromLatin1(kCaption), AError, QMessageBox::Warning,
                             QMessageBox::Ok);
    });
}

bool TfrmUpdate::Installing() const
{
    return fPackageInstall && fPackageInstall->Running();
}

void TfrmUpdate::InstallTimerTimer()
{
    InstallTimer->stop();
    if (InstallerRunning(fFilename, fInstallerPid))
        InstallTimer->start();
    else
        ui->btDownload->setEnabled(true);
}

void TfrmUpdate::btCancelClick()
{
    Track("CancelBtn");
    if (fDownloader) {
        fDownloader->disconnect(this);
        fDownloader->Cancel();
        fDownloader->requestInterruption();
        fDownloader = nullptr;
    }
    done(QDialog::Rejected);
}

void TfrmUpdate::reject()
{
    btCancelClick();
}
