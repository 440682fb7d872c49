#include "cloud/F_GoogleLogin.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWPrinterCommon.h"

#include "ui_F_GoogleLogin.h"

#include <QMouseEvent>

namespace {

const QString kService = QStringLiteral("Google Drive");
const QString kProduct = QStringLiteral("Tallowick Printer");

} // namespace

TfrmGoogleLogin::TfrmGoogleLogin(QWidget* AOwner, int AFirstPort, int ATimeoutS, bool AOfferLogout)
    : QDialog(AOwner), ui(new Ui::TfrmGoogleLogin),
      fLogin(nullptr, [this](const TLoopbackRequest& r, bool AOwnState) { return RequestPage(r, AOwnState); },
             [this](const TLoopbackRequest& r) { CodeArrived(r.Query.value(QStringLiteral("code"))); },
             [this] {
                 fTimedOut = true;
                 reject();
             },
             ATimeoutS)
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
    if (!BindLocalPort(AFirstPort))
        CloudMessageBox(_("Unable to bind to local port"), QStringLiteral("Error"), TCloudMsgIcon::Error);
}

TfrmGoogleLogin::~TfrmGoogleLogin()
{
    // The listener's thread calls into this window: it ends before any member goes.
    fLogin.Close();
    delete ui;
}

bool TfrmGoogleLogin::BindLocalPort(int AFirstPort)
{
    return fLogin.Bind(AFirstPort);
}

void TfrmGoogleLogin::SetLogin(const QString& AUrl, const QString& AState)
{
    {
        std::lock_guard lock(fLock);
        fUrl = AUrl;
    }
    // The clock runs from the moment the login can start.
    fLogin.Start(AState);
}

QString TfrmGoogleLogin::Url() const
{
    std::lock_guard lock(fLock);
    return fUrl;
}

QString TfrmGoogleLogin::State() const
{
    return fLogin.State();
}

QByteArray TfrmGoogleLogin::BuildResultPage(const QString& AHeading, const QString& AText)
{
    return LoginResultPage(AHeading, AText);
}

TLoopbackAnswer TfrmGoogleLogin::IdHTTPServer1CommandGet(const TLoopbackRequest& ARequest)
{
    return fLogin.Answer(ARequest);
}

TLoopbackLogin::TPage TfrmGoogleLogin::RequestPage(const TLoopbackRequest& ARequest, bool AOwnState) const
{
    if (ARequest.Path != QLatin1String("/"))
        return {{400, {}}, false}; // the site icon and anything else: no page, and the window stays
    const QString tryAgain = QStringLiteral("<br><br><a href=\"%1\">%2</a>")
                                 .arg(Url().toHtmlEscaped(), _("Try again").toHtmlEscaped());
    const QString failed = _("Authentication failed").toHtmlEscaped();
    if (ARequest.Query.contains(QStringLiteral("error"))) {
        WriteDebugLog(QStringLiteral("Google login: access denied in the browser"));
        return {{200, BuildResultPage(failed, FormatText(_("You did not allow access to %s."), {kProduct})
                                                      .toHtmlEscaped() + tryAgain)},
                false};
    }
    if (AOwnState && !ARequest.Query.value(QStringLiteral("code")).isEmpty())
        return {{200, BuildResultPage(_("Authentication successful").toHtmlEscaped(),
                                      FormatText(_("You can close this window and return to %s."), {kProduct})
                                          .toHtmlEscaped())},
                true};
    WriteDebugLog(QStringLiteral("Google login: a request without the expected state"));
    return {{200, BuildResultPage(failed, _("Unknown error").toHtmlEscaped() + tryAgain)}, false};
}

void TfrmGoogleLogin::CodeArrived(const QString& ACode)
{
    fCode = ACode;
    fLogin.End(); // no more connections; the page being sent is finished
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
