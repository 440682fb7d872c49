#pragma once
// OAuth 1.0 request signing (RFC 5849) with the PLAINTEXT method: the protocol parameters of a
// request, their order, their percent-encoding and the signature.
//
// Parameters are kept as name=value lines holding the raw values; GetString encodes every name
// and value on its own, so a callback address with '&', '?' or '=' stays one value.
//
// Threads: no shared state; an object belongs to one thread at a time.

#include <QString>
#include <QStringList>

#include <memory>

class TOAuthConsumer {
public:
    TOAuthConsumer(const QString& AKey, const QString& ASecret, const QString& ACallback_URL = {})
        : FKey(AKey), FSecret(ASecret), FCallback_URL(ACallback_URL)
    {
    }
    QString Key() const { return FKey; }
    QString Secret() const { return FSecret; }
    QString Callback_URL() const { return FCallback_URL; }

private:
    QString FKey, FSecret, FCallback_URL;
};

class TOAuthToken {
public:
    TOAuthToken(const QString& AKey = {}, const QString& ASecret = {}) : FKey(AKey), FSecret(ASecret) {}
    virtual ~TOAuthToken() = default;
    QString Key() const { return FKey; }
    void SetKey(const QString& V) { FKey = V; }
    QString Secret() const { return FSecret; }
    void SetSecret(const QString& V) { FSecret = V; }
    /// "oauth_token=" + Key + "&oauth_token_secret=" + Secret.
    virtual QString AsString() const;

private:
    QString FKey, FSecret;
};

class TOAuthRequest;

class TOAuthSignatureMethod {
public:
    virtual ~TOAuthSignatureMethod() = default;
    virtual QString get_name() const = 0;
    /// The signature text, before the percent-encoding it gets as a parameter. Token may be null.
    virtual QString build_signature(const TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                                    const TOAuthToken* Token) const = 0;
    /// True when build_signature gives exactly Signature.
    bool check_signature(const TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                         const TOAuthToken* Token, const QString& Signature) const;
};

/// PLAINTEXT: the encoded consumer secret and the encoded token secret ('' without a token),
/// joined by "&" (RFC 5849, 3.4.4). Only safe over TLS, where the secrets are not seen.
class TOAuthSignatureMethod_PLAINTEXT : public TOAuthSignatureMethod {
public:
    QString get_name() const override { return QStringLiteral("PLAINTEXT"); }
    QString build_signature(const TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                            const TOAuthToken* Token) const override;
};

class TOAuthRequest {
public:
    /// Splits the address into Scheme (with "://"), Host (with a port), Path and Fields (the
    /// query, without '?'); Version "1.0"; no parameters.
    explicit TOAuthRequest(const QString& AHTTPURL);

    /// Clears the parameters and adds, in this order: oauth_callback (when the consumer has
    /// one), oauth_consumer_key, oauth_nonce, oauth_timestamp, oauth_token (with a token),
    /// oauth_version. The nonce is 32 hexadecimal digits from the system's cryptographic random
    /// source, the timestamp the Unix time in seconds.
    void FromConsumerAndToken(const TOAuthConsumer& Consumer, const TOAuthToken* Token,
                              const QString& AHTTPURL);
    /// Adds oauth_signature_method as the third line, sorts the lines (by encoded name, then
    /// encoded value), adds oauth_signature as the fourth line and builds GetString.
    void Sign_Request(const TOAuthSignatureMethod& Signature_Method, const TOAuthConsumer& Consumer,
                      const TOAuthToken* Token, const QString& RequestMethod);
    QString Build_Signature(const TOAuthSignatureMethod& Signature_Method,
                            const TOAuthConsumer& Consumer, const TOAuthToken* Token) const;

    /// name=value lines, raw values.
    const QStringList& Parameters() const { return FParameters; }
    QStringList& Parameters() { return FParameters; }
    QString Version() const { return FVersion; }
    void SetVersion(const QString& V) { FVersion = V; }
    QString HTTPURL() const { return FHTTPURL; }
    QString Scheme() const { return FScheme; }
    QString Host() const { return FHost; }
    QString Path() const { return FPath; }
    QString Fields() const { return FFields; }
    QString RequestMethod() const { return FRequestMethod; }
    /// Not built for PLAINTEXT (it signs no base string); kept for other methods.
    QString BaseString() const { return FBaseString; }
    /// The signed parameters as a query: each name and value encoded, joined by "&".
    QString GetString() const { return FGetString; }

    /// Test hooks: a fixed nonce and timestamp instead of fresh ones ('' = fresh).
    void SetFixedNonce(const QString& ANonce) { FFixedNonce = ANonce; }
    void SetFixedTimestamp(const QString& ATimestamp) { FFixedTimestamp = ATimestamp; }

private:
    QStringList FParameters;
    QString FHTTPURL, FScheme, FHost, FPath, FFields, FVersion, FBaseString, FGetString,
        FRequestMethod;
    QString FFixedNonce, FFixedTimestamp;
};

class TOAuthUtil {
public:
    /// Every byte of the UTF-8 form other than A-Z, a-z, 0-9, '-', '.', '_' and '~' becomes
    /// "%" and two upper-case hexadecimal digits (RFC 5849, 3.6).
    static QString urlEncodeRFC3986(const QString& URL);
    /// Percent-decoding (either case of hex digits) of UTF-8; '+' stays '+'.
    static QString urlDecodeRFC3986(const QString& URL);
};
