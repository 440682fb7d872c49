#include "cloud/U_Evernote.h"

#include "foundation/U_HttpClient.h"
#include "foundation/U_IEProxy.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

TEvernoteBase::TEvernoteBase(const QString& AKey, const QString& ASecret, const QString& ACallback)
    : fConsumerKey(AKey), fConsumerSecret(ASecret), fToken(std::make_unique<TOAuthToken>()),
      fCallbackUrl(ACallback)
{
}

TEvernoteBase::~TEvernoteBase() = default;

bool TEvernoteBase::DoRequestToken()
{
    QString host = RegReadString(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                 QString::fromLatin1(EVERNOTE_HOST_VALUE), {})
                       .trimmed();
    if (host.isEmpty())
        host = QString::fromLatin1(DEFAULT_EVERNOTE_HOST);
    const QString url = host + QStringLiteral("/oauth");

    const TOAuthConsumer consumer(fConsumerKey, fConsumerSecret, fCallbackUrl);
    const TOAuthSignatureMethod_PLAINTEXT method;
    TOAuthRequest request(url);
    request.FromConsumerAndToken(consumer, nullptr, url);
    request.Sign_Request(method, consumer, nullptr, QStringLiteral("GET"));

    THttpClient http;
    SetIEProxy(url, &http.ProxyParams);
    http.SetUserAgent(UserAgent);
    // The query carries the consumer secret: the log names the address only.
    WriteDebugLog(QStringLiteral("Evernote: request token from ") + url);
    const THttpResponse r = http.Get(url + QLatin1Char('?') + request.GetString());
    if (!r.Ok()) {
        WriteDebugLog(QStringLiteral("Evernote: request token failed (%1)").arg(r.Describe()));
        fToken->SetKey(QString());
        return false;
    }
    const QString answer = QString::fromUtf8(r.Body);
    QString key;
    const QString start = QStringLiteral("oauth_token=");
    if (answer.startsWith(start)) {
        const int end = answer.indexOf(QStringLiteral("&oauth_token_secret="));
        key = TOAuthUtil::urlDecodeRFC3986(end < 0 ? answer.mid(start.size())
                                                   : answer.mid(start.size(), end - start.size()));
    }
    fToken->SetKey(key);
    return !key.isEmpty();
}
