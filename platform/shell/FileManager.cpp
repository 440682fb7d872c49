#include "platform/shell/FileManager.h"

#include "platform/shell/Shell.h"

#include <QFileInfo>
#include <QUrl>

#ifdef TW_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace shell {

bool ShowItemInFolder(const QString& FileName, std::function<bool(const QString&)> AOpenFolder)
{
    const QFileInfo fi(FileName);
    const QString folder = fi.absolutePath();
    auto openFolder = [AOpenFolder, folder] {
        return AOpenFolder ? AOpenFolder(folder) : OpenDocument(folder);
    };
#ifdef TW_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded())}
             << QString();
        // Asked without waiting: a file manager that is started on demand may take a while,
        // and the window stays responsive meanwhile.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [openFolder](QDBusPendingCallWatcher* w) {
                             if (QDBusPendingReply<> reply = *w; reply.isError())
                                 openFolder();
                             w->deleteLater();
                         });
        return true;
    }
#endif
    return openFolder();
}

} // namespace shell
