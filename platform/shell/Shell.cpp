#include "platform/shell/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <memory>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TW_FILE_VERSION
#define TW_FILE_VERSION "0.0.0.0"
#endif

namespace shell {

namespace {

thread_local unsigned t_lastError = ERROR_SUCCESS;

unsigned errnoToError(int e)
{
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    default: return ERROR_GEN_FAILURE;
    }
}

// A folder we may keep locks in: ours, a real folder (no link), closed to everybody else.
bool ensurePrivateDir(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(path.constData(), 0700) != 0)
            return errno == EEXIST && ensurePrivateDir(path);
        if (::lstat(path.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

int openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
}

int flockRetry(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// ---- atom table: one line per atom, "<number hex>\t<count>\t<name percent-encoded>" ----

struct AtomEntry {
    ATOM Atom;
    int Count;
    QString Name;
};

constexpr ATOM kFirstAtom = 0xC000;

QString atomTablePath() { return RuntimeFileName(QStringLiteral("atoms")); }

QList<AtomEntry> readAtoms()
{
    QList<AtomEntry> list;
    QFile f(atomTablePath());
    if (!f.open(QIODevice::ReadOnly))
        return list;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() != 3)
            continue;
        bool ok1 = false, ok2 = false;
        const uint atom = parts[0].toUInt(&ok1, 16);
        const int count = parts[1].toInt(&ok2);
        if (!ok1 || !ok2 || atom < kFirstAtom || atom > 0xFFFF || count <= 0)
            continue;
        list.append({static_cast<ATOM>(atom), count,
                     QString::fromUtf8(QByteArray::fromPercentEncoding(parts[2]))});
    }
    return list;
}

bool writeAtoms(const QList<AtomEntry>& list)
{
    // Replaced as a whole, so a process that dies mid-write leaves the old table intact.
    QSaveFile f(atomTablePath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const AtomEntry& e : list) {
        f.write(QByteArray::number(e.Atom, 16) + '\t' + QByteArray::number(e.Count) + '\t' +
                e.Name.toUtf8().toPercentEncoding() + '\n');
    }
    return f.commit();
}

bool validAtomName(const QString& name) { return !name.isEmpty() && name.size() <= 255; }

} // namespace

unsigned GetLastError() { return t_lastError; }
void SetLastError(unsigned Code) { t_lastError = Code; }

QString RuntimeDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    QByteArray dir;
    struct stat st {};
    if (!xdg.isEmpty() && ::stat(xdg.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid())
        dir = xdg + "/tallowick";
    else
        dir = "/tmp/tallowick-" + QByteArray::number(::getuid());
    return ensurePrivateDir(dir) ? QFile::decodeName(dir) : QString();
}

namespace {

// A name as one file name: letters, digits and "_.-" as they are, every other byte %XX.
QString encodedFileName(const QString& Name)
{
    QByteArray enc;
    for (const char c : Name.toUtf8()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '_' || u == '.' || u == '-')
            enc += c;
        else
            enc += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    // "." and ".." are not names of files of ours.
    if (enc.isEmpty() || enc == "." || enc == "..")
        enc = "%" + enc;
    return QString::fromLatin1(enc);
}

} // namespace

QString RuntimeFileName(const QString& Name)
{
    const QString dir = RuntimeDir();
    if (dir.isEmpty())
        return {};
    return dir + '/' + encodedFileName(Name);
}

// ---- mutex ----

