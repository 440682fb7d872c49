#pragma once
// The program's debug log and the process-wide lists several parts share.
//
// The log keeps every line of the run in memory (DebugLogList), sends each message to the
// debugger output (stderr when TALLOWICK_DEBUG_STDERR is set to anything but "0") and, when the
// user switched debug logging on ("DebugLog" under the product key), keeps the log file
// GetAppDataFolder()/<program name>.log in step with the list. File lines are
// "yyyy-MM-dd HH:mm:ss,zzz", two TABs and the message, each ended by CR LF, in UTF-8 without a
// byte-order mark; two empty lines separate the lines kept from an earlier run from the new
// ones. New lines are appended; the file is written whole only when it is not known to hold
// the list (first line of a run, after a failed write, or when someone else changed it), so its
// content is always exactly the list. After 5 failed writes the file is left alone for the run.

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

/// Adds a line to the log. Force keeps the line (in memory and debugger output, not in the
/// file) even when debug logging is off. Any thread; serialised by LogLock; never throws.
void WriteDebugLog(const QString& Msg, bool Force = false);

/// Reads the "DebugLog" switch and, when it is on, loads the earlier run's lines from the log
/// file; a file of 999 lines or more is dropped (cleared) instead. Once, at start-up, after
/// U_TWPrinterCommon_Initialize.
void InitDebugLog();

/// A copy of the in-memory log, taken under LogLock (for the debug-file export).
QStringList CopyDebugLogList();

/// The log's state. Every access to DebugLogList and LogSaveFailures holds LogLock.
/// DebugLogList is null before the start-up step and after the end step.
extern std::mutex LogLock;
extern std::unique_ptr<QStringList> DebugLogList;
extern QString DebugLogFileName;
extern bool DebugLogEnabled;
extern int LogSaveFailures;

/// "TWPrinter/" and the program's file version; set by the start-up step.
extern QString UserAgent;
/// Files the program made itself and deletes when the main window closes (inside its data
/// folder or the spool folder). Main thread only.
extern QStringList TempFiles;
/// Files a job names and the main window deletes when it closes (the job file, its ready PDF):
/// only those inside the spool folder go, as the spool side made them there; a job can name
/// any file, and the program's own files are not a job's to delete. Main thread only.
extern QStringList JobTempFiles;
/// Font files loaded privately, to unload when the main window closes. Main thread only.
extern QStringList LoadedFonts;

/// The name the damaged settings store was set aside under in this run (the registry layer
/// starts a fresh one then), handed out once: empty afterwards and when nothing was set aside.
/// Any thread.
QString TakeSetAsideSettingsFile();

/// Start-up step (after U_TWFolders_Initialize): UserAgent, the log list and file name (whose
/// folder is created), the font and temporary-file lists.
void U_TWPrinterCommon_Initialize();
/// End step: frees the lists and clears UserAgent and DebugLogFileName.
void U_TWPrinterCommon_Finalize();
