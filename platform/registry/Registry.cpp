#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reg {

// An opened key: which hive, which row, what this handle may do.
struct HKEY__ {
    int hive = 0;
    qint64 id = 0;
    REGSAM granted = 0;
    bool view32 = false;    // opened through the 32-bit view of the machine hive
    bool isSoftware = false; // this is HKEY_LOCAL_MACHINE\Software itself
};

namespace {

enum Hive { HiveClasses = 0, HiveUser = 1, HiveMachine = 2, HiveCount = 3 };

constexpr REGSAM kViewFlags = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// What a key grants when nobody restricted it: full control.
constexpr REGSAM kDefaultAllowed = STANDARD_RIGHTS_ALL | 0x3F;
constexpr REGSAM GENERIC_READ = 0x80000000u;
constexpr REGSAM GENERIC_WRITE = 0x40000000u;
constexpr REGSAM GENERIC_EXECUTE = 0x20000000u;
constexpr REGSAM GENERIC_ALL = 0x10000000u;
constexpr qint64 kRootId = 1;
// Busy writers of other processes are waited for this long before a call gives up.
constexpr int kBusyTimeoutMs = 30000;

int busyTimeoutMs()
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("TALLOWICK_REGISTRY_WAIT_MS", &ok);
    return ok && v >= 0 ? v : kBusyTimeoutMs;
}

// A hive another process kept locked past the wait: later calls do not wait again (each would
// cost the whole timeout) until one gets through.
std::atomic<bool> g_hiveBusy[HiveCount];
thread_local int t_hive = -1; // the hive of this thread's current call

void defaultNotice(StoreNotice notice, const QString& detail)
{
    const char* what = notice == StoreNotice::Busy      ? "locked by another process, running without it"
                       : notice == StoreNotice::Available ? "available again"
                                                          : "damaged; set aside as";
    std::fprintf(stderr, "registry: %s %s\n", what, qPrintable(detail));
}

std::atomic<StoreNoticeHandler> g_noticeHandler{&defaultNotice};

void notify(StoreNotice notice, const QString& detail)
{
    g_noticeHandler.load()(notice, detail);
}

thread_local DWORD t_lastError = 0;

int predefinedHive(HKEY h)
{
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v >= 0x80000000u && v < 0x80000000u + HiveCount)
        return int(v - 0x80000000u);
    return -1;
}

QString fold(const QString& s) { return s.toCaseFolded(); }

LPCWSTR W(const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); }

QString fromW(LPCWSTR p) { return p ? QString::fromUtf16(p) : QString(); }

QStringList splitPath(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// ---- hive files -----------------------------------------------------------------------------

QString hiveFile(int hive)
{
    static const char* const names[HiveCount] = {"classes.db", "user.db", "machine.db"};
    const QString moved = qEnvironmentVariable("TALLOWICK_REGISTRY_DIR");
    QString dir;
    if (!moved.isEmpty()) {
        dir = moved;
    } else if (hive == HiveUser) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
        dir = config + QStringLiteral("/tallowick");
    } else {
        dir = QStringLiteral("/etc/tallowick");
    }
    return dir + QLatin1Char('/') + QLatin1String(names[hive]);
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

struct Conn {
    DbPtr db;
    bool readOnly = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

// One connection per hive file and thread: SQLite connections must not run two transactions
// at once, and every registry call may come from any thread.
thread_local std::map<std::string, Conn> t_conns;

LONG fromSqlite(int rc, bool writing)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// Every SQLite result of a call passes here: a hive found locked is remembered (and told once),
// one that answers again is no longer.
void noteResult(int rc)
{
    const int hive = t_hive;
    if (hive < 0 || hive >= HiveCount)
        return;
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        if (!g_hiveBusy[hive].exchange(true))
            notify(StoreNotice::Busy, hiveFile(hive));
    } else if ((primary == SQLITE_OK || primary == SQLITE_DONE || primary == SQLITE_ROW)
               && g_hiveBusy[hive].load() && g_hiveBusy[hive].exchange(false)) {
        notify(StoreNotice::Available, hiveFile(hive));
    }
}

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        rc_ = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        s_.reset(raw);
        if (rc_ != SQLITE_OK)
            noteResult(rc_);
    }
    bool ok() const { return rc_ == SQLITE_OK && s_; }
    int rc() const { return rc_; }
    Stmt& bind(int i, qint64 v)
    {
        if (ok())
            rc_ = sqlite3_bind_int64(s_.get(), i, v);
        return *this;
    }
    Stmt& bind(int i, const QString& text)
    {
        if (ok()) {
            const QByteArray utf8 = text.toUtf8();
            rc_ = sqlite3_bind_text(s_.get(), i, utf8.constData(), int(utf8.size()),
                                    SQLITE_TRANSIENT);
        }
        return *this;
    }
    Stmt& bindBlob(int i, const QByteArray& data)
    {
        if (ok())
            // A zero-length blob must still be a blob, not NULL.
            rc_ = sqlite3_bind_blob(s_.get(), i, data.isEmpty() ? "" : data.constData(),
                                    int(data.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        if (!ok())
            return rc_ == SQLITE_OK ? SQLITE_ERROR : rc_;
        const int rc = sqlite3_step(s_.get());
        noteResult(rc);
        return rc;
    }
    qint64 int64(int col) const { return sqlite3_column_int64(s_.get(), col); }
    QString text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_.get(), col));
        return QString::fromUtf8(p, sqlite3_column_bytes(s_.get(), col));
    }
    QByteArray blob(int col) const
    {
        const void* p = sqlite3_column_blob(s_.get(), col);
        const int n = sqlite3_column_bytes(s_.get(), col);
        return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
    }

