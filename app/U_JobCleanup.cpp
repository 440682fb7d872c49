#include "app/U_JobCleanup.h"

#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_LumePage.h"
#include "spool/U_SpoolPaths.h"

#include <QFile>

QStringList JobFilesToDelete(const TLumePageList* APages, const QStringList& ATempFiles,
                             const QString& AAppFolder, const QString& ASpoolFolder)
{
    QStringList candidates;
    if (APages)
        for (int i = 0; i < APages->Count(); ++i)
            candidates << APages->GetPage(i)->EmfFile();
    candidates += ATempFiles;
    return SelectFilesInsideFolders(candidates, {AAppFolder, ASpoolFolder});
}

QStringList DeleteJobFiles(const TLumePageList* APages, const QStringList& ATempFiles,
                           const QString& AAppFolder, const QString& ASpoolFolder)
{
    QStringList deleted;
    const QStringList files = JobFilesToDelete(APages, ATempFiles, AAppFolder, ASpoolFolder);
    if (files.isEmpty())
        return deleted;
    WriteDebugLog(QStringLiteral("Deleting temp files"));
    for (const QString& f : files)
        if (QFile::remove(f))
            deleted << f;
    return deleted;
}
