// The CUPS backend "tallowick": the end of the "Tallowick" queue. cupsd hands it each job as PDF
// (the queue's PPD asks for PDF whatever the program printed); the backend writes the job into
// the printing user's own spool folder, as that user, where the session agent opens it in
// Tallowick Printer. Every refusal goes to cupsd's log with its reason and ends the job with the
// matching backend status.
//
// Installed with mode 0700 so that cupsd runs it as root: only root can create the user's folder
// and then become the user; the PDF is read before and converted after giving up root.

#include "driver/U_BackendRules.h"
#include "driver/U_SpoolJob.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// cupsd ends a cancelled job with SIGTERM: the pages written so far are removed before the
// backend ends, so a cancelled job leaves nothing in the user's folder.
volatile std::sig_atomic_t g_terminated = 0;
void onTerminate(int) { g_terminated = 1; }

// Far more than any printed document; a job beyond it is refused before it fills memory.
constexpr qint64 kMaxJobBytes = qint64(1) << 30;

int finish(TBackendStatus status, const QString& reason)
{
    if (!reason.isEmpty())
        std::fprintf(stderr, "ERROR: Tallowick: %s\n", reason.toUtf8().constData());
    return int(status);
}

QString sysError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path,
                                           QString::fromLocal8Bit(std::strerror(errno)));
}

// Reads the whole job from fd; false with the reason when it is too large or unreadable.
bool readAll(int fd, QByteArray* data, QString* reason)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *reason = sysError("cannot read", QStringLiteral("the job"));
            return false;
        }
        if (data->size() + n > kMaxJobBytes) {
            *reason = QStringLiteral("the job is larger than %1 MB").arg(kMaxJobBytes >> 20);
            return false;
        }
        data->append(buf, int(n));
    }
}

