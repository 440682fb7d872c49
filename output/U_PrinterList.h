#pragma once
// The main window's printer choice without the window: the printer selector's items and
// selection, the capabilities and driver defaults of the chosen printer turned into the states
// of the print option controls, and the properties dialog. The window copies TPrinterControls
// into its controls and shows the texts in Warnings.
//
// Main thread only.

#include "output/U_MyPrinter.h"

#include <QString>
#include <QStringList>

class QWidget;

/// The name fragments of printers that are never picked automatically (they stay choosable).
extern const char* const ExcludedPrinters[6];

/// The name contains one of ExcludedPrinters, compared without regard to case.
bool IsExcludedPrinter(const QString& AName);
/// The system's default printer; empty when there is none.
QString GetDefaultPrinterName();

/// The print server's destinations (the own queue included, the PDF device not): their count,
/// whether the own queue is among them, and the server's error when it could not be asked
/// (empty when it answered, also with no printer at all).
int CountOutputPrinters(bool& AOwnPrinterFound, QString& AServerError);

/// The print server offers at least one printer to print on (the own queue and the PDF device
/// do not count). A quick look, without reading capabilities.
bool HasOutputPrinter();

/// The message for a print server that cannot be reached (AReason: what libcups said), so that
/// a stopped CUPS is not taken for a machine without printers.
QString PrintServerUnreachableText(const QString& AReason);

/// The states of the main window's print option controls that the printer choice drives.
struct TPrinterControls {
    // sbCopies / lbCopies
    bool CopiesEnabled = true;
    int CopiesMax = 100;
    double Copies = 1;
    // swCollate / lbCollate
    bool CollateLabelEnabled = false;
    bool CollateEnabled = false;
    bool Collate = false;
    // swGrayscale / lbGrayscale
    bool GrayscaleEnabled = true;
    bool Grayscale = false;
    // swDuplex / lbDuplex, cbFlipOn / lbFlipOn
    bool DuplexVisible = false;
    bool Duplex = false;
    bool FlipOnVisible = false;
    bool FlipOnLongEdge = true;
    // btPrinterSettings, btPrint
    bool PrinterSettingsEnabled = false;
    bool PrintEnabled = false;
    /// The page list's output orientation is landscape (written into the block by the
    /// properties dialog).
    bool Landscape = false;
};

/// The printer choice of the main window: its fields and the handlers of the printer selector.
class TPrinterChooser {
public:
    explicit TPrinterChooser(TMyPrinter& APrinter) : fPrinter(APrinter) {}

    // --- main-window fields ---
    int fOldPrinterIdx = -1;
    QString fOldPrinter;
    bool fCollateSupported = false;
    int fDefaultSource = 0;
    int fPaperSize = 0;
    bool fIgnorePrinterDefaults = false;
    bool fTwPrinterFound = false;
    /// ckRespectPrinterDefaults.
    bool RespectPrinterDefaults = false;

    TPrinterControls Controls;
    /// Items of cbPrinter (sorted; the own queue and the file-only PDF device left out) and the
    /// selected position (-1).
    QStringList Items;
    int ItemIndex = -1;
    /// Why the last LoadPrinters found no printer list: the print server's error, empty when
    /// it answered.
    QString ServerError;
    /// Warning texts (translated) raised by the last call, in order; the window shows each in a
    /// warning box and clears the list.
    QStringList Warnings;

    /// Rebuilds the items from a fresh enumeration and selects APrinterName (without regard to
    /// case) or, when it is empty or not listed, the default printer or the first one that is
    /// not excluded. Then runs cbPrinterChange. True when a non-empty APrinterName was found, or
    /// when APrinterName is empty and a printer was selected. With AIgnoreDefaults the driver's
    /// defaults are not read. Usage events: "NoPrinterFound" when the list is empty,
    /// "LoadPrinters_failed" on an exception (then False).
    bool LoadPrinters(const QString& APrinterName, bool AIgnoreDefaults);

    /// The selector's change handler: makes the item at ItemIndex the active device, reads its
    /// capabilities (and its defaults when RespectPrinterDefaults is set) into Controls. When
    /// the device cannot be made active, the selection goes back to fOldPrinterIdx and nothing
    /// else happens.
    void cbPrinterChange();

    /// swCollate is enabled only with collation support and more than one copy.
    void UpdateCollateControl();
    /// cbFlipOn is shown only while two-sided printing is shown and on.
    void UpdateFlipOnControls();

    /// The driver's properties dialog for the active device over AParent: the window's choices
    /// are written into the printer's block first; on OK the dialog's choices are read back into
    /// Controls, fDefaultSource and fPaperSize. False when nothing was accepted (a warning says
    /// "Please select a printer." when none is selected).
    bool ShowPrinterProperties(QWidget* AParent);

    /// The window's choices written into a block's flagged fields (the properties dialog's
    /// first step).
    void WriteChoices(spooler::DEVMODE& ADevMode) const;
    /// The flagged fields of an accepted block read back into Controls.
    void ReadChoices(const spooler::DEVMODE& ADevMode);

private:
    void applyDefaults(const spooler::DEVMODE& ADevMode);

    TMyPrinter& fPrinter;
};
