#include "cloud/U_GoogleDocs.h"

#include "cloud/F_GoogleLogin.h"
#include "foundation/U_Clock.h"
#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QApplication>

TGoogleDocsBase::TGoogleDocsBase(const TCloudEndpoints& AEndpoints)
    : fAccountsHost(AEndpoints.GoogleAccounts), fApiHost(AEndpoints.GoogleApi),
      fDriveHost(AEndpoints.GoogleDrive)
{
    TOAuth* o = OAuth();
    // The scope names Google's permission, not a host we talk to: it stays Google's own name
    // when the API host is moved.
    o->SetScope(QString::fromLatin1(DEFAULT_GOOGLE_API_HOST) + QStringLiteral("/auth/drive.file"));
    o->SetUrlAuth(fAccountsHost + QStringLiteral("/o/oauth2/v2/auth"));
    o->SetUrlToken(fAccountsHost + QStringLiteral("/o/oauth2/token"));
    o->SetGDataVersion(QStringLiteral("3.0"));
    o->SetMaxAuthAge(QStringLiteral("0"));
    o->SetTimeoutMs(AEndpoints.RequestTimeoutMs);
    SetClientId(AEndpoints.GoogleClientId);
    SetClientSecret(AEndpoints.GoogleClientSecret);
    LoginTimeoutS = AEndpoints.LoginTimeoutS;
}

bool TGoogleDocsBase::CheckDriveToken()
{
    const QString answer = OAuth()->HttpRequest(fApiHost + QStringLiteral("/drive/v2/files"), true);
    return OAuth()->ResultCode() == 200 && !answer.isEmpty();
}

bool TGoogleDocsBase::RefreshDriveToken()
{
    if (!OAuth()->DoRefreshToken())
        return false;
    TokenTime = tw::Now();
    return true;
}

bool TGoogleDocsBase::Login()
{
    WriteDebugLog(QStringLiteral("[Begin] TGoogleDocsBase.Login"));
    LogoutChosen = false;
    LoginCancelled = false;
    LoginFailureShown = false;
    if (!AccessToken().isEmpty()) {
        bool valid = CheckDriveToken();
        if (!valid && !RefreshToken().isEmpty() && RefreshDriveToken())
            valid = CheckDriveToken();
        if (valid) {
            WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: stored token valid"));
            return true;
        }
    }

    TfrmGoogleLogin form(fMainFormHandle, FirstLoginPort, LoginTimeoutS, OfferLogout);
    if (!form.Listening()) {
        // Nothing could come back from the browser: no window that would wait for ever.
        LoginFailureShown = true;
        WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: no local port"));
        return false;
    }
    OAuth()->SetRedirectUri(QStringLiteral("http://127.0.0.1:%1").arg(form.LocalPort()));
    const QString url = GetAuthenticateByBrowserUrl(); // draws the state the redirect must bring
    form.SetLogin(url, OAuth()->State());
    const bool accepted = form.exec() == QDialog::Accepted;
    if (form.LogoutChosen()) {
        LogoutChosen = true;
        LoginCancelled = true;
        WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: log out chosen"));
        return false;
    }
    if (form.TimedOut()) {
        CloudMessageBox(FormatText(_("No answer came from the browser. The login to %s has been cancelled."),
                                    {QStringLiteral("Google Drive")}),
                        QStringLiteral("Error"), TCloudMsgIcon::Error);
        LoginFailureShown = true;
        WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: timed out"));
        return false;
    }
    if (!accepted || form.Code().isEmpty()) {
        LoginCancelled = true;
        WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: cancelled"));
        return false;
    }
    const bool ok = OAuth()->RequestToken(form.Code());
    if (ok) {
        TokenTime = tw::Now();
        if (QWidget* w = fMainFormHandle.data())
            QApplication::alert(w->window(), 0);
    } else {
        if (!OAuth()->ErrorShown())
            CloudMessageBox(LoginFailedText(QStringLiteral("Google Drive"), *OAuth()),
                            QStringLiteral("Error"), TCloudMsgIcon::Error);
        LoginFailureShown = true;
    }
    WriteDebugLog(QStringLiteral("[End] TGoogleDocsBase.Login: %1").arg(ok ? "ok" : "failed"));
    return ok;
}
