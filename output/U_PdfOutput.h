#pragma once
// The PDF path of the main window: turns the active pages of the job into a PDF file by one of
// three routes, tried in this order:
//   1. the spooler layer's print-to-file PDF device ("Print to PDF"), driven by the print thread,
//      when the setting UseMSPDF asks for it and the device is in the printer list;
//   2. a copy of the PDF the printer's side already made for the job, when the job is output
//      unchanged; when it is changed (pages off, n-up, grayscale, ink saving), sheets made from
//      that PDF's own pages, so that text stays searchable and the file small;
//   3. the converter program riruro beside the program, run on a temporary job file that lists
//      one EMF file per PDF page (pages composed n-up into sheet files first when needed).
// Every save ends in the caller's finish procedure (ShowPdfCreated or TrackPdfOutput of the
// host) and in the completion callback of SavePDF, both with whether the file was really
// written. The window's members (lbSavePDFClick, SavePDF, MakePdfFileName, SharePdf) are thin
// calls into TPdfOutput, which runs without a window in the tests.
//
// Main thread only.

#include "spool/U_EmfHelper.h"
#include "spool/U_LumePage.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/// The outcome of a PDF save: true when the target file now holds the PDF.
using TPdfSavedProc = std::function<void(bool ASuccess)>;

/// Message boxes the PDF path asks for (caption "Tallowick Printer" unless a title is given).
enum class TPdfMsgIcon { Error, Warning };
enum class TPdfMsgButtons { Ok, OkCancel };
enum class TPdfMsgResult { Ok, Cancel };

/// What the PDF path needs from the main window.
class TPdfOutputHost {
public:
    virtual ~TPdfOutputHost() = default;
    /// The document title as shown (lbDocTitle); the PDF's file name follows it.
    virtual QString DocumentTitle() const = 0;
    /// The busy state (gear picture, no cancel button) and its end.
    virtual void BeginWork() = 0;
    virtual void EndWork() = 0;
    /// A modal message box owned by the main window; ATitle empty: "Tallowick Printer".
    virtual TPdfMsgResult ShowMessageBox(const QString& AText, const QString& ATitle,
                                         TPdfMsgIcon AIcon, TPdfMsgButtons AButtons) = 0;
    /// The control-panel button is shown (diagnostics may be offered) and runs them.
    virtual bool ControlPanelVisible() const { return false; }
    virtual void RunDiagnostics() {}
    /// The names of the printer object's printer list.
    virtual QStringList PrinterNames() const = 0;
    /// Prints the job on the print thread to APrinterName with AOutputFile as its port;
    /// AFinish runs on the main thread with the print's completion flag when the thread is done,
    /// and the print thread ends the busy state. False when no print was started (AFinish then
    /// never runs and the busy state is left to the caller).
    virtual bool PrintDocument(std::function<void(bool)> AFinish, const QString& APrinterName,
                               const QString& AOutputFile) = 0;
    /// Read in the finish of a PrintDocument print: the sheets it made and the pages it left
    /// out because they could not be read. Unchanged when the host does not know.
    virtual void PrintedPages(int& ASheets, int& ALeftOut) const
    {
        (void)ASheets;
        (void)ALeftOut;
    }
    /// The grayscale switch and the ink-saving choice of the window, which the PDF follows as
    /// printing does. Default: the colour filter's module settings.
    virtual TColorSettings OutputColors() const { return CurrentColorSettings(); }
    /// The finish procedures of a save the user asked for and of a silent save.
    virtual void ShowPdfCreated(bool ASuccess) = 0;
    virtual void TrackPdfOutput(bool ASuccess) = 0;
    /// Closes open editors and checks that a page is switched on (lbSavePDFClick's guards).
    virtual void CloseEditors() {}
    virtual bool CheckActivePages() { return true; }
    /// The window that owns the save dialog.
    virtual QWidget* DialogOwner() const { return nullptr; }
};

/// A system error: its number (an errno value, or 32 for a file held by another program) and
/// its text.
struct TSysError {
    int Code = 0;
    QString Message;
};
/// The number of the "held by another program" error (the Windows sharing violation).
inline constexpr int ERROR_SHARING_VIOLATION = 32;

/// False when the file does not exist; otherwise, after a pause of 100 ms, true when it cannot
/// be opened for reading and writing or another program holds a lock on it; *AError says why.
bool IsFileInUse(const QString& AFileName, TSysError* AError = nullptr);

/// Copies ASource over ATarget through a file beside the target that then replaces it, so a
/// failed copy leaves the target as it was and no partial file behind. Fails, like the copy of
/// Windows, with ERROR_SHARING_VIOLATION when another program holds a lock on the target.
bool CopyFileReplacing(const QString& ASource, const QString& ATarget, TSysError* AError = nullptr);

