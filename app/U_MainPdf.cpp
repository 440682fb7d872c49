#include "app/U_MainPdf.h"

#include "app/F_TWMain.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_DialogHelper.h"
#include "output/F_PdfCreated.h"
#include "output/U_PdfFinish.h"
#include "stats/U_DailyStats.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>

// ---- TMainPdfHost -------------------------------------------------------------------------------

QString TMainPdfHost::DocumentTitle() const
{
    return fWindow.DocumentTitleText();
}

TColorSettings TMainPdfHost::OutputColors() const
{
    const TPrintSettings s = fWindow.PrintSettingsOfControls();
    return TColorSettings{InkLevelFor(s.InkSaving), s.Grayscale};
}

void TMainPdfHost::BeginWork()
{
    fWindow.BeginWork(false, QString(), false);
}

void TMainPdfHost::EndWork()
{
    fWindow.EndWork();
}

TPdfMsgResult TMainPdfHost::ShowMessageBox(const QString& AText, const QString& ATitle,
                                           TPdfMsgIcon AIcon, TPdfMsgButtons AButtons)
{
    if (ATitle.isEmpty()) {
        const TMsgResult r = fWindow.ShowMessageBox(
            AText, AIcon == TPdfMsgIcon::Error ? TMsgIcon::Error : TMsgIcon::Warning,
            AButtons == TPdfMsgButtons::OkCancel ? TMsgButtons::OkCancel : TMsgButtons::Ok);
        return r == TMsgResult::Ok ? TPdfMsgResult::Ok : TPdfMsgResult::Cancel;
    }
    QMessageBox box(AIcon == TPdfMsgIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    ATitle, ShortenLongLines(AText),
                    AButtons == TPdfMsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                         : QMessageBox::Ok,
                    &fWindow);
    return box.exec() == QMessageBox::Ok ? TPdfMsgResult::Ok : TPdfMsgResult::Cancel;
}

bool TMainPdfHost::ControlPanelVisible() const
{
    return !fWindow.ui->btControlPanel->isHidden();
}

void TMainPdfHost::RunDiagnostics()
{
    fWindow.RunDiagnostics();
}

QStringList TMainPdfHost::PrinterNames() const
{
    return PrinterNamesProc ? PrinterNamesProc() : QStringList();
}

bool TMainPdfHost::PrintDocument(std::function<void(bool)> AFinish, const QString& APrinterName,
                                 const QString& AOutputFile)
{
    return PrintDocumentProc && PrintDocumentProc(std::move(AFinish), APrinterName, AOutputFile);
}

void TMainPdfHost::PrintedPages(int& ASheets, int& ALeftOut) const
{
    // The print job is let go only after its finish has run, so it is still there to ask.
    if (const TPrintJob* job = fWindow.PrintJob(); job && job->PagesLeftOut() > 0) {
        ASheets = job->SheetsPrinted();
        ALeftOut = job->PagesLeftOut();
    }
}

void TMainPdfHost::ShowPdfCreated(bool ASuccess)
{
    fWindow.ShowPdfCreated(ASuccess);
}

void TMainPdfHost::TrackPdfOutput(bool ASuccess)
{
    fWindow.TrackPdfOutput(ASuccess);
}

void TMainPdfHost::CloseEditors()
{
    fWindow.CloseEditors();
}

bool TMainPdfHost::CheckActivePages()
{
    return fWindow.CheckActivePages();
}

QWidget* TMainPdfHost::DialogOwner() const
{
    return &fWindow;
}

// ---- the window's PDF members ---------------------------------------------------------------

TPdfOutput& TfrmTWMain::PdfOutput()
{
    if (!fPdfOutput) {
        auto host = std::make_shared<TMainPdfHost>(*this);
        host->PrinterNamesProc = [this] {
            return fPrinter ? fPrinter->Printers() : QStringList();
        };
        host->PrintDocumentProc = [this](std::function<void(bool)> AFinish,
                                         const QString& APrinterName, const QString& AOutputFile) {
            return PrintDocument(std::move(AFinish), APrinterName, AOutputFile);
        };
        fPdfHost = host;
        fPdfOutput = std::make_shared<TPdfOutput>(*host, *fPages, fJob.fPdfFile);
    }
    return *fPdfOutput;
}

TMainPdfHost& TfrmTWMain::PdfHost()
{
    PdfOutput();
    return *fPdfHost;
}

void TfrmTWMain::lbSavePDFClick()
{
    WriteDebugLog(QStringLiteral("[Begin] lbSavePDFClick"));
    PdfOutput().lbSavePDFClick();
    WriteDebugLog(QStringLiteral("[End] lbSavePDFClick"));
}

bool TfrmTWMain::SavePDF(const QString& AFileName, bool AShowDialog, TPdfSavedProc AOnSaved)
{
    return PdfOutput().SavePDF(AFileName, AShowDialog, std::move(AOnSaved));
}

void TfrmTWMain::MakePdfFileName(const QString& AFolder, bool AAllowUnicode, QString& AFileName)
{
    PdfOutput().MakePdfFileName(AFolder, AAllowUnicode, AFileName);
}

void TfrmTWMain::SharePdf()
{
    PdfOutput().SharePdf();
}

QString TfrmTWMain::SavedPdfFn()
{
    return PdfOutput().SavedPdfFn();
}

void TfrmTWMain::ShowPdfCreated(bool ASuccess)
{
    TPdfFinishHooks hooks;
    TMainPdfHost& host = PdfHost();
    hooks.AddDailyStats = [this, &host](int APrinted, int ASaved) {
        if (host.AddDailyStatsProc) {
            host.AddDailyStatsProc(APrinted, ASaved);
        } else if (fDailyStats) {
            // The window's own counters, so the bottom bar's totals move with the saved PDF.
            fDailyStats->AddDailyStats(APrinted, ASaved);
            UpdateStatusTexts();
        } else {
            // The counters are re-read under their lock before adding, so a counter object of
            // its own adds exactly as the window's would.
            TDailyStats().AddDailyStats(APrinted, ASaved);
            UpdateStatusTexts();
        }
    };
    // Heard of later (when the desktop's handler has ended): the window may be gone by then.
    hooks.Warning = [window = QPointer<TfrmTWMain>(this)](const QString& AText) {
        if (window)
            window->ShowMessageBox(AText, TMsgIcon::Warning, TMsgButtons::Ok);
    };
    hooks.AskPdfCreated = [this](bool& ANotAgain) {
        TfrmPdfCreated form(this);
        CenterForm(&form);
        return form.Execute(ANotAgain);
    };
    // The pages the PDF really holds: a page that could not be read was left out of it.
    ::ShowPdfCreated(ASuccess, PdfOutput().SavedPdfFn(), ui->ckCountPdfAsSaving->isChecked(),
                     PdfOutput().SheetCount(), hooks);
}

void TfrmTWMain::TrackPdfOutput(bool ASuccess)
{
    ::TrackPdfOutput(ASuccess, PdfOutput().SheetCount());
}

void TfrmTWMain::ConnectPdfOutput()
{
    OnClick(ui->lbSavePDF, [this] { lbSavePDFClick(); });
    // Ctrl+S while the "Save PDF" output is offered and nothing else is running.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [this] {
        if (!fWorking && !ui->LayoutSavePDF->isHidden() && ui->lbSavePDF->isEnabled())
            lbSavePDFClick();
    });
}
