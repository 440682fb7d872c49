// The CUPS backend "tallowick": its decisions as a table of cases, and the real backend in a
// private cupsd behind a "Tallowick" queue with the real PPD, printed to with lp.

#include "driver/U_BackendRules.h"
#include "driver/DriverFixtures.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "support/TestEnv.h"

#include "platform/gdi/Emf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw::test;

namespace {

std::optional<TLocalUser> fakeUsers(const QString& name)
{
    if (name == "root")
        return TLocalUser{"root", 0, 0, "/root"};
    if (name == "alice")
        return TLocalUser{"alice", 1000, 1000, "/home/alice"};
    if (name == "lp")
        return TLocalUser{"lp", 7, 7, "/var/spool/lpd"};
    if (name == "nobody")
        return TLocalUser{"nobody", 65534, 65534, "/nonexistent"};
    return std::nullopt;
}

const QString kLocal = QStringLiteral("job-originating-host-name=localhost");

TEST(DecideBackendJob, TableOfCases)
{
    struct Case {
        const char* name;
        QStringList args;
        bool accepted;
        TBackendStatus status;
        const char* reasonPart;
    } cases[] = {
        {"local user", {"12", "alice", "Report", "1", kLocal}, true, TBackendStatus::Ok, ""},
        {"root's own desktop", {"12", "root", "Report", "1", kLocal}, true, TBackendStatus::Ok, ""},
        {"job file argument", {"12", "alice", "Report", "2", kLocal, "/var/spool/cups/d00012-001"},
         true, TBackendStatus::Ok, ""},
        {"loopback address", {"3", "alice", "t", "1", "job-originating-host-name=127.0.0.1"}, true,
         TBackendStatus::Ok, ""},
        {"title with path characters", {"12", "alice", "../../etc/passwd", "1", kLocal}, true,
         TBackendStatus::Ok, ""},
        {"unknown user", {"12", "mallory", "Report", "1", kLocal}, false, TBackendStatus::Cancel,
         "no user of this machine"},
        {"remote user", {"12", "alice", "Report", "1", "job-originating-host-name=192.168.1.20"},
         false, TBackendStatus::Cancel, "came from 192.168.1.20"},
        {"remote host named like us",
         {"12", "alice", "Report", "1", "job-originating-host-name=localhost.evil.example"}, false,
         TBackendStatus::Cancel, "came from"},
        {"origin not given", {"12", "alice", "Report", "1", "number-up=1"}, false,
         TBackendStatus::Cancel, "does not say where"},
        {"system account", {"12", "lp", "Report", "1", kLocal}, false, TBackendStatus::Cancel,
         "system account"},
        {"nobody", {"12", "nobody", "Report", "1", kLocal}, false, TBackendStatus::Cancel,
         "system account"},
        {"empty user", {"12", "", "Report", "1", kLocal}, false, TBackendStatus::Cancel, "no user"},
        {"job id with a path", {"../12", "alice", "Report", "1", kLocal}, false,
         TBackendStatus::Cancel, "invalid job id"},
        {"job id zero", {"0", "alice", "Report", "1", kLocal}, false, TBackendStatus::Cancel,
         "invalid job id"},
        {"copies not a number", {"12", "alice", "Report", "x", kLocal}, false,
         TBackendStatus::Cancel, "copies"},
        {"too few arguments", {"12", "alice", "Report"}, false, TBackendStatus::Failed, "usage"},
    };
    for (const Case& c : cases) {
        const TBackendDecision d = DecideBackendJob(c.args, fakeUsers);
        EXPECT_EQ(d.Accepted(), c.accepted) << c.name << ": " << d.Reason.toStdString();
        EXPECT_EQ(int(d.Status), int(c.status)) << c.name;
        EXPECT_TRUE(d.Reason.contains(QLatin1String(c.reasonPart))) << c.name << ": "
                                                                     << d.Reason.toStdString();
        if (c.accepted) {
            EXPECT_EQ(d.User.Name, c.args[1]) << c.name;
            EXPECT_EQ(d.Job.Title, c.args[2]) << c.name;
        }
    }
}

TEST(DecideBackendJob, FileNamesNeverComeFromTheJob)
{
    const TBackendDecision d =
        DecideBackendJob({"77", "alice", "../../x/../y", "1", kLocal}, fakeUsers);
    ASSERT_TRUE(d.Accepted());
    const QString base = JobBaseName(d.Job.JobId);
    EXPECT_TRUE(QRegularExpression("^job-77-[0-9a-f]{8}$").match(base).hasMatch())
        << base.toStdString();
    EXPECT_NE(JobBaseName("77"), JobBaseName("77"));
    EXPECT_EQ(UserSpoolFolder("/var/spool/tallowick/", 1000), "/var/spool/tallowick/1000");
}

TEST(BackendOption, QuotedAndMissingValues)
{
    const QString opts = "a=1 job-originating-host-name=localhost title='x y' b=\"q r\"";
    EXPECT_EQ(BackendOption(opts, "job-originating-host-name"), "localhost");
    EXPECT_EQ(BackendOption(opts, "b"), "q r");
    EXPECT_EQ(BackendOption(opts, "missing"), "");
    for (const char* local : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
        EXPECT_TRUE(IsLocalOrigin(local)) << local;
    for (const char* remote : {"", "10.0.0.1", "127.0.0.1.evil", "printhost", "::2"})
        EXPECT_FALSE(IsLocalOrigin(remote)) << remote;
}

// ---------------------------------------------------------------------------------------------
// The real backend behind the real queue.

class BackendQueue : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        server_.reset();
        QDir(spoolRoot_).removeRecursively();
    }

