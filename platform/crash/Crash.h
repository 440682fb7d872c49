#pragma once
// The crash reporter: when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) or an exception reaches std::terminate, a plain-text report is left in the report
// folder: the cause, the program version as a "version=" field, the program's custom data lines
// and the log (the attached log file when it can be opened, else the recent log lines kept in
// memory). Nothing is shown then; the program's next start finds the report (PendingReports).
//
// The signal handler only calls async-signal-safe functions (open, write, read, close, getpid,
// time, sigaction, raise) on buffers prepared beforehand by the setters below, and runs on an
// alternate stack so a stack overflow is reported too. After writing, the signal's default
// action ends the process as it would have without the reporter (exit status, core dump).
//
// Threads: the setters may be called from any thread; SetCustomData and SetAttachedFile are
// meant for one thread (the main thread), AppendLogLine for callers that serialise themselves
// (the debug log's lock). A report taken while a setter runs may show the previous value.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace crash {

/// Installs the handlers (once per process; a later call only changes folder and version).
/// ReportFolder is created now. False when the folder cannot be created or a handler cannot be
/// installed.
bool Install(const QString& ReportFolder, const QString& Version);
/// Whether Install succeeded in this process.
bool Installed();

/// The name=value lines the next report carries (copied; at most 16 KiB are kept).
void SetCustomData(const QByteArray& Lines);
/// A file copied into the report in place of the in-memory log lines; empty for none.
void SetAttachedFile(const QString& Path);
/// One more log line for the report's in-memory tail (the newest 64 KiB are kept).
void AppendLogLine(const QByteArray& Line);

/// Whether an exception class name is one of the expected network disconnects whose end
/// leaves no report ("EIdNotConnected", "EIdConnClosedGracefully", any case, anywhere in it).
bool IsIgnoredException(const QString& ClassName);
/// Called (outside the signal handler) with "Exception ignored: <class>" when such an
/// exception reaches std::terminate; the process still ends, without a report.
void SetIgnoredExceptionLog(std::function<void(const QString&)> Log);

/// Reports in Folder newer than the last call of MarkReportsSeen, oldest first.
QStringList PendingReports(const QString& Folder);
/// Remembers that the user was told about every report now in Folder.
void MarkReportsSeen(const QString& Folder);

} // namespace crash
