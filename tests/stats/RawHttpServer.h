#pragma once
// A loopback HTTP/1.1 server for tests that must see a request body byte for byte: it reads
// the header and exactly Content-Length bytes, parses nothing inside the body and answers every
// request from a script, closing the connection after each answer.
//
// cpp-httplib (FakeHttpServer) cannot stand in here: it parses every multipart/form-data body
// itself, keeps no raw bytes of it and refuses a quoted boundary parameter with 400.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class RawHttpServer {
public:
    struct Answer {
        int Status = 200;
        std::string Body = "OK";
        /// Bytes of junk after Body, sent until the client hangs up (a hostile answer).
        uint64_t Flood = 0;
        /// Header lines sent before the fixed ones, each ended by CR LF.
        std::string ExtraHeaders;
    };
    struct Recorded {
        std::string RequestLine;
        std::map<std::string, std::string> Headers; // names in lower case
        std::string Body;
        std::string Header(const std::string& Name) const
        {
            auto it = Headers.find(Name);
            return it == Headers.end() ? std::string() : it->second;
        }
    };

    RawHttpServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { Loop(); });
    }
    ~RawHttpServer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }

    int Port() const { return port_; }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    void Script(std::vector<Answer> Answers)
    {
        std::lock_guard lock(mutex_);
        script_.assign(Answers.begin(), Answers.end());
    }
    std::vector<Recorded> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    /// Junk bytes of the last flooding answer that the client took before it hung up.
    uint64_t Flooded() const { return flooded_; }
    size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    void Loop()
    {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                break;
            Serve(c);
            ::close(c);
        }
    }

    void Serve(int C)
    {
        std::string data;
        char buf[4096];
        size_t headerEnd = std::string::npos;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(C, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            data.append(buf, size_t(n));
        }
        Recorded r;
        const std::string head = data.substr(0, headerEnd);
        size_t pos = head.find("\r\n");
        r.RequestLine = head.substr(0, pos);
        while (pos != std::string::npos && pos < head.size()) {
            const size_t start = pos + 2;
            size_t next = head.find("\r\n", start);
            const std::string line = head.substr(start, next == std::string::npos ? std::string::npos : next - start);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char ch) { return char(std::tolower(ch)); });
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                r.Headers[name] = value;
            }
            pos = next;
        }
        if (r.Header("expect") == "100-continue") {
            const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(C, cont.data(), cont.size(), MSG_NOSIGNAL);
        }
        const size_t length = std::stoul(r.Header("content-length").empty() ? std::string("0")
                                                                              : r.Header("content-length"));
        r.Body = data.substr(headerEnd + 4);
        while (r.Body.size() < length) {
            const ssize_t n = ::recv(C, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            r.Body.append(buf, size_t(n));
        }
        Answer a;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
            if (!script_.empty()) {
                a = script_.front();
                script_.pop_front();
            }
        }
        const std::string reply = "HTTP/1.1 " + std::to_string(a.Status) + " Fake\r\n" + a.ExtraHeaders
                                  + "Content-Type: text/plain\r\n"
                                  + "Content-Length: " + std::to_string(a.Body.size() + a.Flood)
                                  + "\r\nConnection: close\r\n\r\n" + a.Body;
        if (!SendAll(C, reply.data(), reply.size()))
            return;
        const std::string junk(64 * 1024, 'x');
        for (uint64_t sent = 0; sent < a.Flood;) {
            const size_t n = size_t(std::min<uint64_t>(junk.size(), a.Flood - sent));
            if (!SendAll(C, junk.data(), n))
                break; // the client hung up
            sent += n;
            flooded_ = sent;
        }
    }

    static bool SendAll(int C, const char* Data, size_t Size)
    {
        while (Size > 0) {
            const ssize_t n = ::send(C, Data, Size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            Data += n;
            Size -= size_t(n);
        }
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> flooded_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<Recorded> requests_;
};

} // namespace tw::test
