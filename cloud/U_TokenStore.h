#pragma once
// Keeps the cloud accounts' tokens between runs.
//
// Where: under "Software\Lumenvale\TallowickPrinter\Services\<Key>" of the current user
// ("Dropbox", "GoogleDrive"). ExpiresIn (integer) and TokenTime (date-time) are plain registry
// values. The two tokens are secrets: where the desktop runs a Secret Service they are kept
// there (cloud/U_SecretStore.h) and the registry holds none; otherwise the registry holds them
// as AccessToken / RefreshToken strings in their encrypted form (EncryptToken), in the user's
// hive, which is kept readable by its owner only.
//
// Save rules (earlier stored files rely on them): AccessToken is always written, also when
// empty; RefreshToken, ExpiresIn and TokenTime only when set, so a login that brings no refresh
// token keeps the one stored before. RemoveServiceTokens (logging out) removes all four.
//
// Threads: main thread (the registry routines themselves may be called from any).

#include "cloud/U_OAuth.h"

#include <QString>

/// The stored form of the token: Base64 of Blowfish-ECB (PKCS#7 padded) of a 4-character marker
/// followed by the token's UTF-8 bytes, under a 128-bit key made from the pass phrase setting
/// "TokenPassPhrase" (MD5 of its UTF-8 bytes; the default is the program's built-in phrase).
void EncryptToken(const QString& AToken, QString& AValue);
/// '' for an empty value, a value that does not decode or decrypt, or one whose plain text does
/// not start with the marker (another pass phrase); else the token.
void DecryptToken(const QString& AValue, QString& AToken);

/// Reads the service's stored tokens into AService (nothing when AService is null). Missing or
/// undecryptable values load as '' / 0 / invalid time.
void LoadServiceTokens(TOAuthData* AService, const QString& AKey);
/// Writes the service's tokens by the save rules above (nothing when AService is null).
void SaveServiceTokens(TOAuthData* AService, const QString& AKey);
/// Logging out: removes every stored token value of the service (keyring and registry) and
/// clears the object's tokens and TokenTime.
void RemoveServiceTokens(TOAuthData* AService, const QString& AKey);

/// Where the tokens go now: the Secret Service when it answers, else the registry.
enum class TTokenStorage { SecretService, Registry };
TTokenStorage CurrentTokenStorage();

// Names.
inline constexpr const char* TOKEN_SERVICES_KEY = "Services";
inline constexpr const char* TOKEN_PASS_PHRASE_VALUE = "TokenPassPhrase";
inline constexpr const char* DEFAULT_TOKEN_PASS_PHRASE = "mz81pwQe#57%?";
inline constexpr const char* TOKEN_MARKER = "TWT1";