private:
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> s_;
    int rc_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    noteResult(rc);
    return rc;
}

// BEGIN IMMEDIATE takes the write lock up front, so two writers never both read and then both
// write: the second waits (busy timeout) and then sees the first one's result.
class WriteTxn {
public:
    explicit WriteTxn(sqlite3* db) : db_(db) {}
    ~WriteTxn()
    {
        if (active_)
            exec(db_, "ROLLBACK");
    }
    LONG begin()
    {
        const int rc = exec(db_, "BEGIN IMMEDIATE");
        active_ = rc == SQLITE_OK;
        return fromSqlite(rc, true);
    }
    LONG commit()
    {
        const int rc = exec(db_, "COMMIT");
        if (rc == SQLITE_OK)
            active_ = false;
        return fromSqlite(rc, true);
    }

private:
    sqlite3* db_;
    bool active_ = false;
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL,"
    " access INTEGER NOT NULL DEFAULT 2031679," // STANDARD_RIGHTS_ALL | 0x3F
    " written INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');"
    "PRAGMA user_version = 1;";

bool hasSchema(sqlite3* db)
{
    Stmt s(db, "PRAGMA user_version");
    return s.step() == SQLITE_ROW && s.int64(0) >= 1;
}

// Whether SQLite finds the file damaged: not a database, or pages missing or malformed. A hive
// that is only busy is not damaged.
enum class Health { Fine, Damaged, Busy };

Health checkHealth(sqlite3* db)
{
    Stmt s(db, "PRAGMA quick_check(1)");
    const int rc = s.step();
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        return Health::Damaged;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return Health::Busy;
    return rc == SQLITE_ROW && s.text(0) != QLatin1String("ok") ? Health::Damaged : Health::Fine;
}

// Renames a damaged hive file (and its rollback journal) out of the way with the date and time,
// so that a fresh one can take its place and nothing of it is lost. The file is renamed only
// while it is still the one found damaged. Empty when it could not be renamed.
QString setAside(const std::string& path, dev_t dev, ino_t ino)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino)
        return {};
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = file + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(path.c_str(), QFile::encodeName(target).constData()) != 0)
        return {};
    const std::string journal = path + "-journal";
    if (::access(journal.c_str(), F_OK) == 0)
        ::rename(journal.c_str(), QFile::encodeName(target + QStringLiteral("-journal")).constData());
    return target;
}

