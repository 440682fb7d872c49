#pragma once
// A small OAuth 2 client (TOAuth) and the base of the cloud service objects (TOAuthData).
//
// TOAuth knows no service: its owner sets every address, parameter and answer handler. It forms
// the authorization address a user opens in the browser, exchanges an authorization code, a
// refresh token or a user's password for tokens at a token endpoint, and sends GET and POST
// requests that carry the access token. Every request goes through the program's one HTTP
// client (foundation/U_HttpClient: TLS verified, time-outs, the user's proxy, redirects followed).
//
// Secrets: no token, code, password or token answer is ever written to the debug log; log lines
// name the request's address without its query and the answer's status only.
//
// Threads: no lock. One request at a time per client; the logins use it on the main thread, the
// upload thread may use a service's client once no login runs. Error boxes raised on another
// thread are shown on the main thread while the caller waits (cloud/U_CloudUi.h).

#include <QDateTime>
#include <QPointer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class TOAuth;

/// Receives the token endpoint's answer text after a successful code exchange.
using TOnRequestTokenResultEvent = std::function<void(TOAuth* Sender, const QString& AResponse)>;

/// A text of ALen (at least 1) characters drawn from 0-9, A-Z and a-y by the system's
/// cryptographic random source (the login state: nobody may guess it).
QString RandomAlphaNumString(int ALen);

class TOAuth {
public:
    TOAuth();
    virtual ~TOAuth();
    TOAuth(const TOAuth&) = delete;
    TOAuth& operator=(const TOAuth&) = delete;

    // ---- application and authorization-address parts ('' = not sent) ----
    QString ClientId() const { return fClientId; }
    void SetClientId(const QString& V) { fClientId = V; }
    QString ClientSecret() const { return fClientSecret; }
    void SetClientSecret(const QString& V) { fClientSecret = V; }
    QString RedirectUri() const { return fRedirectUri; }
    void SetRedirectUri(const QString& V) { fRedirectUri = V; }
    /// "code" after creation.
    QString ResponseType() const { return fResponseType; }
    void SetResponseType(const QString& V) { fResponseType = V; }
    QString Scope() const { return fScope; }
    void SetScope(const QString& V) { fScope = V; }
    QString MaxAuthAge() const { return fMaxAuthAge; }
    void SetMaxAuthAge(const QString& V) { fMaxAuthAge = V; }
    QString UrlAuth() const { return fUrlAuth; }
    void SetUrlAuth(const QString& V) { fUrlAuth = V; }
    QString UrlToken() const { return fUrlToken; }
    void SetUrlToken(const QString& V) { fUrlToken = V; }

    /// Further parameters of the authorization address, after the standard ones (a service's
    /// own, such as Dropbox's token_access_type).
    void SetAuthParams(const QList<QPair<QString, QString>>& V) { fAuthParams = V; }

    // ---- outcome of the last request ----
    /// HTTP status of the last request; 0 when no answer arrived.
    int ResultCode() const { return fResultCode; }
    /// The status text, the service's "error_description", or the transfer error.
    QString ResultText() const { return fResultText; }
    /// True when the last RequestToken or HttpPost already showed its own error box, so that a
    /// caller does not add a second one for the same failure.
    bool ErrorShown() const { return fErrorShown; }

    // ---- tokens ----
    QString AccessToken() const { return fAccessToken; }
    void SetAccessToken(const QString& V) { fAccessToken = V; }
    /// "expires_in" of the last token answer, as text.
    QString ExpiresIn() const { return fExpiresIn; }
    void SetExpiresIn(const QString& V) { fExpiresIn = V; }
    QString RefreshToken() const { return fRefreshToken; }
    void SetRefreshToken(const QString& V) { fRefreshToken = V; }

