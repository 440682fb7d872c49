// Usage events against a loopback fake of the event endpoint: what arrives, how it is signed,
// and how the tracker obeys the switch, the server's answers and its failure limit.
#include "FakeHttpServer.h"
#include "foundation/U_TWFolders.h"
#include "stats/U_StatsTracking.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using tw::test::FakeHttpServer;

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);

// Waits (running the main loop, where end-of-thread handlers run) until Cond holds; the
// deadline only keeps a broken build from hanging.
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

std::string Param(const FakeHttpServer::Recorded& R, const std::string& Key)
{
    auto it = R.Params.find(Key);
    return it == R.Params.end() ? std::string("<missing>") : it->second;
}

// What the endpoint does: rebuild the query from the decoded values and check the signature.
bool EndpointAccepts(const FakeHttpServer::Recorded& R, const std::string& Key)
{
    std::string q = "cat=" + Param(R, "cat") + "&act=" + Param(R, "act") + "&lbl=" + Param(R, "lbl")
                    + "&val=" + Param(R, "val");
    if (R.Params.count("lng"))
        q += "&lng=" + Param(R, "lng");
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(q + Key), QCryptographicHash::Md5)
            .toHex();
    return md5.toStdString() == Param(R, "sig");
}

class StatsTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        U_StatsTracking_Finalize();
        U_StatsTracking_Initialize();
        SetStatsCategory("TWPrinter");
        SetStatsLanguage("");
        srv.Reset();
        RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_HOST_VALUE, srv.HostPort());
        RegRemoveValue(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_KEY_VALUE);
        RegWriteInteger(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_TIMEOUT_VALUE, 1000);
        ended = 0;
        SetStatsOnTerminate([this](QObject*) { ++ended; });
    }
    void TearDown() override
    {
        srv.Release();
        EXPECT_TRUE(WaitFor([] { return RunningStatsThreads() == 0; }));
        SetStatsOnTerminate({});
    }
    // Flushes and waits for the sender's end-of-thread handler.
    void FlushAndWait()
    {
        const int before = ended;
        FlushStats();
        ASSERT_TRUE(WaitFor([&] { return ended > before; }));
    }

    FakeHttpServer srv;
    int ended = 0;
};

} // namespace

TEST_F(StatsTracking, QueryTextAndCheckValue)
{
    const struct {
        const char* Action;
        QString Label;
        int Value;
        QString Language;
        const char* Query;
        const char* Sig;
    } cases[] = {
        {"Version", "1.0.0.0", 0, "", "cat=TWPrinter&act=Version&lbl=1.0.0.0&val=0",
         "1de978960cb6579aa47f1bbef5bace4f"},
        {"Version", "1.0.0.0", 0, "en", "cat=TWPrinter&act=Version&lbl=1.0.0.0&val=0&lng=en",
         "f779af1574dce7cff72c711fcd239d8b"},
        {"PrinterName", "HP & Co = #1 + Büro", -3, "de",
         "cat=TWPrinter&act=PrinterName&lbl=HP & Co = #1 + Büro&val=-3&lng=de",
         "1c913b75b95c7aac7ffa043a2434bb3a"},
    };
    TStatsEndpoint ep = ReadStatsEndpoint();
    EXPECT_EQ(ep.Key, DEFAULT_STATS_EVENT_KEY);
    EXPECT_EQ(QString(DEFAULT_STATS_EVENT_KEY).size(), 20);
    for (const auto& c : cases) {
        TStatsEvent e;
        e.sCategory = "TWPrinter";
        e.sAction = c.Action;
        e.sLabel = c.Label;
        e.iValue = c.Value;
        EXPECT_EQ(StatsQueryText(e, c.Language), QString::fromUtf8(c.Query));
        const QByteArray url = StatsEventUrl(e, c.Language, ep);
        EXPECT_TRUE(url.endsWith(QByteArray("&sig=") + c.Sig)) << url.toStdString();
        EXPECT_TRUE(url.startsWith("http://" + srv.HostPort().toUtf8() + "/generateEvent.php?cat="));
    }
}

// Each value travels encoded on its own: the endpoint gets it whole and the signature holds.
TEST_F(StatsTracking, AwkwardLabelsArriveWholeAndSigned)
{
    const QString labels[] = {
        "HP LaserJet & Co = #1 + more", "Büro Drucker", "100%", "a?b/c", "ünïcødé ✓", "",
    };
    SetStatsLanguage("en");
    for (const QString& l : labels)
        TrackEvent("PrinterName", l, 5);
    TrackEvent("Neg", "x", -42);
    FlushAndWait();

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), std::size(labels) + 1);
    for (size_t i = 0; i < reqs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reqs[i].Path, "/generateEvent.php");
        EXPECT_EQ(Param(reqs[i], "cat"), "TWPrinter");
        EXPECT_EQ(Param(reqs[i], "lng"), "en");
        EXPECT_TRUE(EndpointAccepts(reqs[i], DEFAULT_STATS_EVENT_KEY));
        if (i < std::size(labels)) {
            EXPECT_EQ(Param(reqs[i], "lbl"), labels[i].toStdString());
            EXPECT_EQ(Param(reqs[i], "val"), "5");
        }
        // Nothing but the six keys: no part of a label became a key of its own.
        EXPECT_EQ(reqs[i].Params.size(), 6u);
    }
    EXPECT_EQ(Param(reqs.back(), "val"), "-42");
    EXPECT_EQ(GetStatsFailures(), 0);
}

