#pragma once
// The proxy the current user set for a URL's scheme, for the program's HTTP clients.
// The bypass list and automatic proxy configuration are not used. No state; any thread.

#include <QString>
#include <QtGlobal>

/// The proxy an HTTP client is to use. An empty ProxyServer means: no proxy, go direct. A
/// libcurl client sets CURLOPT_PROXY to "" in that case (libcurl would otherwise follow the
/// environment on its own), else to ProxyServer with CURLOPT_PROXYPORT = ProxyPort.
struct TProxyParams {
    QString ProxyServer;
    quint16 ProxyPort = 0;
};

/// Proxy types by URL prefix: 0 anything else ("http"), 1 "https://", 2 "ftp://",
/// 3 "gopher://", 4 "socks://" (prefixes compared without regard to case).
int ProxyTypeOfUrl(const QString& Url);

/// "http", "https", "ftp", "gopher", "socks" for the types 0..4; '' otherwise.
QString ProxyTypeToScheme(int ProxyType);

/// Finds the proxy for ProxyType in a proxy list: either one "host:port" for every scheme or
/// "scheme=host:port" entries separated by ';' or blanks (compared in lower case). True when the
/// list names a proxy for the type; Host and Port are '' and 0 when the entry has no port. A
/// port outside 0..65535 (or negative) is refused: false, '' and 0. A port that is not a number
/// gives 0. Pure.
bool ParseIEProxyList(const QString& List, int ProxyType, QString& Host, quint16& Port);

/// The current user's proxy list (platform/inet); '' for direct access.
QString GetIEProxyString();

/// ParseIEProxyList on the current user's list.
bool GetIEProxy(int ProxyType, QString& Host, quint16& Port);

/// GetIEProxy for the URL's proxy type.
bool GetIEProxyForUrl(const QString& Url, QString& Host, quint16& Port);

/// Sets Http's proxy for Url, or clears it ('' and 0) when the user has none for the URL's
/// scheme. Nothing happens when Http is null.
void SetIEProxy(const QString& Url, TProxyParams* Http);
