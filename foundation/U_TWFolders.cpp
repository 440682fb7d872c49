#include "foundation/U_TWFolders.h"

#include "foundation/U_TWPrinterCommon.h"
#include "platform/shell/Shell.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool RunningOnWow64 = false;
int AgentVersion = 4500;

namespace {

using reg::DWORD;
using reg::HKEY;
using reg::LONG;
using reg::REGSAM;

REGSAM ViewFlag(bool Use64View)
{
    return Use64View && RunningOnWow64 ? TW_KEY_WOW64_64KEY : 0;
}

// The thread's last error, as both layers keep it, so a caller finds it through either.
void SetThreadLastError(DWORD Code)
{
    reg::SetLastError(Code);
    shell::SetLastError(Code);
}

// Reports a failed write: the code becomes the thread's last error, and the debug log gets a
// line when debug logging is on.
void LogRegistryWriteError(LONG Code, const QString& Name)
{
    const QString Text = reg::ErrorMessage(Code);
    SetThreadLastError(DWORD(Code));
    if (Code > 0)
        WriteDebugLog(QStringLiteral("Writing \"%1\" to registry failed (%2): %3")
                          .arg(Name, QString::number(Code), Text));
}

bool WriteValue(HKEY Root, const QString& Key, const QString& Name, REGSAM Access, DWORD Type,
                const QByteArray& Data)
{
    SetThreadLastError(0);
    reg::Key K;
    LONG rc = K.create(Root, Key, Access);
    if (rc != reg::ERROR_SUCCESS) {
        LogRegistryWriteError(rc, Name);
        return false;
    }
    rc = K.setValue(Name, Type, Data);
    if (rc != reg::ERROR_SUCCESS) {
        LogRegistryWriteError(rc, Name);
        return false;
    }
    return true;
}

// Opens read-only; a key that refuses KEY_READ is tried again with the smaller masks.
bool OpenReadOnly(reg::Key& K, HKEY Root, const QString& Key, REGSAM View)
{
    for (REGSAM mask : {TW_KEY_READ, TW_KEY_READ_FALLBACK1, TW_KEY_READ_FALLBACK2}) {
        const LONG rc = K.open(Root, Key, mask | View);
        if (rc == reg::ERROR_SUCCESS)
            return true;
        if (rc != reg::ERROR_ACCESS_DENIED)
            return false;
    }
    return false;
}

// The stored type and bytes of a value; false when key or value cannot be had.
bool ReadValue(HKEY Root, const QString& Key, const QString& Name, REGSAM View, DWORD& Type,
               QByteArray& Data)
{
    reg::Key K;
    if (!OpenReadOnly(K, Root, Key, View))
        return false;
    return K.queryValue(Name, Type, Data) == reg::ERROR_SUCCESS;
}

void LogInvalidType(const QString& Name)
{
    WriteDebugLog(QStringLiteral("Invalid data type for '%1'").arg(Name));
}

// A REG_DWORD of exactly 4 bytes, or nothing (missing or logged as the wrong type).
bool ReadDword(HKEY Root, const QString& Key, const QString& Name, REGSAM View, quint32& Value)
{
    DWORD Type = 0;
    QByteArray Data;
    if (!ReadValue(Root, Key, Name, View, Type, Data))
        return false;
    if (Type != reg::REG_DWORD || Data.size() != 4) {
        LogInvalidType(Name);
        return false;
    }
    Value = qFromLittleEndian<quint32>(Data.constData());
    return true;
}

bool ReadDouble(HKEY Root, const QString& Key, const QString& Name, double& Value)
{
    DWORD Type = 0;
    QByteArray Data;
    if (!ReadValue(Root, Key, Name, 0, Type, Data))
        return false;
    if (Type != reg::REG_BINARY || Data.size() != 8) {
        LogInvalidType(Name);
        return false;
    }
    const quint64 bits = qFromLittleEndian<quint64>(Data.constData());
    std::memcpy(&Value, &bits, 8);
    return true;
}

QByteArray DoubleBytes(double Value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &Value, 8);
    return reg::QwordBytes(bits);
}

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

