#include "cloud/U_LoopbackListener.h"

#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Where the listener listens: the redirect must never be reachable from another machine.
constexpr const char* kLoopback = "127.0.0.1";
// Ports tried one apart before the steps of ten begin, and where the steps end.
constexpr int kSingleSteps = 10;
constexpr int kSequenceSpan = 110;

} // namespace

QList<int> LoopbackPortSequence(int AFirst)
{
    QList<int> ports;
    int port = AFirst;
    int failures = 0;
    while (port <= AFirst + kSequenceSpan) {
        ports << port;
        port += failures < kSingleSteps ? 1 : 10;
        ++failures;
    }
    return ports;
}

namespace {

QByteArray ReasonPhrase(int AStatus)
{
    switch (AStatus) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
    }
}

QByteArray AnswerBytes(const TLoopbackAnswer& AAnswer)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(AAnswer.Status) + ' '
                     + ReasonPhrase(AAnswer.Status) + "\r\n";
    if (!AAnswer.Body.isEmpty())
        out += "Content-Type: " + AAnswer.ContentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(AAnswer.Body.size()) + "\r\n";
    // The page's address carries the login's code: keep it out of caches and referrers.
    out += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    return out + AAnswer.Body;
}

using Clock = std::chrono::steady_clock;

struct TConnection {
    int Fd = -1;
    QByteArray In;
    QByteArray Out;
    qsizetype Sent = 0;
    qint64 Received = 0;
    qint64 Dropped = 0; // read past the request and thrown away
    bool Answering = false; // the answer is being written
    bool Draining = false;  // answered; what the client still sends is read and dropped
    Clock::time_point Started;
    Clock::time_point Deadline;
};

// What is read of a client past its answer, so that closing does not reset the connection
// before the client has read the answer (a refusal while it still sends a body): for at most
// this long and this many bytes.
constexpr int kDrainMs = 1000;
constexpr qint64 kDrainBytes = 1 << 20;
// How long a new connection is spared from giving way while its request arrives.
constexpr std::chrono::milliseconds kFreshConnection{500};

} // namespace

struct TLoopbackListener::Impl {
    std::mutex HandlerLock;
    TLoopbackHandler Handler;
    QString ExpectedState; // under HandlerLock
    TLoopbackLimits Limits;
    int ListenFd = -1;
    int WakeFd = -1;
    std::thread Thread;
    std::atomic<int> Port{0};
    std::atomic<bool> StopAccepting{false};
    std::atomic<int> Open{0};
    std::atomic<qint64> Received{0};
    std::atomic<bool> Quit{false};

    void Wake()
    {
        if (WakeFd >= 0) {
            const uint64_t one = 1;
            (void)!::write(WakeFd, &one, sizeof one);
        }
    }

    void StopAndJoin()
    {
        Quit = true;
        Wake();
        if (Thread.joinable())
            Thread.join();
        if (ListenFd >= 0)
            ::close(ListenFd);
        if (WakeFd >= 0)
            ::close(WakeFd);
        ListenFd = WakeFd = -1;
        Port = 0;
        Quit = false;
        StopAccepting = false;
    }

    TLoopbackAnswer Answer(const TLoopbackRequest& ARequest)
    {
        TLoopbackHandler handler;
        QString expected;
        {
            std::lock_guard lock(HandlerLock);
            handler = Handler;
            expected = ExpectedState;
        }
        const bool redirect = ARequest.Query.contains(QStringLiteral("code"))
                              || ARequest.Query.contains(QStringLiteral("error"));
        const bool ownState = !expected.isEmpty() && ARequest.Query.contains(QStringLiteral("state"))
                              && ARequest.Query.value(QStringLiteral("state")) == expected;
        if (redirect && !ownState)
            return TLoopbackAnswer{400, _("This answer does not belong to the running login.").toUtf8(),
                                   "text/plain; charset=utf-8"};
        return handler ? handler(ARequest) : TLoopbackAnswer{500, {}};
    }

