// The main window's side of "Send by email": what the hand-off needs of the window, and the
// window's e-mail members, thin calls into cloud/U_MailHandoff. Main thread only.
#include "app/F_TWMain.h"
#include "cloud/U_MailHandoff.h"
#include "foundation/U_TWPrinterCommon.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QShortcut>

class TMainMailHost : public TMailHandoffHost {
public:
    explicit TMainMailHost(TfrmTWMain& AWindow) : fWindow(AWindow) {}

    void CloseEditors() override { fWindow.CloseEditors(); }
    bool CheckActivePages() override { return fWindow.CheckActivePages(); }
    QString DocumentTitle() const override { return fWindow.DocumentTitleText(); }
    QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) override
    {
        QString name;
        fWindow.MakePdfFileName(AFolder, AAllowUnicode, name);
        return name;
    }
    void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) override
    {
        fWindow.SavePDF(AFileName, false, std::move(AOnSaved));
    }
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
    int PrintCount() const override { return fWindow.Pages() ? fWindow.Pages()->PrintCount() : 0; }
    bool CountPdfAsSaving() const override { return fWindow.ui->ckCountPdfAsSaving->isChecked(); }
    void AddDailyStats(int APrinted, int ASaved) override
    {
        if (fWindow.DailyStats())
            fWindow.DailyStats()->AddDailyStats(APrinted, ASaved);
        else
            TDailyStats().AddDailyStats(APrinted, ASaved);
        fWindow.UpdateStatusTexts();
    }
    void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) override
    {
        ::TrackEvent(AAction, ALabel, AValue);
    }
    void FlushStats() override { ::FlushStats(); }
    void SetWindowsEnabled(bool AEnabled) override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->setEnabled(AEnabled);
    }

private:
    TfrmTWMain& fWindow;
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
