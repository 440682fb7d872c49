#pragma once
// What the browser login window (cloud/F_OAuthWindow.h) needs of a loopback listener for a
// login's redirect: bind 127.0.0.1 on a port of a sequence, hand every request of the browser
// to a handler, stop. The listener itself is installed through SetRedirectListenerFactory by
// the module that provides it; without one no browser login can start.
//
// Threads: SetHandler, Bind, Close and the destructor on the owner's thread; the handler runs
// on the listener's threads; Stop on any thread. Close waits until no handler runs any more.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

struct TRedirectRequest {
    QString Method;               // "GET", "POST", ...
    QString Path;                 // e.g. "/" or "/favicon.ico"
    QMap<QString, QString> Query; // decoded query parameters (the first of each name)
};

struct TRedirectAnswer {
    int Status = 200;
    QByteArray Body; // empty: no body
    QByteArray ContentType = "text/html; charset=utf-8";
};

using TRedirectHandler = std::function<TRedirectAnswer(const TRedirectRequest&)>;

class IRedirectListener {
public:
    virtual ~IRedirectListener() = default;
    virtual void SetHandler(TRedirectHandler AHandler) = 0;
    /// Binds 127.0.0.1 on the first free port of the login port sequence from AFirstPort.
    virtual bool Bind(int AFirstPort) = 0;
    /// The bound port; 0 when not listening.
    virtual int Port() const = 0;
    virtual bool Listening() const = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
};

using TRedirectListenerFactory = std::function<std::unique_ptr<IRedirectListener>()>;

/// Installs the listener every browser login uses (empty: none).
void SetRedirectListenerFactory(TRedirectListenerFactory AFactory);
/// A new listener; null when none is installed.
std::unique_ptr<IRedirectListener> CreateRedirectListener();
