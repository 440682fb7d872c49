// The update checker against a loopback fake of the update site over TLS: the control file's
// forms, the version comparison, the due rules with their registry bookkeeping, failures, plain
// http refused, and the writer.
#include "../stats/FakeHttpServer.h"
#include "TestTls.h"
#include "foundation/U_Clock.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/Guards.h"
#include "update/C_NetUpdater.h"
#include "update/U_UpdateMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

struct Outcome {
    int requests = 0;
    int reports = 0;
    int failures = 0;
    bool avail = false;
    QString reason;
    int code = -1;
};

// The program's clock during every test here: the due rule and the stored check time read it.
const QDateTime kNow(QDate(2026, 11, 3), QTime(14, 5, 6));

class NetUpdater : public ::testing::Test {
protected:
    tw::TClockOverride clock{kNow};
    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            started = true;
            U_TWFolders_Initialize();
            U_TWPrinterCommon_Initialize();
        }
        static int n = 0;
        key = QStringLiteral("Software\\Lumenvale\\UpdTest%1\\").arg(++n);
        up = std::make_unique<TNetUpdater>();
        up->SetStartDelay(0);
        up->SetSaveKey(key);
        up->SetControlFile(QStringLiteral("twprinter.htm"));
        up->SetDaysBetweenCheck(1);
        up->SetWebBaseForUpdateFiles(server.Url(QStringLiteral("/update")));
        up->OnUpdateCheckRequest = [this](QObject*, bool& can) {
            ++out.requests;
            can = allow;
        };
        up->OnUpdateCheckReport = [this](QObject*, bool avail) {
            ++out.reports;
            out.avail = avail;
        };
        up->OnUpdateCheckFailure = [this](QObject*, const QString& reason, int code) {
            ++out.failures;
            out.reason = reason;
            out.code = code;
        };
    }

    // One check to its end.
    void Check(bool force)
    {
        bool finished = false;
        auto c = QObject::connect(up.get(), &TNetUpdater::CheckFinished, [&] { finished = true; });
        up->CheckUpdate(force);
        ASSERT_TRUE(up->Checking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
        QObject::disconnect(c);
        EXPECT_FALSE(up->Checking());
    }

    void StoreLastCheck(const QDateTime& when, const QString& version)
    {
        const QString k = key.chopped(1);
        RegWriteDateTime(reg::HKEY_CURRENT_USER, k, QStringLiteral("NetUpdate_LastCheck"), when);
        RegWriteString(reg::HKEY_CURRENT_USER, k, QStringLiteral("NetUpdate_LastVersion"), version);
    }

    static const tw::test::TestCertificate& Certificate()
    {
        static QTemporaryDir dir;
        static const tw::test::TestCertificate cert = [] {
            tw::test::TestCertificate c = tw::test::MakeLoopbackCertificate(dir.path());
            THttpClient::SetCaFile(c.CertFile);
            return c;
        }();
        return cert;
    }

    FakeHttpServer server{Certificate().CertFile.toStdString(), Certificate().KeyFile.toStdString()};
    QString key;
    std::unique_ptr<TNetUpdater> up;
    Outcome out;
    bool allow = true;
};

} // namespace

