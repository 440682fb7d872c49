// The proxy list parser and the environment's proxy settings.
#include "foundation/U_IEProxy.h"
#include "platform/inet/Inet.h"
#include "support/Guards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

TEST(IEProxy, ParsesTheProxyList)
{
    struct Case {
        const char* list;
        const char* url;
        bool found;
        const char* host;
        int port;
    };
    const std::vector<Case> cases = {
        {"P0:8080", "https://x.example/", true, "p0", 8080},
        {"P0:8080", "http://x.example/", true, "p0", 8080},
        {"http=p1:3128;https=p2:8443", "https://x.example/", true, "p2", 8443},
        {"http=p1:3128;https=p2:8443", "http://x.example/", true, "p1", 3128},
        {"http=p1:3128;https=p2:8443", "ftp://x.example/", false, "", 0},
        {"HTTP=P1:80 HTTPS=P2:443", "https://x.example/", true, "p2", 443},
        {"HTTP=P1:80 HTTPS=P2:443", "http://x.example/", true, "p1", 80},
        {"http=p1", "http://x.example/", true, "", 0}, // no port: no proxy
        {"http=p1:3128", "HTTPS://X.EXAMPLE/", false, "", 0},
        {"https=p2:8443", "HTTPS://X.EXAMPLE/", true, "p2", 8443},
        {"socks=s:1080", "socks://x/", true, "s", 1080},
        {"gopher=g:70;ftp=f:21", "ftp://x/", true, "f", 21},
        {"", "http://x/", false, "", 0},
        {"p0:65535", "http://x/", true, "p0", 65535},
        {"p0:65536", "http://x/", false, "", 0}, // refused, never wrapped to 0
        {"http=p1:99999", "http://x/", false, "", 0},
        {"p0:-1", "http://x/", false, "", 0},
        {"p0:abc", "http://x/", true, "p0", 0},
        {"p0", "http://x/", false, "", 0},
    };
    for (const Case& c : cases) {
        QString host = QStringLiteral("stale");
        quint16 port = 1;
        const bool found = ParseIEProxyList(QLatin1String(c.list), ProxyTypeOfUrl(QLatin1String(c.url)),
                                            host, port);
        EXPECT_EQ(found, c.found) << c.list << " " << c.url;
        EXPECT_EQ(host, QLatin1String(c.host)) << c.list << " " << c.url;
        EXPECT_EQ(port, c.port) << c.list << " " << c.url;
    }
    EXPECT_EQ(ProxyTypeToScheme(5), QString());
    EXPECT_EQ(ProxyTypeToScheme(-1), QString());
}

TEST(IEProxy, TheEnvironmentBecomesTheUsersProxyList)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* list;
        const char* bypass;
    };
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{{"all_proxy", "http://p0:8080"}}, "p0:8080", ""},
        {{{"http_proxy", "http://user:secret@p1:3128/"}, {"https_proxy", "p2:8443"}},
         "http=p1:3128;https=p2:8443", ""},
        {{{"HTTPS_PROXY", "http://p2"}, {"ALL_PROXY", "http://p0:81"}},
         "http=p0:81;https=p2:1080;ftp=p0:81", ""},
        {{{"HTTP_PROXY", "http://ignored:1"}}, "", ""}, // as libcurl: only the lower-case form
        {{{"all_proxy", "socks5://s:1081"}}, "socks=s:1081", ""},
        {{{"http_proxy", "http://[::1]:3128"}}, "", ""},
        {{{"https_proxy", "https://secure"}, {"no_proxy", "localhost, .example.org,,"}},
         "https=secure:443", "localhost;.example.org"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        for (const auto& [k, v] : c.env)
            env.insert(QLatin1String(k), QLatin1String(v));
        const inet::INTERNET_PROXY_INFO info = inet::ProxyInfoFromEnvironment(env);
        EXPECT_EQ(info.lpszProxy, QLatin1String(c.list)) << c.list;
        EXPECT_EQ(info.lpszProxyBypass, QLatin1String(c.bypass)) << c.list;
        EXPECT_EQ(info.dwAccessType, *c.list ? inet::INTERNET_OPEN_TYPE_PROXY
                                             : inet::INTERNET_OPEN_TYPE_DIRECT);
    }
}

TEST(IEProxy, SetIEProxyFollowsTheEnvironmentAndClearsWhenDirect)
{
    std::vector<std::unique_ptr<tw::test::TEnvGuard>> unset;
    for (const char* v : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTPS_PROXY",
                          "FTP_PROXY", "ALL_PROXY"})
        unset.push_back(std::make_unique<tw::test::TEnvGuard>(v, std::nullopt));
    const tw::test::TEnvGuard https("https_proxy", QByteArray("http://p2:8443"));
    TProxyParams http;
    SetIEProxy(QStringLiteral("https://api.example/upload"), &http);
    EXPECT_EQ(http.ProxyServer, QStringLiteral("p2"));
    EXPECT_EQ(http.ProxyPort, 8443);
    // No proxy for the scheme: a proxy set before is cleared.
    SetIEProxy(QStringLiteral("http://api.example/"), &http);
    EXPECT_EQ(http.ProxyServer, QString());
    EXPECT_EQ(http.ProxyPort, 0);
    https.Set(std::nullopt);
    http = {QStringLiteral("old"), 1};
    SetIEProxy(QStringLiteral("https://api.example/"), &http);
    EXPECT_EQ(http.ProxyServer, QString());
    EXPECT_EQ(http.ProxyPort, 0);
    SetIEProxy(QStringLiteral("https://api.example/"), nullptr);
}
