#pragma once
// The note service's account object: asks the service for an OAuth 1.0 temporary token. The
// program offers no sending to that service; nothing creates this object yet.
//
// Threads: the caller's thread; the request blocks until the service has answered.

#include "cloud/U_OAuth1.h"

#include <QString>

#include <memory>

/// Registry value (product key, current user) with the service's address (scheme and host);
/// "https://sandbox.evernote.com" when missing or empty.
inline constexpr const char* EVERNOTE_HOST_VALUE = "EvernoteHost";
inline constexpr const char* DEFAULT_EVERNOTE_HOST = "https://sandbox.evernote.com";

class TEvernoteBase {
public:
    TEvernoteBase(const QString& AKey, const QString& ASecret, const QString& ACallback);
    ~TEvernoteBase();

    QString ConsumerKey() const { return fConsumerKey; }
    void SetConsumerKey(const QString& V) { fConsumerKey = V; }
    QString ConsumerSecret() const { return fConsumerSecret; }
    void SetConsumerSecret(const QString& V) { fConsumerSecret = V; }
    QString CallbackUrl() const { return fCallbackUrl; }
    void SetCallbackUrl(const QString& V) { fCallbackUrl = V; }
    /// The temporary token's key; '' without one.
    QString AuthToken() const { return fToken ? fToken->Key() : QString(); }

    /// GET of the temporary-credential address signed with PLAINTEXT, without a token. True
    /// when the answer starts with "oauth_token=" and names a non-empty token.
    bool DoRequestToken();

private:
    QString fConsumerKey;
    QString fConsumerSecret;
    std::unique_ptr<TOAuthToken> fToken;
    QString fCallbackUrl;
};