// Makes the spool root (root's, not writable by others) and the user's folder in it (the
// user's, 0700), without following links. As root the folder is handed to the user; otherwise
// the backend can only spool for the account it runs as.
bool prepareFolders(const QString& root, const TLocalUser& user, QString* reason)
{
    const bool asRoot = ::geteuid() == 0;
    const QByteArray r = root.toLocal8Bit();
    const bool made = ::mkdir(r.constData(), 0755) == 0;
    if (!made && errno != EEXIST) {
        *reason = sysError("cannot create the spool folder", root);
        return false;
    }
    const int rfd = ::open(r.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rfd < 0) {
        *reason = sysError("cannot open the spool folder", root);
        return false;
    }
    // Every user's agent must pass through the root to its own folder, whatever the umask.
    if (made)
        ::fchmod(rfd, 0755);
    struct stat st {};
    bool ok = ::fstat(rfd, &st) == 0 && S_ISDIR(st.st_mode);
    // Anybody who could write in the root could put a link where a user's folder belongs.
    if (ok && (st.st_uid != ::geteuid() || (st.st_mode & 022))) {
        *reason = QStringLiteral("the spool folder %1 must belong to %2 and be writable by it "
                                 "alone")
                      .arg(root, asRoot ? QStringLiteral("root") : QStringLiteral("the backend"));
        ::close(rfd);
        return false;
    }
    const QByteArray name = QByteArray::number(qulonglong(user.Uid));
    if (ok && ::mkdirat(rfd, name.constData(), 0700) != 0 && errno != EEXIST)
        ok = false;
    const int ufd = ok ? ::openat(rfd, name.constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
    ::close(rfd);
    if (ufd < 0) {
        *reason = sysError("cannot make the user's spool folder", UserSpoolFolder(root, user.Uid));
        return false;
    }
    ok = ::fstat(ufd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && asRoot) {
        if (st.st_uid != user.Uid || st.st_gid != user.Gid)
            ok = ::fchown(ufd, user.Uid, user.Gid) == 0;
        ok = ok && ::fchmod(ufd, 0700) == 0;
    } else if (ok) {
        ok = st.st_uid == ::geteuid();
    }
    ::close(ufd);
    if (!ok) {
        *reason = QStringLiteral("the user's spool folder %1 cannot be given to %2")
                      .arg(UserSpoolFolder(root, user.Uid), user.Name);
        return false;
    }
    return true;
}

bool becomeUser(const TLocalUser& user, QString* reason)
{
    if (::geteuid() != 0)
        return true;
    const QByteArray name = user.Name.toUtf8();
    if (::initgroups(name.constData(), user.Gid) != 0 || ::setgid(user.Gid) != 0 ||
        ::setuid(user.Uid) != 0) {
        *reason = sysError("cannot become user", user.Name);
        return false;
    }
    // Giving up root must be for good.
    if (user.Uid != 0 && (::setuid(0) == 0 || ::geteuid() == 0)) {
        *reason = QStringLiteral("root could not be given up for %1").arg(user.Name);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction term {};
    term.sa_handler = onTerminate;
    sigemptyset(&term.sa_mask);
    ::sigaction(SIGTERM, &term, nullptr);
    std::setbuf(stderr, nullptr);
    if (argc == 1) {
        // Device discovery (lpinfo -v).
        std::printf("direct tallowick \"Unknown\" \"Tallowick Printer (virtual printer)\"\n");
        return 0;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    const TBackendDecision d = DecideBackendJob(args, LookupLocalUser);
    if (!d.Accepted())
        return finish(d.Status, d.Reason);
    const TBackendJob& job = d.Job;
    if (::geteuid() != 0 && ::geteuid() != d.User.Uid)
        return finish(TBackendStatus::Stop,
                      QStringLiteral("the backend must run as root to spool for %1 (install it "
                                     "with mode 0700)")
                          .arg(d.User.Name));

    // The job's data is read while the backend may still read cupsd's spool file.
    int fd = 0;
    if (!job.File.isEmpty()) {
        fd = ::open(job.File.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return finish(TBackendStatus::Failed, sysError("cannot open", job.File));
    }
    QByteArray pdf;
    QString reason;
    const bool read = readAll(fd, &pdf, &reason);
    if (fd > 0)
        ::close(fd);
    if (!read)
        return finish(TBackendStatus::Cancel, reason);
    if (pdf.isEmpty())
        return finish(TBackendStatus::Cancel, QStringLiteral("the job is empty"));

    const QString root = SpoolRoot();
    ::umask(077);
    if (!prepareFolders(root, d.User, &reason))
        return finish(TBackendStatus::Failed, reason);
    if (!becomeUser(d.User, &reason))
        return finish(TBackendStatus::Failed, reason);
    const QByteArray home = d.User.Home.toLocal8Bit(), user = d.User.Name.toUtf8();
    ::setenv("HOME", home.constData(), 1);
    ::setenv("USER", user.constData(), 1);
    ::setenv("LOGNAME", user.constData(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QGuiApplication app(qargc, qargv);
    QString title = job.Title;
    if (title.isEmpty())
        title = BackendOption(job.Options, QStringLiteral("document-name-supplied"));
    std::fprintf(stderr, "DEBUG: Tallowick: job %s of %s, %d copies, title \"%s\"\n",
                 job.JobId.toUtf8().constData(), d.User.Name.toUtf8().constData(), job.Copies,
                 title.toUtf8().constData());
    const QString folder = UserSpoolFolder(root, d.User.Uid);
    const TSpoolResult r = MakeSpoolJob(pdf, folder, JobBaseName(job.JobId), title, TW_SPOOL_DPI,
                                        [](int done, int total) {
                                            std::fprintf(stderr, "INFO: Tallowick: page %d of %d\n",
                                                         done, total);
                                            return !g_terminated;
                                        });
    if (r.Error == TSpoolError::Cancelled)
        return finish(TBackendStatus::Cancel, QString());
    if (!r.Ok()) {
        const bool retry = r.Error == TSpoolError::Write;
        return finish(retry ? TBackendStatus::Failed : TBackendStatus::Cancel, r.Message);
    }
    std::fprintf(stderr, "INFO: Tallowick: %d pages ready for %s\n", int(r.Job.EmfFiles.size()),
                 d.User.Name.toUtf8().constData());
    std::fprintf(stderr, "DEBUG: Tallowick: job file %s\n", r.JobFile.toUtf8().constData());
    return 0;
}
