#pragma once
// The settings callout and the per-job options of the main window's left panel: each control's
// handler stores its one value under the product key (current user) the moment the user changes
// it and applies it to the running window; the language switch re-translates every open window.
// Loading the stored values at creation runs none of these handlers (the window's loaders block
// the controls' signals, and the combo handlers wait for the window's fInitialized).
// Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;

class TfrmTWMain;
namespace Ui {
class TfrmTWMain;
}

/// The control-panel program beside the program; it may not be installed.
QString ControlPanelProgram();

class TSettingsPanel : public QObject {
    Q_OBJECT

public:
    TSettingsPanel(TfrmTWMain& AMain, Ui::TfrmTWMain* AUi);

    /// Binds the handlers to the controls; run once, right after the form is set up.
    void Connect();

    // Handlers with their own effect besides the stored value.
    void ckRemoveEmptyPagesChange();
    void swGrayscaleSwitch();
    void swDuplexSwitch();
    void cbInkSavingChange();
    void cbFlipOnChange();
    void cbDefaultPrinterChange();
    void cbCurrencyChange();
    void sbCopiesChange();
    void btControlPanelClick();
    /// The language chosen in cbLanguage: the catalogues switch, every open window is
    /// re-translated, Locale is stored; a failure is reported and falls back to English.
    void cbLanguageChange();

    /// After any re-translation of the main window: puts back what the form's translation
    /// resets (the switches' texts, the job and savings lines, the totals, measured captions).
    void Retranslated();

    /// The switches' "ON" and "OFF" in the current language.
    void SetSwitchLabels();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void WriteBool(const char* AName, bool AValue);
    void WriteInteger(const char* AName, int AValue);
    void WriteString(const char* AName, const QString& AValue);

    TfrmTWMain& fMain;
    Ui::TfrmTWMain* ui;
    /// The combos whose drop-down keeps the index in the tag, with their drop-down windows.
    struct TTaggedCombo {
        QPointer<QComboBox> Combo;
        QPointer<QWidget> DropDown;
    };
    QList<TTaggedCombo> fTagged;
};
