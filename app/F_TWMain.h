#pragma once
// The main window: creation with every stored setting, job intake (ReadJobFile, the start timer
// and the hand-over poll), closing with the clean-up of the job's files, the status texts, the
// busy indicator, notifications, the document title editor and the links of its bars.
// Main thread only. The controls are those of resources/forms/F_TWMain.ui, reached as ui->Name.

#include "app/U_JobReader.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_OpenAddress.h"
#include "output/U_PdfOutput.h"
#include "output/U_PrintJob.h"
#include "output/U_PrinterList.h"
#include "spool/U_LumePage.h"
#include "stats/F_BadgeObtained.h"
#include "stats/F_Badges.h"
#include "stats/F_PrintStats.h"
#include "stats/U_AfterPrint.h"
#include "stats/U_Badges.h"
#include "stats/U_DailyStats.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <cstdint>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QTimer;
class TMainPdfHost;
class TCloudAccounts;
class TCloudSendFlow;
class TMainCloudSendHost;
class TDropboxBase;
class TGoogleDocsBase;
class TMailHandoff;
class TMainMailHost;
class TNetUpdater;
class TPageGrid;
class TSettingsPanel;
class TUpdatePrompts;

namespace Ui {
class TfrmTWMain;
}

class TfrmTWMain : public QMainWindow, private TJobReaderHost {
    Q_OBJECT

public:
    explicit TfrmTWMain(QWidget* parent = nullptr);
    ~TfrmTWMain() override;

    /// The form's controls (resources/forms/F_TWMain.ui).
    Ui::TfrmTWMain* ui;

    // ---- job intake ----
    /// Reads one job file into the page list; ALoadNow starts the thumbnail loading afterwards.
    /// True when the job was accepted. Messages go through ShowMessageBox.
    virtual bool ReadJobFile(const QString& AFileName, bool ALoadNow);
    /// Starts loading the thumbnails of the pages read so far (the page list's loader). Without
    /// a loader the pass ends at once.
    virtual void LoadFiles();
    /// Adds one page to the page list; the caller sets its EmfFile.
    TLumePage* AddJobPage(TPrinterOrientation AOrientation, int AHorizontalResolution,
                          int AVerticalResolution);

    /// The job's pages; never null once the window exists.
    TLumePageList* Pages() const { return fPages; }
    /// The handlers of the settings callout and the left panel's options (app/U_SettingsPanel.h).
    TSettingsPanel* Settings() const { return fSettings; }
    /// The page grid in the centre of the window (app/U_PageGrid.h).
    TPageGrid* PageGrid() const { return fGrid; }
    /// Lays the grid out again (AFitColumns: columns from the width).
    void AdjustPageGrid(bool AFitColumns);
    /// Sets the zoom that fits the grid's cells.
    void AdjustZoom();
    /// Run state of job intake (fJobFile, fPdfFile, fJobList, fPaperSize, fDefaultSource, ...).
    const TJobRunState& JobState() const { return fJob; }
    TJobRunState& JobState() { return fJob; }
    /// Job files accepted in this run, in order.
    const QStringList& JobList() const { return fJob.fJobList; }

    // ---- the single-instance hand-over ----
    /// Handed-over job files waiting for the running output to end.
    const QStringList& HeldJobs() const { return fHeldJobs; }
    /// fLaunchTime less 20 s, as days since 1899-12-30: older values are stale.
    double HandOverCutOff() const;
    /// JobList values present at creation (lower-case names), until the first poll.
    QSet<QString>& JobListAtLaunch() { return fJobListAtLaunch; }

    // ---- busy state ----
    /// Busy state of every output and of job loading: the busy look shows after 500 ms (at once
    /// once the first job was shown). Hand-overs that arrive meanwhile are held until EndWork.
    void BeginWork(bool APrinting, const QString& AText, bool ACancelable);
    /// Ends the busy state; the idle look returns 500 ms later.
    void EndWork();
    bool Working() const { return fWorking; }
    /// The user asked to cancel the running output (polled by the print thread).
    bool CancelRequested() const { return fCancel; }
    void DisableOutputs();
    void EnableOutputs();

