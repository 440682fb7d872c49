#include "cloud/U_LoopbackListener.h"

#include "foundation/U_Text.h"

#include "foundation/U_TWPrinterCommon.h"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

struct TLoopbackListener::Impl {
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    std::atomic<int> Port{0};
    std::mutex HandlerLock;
    TLoopbackHandler Handler;
    QString ExpectedState; // under HandlerLock

    void StopAndJoin()
    {
        if (Server)
            Server->stop();
        if (Thread.joinable())
            Thread.join();
        Server.reset();
        Port = 0;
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

bool TLoopbackListener::Bind(const QList<int>& APorts)
{
    fImpl->StopAndJoin();
    auto server = std::make_unique<httplib::Server>();
    Impl* impl = fImpl.get();
    auto serve = [impl](const httplib::Request& req, httplib::Response& res) {
        TLoopbackRequest r;
        r.Method = QString::fromStdString(req.method);
        r.Path = QString::fromStdString(req.path);
        for (const auto& [name, value] : req.params) {
            const QString n = QString::fromStdString(name);
            if (!r.Query.contains(n))
                r.Query.insert(n, QString::fromStdString(value));
        }
        TLoopbackHandler handler;
        QString expected;
        {
            std::lock_guard lock(impl->HandlerLock);
            handler = impl->Handler;
            expected = impl->ExpectedState;
        }
        const bool redirect = r.Query.contains(QStringLiteral("code")) ||
                              r.Query.contains(QStringLiteral("error"));
        const bool ownState = !expected.isEmpty() && r.Query.contains(QStringLiteral("state")) &&
                              r.Query.value(QStringLiteral("state")) == expected;
        const TLoopbackAnswer a =
            redirect && !ownState
                ? TLoopbackAnswer{400, _("This answer does not belong to the running login.").toUtf8(),
                                  "text/plain; charset=utf-8"}
                : handler ? handler(r) : TLoopbackAnswer{500, {}};
        res.status = a.Status;
        // The page's address carries the login's code: keep it out of caches and referrers.
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        if (!a.Body.isEmpty())
            res.set_content(a.Body.toStdString(), a.ContentType.toStdString());
    };
    server->Get(".*", serve);
    server->Post(".*", serve);
    server->Put(".*", serve);
    server->Delete(".*", serve);
    server->set_keep_alive_max_count(1); // one request per connection: the login ends fast
    // The library's default (SO_REUSEPORT) lets a second listener of this user bind a port that
    // is in use, and the system then hands each redirect to either at random. SO_REUSEADDR alone
    // still refuses a port someone listens on and lets a finished login's port be bound again.
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    for (int port : APorts) {
        if (port <= 0 || port > 65535)
            continue;
        if (server->bind_to_port(kLoopback, port)) {
            fImpl->Port = port;
            httplib::Server* s = server.get();
            fImpl->Server = std::move(server);
            fImpl->Thread = std::thread([s] { s->listen_after_bind(); });
            // stop() does nothing until the accept loop runs: a listener stopped earlier would
            // keep its thread (and our destructor) waiting for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!s->is_running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            WriteDebugLog(QStringLiteral("Login listener on 127.0.0.1:%1").arg(port));
            return true;
        }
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

void TLoopbackListener::Stop()
{
    if (fImpl->Server)
        fImpl->Server->stop();
}

void TLoopbackListener::Close()
{
    fImpl->StopAndJoin();
}
