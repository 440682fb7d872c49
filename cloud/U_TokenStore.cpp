#include "cloud/U_TokenStore.h"

#include "cloud/U_Blowfish.h"
#include "cloud/U_CloudSettings.h"
#include "cloud/U_SecretStore.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

const QString kAccess = QStringLiteral("AccessToken");
const QString kRefresh = QStringLiteral("RefreshToken");
const QString kExpires = QStringLiteral("ExpiresIn");
const QString kTime = QStringLiteral("TokenTime");

QString ServiceKey(const QString& AKey)
{
    return QString::fromLatin1(TWPRINTER_KEY) + '\\' + QLatin1String(TOKEN_SERVICES_KEY) + '\\' + AKey;
}

QByteArray TokenKey()
{
    const QString phrase = CloudSetting(TOKEN_PASS_PHRASE_VALUE, DEFAULT_TOKEN_PASS_PHRASE);
    return QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Md5);
}

// The user's hive (and SQLite's side files) readable by the owner only: it may hold tokens.
void KeepHivePrivate()
{
    const QString hive = reg::HiveFileName(reg::HKEY_CURRENT_USER);
    if (hive.isEmpty())
        return;
    for (const QString& f : {hive, hive + QStringLiteral("-journal"), hive + QStringLiteral("-wal"),
                             hive + QStringLiteral("-shm")}) {
        QFile file(f);
        if (!file.exists())
            continue;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (file.permissions() & others) {
            if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
                WriteDebugLog(QStringLiteral("Unable to make %1 private").arg(f));
        }
    }
}

QString ReadRegistryToken(const QString& AKey, const QString& AName)
{
    QString token;
    DecryptToken(RegReadString(reg::HKEY_CURRENT_USER, ServiceKey(AKey), AName, {}), token);
    return token;
}

// The registry's token of that name; none when the value is absent (an empty stored value is
// a token that was cleared).
std::optional<QString> StoredRegistryToken(const QString& AKey, const QString& AName)
{
    const QString absent(QChar(1));
    const QString raw = RegReadString(reg::HKEY_CURRENT_USER, ServiceKey(AKey), AName, absent);
    if (raw == absent)
        return std::nullopt;
    QString token;
    DecryptToken(raw, token);
    return token;
}

bool WriteRegistryToken(const QString& AKey, const QString& AName, const QString& AToken)
{
    QString value;
    EncryptToken(AToken, value);
    KeepHivePrivate();
    const bool ok = RegWriteString(reg::HKEY_CURRENT_USER, ServiceKey(AKey), AName, value);
    KeepHivePrivate();
    return ok;
}

} // namespace

void EncryptToken(const QString& AToken, QString& AValue)
{
    const QByteArray plain = QByteArray(TOKEN_MARKER) + AToken.toUtf8();
    AValue = QString::fromLatin1(BlowfishEcbEncrypt(TokenKey(), plain).toBase64());
}

void DecryptToken(const QString& AValue, QString& AToken)
{
    AToken.clear();
    const QString trimmed = AValue.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    const auto plain = BlowfishEcbDecrypt(TokenKey(), *decoded);
    if (!plain || !plain->startsWith(TOKEN_MARKER))
        return;
    AToken = QString::fromUtf8(plain->mid(qsizetype(qstrlen(TOKEN_MARKER))));
}

TTokenStorage CurrentTokenStorage()
{
    return SecretServiceAvailable() ? TTokenStorage::SecretService : TTokenStorage::Registry;
}

