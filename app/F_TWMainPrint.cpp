// The main window's printer choice and print button: thin members that copy the controls into
// the printer choice and print job of output/ and their outcome back into the controls.

#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "foundation/C_LumeComps.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

namespace {

const QString PrintRoot = QString::fromLatin1(TWPRINTER_KEY);

} // namespace

void TfrmTWMain::SetupPrinting()
{
    fPrinter = std::make_unique<TMyPrinter>();
    fPrinterChoice = std::make_unique<TPrinterChooser>(*fPrinter);

    connect(ui->cbPrinter, &QComboBox::currentIndexChanged, this, [this] { cbPrinterChange(); });
    connect(ui->cbPrinter, &QComboBox::activated, this, [this] {
        fPrinterChosenHere = true;
        cbPrinterClick();
    });
    // A queue added or removed while the window is open shows up when the list is opened.
    connect(ui->cbPrinter, &TLumeComboBox::aboutToShowPopup, this, [this] { RefreshPrinterList(); });
    connect(ui->btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    // Ctrl+P prints from anywhere in the window, but only while the action area and the print
    // button are enabled, so it can never start a second output over a running one.
    auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    print->setContext(Qt::WindowShortcut);
    connect(print, &QShortcut::activated, this, [this] {
        if (ui->LayoutAction->isEnabled() && ui->btPrint->isEnabled())
            btPrintClick();
    });
    connect(ui->btPrinterSettings, &QToolButton::clicked, this,
            [this] { btPrinterSettingsClick(); });
    connect(ui->btResetConfirmations, &QPushButton::clicked, this,
            [this] { btResetConfirmationsClick(); });
    // The copies and two-sided controls decide whether collation and the flip side are offered:
    // their handlers are the settings panel's (app/U_SettingsPanel.cpp).
}

QString TfrmTWMain::RememberLastPrinterText() const
{
    return _("(Remember last one used)");
}

void TfrmTWMain::pullPrinterControls()
{
    TPrinterChooser& c = *fPrinterChoice;
    c.ItemIndex = ui->cbPrinter->currentIndex();
    c.RespectPrinterDefaults = ui->ckRespectPrinterDefaults->isChecked();
    c.fDefaultSource = fJob.fDefaultSource;
    c.fPaperSize = fJob.fPaperSize;
    c.Controls.Copies = ui->sbCopies->value();
    c.Controls.Collate = ui->swCollate->isChecked();
    c.Controls.Grayscale = ui->swGrayscale->isChecked();
    c.Controls.Duplex = ui->swDuplex->isChecked();
    c.Controls.FlipOnLongEdge = ui->cbFlipOn->currentIndex() != 1;
    c.Controls.Landscape = fPages && fPages->OutputOrientation() == poLandscape;
}

void TfrmTWMain::pushPrinterControls()
{
    TPrinterChooser& c = *fPrinterChoice;
    const TPrinterControls& s = c.Controls;
    {
        const QSignalBlocker block(ui->cbPrinter);
        QStringList shown;
        for (int i = 0; i < ui->cbPrinter->count(); ++i)
            shown << ui->cbPrinter->itemText(i);
        if (shown != c.Items) {
            ui->cbPrinter->clear();
            ui->cbPrinter->addItems(c.Items);
        }
        ui->cbPrinter->setCurrentIndex(c.ItemIndex);
    }
    fJob.fDefaultSource = qint16(c.fDefaultSource);
    fJob.fPaperSize = qint16(c.fPaperSize);

    ui->sbCopies->setMaximum(s.CopiesMax);
    {
        const QSignalBlocker block(ui->sbCopies);
        ui->sbCopies->setValue(int(std::lround(s.Copies)));
    }
    ui->sbCopies->setEnabled(s.CopiesEnabled);
    ui->lbCopies->setEnabled(s.CopiesEnabled);
    ui->lbCollate->setEnabled(s.CollateLabelEnabled);
    ui->swCollate->setEnabled(s.CollateEnabled);
    ui->swCollate->setChecked(s.Collate);
    ui->swGrayscale->setEnabled(s.GrayscaleEnabled);
    ui->lbGrayscale->setEnabled(s.GrayscaleEnabled);
    ui->swGrayscale->setChecked(s.Grayscale);
    ui->swDuplex->setHidden(!s.DuplexVisible);
    ui->lbDuplex->setHidden(!s.DuplexVisible);
    {
        const QSignalBlocker block(ui->swDuplex);
        ui->swDuplex->setChecked(s.Duplex);
    }
    {
        const QSignalBlocker block(ui->cbFlipOn);
        ui->cbFlipOn->setCurrentIndex(s.FlipOnLongEdge ? 0 : 1);
    }
    ui->cbFlipOn->setHidden(!s.FlipOnVisible);
    ui->lbFlipOn->setHidden(!s.FlipOnVisible);
    ui->btPrinterSettings->setEnabled(s.PrinterSettingsEnabled);
}

void TfrmTWMain::showPrinterWarnings(const QStringList& AWarnings)
{
    QStringList all = fPrinterChoice->Warnings + AWarnings;
    fPrinterChoice->Warnings.clear();
    for (const QString& text : all)
        ShowMessageBox(text, TMsgIcon::Warning, TMsgButtons::Ok);
}

void TfrmTWMain::RefreshPrinterList()
{
    if (fWorking)
        return;
    const bool hadNone = fPrinterChoice->Items.isEmpty();
    // The chosen printer stays chosen; its defaults are not read again over the user's choices.
    LoadPrinters(ui->cbPrinter->currentText(), true);
    if (hadNone && !fPrinterChoice->Items.isEmpty()) {
        fNoPrinter = false;
        ui->RectNoPrinter->hide();
        ui->cbPrinter->setEnabled(true);
    }
}

bool TfrmTWMain::LoadPrinters(const QString& APrinterName, bool AIgnoreDefaults)
{
    // The print and PDF threads use the active printer: it never changes under them (a start
    // step or a list that is opened late waits for the next time).
    if (fWorking) {
        WriteDebugLog(QStringLiteral("LoadPrinters skipped: an output is running"));
        return false;
    }
    pullPrinterControls();
    const bool result = fPrinterChoice->LoadPrinters(APrinterName, AIgnoreDefaults);
    pushPrinterControls();
    if (fPrinterChoice->fTwPrinterFound)
        fTwPrinterFound = true;
    ui->btPrint->setEnabled(fPrinterChoice->Controls.PrintEnabled);
    if (fPrinterChoice->Items.isEmpty()) {
        // A stopped print service is not a machine without printers.
        ui->lbNoPrinterText->setText(fPrinterChoice->ServerError.isEmpty()
                                         ? _("We were not able to find any printer on your system.")
                                         : _("The print service (CUPS) cannot be reached."));
        if (QLayout* l = ui->RectNoPrinter->layout()) {
            QMargins m = l->contentsMargins();
            m.setRight(ui->ToolBarLeft->width());
            l->setContentsMargins(m);
        }
        ui->RectNoPrinter->show();
        ui->RectNoPrinter->raise();
    }

    // The default-printer setting: "(Remember last one used)" first, then the printers.
    {
        const QSignalBlocker block(ui->cbDefaultPrinter);
        const QString remembered = ui->cbDefaultPrinter->currentText();
        ui->cbDefaultPrinter->clear();
        ui->cbDefaultPrinter->addItem(RememberLastPrinterText());
        ui->cbDefaultPrinter->addItems(fPrinterChoice->Items);
        ui->cbDefaultPrinter->setCurrentIndex(
            remembered.isEmpty() ? -1 : ui->cbDefaultPrinter->findText(remembered));
    }
    showPrinterWarnings();
    return result;
}

void TfrmTWMain::SelectStartPrinter()
{
    const QString fixed =
        RegReadString(reg::HKEY_CURRENT_USER, PrintRoot, QStringLiteral("DefaultPrinter"), QString());
    const QSignalBlocker block(ui->cbDefaultPrinter);
    if (!fixed.isEmpty()) {
        if (LoadPrinters(fixed, false))
            ui->cbDefaultPrinter->setCurrentIndex(ui->cbDefaultPrinter->findText(fixed));
    } else {
        const QString last = RegReadString(reg::HKEY_CURRENT_USER, PrintRoot,
                                           QStringLiteral("ActivePrinter"), QString());
        if (LoadPrinters(last, false))
            ui->cbDefaultPrinter->setCurrentIndex(0);
    }
}

void TfrmTWMain::cbPrinterChange()
{
    pullPrinterControls();
    fPrinterChoice->cbPrinterChange();
    pushPrinterControls();
    showPrinterWarnings();
    UpdateStatusTexts();
}

void TfrmTWMain::cbPrinterClick()
{
    CloseEditors();
}

void TfrmTWMain::UpdateCollateControl()
{
    pullPrinterControls();
    fPrinterChoice->UpdateCollateControl();
    ui->swCollate->setEnabled(fPrinterChoice->Controls.CollateEnabled);
}

void TfrmTWMain::UpdateFlipOnControls()
{
    pullPrinterControls();
    fPrinterChoice->UpdateFlipOnControls();
    ui->cbFlipOn->setHidden(!fPrinterChoice->Controls.FlipOnVisible);
    ui->lbFlipOn->setHidden(!fPrinterChoice->Controls.FlipOnVisible);
}

void TfrmTWMain::ShowPrinterProperties()
{
    pullPrinterControls();
    fPrinterChoice->ShowPrinterProperties(this);
    pushPrinterControls();
    showPrinterWarnings();
}

void TfrmTWMain::btPrinterSettingsClick()
{
    CloseEditors();
    try {
        ShowPrinterProperties();
    } catch (...) {
    }
}

void TfrmTWMain::btResetConfirmationsClick()
{
    RegRemoveValue(reg::HKEY_CURRENT_USER, PrintRoot, QStringLiteral("PDFAction"));
    ShowMessageBox(_("Confirmation prompts have been reset."), TMsgIcon::Information,
                   TMsgButtons::Ok);
}

TPrintSettings TfrmTWMain::PrintSettingsOfControls() const
{
    TPrintSettings s;
    s.Collate = ui->swCollate->isChecked();
    s.Grayscale = ui->swGrayscale->isChecked();
    // isHidden, not isVisible: the switch counts as shown while the window itself is hidden.
    s.DuplexAvailable = !ui->swDuplex->isHidden();
    s.Duplex = ui->swDuplex->isChecked();
    s.FlipOnLongEdge = ui->cbFlipOn->currentIndex() != 1;
    s.NoDuplexOnePage = ui->ckNoDuplexOnePage->isChecked();
    const int ink = ui->cbInkSaving->currentIndex();
    s.InkSaving = ink >= isNone && ink <= isHigh ? TInkSaving(ink) : isNone;
    s.AdjustPageSize = ui->ckAdjustPageSize->isChecked();
    s.Title = DocumentTitleText();
    s.Copies = ui->sbCopies->value();
    s.DefaultSource = fJob.fDefaultSource;
    s.PaperSize = fJob.fPaperSize;
    return s;
}

bool TfrmTWMain::PrintDocument(TPrintFinishProc AFinishAction, const QString& APrinterName,
                               const QString& AOutputFile)
{
    TPrintHost host;
    host.ShowPrintProgress = [this](const QString& AText) {
        ui->txtStatusInd->setText(AText);
        ui->txtStatusInd->repaint();
    };
    host.Warning = [this](const QString& AText) {
        ShowMessageBox(AText, TMsgIcon::Warning, TMsgButtons::Ok);
    };
    host.PageError = [this](const QString& AText) {
        return ShowMessageBox(AText, TMsgIcon::Warning, TMsgButtons::OkCancel) == TMsgResult::Ok;
    };
    host.EndWork = [this] {
        ui->btStatusCancel->setEnabled(false);
        EndWork();
    };
    QString error;
    auto job = ::PrintDocument(*fPrinter, std::move(AFinishAction), APrinterName, AOutputFile,
                               PrintSettingsOfControls(), PrintPagesOf(*fPages), host, &error);
    if (!job) {
        ShowMessageBox(error, TMsgIcon::Warning, TMsgButtons::Ok);
        return false;
    }
    // A finished job is let go once its last signal has been delivered.
    connect(job.get(), &TPrintJob::Finished, this, [this](bool) {
        if (fPrintJob && !fPrintJob->Running())
            fPrintJob.release()->deleteLater();
    }, Qt::QueuedConnection);
    fPrintJob = std::move(job);
    return true;
}

void TfrmTWMain::btPrintClick()
{
    WriteDebugLog(QStringLiteral("[Begin] btPrintClick"));
    if (fWorking) {
        WriteDebugLog(QStringLiteral("fWorking = True -> Exit"));
        return;
    }
    fPrinterChosenHere = true; // the printer used last, for the next start
    CloseEditors();
    if (!CheckActivePages())
        return;
    pullPrinterControls();
    QStringList warnings;
    bool gone = false;
    const bool go = CheckPrinterForPrint(*fPrinterChoice, warnings, &gone);
    pushPrinterControls();
    showPrinterWarnings(warnings);
    // The chosen printer went away: choose again from what is installed now, as at start-up.
    if (gone)
        SelectStartPrinter();
    if (!go) {
        ui->cbPrinter->setFocus();
        return;
    }
    BeginWork(true, _("Printing") + QStringLiteral("..."), true);
    WriteDebugLog(QStringLiteral("Printing..."));
    if (!PrintDocument([this](bool ACompleted) { CollectPrintStats(ACompleted); }, QString(),
                       QString()))
        EndWork();
    WriteDebugLog(QStringLiteral("[End] btPrintClick"));
}
