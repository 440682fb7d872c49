#include "app/U_SettingsPanel.h"

#include "app/F_TWMain.h"
#include "app/U_PageGrid.h"
#include "app/U_Translate.h"
#include "foundation/C_LumeComps.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfHelper.h"

#include "ui_F_TWMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QTimer>

#include <stdexcept>

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);
const char* const kTag = "tag";

} // namespace

TSettingsPanel::TSettingsPanel(TfrmTWMain& AMain, Ui::TfrmTWMain* AUi)
    : QObject(&AMain)
    , fMain(AMain)
    , ui(AUi)
{
}

void TSettingsPanel::WriteBool(const char* AName, bool AValue)
{
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName), AValue);
}

void TSettingsPanel::WriteInteger(const char* AName, int AValue)
{
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName), AValue);
}

void TSettingsPanel::WriteString(const char* AName, const QString& AValue)
{
    RegWriteString(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName), AValue);
}

void TSettingsPanel::Connect()
{
    // The boxes that only store their state.
    const struct {
        QCheckBox* Box;
        const char* Name;
    } plain[] = {
        {ui->ckCloseAfterPrint, "CloseAfterPrinting"},
        {ui->ckUpdateCheck, "UpdateCheck"},
        {ui->ckBadgeNotification, "BadgeNotification"},
        {ui->ckNoDuplexOnePage, "NoDuplexOnePage"},
        {ui->ckRespectPrinterDefaults, "RespectPrinterDefaults"},
        {ui->ckAdjustPageSize, "AdjustPageSize"},
        {ui->ckCountPdfAsSaving, "CountPdfAsSaving"},
        // Both are read only at start-up.
        {ui->ckUseDirect2D, "UseDirect2D"},
        {ui->ckDebugLog, "DebugLog"},
    };
    for (const auto& p : plain) {
        const char* name = p.Name;
        connect(p.Box, &QCheckBox::toggled, this, [this, name](bool AChecked) { WriteBool(name, AChecked); });
    }
    connect(ui->ckRemoveEmptyPages, &QCheckBox::toggled, this, &TSettingsPanel::ckRemoveEmptyPagesChange);
    connect(ui->swGrayscale, &TLumeSwitch::OnSwitch, this, &TSettingsPanel::swGrayscaleSwitch);
    connect(ui->swDuplex, &TLumeSwitch::OnSwitch, this, &TSettingsPanel::swDuplexSwitch);
    connect(ui->cbInkSaving, &QComboBox::currentIndexChanged, this, &TSettingsPanel::cbInkSavingChange);
    connect(ui->cbFlipOn, &QComboBox::currentIndexChanged, this, &TSettingsPanel::cbFlipOnChange);
    connect(ui->cbDefaultPrinter, &QComboBox::currentIndexChanged, this,
            &TSettingsPanel::cbDefaultPrinterChange);
    connect(ui->cbCurrency, &QComboBox::currentIndexChanged, this, &TSettingsPanel::cbCurrencyChange);
    connect(ui->cbLanguage, &QComboBox::currentIndexChanged, this, &TSettingsPanel::cbLanguageChange);
    connect(ui->sbCopies, &QSpinBox::valueChanged, this, &TSettingsPanel::sbCopiesChange);
    // Clicks that only close the callout and the title editor.
    for (QComboBox* combo : {ui->cbInkSaving, ui->cbFlipOn})
        connect(combo, &QComboBox::activated, this, [this] { fMain.CloseEditors(); });
    connect(ui->btControlPanel, &QPushButton::clicked, this, &TSettingsPanel::btControlPanelClick);

    // A drop-down closed without a choice leaves its combo as it was: the tag keeps the index
    // the combo had when it got the focus, opened its list, or was last chosen.
    for (QComboBox* combo : {ui->cbLanguage, static_cast<QComboBox*>(ui->cbPrinter)}) {
        combo->setProperty(kTag, combo->currentIndex());
        QWidget* dropDown = combo->view()->window();
        combo->installEventFilter(this);
        dropDown->installEventFilter(this);
        fTagged.append({combo, dropDown});
        connect(combo, &QComboBox::currentIndexChanged, this,
                [combo](int AIndex) { combo->setProperty(kTag, AIndex); });
    }
}

