// The statistics upload against a loopback fake of the endpoint that keeps each body byte for
// byte: when it is due, which days go, the exact form, the two check values, the answers that
// count as accepted and the diary in "stats.log".
#include "RawHttpServer.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "stats/U_TWSendStats.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using tw::test::RawHttpServer;

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const QString kStats = kRoot + "\\Stats";
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

bool WaitFor(const std::function<bool()>& Cond)
{
    QDeadlineTimer deadline(30000);
    while (!Cond() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return Cond();
}

std::string Md5(const std::string& S)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(S), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

void Day(const char* Name, int Printed, int Saved)
{
    RegWriteInteger(reg::HKEY_CURRENT_USER, kStats + "\\" + Name, "Printed", Printed);
    RegWriteInteger(reg::HKEY_CURRENT_USER, kStats + "\\" + Name, "Saved", Saved);
}

std::string Entry(const char* Date, int Printed, int Saved)
{
    return std::string("{\"date\": \"") + Date + "\",\"printed\": \"" + std::to_string(Printed)
           + "\",\"saved\": \"" + std::to_string(Saved) + "\"}";
}

// The document as the endpoint expects it, from its fixed layout.
std::string Document(const std::string& Uuid, const std::vector<std::string>& Entries)
{
    std::string s = "{\r\n\"uuid\": \"" + Uuid + "\",\r\n\"computerName\": \""
                    + GetComputerNameStr().toStdString() + "\",\r\n\"count\": "
                    + std::to_string(Entries.size()) + ",\r\n\"stats\": [\r\n";
    for (size_t i = 0; i < Entries.size(); ++i)
        s += (i ? "," : "") + Entries[i];
    return s + "]\r\n}\r\n";
}

std::string Body(const std::string& Json, const std::string& Key)
{
    const std::string hash = Md5(Json);
    const std::string sig = Md5(hash + Key);
    return "\r\n--Tallowick68164\r\n"
           "Content-Disposition: form-data; name=\"file\"; filename=\"data.json\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n"
           + Json
           + "\r\n--Tallowick68164\r\n"
             "Content-Disposition: form-data; name=\"hash\"; charset=\"UTF-8\"\r\n\r\n"
           + hash
           + "\r\n--Tallowick68164\r\n"
             "Content-Disposition: form-data; name=\"sig\"; charset=\"UTF-8\"\r\n\r\n"
           + sig + "\r\n--Tallowick68164--";
}

// The file part's content, cut out of a recorded body.
std::string FilePart(const std::string& Body)
{
    const std::string start = "Content-Type: application/octet-stream\r\n\r\n";
    const size_t a = Body.find(start);
    const size_t b = Body.find("\r\n--Tallowick68164\r\n", a);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    return Body.substr(a + start.size(), b - a - start.size());
}

QStringList LogMessages()
{
    QFile f(StatsLogFileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split("\r\n")) {
        const int dash = line.indexOf(" - ");
        out << (dash < 0 ? line : line.mid(dash + 3));
    }
    return out;
}

QDateTime LastSync()
{
    return RegReadDateTime(reg::HKEY_CURRENT_USER, kStats, "LastSync", {});
}

class SendStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(StatsLogFileName());
        // The loopback fake speaks plain http: named with its scheme.
        RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_UPLOAD_HOST_VALUE, "http://" + srv.HostPort());
        RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_UPLOAD_KEY_VALUE, QString::fromStdString(kKey));
        RegWriteString(reg::HKEY_CURRENT_USER, kRoot, "UUID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    }
    void TearDown() override { EXPECT_TRUE(WaitFor([] { return RunningStatsUploads() == 0; })); }

    // Starts the upload check with the test's clock and waits for the thread, if any, to end.
    void Run(const QDateTime& Now = kNow)
    {
        SendStatsIfDue([Now] { return Now; });
        ASSERT_TRUE(WaitFor([] { return RunningStatsUploads() == 0; }));
    }

    const std::string kKey = "TestKey-0123456789"; // 18 characters, like the real one
    RawHttpServer srv;
};

