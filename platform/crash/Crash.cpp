#include "platform/crash/Crash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <time.h>
#include <typeinfo>
#include <unistd.h>

namespace crash {
namespace {

// Everything the handler reads lives in fixed static buffers: the handler may neither allocate
// nor take a lock.
constexpr size_t kPathMax = 4096;
constexpr size_t kCustomMax = 16 * 1024;
constexpr size_t kLogMax = 64 * 1024;
constexpr size_t kCauseMax = 2048;

char gFolder[kPathMax];
char gVersion[128];
char gAttached[kPathMax];
// Two custom-data buffers: a setter fills the one the handler is not pointed at, then flips.
char gCustom[2][kCustomMax];
size_t gCustomLen[2];
std::atomic<int> gCustomActive{0};
std::mutex gCustomLock; // setters among themselves; never taken by the handler
char gLog[kLogMax];
size_t gLogLen = 0;
char gCause[kCauseMax];
volatile sig_atomic_t gSuppressReport = 0;
std::atomic<bool> gReporting{false};
std::atomic<bool> gInstalled{false};
std::function<void(const QString&)> gIgnoredLog;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* SignalName(int Sig)
{
    switch (Sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

void CopyText(char* Dest, size_t Size, const QByteArray& Text)
{
    const size_t n = qMin(size_t(Text.size()), Size - 1);
    std::memcpy(Dest, Text.constData(), n);
    Dest[n] = '\0';
}

// ---- async-signal-safe output -------------------------------------------------------------

void WriteAll(int Fd, const char* Data, size_t Len)
{
    while (Len > 0) {
        const ssize_t n = ::write(Fd, Data, Len);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        Data += n;
        Len -= size_t(n);
    }
}

void WriteStr(int Fd, const char* S) { WriteAll(Fd, S, std::strlen(S)); }

// Decimal or hexadecimal digits without printf, which is not async-signal-safe.
size_t FormatNumber(char* Buf, unsigned long long Value, unsigned Base)
{
    char tmp[32];
    size_t n = 0;
    do {
        const unsigned d = unsigned(Value % Base);
        tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        Value /= Base;
    } while (Value && n < sizeof tmp);
    for (size_t i = 0; i < n; ++i)
        Buf[i] = tmp[n - 1 - i];
    Buf[n] = '\0';
    return n;
}

void WriteNumber(int Fd, unsigned long long Value, unsigned Base = 10)
{
    char buf[40];
    WriteAll(Fd, buf, FormatNumber(buf, Value, Base));
}

// Copies the attached file into the report; false when it cannot be opened.
bool CopyFileInto(int Fd, const char* Path)
{
    if (!Path[0])
        return false;
    const int in = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    static char buf[8192];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteAll(Fd, buf, size_t(n));
    }
    ::close(in);
    return true;
}

void WriteReport(int Sig, const siginfo_t* Info)
{
    if (!gFolder[0])
        return;
    // <folder>/crash-<unix time>-<pid>.txt
    static char path[kPathMax + 64];
    size_t len = std::strlen(gFolder);
    std::memcpy(path, gFolder, len);
    const char prefix[] = "/crash-";
    std::memcpy(path + len, prefix, sizeof prefix - 1);
    len += sizeof prefix - 1;
    len += FormatNumber(path + len, (unsigned long long)::time(nullptr), 10);
    path[len++] = '-';
    len += FormatNumber(path + len, (unsigned long long)::getpid(), 10);
    std::memcpy(path + len, ".txt", 5);

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteStr(fd, "Tallowick Printer crash report\n");
    WriteStr(fd, "Version: ");
    WriteStr(fd, gVersion);
    WriteStr(fd, "\nCause: ");
    if (gCause[0]) {
        WriteStr(fd, gCause);
    } else {
        WriteStr(fd, SignalName(Sig));
        if (Info && (Sig == SIGSEGV || Sig == SIGBUS || Sig == SIGILL || Sig == SIGFPE)) {
            WriteStr(fd, " at 0x");
            WriteNumber(fd, (unsigned long long)(uintptr_t)Info->si_addr, 16);
        }
    }
    WriteStr(fd, "\nProcess: ");
    WriteNumber(fd, (unsigned long long)::getpid());
    WriteStr(fd, "\n\n[Web fields]\nversion=");
    WriteStr(fd, gVersion);
    WriteStr(fd, "\n\n[Custom data]\n");
    const int active = gCustomActive.load();
    WriteAll(fd, gCustom[active], gCustomLen[active]);
    if (gCustomLen[active] && gCustom[active][gCustomLen[active] - 1] != '\n')
        WriteStr(fd, "\n");
    WriteStr(fd, "\n[Log]\n");
    if (gAttached[0]) {
        WriteStr(fd, "Attached: ");
        WriteStr(fd, gAttached);
        WriteStr(fd, "\n");
    }
    if (!CopyFileInto(fd, gAttached))
        WriteAll(fd, gLog, gLogLen);
    ::close(fd);

    WriteStr(STDERR_FILENO, "Tallowick Printer: crash report written to ");
    WriteStr(STDERR_FILENO, path);
    WriteStr(STDERR_FILENO, "\n");
}

void OnFatalSignal(int Sig, siginfo_t* Info, void*)
{
    const int savedErrno = errno;
    if (!gReporting.exchange(true)) {
        if (!gSuppressReport)
            WriteReport(Sig, Info);
    } else {
        // Another thread is writing its report: give it time before this one ends the process.
        timespec t{0, 100 * 1000 * 1000};
        for (int i = 0; i < 50; ++i)
            ::nanosleep(&t, nullptr);
    }
    // The default action ends the process as it would have ended without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(Sig, &dfl, nullptr);
    errno = savedErrno;
    ::raise(Sig);
}

std::string Demangled(const char* Name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(Name, nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : Name;
    std::free(d);
    return out;
}

[[noreturn]] void OnTerminate()
{
    // Not a signal handler: the exception can still be looked at with ordinary calls.
    std::string type = "unknown exception";
    std::string what;
    if (std::exception_ptr p = std::current_exception()) {
        if (const std::type_info* t = abi::__cxa_current_exception_type())
            type = Demangled(t->name());
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    } else {
        type = "std::terminate without an exception";
    }
    if (IsIgnoredException(QString::fromStdString(type))) {
        if (gIgnoredLog)
            gIgnoredLog(QStringLiteral("Exception ignored: ") + QString::fromStdString(type));
        gSuppressReport = 1;
    } else {
        std::string cause = "unhandled exception " + type;
        if (!what.empty())
            cause += ": " + what;
        CopyText(gCause, sizeof gCause, QByteArray::fromStdString(cause));
    }
    std::abort();
}

} // namespace

bool Install(const QString& ReportFolder, const QString& Version)
{
    if (!QDir().mkpath(ReportFolder))
        return false;
    CopyText(gFolder, sizeof gFolder, QFile::encodeName(QDir(ReportFolder).absolutePath()));
    CopyText(gVersion, sizeof gVersion, Version.toUtf8());
    if (gInstalled.load())
        return true;

    // A stack overflow leaves no stack to run the handler on.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : kSignals)
        if (::sigaction(sig, &sa, nullptr) != 0)
            return false;
    std::set_terminate(OnTerminate);
    gInstalled = true;
    return true;
}

bool Installed() { return gInstalled.load(); }

void SetCustomData(const QByteArray& Lines)
{
    std::lock_guard<std::mutex> guard(gCustomLock);
    const int next = 1 - gCustomActive.load();
    const size_t n = qMin(size_t(Lines.size()), kCustomMax);
    std::memcpy(gCustom[next], Lines.constData(), n);
    gCustomLen[next] = n;
    gCustomActive.store(next);
}

void SetAttachedFile(const QString& Path)
{
    std::lock_guard<std::mutex> guard(gCustomLock);
    CopyText(gAttached, sizeof gAttached, QFile::encodeName(Path));
}

void AppendLogLine(const QByteArray& Line)
{
    const size_t need = size_t(Line.size()) + 1;
    if (need >= kLogMax)
        return;
    if (gLogLen + need > kLogMax) {
        // Drop the oldest lines, whole, to make room for at least a quarter of the buffer.
        size_t drop = gLogLen + need - kLogMax + kLogMax / 4;
        while (drop < gLogLen && gLog[drop - 1] != '\n')
            ++drop;
        drop = qMin(drop, gLogLen);
        std::memmove(gLog, gLog + drop, gLogLen - drop);
        gLogLen -= drop;
    }
    std::memcpy(gLog + gLogLen, Line.constData(), size_t(Line.size()));
    gLog[gLogLen + size_t(Line.size())] = '\n';
    gLogLen += need;
}

bool IsIgnoredException(const QString& ClassName)
{
    return ClassName.contains(QLatin1String("EIdNotConnected"), Qt::CaseInsensitive)
           || ClassName.contains(QLatin1String("EIdConnClosedGracefully"), Qt::CaseInsensitive);
}

void SetIgnoredExceptionLog(std::function<void(const QString&)> Log) { gIgnoredLog = std::move(Log); }

namespace {
QString SeenFile(const QString& Folder) { return Folder + QStringLiteral("/.seen"); }

QStringList ReportNames(const QString& Folder)
{
    QStringList names = QDir(Folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    // Oldest first: the names carry the time.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const qint64 ta = a.section(QLatin1Char('-'), 1, 1).toLongLong();
        const qint64 tb = b.section(QLatin1Char('-'), 1, 1).toLongLong();
        return ta != tb ? ta < tb : a < b;
    });
    return names;
}
} // namespace

QStringList PendingReports(const QString& Folder)
{
    QFile seen(SeenFile(Folder));
    QStringList known;
    if (seen.open(QIODevice::ReadOnly))
        known = QString::fromUtf8(seen.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& name : ReportNames(Folder))
        if (!known.contains(name))
            out << QDir(Folder).filePath(name);
    return out;
}

void MarkReportsSeen(const QString& Folder)
{
    QSaveFile f(SeenFile(Folder));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(ReportNames(Folder).join(QLatin1Char('\n')).toUtf8() + "\n");
    f.commit();
}

} // namespace crash
