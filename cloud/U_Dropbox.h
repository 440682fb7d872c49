#pragma once
// The Dropbox account: an OAuth 2 authorization-code login without a redirect (the user pastes
// the code Dropbox shows into TfrmDropboxCode), the token check, and the shared link of an
// uploaded file. No refresh token: when the stored access token stops working the user logs in
// again.
//
// Hosts and the application key/secret come from the settings (cloud/U_CloudSettings.h); the
// upload (content host "/2/files/upload") is sent by the upload thread with AccessToken().
//
// Threads: Login and the check on the main thread; CreateShare on the upload thread once no
// login runs. One request at a time.

#include "cloud/U_CloudSettings.h"
#include "cloud/U_OAuth.h"

#include <QWidget>

class TDropboxBase : public TOAuthData {
public:
    explicit TDropboxBase(const TCloudEndpoints& AEndpoints = TCloudEndpoints::FromSettings());


    /// Base addresses of the web, API and content hosts.
    QString WebHost() const { return fWebHost; }
    QString ApiHost() const { return fApiHost; }
    QString ContentHost() const { return fContentHost; }

    /// A valid stored token ends the login at once (true, no window, no request to the token
    /// endpoint); one that has run out is renewed with the refresh token; otherwise the code
    /// window. False for a cancelled window, a chosen log-out (LoginCancelled), or a failed
    /// exchange or check (which says why once: LoginFailureShown).
    bool Login();
    /// POST "null" to /2/users/get_current_account with the bearer header: valid on 200 with an
    /// answer. Switches the client to bearer headers for good.
    bool CheckDropboxToken();
    /// Renews the access token with the stored refresh token (offline access); false when there
    /// is none or the service refused it. Any thread (the upload renews a token that ran out).
    bool RefreshDropboxToken();
    /// A shared link to "/" + AFilename (the name the upload's answer gave the file) in AUrl.
    /// Throws ECloudError for an empty or non-JSON answer (the upload reports it).
    bool CreateShare(const QString& AFilename, QString& AUrl);
    /// The authorization address (draws a new state).
    QString GetAuthenticateByBrowserUrl() { return OAuth()->GetAuthenticateByBrowserUrl(); }
    /// The code exchange's answer: only "access_token" is needed.
    void HandleDropboxTokenResult(TOAuth* ASender, const QString& AResponse);

private:
    QString fWebHost, fApiHost, fContentHost;
};
