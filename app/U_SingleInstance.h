#pragma once
// The single-instance rule: a program started while a window is open hands its job file to that
// window through JobList values under the product key and the atom "LUME_TWPrinter_NewInst",
// and ends. The window's poll takes the values; a closing window passes on what it could not
// load, so no hand-over is ever dropped.
//
// Senders, the poll and the closing window serialise on the hand-over lock (a lock file of the
// user's runtime folder), so a sender either reaches a window that still polls or finds none.

#include "foundation/U_VirtualPrinter.h"

#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

/// The atom whose reference count tells the window how many hand-overs are waiting.
inline constexpr const char* TW_NEWINST_ATOM = "LUME_TWPrinter_NewInst";
/// The lock senders, the poll and the closing window share.
inline constexpr const char* TW_HANDOVER_LOCK = "LUME_TallowickPrinter.handover";

/// Whether a later start passes its first argument on to the open window: any job file name,
/// also one that does not exist (the window reports it), but not a switch ("/restore", "/co"
/// and their "-" forms), which a process of its own handles.
bool IsHandOverArgument(const QString& FirstArg);

/// The product key's subkey that holds pending hand-overs (HKCU).
QString JobListKey();

/// The value name of a hand-over made at Time (days since 1899-12-30, local time): the number
/// in general notation with at most 15 significant digits and a "." before the fraction,
/// whatever the sender's locale, so that a window in any other locale reads it.
QString HandOverValueName(double Time);

/// The time in a hand-over value's name, or -1 when the name is no such number. Reads the
/// fixed form and the one senders of earlier versions wrote in their locale: a "," before the
/// fraction (German and most of Europe), or whatever Locale writes (the user's own).
double ParseHandOverValueName(const QString& Name, const QLocale& Locale = QLocale::system());

/// Whether the poll reads a hand-over value named Name. A value newer than CutOff (the window's
/// creation less 20 s) is read. An older one is stale only when it was already there when the
/// window was created (KnownAtLaunch): a value written later comes from a live sender even when
/// its time says otherwise, as it does after the clock was set back (end of summer time).
bool AcceptHandOverValue(const QString& Name, double CutOff, bool KnownAtLaunch,
                         const QLocale& Locale = QLocale::system());

/// Names (lower case) of the JobList values present now; the window takes them at its creation.
QSet<QString> SnapshotJobListNames();

/// Sender: stores JobFile as a new JobList value (a name no other pending hand-over has) and
/// adds a reference to the atom, whatever the write's result. The caller holds the hand-over
/// lock. False when the value could not be written.
bool HandOverJob(const QString& JobFile);

/// What one poll took from JobList.
struct TTakenJobs {
    bool KeyOpened = false; ///< JobList could be opened
    QStringList Jobs;       ///< job files to read, in the order listed
    /// The store failed on the way (busy, a disk error): values may still wait in JobList,
    /// untouched, for the next poll.
    bool Left = false;
};

/// Poll: lists JobList under the hand-over lock, keeps the job files of the values
/// AcceptHandOverValue lets through (non-empty string data only) and deletes every listed value.
/// A value the store cannot read or delete just now stays as it is, its job not taken, and Left
/// says so. KnownAtLaunch (lower-case names) is cleared once nothing was left: every value
/// listed from then on is newer.
TTakenJobs TakeHandedOverJobs(double CutOff, QSet<QString>& KnownAtLaunch);

/// The closing window's last step: takes what is still waiting in JobList (as a poll would,
/// deleting one atom reference per job), adds the jobs it had taken but not loaded (Held), and
/// when there is any, starts a new window through StartInstance with the first one and hands the
/// others over to it again. Closes the instance mutex Mutex first, under the hand-over lock, so
/// that no sender can pick this process any more. Returns the job files passed on.
QStringList PassOnPendingJobs(int Mutex, const QStringList& Held, double CutOff,
                              QSet<QString>& KnownAtLaunch,
                              const std::function<bool(const QString&)>& StartInstance);

/// How many other processes of this program (the same program file) the user runs now: the
/// windows already open when "in a separate window" opens another.
int OtherInstanceCount();