    // ---- status texts and captions ----
    void UpdateStatusTexts();
    /// Colours a saving text after the share saved (also used for the totals line).
    static void SetSavingColor(QLabel* AText, int APercent);
    void RefreshCaptions();
    void DisplayDocTitle(const QString& ATitle);
    /// The document title as shown (the PDF file name follows it).
    QString DocumentTitleText() const;
    /// The print options as the left panel shows them now (the PDF path follows its colours).
    TPrintSettings PrintSettingsOfControls() const;
    void ShowNotification(const QString& AText);
    /// Shows AText() and keeps AText, so that a language switch shows the notice again in the
    /// language just chosen.
    void ShowTranslatedNotification(std::function<QString()> AText);
    void FitNotificationHeight();
    void AddToolTip(QWidget* AControl, const QString& AText);
    void RemoveToolTips();
    void BuildToolTips();
    void RefreshToolTips();
    static void FitControlToText(QWidget* AControl);
    /// The window's smallest width: the designed 620, or what the texts of the top and bottom
    /// bars need when that is more.
    void FitMinimumWidth();
    /// Closes the settings callout and commits the title editor (nearly every click runs it).
    void CloseEditors();
    void HideSettingsPanel();

    // ---- guards and attention ----
    /// The guard of every output path: false, with a message, when no page is switched on.
    bool CheckActivePages();
    void FlashThisWindow();
    /// Brings the window forward; nothing when it stays on top or is already active.
    void BringToFront(bool AExchange = true);
    bool LaunchControlPanel(const QStringList& AParams);
    /// The printer now chosen (stored as ActivePrinter at close); empty when none.
    virtual QString ActiveDeviceName() const;
    bool RunDiagnostics() override;

    /// Message boxes of the window, captioned "Tallowick Printer". Tests (and any caller that
    /// must not block) install a hook that answers instead of the modal box.
    TMsgResult ShowMessageBox(const QString& AText, TMsgIcon AIcon, TMsgButtons AButtons) override;
    using TMessageBoxHook = std::function<TMsgResult(const QString&, TMsgIcon, TMsgButtons)>;
    static void SetMessageBoxHook(TMessageBoxHook AHook);
    /// A report for OpenAddressOrReport: a warning box of this window (none once it is gone).
    TOpenReport OpenReport();

    /// Runs AHandler when the label (or image) is clicked with the left button.
    void OnClick(QWidget* AControl, std::function<void()> AHandler);

    // ---- PDF output (app/U_MainPdf.cpp over output/U_PdfOutput) ----
    /// The "Save PDF" link (and Ctrl+S): the save dialog, then SavePDF with the PDF-created
    /// dialog at the end.
    void lbSavePDFClick();
    /// Writes the PDF of the active pages to AFileName; AOnSaved (may be empty) runs once, after
    /// the busy state has ended, with true exactly when the file is written - later, from the
    /// event loop, when the PDF device prints it. E-mail and cloud send only from
    /// AOnSaved(true). Returns true when the file is written on return.
    bool SavePDF(const QString& AFileName, bool AShowDialog, TPdfSavedProc AOnSaved = {});
    /// The PDF file name made from the document title, in AFolder (may be empty).
    void MakePdfFileName(const QString& AFolder, bool AAllowUnicode, QString& AFileName);
    /// Saves a PDF into the temporary folder and hands it to the desktop's share handler.
    void SharePdf();
    /// The finish procedures of a save the user asked for and of a silent save.
    void ShowPdfCreated(bool ASuccess);
    void TrackPdfOutput(bool ASuccess);
    /// The PDF the last save produced (fSavedPdfFn).
    QString SavedPdfFn();
    /// The PDF path and the window's side of it (printers and print thread are connected here).
    TPdfOutput& PdfOutput();
    TMainPdfHost& PdfHost();
    // ---- e-mail (app/U_MainMail.cpp over cloud/U_MailHandoff) ----
    /// The "Send by email" link (and Ctrl+E): a temporary PDF handed to the mail program.
    void lbSendEmailClick();
    /// Name=value fields ("to", "subject", "body", "attachment0" ...) to the mail program's
    /// compose window through the Simple MAPI layer; 0 when handed over.
    int SendMapiMail(std::uintptr_t AUIParam, const QStringList& AFields);
    TMailHandoff& MailHandoff();
    // ---- printers and printing (the logic lives in output/; app/F_TWMainPrint.cpp) ----
    /// Reads the printer list again (when the selector opens), keeping the chosen printer.
    void RefreshPrinterList();
    /// Rebuilds the printer selectors and selects APrinterName or the automatic choice.
    bool LoadPrinters(const QString& APrinterName, bool AIgnoreDefaults);
    QString RememberLastPrinterText() const;
    void cbPrinterChange();
    void cbPrinterClick();
    void UpdateCollateControl();
    void UpdateFlipOnControls();
    void ShowPrinterProperties();
    void btPrinterSettingsClick();
    void btResetConfirmationsClick();
    void btPrintClick();
    /// Starts a print of the page list on the print thread (see ::PrintDocument). False when it
    /// did not start (the warning was shown); the caller then ends its busy state.
    bool PrintDocument(TPrintFinishProc AFinishAction, const QString& APrinterName,
                       const QString& AOutputFile);
    /// The finish procedure of a print started with the print button.
    void CollectPrintStats(bool ACompleted);
    TMyPrinter* Printer() const { return fPrinter.get(); }
    TPrinterChooser* PrinterChoice() const { return fPrinterChoice.get(); }
    /// The running (or just finished) print; null when none.
    TPrintJob* PrintJob() const { return fPrintJob.get(); }