TEST_F(SendStats, FirstUploadSendsEveryEarlierDayExactlyAsTheEndpointReadsIt)
{
    Day("2026_06_13", 5, 2);
    Day("2026_06_14", 7, 0);
    Day("2026_06_15", 9, 9);   // today: a later upload carries it
    Day("2024_02_30", 1, 1);   // no such day
    Day("Last", 3, 3);         // the since-reset totals, not a day
    Run();

    ASSERT_EQ(srv.Count(), 1u);
    const auto r = srv.Requests()[0];
    EXPECT_EQ(r.RequestLine, "POST /tallowick/send_stats.php HTTP/1.1");
    EXPECT_EQ(r.Header("content-type"), "multipart/form-data; boundary=\"Tallowick68164\"");
    EXPECT_EQ(r.Header("user-agent").rfind("TWPrinter/", 0), 0u) << r.Header("user-agent");
    EXPECT_NE(r.Header("user-agent").find(" ("), std::string::npos);
    EXPECT_FALSE(r.Header("accept-language").empty());
    const std::string json = Document("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                                      {Entry("2026-06-13", 5, 2), Entry("2026-06-14", 7, 0)});
    EXPECT_EQ(r.Body, Body(json, kKey));

    EXPECT_EQ(LastSync(), kNow);
    const QStringList log = LogMessages();
    EXPECT_EQ(log.value(0), "") << "each attempt starts a block";
    EXPECT_EQ(log.value(1), "LoadStats: found 2 item(s)");
    EXPECT_EQ(log.value(2), "Post OK");
}

TEST_F(SendStats, DueOnlyAfterTwentyWholeDays)
{
    // Days are counted on the wall clock: in a zone with summer time (the Berlin runs of the
    // suite) the spring row spans 21 days less an hour and the autumn row 20 days and an hour.
    const QDateTime spring(QDate(2026, 4, 10), QTime(12, 0)), autumn(QDate(2026, 11, 6), QTime(12, 0));
    struct Row {
        QDateTime Now;
        int DaysBack;
        int MinutesMore;
        bool Due;
    } rows[] = {{kNow, 20, 0, false}, {kNow, 20, 23 * 60 + 59, false}, {kNow, 21, 0, true},
                {kNow, 40, 0, true},  {spring, 21, 0, true},            {spring, 20, 0, false},
                {autumn, 20, 0, false}, {autumn, 21, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Now.toString(Qt::ISODate).toStdString() << ": "
                                        << row.DaysBack << " days " << row.MinutesMore << " min");
        const QDateTime last = row.Now.addDays(-row.DaysBack).addSecs(-60 * row.MinutesMore);
        RegWriteDateTime(reg::HKEY_CURRENT_USER, kStats, "LastSync", last);
        Day(row.Now.date().addDays(-1).toString("yyyy_MM_dd").toLatin1().constData(), 1, 1);
        const size_t before = srv.Count();
        const QDateTime now = row.Now;
        SendStatsIfDue([now] { return now; });
        // The decision is taken at once: no thread means nothing will ever be posted.
        EXPECT_EQ(RunningStatsUploads() > 0, row.Due);
        ASSERT_TRUE(WaitFor([] { return RunningStatsUploads() == 0; }));
        EXPECT_EQ(srv.Count() - before, row.Due ? 1u : 0u);
    }
}

TEST_F(SendStats, SendsFromTheDayOfTheLastUploadUpToYesterday)
{
    const QDateTime last(QDate(2026, 5, 20), QTime(9, 30));
    RegWriteDateTime(reg::HKEY_CURRENT_USER, kStats, "LastSync", last);
    Day("2026_05_19", 1, 1); // sent by the last upload
    Day("2026_05_20", 2, 1); // was today at the last upload
    Day("2026_06_14", 3, 1);
    Run();
    ASSERT_EQ(srv.Count(), 1u);
    EXPECT_EQ(FilePart(srv.Requests()[0].Body),
              Document("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                       {Entry("2026-05-20", 2, 1), Entry("2026-06-14", 3, 1)}));
}

TEST_F(SendStats, AnswersAndFailuresDecideWhetherTheDaysCountAsSent)
{
    struct Row {
        int Status;
        const char* Body;
        bool Accepted;
        const char* LogStart;
        uint64_t Flood = 0;
    } rows[] = {
        {200, "OK", true, "Post OK"},
        {200, "ok", true, "Post OK"},
        {200, "OK ", false, "Post Respose: OK "},
        {200, "REFUSED", false, "Post Respose: REFUSED"},
        {500, "OK", false, "Post Error: "},
        // A hostile answer is never kept whole nor logged whole.
        {200, "OK", false, "Post Error: the answer is larger than 4096 bytes", 300ull << 20},
        {404, "", false, "Post Error: HTTP 404", 300ull << 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Body + std::string(" / ") + std::to_string(row.Status));
        RegRemoveValue(reg::HKEY_CURRENT_USER, kStats, "LastSync");
        QFile::remove(StatsLogFileName());
        Day("2026_06_14", 1, 1);
        srv.Script({{row.Status, row.Body, row.Flood, {}}});
        Run();
        EXPECT_EQ(LastSync().isValid() && LastSync() == kNow, row.Accepted);
        EXPECT_TRUE(LogMessages().value(2).startsWith(row.LogStart)) << LogMessages().join(" | ").toStdString();
    }
}

TEST_F(SendStats, ALongRefusalIsLoggedCut)
{
    Day("2026_06_14", 1, 1);
    srv.Script({{200, std::string(3000, 'r'), 0, {}}});
    Run();
    EXPECT_EQ(LogMessages().value(2), "Post Respose: " + QString(STATS_LOGGED_ANSWER, 'r') + "...");
}

// The diary is kept to a bounded size: past it, the newest lines stay, starting at a line of
// their own, and the new attempt follows them.
TEST_F(SendStats, TheDiaryStaysBounded)
{
    struct Row {
        const char* Name;
        qint64 Before;
        bool Trimmed;
    } rows[] = {
        {"a small diary grows", 1000, false},
        {"a diary at its limit keeps its newest part", STATS_LOG_MAX_BYTES, true},
        {"a huge diary as well", 8 * STATS_LOG_MAX_BYTES, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        RegRemoveValue(reg::HKEY_CURRENT_USER, kStats, "LastSync");
        Day("2026_06_14", 1, 1);
        QByteArray old;
        for (int i = 0; old.size() < row.Before; ++i)
            old += "2026-01-01 00:00:00 - old line " + QByteArray::number(i) + "\r\n";
        {
            // The diary's folder may not exist yet when this test runs first.
            QDir().mkpath(QFileInfo(StatsLogFileName()).absolutePath());
            QFile f(StatsLogFileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        srv.Script({{200, "OK", 0, {}}});
        Run();
        QFile f(StatsLogFileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        EXPECT_TRUE(now.endsWith(" - Post OK\r\n"));
        if (!row.Trimmed) {
            EXPECT_TRUE(now.startsWith(old));
            continue;
        }
        EXPECT_LE(now.size(), STATS_LOG_KEEP_BYTES + 1024);
        EXPECT_TRUE(now.startsWith("2026-01-01 00:00:00 - old line ")) << now.left(80).toStdString();
        const QByteArray kept = now.left(now.indexOf("\r\n\r\n") + 2);
        EXPECT_TRUE(old.endsWith(kept)) << "the newest old lines are kept whole";
    }
}

TEST_F(SendStats, NoServerLeavesTheDaysForTheNextStart)
{
    RawHttpServer* gone = new RawHttpServer;
    const QString host = "http://" + gone->HostPort();
    delete gone; // nothing listens on that port any more
    RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_UPLOAD_HOST_VALUE, host);
    Day("2026_06_14", 1, 1);
    Run();
    EXPECT_FALSE(LastSync().isValid() && LastSync().date().year() > 1900);
    EXPECT_TRUE(LogMessages().value(2).startsWith("Post Error: ")) << LogMessages().join(" | ").toStdString();
}

TEST_F(SendStats, NothingToSendPostsNothing)
{
    struct Row {
        const char* Name;
        bool WithUuid;
        QStringList Log;
    } rows[] = {
        {"no day", true, {"", "LoadStats: found 0 item(s)", "LoadStats = False", ""}},
        {"no identifier", false, {"", "UUID is empty", "LoadStats = False", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QFile::remove(StatsLogFileName());
        if (!row.WithUuid)
            RegRemoveValue(reg::HKEY_CURRENT_USER, kRoot, "UUID");
        Day("2026_06_15", 4, 4); // today only
        Run();
        EXPECT_EQ(srv.Count(), 0u);
        EXPECT_EQ(LogMessages(), row.Log);
    }
}

TEST_F(SendStats, ADayWithoutItsCountersIsLeftOutAndTheOthersStillGo)
{
    Day("2026_06_12", 2, 2);
    RegWriteInteger(reg::HKEY_CURRENT_USER, kStats + "\\2026_06_13", "Printed", 5); // no Saved
    Day("2026_06_14", 3, 1);
    Run();
    ASSERT_EQ(srv.Count(), 1u);
    EXPECT_EQ(FilePart(srv.Requests()[0].Body),
              Document("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                       {Entry("2026-06-12", 2, 2), Entry("2026-06-14", 3, 1)}));
    EXPECT_EQ(LastSync(), kNow);
}

TEST_F(SendStats, QuotesAndNonAsciiLettersKeepTheDocumentValidAndTheHashOverItsBytes)
{
    const QString uuid = QString::fromUtf8("a\"b\\c-Jürgen");
    RegWriteString(reg::HKEY_CURRENT_USER, kRoot, "UUID", uuid);
    Day("2026_06_14", 3, 1);
    Run();
    ASSERT_EQ(srv.Count(), 1u);
    const std::string body = srv.Requests()[0].Body;
    const std::string file = FilePart(body);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(file), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << file;
    EXPECT_EQ(doc.object().value("uuid").toString(), uuid);
    EXPECT_EQ(doc.object().value("count").toInt(), 1);
    EXPECT_EQ(doc.object().value("stats").toArray().at(0).toObject().value("printed").toString(), "3");
    // The hash covers exactly the bytes sent in the file part.
    EXPECT_NE(body.find("name=\"hash\"; charset=\"UTF-8\"\r\n\r\n" + Md5(file) + "\r\n"),
              std::string::npos);
}

} // namespace

TEST(StatsUploadUrl, HttpsUnlessTheSettingNamesAScheme)
{
    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"support.tallowick.example", "https://support.tallowick.example/tallowick/send_stats.php"},
        {"127.0.0.1:8080", "https://127.0.0.1:8080/tallowick/send_stats.php"},
        {"http://intranet.example", "http://intranet.example/tallowick/send_stats.php"},
        {"https://stats.example:444", "https://stats.example:444/tallowick/send_stats.php"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatsUploadUrl(c.host), c.url) << c.host;
    EXPECT_EQ(StatsUploadUrl(DEFAULT_STATS_UPLOAD_HOST).left(8), "https://");
}
