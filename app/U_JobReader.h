#pragma once
// Job intake: reads a job description file (INI sections Document, Spool, EMF, Extra, PDF) into
// the page list, and the "LastJob" list form. The window's ReadJobFile is a thin member over
// TJobReader; everything the reader shows or starts goes through TJobReaderHost, so the reader
// runs without a window in the tests.
//
// Main thread only.

#include "spool/U_LumePage.h"

#include <QString>
#include <QStringList>

/// Message box kinds the reader asks for (the host adds the caption "Tallowick Printer").
enum class TMsgIcon { Information, Warning, Error, Question };
enum class TMsgButtons { Ok, OkCancel, YesNo };
enum class TMsgResult { Ok, Cancel, Yes, No };

/// What the job reader needs from the main window.
class TJobReaderHost {
public:
    virtual ~TJobReaderHost() = default;
    /// A modal message box owned by the main window.
    virtual TMsgResult ShowMessageBox(const QString& AText, TMsgIcon AIcon,
                                      TMsgButtons AButtons) = 0;
    /// Draws the user's attention to the window before a message.
    virtual void FlashThisWindow() {}
    /// The hourglass cursor while a job is read.
    virtual void SetBusyCursor() {}
    /// Hides the instructions overlay of a start without a job.
    virtual void HideInstructions() {}
    /// Starts the busy indicator with the translated "Loading...".
    virtual void BeginLoading() {}
    /// The control-panel button is shown (diagnostics may be offered).
    virtual bool ControlPanelVisible() const { return false; }
    /// Starts the control panel's diagnostics; true when it started.
    virtual bool RunDiagnostics() { return false; }
};

/// The state of the run that job intake owns (fields of the main window).
struct TJobRunState {
    QString fJobFile;       ///< job file of the run (the first accepted one)
    QString fPdfFile;       ///< ready PDF of the first job; empty once jobs are combined
    bool fFirstJob = false; ///< a job has been accepted in this run
    QStringList fJobList;   ///< every accepted job file, in order
    int fJobsRead = 0;      ///< accepted job files
    int fPrevRemovedPages = 0;
    qint16 fPaperSize = 0;     ///< Document.PaperSize of the first job
    qint16 fDefaultSource = 0; ///< Document.Bin of the first job (15 taken as 0)
    /// The last job file that was refused (it exists, but was not taken): what a debug file
    /// is most needed for.
    QString fRefusedJobFile;
};

/// Why a job file was refused.
enum class TJobRefusal {
    None,              ///< accepted
    NotFound,          ///< no such file
    Unreadable,        ///< the file exists but cannot be read
    SpoolType,         ///< Spool.Type is not "EMF"
    PageCountMismatch, ///< Document.Pages and EMF.Count differ
};

/// The outcome of reading one job file.
struct TJobReadResult {
    TJobRefusal Refusal = TJobRefusal::None;
    int PagesAdded = 0;
    int FirstMissingPage = -1; ///< the first page the job names but cannot deliver, -1: none
    QString FirstMissingPath;
    bool Accepted() const { return Refusal == TJobRefusal::None; }
};

struct TJobFileData;
struct TPageWalk;

class TJobReader {
public:
    TJobReader(TLumePageList& APages, TJobRunState& AState, TJobReaderHost& AHost);

    /// Reads one job file. True when the file exists, its spool type is "EMF" and its page
    /// counts match; the pages are then added (missing or relative page paths are left out
    /// with one message naming the first). A rejected job changes neither the page list nor
    /// the run state (its file is still registered in JobTempFiles for deletion at close).
    /// ALoadNow starts the thumbnail loading of the whole list afterwards.
    bool ReadJobFile(const QString& AFileName, bool ALoadNow);
    /// ReadJobFile with the reason of a refusal and what was added. The steps: the file is
    /// parsed once, the values are checked, an accepted job is applied to the page list and the
    /// run state, and the one message of the outcome (if any) is shown.
    TJobReadResult ReadJob(const QString& AFileName, bool ALoadNow);

private:
    TPageWalk ApplyJob(const TJobFileData& AJob, bool AFirst);
    void ShowMessages(const QString& AFileName, const TJobFileData& AJob,
                      const TJobReadResult& AResult);

    TLumePageList& fPages;
    TJobRunState& fState;
    TJobReaderHost& fHost;
};

/// "LastJob" form: the paths joined with "|"; a path with a blank, a control character, a double
/// quote or "|" is written in double quotes with inner quotes doubled.
QString JoinDelimitedText(const QStringList& AItems);
/// Reverse of JoinDelimitedText: splits at "|" and, outside quotes, at blanks and control
/// characters. Empty entries are dropped.
QStringList SplitDelimitedText(const QString& AText);

/// The reference-device size in millimetres of an EMF file's header; false when the file is no
/// readable EMF.
bool GetEmfMillimeters(const QString& AFileName, int& ACx, int& ACy);
