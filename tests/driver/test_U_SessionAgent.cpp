// The session agent inside the test process: a spool folder that does not exist yet, a job that
// arrives later, links and half-written files, each job opened once.

#include "driver/U_SessionAgent.h"
#include "foundation/U_VirtualPrinter.h"
#include "platform/shell/Shell.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST(SessionAgent, OpensEachFinishedJobOnceAsItArrives)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("1000");
    // The program is a stand-in that only records its argument and VPD_TEMP.
    const QString record = root.filePath("opened.txt");
    const QString program = root.filePath("fake-twprinter");
    ASSERT_TRUE(writeFile(program, QByteArray("#!/bin/sh\necho \"$1|$VPD_TEMP\" >> '") +
                                       record.toLocal8Bit() + "'\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TSessionAgent agent(folder, program);
    QStringList opened;
    QObject::connect(&agent, &TSessionAgent::JobOpened, [&](const QString& job, bool started) {
        EXPECT_TRUE(started) << job.toStdString();
        opened << job;
    });
    EXPECT_EQ(agent.Scan(), 0); // no folder yet

    ASSERT_TRUE(QDir().mkpath(folder));
    // Pages and a job file still being written (not yet renamed to .ini) are not jobs.
    ASSERT_TRUE(writeFile(folder + "/job-5-aaaa_0001.emf", "emf"));
    ASSERT_TRUE(writeFile(folder + "/job-5-aaaa.ini.Xy12Ab", "[Document]"));
    // A link is never followed, whatever it points to.
    ASSERT_TRUE(writeFile(root.filePath("elsewhere.ini"), "[Document]"));
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere.ini"), folder + "/job-6-link.ini"));
    ASSERT_TRUE(writeFile(folder + "/job-5-aaaa.ini", "[Document]"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 15000));
    EXPECT_EQ(opened, QStringList{folder + "/job-5-aaaa.ini"});
    EXPECT_EQ(agent.Scan(), 0) << "a job is opened once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, 10000));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll()).trimmed(),
              folder + "/job-5-aaaa.ini|" + folder);
}

// Many jobs at once open one window and are handed over one after another: never more than
// one program of the agent's besides the window. A stand-in program plays both: without a
// window (the instance mutex free) it holds the mutex as a window does until the test ends it,
// with one it records the job as a hand-over and ends.
TEST(SessionAgent, StartsOneProgramAtATime)
{
    struct Row {
        const char* Name;
        bool WindowOpen; // a window of the user's own is open before the jobs come
    } rows[] = {
        {"no window yet: the first job opens one, the rest are handed over", false},
        {"a window is open: every job is handed over", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath("1000");
        ASSERT_TRUE(QDir().mkpath(folder));
        const int jobs = 30;
        for (int i = 0; i < jobs; ++i)
            ASSERT_TRUE(writeFile(folder + QString("/job-%1-x.ini").arg(i, 3, 10, QChar('0')), "[Document]"));
        const QString log = root.filePath("log.txt");
        const QString stop = root.filePath("stop");
        const QString mutex = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tallowick/mutex." + TW_INSTANCE_MUTEX;
        const QString program = root.filePath("fake-twprinter");
        ASSERT_TRUE(writeFile(program, (QStringLiteral(
            "#!/bin/sh\n"
            "echo \"+ $1\" >> '%1'\n"
            "if flock -n -s '%3' true && ! flock -n -x '%3' true; then\n"
            "  sleep 0.05\n" // a window holds the mutex: hand over and end
            "else\n"
            "  flock -s '%3' sh -c 'while [ ! -e \"%2\" ]; do sleep 0.02; done'\n"
            "fi\n"
            "echo \"- $1\" >> '%1'\n").arg(log, stop, mutex)).toLocal8Bit()));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        shell::HANDLE window = shell::INVALID_HANDLE_VALUE;
        if (row.WindowOpen)
            window = shell::CreateMutex(TW_INSTANCE_MUTEX);
        {
            TSessionAgent agent(folder, program);
            int opened = 0;
            QObject::connect(&agent, &TSessionAgent::JobOpened, [&](const QString&, bool) { ++opened; });
            agent.Scan();
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened == jobs && agent.Running() <= 1; }, 120000))
                << opened << " of " << jobs << " opened";
            ASSERT_TRUE(writeFile(stop, "stop"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return agent.Running() == 0; }, 30000));
        }
        if (window != shell::INVALID_HANDLE_VALUE)
            shell::CloseHandle(window);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        int running = 0, most = 0, started = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith('+'))
                ++started, most = std::max(most, ++running);
            else if (line.startsWith('-'))
                --running;
        }
        EXPECT_EQ(started, jobs);
        EXPECT_LE(most, 2) << "programs running at once";
        EXPECT_EQ(running, 0);
    }
}

} // namespace
