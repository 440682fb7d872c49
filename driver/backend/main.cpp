// The CUPS backend "tallowick": the end of the "Tallowick" queue. cupsd hands it each job as PDF
// (the queue's PPD asks for PDF whatever the program printed); the backend writes the job into
// the printing user's own spool folder, as that user, where the session agent opens it in
// Tallowick Printer. Every refusal goes to cupsd's log with its reason and ends the job with the
// matching backend status.
//
// Installed with mode 0700 so that cupsd runs it as root: only root can create the user's folder
// and then become the user. As root it only opens the job; the job is read and converted after
// root is given up (a job of root by an unprivileged account, copied over afterwards).

#include "driver/U_BackendRules.h"
#include "driver/U_SpoolJob.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// cupsd ends a cancelled job with SIGTERM: the pages written so far are removed before the
// backend ends, so a cancelled job leaves nothing in the user's folder.
volatile std::sig_atomic_t g_terminated = 0;
void onTerminate(int) { g_terminated = 1; }

// Far more than any printed document; a job beyond it is refused before it fills memory.
constexpr qint64 kMaxJobBytes = qint64(1) << 30;
// A PDF's header lies within its first kilobyte.
constexpr qsizetype kPdfHeaderWithin = 1024;
// One file of a job of root copied into root's folder: a page never comes near it.
constexpr qint64 kMaxHandOverBytes = qint64(4) << 30;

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

// Opens the spool root (making it the first time: root's, 0755, so that every user's agent can
// pass through to its own folder) and checks that nobody else can write in it: whoever could
// would put a link where a user's folder belongs. -1 with the reason.
int openSpoolRoot(const QString& root, QString* reason)
{
    const bool asRoot = ::geteuid() == 0;
    const QByteArray r = root.toLocal8Bit();
    const bool made = ::mkdir(r.constData(), 0755) == 0;
    if (!made && errno != EEXIST) {
        *reason = sysError("cannot create the spool folder", root);
        return -1;
    }
    const int rfd = ::open(r.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rfd < 0) {
        *reason = sysError("cannot open the spool folder", root);
        return -1;
    }
    if (made)
        ::fchmod(rfd, 0755);
    struct stat st {};
    if (::fstat(rfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022)) {
        *reason = QStringLiteral("the spool folder %1 must belong to %2 and be writable by it "
                                 "alone")
                      .arg(root, asRoot ? QStringLiteral("root") : QStringLiteral("the backend"));
        ::close(rfd);
        return -1;
    }
    return rfd;
}

