#include "update/U_UpdatePrompts.h"

#include "foundation/U_TWPrinterCommon.h"
#include "update/C_NetUpdater.h"
#include "update/F_About.h"
#include "update/F_AskToUpdate.h"
#include "foundation/U_Text.h"
#include "update/U_UpdateMessage.h"

#include "ui_F_About.h"

#include <QScopeGuard>

namespace {
const char* const kCaption = "Tallowick Printer";
}

TUpdatePrompts::TUpdatePrompts(QWidget* AMainWindow, TNetUpdater* AUpdater, const TUpdateState& AState,
                               std::function<bool()> AAutoCheck)
    : QObject(AMainWindow), NetUpdater1(AUpdater), fMain(AMainWindow), fState(AState),
      fAutoCheck(std::move(AAutoCheck))
{
    NetUpdater1->OnUpdateCheckRequest = [this](QObject* s, bool& can) { NetUpdater1UpdateCheckRequest(s, can); };
    NetUpdater1->OnUpdateCheckFailure = [this](QObject* s, const QString& r, int c) {
        NetUpdater1UpdateCheckFailure(s, r, c);
    };
    NetUpdater1->OnUpdateCheckReport = [this](QObject* s, bool a) { NetUpdater1UpdateCheckReport(s, a); };
    connect(NetUpdater1, &TNetUpdater::CheckFinished, this, &TUpdatePrompts::NetUpdater1CheckFinished);
}

void TUpdatePrompts::NetUpdater1UpdateCheckRequest(QObject*, bool& CanUpdate)
{
    CanUpdate = (fAutoCheck && fAutoCheck()) || NetUpdater1->Tag == 1;
}

void TUpdatePrompts::NetUpdater1UpdateCheckFailure(QObject*, const QString& Reason, int Code)
{
    WriteDebugLog(QStringLiteral("Update check failed: %1 (%2)").arg(Reason).arg(Code));
    fLastFailure = Reason;
}

void TUpdatePrompts::NetUpdater1CheckFinished()
{
    // A check the user started that ended without a report (it failed, or his forced check was
    // ignored for one already running that failed) gives the link back instead of spinning on.
    if (NetUpdater1->Tag == 1 && frmAbout && frmAbout->Checking()) {
        frmAbout->ResetLink(fLastFailure);
        NetUpdater1->Tag = 0;
    }
    fLastFailure.clear();
}

void TUpdatePrompts::NetUpdater1UpdateCheckReport(QObject*, bool UpdateAvail)
{
    if (UpdateAvail) {
        if (frmAbout)
            frmAbout->SetLinkUpdateAvailable();
        if (frmAbout && frmAbout->isVisible()) {
            ShowUpdateDialog(false);
        } else {
            frmAskToUpdate = new TfrmAskToUpdate(fMain);
            TfrmAskToUpdate* ask = frmAskToUpdate;
            ask->Execute([this] { ShowUpdateDialog(true); },
                         [this] {
                             if (fState.UpdateOnClose)
                                 *fState.UpdateOnClose = true;
                         });
            frmAskToUpdate = nullptr;
            delete ask;
        }
        if (NetUpdater1->Tag == 1 && frmAbout)
            frmAbout->activateWindow();
        else if (fMain)
            fMain->activateWindow();
    } else if (NetUpdater1->Tag == 1) {
        if (frmAbout && frmAbout->isVisible())
            frmAbout->SetLinkUpToDate();
        else
            UpdateMessageBox(fMain, QString::fromLatin1(kCaption), _("This version is up to date") + QStringLiteral(" "),
                             QMessageBox::Information, QMessageBox::Ok);
        NetUpdater1->Tag = 0;
    }
    if (frmAbout)
        frmAbout->StopBusyIndicator();
}

void TUpdatePrompts::ShowUpdateDialog(bool StartDownload)
{
    if (!frmUpdate) {
        frmUpdate = new TfrmUpdate(fMain, fState);
        frmUpdate->setAttribute(Qt::WA_DeleteOnClose);
    }
    const QString base = NetUpdater1->WebBaseForUpdateFiles();
    frmUpdate->Execute(FormatText(_("A new version of %s is available:"), {QString::fromLatin1(kCaption)}),
                       UpdateFileUrl(base, QStringLiteral("twprinter_news.txt")),
                       UpdateFileUrl(base, QStringLiteral("twprinter_upd_dl.php")), StartDownload);
}

void TUpdatePrompts::ShowAbout(const QString& AProductName)
{
    frmAbout = new TfrmAbout(fMain);
    TfrmAbout* about = frmAbout;
    auto cleanup = qScopeGuard([this, about] {
        frmAbout = nullptr;
        delete about;
        if (fMain)
            fMain->activateWindow();
    });
    about->ui->txtProductName->setText(AProductName);
    about->OnCheckUpdateClick = [this] { txtCheckUpdateClick(); };
    about->exec();
}

void TUpdatePrompts::txtCheckUpdateClick()
{
    if (!frmAbout)
        return;
    if (frmAbout->CheckUpdateTag == 1) {
        NetUpdater1->Tag = 1;
        NetUpdater1UpdateCheckReport(frmAbout, true);
        return;
    }
    frmAbout->SetLinkChecking();
    NetUpdater1->Tag = 1;
    NetUpdater1->CheckUpdate(true);
}
