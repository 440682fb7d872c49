#pragma once
// Printing a job: the settings and pages taken on the main thread, the print thread that edits
// the printer's settings block, opens the document and plays every active page into its n-up
// cell on each sheet, and the hand-back to the main thread with the outcome.
//
// Threads: PrintDocument, the host's routines and the finish procedure run on the main thread.
// The print thread reads only its TPrintSettings / TPrintPageList copies and the printer object
// (which the main window leaves alone while it is busy). The thread never waits for the main
// thread except for the answer of the page-error box, and that wait ends as soon as the job is
// cancelled or destroyed, so a window that closes and destroys its job never deadlocks.

#include "output/U_MyPrinter.h"
#include "spool/U_EmfHelper.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Called on the main thread when a print has ended, with true when the whole document reached
/// the printer (or its output file), false after a cancel, an error or an exception.
using TPrintFinishProc = std::function<void(bool)>;

/// True at program start; false while a print runs; true again after the document was ended or
/// the user cancelled it. Stays false after a print that failed: the next print warns.
extern std::atomic<bool> PrintCompleted;

/// The ink-saving choices; each keeps a share of the ink (InkLevel of the colour filter).
enum TInkSaving { isNone = 0, isSmall = 1, isMedium = 2, isHigh = 3 };
/// 100, 90, 75 or 50.
int InkLevelFor(TInkSaving AInkSaving);

/// One page of the job as the print thread sees it.
struct TPrintPage {
    QString EmfFile;
    bool Deleted = false;
    bool Landscape = false;
    /// The page uses spooler-generated font names; FontList holds them.
    bool NeedFontFix = false;
    QStringList FontList;
};

/// The job's pages and layout, copied from the page list.
struct TPrintPageList {
    std::vector<TPrintPage> Pages;
    int PagesPerSheet = 1;         ///< 1, 2 or 4
    bool InputLandscape = false;   ///< the document's orientation
    bool OutputLandscape = false;  ///< the sheets' orientation
    int PaperWidth = 0;            ///< 0.1 mm, from the job
    int PaperLength = 0;
    int ActivePages() const;
    /// Sheets to print: active pages / pages per sheet, rounded up.
    int PrintCount() const;
};

class TLumePageList;
/// The pages, layout and paper of a page list, as the print thread needs them. Main thread.
TPrintPageList PrintPagesOf(const TLumePageList& APages);

/// The print options of the main window at the moment the print was started.
struct TPrintSettings {
    bool Collate = false;
    bool Grayscale = false;
    bool DuplexAvailable = false; ///< the printer can print two-sided (the switch is shown)
    bool Duplex = false;
    bool FlipOnLongEdge = true;
    bool NoDuplexOnePage = false; ///< "Don't print two-sided if just one page"
    TInkSaving InkSaving = isNone;
    bool AdjustPageSize = false;  ///< "Adjust page size to printable area"
    QString Title;
    int Copies = 1;
    int DefaultSource = 0;
    int PaperSize = 0;
};

/// What the print thread shows, each run on the main thread. Any may be empty.
struct TPrintHost {
    /// The status indicator's text ("Printing (2/4)...").
    std::function<void(const QString&)> ShowPrintProgress;
    /// A warning box.
    std::function<void(const QString&)> Warning;
    /// The page-error box with OK and Cancel: true for OK (go on with the next page).
    std::function<bool(const QString&)> PageError;
    /// Ends the window's busy state.
    std::function<void()> EndWork;
};

/// One print: owns the print thread. Made by PrintDocument; the owner keeps it until Finished
/// and may destroy it at any time (a running print is then cancelled and waited for; nothing
/// more reaches the host or the finish procedure).
class TPrintJob : public QObject {
    Q_OBJECT
public:
    TPrintJob(TMyPrinter& APrinter, const TPrintSettings& ASettings, const TPrintPageList& APages,
              TPrintFinishProc AFinishAction, const QString& AOutputFile, int AOldPrinterIdx,
              TPrintHost AHost, QObject* AParent = nullptr);
    ~TPrintJob() override;

    void Start();
    /// Asks the print thread to stop at its next page (any thread).
    void Cancel();
    bool Cancelled() const { return fCancel; }
    /// The thread is running or its last step has not run on the main thread yet.
    bool Running() const { return fRunning; }

    /// Windows-style code of the last failed page playback (0 when none), and its text.
    unsigned LastErr() const { return fLastErr; }

