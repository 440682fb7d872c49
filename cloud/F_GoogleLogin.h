#pragma once
// The Google sign-in window: a link that opens Google's authorization page in the browser, and
// the loopback login (cloud/U_LoopbackLogin.h) to which Google sends the browser back
// with the code. The window closes by itself once a request with the right state brought a
// code; it gives up after its time-out. Controls: resources/forms/F_GoogleLogin.ui.
//
// Threads: created and run on the main thread; the listener answers on its own thread and
// hands the code to the main thread through a queued call.

#include "cloud/U_LoopbackLogin.h"

#include <QDialog>

#include <mutex>

namespace Ui {
class TfrmGoogleLogin;
}

class TfrmGoogleLogin : public QDialog {
    Q_OBJECT

public:
    /// Binds the listener from AFirstPort on (LoopbackPortSequence); when no port is free,
    /// shows "Unable to bind to local port" and Listening() is false. ATimeoutS: how long the
    /// window waits for the browser. AOfferLogout shows "Log out".
    TfrmGoogleLogin(QWidget* AOwner, int AFirstPort, int ATimeoutS, bool AOfferLogout);
    ~TfrmGoogleLogin() override;

    Ui::TfrmGoogleLogin* ui;

    /// The authorization address and the state it carries (before the window is shown).
    void SetLogin(const QString& AUrl, const QString& AState);
    QString Url() const;
    QString State() const;
    /// The code the browser brought back ('' until then).
    QString Code() const { return fCode; }
    /// The listener's port; 0 without one.
    int LocalPort() const { return fLogin.Port(); }
    bool Listening() const { return fLogin.Listening(); }
    bool TimedOut() const { return fTimedOut; }
    bool LogoutChosen() const { return fLogoutChosen; }

    /// Binds the listener (the port sequence from AFirstPort).
    bool BindLocalPort(int AFirstPort);
    /// The listener's HTML answer page (AHeading and AText are inserted as HTML).
    static QByteArray BuildResultPage(const QString& AHeading, const QString& AText);
    /// The answer to one request of the browser (the listener's thread).
    TLoopbackAnswer IdHTTPServer1CommandGet(const TLoopbackRequest& ARequest);
    /// The page for one request of the browser, and whether it ends the login.
    TLoopbackLogin::TPage RequestPage(const TLoopbackRequest& ARequest, bool AOwnState) const;

    void txtGoogleLoginClick();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CodeArrived(const QString& ACode);

    QString fCode;
    bool fTimedOut = false;
    bool fLogoutChosen = false;
    // Shared with the listener's thread (the try-again link).
    mutable std::mutex fLock;
    QString fUrl;
    // Last: its functions use the members above, so it must go first.
    TLoopbackLogin fLogin;
};
