#include "update/F_About.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_Text.h"

#include "ui_F_About.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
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

void TfrmAbout::showEvent(QShowEvent* AEvent)
{
    FitProductName();
    QDialog::showEvent(AEvent);
}

void TfrmAbout::FitProductName()
{
    // The name is drawn large: it keeps the logo's margin from the right edge too, the box
    // growing where a font or a name is wider than the form was drawn for.
    QLabel* name = ui->txtProductName;
    name->ensurePolished();
    const int margin = ui->imLogo->x();
    const int textWidth = name->fontMetrics().horizontalAdvance(name->text()) + 4;
    name->resize(textWidth, name->height());
    const int need = name->x() + textWidth + margin;
    if (need > width()) {
        setFixedSize(need, height());
        ui->btOK->move((need - ui->btOK->width()) / 2, ui->btOK->y());
    }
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
    if (fFailure)
        fFailure->hide();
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
    ShowCheckFailure(AReason);
}

void TfrmAbout::ShowCheckFailure(const QString& AReason)
{
    // The reason is shown in the box, under the link that retries: a tooltip nobody finds
    // would leave the user with a check that silently did nothing.
    if (!fFailure) {
        fFailure = new QLabel(this);
        fFailure->setObjectName(QStringLiteral("lbCheckFailure"));
        fFailure->setWordWrap(true);
        fFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fFailure->setStyleSheet(QStringLiteral("color: #B22222;"));
    }
    const QString text = AReason.trimmed().isEmpty()
                             ? _("The update check failed.")
                             : FormatText(_("The update check failed: %s"), {AReason.trimmed()});
    fFailure->setText(text);
    const int left = ui->txtCheckUpdate->x();
    const int top = ui->txtCheckUpdate->geometry().bottom() + 2;
    const int labelWidth = width() - left - ui->imLogo->x();
    const int labelHeight = fFailure->heightForWidth(labelWidth);
    fFailure->setGeometry(left, top, labelWidth, labelHeight);
    fFailure->show();
    // What lies below moves down to make room; the box grows by as much.
    const int shift = std::max(0, top + labelHeight + 10 - ui->lbCopyright->y() - fShifted);
    if (shift > 0) {
        for (QWidget* w : {static_cast<QWidget*>(ui->lbCopyright), static_cast<QWidget*>(ui->Label2),
                           static_cast<QWidget*>(ui->btOK)})
            w->move(w->x(), w->y() + shift);
        fShifted += shift;
        setFixedSize(width(), height() + shift);
    }
}

bool TfrmAbout::Checking() const
{
    return !ui->AniIndicator1->isHidden();
}
