#include "foundation/U_VirtualPrinter.h"

#include "foundation/U_TWFolders.h"

#include <QDir>
#include <QFileInfo>

bool IsOwnPrinterName(const QString& PrinterName)
{
    const QString own = QString::fromLatin1(TW_PRINTER_NAME);
    return PrinterName.compare(own, Qt::CaseInsensitive) == 0 ||
           PrinterName.contains('\\' + own, Qt::CaseInsensitive);
}

QString GetSpoolTempFolder() { return qEnvironmentVariable("VPD_TEMP"); }

namespace {

// The absolute, cleaned path with the links of its longest existing part resolved.
QString resolvedPath(const QString& path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const qsizetype slash = p.lastIndexOf('/');
        if (slash <= 0)
            return QDir::cleanPath(path);
        tail = p.mid(slash) + tail;
        p.truncate(slash);
    }
    const QString canon = QFileInfo(p).canonicalFilePath();
    return QDir::cleanPath((canon.isEmpty() ? p : canon) + tail);
}

} // namespace

bool IsPathInsideFolder(const QString& Path, const QString& Folder)
{
    if (Path.isEmpty() || Folder.isEmpty())
        return false;
    const QString path = resolvedPath(Path);
    QString folder = resolvedPath(Folder);
    if (!folder.endsWith('/'))
        folder += '/';
    return path.startsWith(folder);
}

void ReportEmfCountMismatch()
{
    const QString key = QString::fromLatin1(TWPRINTER_KEY);
    const QString name = QStringLiteral("EMF: Enabled");
    if (!RegReadBool(reg::HKEY_CURRENT_USER, key, name, false))
        RegWriteBool(reg::HKEY_CURRENT_USER, key, name, true);
}