double DateTimeToDouble(const QDateTime& Value)
{
    if (!Value.isValid())
        return 0.0;
    const QDateTime Local = Value.toLocalTime();
    const double Days = double(kEpoch.daysTo(Local.date()));
    const double Frac = Local.time().msecsSinceStartOfDay() / kMsPerDay;
    return Days >= 0 ? Days + Frac : Days - Frac;
}

QDateTime DoubleToDateTime(double Value)
{
    // About the years 100 to 9999, the range the stored dates were ever meant to cover.
    if (!std::isfinite(Value) || std::fabs(Value) > 2958466.0)
        return QDateTime();
    const double Days = std::trunc(Value);
    qint64 Ms = qRound64(std::fabs(Value - Days) * kMsPerDay);
    QDate Date = kEpoch.addDays(qint64(Days));
    if (Ms >= qint64(kMsPerDay)) {
        Ms -= qint64(kMsPerDay);
        Date = Date.addDays(1);
    }
    return QDateTime(Date, QTime::fromMSecsSinceStartOfDay(int(Ms)));
}

bool RegWriteInteger(HKEY Root, const QString& Key, const QString& Name, int Value,
                     bool Use64View)
{
    return WriteValue(Root, Key, Name, TW_KEY_WRITE | ViewFlag(Use64View), reg::REG_DWORD,
                      reg::DwordBytes(DWORD(Value)));
}

bool RegWriteFloat(HKEY Root, const QString& Key, const QString& Name, double Value)
{
    return WriteValue(Root, Key, Name, TW_KEY_ALL_ACCESS, reg::REG_BINARY, DoubleBytes(Value));
}

bool RegWriteString(HKEY Root, const QString& Key, const QString& Name, const QString& Value,
                    bool Use64View)
{
    return WriteValue(Root, Key, Name, TW_KEY_WRITE | ViewFlag(Use64View), reg::REG_SZ,
                      reg::SzBytes(Value));
}

bool RegWriteDateTime(HKEY Root, const QString& Key, const QString& Name,
                      const QDateTime& Value)
{
    return WriteValue(Root, Key, Name, TW_KEY_ALL_ACCESS, reg::REG_BINARY,
                      DoubleBytes(DateTimeToDouble(Value)));
}

bool RegWriteBool(HKEY Root, const QString& Key, const QString& Name, bool Value)
{
    return WriteValue(Root, Key, Name, TW_KEY_ALL_ACCESS, reg::REG_DWORD,
                      reg::DwordBytes(Value ? 1 : 0));
}

int RegReadInteger(HKEY Root, const QString& Key, const QString& Name, int Default,
                   bool Use64View)
{
    quint32 Value = 0;
    return ReadDword(Root, Key, Name, ViewFlag(Use64View), Value) ? int(Value) : Default;
}

double RegReadFloat(HKEY Root, const QString& Key, const QString& Name, double Default)
{
    double Value = 0;
    return ReadDouble(Root, Key, Name, Value) ? Value : Default;
}

QString RegReadString(HKEY Root, const QString& Key, const QString& Name,
                      const QString& Default, bool Use64View)
{
    DWORD Type = 0;
    QByteArray Data;
    if (!ReadValue(Root, Key, Name, ViewFlag(Use64View), Type, Data))
        return Default;
    if (Type != reg::REG_SZ && Type != reg::REG_EXPAND_SZ) {
        LogInvalidType(Name);
        return Default;
    }
    return reg::SzFromBytes(Data);
}

QDateTime RegReadDateTime(HKEY Root, const QString& Key, const QString& Name,
                          const QDateTime& Default)
{
    double Value = 0;
    if (!ReadDouble(Root, Key, Name, Value))
        return Default;
    const QDateTime Result = DoubleToDateTime(Value);
    if (!Result.isValid()) {
        LogInvalidType(Name);
        return Default;
    }
    return Result;
}

