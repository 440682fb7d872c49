#include "output/U_PdfFinish.h"

#include "foundation/U_DialogHelper.h"
#include "foundation/U_OpenAddress.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/F_PdfCreated.h"
#include "output/U_OutputEvents.h"
#include "foundation/U_Text.h"
#include "platform/shell/FileManager.h"
#include "platform/shell/Shell.h"

#include <QMessageBox>

void ShowPdfCreated(bool ASuccess, const QString& ASavedPdfFn, bool ACountPdfAsSaving,
                    int APrintCount, const TPdfFinishHooks& AHooks)
{
    if (!ASuccess)
        return;
    if (ACountPdfAsSaving && AHooks.AddDailyStats)
        AHooks.AddDailyStats(0, APrintCount);

    const QString key = QString::fromLatin1(TWPRINTER_KEY);
    int action = RegReadInteger(reg::HKEY_CURRENT_USER, key, PDF_ACTION_VALUE, 0);
    if (action == 0) {
        bool notAgain = false;
        if (AHooks.AskPdfCreated) {
            action = AHooks.AskPdfCreated(notAgain);
        } else {
            TfrmPdfCreated form(ApplicationMainForm());
            CenterForm(&form);
            action = form.Execute(notAgain);
        }
        if (notAgain)
            RegWriteInteger(reg::HKEY_CURRENT_USER, key, PDF_ACTION_VALUE, action);
    }
    WriteDebugLog(QStringLiteral("PDFAction: %1").arg(action));
    if (action == TfrmPdfCreated::mrOpenFile) {
        if (AHooks.OpenDocument) {
            AHooks.OpenDocument(ASavedPdfFn);
        } else {
            // Without a PDF viewer the desktop's handler ends with an error and nothing opens:
            // the user is told instead of being left waiting for a window.
            const auto warning = AHooks.Warning;
            shell::OpenDocumentOrReport(ASavedPdfFn, [warning, ASavedPdfFn] {
                WriteDebugLog(QStringLiteral("No program opened ") + ASavedPdfFn);
                const QString text = FormatText(_("No program could be found to open \"%s\"."),
                                                  {ASavedPdfFn});
                if (warning)
                    warning(text);
                else
                    QMessageBox::warning(ApplicationMainForm(), QStringLiteral("Tallowick Printer"),
                                         text);
            });
        }
    } else if (action == TfrmPdfCreated::mrShowExplorer) {
        if (AHooks.ShowInFolder)
            AHooks.ShowInFolder(ASavedPdfFn);
        else
            ShowInFileManagerOrReport(ASavedPdfFn, [warning = AHooks.Warning](const QString& AText) {
                if (warning)
                    warning(AText);
                else
                    QMessageBox::warning(ApplicationMainForm(), QStringLiteral("Tallowick Printer"),
                                         AText);
            });
    }
}

void TrackPdfOutput(bool ASuccess, int APrintCount)
{
    if (!ASuccess)
        return;
    OutputTrackEvent(QStringLiteral("OutputKind"), QStringLiteral("PDF"), APrintCount);
    OutputFlushStats();
}