    // ---- request shaping ----
    /// Content-Type of the next POST ('' = form-encoded); cleared after every POST.
    QString MimeType() const { return fMimeType; }
    void SetMimeType(const QString& V) { fMimeType = V; }
    QString Username() const { return fUsername; }
    void SetUsername(const QString& V) { fUsername = V; }
    QString Password() const { return fPassword; }
    void SetPassword(const QString& V) { fPassword = V; }
    /// Query parameter name of the token, "oauth_token" after creation. Kept as a setting only:
    /// the token always travels in the Authorization header, never in an address.
    QString TokenParam() const { return fTokenParam; }
    void SetTokenParam(const QString& V) { fTokenParam = V; }
    /// When non-empty every GET carries "GData-Version: " + value.
    QString GDataVersion() const { return fGDataVersion; }
    void SetGDataVersion(const QString& V) { fGDataVersion = V; }
    /// '' = the HTTP client's default.
    QString UserAgent() const { return fUserAgent; }
    void SetUserAgent(const QString& V) { fUserAgent = V; }
    /// Used by the browser login window's Authenticate; true after creation.
    bool NeedRequestToken() const { return fNeedRequestToken; }
    void SetNeedRequestToken(bool V) { fNeedRequestToken = V; }
    /// Kept as a setting only: every request carries "Authorization: Bearer <token>".
    bool AuthorizationViaHeader() const { return fAuthorizationViaHeader; }
    void SetAuthorizationViaHeader(bool V) { fAuthorizationViaHeader = V; }
    TOnRequestTokenResultEvent OnRequestTokenResult() const { return fOnRequestTokenResult; }
    void SetOnRequestTokenResult(TOnRequestTokenResultEvent V) { fOnRequestTokenResult = std::move(V); }
    /// Size offsets for the browser login window.
    int AuthWindowWidthOffset() const { return fAuthWindowWidthOffset; }
    void SetAuthWindowWidthOffset(int V) { fAuthWindowWidthOffset = V; }
    int AuthWindowHeightOffset() const { return fAuthWindowHeighthOffset; }
    void SetAuthWindowHeightOffset(int V) { fAuthWindowHeighthOffset = V; }
    /// Whole-request time-out of every request, in ms (the CloudRequestTimeout setting).
    int TimeoutMs() const { return fTimeoutMs; }
    void SetTimeoutMs(int V) { fTimeoutMs = V > 0 ? V : fTimeoutMs; }
    /// The state of the last authorization address; a redirect must bring it back unchanged.
    QString State() const { return fState; }
    /// The PKCE code verifier (RFC 7636) drawn with the last authorization address; its S256
    /// challenge went out with that address and RequestToken proves it, so that a code caught
    /// on its way to the loopback listener is of no use to anybody else.
    QString CodeVerifier() const { return fCodeVerifier; }

    // ---- operations (caller's thread; block until the server has answered) ----
    /// Draws a new State and code verifier and returns UrlAuth + "?response_type=...&client_id=
    /// ...&state=...&code_challenge=...&code_challenge_method=S256", then redirect_uri, scope and
    /// max_auth_age when set; each value percent-encoded on its own.
    QString GetAuthenticateByBrowserUrl();
    /// Authorization-code grant; true when an access token was obtained.
    bool RequestToken(const QString& ACode);
    /// Refresh grant; false without a RefreshToken (nothing is sent). Keeps RefreshToken.
    bool DoRefreshToken();
    /// GET of AUrl with "Authorization: Bearer <token>".
    /// The body on 200, else '' (a box "Error on GET: ..." unless ASilent or an error status).
    QString HttpRequest(const QString& AUrl, bool ASilent, const QString& AMethod = QStringLiteral("GET"));
    /// POST of AParams (name=value lines, or the JSON text's lines when MimeType is
    /// application/json) carrying the token. The body on 200/201, else ''.
    QString HttpPost(const QString& AUrl, const QStringList& AParams, bool ASilent = false);
    /// POST of a raw body with "Authorization: Bearer <token>"; the answer replaces AData.
    QString HttpPostBinary(const QString& AUrl, QByteArray& AData);
    /// Opens the authorization address in the browser; "Unable to open browser" on failure.
    bool AuthenticateByBrowser();
    /// The browser login through the login window (cloud/F_OAuthWindow.h): RedirectUri becomes
    /// the window's loopback address, the user logs in in the system browser, and the code that
    /// comes back with this login's state is exchanged (RequestToken) when NeedRequestToken, else
    /// the result is whether it holds "access_token". False on cancel; a box for "access
    /// denied", a foreign state, no browser, no free port and a browser that never came back.
    /// SuccessString and CheckInTitle name a page the program would have to see; with the
    /// system browser only the redirect reaches it, and they decide nothing.
    bool Authenticate(const QString& SuccessString, bool CheckInTitle);
    /// First port the browser login's listener tries (LoopbackPortSequence); 8888.
    int FirstLoginPort() const { return fFirstLoginPort; }
    void SetFirstLoginPort(int V) { fFirstLoginPort = V; }
    /// Resource-owner password grant.
    bool AuthenticatePassword();
    /// Clears AccessToken, ExpiresIn, RefreshToken, Username and Password.
    void Reset();

