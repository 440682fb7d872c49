#pragma once
// The desktop's Secret Service (GNOME Keyring, KWallet's secret service, KeePassXC...) through
// libsecret: one secret per service key and token name, in the user's default collection.
//
// A session without a D-Bus session bus, or a bus without a Secret Service, has none: the
// calls then return false at once and the token store falls back to the registry.
// Threads: any (libsecret's synchronous calls); the main thread in practice.

#include <QString>

#include <optional>

/// True when a Secret Service answers on the session bus (asked once per process; a failed
/// first answer is asked again on the next call).
bool SecretServiceAvailable();

/// Stores ASecret under (AService, AName); false when the service refused or is not there.
bool SecretStore(const QString& AService, const QString& AName, const QString& ASecret);
/// The stored secret; nothing when there is none or no service.
std::optional<QString> SecretLookup(const QString& AService, const QString& AName);
/// Removes the secret; true when none is left (also when there was none).
bool SecretClear(const QString& AService, const QString& AName);
