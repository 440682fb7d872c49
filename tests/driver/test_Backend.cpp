// The CUPS backend "tallowick": its decisions as a table of cases, and the real backend in a
// private cupsd behind a "Tallowick" queue with the real PPD, printed to with lp.

#include "driver/U_BackendRules.h"
#include "driver/DriverFixtures.h"
#include "services/CupsServer.h"
#include "services/LocalUser.h"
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
        // Every job of this table was authenticated as the user it names (peer credentials).
        TBackendAuth auth;
        if (c.args.size() > 1) {
            auth.User = c.args[1];
            if (const auto u = fakeUsers(c.args[1]))
                auth.Uid = u->Uid;
        }
        const TBackendDecision d = DecideBackendJob(c.args, auth, fakeUsers);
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

// The user a job names is whatever the client put into its request; only the one cupsd
// authenticated counts.
TEST(DecideBackendJob, OnlyTheAuthenticatedUsersJob)
{
    struct Case {
        const char* name;
        const char* jobUser;
        TBackendAuth auth;
        bool accepted;
        const char* reasonPart;
    } cases[] = {
        {"own job by peer credentials", "alice", {"alice", 1000}, true, ""},
        {"own job by password or certificate", "alice", {"alice", std::nullopt}, true, ""},
        {"root by its local certificate", "root", {"root", std::nullopt}, true, ""},
        {"root by peer credentials", "root", {"root", 0}, true, ""},
        {"not authenticated", "alice", {"", std::nullopt}, false, "not authenticated"},
        {"not authenticated, uid given", "alice", {"", 1000}, false, "not authenticated"},
        {"another user's name", "alice", {"bob", 1001}, false, "submitted by \"bob\""},
        {"root's name by a user", "root", {"bob", 1001}, false, "submitted by \"bob\""},
        {"peer of another id", "alice", {"alice", 1001}, false, "user id 1001"},
        {"root's name from a user's socket", "root", {"root", 1001}, false, "user id 1001"},
        {"unreadable peer id", "alice", {"alice", uid_t(-1)}, false, "user id"},
        {"name differing in case", "alice", {"Alice", 1000}, false, "submitted by"},
    };
    for (const Case& c : cases) {
        const TBackendDecision d =
            DecideBackendJob({"5", c.jobUser, "t", "1", kLocal}, c.auth, fakeUsers);
        EXPECT_EQ(d.Accepted(), c.accepted) << c.name << ": " << d.Reason.toStdString();
        EXPECT_TRUE(d.Reason.contains(QLatin1String(c.reasonPart)))
            << c.name << ": " << d.Reason.toStdString();
        if (!c.accepted)
            EXPECT_EQ(int(d.Status), int(TBackendStatus::Cancel)) << c.name;
    }
}

