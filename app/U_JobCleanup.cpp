#include "app/U_JobCleanup.h"

#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_LumePage.h"
#include "spool/U_SpoolPaths.h"

#include <QFile>

QStringList JobFilesToDelete(const TLumePageList* APages, const QStringList& AJobFiles,
                             const QStringList& AOwnFiles, const QString& AAppFolder,
                             const QString& ASpoolFolder, const QString& AOwnTempFolder)
{
    QStringList named;
    if (APages)
        for (int i = 0; i < APages->Count(); ++i)
            named << APages->GetPage(i)->EmfFile();
    named += AJobFiles;
    QStringList files = SelectFilesInsideFolders(named, {ASpoolFolder});
    for (const QString& f : SelectFilesInsideFolders(AOwnFiles, {AAppFolder, ASpoolFolder, AOwnTempFolder}))
        if (!files.contains(f))
            files << f;
    return files;
}

QStringList DeleteJobFiles(const TLumePageList* APages, const QStringList& AJobFiles,
                           const QStringList& AOwnFiles, const QString& AAppFolder,
                           const QString& ASpoolFolder, const QString& AOwnTempFolder)
{
    QStringList deleted;
    const QStringList files =
        JobFilesToDelete(APages, AJobFiles, AOwnFiles, AAppFolder, ASpoolFolder, AOwnTempFolder);
    if (files.isEmpty())
        return deleted;
    WriteDebugLog(QStringLiteral("Deleting temp files"));
    for (const QString& f : files)
        if (QFile::remove(f))
            deleted << f;
    return deleted;
}