    void StartAnswer(TConnection& AConn, const TLoopbackAnswer& AAnswer)
    {
        AConn.Out = AnswerBytes(AAnswer);
        AConn.Sent = 0;
        AConn.Answering = true;
        AConn.In.clear();
        AConn.Deadline = Clock::now() + std::chrono::milliseconds(Limits.WriteTimeoutMs);
    }

    // Reads what the client sent; false when the connection is over.
    bool Receive(TConnection& AConn)
    {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::recv(AConn.Fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (AConn.Draining || AConn.Answering) {
                AConn.Dropped += n;
                if (AConn.Dropped > kDrainBytes)
                    return false; // a client that floods on past its answer is not read on
                continue;
            }
            AConn.In.append(buf, n);
            AConn.Received += n;
            Received += n;
            TLoopbackRequest request;
            qsizetype consumed = 0;
            int status = 0;
            switch (ParseLoopbackRequest(AConn.In, request, consumed, status)) {
            case TLoopbackParse::Incomplete:
                continue;
            case TLoopbackParse::Complete:
                StartAnswer(AConn, Answer(request));
                return true;
            case TLoopbackParse::Refused:
                WriteDebugLog(QStringLiteral("Login listener: request refused (%1)").arg(status));
                StartAnswer(AConn, TLoopbackAnswer{status, {}});
                return true;
            }
        }
    }

