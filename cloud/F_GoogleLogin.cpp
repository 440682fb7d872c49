#include "cloud/F_GoogleLogin.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWPrinterCommon.h"

#include "ui_F_GoogleLogin.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("Google Drive");
const QString kProduct = QStringLiteral("Tallowick Printer");

} // namespace

TfrmGoogleLogin::TfrmGoogleLogin(QWidget* AOwner, int AFirstPort, int ATimeoutS, bool AOfferLogout)
    : QDialog(AOwner), ui(new Ui::TfrmGoogleLogin)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetFormPosition(this, poScreenCenter);
    setWindowTitle(kService);
    ui->lbGoogleAuthStep1->setText(FormatText(_("Please log in to %s in your browser:"), {kService}));
    ui->txtGoogleLogin->setText(FormatText(_("Connect to %s"), {kService}));
    ui->btCancel->setText(_("Cancel"));
    ui->btLogout->setText(_("Log out"));
    ui->btLogout->setVisible(AOfferLogout);
    ui->txtGoogleLogin->setCursor(Qt::PointingHandCursor);
    ui->txtGoogleLogin->installEventFilter(this);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btLogout, &QPushButton::clicked, this, [this] {
        fLogoutChosen = true;
        reject();
    });
    fTimeout = new QTimer(this);
    fTimeout->setSingleShot(true);
    fTimeout->setInterval(qMax(1, ATimeoutS) * 1000);
    connect(fTimeout, &QTimer::timeout, this, [this] {
        fTimedOut = true;
        reject();
    });

    fListener.SetHandler([this](const TLoopbackRequest& r) { return IdHTTPServer1CommandGet(r); });
    if (!BindLocalPort(AFirstPort))
        CloudMessageBox(_("Unable to bind to local port"), QStringLiteral("Error"), TCloudMsgIcon::Error);
}

TfrmGoogleLogin::~TfrmGoogleLogin()
{
    // The listener's threads call into this window: they end before any member goes.
    fListener.Close();
    delete ui;
}

bool TfrmGoogleLogin::BindLocalPort(int AFirstPort)
{
    return fListener.Bind(LoopbackPortSequence(AFirstPort));
}

void TfrmGoogleLogin::SetLogin(const QString& AUrl, const QString& AState)
{
    std::lock_guard lock(fLock);
    fUrl = AUrl;
    fState = AState;
    fClosing = false;
    fListener.SetExpectedState(AState);
    // The clock runs from the moment the login can start.
    QMetaObject::invokeMethod(fTimeout, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

QString TfrmGoogleLogin::Url() const
{
    std::lock_guard lock(fLock);
    return fUrl;
}

QString TfrmGoogleLogin::State() const
{
    std::lock_guard lock(fLock);
    return fState;
}

QByteArray TfrmGoogleLogin::BuildResultPage(const QString& AHeading, const QString& AText)
{
    const QString page = QStringLiteral("<html>\r\n<head>\r\n<title>%1</title>\r\n</head>\r\n<body>\r\n"
                                        "<h2>%2</h2>\r\n<p>%3</p>\r\n</body>\r\n</html>\r\n")
                             .arg(kProduct.toHtmlEscaped(), AHeading, AText);
    return page.toUtf8();
}

TLoopbackAnswer TfrmGoogleLogin::IdHTTPServer1CommandGet(const TLoopbackRequest& ARequest)
{
    if (ARequest.Method != QLatin1String("GET"))
        return {405, {}};
    if (ARequest.Path != QLatin1String("/"))
        return {400, {}}; // the site icon and anything else: no page, and the window stays
    QString url, state;
    {
        std::lock_guard lock(fLock);
        url = fUrl;
        state = fState;
    }
    const QString tryAgain = QStringLiteral("<br><br><a href=\"%1\">%2</a>")
                                 .arg(url.toHtmlEscaped(), _("Try again").toHtmlEscaped());
    const QString failed = _("Authentication failed").toHtmlEscaped();
    if (ARequest.Query.contains(QStringLiteral("error"))) {
        WriteDebugLog(QStringLiteral("Google login: access denied in the browser"));
        return {200, BuildResultPage(failed, FormatText(_("You did not allow access to %s."), {kProduct})
                                                     .toHtmlEscaped() + tryAgain)};
    }
    const QString code = ARequest.Query.value(QStringLiteral("code"));
    const QString got = ARequest.Query.value(QStringLiteral("state"));
    if (!code.isEmpty() && ARequest.Query.contains(QStringLiteral("state")) && !state.isEmpty() &&
        got == state) {
        bool first = false;
        {
            std::lock_guard lock(fLock);
            first = !fClosing;
            fClosing = true;
        }
        if (first) {
            // Only the first code counts; the window takes it on the main thread.
            QPointer<TfrmGoogleLogin> self(this);
            QMetaObject::invokeMethod(this, [self, code] {
                if (self)
                    self->CodeArrived(code);
            }, Qt::QueuedConnection);
        }
        return {200, BuildResultPage(_("Authentication successful").toHtmlEscaped(),
                                     FormatText(_("You can close this window and return to %s."), {kProduct})
                                         .toHtmlEscaped())};
    }
    WriteDebugLog(QStringLiteral("Google login: a request without the expected state"));
    return {200, BuildResultPage(failed, _("Unknown error").toHtmlEscaped() + tryAgain)};
}

void TfrmGoogleLogin::CodeArrived(const QString& ACode)
{
    fCode = ACode;
    fTimeout->stop();
    fListener.Stop(); // no more connections; the page being sent is finished
    accept();
}

void TfrmGoogleLogin::txtGoogleLoginClick()
{
    if (!CloudOpenBrowser(Url()))
        CloudMessageBox(CloudOpenFailedText(Url()), QString::fromLatin1(CLOUD_APP_CAPTION),
                        TCloudMsgIcon::Warning);
}

bool TfrmGoogleLogin::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ui->txtGoogleLogin && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        txtGoogleLoginClick();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
