#include "cloud/U_Dropbox.h"

#include "cloud/F_DropboxCode.h"
#include "cloud/U_CloudJson.h"
#include "foundation/U_Clock.h"
#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QJsonDocument>
#include <QJsonObject>

TDropboxBase::TDropboxBase(const TCloudEndpoints& AEndpoints)
    : fWebHost(AEndpoints.DropboxWeb), fApiHost(AEndpoints.DropboxApi),
      fContentHost(AEndpoints.DropboxContent)
{
    TOAuth* o = OAuth();
    o->SetRedirectUri({});
    o->SetScope({});
    o->SetResponseType(QStringLiteral("code"));
    o->SetUrlAuth(fWebHost + QStringLiteral("/oauth2/authorize"));
    o->SetUrlToken(fApiHost + QStringLiteral("/oauth2/token"));
    // Dropbox's access tokens last a few hours: offline access brings a refresh token, so the
    // user pastes a code once, not again every few hours.
    o->SetAuthParams({{QStringLiteral("token_access_type"), QStringLiteral("offline")}});
    o->SetTimeoutMs(AEndpoints.RequestTimeoutMs);
    o->SetOnRequestTokenResult([this](TOAuth* Sender, const QString& AResponse) {
        HandleDropboxTokenResult(Sender, AResponse);
    });
    SetClientId(AEndpoints.DropboxAppKey);
    SetClientSecret(AEndpoints.DropboxAppSecret);
}

void TDropboxBase::HandleDropboxTokenResult(TOAuth* ASender, const QString& AResponse)
{
    const QJsonObject o = ParseJsonObject(AResponse);
    ASender->SetAccessToken(JsonText(o, "access_token"));
    // Only the code exchange brings one; a refresh keeps the one the account has.
    if (const QString refresh = JsonText(o, "refresh_token"); !refresh.isEmpty())
        ASender->SetRefreshToken(refresh);
}

bool TDropboxBase::RefreshDropboxToken()
{
    if (RefreshToken().isEmpty() || !OAuth()->DoRefreshToken())
        return false;
    TokenTime = tw::Now();
    return true;
}

bool TDropboxBase::CheckDropboxToken()
{
    TOAuth* o = OAuth();
    o->SetMimeType(QStringLiteral("application/json"));
    o->SetAuthorizationViaHeader(true);
    // A token that no longer works is what this asks; it is not a fault to show.
    const QString answer = o->HttpPost(fApiHost + QStringLiteral("/2/users/get_current_account"),
                                       {QStringLiteral("null")}, true);
    return o->ResultCode() == 200 && !answer.isEmpty();
}

bool TDropboxBase::Login()
{
    WriteDebugLog(QStringLiteral("[Begin] TDropboxBase.Login"));
    LogoutChosen = false;
    LoginCancelled = false;
    LoginFailureShown = false;
    if (!AccessToken().isEmpty() && CheckDropboxToken()) {
        WriteDebugLog(QStringLiteral("[End] TDropboxBase.Login: stored token valid"));
        return true;
    }
    // An access token that has run out is renewed without the user.
    if (RefreshDropboxToken() && CheckDropboxToken()) {
        WriteDebugLog(QStringLiteral("[End] TDropboxBase.Login: token refreshed"));
        return true;
    }
    TfrmDropboxCode form(this, fMainFormHandle);
    const bool ok = form.exec() == QDialog::Accepted;
    if (form.LogoutChosen()) {
        LogoutChosen = true;
        LoginCancelled = true;
        WriteDebugLog(QStringLiteral("[End] TDropboxBase.Login: log out chosen"));
        return false;
    }
    if (!ok) {
        LoginCancelled = true;
        WriteDebugLog(QStringLiteral("[End] TDropboxBase.Login: cancelled"));
        return false;
    }
    const QString code = form.Code().trimmed();
    bool success = !code.isEmpty() && OAuth()->RequestToken(code) && CheckDropboxToken();
    if (success) {
        TokenTime = tw::Now();
    } else {
        if (!OAuth()->ErrorShown())
            CloudMessageBox(LoginFailedText(QStringLiteral("Dropbox"), *OAuth()),
                            QStringLiteral("Error"), TCloudMsgIcon::Error);
        LoginFailureShown = true;
    }
    WriteDebugLog(QStringLiteral("[End] TDropboxBase.Login: %1").arg(success ? "ok" : "failed"));
    return success;
}

bool TDropboxBase::CreateShare(const QString& AFilename, QString& AUrl)
{
    TOAuth* o = OAuth();
    // The JSON text is written by Qt, so any character of a file name arrives intact.
    QJsonObject body{{QStringLiteral("path"), QStringLiteral("/") + AFilename}};
    QString line = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    line.replace(QLatin1String("\"path\":"), QLatin1String("\"path\": "));
    o->SetMimeType(QStringLiteral("application/json"));
    o->SetAuthorizationViaHeader(true);
    const QString answer =
        o->HttpPost(fApiHost + QStringLiteral("/2/sharing/create_shared_link_with_settings"), {line});
    if (answer.isEmpty())
        throw ECloudError(QStringLiteral("No shared link (%1 %2)")
                              .arg(o->ResultCode())
                              .arg(o->ResultText())
                              .toStdString());
    AUrl = JsonText(ParseJsonObject(answer), "url");
    return !AUrl.isEmpty();
}
