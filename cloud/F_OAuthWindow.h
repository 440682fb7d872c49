#pragma once
// The login window of the OAuth 2 client's browser login (TOAuth::Authenticate). A native
// program must not show a service's login page in a browser of its own (RFC 8252): the window
// opens the authorization address in the user's browser and waits on a loopback listener
// (cloud/U_LoopbackLogin.h) for the service to send the browser back. It ends with the code,
// with "access denied", or when the user cancels; a redirect that does not carry the login's
// state, a browser that cannot be started and a login that never comes back end it without a
// code, and Outcome() tells the caller which.
//
// Threads: main thread; the pages are chosen on the listener's thread, which hands the outcome
// to the window through a queued call (cloud/U_LoopbackLogin.h).

#include "cloud/U_LoopbackLogin.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

enum class TOAuthWindowEnd {
    None,         // still running (or never run)
    Code,         // the browser brought a code
    AccessDenied, // the service said "access_denied"
    Error,        // the service sent another error
    Cancelled,    // the user closed the window
    WrongState,   // a redirect without the login's state
    TimedOut,     // nothing came back in time
    NoBrowser,    // the browser could not be started
    NoPort,       // no loopback port could be bound
};

class TfrmOAuthWindow : public QDialog {
    Q_OBJECT

public:
    /// Binds the listener on the login port sequence from AFirstPort (LoopbackPortSequence);
    /// ATimeoutS: how long Execute waits for the browser.
    TfrmOAuthWindow(QWidget* AOwner, int AFirstPort, int ATimeoutS);
    ~TfrmOAuthWindow() override;

    /// The address the service must send the browser back to ('' when no port could be bound).
    QString RedirectUri() const;
    int Port() const { return fLogin.Port(); }

    /// Opens AUrl in the browser and waits. The expected state is AUrl's "state" parameter.
    /// AuthCode := the code ('' without one), AccessDenied := the service refused; the result
    /// is true when AuthCode is non-empty. ASuccessStr is kept for the callers' form: with the
    /// system browser the redirect to the listener is itself the sign of success.
    bool Execute(const QString& ACaption, const QString& AUrl, const QString& ASuccessStr,
                 QString& AuthCode, bool& AccessDenied);
    TOAuthWindowEnd Outcome() const { return fOutcome; }

    /// The page for one request of the browser (the listener's thread), and whether it ends
    /// the login.
    static TLoopbackLogin::TPage RedirectPage(const TLoopbackRequest& ARequest, bool AOwnState);

    QPushButton* CancelButton() const { return fCancel; }

private:
    void Finish(TOAuthWindowEnd AEnd, const QString& ACode);
    void RedirectArrived(const TLoopbackRequest& ARequest);

    QLabel* fText = nullptr;
    QPushButton* fCancel = nullptr;
    QString fCode;
    bool fAccessDenied = false;
    QString fSuccessStr;
    TOAuthWindowEnd fOutcome = TOAuthWindowEnd::None;
    // Last: its end and time-out functions use the members above, so it must go first.
    TLoopbackLogin fLogin;
};

/// The one login window while it exists (cleared when it goes).
extern TfrmOAuthWindow* frmOAuthWindow;