    /// The answer handler installed at creation: takes access_token, refresh_token and
    /// expires_in when both tokens are present, else clears AccessToken ("No token data").
    void DefaultRequestTokenResult(const QString& AResponse);

private:
    struct TTransportResult {
        bool Ok = false;
        QString Body;
    };
    TTransportResult GetTransport(const QString& AUrl);
    TTransportResult PostTransport(const QString& AUrl, const QStringList& AParams);
    /// Token-endpoint POST of form fields; fills fResultCode/fResultText.
    TTransportResult PostForm(const QString& AUrl, const QList<QPair<QString, QString>>& AFields);

    QString fClientId;
    QString fClientSecret;
    QString fRedirectUri;
    QString fResponseType;
    QString fScope;
    QString fMaxAuthAge;
    QList<QPair<QString, QString>> fAuthParams;
    int fResultCode = 0;
    QString fResultText;
    bool fErrorShown = false;
    QString fAccessToken;
    QString fExpiresIn;
    QString fRefreshToken;
    QString fUrlAuth;
    QString fUrlToken;
    QString fMimeType;
    QString fUsername, fPassword;
    QString fTokenParam;
    QString fGDataVersion;
    QString fUserAgent;
    bool fNeedRequestToken = true;
    bool fAuthorizationViaHeader = false;
    TOnRequestTokenResultEvent fOnRequestTokenResult;
    int fAuthWindowWidthOffset = 0, fAuthWindowHeighthOffset = 0;
    QString fState;
    QString fCodeVerifier;
    int fTimeoutMs;
    int fFirstLoginPort = 8888;
};

/// The one message of a login whose token exchange failed: the service could not be reached
/// (no answer, as when offline) or its reason for refusing, with what to do next.
QString LoginFailedText(const QString& AService, const TOAuth& AOAuth);

/// Base of the cloud service objects: owns one TOAuth and forwards its tokens; TokenTime is the
/// time of the last successful login or refresh (invalid = none). The token store reads and
/// writes AccessToken, RefreshToken, ExpiresIn and TokenTime only.
class TOAuthData {
public:
    TOAuthData();
    virtual ~TOAuthData();
    TOAuthData(const TOAuthData&) = delete;
    TOAuthData& operator=(const TOAuthData&) = delete;

    QString AccessToken() const { return fOAuth ? fOAuth->AccessToken() : QString(); }
    void SetAccessToken(const QString& V) { if (fOAuth) fOAuth->SetAccessToken(V); }
    QString RefreshToken() const { return fOAuth ? fOAuth->RefreshToken() : QString(); }
    void SetRefreshToken(const QString& V) { if (fOAuth) fOAuth->SetRefreshToken(V); }
    /// The client's text as a number; 0 when it is not one.
    int ExpiresIn() const;
    void SetExpiresIn(int V) { if (fOAuth) fOAuth->SetExpiresIn(QString::number(V)); }
    /// The owned client (never null unless replaced by null).
    TOAuth* OAuth() const { return fOAuth.get(); }
    void SetOAuth(std::unique_ptr<TOAuth> V) { fOAuth = std::move(V); }
    QString UserAgent() const { return fOAuth ? fOAuth->UserAgent() : QString(); }
    void SetUserAgent(const QString& V) { if (fOAuth) fOAuth->SetUserAgent(V); }
    /// Clears the client's tokens (TOAuth::Reset); TokenTime stays.
    void Reset();
    /// True when any token is held.
    bool HasTokens() const { return !AccessToken().isEmpty() || !RefreshToken().isEmpty(); }
    QString ClientId() const { return OAuth()->ClientId(); }
    void SetClientId(const QString& V) { OAuth()->SetClientId(V); }
    QString ClientSecret() const { return OAuth()->ClientSecret(); }
    void SetClientSecret(const QString& V) { OAuth()->SetClientSecret(V); }
    /// Owner of the login's windows and boxes (the main window); may be null.
    QWidget* MainFormHandle() const { return fMainFormHandle; }
    void SetMainFormHandle(QWidget* V) { fMainFormHandle = V; }

    /// Time of the last successful login or refresh; invalid when none.
    QDateTime TokenTime;

    /// Set by the account settings before a login: the login window then offers "Log out".
    bool OfferLogout = false;
    /// Set by the login window when the user chose "Log out" (the login then returns false).
    bool LogoutChosen = false;
    /// How the last login that returned false ended: the user cancelled it (nothing to say), or
    /// it failed and already said why. Neither: the caller says that the login failed.
    bool LoginCancelled = false;
    bool LoginFailureShown = false;

protected:
    QPointer<QWidget> fMainFormHandle;

private:
    std::unique_ptr<TOAuth> fOAuth;
};