void LoadServiceTokens(TOAuthData* AService, const QString& AKey)
{
    if (!AService)
        return;
    const QString key = ServiceKey(AKey);
    // Each value comes from where it was saved last. A save into the keyring removes the
    // registry's copies, so a value the registry holds is newer than the keyring's: it went there
    // when the keyring failed (possibly after the keyring had taken the access token already),
    // or while no Secret Service ran.
    std::optional<QString> access = StoredRegistryToken(AKey, kAccess);
    std::optional<QString> refresh = StoredRegistryToken(AKey, kRefresh);
    bool fromKeyring = false;
    if (CurrentTokenStorage() == TTokenStorage::SecretService) {
        if (!access) {
            access = SecretLookup(AKey, kAccess);
            fromKeyring = fromKeyring || access.has_value();
        }
        if (!refresh) {
            refresh = SecretLookup(AKey, kRefresh);
            fromKeyring = fromKeyring || refresh.has_value();
        }
    }
    AService->SetAccessToken(access.value_or(QString()));
    AService->SetRefreshToken(refresh.value_or(QString()));
    AService->SetExpiresIn(RegReadInteger(reg::HKEY_CURRENT_USER, key, kExpires, 0));
    AService->TokenTime = RegReadDateTime(reg::HKEY_CURRENT_USER, key, kTime, QDateTime());
    WriteDebugLog(QStringLiteral("Tokens of %1 loaded from the %2: %3")
                      .arg(AKey, fromKeyring ? QStringLiteral("Secret Service") : QStringLiteral("registry"),
                           AService->HasTokens() ? QStringLiteral("present") : QStringLiteral("none")));
}

void SaveServiceTokens(TOAuthData* AService, const QString& AKey)
{
    if (!AService)
        return;
    const QString key = ServiceKey(AKey);
    bool inKeyring = false;
    if (CurrentTokenStorage() == TTokenStorage::SecretService) {
        // An empty access token replaces the stored one as the registry's empty value does.
        inKeyring = AService->AccessToken().isEmpty() ? SecretClear(AKey, kAccess)
                                                      : SecretStore(AKey, kAccess, AService->AccessToken());
        if (inKeyring && !AService->RefreshToken().isEmpty())
            inKeyring = SecretStore(AKey, kRefresh, AService->RefreshToken());
        if (inKeyring && AService->RefreshToken().isEmpty()) {
            // Keep an earlier refresh token: move one that only the registry holds.
            const QString old = ReadRegistryToken(AKey, kRefresh);
            if (!old.isEmpty() && !SecretLookup(AKey, kRefresh))
                inKeyring = SecretStore(AKey, kRefresh, old);
        }
    }
    if (inKeyring) {
        // The keyring holds them now: no copy stays in the registry.
        RegRemoveValue(reg::HKEY_CURRENT_USER, key, kAccess);
        RegRemoveValue(reg::HKEY_CURRENT_USER, key, kRefresh);
    } else {
        WriteRegistryToken(AKey, kAccess, AService->AccessToken());
        if (!AService->RefreshToken().isEmpty())
            WriteRegistryToken(AKey, kRefresh, AService->RefreshToken());
    }
    if (AService->ExpiresIn() != 0)
        RegWriteInteger(reg::HKEY_CURRENT_USER, key, kExpires, AService->ExpiresIn());
    if (AService->TokenTime.isValid() && DateTimeToDouble(AService->TokenTime) != 0)
        RegWriteDateTime(reg::HKEY_CURRENT_USER, key, kTime, AService->TokenTime);
    WriteDebugLog(QStringLiteral("Tokens of %1 saved to the %2")
                      .arg(AKey, inKeyring ? QStringLiteral("Secret Service") : QStringLiteral("registry")));
}

void RemoveServiceTokens(TOAuthData* AService, const QString& AKey)
{
    const QString key = ServiceKey(AKey);
    if (SecretServiceAvailable()) {
        SecretClear(AKey, kAccess);
        SecretClear(AKey, kRefresh);
    }
    for (const QString& name : {kAccess, kRefresh, kExpires, kTime})
        RegRemoveValue(reg::HKEY_CURRENT_USER, key, name);
    if (AService) {
        AService->Reset();
        AService->TokenTime = QDateTime();
    }
    WriteDebugLog(QStringLiteral("Tokens of %1 removed").arg(AKey));
}
