#pragma once
// The debug file: one zip archive with the open job's description file, its page files and the
// in-memory debug log, which a user saves and sends in so the maker can reproduce a problem.
//
// Only files of the job itself go in: the job file, and those of its page files that are
// regular files inside the job file's folder or the spool folder (VPD_TEMP). A job file that
// names other files (a crafted one, or "../../.ssh/id_rsa") cannot pull them into an archive
// the user then mails away.
//
// Threads: any thread; the archive is written by the calling thread.

#include <QString>
#include <QStringList>

/// The entry names of the archive, in order, and the files behind them.
struct TDebugArchiveEntry {
    QString Name;     // no folder part
    QString FileName; // empty for the log entry
};

/// The job file, then each page file of the section "EMF" (Count, File0..File<Count-1>) that
/// exists and lies inside the job's folder or ASpoolFolder, in index order; pages only when the
/// "Spool" section's "Type" is "EMF" (any case). A second file of an entry name already taken is
/// left out (an archive holds each name once). The log entry is not included.
QList<TDebugArchiveEntry> DebugArchiveFiles(const QString& AJobFile, const QString& ASpoolFolder);

/// Writes the archive to APath: the entries of DebugArchiveFiles (none for an empty AJobFile),
/// then AExtra (crash reports), each deflated, and, when AWithLog, "TWPrinter.log" with
/// ALogLines, each ended by CR LF. The archive is built under a
/// temporary name in APath's folder and renamed to APath only when complete, so a failure leaves
/// an earlier file of that name as it was. False with AError set on any failure.
bool WriteDebugArchive(const QString& APath, const QString& AJobFile, const QString& ASpoolFolder,
                       bool AWithLog, const QStringList& ALogLines, QString& AError,
                       const QList<TDebugArchiveEntry>& AExtra = {});

/// The crash reports kept in ACrashFolder ("crash-*.txt", regular files only, newest first, at
/// most kMaxCrashReports of at most kMaxCrashReportBytes each), as archive entries named
/// "crash/..." flattened to "crash-..." (the name of the report itself).
inline constexpr int kMaxCrashReports = 10;
inline constexpr qint64 kMaxCrashReportBytes = 4 * 1024 * 1024;
QList<TDebugArchiveEntry> CrashReportEntries(const QString& ACrashFolder);

/// The in-memory debug log, copied under LogLock; AExists is false before the log's start-up step.
QStringList DebugLogSnapshot(bool& AExists);
