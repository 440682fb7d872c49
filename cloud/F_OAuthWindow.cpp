#include "cloud/F_OAuthWindow.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

TfrmOAuthWindow* frmOAuthWindow = nullptr;

namespace {

const QString kProduct = QStringLiteral("Tallowick Printer");

QByteArray ResultPage(const QString& AHeading, const QString& AText)
{
    return QStringLiteral("<html>\r\n<head>\r\n<title>%1</title>\r\n</head>\r\n<body>\r\n"
                          "<h2>%2</h2>\r\n<p>%3</p>\r\n</body>\r\n</html>\r\n")
        .arg(kProduct.toHtmlEscaped(), AHeading.toHtmlEscaped(), AText.toHtmlEscaped())
        .toUtf8();
}

} // namespace

TfrmOAuthWindow::TfrmOAuthWindow(QWidget* AOwner, int AFirstPort, int ATimeoutS) : QDialog(AOwner)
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

    fTimeout = new QTimer(this);
    fTimeout->setSingleShot(true);
    fTimeout->setInterval(qMax(1, ATimeoutS) * 1000);
    connect(fTimeout, &QTimer::timeout, this, [this] { Finish(TOAuthWindowEnd::TimedOut, {}); });

    fListener.SetHandler([this](const TLoopbackRequest& r) { return HandleRedirect(r); });
    fListener.Bind(LoopbackPortSequence(AFirstPort));
    frmOAuthWindow = this;
}

TfrmOAuthWindow::~TfrmOAuthWindow()
{
    // The listener's threads call into this window: they end before any member goes.
    fListener.Close();
    if (frmOAuthWindow == this)
        frmOAuthWindow = nullptr;
}

QString TfrmOAuthWindow::RedirectUri() const
{
    return fListener.Listening() ? QStringLiteral("http://127.0.0.1:%1/").arg(Port()) : QString();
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
    {
        std::lock_guard lock(fLock);
        fState = QUrlQuery(QUrl(AUrl).query()).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        fClosing = false;
    }
    fListener.SetExpectedState(fState);
    if (!CloudOpenBrowser(AUrl)) {
        std::lock_guard lock(fLock);
        fClosing = true;
        fOutcome = TOAuthWindowEnd::NoBrowser;
        return false;
    }
    fTimeout->start();
    exec();
    fTimeout->stop();
    {
        std::lock_guard lock(fLock);
        fClosing = true;
    }
    fListener.Stop();
    if (fOutcome == TOAuthWindowEnd::None)
        fOutcome = TOAuthWindowEnd::Cancelled;
    AuthCode = fCode;
    AccessDenied = fAccessDenied;
    return !AuthCode.isEmpty();
}

TLoopbackAnswer TfrmOAuthWindow::HandleRedirect(const TLoopbackRequest& ARequest)
{
    if (ARequest.Method != QLatin1String("GET"))
        return {405, {}};
    const bool hasError = ARequest.Query.contains(QStringLiteral("error"));
    const QString code = ARequest.Query.value(QStringLiteral("code"));
    // The site icon and anything that is no redirect: no page, and the login goes on waiting.
    if (ARequest.Path != QLatin1String("/") || (!hasError && code.isEmpty()))
        return {404, {}};

    TOAuthWindowEnd end;
    TLoopbackAnswer answer;
    bool first = false;
    {
        std::lock_guard lock(fLock);
        const bool stateOk = !fState.isEmpty() && ARequest.Query.contains(QStringLiteral("state")) &&
                             ARequest.Query.value(QStringLiteral("state")) == fState;
        if (!stateOk)
            end = TOAuthWindowEnd::WrongState; // the listener answers these; never ends the login
        else if (hasError)
            end = ARequest.Query.value(QStringLiteral("error")).contains(QLatin1String("access_denied"),
                                                                           Qt::CaseInsensitive)
                      ? TOAuthWindowEnd::AccessDenied
                      : TOAuthWindowEnd::Error;
        else
            end = TOAuthWindowEnd::Code;
        // A redirect without this login's state came from anybody on this machine: it neither
        // finishes nor cancels the login.
        first = !fClosing && end != TOAuthWindowEnd::WrongState;
        if (first)
            fClosing = true;
    }
    switch (end) {
    case TOAuthWindowEnd::Code:
        answer = {200, ResultPage(_("Login successful"),
                                  FormatText(_("You can close this page and return to %s."), {kProduct}))};
        break;
    case TOAuthWindowEnd::AccessDenied:
    case TOAuthWindowEnd::Error:
        answer = {200, ResultPage(_("Login failed"),
                                  FormatText(_("Access to %s was not allowed."), {kProduct}))};
        break;
    default:
        answer = {400, ResultPage(_("Login failed"), _("This answer does not belong to the running login."))};
        break;
    }
    if (first) {
        // Only the first redirect counts; the window takes it on the main thread.
        QPointer<TfrmOAuthWindow> self(this);
        const QString taken = end == TOAuthWindowEnd::Code ? code : QString();
        QMetaObject::invokeMethod(this, [self, end, taken] {
            if (self)
                self->Finish(end, taken);
        }, Qt::QueuedConnection);
    }
    return answer;
}

void TfrmOAuthWindow::Finish(TOAuthWindowEnd AEnd, const QString& ACode)
{
    {
        std::lock_guard lock(fLock);
        fClosing = true;
    }
    if (fOutcome != TOAuthWindowEnd::None || !isVisible())
        return;
    fOutcome = AEnd;
    fTimeout->stop();
    fListener.Stop(); // no more connections; the page being sent is finished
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
