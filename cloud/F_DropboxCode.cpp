#include "cloud/F_DropboxCode.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"
#include "cloud/U_Dropbox.h"
#include "foundation/U_DialogHelper.h"

#include "ui_F_DropboxCode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>

TfrmDropboxCode::TfrmDropboxCode(TDropboxBase* ADropbox, QWidget* AOwner)
    : QDialog(AOwner), ui(new Ui::TfrmDropboxCode)
{
    ui->setupUi(this);
    FormCreate(ADropbox);
}

TfrmDropboxCode::~TfrmDropboxCode()
{
    delete ui;
}

void TfrmDropboxCode::FormCreate(TDropboxBase* ADropbox)
{
    // The form's texts are translated by setupUi through the program's form translator.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetFormPosition(this, poScreenCenter);
    fUrl = ADropbox ? ADropbox->GetAuthenticateByBrowserUrl() : QString();
    ui->btLogout->setVisible(ADropbox && ADropbox->OfferLogout);
    ui->btOK->setEnabled(false);
    ui->btOK->setDefault(true);
    ui->txtDropboxLogin->setCursor(Qt::PointingHandCursor);
    ui->txtDropboxLogin->installEventFilter(this);
    FitFormToTexts(this);
    connect(ui->edCode, &QLineEdit::textChanged, this, [this] { edCodeChangeTracking(); });
    connect(ui->btPaste, &QPushButton::clicked, this, [this] { btPasteClick(); });
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btLogout, &QPushButton::clicked, this, [this] {
        fLogoutChosen = true;
        reject();
    });
}

QString TfrmDropboxCode::Code() const
{
    return ui->edCode->text();
}

void TfrmDropboxCode::txtDropboxLoginClick()
{
    if (!CloudOpenBrowser(fUrl))
        CloudMessageBox(CloudOpenFailedText(fUrl), QString::fromLatin1(CLOUD_APP_CAPTION),
                        TCloudMsgIcon::Warning);
}

void TfrmDropboxCode::btPasteClick()
{
    if (const QClipboard* cb = QGuiApplication::clipboard())
        ui->edCode->setText(cb->text().trimmed());
}

void TfrmDropboxCode::edCodeChangeTracking()
{
    ui->btOK->setEnabled(!ui->edCode->text().trimmed().isEmpty());
}

bool TfrmDropboxCode::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ui->txtDropboxLogin && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        txtDropboxLoginClick();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