TEST(ControlFile, FormsOfTheFirstLine)
{
    struct Case {
        const char* text;
        const char* version;
        QDateTime date; // invalid: none
        bool dateKept;  // the date stays as it was
    } cases[] = {
        {"1.5.0.0\t2024/05/17 10:20:30\r\n", "1.5.0.0", QDateTime({2024, 5, 17}, {10, 20, 30}), false},
        {"\r\n  \n1.5.0.0\t2024.05.17 10.20.30\n0.9\t2020/01/01 00:00:00", "1.5.0.0",
         QDateTime({2024, 5, 17}, {10, 20, 30}), false},
        {"01020C05=anything", "1.2.3.5", QDateTime(), false},
        {" zz = 1", "0.0.0.0", QDateTime(), false},
        {"2.1.0.7\t2024/13/40 99:00:00", "2.1.0.7", QDateTime(), false},
        {"3.0 final", "3.0 final", QDateTime(), true},
        {"\xEF\xBB\xBF" "4.0.0.1\t2025/01/02 03:04:05", "4.0.0.1", QDateTime({2025, 1, 2}, {3, 4, 5}), false},
        {"\n \n\t\n", "", QDateTime(), true},
    };
    const QDateTime before({2000, 1, 1}, {1, 2, 3});
    for (const Case& c : cases) {
        QString version = QStringLiteral("x");
        QDateTime date = before;
        ParseControlFile(ControlFileLines(QByteArray(c.text)), version, date);
        EXPECT_EQ(version, QString::fromUtf8(c.version)) << c.text;
        EXPECT_EQ(date, c.dateKept ? before : c.date) << c.text;
    }
    // UTF-16 with its byte-order mark.
    QString version;
    QDateTime date;
    const QString text = QStringLiteral("5.1\t2026/02/03 04:05:06");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    ParseControlFile(ControlFileLines(utf16), version, date);
    EXPECT_EQ(version, QStringLiteral("5.1"));
    EXPECT_EQ(date, QDateTime({2026, 2, 3}, {4, 5, 6}));
}

TEST(ControlFile, WrittenLineReadsBack)
{
    const QDateTime when({2026, 12, 26}, {17, 5, 9});
    const QString line = ControlFileLine(QStringLiteral("1.2.3.4"), when);
    QString version;
    QDateTime date;
    ParseControlFile({line}, version, date);
    EXPECT_EQ(version, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(date, when);
}

TEST(ControlFile, CompareVersions)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10", "1.9", 1},       {"2.0 beta", "2.0", 0},   {"1.2", "1.2.1", -1},
        {"1.2", "1.2.0", 0},      {"1.0.0.0", "1.0.0.0", 0}, {"2", "1.99.99", 1},
        {"v1.5", "1.5", 0},       {"", "0.0", 0},           {"", "0.1", -1},
        {"1.0.0.10", "1.0.0.9", 1}, {"99999999999.1", "0.1", 0},
    };
    for (const Case& c : cases) {
        const int r = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(VersionIntToStr(0x01020C05), QStringLiteral("1.2.3.5"));
    EXPECT_EQ(VersionIntToStr(0xFFFFFFFF), QStringLiteral("255.255.63.1023"));
}

TEST(ControlFile, AddressKeepsAGivenScheme)
{
    EXPECT_EQ(UpdateFileUrl(QStringLiteral("download.tallowick.example/update"), QStringLiteral("a.htm")),
              QStringLiteral("https://download.tallowick.example/update/a.htm"));
    EXPECT_EQ(UpdateFileUrl(QStringLiteral("http://127.0.0.1:8/update/"), QStringLiteral("a.htm")),
              QStringLiteral("http://127.0.0.1:8/update/a.htm"));
}

TEST_F(NetUpdater, FirstRunChecksAndRecordsTheCheck)
{
    server.SetDefault({200, "9.0.0.0\t2026/01/02 03:04:05\r\n"});
    Check(false);
    ASSERT_EQ(server.Count(), 1u);
    const auto r = server.Requests().front();
    EXPECT_EQ(r.Path, "/update/twprinter.htm");
    ASSERT_FALSE(UserAgent.isEmpty());
    ASSERT_EQ(r.Headers.count("User-Agent"), 1u);
    EXPECT_EQ(r.Headers.find("User-Agent")->second, UserAgent.toStdString());
    EXPECT_EQ(out.requests, 1);
    EXPECT_EQ(out.reports, 1);
    EXPECT_TRUE(out.avail);
    EXPECT_TRUE(up->UpdateAvailable());
    EXPECT_EQ(up->AvailableWebVersion(), QStringLiteral("9.0.0.0"));
    EXPECT_EQ(up->WebUpdateDate(), QDateTime({2026, 1, 2}, {3, 4, 5}));
    const QString k = key.chopped(1);
    const QDateTime last = RegReadDateTime(reg::HKEY_CURRENT_USER, k, QStringLiteral("NetUpdate_LastCheck"), {});
    EXPECT_EQ(last, kNow) << last.toString(Qt::ISODateWithMs).toStdString() << " vs " << kNow.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, k, QStringLiteral("NetUpdate_LastVersion"), {}),
              up->CurrentVersion());
    EXPECT_FALSE(up->CurrentVersion().isEmpty());
}