HANDLE CreateMutex(const QString& Name)
{
    const QString path = RuntimeFileName(QStringLiteral("mutex.") + Name);
    if (path.isEmpty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Deciding "first or not" and taking the shared hold must be one step for every process,
    // else two starting at once could both see a free name.
    NamedLock guard(QStringLiteral("mutex-guard.") + Name);
    const int fd = openLockFile(path);
    if (fd < 0) {
        SetLastError(errnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    unsigned result = ERROR_SUCCESS;
    if (flockRetry(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            SetLastError(errnoToError(errno));
            ::close(fd);
            return INVALID_HANDLE_VALUE;
        }
        result = ERROR_ALREADY_EXISTS;
    }
    // Every holder keeps a shared lock; the name is free again when the last one is gone.
    if (flockRetry(fd, LOCK_SH) != 0) {
        SetLastError(errnoToError(errno));
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(result);
    return fd;
}

bool MutexHeld(const QString& Name)
{
    const QString path = RuntimeFileName(QStringLiteral("mutex.") + Name);
    if (path.isEmpty())
        return false;
    // Under the guard CreateMutex takes: the exclusive look below is never mistaken for an
    // owner by a process deciding whether it is the first.
    NamedLock guard(QStringLiteral("mutex-guard.") + Name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never created: nobody holds it
    const bool held = flockRetry(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool CloseHandle(HANDLE Handle)
{
    if (Handle < 0 || ::close(Handle) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

NamedLock::NamedLock(const QString& Name, const QString& AFallbackFolder)
{
    QString path = RuntimeFileName(QStringLiteral("lock.") + Name);
    if (!path.isEmpty())
        fd_ = openLockFile(path);
    if (fd_ < 0 && !AFallbackFolder.isEmpty()) {
        const QByteArray folder = QFile::encodeName(AFallbackFolder);
        struct stat st {};
        // Only a real folder of this user: a lock file elsewhere could be held by anyone.
        if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            path = AFallbackFolder + QStringLiteral("/.") + encodedFileName(QStringLiteral("lock.") + Name);
            fd_ = openLockFile(path);
        }
    }
    if (fd_ >= 0 && flockRetry(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NamedLock::~NamedLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ---- atoms ----

ATOM GlobalAddAtom(const QString& Name)
{
    if (!validAtomName(Name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    NamedLock lock(QStringLiteral("atoms"));
    if (!lock.locked()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    QList<AtomEntry> list = readAtoms();
    ATOM atom = 0;
    for (AtomEntry& e : list) {
        if (e.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            if (e.Count == INT_MAX) {
                SetLastError(ERROR_GEN_FAILURE);
                return 0;
            }
            ++e.Count;
            atom = e.Atom;
            break;
        }
    }
    if (atom == 0) {
        for (uint candidate = kFirstAtom; candidate <= 0xFFFF && atom == 0; ++candidate) {
            bool used = false;
            for (const AtomEntry& e : list)
                used = used || e.Atom == candidate;
            if (!used)
                atom = static_cast<ATOM>(candidate);
        }
        if (atom == 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        list.append({atom, 1, Name});
    }
    if (!writeAtoms(list)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return atom;
}

ATOM GlobalFindAtom(const QString& Name)
{
    if (!validAtomName(Name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    NamedLock lock(QStringLiteral("atoms"));
    for (const AtomEntry& e : readAtoms()) {
        if (e.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            SetLastError(ERROR_SUCCESS);
            return e.Atom;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

ATOM GlobalDeleteAtom(ATOM Atom)
{
    NamedLock lock(QStringLiteral("atoms"));
    if (!lock.locked()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Atom;
    }
    QList<AtomEntry> list = readAtoms();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].Atom != Atom)
            continue;
        if (--list[i].Count <= 0)
            list.removeAt(i);
        if (!writeAtoms(list)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return Atom;
        }
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return Atom;
}

int GlobalAtomReferenceCount(const QString& Name)
{
    NamedLock lock(QStringLiteral("atoms"));
    for (const AtomEntry& e : readAtoms())
        if (e.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return e.Count;
    return 0;
}

// ---- folders ----

QString SHGetSpecialFolderPath(int Csidl, bool Create)
{
    QString path;
    switch (Csidl) {
    case CSIDL_LOCAL_APPDATA:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case CSIDL_APPDATA:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case CSIDL_PERSONAL:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_DESKTOP:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_MYPICTURES:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case CSIDL_FONTS:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/fonts";
        break;
    case CSIDL_COMMON_APPDATA: path = QStringLiteral("/var/lib"); break;
    case CSIDL_PROGRAM_FILES: path = QFileInfo(GetModuleFileName()).absolutePath(); break;
    case CSIDL_WINDOWS: path = QStringLiteral("/"); break;
    case CSIDL_SYSTEM: path = QStringLiteral("/usr/lib"); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return {};
    }
    if (path.isEmpty())
        return {};
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (Create)
        QDir().mkpath(path);
    SetLastError(ERROR_SUCCESS);
    return path;
}

QString GetTempPath()
{
    QString dir = QFile::decodeName(qgetenv("TMPDIR"));
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString GetModuleFileName()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
}

// ---- processes ----

QList<ProcessEntry> EnumProcesses()
{
    QList<ProcessEntry> list;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        ProcessEntry e;
        e.Pid = pid;
        char buf[PATH_MAX + 1];
        const QByteArray exe = "/proc/" + name.toLatin1() + "/exe";
        const ssize_t n = ::readlink(exe.constData(), buf, PATH_MAX);
        if (n > 0) {
            QString path = QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
            if (path.endsWith(QLatin1String(" (deleted)")))
                path.chop(10);
            e.ExePath = path;
            e.ExeFile = QFileInfo(path).fileName();
        } else {
            // Another user's process (or a kernel thread): only its command name is readable.
            QFile comm("/proc/" + name + "/comm");
            if (!comm.open(QIODevice::ReadOnly))
                continue; // gone meanwhile
            e.ExeFile = QString::fromLocal8Bit(comm.readAll()).trimmed();
            e.ExePath = e.ExeFile;
        }
        if (!e.ExeFile.isEmpty())
            list.append(e);
    }
    return list;
}

// ---- version, computer name, GUID ----

bool GetFileVersion(const QString& FileName, QString& Version)
{
    const QString self = GetModuleFileName();
    bool isSelf = FileName.isEmpty();
    if (!isSelf && !self.isEmpty()) {
        const QString canon = QFileInfo(FileName).canonicalFilePath();
        isSelf = !canon.isEmpty() && canon == QFileInfo(self).canonicalFilePath();
    }
    if (!isSelf) {
        SetLastError(QFileInfo::exists(FileName) ? ERROR_GEN_FAILURE : ERROR_FILE_NOT_FOUND);
        return false;
    }
    Version = QStringLiteral(TW_FILE_VERSION);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool GetComputerName(QString& Name)
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        SetLastError(errnoToError(errno));
        return false;
    }
    QString host = QString::fromLocal8Bit(buf);
    const qsizetype dot = host.indexOf('.');
    if (dot > 0)
        host.truncate(dot);
    Name = host;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool CoCreateGuid(GUID& Guid)
{
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errnoToError(errno));
            return false;
        }
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    Guid.Data1 = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    Guid.Data2 = static_cast<quint16>((b[4] << 8) | b[5]);
    Guid.Data3 = static_cast<quint16>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i)
        Guid.Data4[i] = b[8 + i];
    SetLastError(ERROR_SUCCESS);
    return true;
}

QString GuidToString(const GUID& Guid)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
                  Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
    return QString::fromLatin1(buf);
}

// ---- starting programs ----

bool StartProgram(const QString& Program, const QStringList& Args, const QString& WorkDir,
                  qint64* Pid)
{
    if (Program.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    qint64 pid = 0;
    const bool ok = QProcess::startDetached(Program, Args, WorkDir, &pid);
    if (Pid)
        *Pid = ok ? pid : 0;
    SetLastError(ok ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return ok;
}

bool OpenDocument(const QString& PathOrUrl)
{
    if (PathOrUrl.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QString target = PathOrUrl;
    const QUrl url(PathOrUrl, QUrl::StrictMode);
    const bool isUrl = url.isValid() && url.scheme().size() > 1 && !PathOrUrl.startsWith('/');
    if (!isUrl)
        target = QFileInfo(PathOrUrl).absoluteFilePath();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return StartProgram(opener, {target});
}

void OpenDocumentOrReport(const QString& PathOrUrl, std::function<void()> OnFailure)
{
    QString target = PathOrUrl;
    const QUrl url(PathOrUrl, QUrl::StrictMode);
    if (!(url.isValid() && url.scheme().size() > 1 && !PathOrUrl.startsWith('/')))
        target = QFileInfo(PathOrUrl).absoluteFilePath();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (PathOrUrl.isEmpty() || opener.isEmpty()) {
        SetLastError(PathOrUrl.isEmpty() ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        if (OnFailure)
            OnFailure();
        return;
    }
    // Started as a child rather than detached: its exit status is the only word of whether a
    // program took the file. It may run as long as the viewer it started; it outlives nothing
    // of ours but is let go when it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({target});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto reported = std::make_shared<bool>(false);
    auto fail = [reported, OnFailure] {
        if (*reported)
            return;
        *reported = true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        if (OnFailure)
            OnFailure();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart) {
                             fail();
                             process->deleteLater();
                         }
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             fail();
                         process->deleteLater();
                     });
    process->start();
}

bool ShellExecute(const QString& File, const QStringList& Args, const QString& WorkDir)
{
    const QFileInfo fi(File);
    bool program = false;
    if (fi.isFile() && fi.isExecutable()) {
        // The shell decides by what the file is, not by its mode bits alone: a document on a
        // file system that marks everything executable must still open, not run.
        QFile f(File);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(4);
            program = head == QByteArray("\x7F" "ELF", 4) || head.startsWith("#!");
        }
    }
    return program ? StartProgram(fi.absoluteFilePath(), Args, WorkDir) : OpenDocument(File);
}

// ---- file operations ----

unsigned DeleteFileOperation(const QString& Path, bool ToRecycleBin)
{
    if (Path.isEmpty())
        return ERROR_INVALID_PARAMETER;
    const QFileInfo fi(Path);
    if (!fi.exists() && !fi.isSymLink())
        return ERROR_FILE_NOT_FOUND;
    if (ToRecycleBin)
        return QFile::moveToTrash(Path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    if (fi.isDir() && !fi.isSymLink())
        return QDir(Path).removeRecursively() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    if (::unlink(QFile::encodeName(Path).constData()) != 0)
        return errnoToError(errno);
    return ERROR_SUCCESS;
}

// ---- The desktop's mail program ----

QString DesktopEntryExec(const QString& desktopId)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMain = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('['))
            inMain = line == QLatin1String("[Desktop Entry]");
        else if (inMain && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5).trimmed();
    }
    return {};
}

QString DefaultMailHandler()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return {};
    QProcess p;
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                      QStringLiteral("x-scheme-handler/mailto")});
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace shell
