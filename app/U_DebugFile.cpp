#include "app/U_DebugFile.h"

#include "foundation/U_IniProfile.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_SpoolPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

QString ZipError(zip_t* Archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(Archive)));
}

} // namespace

QList<TDebugArchiveEntry> DebugArchiveFiles(const QString& AJobFile, const QString& ASpoolFolder)
{
    QList<TDebugArchiveEntry> entries;
    const QFileInfo job(AJobFile);
    entries.append({job.fileName(), job.absoluteFilePath()});

    TIniProfile ini;
    ini.LoadFromFile(AJobFile);
    if (ini.ReadString(QStringLiteral("Spool"), QStringLiteral("Type"), QStringLiteral("unknown"))
            .compare(QLatin1String("EMF"), Qt::CaseInsensitive)
        != 0)
        return entries;

    const QStringList folders = {job.absolutePath(), ASpoolFolder};
    QSet<QString> names = {job.fileName()};
    // Count comes from the file and may be anything up to 2^31: only the File<N> keys that exist
    // below it are looked at, in index order, the first key of a name winning as a lookup would.
    const int count = ini.ReadInteger(QStringLiteral("EMF"), QStringLiteral("Count"), 0);
    std::map<int, QString> files;
    for (const auto& [key, value] : ini.ReadSectionValues(QStringLiteral("EMF"))) {
        const int n = TIniProfile::IndexedKey(key, QLatin1String("File"), QLatin1String(""));
        if (n >= 0 && n < count)
            files.emplace(n, value);
    }
    for (const auto& entry : files) {
        const QString& page = entry.second;
        if (page.isEmpty())
            continue;
        const QStringList inside = SelectFilesInsideFolders({page}, folders);
        if (inside.isEmpty())
            continue; // missing, not a regular file, or outside the job's folders
        const QString name = QFileInfo(page).fileName();
        if (names.contains(name))
            continue;
        names.insert(name);
        entries.append({name, inside.first()});
    }
    return entries;
}

QList<TDebugArchiveEntry> CrashReportEntries(const QString& ACrashFolder)
{
    QList<TDebugArchiveEntry> out;
    if (ACrashFolder.isEmpty())
        return out;
    QFileInfoList reports = QDir(ACrashFolder).entryInfoList({QStringLiteral("crash-*.txt")},
                                                             QDir::Files | QDir::NoSymLinks,
                                                             QDir::Time);
    for (const QFileInfo& f : reports) {
        if (out.size() >= kMaxCrashReports)
            break;
        if (!f.isFile() || f.isSymLink() || f.size() > kMaxCrashReportBytes)
            continue;
        out.append({f.fileName(), f.absoluteFilePath()});
    }
    return out;
}

bool WriteDebugArchive(const QString& APath, const QString& AJobFile, const QString& ASpoolFolder,
                       bool AWithLog, const QStringList& ALogLines, QString& AError,
                       const QList<TDebugArchiveEntry>& AExtra)
{
    AError.clear();
    const QFileInfo target(APath);
    // Built beside the target, so the final rename stays on one file system.
    QTemporaryFile temp(target.absolutePath() + QLatin1Char('/') + target.fileName()
                        + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(true);
    if (!temp.open()) {
        AError = temp.errorString();
        return false;
    }
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    temp.close();

    int err = 0;
    ZipPtr archive(zip_open(tempName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        AError = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }

    auto add = [&](const QString& Name, zip_source_t* Source) {
        if (!Source) {
            AError = ZipError(archive.get());
            return false;
        }
        const zip_int64_t index =
            zip_file_add(archive.get(), Name.toUtf8().constData(), Source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            AError = ZipError(archive.get());
            zip_source_free(Source);
            return false;
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0) {
            AError = ZipError(archive.get());
            return false;
        }
        return true;
    };

    QList<TDebugArchiveEntry> entries;
    if (!AJobFile.isEmpty())
        entries = DebugArchiveFiles(AJobFile, ASpoolFolder);
    QSet<QString> names;
    for (const TDebugArchiveEntry& e : entries)
        names.insert(e.Name);
    for (const TDebugArchiveEntry& e : AExtra)
        if (!names.contains(e.Name)) {
            names.insert(e.Name);
            entries.append(e);
        }
    for (const TDebugArchiveEntry& e : entries) {
        if (!QFileInfo(e.FileName).isFile()) {
            AError = QStringLiteral("%1: %2").arg(e.FileName, QStringLiteral("No such file"));
            return false;
        }
        // libzip reads the file when the archive is closed.
        if (!add(e.Name, zip_source_file(archive.get(), QFile::encodeName(e.FileName).constData(), 0, -1)))
            return false;
    }

    QByteArray log; // must live until the archive is closed
    if (AWithLog) {
        for (const QString& line : ALogLines)
            log += line.toUtf8() + "\r\n";
        if (!add(QStringLiteral("TWPrinter.log"),
                 zip_source_buffer(archive.get(), log.constData(), zip_uint64_t(log.size()), 0)))
            return false;
    }

    if (zip_close(archive.get()) != 0) {
        AError = ZipError(archive.get());
        return false;
    }
    archive.release(); // closed and freed by zip_close

    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        AError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temp.setAutoRemove(false); // it is the archive now
    return true;
}

QStringList DebugLogSnapshot(bool& AExists)
{
    std::lock_guard<std::mutex> guard(LogLock);
    AExists = DebugLogList != nullptr;
    return AExists ? *DebugLogList : QStringList();
}