    // ---- counters, badges and the accounting after a print (app/F_TWMainStats.cpp) ----
    /// The page counters of the bottom bar; never null once the window exists.
    TDailyStats* DailyStats() const { return fDailyStats.get(); }
    TBadgeAwards* BadgeAwards() const { return fBadgeAwards.get(); }
    TAfterPrint* AfterPrint() const { return fAfterPrint.get(); }
    /// Sets the bottom bar's totals from the counters since the last reset.
    void ShowTotals();
    /// Asks, then deletes the counters since the last reset.
    void lbResetStatsClick();
    /// Hides the window while a badge notification is due, else closes it.
    void CloseOrHide();
    /// The close-after-printing step ("Close after printing" as ticked now).
    void CloseAfterPrint();
    /// Whether the window is to close after the last print (the badge timer reads it).
    bool AutoClose() const { return fAfterPrint && fAfterPrint->fAutoClose; }
    /// The badge table (texts in the current language, award state).
    const TBadgeTable& Badges() const { return fBadgeAwards->Badges; }
    /// Badge texts in the current language and currency.
    void SetupBadges();
    /// Awards a badge (once, or again for the recurring ones) and announces it.
    void AwardBadge(EBadge ABadge);
    /// The badge notification (dialog and BadgeTimer).
    TBadgeNotification* BadgeNotification() const { return fBadgeNotification; }
    /// The statistics icon: opens the statistics window, or brings it to the front.
    void imStatsClick();
    /// The badge icon (and BadgeNotificationClick): opens the gallery.
    void imBadgesClick();
    void BadgeNotificationClick() { imBadgesClick(); }
    /// The windows opened from the bottom bar; null when closed.
    TfrmPrintStats* PrintStatsWindow() const { return fPrintStats; }
    TfrmBadges* BadgesWindow() const { return fBadges; }

    // ---- cloud accounts (app/F_TWMainCloud.cpp over cloud/U_CloudAccounts) ----
    /// The Dropbox and Google Drive service objects; null only before creation ends.
    TDropboxBase* Dropbox() const;
    void SetDropbox(std::unique_ptr<TDropboxBase> ADropbox);
    TGoogleDocsBase* GoogleDrive() const;
    /// A login that always shows the service's window (its access token is cleared first).
    bool PromptForLogin(E_Service AService);
    /// The "Configure" links of the settings panel.
    void lbDropboxConfigClick();
    void lbGoogleDriveConfigClick();
    // ---- cloud send (app/U_MainCloudSend.cpp over cloud/U_CloudSend) ----
    /// The "Send to Dropbox" / "Send to Google Drive" links (and Ctrl+D / Ctrl+G).
    void lbSendDropboxClick();
    void lbSendGoogleDriveClick();
    /// The progress window's Cancel: breaks the running upload off.
    void ProgressCancel();
    /// An upload thread runs (fUploading).
    bool Uploading() const;
    TCloudSendFlow& CloudSend();
    /// The screenshot hook's send: AShot with "-progress" before its suffix while the upload
    /// runs, AShot itself of the link view; then the window closes.
    void ScreenshotCloudSend(const QString& AShot, const QString& AService);

