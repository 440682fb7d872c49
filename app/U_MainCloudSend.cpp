// The main window's side of "Send to Dropbox" / "Send to Google Drive": what the send flow
// needs of the window, and the window's thin members over cloud/U_CloudSend. Main thread only.
#include "app/F_TWMain.h"
#include "app/U_MainSendHost.h"
#include "cloud/U_CloudAccounts.h"
#include "cloud/U_CloudSend.h"
#include "foundation/U_TWPrinterCommon.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QShortcut>

class TMainCloudSendHost : public TMainSendHost<TCloudSendHost> {
public:
    using TMainSendHost::TMainSendHost;

    void ShowWarning(const QString& AText) override
    {
        fWindow.ShowMessageBox(AText, TMsgIcon::Warning, TMsgButtons::Ok);
    }
    void BeginWork() override { fWindow.BeginWork(false, QString(), false); }
    void EndWork() override { fWindow.EndWork(); }
    TDropboxBase* Dropbox() override { return fWindow.Dropbox(); }
    TGoogleDocsBase* GoogleDrive() override { return fWindow.GoogleDrive(); }
    void AwardCloudBadge() override { fWindow.AwardBadge(BADGE_CLOUD); }
    QWidget* MainWindow() override { return &fWindow; }
};

TCloudSendFlow& TfrmTWMain::CloudSend()
{
    if (!fCloudSend) {
        fCloudSendHost = std::make_shared<TMainCloudSendHost>(*this);
        fCloudSend = std::make_shared<TCloudSendFlow>(*fCloudSendHost);
    }
    return *fCloudSend;
}

bool TfrmTWMain::Uploading() const
{
    return fCloudSend && fCloudSend->Uploading();
}

void TfrmTWMain::lbSendDropboxClick()
{
    if (fWorking && !(fCloudSend && fCloudSend->Busy())) {
        WriteDebugLog(QStringLiteral("lbSendDropboxClick: fWorking = True -> Exit"));
        return;
    }
    CloudSend().lbSendDropboxClick();
}

void TfrmTWMain::lbSendGoogleDriveClick()
{
    if (fWorking && !(fCloudSend && fCloudSend->Busy())) {
        WriteDebugLog(QStringLiteral("lbSendGoogleDriveClick: fWorking = True -> Exit"));
        return;
    }
    CloudSend().lbSendGoogleDriveClick();
}

void TfrmTWMain::ProgressCancel()
{
    if (fCloudSend)
        fCloudSend->ProgressCancel();
}

void TfrmTWMain::ConnectCloudSend()
{
    OnClick(ui->lbSendDropbox, [this] { lbSendDropboxClick(); });
    OnClick(ui->lbSendGoogleDrive, [this] { lbSendGoogleDriveClick(); });
    const struct {
        QKeySequence Key;
        QWidget* Layout;
        void (TfrmTWMain::*Click)();
    } keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_D), ui->LayoutSendDropbox, &TfrmTWMain::lbSendDropboxClick},
        {QKeySequence(Qt::CTRL | Qt::Key_G), ui->LayoutSendGoogleDrive, &TfrmTWMain::lbSendGoogleDriveClick},
    };
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(k.Key, this);
        shortcut->setContext(Qt::WindowShortcut);
        QWidget* layout = k.Layout;
        const auto click = k.Click;
        // While the output is offered; a send already running is the flow's to refuse.
        connect(shortcut, &QShortcut::activated, this, [this, layout, click] {
            if (!layout->isHidden())
                (this->*click)();
        });
    }
}

void TfrmTWMain::ScreenshotCloudSend(const QString& AShot, const QString& AService)
{
    const QFileInfo shot(AShot);
    const QString progressShot = shot.path() + QLatin1Char('/') + shot.completeBaseName()
                                 + QStringLiteral("-progress.") + shot.suffix();
    auto* poll = new QTimer(this);
    poll->setInterval(50);
    auto progressTaken = std::make_shared<bool>(false);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    connect(poll, &QTimer::timeout, this, [this, poll, AShot, progressShot, progressTaken, since] {
        TfrmProgress* p = CloudSend().ProgressWindow();
        const bool shown = p && p->isVisible();
        if (shown && p->BarShown() && Uploading() && !*progressTaken) {
            *progressTaken = true;
            WriteDebugLog(QStringLiteral("Screenshot %1: %2").arg(
                progressShot, p->grab().save(progressShot, "PNG") ? "saved" : "failed"));
        } else if (shown && !p->BarShown()) {
            poll->stop();
            WriteDebugLog(QStringLiteral("Screenshot %1: %2").arg(
                AShot, p->grab().save(AShot, "PNG") ? "saved" : "failed"));
            p->btCancel->click();
            QTimer::singleShot(200, this, &QWidget::close);
        } else if (!CloudSend().Busy() && since->elapsed() > 1000) {
            // The send ended without a link (its message is in the log).
            poll->stop();
            grab().save(AShot, "PNG");
            close();
        }
    });
    poll->start();
    if (AService.compare(QLatin1String("GoogleDrive"), Qt::CaseInsensitive) == 0)
        lbSendGoogleDriveClick();
    else
        lbSendDropboxClick();
}