QByteArray randomName(const char* prefix)
{
    return QByteArray(prefix) +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// A folder in the spool root that appears only once it has its owner and mode, so that no
// half-made folder is ever seen or left under a user's name. -1 with errno.
int makeOwnedFolder(int rfd, const QByteArray& name, uid_t uid, gid_t gid)
{
    const QByteArray temp = randomName(".new-");
    if (::mkdirat(rfd, temp.constData(), 0700) != 0)
        return -1;
    const int fd = ::openat(rfd, temp.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && (::geteuid() != 0 || ::fchown(fd, uid, gid) == 0) &&
              ::fchmod(fd, 0700) == 0 &&
              ::renameat2(rfd, temp.constData(), rfd, name.constData(), RENAME_NOREPLACE) == 0;
    const int saved = errno;
    if (!ok) {
        ::unlinkat(rfd, temp.constData(), AT_REMOVEDIR);
        if (fd >= 0)
            ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The user's folder in the spool root: made for the user (theirs, 0700) the first time, and
// taken only when it is the user's own. A folder of another owner under the user's id is left
// exactly as it is and the job refused: it is never handed over to the printing user.
bool prepareUserFolder(int rfd, const QString& root, const TLocalUser& user, QString* reason)
{
    const QString path = UserSpoolFolder(root, user.Uid);
    const QByteArray name = QByteArray::number(qulonglong(user.Uid));
    int ufd = ::openat(rfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (ufd < 0 && errno == ENOENT) {
        ufd = makeOwnedFolder(rfd, name, user.Uid, user.Gid);
        if (ufd < 0 && errno == EEXIST) // made meanwhile by a job of the same user
            ufd = ::openat(rfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (ufd < 0) {
        *reason = errno == ELOOP || errno == ENOTDIR
                      ? QStringLiteral("%1 is not a folder; it is left as it is").arg(path)
                      : sysError("cannot make the user's spool folder", path);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(ufd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != user.Uid) {
        *reason = QStringLiteral("the spool folder %1 belongs to user id %2, not to %3; it is left "
                                 "as it is")
                      .arg(path)
                      .arg(qulonglong(st.st_uid))
                      .arg(user.Name);
        ::close(ufd);
        return false;
    }
    // The user's own folder: others must not read the jobs in it.
    if (ok && (st.st_mode & 077))
        ok = ::fchmod(ufd, st.st_mode & 0700) == 0;
    ::close(ufd);
    if (!ok) {
        *reason = sysError("cannot make the user's spool folder private", path);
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
    if (::setuid(0) == 0 || ::geteuid() == 0 || ::getegid() == 0) {
        *reason = QStringLiteral("root could not be given up for %1").arg(user.Name);
        return false;
    }
    return true;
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
        // Whatever is sent to the queue must be a PDF, whose header lies in its first
        // kilobyte: anything else is refused there, not after a gigabyte.
        if (data->size() >= kPdfHeaderWithin && data->left(kPdfHeaderWithin).indexOf("%PDF-") < 0) {
            *reason = QStringLiteral("the job is not a PDF document");
            return false;
        }
    }
}

// Reads the job from fd and makes its files in `folder` (named there as in `namedFolder`), as
// the identity the process already is: never as root.
int convertJob(int fd, const TBackendJob& job, const TLocalUser& owner, const QString& folder,
               const QString& base, const QString& namedFolder, char* argv0)
{
    if (::geteuid() == 0)
        return finish(TBackendStatus::Failed, QStringLiteral("a job is never read as root"));
    std::fprintf(stderr, "DEBUG: Tallowick: job %s read and converted as uid %lu\n",
                 job.JobId.toUtf8().constData(), static_cast<unsigned long>(::geteuid()));
    QByteArray pdf;
    QString reason;
    const bool read = readAll(fd, &pdf, &reason);
    if (fd > 0)
        ::close(fd);
    if (!read)
        return finish(TBackendStatus::Cancel, reason);
    if (pdf.isEmpty())
        return finish(TBackendStatus::Cancel, QStringLiteral("the job is empty"));

    // What an earlier backend killed in the middle of a job (the out-of-memory killer) left.
    for (const QString& dead : RemoveDeadJobs(folder))
        std::fprintf(stderr, "INFO: Tallowick: removed what the dead job %s left\n", dead.toUtf8().constData());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    int qargc = 1;
    char* qargv[] = {argv0, nullptr};
    QGuiApplication app(qargc, qargv);
    QString title = job.Title;
    if (title.isEmpty())
        title = BackendOption(job.Options, QStringLiteral("document-name-supplied"));
    std::fprintf(stderr, "DEBUG: Tallowick: job %s of %s, %d copies, title \"%s\"\n",
                 job.JobId.toUtf8().constData(), owner.Name.toUtf8().constData(), job.Copies,
                 title.toUtf8().constData());
    TSpoolLimits limits;
    // A cancel from cupsd is heard between the drawings of a page, not only between pages.
    limits.Cancelled = [] { return g_terminated != 0; };
    const TSpoolResult r = MakeSpoolJob(pdf, folder, base, title, TW_SPOOL_DPI,
                                        [](int done, int total) {
                                            std::fprintf(stderr, "INFO: Tallowick: page %d of %d\n",
                                                         done, total);
                                            return !g_terminated;
                                        },
                                        namedFolder, limits);
    if (r.Error == TSpoolError::Cancelled)
        return finish(TBackendStatus::Cancel, QString());
    if (!r.Ok()) {
        const bool retry = r.Error == TSpoolError::Write;
        return finish(retry ? TBackendStatus::Failed : TBackendStatus::Cancel, r.Message);
    }
    std::fprintf(stderr, "INFO: Tallowick: %d pages ready for %s\n", int(r.Job.EmfFiles.size()),
                 owner.Name.toUtf8().constData());
    return 0;
}

void setUserEnvironment(const TLocalUser& user, const QString& home)
{
    const QByteArray h = home.toLocal8Bit(), name = user.Name.toUtf8();
    ::setenv("HOME", h.constData(), 1);
    ::setenv("USER", name.constData(), 1);
    ::setenv("LOGNAME", name.constData(), 1);
}

// Removes a folder and everything in it without following a link anywhere (the folder was
// writable by another identity).
void removeTree(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            QList<QByteArray> entries;
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    entries << QByteArray(e->d_name);
            }
            for (const QByteArray& e : entries) {
                if (::unlinkat(::dirfd(d), e.constData(), 0) != 0 && (errno == EISDIR || errno == EPERM))
                    removeTree(::dirfd(d), e.constData());
            }
            ::closedir(d);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Copies the job's files (regular files whose names start with `base`) from the conversion
// folder into the owner's folder as files of the owner's own; the job file comes last, and
// each file appears only once complete. Nothing of them is interpreted, only copied.
bool handOver(int fromFd, int toFd, const QByteArray& base, QString* reason)
{
    QList<QByteArray> names;
    {
        const int dfd = ::dup(fromFd);
        DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
        if (!d) {
            if (dfd >= 0)
                ::close(dfd);
            *reason = sysError("cannot list", QStringLiteral("the converted job"));
            return false;
        }
        while (dirent* e = ::readdir(d)) {
            const QByteArray n(e->d_name);
            if (n.startsWith(base + '_') || n == base + ".pdf" || n == base + ".ini")
                names << n;
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end(), [&base](const QByteArray& a, const QByteArray& b) {
        const bool ai = a == base + ".ini", bi = b == base + ".ini";
        return ai != bi ? bi : a < b;
    });
    if (names.isEmpty() || names.last() != base + ".ini") {
        *reason = QStringLiteral("the converted job has no job file");
        return false;
    }
    QList<QByteArray> done;
    auto undo = [&] {
        for (const QByteArray& n : done)
            ::unlinkat(toFd, n.constData(), 0);
    };
    char buf[65536];
    for (const QByteArray& n : names) {
        const QByteArray part = ".part-" + n;
        const int in = ::openat(fromFd, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (in >= 0)
                ::close(in);
            *reason = QStringLiteral("%1 of the converted job is not a file")
                          .arg(QString::fromLocal8Bit(n));
            undo();
            return false;
        }
        const int out = ::openat(toFd, part.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        qint64 total = 0;
        while (ok) {
            const ssize_t got = ::read(in, buf, sizeof buf);
            if (got == 0)
                break;
            if (got < 0) {
                ok = errno == EINTR;
                continue;
            }
            total += got;
            ok = total <= kMaxHandOverBytes && ::write(out, buf, size_t(got)) == got;
        }
        ::close(in);
        ok = ok && ::fsync(out) == 0;
        if (out >= 0)
            ::close(out);
        ok = ok && ::renameat2(toFd, part.constData(), toFd, n.constData(), RENAME_NOREPLACE) == 0;
        if (!ok) {
            *reason = sysError("cannot hand over", QString::fromLocal8Bit(n));
            ::unlinkat(toFd, part.constData(), 0);
            undo();
            return false;
        }
        done << n;
    }
    return true;
}

// A job of root: converted by an unprivileged account in a folder of its own, then copied into
// root's folder by the backend, which itself never reads the job.
int convertForRoot(int fd, const TBackendJob& job, const TLocalUser& owner, int rfd,
                   const QString& root, char* argv0)
{
    const std::optional<TLocalUser> worker = LookupLocalUser(QStringLiteral("nobody"));
    if (!worker || worker->Uid == 0 || worker->Gid == 0)
        return finish(TBackendStatus::Stop,
                      QStringLiteral("jobs of root are converted as \"nobody\", which this machine "
                                     "does not have"));
    const QByteArray workName = randomName(".convert-");
    const int wfd = makeOwnedFolder(rfd, workName, worker->Uid, worker->Gid);
    if (wfd < 0)
        return finish(TBackendStatus::Failed, sysError("cannot make a conversion folder in", root));
    const QString work = root + u'/' + QString::fromLatin1(workName);
    const QString base = JobBaseName(job.JobId);
    const QString folder = UserSpoolFolder(root, owner.Uid);

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(wfd);
        ::close(rfd);
        QString reason;
        if (!becomeUser(*worker, &reason))
            std::_Exit(finish(TBackendStatus::Failed, reason));
        setUserEnvironment(*worker, work);
        const QByteArray cache = (work + QStringLiteral("/.cache")).toLocal8Bit();
        ::setenv("XDG_CACHE_HOME", cache.constData(), 1);
        std::_Exit(convertJob(fd, job, owner, work, base, folder, argv0));
    }
    if (fd > 0)
        ::close(fd);
    int status = 0;
    int code = int(TBackendStatus::Failed);
    QString reason;
    if (child < 0) {
        reason = sysError("cannot start the conversion of", QStringLiteral("the job"));
    } else {
        bool forwarded = false;
        if (g_terminated) {
            ::kill(child, SIGTERM);
            forwarded = true;
        }
        for (;;) {
            if (::waitpid(child, &status, 0) == child)
                break;
            if (errno != EINTR) {
                status = -1;
                break;
            }
            if (g_terminated && !forwarded) {
                ::kill(child, SIGTERM);
                forwarded = true;
            }
        }
        if (status != -1 && WIFEXITED(status))
            code = WEXITSTATUS(status);
        else
            reason = QStringLiteral("the conversion of the job ended abnormally");
    }
    if (code == 0) {
        const QByteArray name = QByteArray::number(qulonglong(owner.Uid));
        const int ufd = ::openat(rfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (ufd < 0 || !handOver(wfd, ufd, base.toLocal8Bit(), &reason)) {
            if (reason.isEmpty())
                reason = sysError("cannot open", folder);
            code = int(TBackendStatus::Failed);
        } else {
            std::fprintf(stderr, "DEBUG: Tallowick: job %s handed over to %s\n",
                         job.JobId.toUtf8().constData(), folder.toUtf8().constData());
        }
        if (ufd >= 0)
            ::close(ufd);
    }
    ::close(wfd);
    removeTree(rfd, workName.constData());
    return finish(TBackendStatus(code), reason);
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
    const TBackendDecision d = DecideBackendJob(args, BackendAuthFromEnvironment(), LookupLocalUser);
    if (!d.Accepted())
        return finish(d.Status, d.Reason);
    const TBackendJob& job = d.Job;
    if (::geteuid() != 0 && (::geteuid() != d.User.Uid || d.User.Uid == 0))
        return finish(TBackendStatus::Stop,
                      QStringLiteral("the backend must run as root to spool for %1 (install it "
                                     "with mode 0700)")
                          .arg(d.User.Name));

    // Opened while the backend may still open cupsd's spool file; read only after root is
    // given up.
    int fd = 0;
    if (!job.File.isEmpty()) {
        fd = ::open(job.File.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return finish(TBackendStatus::Failed, sysError("cannot open", job.File));
    }

    const QString root = SpoolRoot();
    ::umask(077);
    QString reason;
    const int rfd = openSpoolRoot(root, &reason);
    if (rfd < 0)
        return finish(TBackendStatus::Failed, reason);
    if (!prepareUserFolder(rfd, root, d.User, &reason)) {
        ::close(rfd);
        return finish(TBackendStatus::Cancel, reason);
    }
    if (d.User.Uid == 0) {
        const int code = convertForRoot(fd, job, d.User, rfd, root, argv[0]);
        ::close(rfd);
        return code;
    }
    ::close(rfd);
    if (!becomeUser(d.User, &reason))
        return finish(TBackendStatus::Failed, reason);
    setUserEnvironment(d.User, d.User.Home);
    return convertJob(fd, job, d.User, UserSpoolFolder(root, d.User.Uid), JobBaseName(job.JobId),
                      QString(), argv[0]);
}