TEST_F(NetUpdater, SameOrOlderVersionIsNoUpdate)
{
    server.SetDefault({200, up->CurrentVersion().toStdString() + "\n"});
    Check(true);
    EXPECT_EQ(out.reports, 1);
    EXPECT_FALSE(out.avail);
}

TEST_F(NetUpdater, DueRules)
{
    server.SetDefault({200, "0.1\n"});
    const QString v = up->CurrentVersion();
    struct Case {
        const char* what;
        qint64 agoSecs;
        QString lastVersion;
        bool force;
        bool due;
    } cases[] = {
        {"23 hours ago", 23 * 3600, v, false, false},
        {"24 hours ago", 24 * 3600 + 5, v, false, true},
        {"in the future by 2 days", -2 * 86400, v, false, true},
        {"today, other version", 60, QStringLiteral("0.0.0.1"), false, true},
        {"today, forced", 60, v, true, true},
    };
    for (const Case& c : cases) {
        server.Reset();
        server.SetDefault({200, "0.1\n"});
        out = {};
        StoreLastCheck(kNow.addSecs(-c.agoSecs), c.lastVersion);
        Check(c.force);
        EXPECT_EQ(server.Count(), c.due ? 1u : 0u) << c.what;
        EXPECT_EQ(out.requests, c.due ? 1 : 0) << c.what;
    }
}

TEST_F(NetUpdater, RequestHandlerCanRefuse)
{
    allow = false;
    Check(true);
    EXPECT_EQ(out.requests, 1);
    EXPECT_EQ(server.Count(), 0u);
    EXPECT_EQ(out.reports + out.failures, 0);
}

TEST_F(NetUpdater, FailuresAreReportedAndNotRecorded)
{
    struct Case {
        FakeHttpServer::Answer answer;
        int code;
        const char* reason; // part of it
    } cases[] = {
        {{404, "no such page"}, 404, "HTTP 404 Not Found"},
        {{500, "oops"}, 500, "500"},
        {{200, "\r\n   \r\n"}, 100, "Tx error: Irrelevant update data"},
        {{200, std::string(4000, 'x'), false, "text/plain", 0, 1024, true}, 0, ""},
    };
    for (const Case& c : cases) {
        server.Reset();
        server.SetDefault(c.answer);
        out = {};
        Check(true);
        EXPECT_EQ(out.failures, 1) << c.code;
        EXPECT_EQ(out.reports, 0) << c.code;
        EXPECT_EQ(out.code, c.code);
        EXPECT_TRUE(out.reason.contains(QString::fromLatin1(c.reason))) << out.reason.toStdString();
        EXPECT_FALSE(out.reason.isEmpty());
    }
    // Nothing was recorded, so the next start checks again.
    reg::Key k;
    ASSERT_EQ(k.open(reg::HKEY_CURRENT_USER, key.chopped(1), TW_KEY_READ), reg::ERROR_SUCCESS);
    EXPECT_FALSE(k.valueExists(QStringLiteral("NetUpdate_LastCheck")));
}

TEST_F(NetUpdater, UnreachableSiteIsAFailureWithCodeZero)
{
    up->SetWebBaseForUpdateFiles(QStringLiteral("https://127.0.0.1:1/update"));
    Check(true);
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(out.code, 0);
    EXPECT_FALSE(out.reason.isEmpty());
}

