#pragma once
// The Windows shell and system calls the program relies on, in their Linux form: named mutexes
// and global atoms shared by the user's processes, special folders on XDG, running processes,
// the program's version, the computer name, GUIDs, starting programs and opening documents, and
// deleting files or folders. Every call may be made from any thread unless it says otherwise.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace shell {

// ---- Error codes of the calls below (the Windows numbers, so callers can compare with them) ----
inline constexpr unsigned ERROR_SUCCESS = 0;
inline constexpr unsigned ERROR_FILE_NOT_FOUND = 2;
inline constexpr unsigned ERROR_PATH_NOT_FOUND = 3;
inline constexpr unsigned ERROR_ACCESS_DENIED = 5;
inline constexpr unsigned ERROR_INVALID_HANDLE = 6;
inline constexpr unsigned ERROR_INVALID_PARAMETER = 87;
inline constexpr unsigned ERROR_ALREADY_EXISTS = 183;
inline constexpr unsigned ERROR_GEN_FAILURE = 31;

/// The calling thread's last error, set by the calls of this layer.
unsigned GetLastError();
void SetLastError(unsigned Code);

// ---- Runtime folder ----

/// The per-user folder for the program's mutexes, atoms and locks: $XDG_RUNTIME_DIR/tallowick,
/// or /tmp/tallowick-<uid> when there is no runtime folder. Created with mode 0700; a folder
/// that is not ours, is a link or is open to others is refused. Empty when none can be had.
QString RuntimeDir();

/// A file name for Name inside the runtime folder: every character outside [A-Za-z0-9_.-] is
/// written as %XX of its UTF-8 bytes, so any mutex or atom name maps to exactly one file.
QString RuntimeFileName(const QString& Name);

// ---- Named mutex ----

using HANDLE = int;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

/// CreateMutex for a named, not initially owned mutex in the user's session. Returns a handle,
/// or INVALID_HANDLE_VALUE when it cannot be made. GetLastError() is ERROR_ALREADY_EXISTS when
/// another process held a handle of that name at the moment of the call, ERROR_SUCCESS when this
/// call created it. The mutex exists while any process holds a handle; the kernel drops a dead
/// process's handle, so a crashed instance never leaves the name taken.
HANDLE CreateMutex(const QString& Name);

/// Whether any process holds a handle of the named mutex now, without taking one (a process
/// creating it at this moment waits for the look to end, so it never sees a false owner).
bool MutexHeld(const QString& Name);

/// Closes a handle returned by CreateMutex. False for an invalid handle.
bool CloseHandle(HANDLE Handle);