bool RegReadBool(HKEY Root, const QString& Key, const QString& Name, bool Default,
                 bool Use64View)
{
    quint32 Value = 0;
    return ReadDword(Root, Key, Name, ViewFlag(Use64View), Value) ? Value != 0 : Default;
}

void RegRemoveValue(HKEY Root, const QString& Key, const QString& Name)
{
    reg::Key K;
    if (K.open(Root, Key, TW_KEY_ALL_ACCESS) != reg::ERROR_SUCCESS)
        return;
    if (K.valueExists(Name))
        K.deleteValue(Name);
}

// ---- Folders ----------------------------------------------------------------------------------

QString GetSpecialFolder(int CSIDL, bool Create)
{
    return shell::SHGetSpecialFolderPath(CSIDL, Create);
}

QString GetTempDir()
{
    QString Dir = shell::GetTempPath();
    if (!Dir.endsWith(QLatin1Char('/')))
        Dir += QLatin1Char('/');
    return Dir;
}

QString GetWindowsDir() { return shell::SHGetSpecialFolderPath(shell::CSIDL_WINDOWS, false); }

QString GetSystemDir(bool Native)
{
    if (Native && RunningOnWow64) {
        QString Dir = GetWindowsDir();
        if (!Dir.endsWith(QLatin1Char('/')))
            Dir += QLatin1Char('/');
        return Dir + QStringLiteral("SysNative");
    }
    return shell::SHGetSpecialFolderPath(shell::CSIDL_SYSTEM, false);
}

QString GetAppDataFolder()
{
    QString Dir = GetSpecialFolder(shell::CSIDL_LOCAL_APPDATA, true);
    if (!Dir.endsWith(QLatin1Char('/')))
        Dir += QLatin1Char('/');
    return Dir + QStringLiteral("Lumenvale/Tallowick Printer");
}

namespace {

// A folder of this user only: ours, a real folder (no link), nobody else may enter it.
bool isPrivateFolder(const QString& Path)
{
    struct stat st {};
    if (Path.isEmpty() || ::lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ownedFolder(const QString& Path)
{
    struct stat st {};
    return !Path.isEmpty() && ::lstat(QFile::encodeName(Path).constData(), &st) == 0
           && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A folder of this user's own for files kept a moment: in the runtime folder when that is
// private, else in the cache folder; never in the shared temporary folder.
QString privateTempSubfolder(const QString& Name)
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(base)) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty() || QDir::isRelativePath(cache))
            cache = QDir::homePath() + QStringLiteral("/.cache");
        base = cache + QStringLiteral("/tallowick");
    }
    const QString folder = base + u'/' + Name;
    const QByteArray native = QFile::encodeName(folder);
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(base);
        ::mkdir(native.constData(), 0700);
    }
    if (!ownedFolder(folder))
        return QString();
    if (!isPrivateFolder(folder) && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return isPrivateFolder(folder) ? folder : QString();
}

} // namespace

QString GetFontsTempFolder()
{
    return privateTempSubfolder(QStringLiteral("TWP_Fonts"));
}

QString GetSendTempFolder()
{
    return privateTempSubfolder(QStringLiteral("Tallowick Printer"));
}

bool IsOwnRegularFile(const QString& FileName)
{
    struct stat st {};
    return !FileName.isEmpty() && ::lstat(QFile::encodeName(FileName).constData(), &st) == 0
           && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void U_TWFolders_Initialize()
{
    // A native 64-bit process: there is no WOW64 layer to run under.
    RunningOnWow64 = false;
    AgentVersion = RegReadInteger(reg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Two Pilots\\Agent"),
                                  QStringLiteral("Version"), 4500, true);
}

void U_TWFolders_Finalize() {}
