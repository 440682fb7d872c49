#pragma once
// The Google Drive account: an OAuth 2 login for installed applications with a loopback
// redirect (TfrmGoogleLogin listens on 127.0.0.1 while the user signs in in the browser), the
// token check, and the refresh of an expired access token with the stored refresh token.
//
// Hosts and the client id/secret come from the settings (cloud/U_CloudSettings.h); the upload
// (API host "/upload/drive/v2/files") is sent by the upload thread with AccessToken().
//
// Threads: main thread (Login blocks while the sign-in window is open).

#include "cloud/U_CloudSettings.h"
#include "cloud/U_OAuth.h"

#include <QWidget>

#include <functional>

/// Asked before a login window would be shown; nothing sets or calls it yet.
using TLoginPromptCallback = std::function<bool()>;

class TGoogleDocsBase : public TOAuthData {
public:
    explicit TGoogleDocsBase(const TCloudEndpoints& AEndpoints = TCloudEndpoints::FromSettings());

    TLoginPromptCallback OnLoginPrompt() const { return fLoginPromptCallback; }
    void SetOnLoginPrompt(TLoginPromptCallback V) { fLoginPromptCallback = std::move(V); }

    QString AccountsHost() const { return fAccountsHost; }
    QString ApiHost() const { return fApiHost; }
    /// Drive's web home, the link shown when an upload's answer names none.
    QString DriveHost() const { return fDriveHost; }
    /// The first port the sign-in listener tries (8888; tests may move it).
    int FirstLoginPort = 8888;
    /// How long the sign-in window waits for the browser, in seconds.
    int LoginTimeoutS = DEFAULT_CLOUD_LOGIN_TIMEOUT_S;

    /// A stored access token is checked, and refreshed once with the stored refresh token when
    /// the check fails; a passing check ends the login (true, no window). Otherwise the sign-in
    /// window. False for Cancel, a chosen log-out, a port that cannot be bound, a browser that
    /// never comes back, or a failed code exchange ("Unable to authenticate: ...").
    bool Login();
    /// GET /drive/v2/files with the token (silent): valid on 200 with an answer.
    bool CheckDriveToken();
    /// The refresh grant; TokenTime := now on success.
    bool RefreshDriveToken();
    QString GetAuthenticateByBrowserUrl() { return OAuth()->GetAuthenticateByBrowserUrl(); }

private:
    TLoginPromptCallback fLoginPromptCallback;
    QString fAccountsHost, fApiHost, fDriveHost;
};