/// An exclusive lock named Name shared by the user's processes (a lock file in the runtime
/// folder). Waits until it is free; released by the destructor or when the process dies.
/// AFallbackFolder, when given, is a folder of the user's own where the lock file is made when
/// the runtime folder cannot take it, so that the processes still wait for each other.
class NamedLock {
public:
    explicit NamedLock(const QString& Name, const QString& AFallbackFolder = {});
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    /// False when the lock file could not be opened (the code then ran unlocked).
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- Global atoms ----

using ATOM = quint16;

/// GlobalAddAtom: adds one reference to the string atom Name (case-insensitive, at most 255
/// characters) shared by all processes of the user; returns its number (0xC000..0xFFFF), or 0
/// on failure.
ATOM GlobalAddAtom(const QString& Name);

/// GlobalFindAtom: the atom's number, or 0 when no process holds a reference.
ATOM GlobalFindAtom(const QString& Name);

/// GlobalDeleteAtom: removes one reference; the atom disappears when the count reaches zero and
/// never goes below it. Returns 0 on success and Atom itself when there was no such atom.
ATOM GlobalDeleteAtom(ATOM Atom);

/// The reference count of the atom Name (0 when it does not exist). Not a Windows call: for
/// diagnostics and tests.
int GlobalAtomReferenceCount(const QString& Name);

// ---- Folders ----

inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;

/// SHGetSpecialFolderPath on XDG: LOCAL_APPDATA is $XDG_DATA_HOME (~/.local/share), APPDATA
/// $XDG_CONFIG_HOME, PERSONAL the documents folder, DESKTOP the desktop, MYPICTURES the
/// pictures folder, FONTS ~/.local/share/fonts, COMMON_APPDATA /var/lib, PROGRAM_FILES the
/// program's own folder, WINDOWS and SYSTEM "/" and /usr/lib. No trailing slash. The folder is
/// created when Create is true. Empty for an unknown number.
QString SHGetSpecialFolderPath(int Csidl, bool Create);

/// GetTempPath: $TMPDIR (or /tmp) with a trailing slash.
QString GetTempPath();

/// The full path of the running program's file ("" when unknown).
QString GetModuleFileName();

// ---- Processes ----

/// One running process as a process snapshot reports it.
struct ProcessEntry {
    qint64 Pid = 0;
    QString ExeFile; ///< the executable's file name (no folder), as the kernel reports it
    QString ExePath; ///< the executable's full path when readable, else ExeFile
};

/// The processes running now, from /proc. Processes of other users whose executable cannot be
/// read are listed by their command name.
QList<ProcessEntry> EnumProcesses();

// ---- Version, computer, GUIDs ----

/// GetFileVersion: the version of the given file's version record. Programs of this build carry
/// the build's version (TW_FILE_VERSION); an empty FileName, or the path of the running program,
/// gives it. Other files have no version record here: false, Version unchanged.
bool GetFileVersion(const QString& FileName, QString& Version);

/// GetComputerName: the host name up to its first dot; false (and Name unchanged) on failure.
bool GetComputerName(QString& Name);

struct GUID {
    quint32 Data1 = 0;
    quint16 Data2 = 0;
    quint16 Data3 = 0;
    quint8 Data4[8] = {};
};

/// CoCreateGuid: a random (version 4) GUID from the kernel's random source.
bool CoCreateGuid(GUID& Guid);

/// The registry form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString GuidToString(const GUID& Guid);

// ---- Starting programs and opening documents ----

/// Starts Program with Args (an argument list; no shell ever parses it) in WorkDir (empty: the
/// current folder), detached. Pid receives the process id when given. False when it could not
/// be started.
bool StartProgram(const QString& Program, const QStringList& Args, const QString& WorkDir = {},
                  qint64* Pid = nullptr);

/// Opens a document or address with the desktop's handler (xdg-open with the one argument).
/// A local path is made absolute first, so a name beginning with "-" is never read as an option.
bool OpenDocument(const QString& PathOrUrl);

/// OpenDocument that hears back: OnFailure runs (on the calling thread's event loop) when no
/// program opened PathOrUrl - the desktop's handler is missing, cannot start, or reports that
/// nothing handles the file (for instance no PDF viewer is installed). Returns at once.
void OpenDocumentOrReport(const QString& PathOrUrl, std::function<void()> OnFailure);

/// ShellExecute "open": a program file (executable) is started with Args, anything else is
/// opened with the desktop's handler (Args are then ignored, as the shell does for documents).
bool ShellExecute(const QString& File, const QStringList& Args = {}, const QString& WorkDir = {});

// ---- The desktop's mail program ----

/// The desktop entry that handles mailto: links ("thunderbird.desktop"), as xdg-mime reports
/// it; empty when none is set or xdg-mime is missing.
QString DefaultMailHandler();

/// The Exec line of a desktop entry's [Desktop Entry] group, as stored (field codes such as %u
/// included); empty when the entry is not found.
QString DesktopEntryExec(const QString& desktopId);

// ---- File operations ----

/// SHFileOperation FO_DELETE, silent and without confirmation: deletes the file or the folder
/// with its contents (links are removed, never followed). With ToRecycleBin the item goes to the
/// desktop's trash instead. Returns 0 on success, else an error code (ERROR_FILE_NOT_FOUND,
/// ERROR_ACCESS_DENIED, ...).
unsigned DeleteFileOperation(const QString& Path, bool ToRecycleBin);

} // namespace shell
