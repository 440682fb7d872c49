#include "cloud/U_OAuth.h"

#include "cloud/F_OAuthWindow.h"
#include "cloud/U_CloudSettings.h"
#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "cloud/U_CloudJson.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

#include <exception>

namespace {

const QString kErrorCaption = QStringLiteral("Error");

// The address without its query (which may carry a token) for the log.
QString LogAddress(const QString& AUrl)
{
    const qsizetype q = AUrl.indexOf('?');
    return q < 0 ? AUrl : AUrl.left(q);
}

void ErrorBox(const QString& AText)
{
    CloudMessageBox(AText, kErrorCaption, TCloudMsgIcon::Error);
}

QString StatusTextOf(const THttpResponse& AResponse)
{
    if (!AResponse.Transferred)
        return AResponse.Error;
    if (!AResponse.StatusText.isEmpty())
        return AResponse.StatusText;
    return QStringLiteral("HTTP %1").arg(AResponse.StatusCode);
}

} // namespace

namespace {

QString PkceVerifier()
{
    // 32 random bytes: 43 characters of the base64url alphabet (RFC 7636, 4.1).
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString PkceChallenge(const QString& AVerifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AVerifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString RandomAlphaNumString(int ALen)
{
    QString s;
    ALen = qMax(1, ALen);
    s.reserve(ALen);
    QRandomGenerator* rng = QRandomGenerator::system(); // the kernel's random source
    while (s.size() < ALen) {
        const int n = int(rng->bounded(122u)); // 0..121: the alphabet ends at 'y'
        if ((n >= '0' && n <= '9') || (n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z'))
            s += QChar(n);
    }
    return s;
}

// ---- TOAuth --------------------------------------------------------------------------------

TOAuth::TOAuth()
    : fResponseType(QStringLiteral("code")), fTokenParam(QStringLiteral("oauth_token")),
      fTimeoutMs(DEFAULT_CLOUD_REQUEST_TIMEOUT_MS)
{
    fOnRequestTokenResult = [](TOAuth* Sender, const QString& AResponse) {
        Sender->DefaultRequestTokenResult(AResponse);
    };
}

TOAuth::~TOAuth() = default;

QString TOAuth::GetAuthenticateByBrowserUrl()
{
    fState = RandomAlphaNumString(16);
    fCodeVerifier = PkceVerifier();
    QString url = fUrlAuth + QStringLiteral("?response_type=") + HttpEncodeComponent(fResponseType) +
                  QStringLiteral("&client_id=") + HttpEncodeComponent(fClientId) +
                  QStringLiteral("&state=") + HttpEncodeComponent(fState) +
                  QStringLiteral("&code_challenge=") + PkceChallenge(fCodeVerifier) +
                  QStringLiteral("&code_challenge_method=S256");
    if (!fRedirectUri.isEmpty())
        url += QStringLiteral("&redirect_uri=") + HttpEncodeComponent(fRedirectUri);
    if (!fScope.isEmpty())
        url += QStringLiteral("&scope=") + HttpEncodeComponent(fScope);
    if (!fMaxAuthAge.isEmpty())
        url += QStringLiteral("&max_auth_age=") + HttpEncodeComponent(fMaxAuthAge);
    for (const auto& [name, value] : fAuthParams)
        url += QLatin1Char('&') + HttpEncodeComponent(name) + QLatin1Char('=') + HttpEncodeComponent(value);
    return url;
}

TOAuth::TTransportResult TOAuth::GetTransport(const QString& AUrl)
{
    THttpClient http;
    PrepareHttpsClient(http, AUrl, fTimeoutMs, fUserAgent);
    THttpHeaders headers;
    if (!fGDataVersion.isEmpty())
        headers.append({"GData-Version", fGDataVersion.toUtf8()});
    if (!fAccessToken.isEmpty())
        headers.append({"Authorization", "Bearer " + fAccessToken.toUtf8()});
    const THttpResponse r = http.Get(AUrl, headers);
    fResultCode = int(r.StatusCode);
    fResultText = StatusTextOf(r);
    WriteDebugLog(QStringLiteral("GET %1: %2").arg(LogAddress(AUrl), r.Describe()));
    TTransportResult out;
    out.Ok = r.Transferred && r.StatusCode < 400;
    if (out.Ok)
        out.Body = QString::fromUtf8(r.Body);
    return out;
}

TOAuth::TTransportResult TOAuth::PostTransport(const QString& AUrl, const QStringList& AParams)
{
    const QString mime = fMimeType;
    fMimeType.clear(); // cleared after every POST, whatever happens below
    QByteArray body;
    QByteArray contentType;
    if (mime.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0) {
        for (const QString& line : AParams)
            body += line.toUtf8() + "\r\n";
        contentType = mime.toUtf8();
    } else {
        QList<QPair<QString, QString>> fields;
        for (const QString& line : AParams) {
            const qsizetype eq = line.indexOf('=');
            fields.append(eq < 0 ? qMakePair(line, QString()) : qMakePair(line.left(eq), line.mid(eq + 1)));
        }
        body = HttpFormEncode(fields);
        contentType = mime.isEmpty() ? QByteArray("application/x-www-form-urlencoded") : mime.toUtf8();
    }
    THttpHeaders headers;
    if (!fAccessToken.isEmpty())
        headers.append({"Authorization", "Bearer " + fAccessToken.toUtf8()});

    THttpClient http;
    PrepareHttpsClient(http, AUrl, fTimeoutMs, fUserAgent);
    const THttpResponse r = http.Post(AUrl, body, contentType, headers);
    WriteDebugLog(QStringLiteral("POST %1: %2").arg(LogAddress(AUrl), r.Describe()));
    TTransportResult out;
    if (!r.Transferred) {
        fResultCode = 0;
        fResultText = r.Error;
        return out;
    }
    fResultCode = int(r.StatusCode);
    if (r.StatusCode >= 400) {
        const QString description = GetErrorDescription(r.Body);
        fResultText = description.isEmpty() ? StatusTextOf(r) : description;
        return out;
    }
    fResultText = StatusTextOf(r);
    out.Ok = true;
    out.Body = QString::fromUtf8(r.Body);
    return out;
}

TOAuth::TTransportResult TOAuth::PostForm(const QString& AUrl,
                                          const QList<QPair<QString, QString>>& AFields)
{
    QStringList lines;
    for (const auto& f : AFields)
        lines << f.first + '=' + f.second;
    fMimeType.clear();
    return PostTransport(AUrl, lines);
}

bool TOAuth::RequestToken(const QString& ACode)
{
    WriteDebugLog(QStringLiteral("[Begin] TOAuth.RequestToken"));
    fErrorShown = false;
    bool ok = false;
    try {
        QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), fClientId},
                                              {QStringLiteral("client_secret"), fClientSecret},
                                              {QStringLiteral("code"), ACode}};
        if (!fRedirectUri.isEmpty())
            fields.append({QStringLiteral("redirect_uri"), fRedirectUri});
        if (!fCodeVerifier.isEmpty())
            fields.append({QStringLiteral("code_verifier"), fCodeVerifier});
        fields.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
        const TTransportResult t = PostForm(fUrlToken, fields);
        if (t.Ok) {
            if (fOnRequestTokenResult)
                fOnRequestTokenResult(this, t.Body);
            ok = !fAccessToken.isEmpty();
        }
    } catch (const std::exception& e) {
        ErrorBox(FormatText(_("Error requesting security token: %s"),
                             {QString::fromUtf8(e.what())}));
        fErrorShown = true;
        ok = false;
    }
    WriteDebugLog(QStringLiteral("[End] TOAuth.RequestToken: %1").arg(ok ? "ok" : "failed"));
    return ok;
}

void TOAuth::DefaultRequestTokenResult(const QString& AResponse)
{
    const QJsonObject o = ParseJsonObject(AResponse);
    const QString access = JsonText(o, "access_token");
    const QString refresh = JsonText(o, "refresh_token");
    if (!access.isEmpty() && !refresh.isEmpty()) {
        fAccessToken = access;
        fRefreshToken = refresh;
        fExpiresIn = JsonText(o, "expires_in");
    } else {
        fAccessToken.clear();
        fResultText = QStringLiteral("No token data");
    }
}

bool TOAuth::DoRefreshToken()
{
    if (fRefreshToken.isEmpty())
        return false;
    WriteDebugLog(QStringLiteral("[Begin] TOAuth.DoRefreshToken"));
    bool ok = false;
    try {
        const TTransportResult t = PostForm(
            fUrlToken, {{QStringLiteral("client_id"), fClientId},
                        {QStringLiteral("client_secret"), fClientSecret},
                        {QStringLiteral("refresh_token"), fRefreshToken},
                        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
        if (t.Ok) {
            // The answer holds the new token: only its size goes to the log.
            WriteDebugLog(QStringLiteral("RefreshToken answer: %1 bytes").arg(t.Body.toUtf8().size()));
            const QJsonObject o = ParseJsonObject(t.Body);
            fAccessToken = JsonText(o, "access_token");
            fExpiresIn = JsonText(o, "expires_in");
            ok = !fAccessToken.isEmpty();
        }
    } catch (const std::exception& e) {
        ErrorBox(FormatText(_("Error refreshing token: %s"), {QString::fromUtf8(e.what())}));
        ok = false;
    }
    WriteDebugLog(QStringLiteral("[End] TOAuth.DoRefreshToken: %1").arg(ok ? "ok" : "failed"));
    return ok;
}

bool TOAuth::AuthenticatePassword()
{
    bool ok = false;
    try {
        const TTransportResult t = PostForm(
            fUrlToken, {{QStringLiteral("client_id"), fClientId},
                        {QStringLiteral("client_secret"), fClientSecret},
                        {QStringLiteral("scope"), fScope},
                        {QStringLiteral("grant_type"), QStringLiteral("password")},
                        {QStringLiteral("username"), fUsername},
                        {QStringLiteral("password"), fPassword}});
        if (t.Ok) {
            const QJsonObject o = ParseJsonObject(t.Body);
            fAccessToken = JsonText(o, "access_token");
            fRefreshToken = JsonText(o, "refresh_token");
            fExpiresIn = JsonText(o, "expires_in");
            ok = !fAccessToken.isEmpty();
        }
    } catch (const std::exception& e) {
        ErrorBox(FormatText(_("Error getting security token: %s"), {QString::fromUtf8(e.what())}));
        ok = false;
    }
    return ok;
}

QString TOAuth::HttpRequest(const QString& AUrl, bool ASilent, const QString& AMethod)
{
    // Only GET exists here; anything else is a caller's mistake, not a user's.
    Q_ASSERT_X(AMethod == QLatin1String("GET"), "TOAuth::HttpRequest",
               qPrintable(QStringLiteral("MyHttpReq Method: ") + AMethod));
    if (AMethod != QLatin1String("GET")) {
        fResultCode = 0;
        fResultText = QStringLiteral("MyHttpReq Method: ") + AMethod;
        return {};
    }
    // The token goes in the Authorization header, never into an address that proxies and
    // servers log.
    const TTransportResult t = GetTransport(AUrl);
    if (!t.Ok)
        return {};
    if (fResultCode == 200)
        return t.Body;
    if (!ASilent)
        ErrorBox(FormatText(_("Error on GET: %d %s"),
                             {QString::number(fResultCode), fResultText}));
    return {};
}

QString TOAuth::HttpPost(const QString& AUrl, const QStringList& AParams, bool ASilent)
{
    fErrorShown = false;
    const TTransportResult t = PostTransport(AUrl, AParams);
    if (!t.Ok)
        return {};
    if (fResultCode == 200 || fResultCode == 201)
        return t.Body;
    if (ASilent)
        return {};
    ErrorBox(FormatText(_("Error on POST: %d %s"),
                         {QString::number(fResultCode), fResultText}));
    fErrorShown = true;
    return {};
}

QString TOAuth::HttpPostBinary(const QString& AUrl, QByteArray& AData)
{
    const QString& url = AUrl;
    const QByteArray contentType =
        fMimeType.isEmpty() ? QByteArray("application/octet-stream") : fMimeType.toUtf8();
    fMimeType.clear();
    THttpClient http;
    PrepareHttpsClient(http, url, fTimeoutMs, fUserAgent);
    THttpHeaders headers;
    if (!fAccessToken.isEmpty())
        headers.append({"Authorization", "Bearer " + fAccessToken.toUtf8()});
    const THttpResponse r = http.Post(url, AData, contentType, headers);
    WriteDebugLog(QStringLiteral("POST %1: %2").arg(LogAddress(url), r.Describe()));
    fResultCode = int(r.StatusCode);
    fResultText = StatusTextOf(r);
    if (!r.Transferred || r.StatusCode >= 400)
        return {};
    AData = r.Body;
    if (fResultCode == 200 || fResultCode == 201)
        return QString::fromUtf8(r.Body);
    ErrorBox(FormatText(_("Error on POST: %d %s"),
                         {QString::number(fResultCode), fResultText}));
    return {};
}

bool TOAuth::AuthenticateByBrowser()
{
    const QString url = GetAuthenticateByBrowserUrl();
    if (CloudOpenBrowser(url))
        return true;
    CloudMessageBox(CloudOpenFailedText(url), QString::fromLatin1(CLOUD_APP_CAPTION),
                    TCloudMsgIcon::Warning);
    return false;
}

bool TOAuth::Authenticate(const QString& SuccessString, bool /*CheckInTitle*/)
{
    const QString caption = QString::fromLatin1(CLOUD_APP_CAPTION);
    if (frmOAuthWindow) {
        // One login at a time: a second window would wait on a redirect meant for the first.
        WriteDebugLog(QStringLiteral("OAuth: a browser login is already running"));
        return false;
    }
    QString code;
    bool denied = false;
    bool ok = false;
    TOAuthWindowEnd end = TOAuthWindowEnd::None;
    QString loginUrl;
    {
        TfrmOAuthWindow w(QApplication::activeWindow(), fFirstLoginPort,
                          CloudIntSetting(CLOUD_LOGIN_TIMEOUT, DEFAULT_CLOUD_LOGIN_TIMEOUT_S));
        if (w.RedirectUri().isEmpty()) {
            CloudMessageBox(_("No local port is free for the browser login."), kErrorCaption, TCloudMsgIcon::Error);
            return false;
        }
        fRedirectUri = w.RedirectUri();
        loginUrl = GetAuthenticateByBrowserUrl();
        ok = w.Execute(_("Authentication"), loginUrl, SuccessString, code, denied);
        end = w.Outcome();
    }
    if (ok)
        return fNeedRequestToken ? RequestToken(code) : code.contains(QLatin1String("access_token"));
    if (denied)
        CloudMessageBox(_("Authentication: Access denied"), caption, TCloudMsgIcon::Warning);
    else if (end == TOAuthWindowEnd::NoBrowser)
        CloudMessageBox(CloudOpenFailedText(loginUrl), caption, TCloudMsgIcon::Warning);
    else if (end == TOAuthWindowEnd::WrongState)
        CloudMessageBox(_("The browser came back with an answer that does not belong to this login. "
                          "The login has been cancelled."),
                        caption, TCloudMsgIcon::Warning);
    else if (end == TOAuthWindowEnd::TimedOut)
        CloudMessageBox(_("No answer came from the browser. The login has been cancelled."), caption,
                        TCloudMsgIcon::Warning);
    return false;
}

void TOAuth::Reset()
{
    fAccessToken.clear();
    fExpiresIn.clear();
    fRefreshToken.clear();
    fUsername.clear();
    fPassword.clear();
}

// ---- TOAuthData ----------------------------------------------------------------------------

TOAuthData::TOAuthData() : fOAuth(std::make_unique<TOAuth>()) {}

TOAuthData::~TOAuthData() = default;

int TOAuthData::ExpiresIn() const
{
    if (!fOAuth)
        return 0;
    bool ok = false;
    const int v = fOAuth->ExpiresIn().trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TOAuthData::Reset()
{
    if (fOAuth)
        fOAuth->Reset();
}

QString LoginFailedText(const QString& AService, const TOAuth& AOAuth)
{
    if (AOAuth.ResultCode() == 0)
        return FormatText(_("Unable to log in to %s: the service could not be reached (%s).\n\n"
                            "Check your internet connection and try again."),
                          {AService, AOAuth.ResultText()});
    return FormatText(_("Unable to log in to %s: %s (%d).\n\nPlease try to log in again."),
                      {AService, AOAuth.ResultText(), QString::number(AOAuth.ResultCode())});
}