    void SetUp() override
    {
        CupsServer::Options o;
        o.PrivateServerBin = true;
        if (!server_) {
            // Not under the test's private TMPDIR: the backend, started by cupsd, must reach it.
            spoolRoot_ = QStringLiteral("/tmp/tw-tallowick-spool-%1").arg(::getpid());
            QDir(spoolRoot_).removeRecursively();
            o.ChildEnvironment.insert("TALLOWICK_SPOOL_DIR", spoolRoot_);
            server_ = std::make_unique<CupsServer>(o);
            server_->installBackend("tallowick", binPath("tallowick"), true);
            server_->addQueueWithUri("Tallowick", sourceDir() + "/driver/tallowick.ppd",
                                     "tallowick:/");
        }
        ASSERT_TRUE(dir.isValid());
        userFolder = UserSpoolFolder(spoolRoot_, ::geteuid());
    }

    QStringList jobFiles() const
    {
        return QDir(userFolder).entryList({"*.ini"}, QDir::Files, QDir::Name);
    }

    static std::unique_ptr<CupsServer> server_;
    static QString spoolRoot_;
    QTemporaryDir dir;
    QString userFolder;
};

std::unique_ptr<CupsServer> BackendQueue::server_;
QString BackendQueue::spoolRoot_;

TEST_F(BackendQueue, PrintedPdfBecomesTheUsersJob)
{
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(MakeTestPdf(pdf));
    const QStringList before = jobFiles();
    QString out;
    const int id = server_->submit("Tallowick", pdf, {"-t", "../../etc/Quarterly report"}, &out);
    ASSERT_GT(id, 0) << out.toStdString();
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << server_->errorLogTail().toStdString();

    // The user's own folder, 0700.
    struct stat st {};
    ASSERT_EQ(::stat(userFolder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QStringList jobs = jobFiles();
    for (const QString& b : before)
        jobs.removeAll(b);
    ASSERT_EQ(jobs.size(), 1) << server_->errorLogTail().toStdString();
    EXPECT_TRUE(jobs[0].startsWith(QStringLiteral("job-%1-").arg(id))) << jobs[0].toStdString();
    // Nothing was written anywhere the title points to.
    EXPECT_FALSE(QFileInfo::exists(spoolRoot_ + "/etc"));
    EXPECT_EQ(QDir(spoolRoot_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QString::number(::geteuid())});

    QFile f(QDir(userFolder).filePath(jobs[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("Name=../../etc/Quarterly report\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pages=3\r\n"));
    EXPECT_TRUE(text.contains("Page2_Orientation=2\r\n"));
    const QString pdfCopy = text.section("[PDF]\r\nFile0=", 1).section("\r\n", 0, 0);
    EXPECT_EQ(pdfPageCount(pdfCopy), 3);
    for (int i = 0; i < 3; ++i) {
        const QString emf = text.section(QStringLiteral("File%1=").arg(i), 1).section("\r\n", 0, 0);
        EXPECT_TRUE(emf.startsWith(userFolder + "/")) << emf.toStdString();
        const double c = GrayCorrelation(PopplerPage(pdf, i, 600), gdi::RenderEmfFileToImage(emf, 600));
        std::printf("lp page %d: gray correlation thumbnail vs poppler %.4f\n", i + 1, c);
        EXPECT_GT(c, 0.9) << "page " << i + 1;
        ASSERT_EQ(::stat(emf.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u) << "page files are the user's alone";
    }
}

TEST_F(BackendQueue, RefusedJobsAreLoggedAndLeaveNothing)
{
    const QString pdf = dir.filePath("ok.pdf");
    ASSERT_TRUE(MakeTestPdf(pdf));
    const QString damaged = dir.filePath("damaged.pdf");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer garbage");
    }
    struct Case {
        const char* name;
        QString file;
        QStringList lpArgs;
        const char* logged;
    } cases[] = {
        {"unknown user", pdf, {"-U", "nosuchuser-tw"}, "is no user of this machine"},
        {"damaged PDF", damaged, {"-o", "document-format=application/pdf"}, "Tallowick: the PDF document"},
    };
    for (const Case& c : cases) {
        const QStringList before = QDir(userFolder).entryList(QDir::Files);
        QString out;
        const int id = server_->submit("Tallowick", c.file, c.lpArgs, &out);
        ASSERT_GT(id, 0) << c.name << ": " << out.toStdString();
        const int state = server_->waitForJob(id);
        EXPECT_TRUE(state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
            << c.name << ": state " << state;
        // The reason reaches cupsd as the job's message (lpstat, the desktop's print queue).
        const QString message = server_->jobAttributes(id).value("job-printer-state-message");
        EXPECT_TRUE(message.contains(QLatin1String(c.logged)))
            << c.name << ": " << message.toStdString();
        EXPECT_EQ(QDir(userFolder).entryList(QDir::Files), before) << c.name;
    }
}

// The desktop side: a job printed while no session runs waits in the folder; the session
// agent, started as at login, opens it in the program (offscreen here) with VPD_TEMP set, and
// the program's window closing takes the job's files with it.
TEST_F(BackendQueue, SessionAgentOpensWaitingJobsInTheProgram)
{
    const QString pdf = dir.filePath("waiting.pdf");
    ASSERT_TRUE(MakeTestPdf(pdf));
    const int id = server_->submit("Tallowick", pdf, {"-t", "Waiting job"});
    ASSERT_GT(id, 0);
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED);
    QStringList waiting = QDir(userFolder).entryList({QStringLiteral("job-%1-*").arg(id)}, QDir::Files);
    ASSERT_EQ(waiting.size(), 5) << waiting.join(' ').toStdString(); // job file, PDF, 3 pages

    const QString shot = dir.filePath("window.png");
    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALLOWICK_SPOOL_DIR", spoolRoot_);
    env.insert("TALLOWICK_PROGRAM", binPath("twprinter"));
    env.insert("TW_SCREENSHOT", shot);
    agent.setProcessEnvironment(env);
    agent.setProcessChannelMode(QProcess::ForwardedChannels);
    agent.start(binPath("twp-session-agent"), {});
    ASSERT_TRUE(agent.waitForStarted());
    // The program loads the pages, takes its picture and closes, deleting the job's files.
    const bool closed = QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(shot) &&
                   QDir(userFolder).entryList({QStringLiteral("job-%1-*").arg(id)}, QDir::Files).isEmpty();
        },
        120000);
    ASSERT_TRUE(closed) << "left: "
                        << QDir(userFolder).entryList(QDir::Files).join(' ').toStdString();
    const QImage window(shot);

    // A job printed while the agent runs opens as soon as the backend has written it.
    ASSERT_TRUE(QFile::remove(shot));
    const int next = server_->submit("Tallowick", pdf, {"-t", "Second job"});
    ASSERT_GT(next, 0);
    ASSERT_EQ(server_->waitForJob(next), IPP_JSTATE_COMPLETED);
    const bool opened = QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(shot) &&
                   QDir(userFolder).entryList({QStringLiteral("job-%1-*").arg(next)}, QDir::Files).isEmpty();
        },
        120000);
    agent.kill();
    agent.waitForFinished();
    EXPECT_TRUE(opened);
    ASSERT_FALSE(window.isNull());
    if (const QString shots = qEnvironmentVariable("TW_DRIVER_SHOTS"); !shots.isEmpty())
        window.save(shots + "/issue14-window.png");
    // The thumbnails are on it: the grid is not one flat colour.
    QSet<QRgb> colours;
    for (int y = window.height() / 4; y < window.height() * 3 / 4; y += 7)
        for (int x = window.width() / 4; x < window.width() * 3 / 4; x += 7)
            colours.insert(window.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

} // namespace
