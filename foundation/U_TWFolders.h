#pragma once
// Folder locations and the typed registry routines every part of the program uses.
//
// Each registry routine opens the key it needs, reads, writes or deletes one value and closes
// the key again; nothing is held open between calls, so every routine may be called from any
// thread. Stored forms (other programs and earlier runs rely on them):
//   integer, Boolean   REG_DWORD, 4 bytes little-endian (Booleans written as 0 or 1; any
//                      non-zero DWORD reads as true)
//   string             REG_SZ, UTF-16LE with one terminating NUL (REG_EXPAND_SZ also read,
//                      returned unexpanded)
//   float, date-time   REG_BINARY of exactly 8 bytes: an IEEE double, little-endian; date-times
//                      as days since 1899-12-30 00:00 local time, the fraction the time of day
// A stored value of another type, or a float of another length than 8, is written to the debug
// log as "Invalid data type for '<name>'" and the reader returns its Default: one hand-edited
// value must not stop the program from starting.
//
// Key paths are relative to Root and use '\' ("Software\Lumenvale\TallowickPrinter"); a leading
// backslash is ignored. Use64View asks for the 64-bit view of HKEY_LOCAL_MACHINE; it only
// changes anything when RunningOnWow64 is true (never for this native 64-bit build, whose own
// view already is the 64-bit one).

#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QString>

inline constexpr const char* TWPRINTER_KEY = "Software\\Lumenvale\\TallowickPrinter";

/// True when the process is a 32-bit process on 64-bit Windows; false here. Set by
/// U_TWFolders_Initialize, read-only afterwards.
extern bool RunningOnWow64;
/// Version of the installed PDF agent; 4500 when none is recorded.
extern int AgentVersion;

// Access masks the routines open keys with.
inline constexpr reg::REGSAM TW_KEY_WRITE = 0x20006;        // KEY_WRITE
inline constexpr reg::REGSAM TW_KEY_ALL_ACCESS = 0xF003F;   // KEY_ALL_ACCESS
inline constexpr reg::REGSAM TW_KEY_READ = 0x20019;         // KEY_READ
// Read-only opens a key refuses are retried with these, in this order.
inline constexpr reg::REGSAM TW_KEY_READ_FALLBACK1 = 0x20009; // STANDARD_RIGHTS_READ | QUERY | ENUM
inline constexpr reg::REGSAM TW_KEY_READ_FALLBACK2 = 0x00001; // KEY_QUERY_VALUE
inline constexpr reg::REGSAM TW_KEY_WOW64_64KEY = 0x100;

/// Days since 1899-12-30 00:00 (local time), the fraction being the time of day; days before
/// that date count negative with the time of day still added as a positive fraction.
double DateTimeToDouble(const QDateTime& Value);
/// The local date-time of such a number; invalid for NaN or numbers far out of range.
QDateTime DoubleToDateTime(double Value);

/// Writers: true when the key could be opened (created with its missing parents when absent)
/// and the value written. On failure: false, the code as the thread's last error
/// (reg::GetLastError, shell::GetLastError) and a debug-log line when debug logging is on.
/// Never throw.
bool RegWriteInteger(reg::HKEY Root, const QString& Key, const QString& Name, int Value,
                     bool Use64View = false);
bool RegWriteFloat(reg::HKEY Root, const QString& Key, const QString& Name, double Value);
bool RegWriteString(reg::HKEY Root, const QString& Key, const QString& Name,
                    const QString& Value, bool Use64View = false);
bool RegWriteDateTime(reg::HKEY Root, const QString& Key, const QString& Name,
                      const QDateTime& Value);
bool RegWriteBool(reg::HKEY Root, const QString& Key, const QString& Name, bool Value);

/// Readers: the stored value, or Default when the key or value is missing, cannot be opened,
/// or holds another type (logged). Never create a key. Never throw.
int RegReadInteger(reg::HKEY Root, const QString& Key, const QString& Name, int Default,
                   bool Use64View = false);
double RegReadFloat(reg::HKEY Root, const QString& Key, const QString& Name, double Default);
QString RegReadString(reg::HKEY Root, const QString& Key, const QString& Name,
                      const QString& Default, bool Use64View = false);
QDateTime RegReadDateTime(reg::HKEY Root, const QString& Key, const QString& Name,
                          const QDateTime& Default);
bool RegReadBool(reg::HKEY Root, const QString& Key, const QString& Name, bool Default,
                 bool Use64View = false);

/// Deletes the value when key and value exist; reports nothing.
void RegRemoveValue(reg::HKEY Root, const QString& Key, const QString& Name);

// ---- Folders ----------------------------------------------------------------------------------

/// A shell folder by its CSIDL number (the XDG folder standing for it); created when Create.
/// Empty when there is none.
QString GetSpecialFolder(int CSIDL, bool Create);
/// The user's temporary folder ($TMPDIR or /tmp), with a trailing '/'.
QString GetTempDir();
/// The folder standing for the Windows folder: "/".
QString GetWindowsDir();
/// The folder standing for the system folder: /usr/lib. Native only matters under WOW64.
QString GetSystemDir(bool Native);
/// $XDG_DATA_HOME/Lumenvale/Tallowick Printer, without a trailing '/'; not created here.
QString GetAppDataFolder();
/// The folder of the font copies the program loads for a job, without a trailing '/': "TWP_Fonts"
/// in the user's runtime folder ($XDG_RUNTIME_DIR), else in $XDG_CACHE_HOME/tallowick (or
/// ~/.cache/tallowick). Created with mode 0700 when missing; empty when it cannot be made a
/// private folder of this user (another user's folder, a link, wider rights that cannot be
/// taken away). Never in the shared temporary folder, where another user could plant fonts.
QString GetFontsTempFolder();
/// The folder where mail and cloud sends keep the PDF being sent, without a trailing '/':
/// "Tallowick Printer" beside "TWP_Fonts", made and checked the same way (0700, this user's own,
/// no link); empty when it cannot be a private folder of this user. Another user of the machine
/// can neither read a document being sent nor put a file or link in its place.
QString GetSendTempFolder();
/// Whether a file is a regular file of this user (not a link to one): only such fonts are copied
/// or loaded.
bool IsOwnRegularFile(const QString& FileName);

/// Start-up step: RunningOnWow64 and AgentVersion. Once, before any window exists.
void U_TWFolders_Initialize();
/// Nothing to do at program end; kept for the entry's fixed order of steps.
void U_TWFolders_Finalize();
