#pragma once
// A loopback HTTP server for tests: records every request and answers from a script.
// Listens on 127.0.0.1 on a free port from construction until destruction; over TLS when made
// with a certificate and key (PEM files).

#include <httplib.h>

#include <QString>

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class FakeHttpServer {
public:
    struct Answer {
        int Status = 200;
        std::string Body = "OK";
        bool Hold = false; // keep the client waiting until Release() or the server ends
        std::string ContentType = "text/plain";
        /// Sends the body in pieces of ChunkSize bytes with this pause before each (a slow
        /// transfer); the length is announced first.
        int ChunkDelayMs = 0;
        size_t ChunkSize = 1024;
        /// Announces the whole length, sends half of the body and drops the connection.
        bool Drop = false;
        /// A "Location" header (with a 3xx Status: a redirect there).
        std::string Location = {};
    };

    struct Recorded {
        std::string Method;
        std::string Path;
        std::string Target; // as sent on the request line (raw query, or an absolute URL via a proxy)
        httplib::Params Params; // decoded query parameters
        httplib::Headers Headers;
        std::string Body;
        httplib::MultipartFormDataMap Files;
    };

    FakeHttpServer() : server_(std::make_unique<httplib::Server>()) { Start(); }
    FakeHttpServer(const std::string& CertFile, const std::string& KeyFile)
        : server_(std::make_unique<httplib::SSLServer>(CertFile.c_str(), KeyFile.c_str()))
        , scheme_("https://")
    {
        Start();
    }

private:
    void Start()
    {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                std::unique_lock lock(mutex_);
                Recorded r{req.method, req.path, req.target, req.params, req.headers, req.body,
                           req.files};
                requests_.push_back(std::move(r));
                if (!script_.empty()) {
                    a = script_.front();
                    script_.pop_front();
                } else {
                    a = default_;
                }
                cv_.notify_all();
                if (a.Hold)
                    cv_.wait(lock, [this] { return released_; });
            }
            res.status = a.Status;
            res.set_header("X-Fake", "yes");
            if (!a.Location.empty())
                res.set_header("Location", a.Location);
            if (a.Drop || a.ChunkDelayMs > 0) {
                auto body = std::make_shared<std::string>(a.Body);
                const size_t limit = a.Drop ? body->size() / 2 : body->size();
                const size_t chunk = a.ChunkSize ? a.ChunkSize : 1024;
                const int delay = a.ChunkDelayMs;
                res.set_content_provider(
                    body->size(), a.ContentType,
                    [this, body, limit, chunk, delay](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset >= limit)
                            return false; // ends the connection before the announced length
                        if (delay > 0 && !WaitStopping(delay))
                            return false;
                        const size_t n = std::min(chunk, limit - offset);
                        return sink.write(body->data() + offset, n);
                    });
            } else {
                res.set_content(a.Body, a.ContentType);
            }
        };
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        server_->Put(".*", handler);
        // One request a connection, and a long wait for it: the server waits as long for a
        // connection's first request as between requests, and a client thread on a loaded
        // machine may send it seconds after connecting (an empty reply, not the answer).
        // No connection then idles on at teardown.
        server_->set_keep_alive_max_count(1);
        server_->set_keep_alive_timeout(60);
        server_->set_read_timeout(60, 0);
        server_->set_tcp_nodelay(true); // headers and body go out as separate writes
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is a no-op until the accept loop runs; a server ended too early would hang.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Pauses a slow answer; false when the server is ending.
    bool WaitStopping(int Ms)
    {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return stopping_; });
    }

public:

    ~FakeHttpServer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        Release();
        server_->stop();
        if (thread_.joinable())
            thread_.join();
    }

    int Port() const { return port_; }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString Url(const QString& Path) const
    {
        return QString::fromStdString(scheme_) + HostPort() + Path;
    }

    /// Answers for the next requests, in order; afterwards the default answer.
    void Script(std::vector<Answer> Answers)
    {
        std::lock_guard lock(mutex_);
        script_.assign(Answers.begin(), Answers.end());
    }
    void SetDefault(Answer A)
    {
        std::lock_guard lock(mutex_);
        default_ = std::move(A);
    }
    /// Forgets the recorded requests and the script; the default answer becomes "OK".
    void Reset()
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
        script_.clear();
        default_ = Answer();
    }
    /// Lets every held answer go.
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

    std::vector<Recorded> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_ = "http://";
    bool stopping_ = false;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Answer> script_;
    Answer default_;
    bool released_ = false;
    std::vector<Recorded> requests_;
};

} // namespace tw::test
