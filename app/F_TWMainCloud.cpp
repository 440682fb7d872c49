// The main window's cloud accounts: thin members over cloud/U_CloudAccounts (the service
// objects, the login prompt and the "Configure" links of the settings panel).

#include "app/F_TWMain.h"

#include "cloud/U_CloudAccounts.h"
#include "foundation/U_TWPrinterCommon.h"

#include "ui_F_TWMain.h"

void TfrmTWMain::SetupCloud()
{
    fCloud = std::make_unique<TCloudAccounts>(this, UserAgent);
    OnClick(ui->lbDropboxConfig, [this] { lbDropboxConfigClick(); });
    OnClick(ui->lbGoogleDriveConfig, [this] { lbGoogleDriveConfigClick(); });
    ui->lbDropboxConfig->setCursor(Qt::PointingHandCursor);
    ui->lbGoogleDriveConfig->setCursor(Qt::PointingHandCursor);
}

TDropboxBase* TfrmTWMain::Dropbox() const
{
    return fCloud ? fCloud->Dropbox() : nullptr;
}

void TfrmTWMain::SetDropbox(std::unique_ptr<TDropboxBase> ADropbox)
{
    if (fCloud)
        fCloud->SetDropbox(std::move(ADropbox));
}

TGoogleDocsBase* TfrmTWMain::GoogleDrive() const
{
    return fCloud ? fCloud->GoogleDrive() : nullptr;
}

bool TfrmTWMain::PromptForLogin(E_Service AService)
{
    return fCloud && fCloud->PromptForLogin(AService);
}

void TfrmTWMain::lbDropboxConfigClick()
{
    CloseEditors();
    if (fCloud)
        fCloud->lbDropboxConfigClick();
}

void TfrmTWMain::lbGoogleDriveConfigClick()
{
    CloseEditors();
    if (fCloud)
        fCloud->lbGoogleDriveConfigClick();
}