bool TSettingsPanel::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::FocusIn && type != QEvent::Show && type != QEvent::Hide)
        return QObject::eventFilter(AWatched, AEvent);
    for (const TTaggedCombo& t : fTagged) {
        QComboBox* combo = t.Combo;
        if (!combo || !t.DropDown)
            continue;
        if (AWatched == combo && type == QEvent::FocusIn) {
            combo->setProperty(kTag, combo->currentIndex());
        } else if (AWatched == t.DropDown) {
            if (type == QEvent::Show) {
                combo->setProperty(kTag, combo->currentIndex());
            } else if (type == QEvent::Hide) {
                const int tag = combo->property(kTag).toInt();
                if (combo->currentIndex() != tag)
                    combo->setCurrentIndex(tag);
            }
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TSettingsPanel::ckRemoveEmptyPagesChange()
{
    const bool on = ui->ckRemoveEmptyPages->isChecked();
    // The next thumbnail pass follows it; pages already switched off stay so.
    if (TLumePageList* pages = fMain.Pages())
        pages->SetRemoveEmptyPages(on);
    WriteBool("RemoveEmptyPages", on);
    // The notice points the user to this very setting: once it is off, it has done its job.
    if (!on && fMain.PageGrid() && fMain.PageGrid()->RemovedPagesNotificationShown()
        && ui->RectangleNotification->isVisible())
        ui->RectangleNotification->hide();
}

void TSettingsPanel::swGrayscaleSwitch()
{
    fMain.CloseEditors();
    ::Grayscale = ui->swGrayscale->IsChecked();
    WriteBool("Grayscale", ui->swGrayscale->IsChecked());
    // The printer part also sets the switch, right before a print starts: the thumbnails are
    // drawn again only when no output is running by then, since the end of a loading pass ends
    // the window's busy state.
    QTimer::singleShot(0, this, [this] {
        if (!fMain.Working() && fMain.Pages())
            fMain.Pages()->ReloadFiles();
    });
}

void TSettingsPanel::swDuplexSwitch()
{
    fMain.CloseEditors();
    WriteBool("Duplex", ui->swDuplex->IsChecked());
    fMain.UpdateFlipOnControls();
    fMain.UpdateStatusTexts();
}

void TSettingsPanel::cbInkSavingChange()
{
    if (!fMain.Initialized())
        return;
    WriteInteger("InkSaving", ui->cbInkSaving->currentIndex());
}

void TSettingsPanel::cbFlipOnChange()
{
    if (!fMain.Initialized())
        return;
    WriteInteger("FlipOn", ui->cbFlipOn->currentIndex());
}

void TSettingsPanel::cbDefaultPrinterChange()
{
    if (!fMain.Initialized())
        return;
    const int index = ui->cbDefaultPrinter->currentIndex();
    // Item 0 is "(Remember last one used)": no fixed printer.
    WriteString("DefaultPrinter", index <= 0 ? QString() : ui->cbDefaultPrinter->currentText());
}

void TSettingsPanel::cbCurrencyChange()
{
    if (ui->cbCurrency->currentIndex() < 0)
        return;
    WriteString("Currency", ui->cbCurrency->currentText());
    // The money badges name their amounts in the currency ("10$", "25€").
    fMain.SetupBadges();
}

void TSettingsPanel::sbCopiesChange()
{
    fMain.UpdateCollateControl();
    fMain.CloseEditors();
    fMain.UpdateStatusTexts();
}

QString ControlPanelProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/TWPanel");
}

void TSettingsPanel::btControlPanelClick()
{
    if (!QFileInfo(ControlPanelProgram()).isFile()) {
        // Not part of every installation: say so rather than ignore the click.
        fMain.ShowMessageBox(FormatText(_("The %s Control Panel is not installed."),
                                        {QStringLiteral("Tallowick")}),
                             TMsgIcon::Information, TMsgButtons::Ok);
        return;
    }
    fMain.LaunchControlPanel({});
}

void TSettingsPanel::SetSwitchLabels()
{
    for (TLumeSwitch* sw : {ui->swGrayscale, ui->swDuplex, ui->swCollate}) {
        sw->OnLabel()->setText(_("ON"));
        sw->OffLabel()->setText(_("OFF"));
    }
}

void TSettingsPanel::cbLanguageChange()
{
    if (!fMain.Initialized())
        return;
    QComboBox* combo = ui->cbLanguage;
    combo->setProperty(kTag, combo->currentIndex());
    if (combo->currentIndex() < 0)
        return;
    const QString name = combo->currentText();
    QString code;
    for (const QString& entry : fMain.Languages())
        if (entry.section(QLatin1Char('='), 1) == name) {
            code = entry.section(QLatin1Char('='), 0, 0);
            break;
        }
    if (code.isEmpty())
        return;

    QString error;
    try {
        if (!UseLanguage(code))
            throw std::runtime_error(
                FormatText(_("The translation of \"%s\" is not installed."), {name}).toStdString());
        RetranslateWindows();
        WriteString("Locale", code);
        WriteDebugLog(QStringLiteral("Language changed to ") + code);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        WriteDebugLog(QStringLiteral("Error changing language: ") + error);
        fMain.ShowMessageBox(_("Error changing language.") + QStringLiteral("\r\n\r\n") + error,
                             TMsgIcon::Warning, TMsgButtons::Ok);
        // Choosing English runs this handler again, which switches to it and stores it.
        const int english = combo->findText(QStringLiteral("English"));
        if (english >= 0 && english != combo->currentIndex())
            combo->setCurrentIndex(english);
    }
    Retranslated();
}

void TSettingsPanel::Retranslated()
{
    SetSwitchLabels();
    // The thumbnails' context menu is made in code, not by the form.
    const struct {
        QAction* Action;
        const char* Text;
    } menu[] = {
        {fMain.mnuRemove, "Don't print selection"}, {fMain.mnuReset, "Print selection"},
        {fMain.mnuPrintNone, "Print none"},        {fMain.mnuPrintAll, "Print all"},
        {fMain.mnuSelectAll, "Select All"},
    };
    for (const auto& m : menu)
        if (m.Action)
            m.Action->setText(TranslateText(m.Text));
    if (!fMain.Initialized())
        return;
    ui->sbCostPerPage->setLocale(QLocale());
    // The form's translation empties the job and savings lines and the totals.
    if (fMain.Pages() && fMain.Pages()->Count() > 0)
        fMain.UpdateStatusTexts();
    fMain.ShowTotals();
    fMain.RefreshCaptions();
}
