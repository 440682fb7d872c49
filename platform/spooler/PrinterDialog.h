#pragma once
// The printer properties dialog: our own, built from what the printer supports.

#include "platform/spooler/DevMode.h"
#include "platform/spooler/Printers.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace spooler {

/// Edits a settings block with the values a printer supports: paper, source, orientation,
/// two-sided printing, colour, copies and collation (each row only where the printer has the
/// choice), then every further option of the queue (PrinterCaps::driverOptions) under "Printer
/// options". The block is changed only when the user accepts. Main thread only.
/// Child widgets carry object names (cbPaper, cbSource, cbOrientation, cbDuplex, cbColor,
/// sbCopies, ckCollate, cbOption_<keyword>) for tests and style sheets.
class TPrinterPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TPrinterPropertiesDialog(QWidget* parent, const PrinterCaps& caps, const DEVMODE& devMode);
    /// The block with the dialog's choices written into the flagged fields.
    DEVMODE devMode() const;

private:
    DEVMODE devMode_;
    QComboBox* paper_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QComboBox* duplex_ = nullptr;
    QComboBox* color_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QCheckBox* collate_ = nullptr;
    std::vector<PaperInfo> papers_;
    struct TOptionRow {
        QString keyword;
        QString defaultChoice;
        QComboBox* box;
    };
    std::vector<TOptionRow> options_;
};

/// Shows the dialog modally over parent (may be null) and writes the choices into devMode when
/// the user accepts. Returns true when accepted, false when cancelled or the printer is unknown.
bool ShowPrinterProperties(QWidget* parent, const QString& printer, DEVMODE& devMode);
bool ShowPrinterProperties(QWidget* parent, const PrinterCaps& caps, DEVMODE& devMode);

} // namespace spooler
