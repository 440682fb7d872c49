// The main window's counters, badges and after-print accounting: thin members that hand the
// window's controls and page list to stats/ and show its figures in the bottom bar.

#include "app/F_TWMain.h"
#include "cloud/U_CloudSend.h"
#include "app/U_Translate.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/U_OutputEvents.h"
#include "spool/U_EmfHelper.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QApplication>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTimer>

void TfrmTWMain::SetupStats()
{
    // Printing and PDF output report through output/'s hooks; the tracker sits beside them.
    TOutputEvents& events = OutputEvents();
    events.TrackEvent = [](const QString& AAction, const QString& ALabel, int AValue) {
        TrackEvent(AAction, ALabel, AValue);
    };
    events.FlushStats = [] { FlushStats(); };
    events.TrackEventNow = [](const QString& AAction, const QString& ALabel, int AValue) {
        TrackEventNow(AAction, ALabel, AValue);
    };

    fDailyStats = std::make_unique<TDailyStats>();
    fDailyStats->OnShowTotals = [this] { ShowTotals(); };
    fBadgeAwards = std::make_unique<TBadgeAwards>();
    fAfterPrint = std::make_unique<TAfterPrint>(*fDailyStats, *fBadgeAwards);
    fAfterPrint->CloseOrHide = [this] { CloseOrHide(); };
    fAfterPrint->UpdateStatusTexts = [this] { UpdateStatusTexts(); };
    TBadgeNotifyHost notify;
    notify.NotificationsOn = [this] { return ui->ckBadgeNotification->isChecked(); };
    notify.AutoClose = [this] { return AutoClose(); };
    notify.CloseMainWindow = [this] { close(); };
    notify.Owner = this;
    // A badge is good news, not urgent: it waits for the end of an output and of any dialog
    // (typing meant for the save dialog must not land in it).
    notify.Busy = [this] { return fWorking || QApplication::activeModalWidget() != nullptr; };
    fBadgeNotification = new TBadgeNotification(*fBadgeAwards, BadgeTimer, notify, this);
    fBadgeAwards->OnAwarded = [this](EBadge ABadge) { fBadgeNotification->BadgeAwarded(ABadge); };
    OnClick(ui->imStats, [this] { imStatsClick(); });
    OnClick(ui->imBadges, [this] { imBadgesClick(); });

    OnClick(ui->lbResetStats, [this] { lbResetStatsClick(); });
    connect(ui->ckUsageStatistics, &QCheckBox::toggled, this, [](bool AChecked) {
        SetStatsEnabled(AChecked);
        RegWriteBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                     QStringLiteral("UsageStatistics"), AChecked);
    });

    fDailyStats->LoadTotalStats(true);
}

void TfrmTWMain::LoadBadgeStatus()
{
    WriteDebugLog(QStringLiteral("Prepare badges"));
    SetupBadges();
    WriteDebugLog(QStringLiteral("Load badge status"));
    fBadgeAwards->LoadBadges();
}

void TfrmTWMain::SetupBadges()
{
    const QString currency = ui->cbCurrency->currentIndex() >= 0 ? ui->cbCurrency->currentText()
                                                                 : QStringLiteral("$");
    fBadgeAwards->SetupBadges(fBadgeXmas, currency);
}

void TfrmTWMain::AwardBadge(EBadge ABadge) { fBadgeAwards->AwardBadge(ABadge); }

void TfrmTWMain::imStatsClick()
{
    CloseEditors();
    if (!fPrintStats) {
        TPrintStatsHost host;
        host.CostPerPage = [this] { return ui->sbCostPerPage->value(); };
        host.Euro = [this] { return ui->cbCurrency->currentIndex() == 1; };
        fPrintStats = new TfrmPrintStats(this, host, fTopMost);
    }
    if (!fPrintStats->isVisible()) {
        fPrintStats->Execute();
    } else {
        fPrintStats->raise();
        fPrintStats->activateWindow();
    }
}