    // ---- state others read ----
    bool Initialized() const { return fInitialized; }
    bool NoPrinter() const { return fNoPrinter; }
    bool FirstLoaded() const { return fFirstLoaded; }
    void SetFirstLoaded(bool Value) { fFirstLoaded = Value; }
    int JobsRead() const { return fJob.fJobsRead; }
    int JobsLoaded() const { return fJobsLoaded; }
    QString LanguageLoadErrorMessage() const { return fLangLoadError ? fLangLoadErrorMsg : QString(); }
    /// code=name of the offered languages ("en=English" first).
    const QStringList& Languages() const { return fLanguages; }
    quint32 Checksum() const { return fChecksum; }

    // ---- debug aids (app/F_TWMainDebug.cpp over app/U_DebugFile and platform/crash) ----
    /// Ctrl+F5 and the advanced tab's button: saves the debug archive of the open job.
    void SaveDebugFile();
    void btSaveDebugFileClick() { SaveDebugFile(); }
    /// The crash report's data lines for the window as it is now.
    QStringList CrashDataLines() const;
    /// Hands those lines and the log file to the crash reporter; also runs every second, as the
    /// reporter cannot ask the window anything once the program has crashed.
    void UpdateCrashData();
    /// The note service's command: says it is not available and counts the wish. No control
    /// is bound to it.
    void lbSendEvernoteClick();
    /// The context menu of the page thumbnails and its actions.
    QMenu* PopupMenu1 = nullptr;
    QAction* mnuRemove = nullptr;
    QAction* mnuReset = nullptr;
    QAction* mnuPrintNone = nullptr;
    QAction* mnuPrintAll = nullptr;
    QAction* mnuSelectAll = nullptr;

    /// The update checker (update/C_NetUpdater.h), set up at creation.
    TNetUpdater* NetUpdater1 = nullptr;
    /// What the checker's findings show: the question, the update window, the About box.
    TUpdatePrompts* UpdatePrompts() const;
    /// Opens the update window; with StartDownload the download starts at once.
    void ShowUpdateDialog(bool StartDownload);
    /// The information button: the About box.
    void imInfoClick();

    /// Keep the job files at close (an update installer was started).
    bool NoDelete = false;
    /// An update was put off until closing time; set while its window opens at close.
    bool UpdateOnClose = false;
    bool UpdateOnCloseActive = false;

    /// Settings read at creation that other modules act on.
    bool fHandleTempFonts = true;
    bool fFixEmbeddedFonts = false;
    bool fConvertGlyphIndexes = false;
    bool fBadgeXmas = true;
    bool gfx_driver_msg = true;
    int fPdfFontEmbedding = -1;
    bool fDocumentTitleVisible = true;

    /// Process-wide: floating-point exceptions stay masked for the rest of the run.
    static bool KeepFpuMasked;

public slots:
    /// The hand-over poll, every 500 ms.
    void AtomTimerTimer();
    /// Runs once, 100 ms after creation: takes the command line.
    void StartTimerTimer();
    void BeginWorkTimerTimer();
    void EndWorkTimerTimer();
    void btStatusCancelClick();
    void CPPTimerTimer();
    void lbDocTitleClick();
    void edDocTitleExit();

signals:
    /// The page list finished a loading pass (after the window's own handling).
    void JobsLoadedChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    static constexpr int kMinimumWindowWidth = 620;
    static constexpr int kSettingsButtonWidth = 96;
    static constexpr QSize kGuideSize{420, 200};
    /// The shown notice's text in the current language; empty for a notice that has none.
    std::function<QString()> fNotificationText;

    void FormCreate();
    void SetupDebugAids();
    void FormClose();
    void LoadLanguages();
    void LoadSettings();
    void PlaceWindow();
    /// Loads a stored Boolean into a check box, radio button or switch without running its
    /// change handler.
    void LoadBoolToCheckBox(QWidget* ACheckBox, const QString& AName, bool ADefault);
    void LoadBoolToRadioButton(QWidget* AButton, const QString& AName, bool ADefault)
    {
        LoadBoolToCheckBox(AButton, AName, ADefault);
    }
    void LoadBoolToSwitch(QWidget* ASwitch, const QString& AName, bool ADefault)
    {
        LoadBoolToCheckBox(ASwitch, AName, ADefault);
    }
    void LoadOutputVisibility();
    void OutputVisibilityChange();
    void ReadHeldJobs();
    void LayoutOverlays();
    void CheckSisDriver();
    void LaunchCleanupHelper();
    void PagesChange();
    void PagesFilesLoaded();
    QString CtrlName() const;

