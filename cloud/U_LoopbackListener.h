#pragma once
// A small HTTP listener on the loopback address for a browser login's redirect: it binds
// 127.0.0.1 only (never another interface), tries a sequence of ports, serves each request on a
// thread of its own through a handler, and stops when asked or when destroyed.
//
// Used by the Google sign-in window (cloud/F_GoogleLogin.h); any browser login that needs a
// redirect target can use it the same way:
//   TLoopbackListener l;
//   l.SetHandler([](const TLoopbackRequest& r) { ...; return TLoopbackAnswer{200, page}; });
//   if (!l.Bind(LoopbackPortSequence(8888))) ...;   // l.Port() is the redirect's port
//
// Threads: Bind, Stop and the destructor on the owner's thread; the handler runs on the
// listener's worker threads (several may run at once) and must lock what it shares. The
// destructor waits until every answer has been written.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

struct TLoopbackRequest {
    QString Method;              // "GET", "POST", ...
    QString Path;                // the document, e.g. "/" or "/favicon.ico"
    QMap<QString, QString> Query; // decoded query parameters (the first of each name)
};

struct TLoopbackAnswer {
    int Status = 200;
    QByteArray Body;             // empty: no body
    QByteArray ContentType = "text/html; charset=utf-8";
};

using TLoopbackHandler = std::function<TLoopbackAnswer(const TLoopbackRequest&)>;

/// The ports a login listener tries, in order, from AFirst: 11 ports one apart, then steps of 10
/// while below AFirst + 112 (from 8888: 8888..8898, 8908, 8918, ..., 8998; 21 ports).
QList<int> LoopbackPortSequence(int AFirst = 8888);

class TLoopbackListener {
public:
    TLoopbackListener();
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    /// The handler of every request (set before Bind). Without one every request gets 500.
    void SetHandler(TLoopbackHandler AHandler);
    /// The state of the running login. A redirect (a request with a "code" or an "error") that
    /// does not bring exactly this state is answered 400 and never reaches the handler: any
    /// local program can reach the port, and none but the login's own browser knows the state,
    /// so a stranger's request can neither finish nor cancel the login. Without a state every
    /// redirect is refused so. Any thread.
    void SetExpectedState(const QString& AState);
    /// Binds 127.0.0.1 on the first free port of APorts and starts serving; false when none
    /// could be bound. A running listener is stopped first.
    bool Bind(const QList<int>& APorts);
    /// The bound port; 0 when not listening.
    int Port() const;
    bool Listening() const;
    /// Stops accepting connections (answers being written are finished). Any thread.
    void Stop();
    /// Stops and waits until every answer has been written and no handler runs any more (the
    /// owner's thread; an owner whose handler uses its members calls this before they go).
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};