TEST_F(StatsTracking, KeyAndHostAreSettings)
{
    RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_KEY_VALUE, "another-key-of-20-ch");
    TrackEvent("Version", "1", 0);
    FlushAndWait();
    auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Params.count("lng"), 0u);
    EXPECT_TRUE(EndpointAccepts(reqs[0], "another-key-of-20-ch"));
    EXPECT_FALSE(EndpointAccepts(reqs[0], DEFAULT_STATS_EVENT_KEY));

    RegRemoveValue(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_HOST_VALUE);
    EXPECT_EQ(ReadStatsEndpoint().Host, DEFAULT_STATS_EVENT_HOST);
}

TEST_F(StatsTracking, FlushOfEmptyQueueStartsNothing)
{
    FlushStats();
    EXPECT_EQ(RunningStatsThreads(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(srv.Count(), 0u);
}

TEST_F(StatsTracking, SwitchedOffQueuesAndSendsLaterInOrder)
{
    SetStatsEnabled(false);
    TrackEvent("A", "1", 1);
    TrackEvent("B", "2", 2);
    FlushStats();
    EXPECT_EQ(RunningStatsThreads(), 0);
    EXPECT_EQ(PendingStatsCount(), 2);
    EXPECT_FALSE(TrackEventNow("Now", "x", 0));

    SetStatsEnabled(true);
    FlushAndWait();
    EXPECT_EQ(PendingStatsCount(), 0);
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(Param(reqs[0], "act"), "A");
    EXPECT_EQ(Param(reqs[1], "act"), "B");
}

TEST_F(StatsTracking, QueueIsBoundedWhileNothingSends)
{
    SetStatsEnabled(false);
    for (int i = 0; i < MAX_PENDING_STATS + 25; ++i)
        TrackEvent("N", QString::number(i), i);
    EXPECT_EQ(PendingStatsCount(), MAX_PENDING_STATS);
    SetStatsEnabled(true);
    FlushAndWait();
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), size_t(MAX_PENDING_STATS));
    EXPECT_EQ(Param(reqs.front(), "lbl"), "25"); // the oldest went first
    EXPECT_EQ(Param(reqs.back(), "lbl"), std::to_string(MAX_PENDING_STATS + 24));
}

// The server's answers: "OK" sends on, "STOP"/"KO" stop the run, anything else changes nothing.
TEST_F(StatsTracking, AnswersDecideWhetherSendingGoesOn)
{
    const struct {
        const char* Body;
        bool Stops;
    } cases[] = {{"OK", false}, {"STOP", true}, {"KO", true}, {"ok", false}, {"OK ", false},
                 {"MAYBE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        SetUp();
        srv.Script({{200, c.Body, false}});
        TrackEvent("First", "1", 1);
        TrackEvent("Second", "2", 2);
        FlushAndWait();
        EXPECT_EQ(GetStatsStopped(), c.Stops);
        EXPECT_EQ(GetStatsFailures(), 0);
        const size_t before = srv.Count();
        EXPECT_EQ(before, c.Stops ? 1u : 2u);

        // After a stop nothing reaches the server, yet senders still end normally.
        const bool now = TrackEventNow("Now", "x", 0);
        EXPECT_EQ(now, !c.Stops);
        TrackEvent("Third", "3", 3);
        FlushAndWait();
        EXPECT_EQ(srv.Count(), before + (c.Stops ? 0u : 2u));
        srv.Script({});
    }
}

// Failed requests (error status, no answer, time-out) count; the sixth stops the run.
TEST_F(StatsTracking, SixthFailureStopsSending)
{
    const struct {
        const char* Name;
        int Failures;
        bool Stopped;
    } cases[] = {{"five", 5, false}, {"six", 6, true}, {"eight", 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        srv.SetDefault({500, "OK", false});
        for (int i = 0; i < c.Failures; ++i)
            TrackEvent("E", QString::number(i), i);
        FlushAndWait();
        EXPECT_EQ(GetStatsStopped(), c.Stopped);
        EXPECT_EQ(GetStatsFailures(), qMin(c.Failures, 6));
        EXPECT_EQ(srv.Count(), size_t(qMin(c.Failures, 6)));
    }
}

TEST_F(StatsTracking, DelayedAnswerTimesOutAndCounts)
{
    srv.SetDefault({200, "OK", true}); // held until the test ends
    TrackEvent("Slow", "1", 1);
    TrackEvent("Slow", "2", 2);
    FlushAndWait(); // ends although the server never answers
    EXPECT_EQ(GetStatsFailures(), 2);
    EXPECT_FALSE(GetStatsStopped());
    EXPECT_FALSE(TrackEventNow("Now", "x", 0)); // its own short time-out
    EXPECT_EQ(GetStatsFailures(), 3);
}

TEST_F(StatsTracking, NobodyListeningCountsAsFailure)
{
    {
        FakeHttpServer gone;
        RegWriteString(reg::HKEY_CURRENT_USER, kRoot, STATS_EVENT_HOST_VALUE, gone.HostPort());
    }
    EXPECT_FALSE(TrackEventNow("Now", "x", 0));
    EXPECT_EQ(GetStatsFailures(), 1);
}

TEST_F(StatsTracking, SaveToFileWritesOneLinePerEvent)
{
    TStatsList list;
    const QString file = QDir::tempPath() + "/events.txt";
    QFile::remove(file);
    EXPECT_TRUE(list.SaveToFile(file, false));
    EXPECT_FALSE(QFile::exists(file));
    list.AddEvent("TWPrinter", "Version", "1.0", 0);
    list.AddEvent("TWPrinter", "Grayscale", "on", -2);
    ASSERT_TRUE(list.SaveToFile(file, false));
    ASSERT_TRUE(list.SaveToFile(file, true));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "TWPrinter,Version,1.0,0\nTWPrinter,Grayscale,on,-2\n"
                           "TWPrinter,Version,1.0,0\nTWPrinter,Grayscale,on,-2\n");
}