    /// The printer's settings block as the thread edited it for this print (for logs, tests).
    spooler::DEVMODE PrintedDevMode() const;
    /// CUPS job id of the document, 0 when none was handed to a printer.
    int JobId() const { return fJobId; }
    /// Sheets begun so far (all of the document's once it has ended).
    int SheetsPrinted() const { return fSheetsPrinted; }
    /// Pages that could not be read and that the user let pass: they are on no sheet.
    int PagesLeftOut() const { return fPagesLeftOut; }

    /// Plays one page into cell APos (1-based) of the current sheet on ADC. False when the
    /// page failed; LastErr() then holds the code (0 when the metafile does not open).
    /// Print thread (or a test on its own).
    bool EmfToCanvas(const TPrintPage& APage, int APos, gdi::HDC ADC);

signals:
    /// The print has ended and the finish procedure has run (main thread).
    void Finished(bool ASuccess);

private:
    enum class TEnd { Done, Cancelled, Failed };
    void PrintThreadProc();
    /// The steps of the thread: the printer's settings, the document opened, every sheet,
    /// the document ended. True when the whole document reached the printer.
    bool printDocument();
    /// Title, orientation and copies set, then BeginDoc; false (the user warned) when the
    /// document could not be opened or the printer aborted it.
    bool openDocument();
    TEnd printSheets();
    /// A warning box on the main thread.
    void warn(const QString& AText);
    bool CheckCancel();
    /// Whether the page's metafile opens; when not, LastErr() is 0 and its text says why.
    bool pageReadable(const TPrintPage& APage);
    /// The page-error box for the page at ASheet/APos (usage events first): true for OK.
    /// Cancel aborts the document.
    bool reportPageError(int ASheet, int APos);
    /// Writes the job's paper, tray, collation, colour and duplex into the printer's settings
    /// block; an error when the printer's capabilities cannot be read (nothing is changed).
    spooler::Result editDevMode();
    /// The print's settings, once, at the start of the thread.
    void logSettings(const QString& APrinter) const;
    void FinishPrintJob(bool ASuccess);
    /// Runs AFunc on the main thread later; dropped when the job is gone by then.
    void post(std::function<void()> AFunc);
    bool askPageError(const QString& AText);

    TMyPrinter& fPrinter;
    const TPrintSettings fSettings;
    const TPrintPageList fPages;
    TPrintFinishProc fFinishAction;
    const QString fOutputFile;
    const int fOldPrinterIdx;
    TPrintHost fHost;
    TColorSettings fColors;
    int PageCurrent = 0;
    std::atomic<unsigned> fLastErr{0};
    QString fLastErrText;
    spooler::DEVMODE fPrintedDevMode;
    std::atomic<int> fJobId{0};
    std::atomic<int> fSheetsPrinted{0};
    std::atomic<int> fPagesLeftOut{0};

    std::atomic<bool> fCancel{false};
    std::atomic<bool> fRunning{false};
    mutable std::mutex fLock; // guards fAnswer, fAnswered, fShutdown, fPrintedDevMode
    std::condition_variable fAnswerCv;
    bool fAnswer = false;
    bool fAnswered = false;
    bool fShutdown = false;
    std::thread fThread;
};

/// Starts a print of APages with ASettings on APrinter. APrinterName empty: the active printer;
/// else that exact name is made active for this print and the previous choice comes back at
/// the end. AOutputFile not empty: the document is written to that file (a print-to-file port,
/// the PDF device). Returns the started job, or null when the printer cannot be made active
/// (an unknown name included): *AError then holds the translated warning text, no thread runs,
/// the finish procedure is not called and the caller ends its busy state. Main thread.
std::unique_ptr<TPrintJob> PrintDocument(TMyPrinter& APrinter, TPrintFinishProc AFinishAction,
                                         const QString& APrinterName, const QString& AOutputFile,
                                         const TPrintSettings& ASettings,
                                         const TPrintPageList& APages, TPrintHost AHost,
                                         QString* AError = nullptr);

class TPrinterChooser;
/// The checks of the print button before the busy state begins: a printer is selected and
/// still installed (the list is reloaded without reading defaults); a failed previous print is
/// mentioned. False when the print must not start. Warning texts (translated) go to AWarnings.
/// A printer that is no longer installed sets *APrinterGone (when given: the caller then makes
/// a new choice from the fresh list; without it the selection is cleared). Main thread.
bool CheckPrinterForPrint(TPrinterChooser& AChooser, QStringList& AWarnings,
                          bool* APrinterGone = nullptr);
