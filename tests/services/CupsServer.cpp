#include "services/CupsServer.h"

#include "platform/spooler/CupsHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cups/cups.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::test {

namespace {

using spooler::HttpPtr;
using spooler::IppPtr;

void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path).toStdString());
    f.write(text.toUtf8());
}

std::unique_ptr<CupsServer> g_shared;

// Sleeps without tying the wait to a clock budget of the test: the loops below bound the number
// of polls, and a healthy cupsd answers within the first few.
void pause(int ms) { QThread::msleep(ms); }

} // namespace

CupsServer& CupsServer::shared()
{
    if (!g_shared) {
        auto server = std::make_unique<CupsServer>();
        server->startStandardQueues();
        g_shared = std::move(server);
        std::atexit([] { g_shared.reset(); });
    }
    return *g_shared;
}

CupsServer::CupsServer() : CupsServer(Options()) {}

CupsServer::CupsServer(const Options& options) : options_(options)
{
    // Not under TMPDIR: the test home is private to our user, and cupsd's filters run as "lp",
    // which must reach the spool files and the temporary folder.
    QByteArray templ = QByteArray("/tmp/tw-cupsd-XXXXXX");
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    root_ = QString::fromLocal8Bit(templ);
    ::chmod(templ.constData(), 0755);
    for (const char* sub : {"conf", "spool", "cache", "state", "log", "tmp", "out"})
        QDir().mkpath(root_ + "/" + sub);
    ::chmod((root_ + "/tmp").toLocal8Bit().constData(), 01777);
    ::chmod((root_ + "/out").toLocal8Bit().constData(), 0777);
    if (options_.PrivateServerBin)
        makeServerBin();
    writeConfig();

    // Every libcups call of this process (and of every thread it starts) goes to this server.
    ::setenv("CUPS_SERVER", socketPath().toLocal8Bit().constData(), 1);
    cupsSetServer(socketPath().toLocal8Bit().constData());

    const QByteArray exe = "/usr/sbin/cupsd";
    const QByteArray conf = (root_ + "/conf/cupsd.conf").toLocal8Bit();
    const QByteArray files = (root_ + "/conf/cups-files.conf").toLocal8Bit();
    const QByteArray out = (root_ + "/log/cupsd.out").toLocal8Bit();
    char* argv[] = {const_cast<char*>("cupsd"), const_cast<char*>("-f"), const_cast<char*>("-c"),
                    const_cast<char*>(conf.constData()), const_cast<char*>("-s"),
                    const_cast<char*>(files.constData()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawn(&pid_, exe.constData(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = -1;
        QDir(root_).removeRecursively();
        throw std::runtime_error(std::string("cannot start /usr/sbin/cupsd (is the Debian package "
                                             "\"cups\" installed?): ") + std::strerror(rc));
    }
    try {
        waitUntilAnswering();
    } catch (...) {
        stop();
        throw;
    }
}

CupsServer::~CupsServer()
{
    stop();
    if (!root_.isEmpty() && qEnvironmentVariableIsEmpty("TW_KEEP_CUPSD"))
        QDir(root_).removeRecursively();
}

void CupsServer::writeConfig()
{
    const bool root = ::geteuid() == 0;
    QString files;
    QTextStream fs(&files);
    // cupsd refuses to run its children as root; as root it drops them to "lp".
    if (root)
        fs << "User lp\nGroup lp\nSystemGroup root\n";
    fs << "ServerRoot " << root_ << "/conf\n"
       << "RequestRoot " << root_ << "/spool\n"
       << "CacheDir " << root_ << "/cache\n"
       << "StateDir " << root_ << "/state\n"
       << "TempDir " << root_ << "/tmp\n"
       << "AccessLog " << root_ << "/log/access_log\n"
       << "ErrorLog " << root_ << "/log/error_log\n"
       << "PageLog " << root_ << "/log/page_log\n"
       << "Printcap " << root_ << "/printcap\n"
       << "FileDevice Yes\n";
    if (options_.PrivateServerBin)
        fs << "ServerBin " << root_ << "/serverbin\n";
    if (options_.StockPolicies)
        fs << "PeerCred on\n";
    for (auto it = options_.ChildEnvironment.cbegin(); it != options_.ChildEnvironment.cend(); ++it)
        fs << "SetEnv " << it.key() << " " << it.value() << "\n";
    writeFile(root_ + "/conf/cups-files.conf", files);

    QString conf;
    QTextStream cs(&conf);
    cs << "Listen " << socketPath() << "\n"
       << "LogLevel debug\n"
       << "Browsing No\n"
       << "WebInterface No\n"
       << "ServerName localhost\n"
       << "ServerAlias *\n"
       << "PreserveJobHistory Yes\n"
       << "MaxJobs 0\n";
    if (options_.StockPolicies) {
        // Everything from the first Location block on, as Debian ships it.
        QFile stock(QStringLiteral("/usr/share/cups/cupsd.conf.default"));
        if (!stock.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read /usr/share/cups/cupsd.conf.default");
        const QString text = QString::fromUtf8(stock.readAll());
        const qsizetype at = text.indexOf(QStringLiteral("<Location />"));
        if (at < 0)
            throw std::runtime_error("no Location block in /usr/share/cups/cupsd.conf.default");
        cs << "DefaultAuthType Basic\n" << text.mid(at);
    } else {
        // The tests' own server: everybody on the socket may administer it.
        cs << "DefaultAuthType None\n"
           << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
           << "</Policy>\n";
    }
    writeFile(root_ + "/conf/cupsd.conf", conf);
}

void CupsServer::makeServerBin()
{
    // The system's programs are linked in; only the backend folder is a folder of our own, so
    // that a test's backend sits beside the system's ones.
    const QString bin = root_ + "/serverbin";
    QDir().mkpath(bin + "/backend");
    for (const char* sub : {"filter", "daemon", "notifier", "cgi-bin", "monitor", "driver"}) {
        const QString target = QStringLiteral("/usr/lib/cups/") + sub;
        if (QFileInfo::exists(target))
            QFile::link(target, bin + "/" + sub);
    }
    const QDir system(QStringLiteral("/usr/lib/cups/backend"));
    for (const QString& name : system.entryList(QDir::Files | QDir::System))
        QFile::link(system.filePath(name), bin + "/backend/" + name);
}

void CupsServer::installBackend(const QString& name, const QString& program, bool asRoot)
{
    if (!options_.PrivateServerBin)
        throw std::runtime_error("installBackend needs a server started with PrivateServerBin");
    const QString target = root_ + "/serverbin/backend/" + name;
    QFile::remove(target);
    if (!QFile::copy(program, target))
        throw std::runtime_error(("cannot copy " + program + " to " + target).toStdString());
    ::chmod(target.toLocal8Bit().constData(), asRoot ? 0700 : 0755);
}

void CupsServer::addQueueWithUri(const QString& name, const QString& ppdPath, const QString& uri,
                                 const QStringList& options)
{
    QString out;
    if (run(QStringList{"lpadmin", "-h", socketPath(), "-p", name, "-E", "-v", uri, "-P", ppdPath} +
                options,
            &out) != 0)
        throw std::runtime_error(("lpadmin failed for " + name + ": " + out + "\n" + errorLogTail())
                                     .toStdString());
}

int CupsServer::submit(const QString& queue, const QString& file, const QStringList& lpArgs,
                       QString* output) const
{
    QString out;
    const int rc = run(QStringList{"lp", "-h", socketPath(), "-d", queue} + lpArgs + QStringList{file},
                       &out);
    if (output)
        *output = out;
    if (rc != 0)
        return -1;
    // "request id is Queue-12 (1 file(s))"
    const int dash = out.indexOf(queue + "-");
    if (dash < 0)
        return -1;
    return out.mid(dash + queue.size() + 1).section(' ', 0, 0).toInt();
}

int CupsServer::submitAs(const QString& user, const QString& queue, const QString& file,
                         const QStringList& lpArgs, QString* output) const
{
    QString out;
    const QStringList lp = QStringList{"setpriv", "--reuid", user, "--regid", user, "--init-groups",
                                       "--", "lp", "-h", socketPath(), "-d", queue} +
                           lpArgs + QStringList{file};
    const int rc = run(lp, &out);
    if (output)
        *output = out;
    const int dash = out.indexOf(queue + "-");
    if (rc != 0 || dash < 0)
        return -1;
    return out.mid(dash + queue.size() + 1).section(' ', 0, 0).toInt();
}

QStringList CupsServer::jobLog(int jobId) const
{
    QFile f(root_ + "/log/error_log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString tag = QStringLiteral("[Job %1] ").arg(jobId);
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(f.readAll()).split(u'\n')) {
        if (line.contains(tag))
            lines << line;
    }
    return lines;
}

void CupsServer::waitUntilAnswering()
{
    const QByteArray path = socketPath().toLocal8Bit();
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(("cupsd exited at start-up:\n" + errorLogTail()).toStdString());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (ok)
            return;
        pause(50);
    }
    throw std::runtime_error(("cupsd does not answer on " + socketPath() + ":\n" + errorLogTail())
                                 .toStdString());
}

void CupsServer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        pause(25);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

int CupsServer::run(const QStringList& args, QString* output) const
{
    std::vector<QByteArray> storage;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray outFile = (root_ + "/log/command.out").toLocal8Bit();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // No terminal and nothing on standard input: a command that wants a password fails at once.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) {
        QFile f(QString::fromLocal8Bit(outFile));
        if (f.open(QIODevice::ReadOnly))
            *output = QString::fromLocal8Bit(f.readAll());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CupsServer::startStandardQueues()
{
    addQueue(OwnQueue, "tw-color-duplex.ppd", "/dev/null");
    addQueue(ColorQueue, "tw-color-duplex.ppd", "color.pdf");
    addQueue(MonoQueue, "tw-mono-simplex.ppd", "mono.pdf");
    setDefault(ColorQueue);
}

void CupsServer::addQueue(const QString& name, const QString& ppd, const QString& outputName)
{
    const QString uri = outputName.startsWith('/') ? "file://" + outputName
                                                   : "file://" + outputPath(outputName);
    QStringList args = {"lpadmin", "-h", socketPath(), "-p", name, "-E", "-v", uri};
    if (ppd.isEmpty())
        args << "-m" << "raw";
    else
        args << "-P" << QStringLiteral(TW_TEST_SERVICES_DIR) + "/" + ppd;
    QString out;
    if (run(args, &out) != 0)
        throw std::runtime_error(("lpadmin failed for " + name + ": " + out + "\n" + errorLogTail())
                                     .toStdString());
}

void CupsServer::deleteQueue(const QString& name)
{
    QString out;
    if (run({"lpadmin", "-h", socketPath(), "-x", name}, &out) != 0)
        throw std::runtime_error(("lpadmin -x failed for " + name + ": " + out).toStdString());
}

void CupsServer::setQueueOption(const QString& name, const QString& option)
{
    QString out;
    if (run({"lpadmin", "-h", socketPath(), "-p", name, "-o", option}, &out) != 0)
        throw std::runtime_error(("lpadmin -o failed for " + name + ": " + out).toStdString());
}

void CupsServer::setDefault(const QString& name)
{
    QString out;
    if (run({"lpadmin", "-h", socketPath(), "-d", name}, &out) != 0)
        throw std::runtime_error(("lpadmin -d failed for " + name + ": " + out).toStdString());
}

QMap<QString, QString> CupsServer::jobAttributes(int jobId) const
{
    QMap<QString, QString> result;
    HttpPtr http(httpConnect2(socketPath().toLocal8Bit().constData(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http)
        return result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QByteArray("ipp://localhost/jobs/") + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "all");
    IppPtr response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return result;
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
         a = ippNextAttribute(response.get())) {
        if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB)
            continue;
        char buf[4096];
        ippAttributeString(a, buf, sizeof(buf));
        result.insert(QString::fromUtf8(ippGetName(a)), QString::fromUtf8(buf));
    }
    return result;
}

QMap<QString, QString> CupsServer::printerAttributes(const QString& queue) const
{
    QMap<QString, QString> result;
    HttpPtr http(httpConnect2(socketPath().toLocal8Bit().constData(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http)
        return result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/printers/" + queue.toUtf8();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "all");
    IppPtr response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return result;
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
         a = ippNextAttribute(response.get())) {
        if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_PRINTER)
            continue;
        char buf[4096];
        ippAttributeString(a, buf, sizeof(buf));
        result.insert(QString::fromUtf8(ippGetName(a)), QString::fromUtf8(buf));
    }
    return result;
}

int CupsServer::waitForJob(int jobId) const
{
    // Filters of a few pages finish in well under a second; 1200 polls leave room for a loaded
    // machine running every test program at once.
    for (int i = 0; i < 1200; ++i) {
        const QMap<QString, QString> attrs = jobAttributes(jobId);
        if (attrs.isEmpty())
            return 0;
        const QString state = attrs.value("job-state");
        for (const char* done : {"stopped", "canceled", "aborted", "completed"}) {
            if (state == QLatin1String(done))
                return ippEnumValue("job-state", done);
        }
        pause(50);
    }
    return 0;
}

QList<int> CupsServer::jobIds(const QString& queue) const
{
    QList<int> ids;
    HttpPtr http(httpConnect2(socketPath().toLocal8Bit().constData(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http)
        return ids;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i)
        ids << jobs[i].id;
    cupsFreeJobs(n, jobs);
    return ids;
}

QString CupsServer::errorLogTail(int lines) const
{
    QString text;
    for (const char* name : {"/log/cupsd.out", "/log/error_log"}) {
        QFile f(root_ + name);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(f.readAll());
    }
    QStringList all = text.split('\n');
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join('\n');
}

} // namespace tw::test