// The control file decides which installer is fetched and started: it never comes over plain
// http, neither from an http update site nor through a redirect to one.
TEST_F(NetUpdater, PlainHttpIsNeverAsked)
{
    FakeHttpServer plain;
    plain.SetDefault({200, "9.9.9\t2030/01/01 00:00:00\r\n"});
    struct Case {
        const char* what;
        QString base;
        std::vector<FakeHttpServer::Answer> site;
        const char* reason;
    } cases[] = {
        {"http update site", plain.Url("/update"), {}, "not an https address"},
        {"redirect to http", server.Url("/update"),
         {{302, "moved", false, "text/plain", 0, 1024, false,
           plain.Url("/update/twprinter.htm").toStdString()}},
         ""},
    };
    for (const Case& c : cases) {
        server.Reset();
        server.Script(c.site);
        up->SetWebBaseForUpdateFiles(c.base);
        out = {};
        Check(true);
        EXPECT_EQ(out.failures, 1) << c.what;
        EXPECT_EQ(out.reports, 0) << c.what;
        EXPECT_FALSE(out.avail) << c.what;
        EXPECT_TRUE(out.reason.contains(QLatin1String(c.reason))) << c.what << ": " << out.reason.toStdString();
        EXPECT_EQ(plain.Count(), 0u) << c.what;
    }
}

TEST_F(NetUpdater, NothingStartsWithoutAddressOrWhileChecking)
{
    up->SetWebBaseForUpdateFiles(QString());
    up->CheckUpdate(true);
    EXPECT_FALSE(up->Checking());
    up->SetWebBaseForUpdateFiles(server.Url(QStringLiteral("/update")));

    server.SetDefault({200, "1.0", true});
    up->CheckUpdate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Count() == 1; }, 10000));
    up->CheckUpdate(true); // ignored: one worker at a time
    server.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !up->Checking(); }, 10000));
    EXPECT_EQ(server.Count(), 1u);
    EXPECT_EQ(out.requests, 1);
}

TEST_F(NetUpdater, DestroyedWhileCheckingEndsWithoutReporting)
{
    server.SetDefault({200, "9.0", true}); // the site never answers
    up->CheckUpdate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Count() == 1; }, 10000));
    QElapsedTimer t;
    t.start();
    up.reset();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(out.reports + out.failures, 0);
}

TEST_F(NetUpdater, WriteUpdateFile)
{
    QTemporaryDir dir;
    up->SetProgramFolder(dir.path());
    QStringList texts;
    const tw::test::THookGuard boxHook(
        &SetUpdateMessageHook, [&](const QString& t, QMessageBox::Icon, QMessageBox::StandardButtons) {
            texts << t;
            return QMessageBox::Ok;
        });
    const QString file = dir.filePath(QStringLiteral("twprinter.htm"));
    auto read = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };

    // No file yet: it is made with the one line.
    EXPECT_TRUE(up->WriteUpdateFile());
    QString version;
    QDateTime date;
    ParseControlFile(ControlFileLines(read()), version, date);
    EXPECT_EQ(version, up->CurrentVersion());
    EXPECT_EQ(date, kNow);
    EXPECT_TRUE(texts.isEmpty());

    // An older version on top: the new line goes above it, the old lines stay.
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("0.5.0.0\t2020/01/01 00:00:00\r\n0.4\t2019/01/01 00:00:00\r\n");
    }
    EXPECT_TRUE(up->WriteUpdateFile());
    const QStringList lines = QString::fromUtf8(read()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(up->CurrentVersion() + QLatin1Char('\t')));
    EXPECT_EQ(lines[1], QStringLiteral("0.5.0.0\t2020/01/01 00:00:00"));

    // The same or a newer version: the file stays as it is and the message says why.
    const QByteArray newer = "99.0\t2030/01/01 00:00:00\r\n";
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(newer);
    }
    EXPECT_TRUE(up->WriteUpdateFile());
    EXPECT_EQ(read(), newer);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], QStringLiteral("Current version (%1) is lower or equal to the latest version "
                                       "stored in the update file (99.0) - Update file not modified")
                            .arg(up->CurrentVersion()));
}
