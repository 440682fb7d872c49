#pragma once
// The registry the program's settings live in: hives of keys with typed values, kept in one
// SQLite file per hive so that several processes can use it at once.
//
// The calls keep the shape and error codes of the Windows registry functions the program was
// designed around, so code written against them reads the same here. Values are stored as the
// exact bytes Windows stores (REG_SZ as UTF-16LE with its terminating NUL, REG_DWORD as 4
// little-endian bytes, ...), which is what the typed readers and writers rely on.
//
// Where the hives live: $XDG_CONFIG_HOME/tallowick/user.db (HKEY_CURRENT_USER),
// /etc/tallowick/machine.db (HKEY_LOCAL_MACHINE), /etc/tallowick/classes.db
// (HKEY_CLASSES_ROOT). TALLOWICK_REGISTRY_DIR moves all three into one folder. A hive whose file
// or folder cannot be written refuses every open that asks for write access
// (ERROR_ACCESS_DENIED) but still serves reads. The machine-wide files are only created by a
// write; the user's hive is created on first use (mode 0600 in a 0700 folder).
//
// Keys and value names compare without regard to case (Unicode case folding) and keep the case
// they were first stored with. Key paths use '\' between components; empty components (a
// leading, trailing or doubled backslash) are ignored.
//
// A hive that another process keeps locked (an exclusive transaction) is waited for once, for
// up to 30 s (TALLOWICK_REGISTRY_WAIT_MS sets another limit); after that calls on it give up at
// once, so the caller runs on its defaults, until a call gets through again. A hive file that is
// damaged (not a database, truncated, malformed) is set aside under a dated name
// ("user.db.damaged-20260102-153000") and a fresh, empty hive takes its place, so that settings
// are saved again. Both are told to the notice handler (SetStoreNoticeHandler).
//
// Threads: every call may be made from any thread; each thread uses its own SQLite connection.
// A handle may be used on a thread other than the one that opened it, but not by two threads at
// the same moment. Writes run in immediate transactions with a busy timeout, so concurrent
// writers in several processes wait for each other instead of losing a write.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace reg {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

struct HKEY__;
/// An open key, or one of the predefined root handles below (which need no closing).
using HKEY = HKEY__*;
using PHKEY = HKEY*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));

/// 100-ns intervals since 1601-01-01 UTC, as Windows counts them.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// Error codes (the Windows values).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM SYNCHRONIZE = 0x00100000;
inline constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyExW.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

/// Opens an existing key. The view flags choose which view of HKEY_LOCAL_MACHINE\Software is
/// meant: this is a native 64-bit process, so the default is the 64-bit view and
/// KEY_WOW64_32KEY reaches the 32-bit one (stored under Software\WOW6432Node).
/// *phkResult receives a handle to close with RegCloseKey; it is null on failure.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);

/// Opens a key, creating it and any missing parents when absent. lpClass and
/// lpSecurityAttributes are accepted and ignored; a volatile key is stored like any other.
/// lpdwDisposition (may be null) tells whether the key was created or already existed.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     PHKEY phkResult, LPDWORD lpdwDisposition);

/// Closes a key handle; the predefined root handles are accepted and left alone.
LONG RegCloseKey(HKEY hKey);

/// Reads a value (null or empty name: the key's default value). With lpData null only the type
/// and size are returned; a buffer that is too small gives ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);

/// Writes a value, replacing one of the same name (whose stored name keeps its case). The bytes
/// are stored as given: a REG_SZ caller includes the terminating NUL, as on Windows.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);

/// Removes a value; ERROR_FILE_NOT_FOUND when there is none of that name.
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

/// The value at dwIndex in the order the values were first written. *lpcchValueName is the name
/// buffer's size in characters including the NUL on entry, the name's length without it on
/// return. ERROR_NO_MORE_ITEMS past the last value.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

/// The subkey at dwIndex in case-insensitive alphabetical order. Sizes as for RegEnumValueW.
/// Keys have no class here: *lpcchClass (when given) becomes 0.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                   LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                   FILETIME* lpftLastWriteTime);

