#include "driver/U_SessionAgent.h"

#include "driver/U_SpoolJob.h"

#include "foundation/U_VirtualPrinter.h"
#include "platform/shell/Shell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace {
// A folder that does not exist yet cannot be watched; until it exists it is looked at on this
// beat (and the watcher of its parent wakes the agent sooner where it can).
constexpr int kPollMs = 2000;
// While jobs wait for the program started last to end or to open its window.
constexpr int kNextMs = 50;
} // namespace

TSessionAgent::TSessionAgent(const QString& folder, const QString& program, QObject* parent)
    : QObject(parent), fFolder(QDir::cleanPath(folder)), fProgram(program)
{
    connect(&fWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watch();
        Scan();
    });
    fPoll.setInterval(kPollMs);
    connect(&fPoll, &QTimer::timeout, this, [this] {
        watch();
        Scan();
    });
    fPoll.start();
    fNext.setInterval(kNextMs);
    fNext.setSingleShot(true);
    connect(&fNext, &QTimer::timeout, this, [this] { Scan(); });
    watch();
}

namespace {

// Started detached, a program is not our child: it has ended when it is gone, or when it is a
// zombie its new parent has not reaped yet.
bool ProcessEnded(qint64 APid)
{
    if (::kill(pid_t(APid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(512);
    const qsizetype close = line.lastIndexOf(')'); // the name may hold blanks and brackets
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

int TSessionAgent::Running()
{
    fStarted.removeIf(ProcessEnded);
    return int(fStarted.size());
}

bool TSessionAgent::mayStartAnother()
{
    const int running = Running();
    return running == 0 || (running == 1 && shell::MutexHeld(QString::fromLatin1(TW_INSTANCE_MUTEX)));
}

void TSessionAgent::watch()
{
    const QStringList watched = fWatcher.directories();
    if (QFileInfo(fFolder).isDir()) {
        if (!watched.contains(fFolder))
            fWatcher.addPath(fFolder);
    } else {
        const QString parent = QFileInfo(fFolder).absolutePath();
        if (QFileInfo(parent).isDir() && !watched.contains(parent))
            fWatcher.addPath(parent);
    }
}

int TSessionAgent::Scan()
{
    QDir dir(fFolder);
    if (!dir.exists())
        return 0;
    // A backend that was killed in the middle of a job left pages without a job file.
    RemoveDeadJobs(fFolder);
    // The backend writes the job file last and in one step; its page files are complete then.
    QFileInfoList jobs = dir.entryInfoList({QStringLiteral("job-*.ini")}, QDir::Files);
    std::sort(jobs.begin(), jobs.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified() ||
               (a.lastModified() == b.lastModified() && a.fileName() < b.fileName());
    });
    int started = 0;
    for (const QFileInfo& job : jobs) {
        const QString path = job.absoluteFilePath();
        // Only the user's own files: the folder is the user's, but a link could point anywhere.
        if (fOpened.contains(path) || job.isSymLink() || job.ownerId() != ::getuid())
            continue;
        if (!mayStartAnother()) {
            fNext.start();
            break;
        }
        fOpened.insert(path);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VPD_TEMP"), fFolder);
        QProcess p;
        p.setProgram(fProgram);
        p.setArguments({path});
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(fFolder);
        p.setStandardInputFile(QProcess::nullDevice());
        qint64 pid = 0;
        const bool ok = p.startDetached(&pid);
        if (ok && pid > 0)
            fStarted.append(pid);
        if (!ok)
            std::fprintf(stderr, "twp-session-agent: cannot start %s for %s\n",
                         qPrintable(fProgram), qPrintable(path));
        else
            ++started;
        emit JobOpened(path, ok);
    }
    return started;
}
