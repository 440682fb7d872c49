#pragma once
// A small HTTP listener on the loopback address for a browser login's redirect: it binds
// 127.0.0.1 only (never another interface), tries a sequence of ports, answers each request
// through a handler, and stops when asked or when destroyed.
//
// Anything on this machine can connect, so every connection is bounded: one request each, a
// header and body within the parser's limits (U_LoopbackRequest.h), the whole request within a
// time from the connection's start (a client that trickles is not waited for), the answer
// written within a time, and a number of connections at once past which one gives way (an
// answered one, else one connected for a while before a fresh one; of those connected for a
// while the one that sent least, the oldest of those; of fresh ones the oldest). One new
// connection is taken a turn and the others are read between, so slow or idle clients never
// keep the browser's redirect waiting.
//
// Used through TLoopbackLogin (cloud/U_LoopbackLogin.h) by both browser logins; anything else
// that needs a redirect target can use it the same way:
//   TLoopbackListener l;
//   l.SetHandler([](const TLoopbackRequest& r) { ...; return TLoopbackAnswer{200, page}; });
//   if (!l.Bind(LoopbackPortSequence(8888))) ...;   // l.Port() is the redirect's port
//
// Threads: Bind, Close and the destructor on the owner's thread; Stop on any thread. All
// connections are served by one thread of the listener's, which also runs the handler: it must
// be quick and lock what it shares. Close and the destructor wait only for that thread to see
// the request to end, never for a client.

#include "cloud/U_LoopbackRequest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

struct TLoopbackAnswer {
    int Status = 200;
    QByteArray Body;             // empty: no body
    QByteArray ContentType = "text/html; charset=utf-8";
};

/// The bounds of each connection; the defaults are far beyond what a browser needs.
struct TLoopbackLimits {
    int MaxConnections = 16;     ///< at once; a new one past it makes one give way
    int RequestTimeoutMs = 10000; ///< from the connection's start to its whole request
    int WriteTimeoutMs = 10000;  ///< for the answer to be taken by the client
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
    /// The bounds for the following Bind.
    void SetLimits(const TLoopbackLimits& ALimits);
    /// Binds 127.0.0.1 on the first free port of APorts and starts serving; false when none
    /// could be bound. A running listener is stopped first.
    bool Bind(const QList<int>& APorts);
    /// The bound port; 0 when not listening.
    int Port() const;
    bool Listening() const;
    /// Connections open now, and the bytes of requests received so far (any thread).
    int Connections() const;
    qint64 BytesReceived() const;
    /// Stops accepting connections (answers being written are finished, within their time).
    /// Any thread.
    void Stop();
    /// Ends every connection at once and waits until the handler runs no more (the owner's
    /// thread; an owner whose handler uses its members calls this before they go).
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};
