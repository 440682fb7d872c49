// The login listener's bounds: its request parser on a table of requests, and the listener over
// real loopback sockets against clients that send too much, too slowly or nothing at all, while
// the browser's redirect still gets its answer.
#include "PlayedBrowser.h"
#include "cloud/U_LoopbackListener.h"
#include "cloud/U_LoopbackRequest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tw::test::BrowserGet;
using tw::test::FreeSequenceBase;

namespace {

// A client on a raw socket: it sends what a test makes it send, and reads what comes back.
class RawClient {
public:
    explicit RawClient(int APort)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(APort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    /// False once the listener has closed the connection.
    bool Send(const std::string& AData)
    {
        size_t done = 0;
        while (done < AData.size()) {
            const ssize_t n = ::send(fd_, AData.data() + done, AData.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    /// Everything the listener sends until it closes the connection (waits up to AWaitMs).
    std::string ReadToEnd(int AWaitMs = 30000)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return got + "<still open>";
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return got;
            got.append(buf, size_t(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string StatusLine(const std::string& AAnswer)
{
    return AAnswer.substr(0, AAnswer.find("\r\n"));
}

struct Listening {
    explicit Listening(const TLoopbackLimits& ALimits = {})
    {
        listener.SetLimits(ALimits);
        listener.SetExpectedState("s");
        listener.SetHandler([this](const TLoopbackRequest& r) {
            ++handled;
            return TLoopbackAnswer{200, ("code=" + r.Query.value("code")).toUtf8()};
        });
        const int base = FreeSequenceBase();
        bound = base != 0 && listener.Bind(LoopbackPortSequence(base));
    }
    int Port() const { return listener.Port(); }
    TLoopbackListener listener;
    std::atomic<int> handled{0};
    bool bound = false;
};

} // namespace

TEST(LoopbackRequest, ParsesWithinItsBounds)
{
    const std::string big(LOOPBACK_MAX_HEADER_BYTES, 'h');
    struct Row {
        const char* Name;
        std::string Bytes;
        TLoopbackParse Result;
        int Status;
        QString Path;
        QMap<QString, QString> Query;
    } rows[] = {
        {"a redirect", "GET /?code=4%2F0A&state=x+y HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         TLoopbackParse::Complete, 0, "/", {{"code", "4/0A"}, {"state", "x y"}}},
        {"the first of a name wins, a fragment is no part of it",
         "GET /a%20b?code=1&code=2&=3&flag#code=4 HTTP/1.0\r\n\r\n", TLoopbackParse::Complete, 0, "/a b",
         {{"code", "1"}, {"flag", ""}}},
        {"a body within bounds is read and dropped", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         TLoopbackParse::Complete, 0, "/", {}},
        {"a header not ended yet", "GET / HTTP/1.1\r\nHost: x\r\n", TLoopbackParse::Incomplete, 0, {}, {}},
        {"a body not all there yet", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
         TLoopbackParse::Incomplete, 0, {}, {}},
        {"a header past its bound, ended or not", "GET / HTTP/1.1\r\nX: " + big, TLoopbackParse::Refused, 431, {}, {}},
        {"an ended header past its bound", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", TLoopbackParse::Refused, 431,
         {}, {}},
        {"a body past its bound", "POST / HTTP/1.1\r\nContent-Length: 2800000000\r\n\r\n", TLoopbackParse::Refused,
         413, {}, {}},
        {"a length of more digits than fit", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         TLoopbackParse::Refused, 413, {}, {}},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         TLoopbackParse::Refused, 400, {}, {}},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", TLoopbackParse::Refused,
         400, {}, {}},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", TLoopbackParse::Refused, 501,
         {}, {}},
        {"a folded header line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", TLoopbackParse::Refused, 400, {}, {}},
        {"no blank between the parts", "GET /  HTTP/1.1\r\n\r\n", TLoopbackParse::Refused, 400, {}, {}},
        {"an absolute address", "GET http://x/ HTTP/1.1\r\n\r\n", TLoopbackParse::Refused, 400, {}, {}},
        {"another protocol version", "GET / HTTP/2.0\r\n\r\n", TLoopbackParse::Refused, 501, {}, {}},
        {"no protocol", "GET / FTP\r\n\r\n", TLoopbackParse::Refused, 400, {}, {}},
        {"a control byte in the address", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), TLoopbackParse::Refused, 400,
         {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const QByteArray bytes = QByteArray::fromStdString(row.Bytes);
        TLoopbackRequest r;
        qsizetype consumed = -1;
        int status = -1;
        EXPECT_EQ(ParseLoopbackRequest(bytes, r, consumed, status), row.Result);
        EXPECT_EQ(status, row.Status);
        if (row.Result == TLoopbackParse::Complete) {
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_EQ(r.Path, row.Path);
            EXPECT_EQ(r.Query, row.Query);
        }
    }
}

// What a client sends past the bounds is refused with its status, at once: the rest is never
// kept (a header flood, a body of gigabytes) or not spoken (chunks, a broken request line).
TEST(LoopbackListener, RequestsPastTheBoundsAreRefused)
{
    Listening l;
    ASSERT_TRUE(l.bound);
    struct Row {
        const char* Name;
        std::string Start;  // sent first
        std::string Repeat; // then sent again and again until the listener hangs up (empty: not)
        std::string Status;
    } rows[] = {
        {"header lines without end", "GET / HTTP/1.1\r\n", "X-Junk: " + std::string(100, 'j') + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body of gigabytes", "POST / HTTP/1.1\r\nContent-Length: 2800000000\r\n\r\n", std::string(65536, 'b'),
         "HTTP/1.1 413 Content Too Large"},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "", "HTTP/1.1 501 Not Implemented"},
        {"a broken request line", "GET/ HTTP/1.1\r\n\r\n", "", "HTTP/1.1 400 Bad Request"},
        {"a redirect", "GET /?code=abc&state=s HTTP/1.1\r\n\r\n", "", "HTTP/1.1 200 OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        RawClient c(l.Port());
        ASSERT_TRUE(c.Connected());
        ASSERT_TRUE(c.Send(row.Start));
        // The flood stops when the listener has answered and hung up; a listener that kept
        // everything would take the whole 256 MB.
        if (!row.Repeat.empty())
            for (size_t sent = 0; sent < (256u << 20) && c.Send(row.Repeat); sent += row.Repeat.size()) {
            }
        EXPECT_EQ(StatusLine(c.ReadToEnd()), row.Status);
    }
    EXPECT_EQ(l.handled, 1);
}

// Slow and idle clients never keep the browser waiting: 20 clients trickling a request and 140
// that never send a byte are connected when the redirect comes, and it is answered.
TEST(LoopbackListener, SlowAndIdleClientsDoNotHoldTheRedirect)
{
    Listening l;
    ASSERT_TRUE(l.bound);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 140; ++i)
        idle.push_back(std::make_unique<RawClient>(l.Port()));
    std::atomic<bool> done{false};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 20; ++i)
        tricklers.emplace_back([&] {
            RawClient c(l.Port());
            const std::string request = "GET /?code=slow HTTP/1.1\r\n" + std::string(4000, 'x');
            for (size_t at = 0; !done && at < request.size() && c.Send(request.substr(at, 1)); ++at)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    const auto answer = BrowserGet(l.Port(), "/?code=real&state=s");
    done = true;
    for (auto& t : tricklers)
        t.join();
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "code=real");
}

// A client that trickles its request is hung up on once the request's time is over, however
// steadily it sends; and closing the listener does not wait for such a client.
TEST(LoopbackListener, ATricklingClientIsHungUpOnAndCloseDoesNotWaitForIt)
{
    TLoopbackLimits limits;
    limits.RequestTimeoutMs = 300;
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed while the client trickles" : "the request's time runs out");
        auto l = std::make_unique<Listening>(limits);
        ASSERT_TRUE(l->bound);
        RawClient c(l->Port());
        ASSERT_TRUE(c.Connected());
        std::atomic<bool> hungUp{false};
        std::thread trickle([&] {
            const std::string request = "GET / HTTP/1.1\r\n" + std::string(1000000, 'x');
            for (size_t at = 0; at < request.size(); ++at) {
                if (!c.Send(request.substr(at, 1)))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            hungUp = true;
        });
        if (closeFirst)
            l->listener.Close();
        EXPECT_EQ(c.ReadToEnd(), "");
        trickle.join();
        EXPECT_TRUE(hungUp);
        EXPECT_EQ(l->handled, 0);
    }
}

// Past the number of connections at once one gives way, the idle one before those that sent
// something, the oldest first; and the newest is served.
TEST(LoopbackListener, AConnectionGivesWayToANewOne)
{
    struct Row {
        const char* Name;
        std::vector<bool> Sent; // whether each waiting client sent the start of a request
        size_t GivesWay;
    } rows[] = {
        {"the idle one first", {true, true, false, true}, 2},
        {"else the oldest", {true, true, true, true}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TLoopbackLimits limits;
        limits.MaxConnections = 4;
        Listening l(limits);
        ASSERT_TRUE(l.bound);
        std::vector<std::unique_ptr<RawClient>> waiting;
        for (bool sent : row.Sent) {
            waiting.push_back(std::make_unique<RawClient>(l.Port()));
            if (sent)
                ASSERT_TRUE(waiting.back()->Send("GET "));
        }
        // Every waiting client is in, and past its first moments, before the new one comes.
        const qint64 sent = 4 * std::count(row.Sent.begin(), row.Sent.end(), true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return l.listener.Connections() == 4 && l.listener.BytesReceived() == sent; }, 30000));
        QTest::qWait(700);
        const auto answer = BrowserGet(l.Port(), "/?code=new&state=s");
        EXPECT_EQ(answer.Status, 200);
        EXPECT_EQ(waiting[row.GivesWay]->ReadToEnd(), ""); // hung up on without an answer
    }
}

// A connection just taken keeps its place while its request is on its way: clients that have
// been connected for a while give way first, even when they have trickled a byte and it has not.
TEST(LoopbackListener, AFreshConnectionKeepsItsPlace)
{
    TLoopbackLimits limits;
    limits.MaxConnections = 4;
    Listening l(limits);
    ASSERT_TRUE(l.bound);
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<RawClient>(l.Port()));
        ASSERT_TRUE(waiting.back()->Send("GET "));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return l.listener.Connections() == 3 && l.listener.BytesReceived() == 12; }, 30000));
    QTest::qWait(700); // the three are past their first moments
    waiting.push_back(std::make_unique<RawClient>(l.Port())); // fresh, nothing sent yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.listener.Connections() == 4; }, 30000));
    const auto answer = BrowserGet(l.Port(), "/?code=new&state=s");
    EXPECT_EQ(answer.Status, 200);
    // The fresh one is still there and gets its answer.
    ASSERT_TRUE(waiting[3]->Send("GET /favicon.ico HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(StatusLine(waiting[3]->ReadToEnd()).empty());
}