/// The PDF file name made from a document title: CleanFileName, the extension replaced by
/// ".pdf" unless the text after the last dot holds a blank, and - without AAllowUnicode - every
/// character without a Windows-1252 form replaced by "?". Control characters become "_"; a
/// name that would be only ".pdf" becomes the translated "Untitled" + ".pdf"; a name too long
/// for the file system is shortened before its extension. AFolder (may be empty) is put in
/// front with one "/" between.
QString MakePdfFileName(const QString& ATitle, const QString& AFolder, bool AAllowUnicode);

class TPdfOutput {
public:
    /// APages: the job's pages; APdfFile: the ready-made PDF of the job (empty when none), read
    /// at each save. Both must outlive this object.
    TPdfOutput(TPdfOutputHost& AHost, TLumePageList& APages, const QString& APdfFile);

    /// The "Save PDF" action: guards, the save dialog, then SavePDF with the dialog finish.
    void lbSavePDFClick();

    /// MakePdfFileName with the host's document title.
    void MakePdfFileName(const QString& AFolder, bool AAllowUnicode, QString& AFileName) const;

    /// Writes the PDF of the active pages to AFileName. The finish procedure (ShowPdfCreated when
    /// AShowDialog, else TrackPdfOutput) runs with true exactly when the file was written; then
    /// the busy state ends; then AOnSaved (may be empty) runs, always exactly once, with the same
    /// outcome: before SavePDF returns for the copy and the converter, from the event loop once
    /// the print thread is done for the PDF device. A check that refuses the save (converter
    /// missing, target in use) skips the finish procedure but still calls AOnSaved with false.
    /// Returns true when AFileName holds the PDF on return (always false for the PDF device,
    /// which writes later).
    bool SavePDF(const QString& AFileName, bool AShowDialog, TPdfSavedProc AOnSaved = {});

    /// Saves the PDF into the temporary folder "Tallowick Printer" and hands it to the
    /// desktop's share handler (xdg-email with the file attached); warns when there is none.
    void SharePdf();
    /// Hands AFile to the share handler with ATitle as its subject. False when none started.
    bool ShareFiles(const QString& ATitle, const QString& AFile);

    /// Starts AFile with AParams and waits, keeping the event loop running, until it ends or the
    /// application quits. True when it started; AExitCode receives its exit code (-1 when it
    /// crashed or was still running at quit).
    bool RunPdfConverter(const QString& AFile, const QStringList& AParams, const QString& ADir,
                         int* AExitCode = nullptr);

    /// True when the printer list holds the PDF device (exact name).
    bool FindMsPdfPrinter() const;

    /// The PDF the last save produced (read by the finish procedures and the cloud flow).
    const QString& SavedPdfFn() const { return fSavedPdfFn; }
    /// Pages of the job's PDF of the last save: sheets when composed, pages when listed (what
    /// counts as saved); pages that could not be read and were left out are not in it.
    int SheetCount() const { return fSheetCount; }
    /// Pages of the last save that could not be read and that the user let the save leave out.
    int PagesLeftOut() const { return fPagesLeftOut; }

    /// The converter program; default: "riruro" in the program's folder.
    const QString& ConverterPath() const { return fConverterPath; }
    void SetConverterPath(const QString& APath) { fConverterPath = APath; }

private:
    bool ConvertToPdf(const QString& AFileName, TPdfSavedProc& AFinish, bool& AFinished);
    /// The job's own PDF made into the sheets the user chose (pages off, n-up, colours): true
    /// when this route answered the save (AResult then says whether the file was written);
    /// false when it does not apply or the PDF cannot be read, and the EMF pages are converted.
    bool SaveFromOwnPdf(const QString& AFileName, TPdfSavedProc& AFinish, bool& AResult);
    bool ComposeSheets(QStringList& AEmfFiles, QStringList& ASheetFiles, QString& AError,
                       bool& AStopped, const TColorSettings& AColors);
    /// The box of a page that cannot be read (AIndex from 0): true when the user lets the save
    /// go on without it (it is then counted as left out), false when the save is to stop.
    bool AskLeaveOut(int AIndex, const QString& AReason);
    void ShowInUse(const QString& AFileName, const TSysError& AError);
    void ErrorBox(const QString& AText);
    void SetConverterSwitch(bool AOn);
    /// The warning that the PDF lacks the pages left out, when there are any.
    void WarnPagesLeftOut();

    TPdfOutputHost& fHost;
    TLumePageList& fPages;
    const QString& fPdfFile;
    QString fSavedPdfFn;
    QString fConverterPath;
    int fSheetCount = 0;
    int fPagesLeftOut = 0;
};
