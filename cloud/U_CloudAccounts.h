#pragma once
// The main window's cloud accounts: the two service objects with their settings and stored
// tokens, the login prompt the send flows use, and the "Configure" links of the settings panel
// (log in again, or log out when an account is configured).
//
// The window keeps thin members (PromptForLogin, lbDropboxConfigClick, ...) that call this.
// Main thread only.

#include "cloud/U_Dropbox.h"
#include "cloud/U_GoogleDocs.h"
#include "foundation/U_CommonFuncs.h"

#include <QPointer>
#include <QWidget>

#include <memory>

inline constexpr const char* CLOUD_KEY_DROPBOX = "Dropbox";
inline constexpr const char* CLOUD_KEY_GOOGLE_DRIVE = "GoogleDrive";

class TCloudAccounts {
public:
    /// Creates fDropbox and fGoogleDrive from the settings with AUserAgent, AMainWindow as owner
    /// of their login windows, and loads their stored tokens.
    TCloudAccounts(QWidget* AMainWindow, const QString& AUserAgent);
    ~TCloudAccounts();

    TDropboxBase* Dropbox() const { return fDropbox.get(); }
    /// Replaces the Dropbox object (may be null).
    void SetDropbox(std::unique_ptr<TDropboxBase> ADropbox) { fDropbox = std::move(ADropbox); }
    TGoogleDocsBase* GoogleDrive() const { return fGoogleDrive.get(); }

    /// Clears the service's access token and runs its login, so its window is always shown.
    /// False for svEvernote and for a missing object.
    bool PromptForLogin(E_Service AService);
    /// The "Configure" links: a login that always shows the service's window, then its tokens
    /// saved and "%s account has been configured.". When tokens are stored the window also
    /// offers "Log out", which removes them ("%s account has been logged out.").
    void lbDropboxConfigClick();
    void lbGoogleDriveConfigClick();

private:
    void Configure(TOAuthData* AService, E_Service AKind, const QString& AKey, const QString& AName);

    QPointer<QWidget> fMainWindow;
    std::unique_ptr<TDropboxBase> fDropbox;
    std::unique_ptr<TGoogleDocsBase> fGoogleDrive;
};
