// libsecret (GLib) first: Qt's keyword macros would clash with GLib's headers.
#include <libsecret/secret.h>

#include "cloud/U_SecretStore.h"

#include "foundation/U_TWPrinterCommon.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <memory>

namespace {

const SecretSchema* TokenSchema()
{
    static const SecretSchema schema = {
        "org.tallowick.Printer.CloudToken",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"token", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A session bus is only looked for where one can be: GLib would otherwise try to launch one
// through X11, which can hang a program that has no display.
bool SessionBusLikely()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

void LogError(const char* AWhat, const GError* AError)
{
    WriteDebugLog(QStringLiteral("Secret Service %1 failed: %2")
                      .arg(QLatin1String(AWhat), AError ? QString::fromUtf8(AError->message)
                                                        : QStringLiteral("unknown error")));
}

std::atomic<bool> gAvailable{false};

} // namespace

bool SecretServiceAvailable()
{
    if (gAvailable)
        return true;
    if (!SessionBusLikely())
        return false;
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) {
        LogError("connection", error.get());
        return false;
    }
    // The bus may answer for a name nobody owns: ask something only a running service knows.
    raw = nullptr;
    const gboolean ok = secret_service_load_collections_sync(service, nullptr, &raw);
    error.reset(raw);
    g_object_unref(service);
    if (!ok) {
        LogError("connection", error.get());
        return false;
    }
    gAvailable = true;
    return true;
}

bool SecretStore(const QString& AService, const QString& AName, const QString& ASecret)
{
    if (!SecretServiceAvailable())
        return false;
    const QByteArray service = AService.toUtf8(), name = AName.toUtf8(), secret = ASecret.toUtf8();
    const QByteArray label = QStringLiteral("Tallowick Printer %1 %2").arg(AService, AName).toUtf8();
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_sync(TokenSchema(), SECRET_COLLECTION_DEFAULT,
                                                   label.constData(), secret.constData(), nullptr,
                                                   &raw, "service", service.constData(), "token",
                                                   name.constData(), nullptr);
    ErrorPtr error(raw);
    if (!ok)
        LogError("store", error.get());
    return ok;
}

std::optional<QString> SecretLookup(const QString& AService, const QString& AName)
{
    if (!SecretServiceAvailable())
        return std::nullopt;
    const QByteArray service = AService.toUtf8(), name = AName.toUtf8();
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(TokenSchema(), nullptr, &raw, "service",
                                                service.constData(), "token", name.constData(),
                                                nullptr);
    ErrorPtr error(raw);
    if (error) {
        LogError("lookup", error.get());
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    QString out = QString::fromUtf8(secret);
    secret_password_free(secret); // wipes the copy
    return out;
}

bool SecretClear(const QString& AService, const QString& AName)
{
    if (!SecretServiceAvailable())
        return false;
    const QByteArray service = AService.toUtf8(), name = AName.toUtf8();
    GError* raw = nullptr;
    secret_password_clear_sync(TokenSchema(), nullptr, &raw, "service", service.constData(),
                               "token", name.constData(), nullptr);
    ErrorPtr error(raw);
    if (error) {
        LogError("clear", error.get());
        return false;
    }
    return true;
}
