#include "cloud/U_OAuth1.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace {

QString Name(const QString& Line) { return Line.section(QLatin1Char('='), 0, 0); }
QString Value(const QString& Line)
{
    const int eq = Line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : Line.mid(eq + 1);
}

QString FreshNonce()
{
    // A nonce only has to be unique per timestamp, but a guessable one invites replays.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString s;
    for (quint32 w : words)
        s += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return s;
}

} // namespace

QString TOAuthToken::AsString() const
{
    return QStringLiteral("oauth_token=") + FKey + QStringLiteral("&oauth_token_secret=") + FSecret;
}

bool TOAuthSignatureMethod::check_signature(const TOAuthRequest& Request,
                                            const TOAuthConsumer& Consumer,
                                            const TOAuthToken* Token, const QString& Signature) const
{
    return build_signature(Request, Consumer, Token) == Signature;
}

QString TOAuthSignatureMethod_PLAINTEXT::build_signature(const TOAuthRequest&,
                                                        const TOAuthConsumer& Consumer,
                                                        const TOAuthToken* Token) const
{
    return TOAuthUtil::urlEncodeRFC3986(Consumer.Secret()) + QLatin1Char('&')
           + TOAuthUtil::urlEncodeRFC3986(Token ? Token->Secret() : QString());
}

TOAuthRequest::TOAuthRequest(const QString& AHTTPURL) : FHTTPURL(AHTTPURL), FVersion(QStringLiteral("1.0"))
{
    const QUrl url(AHTTPURL);
    FScheme = url.scheme() + QStringLiteral("://");
    FHost = url.host();
    if (url.port() != -1)
        FHost += QLatin1Char(':') + QString::number(url.port());
    FPath = url.path(QUrl::FullyEncoded);
    FFields = url.query(QUrl::FullyEncoded);
}

void TOAuthRequest::FromConsumerAndToken(const TOAuthConsumer& Consumer, const TOAuthToken* Token,
                                         const QString& AHTTPURL)
{
    FHTTPURL = AHTTPURL;
    FParameters.clear();
    const QString timestamp = FFixedTimestamp.isEmpty()
                                  ? QString::number(QDateTime::currentSecsSinceEpoch())
                                  : FFixedTimestamp;
    const QString nonce = FFixedNonce.isEmpty() ? FreshNonce() : FFixedNonce;
    if (!Consumer.Callback_URL().isEmpty())
        FParameters << QStringLiteral("oauth_callback=") + Consumer.Callback_URL();
    FParameters << QStringLiteral("oauth_consumer_key=") + Consumer.Key();
    FParameters << QStringLiteral("oauth_nonce=") + nonce;
    FParameters << QStringLiteral("oauth_timestamp=") + timestamp;
    if (Token)
        FParameters << QStringLiteral("oauth_token=") + Token->Key();
    FParameters << QStringLiteral("oauth_version=") + FVersion;
}

QString TOAuthRequest::Build_Signature(const TOAuthSignatureMethod& Signature_Method,
                                       const TOAuthConsumer& Consumer, const TOAuthToken* Token) const
{
    return Signature_Method.build_signature(*this, Consumer, Token);
}

void TOAuthRequest::Sign_Request(const TOAuthSignatureMethod& Signature_Method,
                                 const TOAuthConsumer& Consumer, const TOAuthToken* Token,
                                 const QString& RequestMethod)
{
    FRequestMethod = RequestMethod;
    FParameters.insert(qMin<qsizetype>(2, FParameters.size()),
                       QStringLiteral("oauth_signature_method=") + Signature_Method.get_name());
    // The order RFC 5849 (3.4.1.3.2) gives the normalised parameters: encoded name, then
    // encoded value, by byte value.
    std::stable_sort(FParameters.begin(), FParameters.end(), [](const QString& a, const QString& b) {
        const QString na = TOAuthUtil::urlEncodeRFC3986(Name(a));
        const QString nb = TOAuthUtil::urlEncodeRFC3986(Name(b));
        if (na != nb)
            return na < nb;
        return TOAuthUtil::urlEncodeRFC3986(Value(a)) < TOAuthUtil::urlEncodeRFC3986(Value(b));
    });
    FParameters.insert(qMin<qsizetype>(3, FParameters.size()),
                       QStringLiteral("oauth_signature=") + Build_Signature(Signature_Method, Consumer, Token));
    QStringList encoded;
    for (const QString& line : FParameters)
        encoded << TOAuthUtil::urlEncodeRFC3986(Name(line)) + QLatin1Char('=')
                       + TOAuthUtil::urlEncodeRFC3986(Value(line));
    FGetString = encoded.join(QLatin1Char('&'));
}

QString TOAuthUtil::urlEncodeRFC3986(const QString& URL)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const unsigned char c : URL.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~') {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

QString TOAuthUtil::urlDecodeRFC3986(const QString& URL)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(URL.toUtf8()));
}
