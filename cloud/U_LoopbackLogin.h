#pragma once
// The loopback side of a browser login, one for every login window (cloud/F_OAuthWindow.h,
// cloud/F_GoogleLogin.h): it binds the login listener (cloud/U_LoopbackListener.h), holds the
// running login's state, answers each request of the browser with the page its window chooses,
// and hands the one request that ends the login to the window on the main thread. Only a
// request with the running login's own state can end it, and only the first such request does:
// any program of this machine can reach the port, the state only the login's browser knows.
// A login that never comes back ends by its time-out.
//
// Threads: created, started, ended and closed on the main thread. Answer runs on the listener's
// thread, and so does the window's page function, which may read only its arguments and what it
// locks itself. The end and time-out functions run on the main thread.

#include "cloud/U_LoopbackListener.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

class QTimer;

/// A page of the login listener, title and heading as the program's: AHeadingHtml and
/// ATextHtml are inserted as HTML (escape what is text).
QByteArray LoginResultPage(const QString& AHeadingHtml, const QString& ATextHtml);

class TLoopbackLogin : public QObject {
public:
    /// What a window answers one request with, and whether that request ends the login (it
    /// does only when it also brings the running login's state).
    struct TPage {
        TLoopbackAnswer Answer;
        bool Ends = false;
    };
    /// AOwnState: the request brings the state of the running (or last) login.
    using TPageFunction = std::function<TPage(const TLoopbackRequest& ARequest, bool AOwnState)>;
    using TEndFunction = std::function<void(const TLoopbackRequest& ARequest)>;

    /// APages answers every GET (other methods get 405); AOnEnd receives the request that ended
    /// the login, AOnTimeout is called when ATimeoutS (at least 1) passed after Start without one.
    TLoopbackLogin(QObject* AParent, TPageFunction APages, TEndFunction AOnEnd,
                   std::function<void()> AOnTimeout, int ATimeoutS);
    ~TLoopbackLogin() override;

    /// Binds the listener on the port sequence from AFirstPort (LoopbackPortSequence).
    bool Bind(int AFirstPort);
    /// The listener's port; 0 without one.
    int Port() const { return fListener.Port(); }
    bool Listening() const { return fListener.Listening(); }

    /// A login with AState runs from now: its first ending request counts, its time-out runs.
    void Start(const QString& AState);
    /// The login is over: no request ends it any more, the time-out stops and the listener takes
    /// no more connections (the page being sent is finished).
    void End();
    /// The state of the running (or last) login.
    QString State() const;

    /// The answer to one request of the browser (the listener's thread).
    TLoopbackAnswer Answer(const TLoopbackRequest& ARequest);

    /// Ends the listener and waits until no answer runs any more; a window whose page function
    /// uses its members calls this before they go.
    void Close() { fListener.Close(); }

private:
    TPageFunction fPages;
    TEndFunction fOnEnd;
    QTimer* fTimeout = nullptr;
    // Shared with the listener's thread.
    mutable std::mutex fLock;
    QString fState;
    bool fOpen = false; // a login runs and nothing has ended it yet
    // Last: the handler uses the members above, so the listener must go first.
    TLoopbackListener fListener;
};
