#pragma once
// The current user's internet proxy settings, in the form the Windows per-user internet
// settings give them, taken from the proxy environment of the user's session.
//
// Linux has no one proxy setting per user; programs follow the environment variables
// http_proxy, https_proxy, ftp_proxy, all_proxy and no_proxy (upper-case forms are read too,
// except HTTP_PROXY, which libcurl ignores as well because a web server's CGI programs get it
// from a request header). They are turned into the proxy list text the callers parse:
//   only all_proxy set                    "host:port" (one proxy for every scheme)
//   otherwise                             "http=host:port;https=host:port;ftp=host:port",
//                                         all_proxy standing in for a scheme without its own
//   all_proxy with a socks scheme         "socks=host:port", standing in for no other scheme
// Credentials and paths in the variables never reach the list; a proxy without a port gets
// libcurl's default (1080, or 443 for an https:// proxy); IPv6 literals, which the list form
// cannot carry, are left out. no_proxy becomes the bypass list, its commas written as ';'.
// Any thread.

#include <QProcessEnvironment>
#include <QString>

#include <cstdint>

namespace inet {

using DWORD = std::uint32_t;

inline constexpr DWORD INTERNET_OPTION_PROXY = 38;
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

struct INTERNET_PROXY_INFO {
    DWORD dwAccessType = INTERNET_OPEN_TYPE_DIRECT;
    QString lpszProxy;       // the proxy list; empty for direct access
    QString lpszProxyBypass; // hosts reached directly
};

/// The settings a given environment describes (pure; the tests' way in).
INTERNET_PROXY_INFO ProxyInfoFromEnvironment(const QProcessEnvironment& Env);

/// InternetQueryOption(INTERNET_OPTION_PROXY) without an internet handle: the current
/// process environment's settings. Always succeeds.
bool InternetQueryProxyInfo(INTERNET_PROXY_INFO& Info);

} // namespace inet