    // TJobReaderHost
    void SetBusyCursor() override;
    void HideInstructions() override;
    void BeginLoading() override;
    bool ControlPanelVisible() const override;

    QTimer* AtomTimer = nullptr;
    QTimer* StartTimer = nullptr;
    QTimer* BeginWorkTimer = nullptr;
    QTimer* EndWorkTimer = nullptr;
    QTimer* BadgeTimer = nullptr;
    QTimer* CPPTimer = nullptr;

    void ConnectPdfOutput();
    void ConnectMailHandoff();
    void ConnectCloudSend();
    /// Sets the update checker up and connects its handlers.
    void SetupUpdater();
    TUpdatePrompts* fUpdatePrompts = nullptr;

    TLumePageList* fPages = nullptr;
    std::shared_ptr<TMainPdfHost> fPdfHost;
    std::shared_ptr<TMainMailHost> fMailHost;
    std::shared_ptr<TMailHandoff> fMailHandoff;
    std::shared_ptr<TPdfOutput> fPdfOutput;
    TPageGrid* fGrid = nullptr;
    TSettingsPanel* fSettings = nullptr;
    TJobRunState fJob;
    QStringList fLanguages;
    QStringList fShareFiles;
    QList<QPointer<QWidget>> fHintList;
    QHash<QObject*, std::function<void()>> fClickHandlers;
    QPointer<QWidget> fLastFocused;

    QDateTime fLaunchTime;
    QSet<QString> fJobListAtLaunch;
    QStringList fHeldJobs;
    bool fInitialized = false;
    // What this window's user changed, the only things its closing stores (several windows
    // may be open "in a separate window").
    QRect fPlacedGeometry;
    bool fPlacedMaximized = false;
    bool fPrinterChosenHere = false;
    QSet<QObject*> fOutputsChangedHere;
    bool fHandlingAtom = false;
    bool fRestoreWindowOnLoad = false;
    bool fWorking = false;
    bool fCancel = false;
    bool fClosing = false;
    bool fCloseWhenIdle = false;
    bool fFirstLoaded = false;
    bool fNoPrinter = false;
    bool fNoCleanup = false;
    bool fTwPrinterFound = false;
    bool fTopMost = false;
    bool fLangLoadError = false;
    QString fLangLoadErrorMsg;
    int fJobsLoaded = 0;
    int fOldPrinterIdx = -1;
    quint32 fChecksum = 0;
    double fVertScrollBox1Value = 0;

    // printing (app/F_TWMainPrint.cpp); the job goes first when the window is destroyed
    void SetupPrinting();
    void SelectStartPrinter();
    void pullPrinterControls();
    void pushPrinterControls();
    void showPrinterWarnings(const QStringList& AWarnings = {});
    std::unique_ptr<TMyPrinter> fPrinter;
    std::unique_ptr<TPrinterChooser> fPrinterChoice;
    std::unique_ptr<TPrintJob> fPrintJob;

    // counters and accounting (app/F_TWMainStats.cpp)
    void SetupStats();
    void LoadBadgeStatus();
    /// The usage events of every start, then the installation identifier, which sends them.
    void TrackStartupEvents(const QString& AStartType);
    std::unique_ptr<TDailyStats> fDailyStats;
    std::unique_ptr<TBadgeAwards> fBadgeAwards;
    std::unique_ptr<TAfterPrint> fAfterPrint;
    TBadgeNotification* fBadgeNotification = nullptr;
    QPointer<TfrmPrintStats> fPrintStats;
    QPointer<TfrmBadges> fBadges;
    /// Activation closes a visible badge gallery.
    void FormActivate();

    // cloud accounts (app/F_TWMainCloud.cpp)
    void SetupCloud();
    std::unique_ptr<TCloudAccounts> fCloud;
    // After fCloud: a running upload is ended before the service objects it reads go.
    std::shared_ptr<TMainCloudSendHost> fCloudSendHost;
    std::shared_ptr<TCloudSendFlow> fCloudSend;
};