TEST(DecideBackendJob, FileNamesNeverComeFromTheJob)
{
    const TBackendDecision d = DecideBackendJob({"77", "alice", "../../x/../y", "1", kLocal},
                                                {"alice", 1000}, fakeUsers);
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
            o.StockPolicies = true;
            server_ = std::make_unique<CupsServer>(o);
            server_->installBackend("tallowick", binPath("tallowick"), true);
            const QStringList options =
                PackageQueueOptions(sourceDir() + "/driver/debian/postinst");
            ASSERT_TRUE(options.contains("printer-op-policy=authenticated"))
                << options.join(' ').toStdString();
            server_->addQueueWithUri("Tallowick", sourceDir() + "/driver/tallowick.ppd",
                                     "tallowick:/", options);
            // The same queue without the package's options: cupsd takes any user name.
            server_->addQueueWithUri("TallowickOpen", sourceDir() + "/driver/tallowick.ppd",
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
    // Junk sent as a PDF is refused at its header, not after all of it is read.
    const QString junk = dir.filePath("junk.pdf");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'j');
        for (int i = 0; i < 8; ++i)
            f.write(block);
    }
    struct Case {
        const char* name;
        const char* queue;
        QString file;
        QStringList lpArgs;
        const char* logged;
    } cases[] = {
        {"junk sent as a PDF", "Tallowick", junk, {"-o", "document-format=application/pdf"},
         "Tallowick: the job is not a PDF document"},
        {"damaged PDF", "Tallowick", damaged, {"-o", "document-format=application/pdf"},
         "Tallowick: the PDF document"},
        {"queue taking any name", "TallowickOpen", pdf, {}, "was not authenticated"},
        {"any name, unknown user", "TallowickOpen", pdf, {"-U", "nosuchuser-tw"},
         "was not authenticated"},
    };
    for (const Case& c : cases) {
        const QStringList before = QDir(userFolder).entryList(QDir::Files);
        QString out;
        const int id = server_->submit(c.queue, c.file, c.lpArgs, &out);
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

// Another local user of the machine, printing to the queue as the package makes it: a job can
// name anybody, but it reaches only the folder of the user who really printed it, and nothing
// of it is read as root.
TEST_F(BackendQueue, JobsReachOnlyTheFolderOfTheUserWhoPrinted)
{
    if (!LocalUser::canCreate())
        GTEST_SKIP() << "making local users needs root";
    LocalUser first("a"), second("b");
    // Where the second user may read it.
    const QString pdf = server_->root() + "/tmp/shared-" + QString::number(::getpid()) + ".pdf";
    ASSERT_TRUE(MakeTestPdf(pdf));
    ::chmod(pdf.toLocal8Bit().constData(), 0644);
    const QString firstFolder = UserSpoolFolder(spoolRoot_, first.uid());
    const QString secondFolder = UserSpoolFolder(spoolRoot_, second.uid());
    const QString rootFolder = UserSpoolFolder(spoolRoot_, 0);
    auto files = [](const QString& folder) { return QDir(folder).entryList(QDir::Files); };
    // The uid the backend says it read and converted the job as.
    auto convertedAs = [](const QStringList& log) -> long {
        static const QRegularExpression re("read and converted as uid (\\d+)");
        for (const QString& line : log)
            if (const auto m = re.match(line); m.hasMatch())
                return m.captured(1).toLong();
        return -1;
    };

    struct Case {
        const char* name;
        const LocalUser* by;   ///< nullptr: the test's own user (root)
        QStringList lpArgs;
        QString arrivesIn;     ///< empty: refused
        long convertedBy;      ///< the uid that read the job, -1 any non-zero one
    } cases[] = {
        {"second user as the first", &second, {"-U", first.name()}, {}, 0},
        {"second user as root", &second, {"-U", "root"}, {}, 0},
        {"second user's own job", &second, {}, secondFolder, long(second.uid())},
        {"first user's own job", &first, {}, firstFolder, long(first.uid())},
        {"root's own job", nullptr, {}, rootFolder, -1},
    };
    for (const Case& c : cases) {
        const QMap<QString, QStringList> before = {{firstFolder, files(firstFolder)},
                                                   {secondFolder, files(secondFolder)},
                                                   {rootFolder, files(rootFolder)}};
        QString out;
        const QStringList args = QStringList{"-t", c.name} + c.lpArgs;
        const int id = c.by ? server_->submitAs(c.by->name(), "Tallowick", pdf, args, &out)
                            : server_->submit("Tallowick", pdf, args, &out);
        if (c.arrivesIn.isEmpty()) {
            // cupsd refuses the submission itself, or the backend ends the job with its reason.
            if (id > 0) {
                const int state = server_->waitForJob(id);
                EXPECT_TRUE(state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
                    << c.name << ": state " << state;
            } else {
                EXPECT_TRUE(out.contains("Unauthorized") || out.contains("Forbidden"))
                    << c.name << ": " << out.toStdString();
            }
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                EXPECT_EQ(files(it.key()), it.value()) << c.name << ": " << it.key().toStdString();
            continue;
        }
        ASSERT_GT(id, 0) << c.name << ": " << out.toStdString();
        ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED)
            << c.name << "\n" << server_->jobLog(id).join('\n').toStdString();
        const QStringList arrived =
            QDir(c.arrivesIn).entryList({QStringLiteral("job-%1-*").arg(id)}, QDir::Files);
        EXPECT_EQ(arrived.size(), 5) << c.name << ": " << arrived.join(' ').toStdString();
        const uid_t owner = c.by ? c.by->uid() : 0;
        for (const QString& f : arrived) {
            struct stat st {};
            ASSERT_EQ(::lstat(QDir(c.arrivesIn).filePath(f).toLocal8Bit().constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << ": " << f.toStdString();
            EXPECT_EQ(st.st_uid, owner) << c.name << ": " << f.toStdString();
            EXPECT_EQ(st.st_mode & 077, 0u) << c.name << ": " << f.toStdString();
        }
        // The job file names the files where they are now.
        if (const QStringList ini = QDir(c.arrivesIn).entryList({QStringLiteral("job-%1-*.ini").arg(id)});
            ini.size() == 1) {
            QFile jf(QDir(c.arrivesIn).filePath(ini[0]));
            ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(jf.readAll());
            EXPECT_TRUE(text.contains("File0=" + c.arrivesIn + "/job-")) << text.toStdString();
            EXPECT_TRUE(text.contains("[PDF]\r\nFile0=" + c.arrivesIn + "/job-")) << text.toStdString();
        }
        const long uid = convertedAs(server_->jobLog(id));
        EXPECT_GT(uid, 0) << c.name << ": the job was read as root";
        if (c.convertedBy >= 0)
            EXPECT_EQ(uid, c.convertedBy) << c.name;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() != c.arrivesIn)
                EXPECT_EQ(files(it.key()), it.value()) << c.name << ": " << it.key().toStdString();
        }
    }
    // Nothing of a conversion stays behind in the spool folder.
    EXPECT_TRUE(QDir(spoolRoot_).entryList({".convert-*", ".new-*"}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    QFile::remove(pdf);
    QDir(firstFolder).removeRecursively();
    QDir(secondFolder).removeRecursively();
}

// A folder under a user's id that another user made is never taken over.
TEST_F(BackendQueue, FolderOfAnotherOwnerIsLeftAlone)
{
    if (!LocalUser::canCreate())
        GTEST_SKIP() << "making local users needs root";
    LocalUser maker("m"), printer("p");
    const QString pdf = server_->root() + "/tmp/own-" + QString::number(::getpid()) + ".pdf";
    ASSERT_TRUE(MakeTestPdf(pdf));
    ::chmod(pdf.toLocal8Bit().constData(), 0644);
    const QString folder = UserSpoolFolder(spoolRoot_, printer.uid());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), maker.uid(), maker.gid()), 0);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);

    QString out;
    const int id = server_->submitAs(printer.name(), "Tallowick", pdf, {}, &out);
    ASSERT_GT(id, 0) << out.toStdString();
    const int state = server_->waitForJob(id);
    EXPECT_TRUE(state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) << state;
    EXPECT_TRUE(server_->jobAttributes(id).value("job-printer-state-message").contains("belongs to"))
        << server_->jobLog(id).join('\n').toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_uid, maker.uid());
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QDir(folder).removeRecursively();
    QFile::remove(pdf);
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
