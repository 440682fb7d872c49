#pragma once
// A loopback fake of the cloud services' token and account endpoints (cpp-httplib on
// 127.0.0.1, a free port, over TLS with a private authority that the HTTP client is told to
// trust, as the program speaks https only to the services): records every request and answers
// per path by scenario, or by a responder with state of its own (an upload session).

#include "update/TestTls.h"
#include "foundation/U_HttpClient.h"

#include <httplib.h>

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class FakeCloudServer {
public:
    struct Answer {
        int Status = 200;
        std::string Body = "{}";
        std::string ContentType = "application/json";
        int DelayMs = 0;   // answer late (a slow service)
        bool Drop = false; // promise a body and close the connection without it
        std::vector<std::pair<std::string, std::string>> Headers = {}; // extra answer headers
    };
    struct Recorded {
        std::string Method, Path, Target, Body;
        httplib::Params Params; // decoded query parameters
        httplib::Headers Headers;
        httplib::Params Form; // decoded fields of a form body
        std::string Header(const std::string& Name) const
        {
            auto it = Headers.find(Name);
            return it == Headers.end() ? std::string() : it->second;
        }
        std::string Param(const std::string& Name) const
        {
            if (auto f = Form.find(Name); f != Form.end())
                return f->second;
            auto it = Params.find(Name);
            return it == Params.end() ? std::string() : it->second;
        }
    };

    /// Answers a path's requests by code (a service with state, e.g. an upload session);
    /// runs on the server's threads, under the fake's lock.
    using Responder = std::function<Answer(const Recorded&)>;

    /// The loopback certificate of every fake of this test program, trusted by the HTTP client.
    static const TestCertificate& Certificate()
    {
        static QTemporaryDir dir;
        static const TestCertificate cert = [] {
            TestCertificate c = MakeLoopbackCertificate(dir.path());
            THttpClient::SetCaFile(c.CertFile);
            return c;
        }();
        return cert;
    }

    FakeCloudServer()
        : server_(Certificate().CertFile.toLocal8Bit().constData(),
                  Certificate().KeyFile.toLocal8Bit().constData())
    {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(mutex_);
                Recorded r{req.method, req.path, req.target, req.body, req.params, req.headers, {}};
                // Form bodies are decoded like the query, so tests read fields by name.
                if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
                    httplib::detail::parse_query_text(req.body, r.Form);
                requests_.push_back(std::move(r));
                auto& queue = script_[req.path];
                if (auto h = responders_.find(req.path); queue.empty() && h != responders_.end()) {
                    a = h->second(requests_.back());
                } else if (!queue.empty()) {
                    a = queue.front();
                    queue.pop_front();
                } else if (auto d = defaults_.find(req.path); d != defaults_.end()) {
                    a = d->second;
                } else {
                    a = Answer{404, "{\"error\": \"not_found\"}"};
                }
            }
            if (a.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(a.DelayMs));
            res.status = a.Status;
            for (const auto& [name, value] : a.Headers)
                res.set_header(name, value);
            if (a.Drop) {
                res.set_content_provider(
                    1000, a.ContentType,
                    [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }
            res.set_content(a.Body, a.ContentType.c_str());
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        // One request a connection, and a long wait for it: the server waits as long for a
        // connection's first request as between requests, and a client thread on a loaded
        // machine may send it seconds after connecting (an empty reply, not the answer).
        // No connection then idles on at teardown.
        server_.set_keep_alive_max_count(1);
        server_.set_keep_alive_timeout(60);
        server_.set_read_timeout(60, 0);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeCloudServer()
    {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    QString Base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    int Port() const { return port_; }

    /// Answers for the next requests to APath, in order; then its default.
    void Script(const std::string& APath, std::vector<Answer> AAnswers)
    {
        std::lock_guard lock(mutex_);
        script_[APath].assign(AAnswers.begin(), AAnswers.end());
    }
    void SetDefault(const std::string& APath, Answer A)
    {
        std::lock_guard lock(mutex_);
        defaults_[APath] = std::move(A);
    }
    /// Answers APath by AResponder once its script is used up (instead of its default).
    void SetResponder(const std::string& APath, Responder AResponder)
    {
        std::lock_guard lock(mutex_);
        responders_[APath] = std::move(AResponder);
    }
    std::vector<Recorded> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Recorded> RequestsTo(const std::string& APath) const
    {
        std::lock_guard lock(mutex_);
        std::vector<Recorded> out;
        for (const auto& r : requests_)
            if (r.Path == APath)
                out.push_back(r);
        return out;
    }
    void ClearRequests()
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Answer>> script_;
    std::map<std::string, Answer> defaults_;
    std::map<std::string, Responder> responders_;
    std::vector<Recorded> requests_;
};

} // namespace tw::test
