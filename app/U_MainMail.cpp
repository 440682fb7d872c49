// The main window's side of "Send by email": what the hand-off needs of the window, and the
// window's e-mail members, thin calls into cloud/U_MailHandoff. Main thread only.
#include "app/F_TWMain.h"
#include "app/U_MainSendHost.h"
#include "cloud/U_MailHandoff.h"
#include "foundation/U_TWPrinterCommon.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QShortcut>

class TMainMailHost : public TMainSendHost<TMailHandoffHost> {
public:
    using TMainSendHost::TMainSendHost;

    QString DocumentTitle() const override { return fWindow.DocumentTitleText(); }
    void ShowMessageBox(const QString& AText, const QString& ACaption, TMailMsgIcon AIcon) override
    {
        const TMsgIcon icon = AIcon == TMailMsgIcon::Error ? TMsgIcon::Error : TMsgIcon::Warning;
        // A box of its own caption only where someone can answer it; unattended (offscreen)
        // the window's box logs the text and answers.
        if (ACaption.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
            fWindow.ShowMessageBox(AText, icon, TMsgButtons::Ok);
            return;
        }
        QMessageBox box(AIcon == TMailMsgIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        ACaption, AText, QMessageBox::Ok, &fWindow);
        box.exec();
    }
    void SetWindowsEnabled(bool AEnabled) override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->setEnabled(AEnabled);
    }
};

TMailHandoff& TfrmTWMain::MailHandoff()
{
    if (!fMailHandoff) {
        fMailHost = std::make_shared<TMainMailHost>(*this);
        fMailHandoff = std::make_shared<TMailHandoff>(*fMailHost);
    }
    return *fMailHandoff;
}

void TfrmTWMain::lbSendEmailClick()
{
    WriteDebugLog(QStringLiteral("[Begin] lbSendEmailClick"));
    if (fWorking) {
        WriteDebugLog(QStringLiteral("fWorking = True -> Exit"));
        return;
    }
    MailHandoff().lbSendEmailClick();
    WriteDebugLog(QStringLiteral("[End] lbSendEmailClick"));
}

int TfrmTWMain::SendMapiMail(std::uintptr_t AUIParam, const QStringList& AFields)
{
    return MailHandoff().SendMapiMail(AUIParam, AFields);
}

void TfrmTWMain::ConnectMailHandoff()
{
    OnClick(ui->lbSendEmail, [this] { lbSendEmailClick(); });
    // Ctrl+E while the e-mail output is offered and nothing else is running.
    auto* mail = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    mail->setContext(Qt::WindowShortcut);
    connect(mail, &QShortcut::activated, this, [this] {
        if (!fWorking && !ui->LayoutSendEmail->isHidden() && ui->lbSendEmail->isEnabled())
            lbSendEmailClick();
    });
}
