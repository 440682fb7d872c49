#include "spool/U_SpoolPaths.h"

#include "foundation/U_VirtualPrinter.h"

#include <QDir>
#include <QFileInfo>

QString GetSpoolFolder()
{
    return GetSpoolTempFolder();
}

namespace {

QString CanonicalFolder(const QString& AFolder)
{
    if (AFolder.trimmed().isEmpty())
        return {};
    const QFileInfo fi(AFolder);
    if (!fi.isDir())
        return {};
    return fi.canonicalFilePath();
}

QString CanonicalRegularFile(const QString& APath)
{
    if (APath.isEmpty())
        return {};
    const QFileInfo fi(APath);
    if (!fi.exists())
        return {};
    const QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    return canonical;
}

} // namespace

bool IsFileInsideFolder(const QString& APath, const QString& AFolder)
{
    return IsPathInsideFolder(CanonicalRegularFile(APath), CanonicalFolder(AFolder));
}

QStringList SelectFilesInsideFolders(const QStringList& ACandidates, const QStringList& AFolders)
{
    QStringList folders;
    for (const QString& f : AFolders) {
        const QString c = CanonicalFolder(f);
        if (!c.isEmpty())
            folders << c;
    }
    QStringList result;
    if (folders.isEmpty())
        return result;
    for (const QString& path : ACandidates) {
        const QString canonical = CanonicalRegularFile(path);
        if (canonical.isEmpty() || result.contains(canonical))
            continue;
        for (const QString& folder : folders) {
            if (IsPathInsideFolder(canonical, folder)) {
                result << canonical;
                break;
            }
        }
    }
    return result;
}
