#pragma once
// What the browser-login tests share: free and busy loopback ports for the login listener, and
// the browser's requests to it over real loopback HTTP.

#include "cloud/U_LoopbackListener.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <httplib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tw::test {

/// Holds APorts (on 127.0.0.1) while it lives.
struct BusyPorts {
    std::vector<std::unique_ptr<QTcpServer>> Servers;
    bool Hold(const QList<int>& APorts)
    {
        for (int p : APorts) {
            auto s = std::make_unique<QTcpServer>();
            if (!s->listen(QHostAddress::LocalHost, quint16(p)))
                return false;
            Servers.push_back(std::move(s));
        }
        return true;
    }
};

/// A first port whose whole login sequence is free now (other programs use the default range).
inline int FreeSequenceBase()
{
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int base = 20000 + int(rng() % 30000);
        BusyPorts probe;
        if (probe.Hold(LoopbackPortSequence(base)))
            return base;
    }
    return 0;
}

struct BrowserAnswer {
    int Status = 0; // 0: nobody answered
    std::string Body;
};

/// One request of the browser to the listener on APort: AMethod "GET" or "POST", ATarget the
/// path with its query.
inline BrowserAnswer BrowserRequest(int APort, const std::string& ATarget, const std::string& AMethod = "GET")
{
    httplib::Client c("127.0.0.1", APort);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    auto r = AMethod == "POST" ? c.Post(ATarget, std::string(), "application/x-www-form-urlencoded")
                               : c.Get(ATarget);
    return r ? BrowserAnswer{r->status, r->body} : BrowserAnswer{};
}

inline BrowserAnswer BrowserGet(int APort, const std::string& ATarget)
{
    return BrowserRequest(APort, ATarget);
}

} // namespace tw::test
