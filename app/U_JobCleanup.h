#pragma once
// The files a closing window deletes: the job's page files and the registered temporary files,
// but only regular files that lie inside the application-data folder or the spool folder
// (VPD_TEMP). Everything else, wherever a job file pointed, stays.

#include <QString>
#include <QStringList>

class TLumePageList;

/// The files DeleteJobFiles would delete (canonical paths, each once, pages first).
QStringList JobFilesToDelete(const TLumePageList* APages, const QStringList& ATempFiles,
                             const QString& AAppFolder, const QString& ASpoolFolder);

/// Deletes them; returns the files that were deleted.
QStringList DeleteJobFiles(const TLumePageList* APages, const QStringList& ATempFiles,
                           const QString& AAppFolder, const QString& ASpoolFolder);