/// Counts and longest lengths of a key's subkeys and values; every out pointer may be null.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

/// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED otherwise, as Windows).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
/// RegDeleteKeyW in the view samDesired names (KEY_WOW64_32KEY / KEY_WOW64_64KEY).
LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
/// Deletes a subkey with everything below it; with lpSubKey null or empty, deletes the values
/// and subkeys of hKey itself and keeps the key.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

/// Stands in for a key's security descriptor: from now on an open of that key is granted at most
/// `allowed` (plus the view flags); asking for more gives ERROR_ACCESS_DENIED. Used by
/// installations that lock a key down, and by tests of the read fallback.
LONG RegSetKeyAccessMask(HKEY hKey, LPCWSTR lpSubKey, REGSAM allowed);

/// The calling thread's last error code, kept per thread as on Windows.
DWORD GetLastError();
void SetLastError(DWORD code);

/// The system's message for an error code, as FormatMessage gives it ("Access is denied.").
QString ErrorMessage(LONG code);

/// Names of the predefined root handles: "HKEY_CURRENT_USER", ...; empty for other handles.
QString RootName(HKEY root);

// ---- Store notices --------------------------------------------------------------------------

enum class StoreNotice {
    Busy,      ///< another process keeps the hive locked: calls now run without it
    Available, ///< a call got through again after Busy
    SetAside,  ///< the hive file was damaged and was renamed; detail: its new name
};

/// Called, on the thread of the registry call, for each notice with the hive's file name (or,
/// for SetAside, the name the damaged file was given). Null restores the default, which writes
/// to standard error. The handler must not call the registry.
using StoreNoticeHandler = void (*)(StoreNotice notice, const QString& detail);
void SetStoreNoticeHandler(StoreNoticeHandler handler);

// ---- Helpers for our own code ----------------------------------------------------------------

/// Stored form of a REG_SZ / REG_EXPAND_SZ text: UTF-16LE characters and one terminating NUL.
QByteArray SzBytes(const QString& text);
/// The text of a stored string value, up to its first NUL; 0 bytes read as ''.
QString SzFromBytes(const QByteArray& data);
/// REG_MULTI_SZ: each string NUL-terminated, then one more NUL.
QByteArray MultiSzBytes(const QStringList& texts);
QStringList MultiSzFromBytes(const QByteArray& data);
QByteArray DwordBytes(DWORD value);
QByteArray QwordBytes(std::uint64_t value);
/// The type's name, "REG_SZ" ...; "REG_0x.." for unknown types.
QString TypeName(DWORD type);

/// An owned key handle: closed when the object goes. Move-only.
class Key {
public:
    Key() = default;
    explicit Key(HKEY adopted) : h_(adopted) {}
    ~Key() { close(); }
    Key(Key&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    /// RegOpenKeyExW; the previous handle is closed first.
    LONG open(HKEY root, const QString& path, REGSAM sam);
    /// RegCreateKeyExW (non-volatile); disposition may be null.
    LONG create(HKEY root, const QString& path, REGSAM sam, DWORD* disposition = nullptr);
    void close();
    bool isOpen() const { return h_ != nullptr; }
    HKEY get() const { return h_; }

    /// The type and bytes of a value.
    LONG queryValue(const QString& name, DWORD& type, QByteArray& data) const;
    bool valueExists(const QString& name) const;
    LONG setValue(const QString& name, DWORD type, const QByteArray& data);
    LONG deleteValue(const QString& name);
    /// Value names in enumeration order; rc (may be null) receives the first failure.
    QStringList valueNames(LONG* rc = nullptr) const;
    QStringList subKeyNames(LONG* rc = nullptr) const;

private:
    HKEY h_ = nullptr;
};

/// The file that holds a predefined root's hive (see above); empty for any other handle. Callers
/// that keep secrets in the user's hive check its mode with it.
QString HiveFileName(HKEY Root);

} // namespace reg
