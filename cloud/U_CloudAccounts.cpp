#include "cloud/U_CloudAccounts.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "cloud/U_TokenStore.h"
#include "foundation/U_TWPrinterCommon.h"


TCloudAccounts::TCloudAccounts(QWidget* AMainWindow, const QString& AUserAgent)
    : fMainWindow(AMainWindow)
{
    const TCloudEndpoints endpoints = TCloudEndpoints::FromSettings();
    WriteDebugLog(QStringLiteral("Load Dropbox data"));
    fDropbox = std::make_unique<TDropboxBase>(endpoints);
    fDropbox->SetUserAgent(AUserAgent);
    fDropbox->SetMainFormHandle(AMainWindow);
    LoadServiceTokens(fDropbox.get(), QString::fromLatin1(CLOUD_KEY_DROPBOX));

    WriteDebugLog(QStringLiteral("Load GoogleDrive data"));
    fGoogleDrive = std::make_unique<TGoogleDocsBase>(endpoints);
    fGoogleDrive->SetUserAgent(AUserAgent);
    fGoogleDrive->SetMainFormHandle(AMainWindow);
    LoadServiceTokens(fGoogleDrive.get(), QString::fromLatin1(CLOUD_KEY_GOOGLE_DRIVE));
}

TCloudAccounts::~TCloudAccounts() = default;

bool TCloudAccounts::PromptForLogin(E_Service AService)
{
    switch (AService) {
    case svDropbox:
        if (!fDropbox)
            return false;
        fDropbox->SetAccessToken({});
        return fDropbox->Login();
    case svGoogleDocs:
        if (!fGoogleDrive)
            return false;
        fGoogleDrive->SetAccessToken({});
        return fGoogleDrive->Login();
    default:
        return false;
    }
}

void TCloudAccounts::Configure(TOAuthData* AService, E_Service AKind, const QString& AKey,
                               const QString& AName)
{
    if (!AService)
        return;
    const QString previous = AService->AccessToken();
    AService->OfferLogout = AService->HasTokens();
    const bool ok = PromptForLogin(AKind);
    AService->OfferLogout = false;
    const QString caption = QString::fromLatin1(CLOUD_APP_CAPTION);
    if (ok) {
        SaveServiceTokens(AService, AKey);
        CloudMessageBox(FormatText(_("%s account has been configured."), {AName}), caption,
                        TCloudMsgIcon::Information);
    } else if (AService->LogoutChosen) {
        AService->LogoutChosen = false;
        RemoveServiceTokens(AService, AKey);
        CloudMessageBox(FormatText(_("%s account has been logged out."), {AName}), caption,
                        TCloudMsgIcon::Information);
    } else if (AService->AccessToken().isEmpty()) {
        // A cancelled login leaves the account as it was (its tokens are still stored).
        AService->SetAccessToken(previous);
    }
}

void TCloudAccounts::lbDropboxConfigClick()
{
    Configure(fDropbox.get(), svDropbox, QString::fromLatin1(CLOUD_KEY_DROPBOX), QStringLiteral("Dropbox"));
}

void TCloudAccounts::lbGoogleDriveConfigClick()
{
    Configure(fGoogleDrive.get(), svGoogleDocs, QString::fromLatin1(CLOUD_KEY_GOOGLE_DRIVE),
              QStringLiteral("Google Drive"));
}