LONG openConn(const std::string& path, bool writable, bool userHive, Conn& out,
              bool mayRecover = true)
{
    if (writable && ::access(path.c_str(), F_OK) != 0) {
        // Create the file ourselves so the user's hive is private from its first byte. Only a
        // missing file is made, and its descriptor is never closed: closing any descriptor of
        // the file would drop every lock SQLite holds on it in this process (POSIX record locks
        // belong to the process), which other threads' connections rely on.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              userHive ? 0600 : 0644);
        if (fd >= 0) {
            static std::mutex createdLock;
            static std::vector<int> created;
            const std::lock_guard<std::mutex> lock(createdLock);
            created.push_back(fd);
        } else if (errno != EEXIST) {
            return ERROR_ACCESS_DENIED;
        }
    }
    sqlite3* raw = nullptr;
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK)
        return fromSqlite(rc, writable);
    const bool busy = t_hive >= 0 && g_hiveBusy[t_hive].load();
    sqlite3_busy_timeout(db.get(), busy ? 0 : busyTimeoutMs());
    exec(db.get(), "PRAGMA foreign_keys = ON");
    const Health health = checkHealth(db.get());
    if (health == Health::Busy) {
        // The one wait is over: everything after it gives up at once until the lock is gone.
        return ERROR_CANTREAD;
    }
    if (writable && mayRecover && health == Health::Damaged) {
        struct stat st {};
        const bool found = ::stat(path.c_str(), &st) == 0;
        db.reset();
        const QString aside = found ? setAside(path, st.st_dev, st.st_ino) : QString();
        if (!aside.isEmpty())
            notify(StoreNotice::SetAside, aside);
        return openConn(path, writable, userHive, out, false);
    }
    if (writable && !hasSchema(db.get())) {
        WriteTxn txn(db.get());
        LONG r = txn.begin();
        if (r != ERROR_SUCCESS)
            return r;
        rc = exec(db.get(), kSchema);
        if (rc != SQLITE_OK)
            return fromSqlite(rc, true);
        r = txn.commit();
        if (r != ERROR_SUCCESS)
            return r;
    } else if (!writable && !hasSchema(db.get())) {
        return ERROR_FILE_NOT_FOUND; // an empty hive nobody may write: nothing in it
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        out.dev = st.st_dev;
        out.ino = st.st_ino;
    }
    out.db = std::move(db);
    out.readOnly = !writable;
    return ERROR_SUCCESS;
}

