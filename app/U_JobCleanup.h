#pragma once
// The files a closing window deletes, only regular files and only where the program's side made
// them: the job's page files and the files the job names (its job file, its ready PDF) inside
// the spool folder (VPD_TEMP); the files the program itself registered for deletion inside the
// spool folder, its application-data folder or its own temporary folder (the PDFs it sent).
// Everything else, wherever a job file pointed, stays: a job may name the program's log or any
// other file.

#include <QString>
#include <QStringList>

class TLumePageList;

/// The files DeleteJobFiles would delete (canonical paths, each once: pages, then the job's
/// files, then the program's own).
QStringList JobFilesToDelete(const TLumePageList* APages, const QStringList& AJobFiles,
                             const QStringList& AOwnFiles, const QString& AAppFolder,
                             const QString& ASpoolFolder, const QString& AOwnTempFolder = {});

/// Deletes them; returns the files that were deleted.
QStringList DeleteJobFiles(const TLumePageList* APages, const QStringList& AJobFiles,
                           const QStringList& AOwnFiles, const QString& AAppFolder,
                           const QString& ASpoolFolder, const QString& AOwnTempFolder = {});
