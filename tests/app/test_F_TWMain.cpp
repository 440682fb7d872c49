// The main window's hand-over poll on the offscreen platform, with the real registry store and
// atoms: jobs wait for a running output, and a closing window takes none.
#include "app/F_TWMain.h"
#include "app/U_SingleInstance.h"
#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kAtom = TW_NEWINST_ATOM;

class RecordingMain : public TfrmTWMain {
public:
    QStringList read;
    bool ReadJobFile(const QString& AFileName, bool ALoadNow) override
    {
        read.append(AFileName);
        return TfrmTWMain::ReadJobFile(AFileName, ALoadNow);
    }
};

QStringList pendingValues()
{
    reg::Key key;
    if (key.open(reg::HKEY_CURRENT_USER, JobListKey(), reg::KEY_READ) != reg::ERROR_SUCCESS)
        return {};
    return key.valueNames();
}

QString makeJob(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[Spool]\r\nType=EMF\r\n"); // a job of no pages, which the reader accepts
    return path;
}

void processEventsUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(MainWindow, HandOverWaitsWhileAnOutputRuns)
{
    QTemporaryDir dir;
    const QString a = makeJob(dir, "a.ini"), b = makeJob(dir, "b.ini");
    RecordingMain w;
    w.show();

    HandOverJob(a);
    w.AtomTimerTimer();
    EXPECT_EQ(w.read, QStringList{a});
    EXPECT_EQ(shell::GlobalFindAtom(kAtom), 0);
    EXPECT_TRUE(pendingValues().isEmpty());

    w.BeginWork(true, "Printing...", true);
    HandOverJob(b);
    w.AtomTimerTimer();
    EXPECT_EQ(w.read, QStringList{a}) << "no job may load while printing";
    EXPECT_EQ(w.HeldJobs(), QStringList{b});
    EXPECT_EQ(shell::GlobalFindAtom(kAtom), 0); // taken: it is this window's now
    EXPECT_TRUE(pendingValues().isEmpty());

    w.EndWork();
    processEventsUntil([&] { return w.read.size() == 2; });
    EXPECT_EQ(w.read, (QStringList{a, b}));
    EXPECT_TRUE(w.HeldJobs().isEmpty());
    EXPECT_EQ(w.JobList(), (QStringList{a, b}));
}

TEST(MainWindow, StaleValuesAreDroppedButAFreshOneWithAnEarlierClockIsRead)
{
    QTemporaryDir dir;
    const QString stale = makeJob(dir, "stale.ini"), setBack = makeJob(dir, "setback.ini");
    const QDateTime now(QDate(2026, 10, 25), QTime(2, 30)); // Berlin's clocks go back at 3:00
    const tw::TClockOverride clock(now);
    const double dayAgo = DateTimeToDouble(now.addDays(-1));
    RegWriteString(reg::HKEY_CURRENT_USER, JobListKey(), HandOverValueName(dayAgo), stale);
    shell::GlobalAddAtom(kAtom);

    RecordingMain w;
    // Written after the window's creation, by a sender whose clock is a day behind.
    RegWriteString(reg::HKEY_CURRENT_USER, JobListKey(), HandOverValueName(dayAgo + 1e-6), setBack);
    shell::GlobalAddAtom(kAtom);
    w.AtomTimerTimer();
    EXPECT_EQ(w.read, QStringList{setBack});
    EXPECT_TRUE(pendingValues().isEmpty());
    // One reference per job read: the stale value's reference is left for the next poll.
    EXPECT_EQ(shell::GlobalAtomReferenceCount(kAtom), 1);
    w.AtomTimerTimer();
    EXPECT_EQ(shell::GlobalFindAtom(kAtom), 0);
    EXPECT_EQ(w.read, QStringList{setBack});
}

TEST(MainWindow, AClosingWindowTakesNoJob)
{
    QTemporaryDir dir;
    const QString c = makeJob(dir, "c.ini");
    RecordingMain w;
    w.show();
    w.close();
    HandOverJob(c);
    w.AtomTimerTimer();
    EXPECT_TRUE(w.read.isEmpty());
    EXPECT_EQ(pendingValues().size(), 1);
    EXPECT_EQ(shell::GlobalAtomReferenceCount(kAtom), 1);

    QStringList started;
    PassOnPendingJobs(shell::INVALID_HANDLE_VALUE, w.HeldJobs(), w.HandOverCutOff(),
                      w.JobListAtLaunch(), [&](const QString& job) {
                          started.append(job);
                          return true;
                      });
    EXPECT_EQ(started, QStringList{c});
    EXPECT_TRUE(pendingValues().isEmpty());
    EXPECT_EQ(shell::GlobalFindAtom(kAtom), 0);
}