// The connection of this thread to a hive. `writable` tells whether this process may change the
// hive; when the hive has no file and cannot get one, the result is null with
// ERROR_FILE_NOT_FOUND (nothing is stored there). A machine-wide hive's file and folder are
// only made for a write (forWrite), never because somebody looked.
sqlite3* connect(int hive, bool forWrite, bool& writable, LONG& rc)
{
    t_hive = hive;
    const QString file = hiveFile(hive);
    const std::string path = QFile::encodeName(file).toStdString();
    const QString dir = QFileInfo(file).path();
    const std::string dirPath = QFile::encodeName(dir).toStdString();

    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        writable = ::access(path.c_str(), R_OK | W_OK) == 0 &&
                   ::access(dirPath.c_str(), W_OK | X_OK) == 0;
    } else {
        if (!forWrite && hive != HiveUser) {
            t_conns.erase(path);
            rc = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        if (!QFileInfo::exists(dir)) {
            QDir().mkpath(dir);
            if (hive == HiveUser)
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner |
                                               QFile::ExeOwner);
        }
        writable = QFileInfo(dir).isDir() && ::access(dirPath.c_str(), W_OK | X_OK) == 0;
        if (!writable) {
            t_conns.erase(path);
            rc = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
    }

    auto it = t_conns.find(path);
    if (it != t_conns.end()) {
        const Conn& c = it->second;
        const bool replaced = !exists || c.dev != st.st_dev || c.ino != st.st_ino;
        if (replaced || (c.readOnly && writable)) {
            t_conns.erase(it);
            it = t_conns.end();
        }
    }
    if (it == t_conns.end()) {
        if (exists && !writable && ::access(path.c_str(), R_OK) != 0) {
            rc = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        Conn c;
        rc = openConn(path, writable, hive == HiveUser, c);
        if (rc != ERROR_SUCCESS)
            return nullptr;
        it = t_conns.emplace(path, std::move(c)).first;
    }
    rc = ERROR_SUCCESS;
    t_hive = hive;
    // After one full wait on a locked hive, calls try once and give up until one gets through.
    sqlite3_busy_timeout(it->second.db.get(), g_hiveBusy[hive].load() ? 0 : busyTimeoutMs());
    return it->second.db.get();
}

// ---- key rows -------------------------------------------------------------------------------

struct Base {
    int hive = -1;
    qint64 id = 0;
    REGSAM granted = 0;
    bool view32 = false;
    bool isSoftware = false;
    bool root = false;
};

bool baseOf(HKEY h, Base& b)
{
    const int ph = predefinedHive(h);
    if (ph >= 0) {
        b.hive = ph;
        b.id = kRootId;
        b.granted = 0xFFFFFFFFu;
        b.root = true;
        return true;
    }
    if (!h)
        return false;
    b.hive = h->hive;
    b.id = h->id;
    b.granted = h->granted;
    b.view32 = h->view32;
    b.isSoftware = h->isSoftware;
    return true;
}

// The components to walk from the base key, with the 32-bit view's redirection of
// HKEY_LOCAL_MACHINE\Software to Software\WOW6432Node applied.
QStringList mappedPath(const Base& b, const QString& sub, bool view32)
{
    QStringList comps = splitPath(sub);
    if (b.hive != HiveMachine || !view32)
        return comps;
    static const QString wow = QStringLiteral("WOW6432Node");
    if (b.root && comps.size() >= 2 && fold(comps[0]) == QLatin1String("software") &&
        fold(comps[1]) != fold(wow))
        comps.insert(1, wow);
    else if (b.isSoftware && !comps.isEmpty() && fold(comps[0]) != fold(wow))
        comps.insert(0, wow);
    return comps;
}

bool keyExists(sqlite3* db, qint64 id)
{
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1");
    s.bind(1, id);
    return s.step() == SQLITE_ROW;
}

// Child id, 0 when there is none, -1 on a database error.
qint64 childOf(sqlite3* db, qint64 parent, const QString& name, int* err = nullptr)
{
    Stmt s(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    s.bind(1, parent).bind(2, fold(name));
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return s.int64(0);
    if (rc != SQLITE_DONE) {
        if (err)
            *err = rc;
        return -1;
    }
    return 0;
}

REGSAM keyAllowed(sqlite3* db, qint64 id)
{
    Stmt s(db, "SELECT access FROM keys WHERE id = ?1");
    s.bind(1, id);
    return s.step() == SQLITE_ROW ? REGSAM(s.int64(0)) : kDefaultAllowed;
}

// Walks comps from start; result 0 = missing, -1 = error (rc set).
qint64 walk(sqlite3* db, qint64 start, const QStringList& comps, LONG& rc)
{
    qint64 id = start;
    for (const QString& c : comps) {
        int err = SQLITE_OK;
        id = childOf(db, id, c, &err);
        if (id < 0) {
            rc = fromSqlite(err, false);
            return -1;
        }
        if (id == 0) {
            rc = ERROR_FILE_NOT_FOUND;
            return 0;
        }
    }
    rc = ERROR_SUCCESS;
    return id;
}

REGSAM mapGeneric(REGSAM sam)
{
    REGSAM r = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (sam & GENERIC_READ)
        r |= KEY_READ;
    if (sam & GENERIC_WRITE)
        r |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE)
        r |= KEY_EXECUTE;
    if (sam & GENERIC_ALL)
        r |= KEY_ALL_ACCESS;
    return r;
}

// What an open of key `id` with `sam` is granted, or ERROR_ACCESS_DENIED.
LONG grant(sqlite3* db, qint64 id, REGSAM sam, bool writable, REGSAM& granted)
{
    REGSAM allowed = keyAllowed(db, id);
    if (!writable)
        allowed &= ~kWriteRights;
    const REGSAM want = mapGeneric(sam) & ~kViewFlags;
    if (want & MAXIMUM_ALLOWED) {
        granted = allowed;
        return ERROR_SUCCESS;
    }
    if (want & ~allowed)
        return ERROR_ACCESS_DENIED;
    granted = want;
    return ERROR_SUCCESS;
}

qint64 nowFiletime()
{
    return QDateTime::currentMSecsSinceEpoch() * 10000 + 116444736000000000LL;
}

void touch(sqlite3* db, qint64 id)
{
    Stmt s(db, "UPDATE keys SET written = ?1 WHERE id = ?2");
    s.bind(1, nowFiletime()).bind(2, id);
    s.step();
}

void toFiletime(qint64 v, FILETIME* ft)
{
    if (!ft)
        return;
    ft->dwLowDateTime = DWORD(quint64(v) & 0xFFFFFFFFu);
    ft->dwHighDateTime = DWORD(quint64(v) >> 32);
}

HKEY makeHandle(int hive, qint64 id, REGSAM granted, bool view32, bool isSoftware)
{
    auto* h = new HKEY__;
    h->hive = hive;
    h->id = id;
    h->granted = granted;
    h->view32 = view32;
    h->isSoftware = isSoftware;
    return h;
}

bool isSoftwareKey(const Base& b, const QStringList& comps, bool view32)
{
    if (b.hive != HiveMachine)
        return false;
    if (b.root)
        return comps.size() == 1 && fold(comps[0]) == QLatin1String("software");
    return comps.isEmpty() && b.isSoftware && view32 == b.view32;
}

bool wantsView32(const Base& b, REGSAM sam)
{
    if (sam & KEY_WOW64_32KEY)
        return true;
    if (sam & KEY_WOW64_64KEY)
        return false;
    return b.view32;
}

// Copies a name into a caller's buffer with the Windows size rules.
LONG copyName(const QString& name, LPWSTR buf, LPDWORD cch)
{
    if (!buf || !cch)
        return ERROR_INVALID_PARAMETER;
    const DWORD n = DWORD(name.size());
    if (*cch < n + 1)
        return ERROR_MORE_DATA;
    std::memcpy(buf, W(name), n * sizeof(WCHAR));
    buf[n] = 0;
    *cch = n;
    return ERROR_SUCCESS;
}

LONG copyData(const QByteArray& data, LPBYTE buf, LPDWORD cb)
{
    if (!cb)
        return buf ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD n = DWORD(data.size());
    if (buf) {
        if (*cb < n) {
            *cb = n;
            return ERROR_MORE_DATA;
        }
        if (n)
            std::memcpy(buf, data.constData(), n);
    }
    *cb = n;
    return ERROR_SUCCESS;
}

// Opens the hive for an operation on an existing key handle.
sqlite3* forKey(const Base& b, bool writing, LONG& rc)
{
    bool writable = false;
    sqlite3* db = connect(b.hive, writing, writable, rc);
    if (!db) {
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = writing ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED;
        return nullptr;
    }
    if (writing && !writable) {
        rc = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return db;
}

} // namespace

// ---- the calls ------------------------------------------------------------------------------

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    const bool view32 = wantsView32(b, samDesired);
    const QStringList comps = mappedPath(b, fromW(lpSubKey), view32);
    bool writable = false;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = connect(b.hive, false, writable, rc);
    if (!db)
        return rc;
    const qint64 id = walk(db, b.id, comps, rc);
    if (id <= 0)
        return rc;
    REGSAM granted = 0;
    rc = grant(db, id, samDesired, writable, granted);
    if (rc != ERROR_SUCCESS)
        return rc;
    *phkResult = makeHandle(b.hive, id, granted, view32, isSoftwareKey(b, comps, view32));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const void*, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    const bool view32 = wantsView32(b, samDesired);
    const QStringList comps = mappedPath(b, fromW(lpSubKey), view32);
    bool writable = false;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = connect(b.hive, true, writable, rc);
    if (!db)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : rc;

    WriteTxn txn(db);
    if (writable && (rc = txn.begin()) != ERROR_SUCCESS)
        return rc;
    if (!b.root && !keyExists(db, b.id))
        return ERROR_KEY_DELETED;
    qint64 id = b.id;
    bool created = false;
    for (const QString& c : comps) {
        int err = SQLITE_OK;
        qint64 child = childOf(db, id, c, &err);
        if (child < 0)
            return fromSqlite(err, true);
        if (child == 0) {
            if (!writable || !(keyAllowed(db, id) & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            if (id == b.id && !(b.granted & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            Stmt ins(db, "INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
            ins.bind(1, id).bind(2, c).bind(3, fold(c)).bind(4, nowFiletime());
            const int r = ins.step();
            if (r != SQLITE_DONE)
                return fromSqlite(r, true);
            child = sqlite3_last_insert_rowid(db);
            created = true;
        }
        id = child;
    }
    REGSAM granted = 0;
    rc = grant(db, id, samDesired, writable, granted);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (writable && (rc = txn.commit()) != ERROR_SUCCESS)
        return rc;
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = makeHandle(b.hive, id, granted, view32, isSoftwareKey(b, comps, view32));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    if (predefinedHive(hKey) >= 0)
        return ERROR_SUCCESS;
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, false, rc);
    if (!db)
        return b.root && rc == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : rc;
    Stmt s(db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    s.bind(1, b.id).bind(2, fold(fromW(lpValueName)));
    const int r = s.step();
    if (r != SQLITE_ROW) {
        if (r != SQLITE_DONE)
            return fromSqlite(r, false);
        return keyExists(db, b.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    if (lpType)
        *lpType = DWORD(s.int64(0));
    return copyData(s.blob(1), lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, true, rc);
    if (!db)
        return rc;
    WriteTxn txn(db);
    if ((rc = txn.begin()) != ERROR_SUCCESS)
        return rc;
    if (!keyExists(db, b.id))
        return ERROR_KEY_DELETED;
    const QString name = fromW(lpValueName);
    Stmt s(db,
           "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
           "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.bind(1, b.id).bind(2, name).bind(3, fold(name)).bind(4, qint64(dwType));
    s.bindBlob(5, QByteArray(reinterpret_cast<const char*>(lpData ? lpData : (const BYTE*)""),
                             qsizetype(cbData)));
    const int r = s.step();
    if (r != SQLITE_DONE)
        return fromSqlite(r, true);
    touch(db, b.id);
    return txn.commit();
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, true, rc);
    if (!db)
        return rc;
    WriteTxn txn(db);
    if ((rc = txn.begin()) != ERROR_SUCCESS)
        return rc;
    if (!keyExists(db, b.id))
        return ERROR_KEY_DELETED;
    Stmt s(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    s.bind(1, b.id).bind(2, fold(fromW(lpValueName)));
    const int r = s.step();
    if (r != SQLITE_DONE)
        return fromSqlite(r, true);
    if (sqlite3_changes(db) == 0)
        return ERROR_FILE_NOT_FOUND;
    touch(db, b.id);
    return txn.commit();
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, false, rc);
    if (!db)
        return b.root && rc == ERROR_KEY_DELETED ? ERROR_NO_MORE_ITEMS : rc;
    Stmt s(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    s.bind(1, b.id).bind(2, qint64(dwIndex));
    const int r = s.step();
    if (r != SQLITE_ROW) {
        if (r != SQLITE_DONE)
            return fromSqlite(r, false);
        return keyExists(db, b.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    }
    rc = copyName(s.text(0), lpValueName, lpcchValueName);
    if (lpType)
        *lpType = DWORD(s.int64(1));
    const LONG drc = copyData(s.blob(2), lpData, lpcbData);
    return rc != ERROR_SUCCESS ? rc : drc;
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, false, rc);
    if (!db)
        return b.root && rc == ERROR_KEY_DELETED ? ERROR_NO_MORE_ITEMS : rc;
    Stmt s(db,
           "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    s.bind(1, b.id).bind(2, qint64(dwIndex));
    const int r = s.step();
    if (r != SQLITE_ROW) {
        if (r != SQLITE_DONE)
            return fromSqlite(r, false);
        return keyExists(db, b.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    }
    rc = copyName(s.text(0), lpName, lpcchName);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpcchClass) {
        if (lpClass && *lpcchClass)
            lpClass[0] = 0;
        *lpcchClass = 0;
    }
    toFiletime(s.int64(1), lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    if (!(b.granted & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    LONG rc = ERROR_SUCCESS;
    qint64 subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0, written = 0;
    sqlite3* db = forKey(b, false, rc);
    if (db) {
        if (!keyExists(db, b.id))
            return ERROR_KEY_DELETED;
        // Lengths are counted in UTF-16 units, as the callers size their buffers in WCHARs.
        Stmt k(db, "SELECT name FROM keys WHERE parent = ?1");
        k.bind(1, b.id);
        while (k.step() == SQLITE_ROW) {
            ++subKeys;
            maxSub = std::max<qint64>(maxSub, k.text(0).size());
        }
        Stmt v(db, "SELECT name, length(data) FROM vals WHERE key = ?1");
        v.bind(1, b.id);
        while (v.step() == SQLITE_ROW) {
            ++values;
            maxName = std::max<qint64>(maxName, v.text(0).size());
            maxData = std::max<qint64>(maxData, v.int64(1));
        }
        Stmt w(db, "SELECT written FROM keys WHERE id = ?1");
        w.bind(1, b.id);
        if (w.step() == SQLITE_ROW)
            written = w.int64(0);
    } else if (!(b.root && rc == ERROR_KEY_DELETED)) {
        return rc;
    }
    if (lpcchClass) {
        if (lpClass && *lpcchClass)
            lpClass[0] = 0;
        *lpcchClass = 0;
    }
    if (lpcSubKeys)
        *lpcSubKeys = DWORD(subKeys);
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = DWORD(maxSub);
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = DWORD(values);
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = DWORD(maxName);
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = DWORD(maxData);
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    toFiletime(written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

namespace {

enum class DeleteMode { KeyOnly, Tree, Contents };

LONG deleteKey(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, DeleteMode mode)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    const bool view32 = wantsView32(b, sam);
    const QStringList comps = mappedPath(b, fromW(lpSubKey), view32);
    if (comps.isEmpty() && mode == DeleteMode::Tree)
        mode = DeleteMode::Contents;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, true, rc);
    if (!db)
        return rc;
    WriteTxn txn(db);
    if ((rc = txn.begin()) != ERROR_SUCCESS)
        return rc;
    if (!keyExists(db, b.id))
        return ERROR_KEY_DELETED;
    const qint64 id = walk(db, b.id, comps, rc);
    if (id <= 0)
        return rc;
    if (mode == DeleteMode::Contents) {
        Stmt k(db, "DELETE FROM keys WHERE parent = ?1");
        k.bind(1, id);
        int r = k.step();
        if (r != SQLITE_DONE)
            return fromSqlite(r, true);
        Stmt v(db, "DELETE FROM vals WHERE key = ?1");
        v.bind(1, id);
        r = v.step();
        if (r != SQLITE_DONE)
            return fromSqlite(r, true);
        touch(db, id);
        return txn.commit();
    }
    if (id == kRootId || !(keyAllowed(db, id) & DELETE))
        return ERROR_ACCESS_DENIED;
    if (mode == DeleteMode::KeyOnly) {
        Stmt c(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        c.bind(1, id);
        if (c.step() == SQLITE_ROW)
            return ERROR_ACCESS_DENIED; // Windows refuses to delete a key with subkeys
    }
    // Subkeys and values go with it through the cascading foreign keys.
    Stmt d(db, "DELETE FROM keys WHERE id = ?1");
    d.bind(1, id);
    const int r = d.step();
    if (r != SQLITE_DONE)
        return fromSqlite(r, true);
    return txn.commit();
}

} // namespace

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return deleteKey(hKey, lpSubKey, 0, DeleteMode::KeyOnly);
}

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD)
{
    return deleteKey(hKey, lpSubKey, samDesired, DeleteMode::KeyOnly);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    return deleteKey(hKey, lpSubKey, 0, DeleteMode::Tree);
}

LONG RegSetKeyAccessMask(HKEY hKey, LPCWSTR lpSubKey, REGSAM allowed)
{
    Base b;
    if (!baseOf(hKey, b))
        return ERROR_INVALID_HANDLE;
    const QStringList comps = mappedPath(b, fromW(lpSubKey), b.view32);
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = forKey(b, true, rc);
    if (!db)
        return rc;
    WriteTxn txn(db);
    if ((rc = txn.begin()) != ERROR_SUCCESS)
        return rc;
    const qint64 id = walk(db, b.id, comps, rc);
    if (id <= 0)
        return rc;
    Stmt s(db, "UPDATE keys SET access = ?1 WHERE id = ?2");
    s.bind(1, qint64(mapGeneric(allowed) & ~kViewFlags)).bind(2, id);
    const int r = s.step();
    if (r != SQLITE_DONE)
        return fromSqlite(r, true);
    return txn.commit();
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

void SetStoreNoticeHandler(StoreNoticeHandler handler)
{
    g_noticeHandler.store(handler ? handler : &defaultNotice);
}

QString ErrorMessage(LONG code)
{
    switch (code) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE: return QStringLiteral("The handle is invalid.");
    case ERROR_OUTOFMEMORY:
        return QStringLiteral("Not enough storage is available to complete this operation.");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("The parameter is incorrect.");
    case ERROR_MORE_DATA: return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS: return QStringLiteral("No more data is available.");
    case ERROR_BADDB: return QStringLiteral("The configuration registry database is corrupt.");
    case ERROR_CANTOPEN:
        return QStringLiteral("The configuration registry key could not be opened.");
    case ERROR_CANTREAD:
        return QStringLiteral("The configuration registry key could not be read.");
    case ERROR_CANTWRITE:
        return QStringLiteral("The configuration registry key could not be written.");
    case ERROR_KEY_DELETED:
        return QStringLiteral("Illegal operation attempted on a registry key that has been "
                              "marked for deletion.");
    default: return QStringLiteral("Unknown error (%1).").arg(code);
    }
}

QString RootName(HKEY root)
{
    switch (predefinedHive(root)) {
    case HiveClasses: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HiveUser: return QStringLiteral("HKEY_CURRENT_USER");
    case HiveMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    default: return QString();
    }
}

// ---- helpers --------------------------------------------------------------------------------

QByteArray SzBytes(const QString& text)
{
    QByteArray out(qsizetype((text.size() + 1) * 2), '\0');
    auto* p = reinterpret_cast<uchar*>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), p + 2 * i);
    return out;
}

QString SzFromBytes(const QByteArray& data)
{
    QString out;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const quint16 c = qFromLittleEndian<quint16>(p + i);
        if (c == 0)
            break;
        out.append(QChar(c));
    }
    return out;
}

QByteArray MultiSzBytes(const QStringList& texts)
{
    QByteArray out;
    for (const QString& t : texts)
        out += SzBytes(t);
    out += QByteArray(2, '\0');
    return out;
}

QStringList MultiSzFromBytes(const QByteArray& data)
{
    QStringList out;
    QString cur;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const quint16 c = qFromLittleEndian<quint16>(p + i);
        if (c != 0) {
            cur.append(QChar(c));
            continue;
        }
        if (cur.isEmpty())
            break; // the closing empty string
        out << cur;
        cur.clear();
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

QByteArray DwordBytes(DWORD value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(value, out.data());
    return out;
}

QByteArray QwordBytes(std::uint64_t value)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(value, out.data());
    return out;
}

QString TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_DWORD_BIG_ENDIAN: return QStringLiteral("REG_DWORD_BIG_ENDIAN");
    case REG_LINK: return QStringLiteral("REG_LINK");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("REG_0x%1").arg(type, 0, 16);
    }
}

// ---- Key ------------------------------------------------------------------------------------

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        close();
        h_ = other.h_;
        other.h_ = nullptr;
    }
    return *this;
}

LONG Key::open(HKEY root, const QString& path, REGSAM sam)
{
    close();
    return RegOpenKeyExW(root, W(path), 0, sam, &h_);
}

LONG Key::create(HKEY root, const QString& path, REGSAM sam, DWORD* disposition)
{
    close();
    return RegCreateKeyExW(root, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                           &h_, disposition);
}

void Key::close()
{
    if (h_) {
        RegCloseKey(h_);
        h_ = nullptr;
    }
}

LONG Key::queryValue(const QString& name, DWORD& type, QByteArray& data) const
{
    // The value may grow between the size probe and the read (another process); retry then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = 0;
        LONG rc = RegQueryValueExW(h_, W(name), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.resize(qsizetype(size));
        rc = RegQueryValueExW(h_, W(name), nullptr, &type,
                              reinterpret_cast<LPBYTE>(data.data()), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc == ERROR_SUCCESS)
            data.resize(qsizetype(size));
        return rc;
    }
    return ERROR_MORE_DATA;
}

bool Key::valueExists(const QString& name) const
{
    DWORD type = 0;
    return RegQueryValueExW(h_, W(name), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG Key::setValue(const QString& name, DWORD type, const QByteArray& data)
{
    return RegSetValueExW(h_, W(name), 0, type,
                          reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
}

LONG Key::deleteValue(const QString& name) { return RegDeleteValueW(h_, W(name)); }

namespace {

// Names by index until the enumeration runs out; a name longer than the buffer grows it and is
// asked for again.
template <typename EnumAt>
QStringList enumNames(EnumAt enumAt, LONG* rc)
{
    QStringList out;
    LONG r = ERROR_SUCCESS;
    std::vector<WCHAR> buf(256);
    for (DWORD i = 0;; ++i) {
        DWORD cch = DWORD(buf.size());
        r = enumAt(i, buf.data(), &cch);
        if (r == ERROR_MORE_DATA) {
            buf.resize(buf.size() * 4);
            --i;
            continue;
        }
        if (r != ERROR_SUCCESS)
            break;
        out << QString::fromUtf16(buf.data(), cch);
    }
    if (rc)
        *rc = r == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : r;
    return out;
}

} // namespace

QStringList Key::valueNames(LONG* rc) const
{
    return enumNames(
        [this](DWORD i, LPWSTR name, DWORD* cch) {
            return RegEnumValueW(h_, i, name, cch, nullptr, nullptr, nullptr, nullptr);
        },
        rc);
}

QStringList Key::subKeyNames(LONG* rc) const
{
    return enumNames(
        [this](DWORD i, LPWSTR name, DWORD* cch) {
            return RegEnumKeyExW(h_, i, name, cch, nullptr, nullptr, nullptr, nullptr);
        },
        rc);
}

QString HiveFileName(HKEY Root)
{
    const int hive = predefinedHive(Root);
    return hive < 0 ? QString() : hiveFile(hive);
}

} // namespace reg
