#include "cloud/F_OAuthWindow.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

TfrmOAuthWindow* frmOAuthWindow = nullptr;

namespace {

const QString kProduct = QStringLiteral("Tallowick Printer");

QByteArray ResultPage(const QString& AHeading, const QString& AText)
{
    return LoginResultPage(AHeading.toHtmlEscaped(), AText.toHtmlEscaped());
}

} // namespace

TfrmOAuthWindow::TfrmOAuthWindow(QWidget* AOwner, int AFirstPort, int ATimeoutS)
    : QDialog(AOwner),
      fLogin(nullptr, &TfrmOAuthWindow::RedirectPage,
             [this](const TLoopbackRequest& r) { RedirectArrived(r); },
             [this] { Finish(TOAuthWindowEnd::TimedOut, {}); }, ATimeoutS)
{
    setObjectName(QStringLiteral("frmOAuthWindow"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(200, 200);
    auto* layout = new QVBoxLayout(this);
    fText = new QLabel(_("Please log in in your browser. This window closes by itself when the login is done."),
                       this);
    fText->setWordWrap(true);
    layout->addWidget(fText, 1);
    fCancel = new QPushButton(_("Cancel"), this);
    layout->addWidget(fCancel, 0, Qt::AlignRight);
    resize(450, 200);
    connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);

    fLogin.Bind(AFirstPort);
    frmOAuthWindow = this;
}

TfrmOAuthWindow::~TfrmOAuthWindow()
{
    fLogin.Close();
    if (frmOAuthWindow == this)
        frmOAuthWindow = nullptr;
}

QString TfrmOAuthWindow::RedirectUri() const
{
    return fLogin.Listening() ? QStringLiteral("http://127.0.0.1:%1/").arg(Port()) : QString();
}

bool TfrmOAuthWindow::Execute(const QString& ACaption, const QString& AUrl, const QString& ASuccessStr,
                              QString& AuthCode, bool& AccessDenied)
{
    // The query carries the state: only the address goes to the log.
    const qsizetype q = AUrl.indexOf('?');
    WriteDebugLog(QStringLiteral("Executing OAuth window"));
    WriteDebugLog(QStringLiteral("Url: ") + (q < 0 ? AUrl : AUrl.left(q)));
    fSuccessStr = ASuccessStr;
    fCode.clear();
    fAccessDenied = false;
    fOutcome = TOAuthWindowEnd::None;
    setWindowTitle(ACaption);
    AuthCode.clear();
    AccessDenied = false;

    if (RedirectUri().isEmpty()) {
        fOutcome = TOAuthWindowEnd::NoPort;
        return false;
    }
    fLogin.Start(QUrlQuery(QUrl(AUrl).query()).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    if (!CloudOpenBrowser(AUrl)) {
        fLogin.End();
        fOutcome = TOAuthWindowEnd::NoBrowser;
        return false;
    }
    exec();
    fLogin.End();
    if (fOutcome == TOAuthWindowEnd::None)
        fOutcome = TOAuthWindowEnd::Cancelled;
    AuthCode = fCode;
    AccessDenied = fAccessDenied;
    return !AuthCode.isEmpty();
}

TLoopbackLogin::TPage TfrmOAuthWindow::RedirectPage(const TLoopbackRequest& ARequest, bool AOwnState)
{
    const bool hasError = ARequest.Query.contains(QStringLiteral("error"));
    // The site icon and anything that is no redirect: no page, and the login goes on waiting.
    if (ARequest.Path != QLatin1String("/") || (!hasError && ARequest.Query.value(QStringLiteral("code")).isEmpty()))
        return {{404, {}}, false};
    // A redirect without this login's state came from anybody on this machine: it neither
    // finishes nor cancels the login.
    if (!AOwnState)
        return {{400, ResultPage(_("Login failed"), _("This answer does not belong to the running login."))},
                false};
    if (hasError)
        return {{200, ResultPage(_("Login failed"), FormatText(_("Access to %s was not allowed."), {kProduct}))},
                true};
    return {{200, ResultPage(_("Login successful"),
                             FormatText(_("You can close this page and return to %s."), {kProduct}))},
            true};
}

void TfrmOAuthWindow::RedirectArrived(const TLoopbackRequest& ARequest)
{
    if (!ARequest.Query.contains(QStringLiteral("error"))) {
        Finish(TOAuthWindowEnd::Code, ARequest.Query.value(QStringLiteral("code")));
        return;
    }
    Finish(ARequest.Query.value(QStringLiteral("error")).contains(QLatin1String("access_denied"), Qt::CaseInsensitive)
               ? TOAuthWindowEnd::AccessDenied
               : TOAuthWindowEnd::Error,
           {});
}

void TfrmOAuthWindow::Finish(TOAuthWindowEnd AEnd, const QString& ACode)
{
    if (fOutcome != TOAuthWindowEnd::None || !isVisible())
        return;
    fOutcome = AEnd;
    fLogin.End(); // no more connections; the page being sent is finished
    switch (AEnd) {
    case TOAuthWindowEnd::Code:
        fCode = ACode;
        WriteDebugLog(QStringLiteral("OAuth result: success"));
        accept();
        return;
    case TOAuthWindowEnd::AccessDenied:
        fAccessDenied = true;
        WriteDebugLog(QStringLiteral("OAuth result: access_denied"));
        break;
    case TOAuthWindowEnd::Error:
        WriteDebugLog(QStringLiteral("OAuth result: error"));
        break;
    case TOAuthWindowEnd::WrongState:
        WriteDebugLog(QStringLiteral("OAuth result: a redirect without this login's state"));
        break;
    case TOAuthWindowEnd::TimedOut:
        WriteDebugLog(QStringLiteral("OAuth result: no answer from the browser"));
        break;
    default:
        break;
    }
    reject();
}
