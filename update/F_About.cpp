#include "update/F_About.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_Text.h"

#include "ui_F_About.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScreen>

namespace {

void SetLinkLook(QLabel* ALink, const char* AColor, bool AUnderline, bool AItalic)
{
    ALink->setStyleSheet(QStringLiteral("color: %1; text-decoration: %2; font-style: %3;")
                             .arg(QLatin1String(AColor), AUnderline ? "underline" : "none",
                                  AItalic ? "italic" : "normal"));
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* AParent) : QDialog(AParent), ui(new Ui::TfrmAbout)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    QString version;
    GetFileVersion(QString(), version);
    ui->lbVersion->setText(QStringLiteral("Version ") + version);
    ui->lbCopyright->setText(QStringLiteral("Copyright \u00A9 Lumenvale"));
    ui->Label2->setText(_("All rights reserved."));
    LoadImageFromResource(ui->imLogo, QStringLiteral("PngLogo"));
    SetLinkLook(ui->txtCheckUpdate, "#1E90FF", true, false);
    ui->txtCheckUpdate->installEventFilter(this);
    ui->AniIndicator1->hide();
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmAbout::~TfrmAbout()
{
    delete ui;
}

bool TfrmAbout::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ui->txtCheckUpdate && AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton
        && ui->txtCheckUpdate->isEnabled()) {
        if (OnCheckUpdateClick)
            OnCheckUpdateClick();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfrmAbout::SetLinkChecking()
{
    ui->AniIndicator1->show();
    ui->txtCheckUpdate->setEnabled(false);
    SetLinkLook(ui->txtCheckUpdate, "#808080", false, true);
    ui->txtCheckUpdate->setText(_("Checking for update..."));
}

void TfrmAbout::SetLinkUpdateAvailable()
{
    ui->txtCheckUpdate->setText(_("Update available"));
    SetLinkLook(ui->txtCheckUpdate, "#1E90FF", true, false);
    CheckUpdateTag = 1;
}

void TfrmAbout::SetLinkUpToDate()
{
    ui->txtCheckUpdate->setText(_("This version is up to date") + QStringLiteral(" "));
}

void TfrmAbout::StopBusyIndicator()
{
    ui->AniIndicator1->hide();
}

void TfrmAbout::ResetLink(const QString& AReason)
{
    StopBusyIndicator();
    ui->txtCheckUpdate->setText(_("Check for update"));
    SetLinkLook(ui->txtCheckUpdate, "#1E90FF", true, false);
    ui->txtCheckUpdate->setEnabled(true);
    ui->txtCheckUpdate->setToolTip(AReason);
}

bool TfrmAbout::Checking() const
{
    return !ui->AniIndicator1->isHidden();
}