void TfrmTWMain::imBadgesClick()
{
    CloseEditors();
    if (!fBadges)
        fBadges = new TfrmBadges(this, fTopMost);
    fBadges->Execute(fBadgeAwards->Badges);
}

void TfrmTWMain::FormActivate()
{
    // The running upload's window is where the user follows or cancels it.
    if (fCloudSend && fCloudSend->Uploading())
        fCloudSend->BringProgressForward();
    // The gallery is a glance: coming back to the main window puts it away.
    if (fBadges && fBadges->isVisible())
        fBadges->close();
    // Back from the printer settings the no-printer panel sent the user to: the new queue is
    // there without a restart (the selector itself is disabled while it has no printer).
    if (fInitialized && fPrinterChoice && fPrinterChoice->Items.isEmpty() && !fWorking
        && HasOutputPrinter())
        RefreshPrinterList();
}

void TfrmTWMain::ShowTotals()
{
    if (!fDailyStats)
        return;
    ui->txtTotalPrinted->setText(fDailyStats->TotalPrintedText());
    ui->txtTotalSaved->setText(fDailyStats->TotalSavedText());
    SetSavingColor(ui->txtTotalSaved, fDailyStats->SavingRate());
    FitMinimumWidth();
}

void TfrmTWMain::lbResetStatsClick()
{
    CloseEditors();
    if (ShowMessageBox(_("Are you sure to reset the stats?"), TMsgIcon::Question,
                       TMsgButtons::YesNo) == TMsgResult::Yes)
        fDailyStats->ResetStats();
}

void TfrmTWMain::TrackStartupEvents(const QString& AStartType)
{
    QString version;
    GetFileVersion(QString(), version);
    TrackEvent(QStringLiteral("Version"), version, 0);
    TrackEvent(QStringLiteral("Language"), CurrentLanguage(), 0);
    TrackEvent(QStringLiteral("StartType"), AStartType, 0);
    CreateUuid(fPages ? fPages->Count() : 0);
}

void TfrmTWMain::CollectPrintStats(bool ACompleted)
{
    TPrintOutcome p;
    p.Completed = ACompleted;
    // Read now: the job is released once its last signal has been delivered.
    p.Cancelled = fCancel || (fPrintJob && fPrintJob->Cancelled());
    p.PrintCount = fPages->PrintCount();
    p.PageCount = fPages->Count();
    // Pages that could not be read were left out of the print: they count neither as printed
    // nor as saved, and the sheets are the ones really printed.
    if (fPrintJob && fPrintJob->PagesLeftOut() > 0) {
        p.PrintCount = fPrintJob->SheetsPrinted();
        p.PageCount -= fPrintJob->PagesLeftOut();
    }
    p.SaveCount = p.PageCount - p.PrintCount;
    p.PagesPerSheet = fPages->PagesPerSheet();
    p.PrinterName = fPrinter->ActivePrinter();
    p.DuplexAvailable = !ui->swDuplex->isHidden();
    p.DuplexOn = ui->swDuplex->isChecked();
    p.Grayscale = ui->swGrayscale->isChecked();
    p.InkLevel = ::InkLevel;
    p.CostPerPage = ui->sbCostPerPage->value();
    p.BadgeXmas = fBadgeXmas;
    p.CloseAfterPrint = ui->ckCloseAfterPrint->isChecked();
    fAfterPrint->CollectPrintStats(p);
}

void TfrmTWMain::CloseAfterPrint()
{
    fAfterPrint->CloseAfterPrint(ui->ckCloseAfterPrint->isChecked());
}

void TfrmTWMain::CloseOrHide()
{
    // A badge notification that is about to show (or is shown) closes the window itself
    // afterwards.
    if (BadgeTimer->isActive() || (fBadgeNotification && fBadgeNotification->DialogVisible())) {
        hide();
        return;
    }
    // The print's busy state ends right after its finish step; close once it has.
    QTimer::singleShot(0, this, &QWidget::close);
}