    // Writes what the client takes of the answer; false when the connection is over.
    bool Send(TConnection& AConn)
    {
        while (AConn.Sent < AConn.Out.size()) {
            const ssize_t n = ::send(AConn.Fd, AConn.Out.constData() + AConn.Sent,
                                     size_t(AConn.Out.size() - AConn.Sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            AConn.Sent += n;
        }
        ::shutdown(AConn.Fd, SHUT_WR);
        AConn.Answering = false;
        AConn.Draining = true;
        AConn.Deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        return true;
    }

    // Which connection gives way to a new one: one already answered, else one past its first
    // moments before a fresh one (a browser's request may still be on its way when its
    // connection is taken, and must not lose its place to clients that have trickled a byte);
    // of those past their first moments the one that has sent least (an idle client before a
    // trickling one), the oldest of those; of fresh ones the oldest. An answer being written is
    // ended last.
    static bool GivesWayBefore(const TConnection& a, const TConnection& b, Clock::time_point ANow)
    {
        const auto rank = [](const TConnection& c) { return c.Draining ? 0 : c.Answering ? 2 : 1; };
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        const auto fresh = [&](const TConnection& c) { return ANow - c.Started < kFreshConnection; };
        if (fresh(a) != fresh(b))
            return !fresh(a);
        // What a fresh connection has sent so far says nothing yet: the oldest goes.
        if (!fresh(a) && a.Received != b.Received)
            return a.Received < b.Received;
        return a.Started < b.Started;
    }

    // Takes one waiting connection a turn of the loop, so that the connections already taken
    // are read between two new ones: a burst of clients queued behind a browser cannot push it
    // out before its request, which is on its way, has been read.
    void Accept(std::vector<TConnection>& AConns)
    {
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (int(AConns.size()) >= std::max(1, Limits.MaxConnections)) {
            const auto now = Clock::now();
            auto first = std::min_element(AConns.begin(), AConns.end(),
                                          [now](const TConnection& a, const TConnection& b) {
                                              return GivesWayBefore(a, b, now);
                                          });
            ::close(first->Fd);
            AConns.erase(first);
        }
        TConnection c;
        c.Fd = fd;
        c.Started = Clock::now();
        c.Deadline = c.Started + std::chrono::milliseconds(Limits.RequestTimeoutMs);
        // A browser sends its request with the connection: what has come is read (and
        // answered) at once, the rest on the next turns, between the next connections.
        bool alive = Receive(c);
        if (alive && c.Answering)
            alive = Send(c);
        if (alive)
            AConns.push_back(std::move(c));
        else
            ::close(fd);
    }

    void Loop()
    {
        std::vector<TConnection> conns;
        std::vector<pollfd> fds;
        while (!Quit) {
            if (StopAccepting && ListenFd >= 0) {
                ::close(ListenFd); // new connections are refused by the system from here
                ListenFd = -1;
            }
            fds.clear();
            fds.push_back({WakeFd, POLLIN, 0});
            fds.push_back({ListenFd, short(ListenFd >= 0 ? POLLIN : 0), 0});
            auto next = Clock::time_point::max();
            for (const TConnection& c : conns) {
                fds.push_back({c.Fd, short(c.Answering ? POLLOUT : POLLIN), 0});
                next = std::min(next, c.Deadline);
            }
            int waitMs = -1;
            if (next != Clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
                waitMs = int(std::clamp<long long>(left.count() + 1, 0, 60000));
            }
            if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                (void)!::read(WakeFd, &count, sizeof count);
            }
            if (Quit)
                break;
            std::vector<TConnection> kept;
            for (size_t i = 0; i < conns.size(); ++i) {
                TConnection& c = conns[i];
                const short ev = fds[i + 2].revents;
                bool alive = (ev & (POLLERR | POLLNVAL)) == 0;
                if (alive && !c.Answering && (ev & (POLLIN | POLLHUP)))
                    alive = Receive(c);
                if (alive && c.Answering)
                    alive = Send(c); // a fresh answer is tried at once
                if (alive && Clock::now() >= c.Deadline)
                    alive = false;
                if (alive)
                    kept.push_back(std::move(c));
                else
                    ::close(c.Fd);
            }
            conns = std::move(kept);
            if (ListenFd >= 0 && (fds[1].revents & POLLIN))
                Accept(conns);
            Open = int(conns.size());
        }
        for (const TConnection& c : conns)
            ::close(c.Fd);
        Open = 0;
    }
};

TLoopbackListener::TLoopbackListener() : fImpl(std::make_unique<Impl>()) {}

TLoopbackListener::~TLoopbackListener()
{
    fImpl->StopAndJoin();
}

void TLoopbackListener::SetHandler(TLoopbackHandler AHandler)
{
    std::lock_guard lock(fImpl->HandlerLock);
    fImpl->Handler = std::move(AHandler);
}

void TLoopbackListener::SetExpectedState(const QString& AState)
{
    std::lock_guard lock(fImpl->HandlerLock);
    fImpl->ExpectedState = AState;
}

void TLoopbackListener::SetLimits(const TLoopbackLimits& ALimits)
{
    fImpl->Limits = ALimits;
}

bool TLoopbackListener::Bind(const QList<int>& APorts)
{
    fImpl->StopAndJoin();
    for (int port : APorts) {
        if (port <= 0 || port > 65535)
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        // SO_REUSEADDR alone (never SO_REUSEPORT, which would let a second listener of this
        // user share the port and take redirects at random): a port someone listens on stays
        // refused, a finished login's port can be bound again at once.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, kLoopback, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            continue;
        }
        fImpl->WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fImpl->WakeFd < 0) {
            ::close(fd);
            break;
        }
        fImpl->ListenFd = fd;
        fImpl->Port = port;
        Impl* impl = fImpl.get();
        fImpl->Thread = std::thread([impl] { impl->Loop(); });
        WriteDebugLog(QStringLiteral("Login listener on 127.0.0.1:%1").arg(port));
        return true;
    }
    WriteDebugLog(QStringLiteral("Login listener: no free port"));
    return false;
}

int TLoopbackListener::Port() const
{
    return fImpl->Port;
}

bool TLoopbackListener::Listening() const
{
    return fImpl->Port != 0;
}

int TLoopbackListener::Connections() const
{
    return fImpl->Open;
}

qint64 TLoopbackListener::BytesReceived() const
{
    return fImpl->Received;
}

void TLoopbackListener::Stop()
{
    fImpl->StopAccepting = true;
    fImpl->Wake();
}

void TLoopbackListener::Close()
{
    fImpl->StopAndJoin();
}
