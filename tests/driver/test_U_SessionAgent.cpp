// The session agent inside the test process: a spool folder that does not exist yet, a job that
// arrives later, links and half-written files, each job opened once.

#include "driver/U_SessionAgent.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace
