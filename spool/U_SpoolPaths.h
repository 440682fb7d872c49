#pragma once
// Which files the program may write to or delete on behalf of a job: only files inside the
// spool folder of the printer's side (VPD_TEMP) or inside the program's application-data folder.

#include <QString>
#include <QStringList>

/// The spool folder named by the environment variable VPD_TEMP; empty when it is not set.
QString GetSpoolFolder();

/// True when APath names an existing regular file whose canonical path (links resolved) lies
/// inside the folder AFolder (also resolved), compared by whole path components. An empty or
/// missing folder contains nothing.
bool IsFileInsideFolder(const QString& APath, const QString& AFolder);

/// The canonical paths of the files among ACandidates that lie inside one of AFolders, each once,
/// in the order met.
QStringList SelectFilesInsideFolders(const QStringList& ACandidates, const QStringList& AFolders);
