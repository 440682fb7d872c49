#include "app/U_SingleInstance.h"

#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

bool IsHandOverArgument(const QString& FirstArg)
{
    if (FirstArg.isEmpty())
        return false;
    for (const char* sw : {"/restore", "-restore", "/co", "-co"})
        if (FirstArg.compare(QLatin1String(sw), Qt::CaseInsensitive) == 0)
            return false;
    // A folder is no job; the window would report it as missing, but it is no print job either.
    return !QFileInfo(FirstArg).isDir();
}

QString JobListKey() { return QString::fromLatin1(TWPRINTER_KEY) + QStringLiteral("\\JobList"); }

QString HandOverValueName(double Time)
{
    // QString::number is the C locale's form: no group separator, "." before the fraction.
    return QString::number(Time, 'g', 15);
}

double ParseHandOverValueName(const QString& Name, const QLocale& Locale)
{
    // Digits with at most one separator before the fraction; anything else (group separators,
    // blanks, exponents) is no name a sender ever wrote in the fixed or the comma form.
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]+([.,][0-9]+)?$"));
    if (plain.match(Name).hasMatch()) {
        QString c = Name;
        c.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double t = c.toDouble(&ok);
        if (ok)
            return t;
    }
    QLocale loc = Locale;
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double t = loc.toDouble(Name, &ok);
    return ok ? t : -1;
}

bool AcceptHandOverValue(const QString& Name, double CutOff, bool KnownAtLaunch,
                         const QLocale& Locale)
{
    const double t = ParseHandOverValueName(Name, Locale);
    if (!(t > -1))
        return false;
    return t > CutOff || !KnownAtLaunch;
}

QSet<QString> SnapshotJobListNames()
{
    QSet<QString> names;
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) != reg::ERROR_SUCCESS)
        return names;
    for (const QString& n : key.valueNames())
        names.insert(n.toLower());
    return names;
}

bool HandOverJob(const QString& JobFile)
{
    double t = DateTimeToDouble(tw::Now());
    QString name = HandOverValueName(t);
    // Two senders within one tick of the clock would write the same name and one job would be
    // lost: step on to the next free name (the hand-over lock keeps this check honest).
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) == reg::ERROR_SUCCESS) {
        for (int i = 0; i < 100000 && key.valueExists(name); ++i) {
            t += 1e-10;
            name = HandOverValueName(t);
        }
        key.close();
    }
    const bool written = RegWriteString(reg::HKEY_CURRENT_USER, JobListKey(), name, JobFile);
    shell::GlobalAddAtom(QString::fromLatin1(TW_NEWINST_ATOM));
    return written;
}

namespace {

TTakenJobs takeLocked(double CutOff, QSet<QString>& KnownAtLaunch)
{
    TTakenJobs taken;
    reg::Key key;
    const reg::LONG opened =
        key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ | reg::KEY_SET_VALUE);
    if (opened != reg::ERROR_SUCCESS) {
        // No key: nothing was ever handed over. Any other answer is the store failing now.
        taken.Left = opened != reg::ERROR_FILE_NOT_FOUND;
        if (taken.Left)
            WriteDebugLog(QStringLiteral("Job list not readable now: error %1").arg(opened));
        return taken;
    }
    taken.KeyOpened = true;
    reg::LONG listed = reg::ERROR_SUCCESS;
    const QStringList names = key.valueNames(&listed);
    if (listed != reg::ERROR_SUCCESS && listed != reg::ERROR_NO_MORE_ITEMS) {
        taken.Left = true;
        WriteDebugLog(QStringLiteral("Job list not readable now: error %1").arg(listed));
    }
    for (const QString& name : names) {
        reg::DWORD type = 0;
        QByteArray data;
        const reg::LONG read = key.queryValue(name, type, data);
        if (read != reg::ERROR_SUCCESS && read != reg::ERROR_FILE_NOT_FOUND) {
            // A store that cannot answer now has not said the value is empty: it waits for
            // the next poll rather than being dropped with its job.
            taken.Left = true;
            WriteDebugLog(QStringLiteral("Hand-over value %1 not readable now: error %2")
                              .arg(name)
                              .arg(read));
            continue;
        }
        QString job;
        if (read == reg::ERROR_SUCCESS && (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ))
            job = reg::SzFromBytes(data);
        const bool accepted =
            !job.isEmpty()
            && AcceptHandOverValue(name, CutOff, KnownAtLaunch.contains(name.toLower()));
        // A job is taken only with its value gone, or the next poll would read it again.
        const reg::LONG deleted = key.deleteValue(name);
        if (deleted != reg::ERROR_SUCCESS && deleted != reg::ERROR_FILE_NOT_FOUND) {
            taken.Left = true;
            WriteDebugLog(QStringLiteral("Hand-over value %1 not deleted now: error %2")
                              .arg(name)
                              .arg(deleted));
            continue;
        }
        if (accepted && deleted == reg::ERROR_SUCCESS)
            taken.Jobs.append(job);
        else if (!accepted)
            WriteDebugLog(QStringLiteral("Hand-over value dropped: %1").arg(name));
    }
    // A value left for the next poll is the same value then, not a stale one of an earlier run.
    if (!taken.Left)
        KnownAtLaunch.clear();
    return taken;
}

} // namespace

TTakenJobs TakeHandedOverJobs(double CutOff, QSet<QString>& KnownAtLaunch)
{
    shell::NamedLock lock(QString::fromLatin1(TW_HANDOVER_LOCK));
    return takeLocked(CutOff, KnownAtLaunch);
}

QStringList PassOnPendingJobs(int Mutex, const QStringList& Held, double CutOff,
                              QSet<QString>& KnownAtLaunch,
                              const std::function<bool(const QString&)>& StartInstance)
{
    shell::NamedLock lock(QString::fromLatin1(TW_HANDOVER_LOCK));
    if (Mutex != shell::INVALID_HANDLE_VALUE)
        shell::CloseHandle(Mutex);
    const QString atomName = QString::fromLatin1(TW_NEWINST_ATOM);
    const TTakenJobs waiting = takeLocked(CutOff, KnownAtLaunch);
    for (qsizetype i = 0; i < waiting.Jobs.size(); ++i)
        shell::GlobalDeleteAtom(shell::GlobalFindAtom(atomName));
    const QStringList jobs = Held + waiting.Jobs;
    if (jobs.isEmpty())
        return {};
    WriteDebugLog(QStringLiteral("Passing on %1 job(s) that arrived while closing").arg(jobs.size()));
    // The new window takes the first job from its command line and the others from JobList;
    // they are fresh for it. When it cannot be started they wait for the next start.
    const bool started = StartInstance(jobs.first());
    for (qsizetype i = started ? 1 : 0; i < jobs.size(); ++i)
        HandOverJob(jobs.at(i));
    if (!started)
        WriteDebugLog(QStringLiteral("Starting a new window failed; jobs left in JobList"));
    return jobs;
}

int OtherInstanceCount()
{
    const QString self = shell::GetModuleFileName();
    const qint64 pid = QCoreApplication::applicationPid();
    int count = 0;
    for (const shell::ProcessEntry& p : shell::EnumProcesses())
        if (p.Pid != pid && !self.isEmpty() && p.ExePath == self)
            ++count;
    return count;
}
