#pragma once
// The program's printer object: the list of installed printers, the active one with its settings
// block and port, and the print document with its canvas, over the spooler layer.
//
// Threads: the main window owns it and uses it on the main thread; while a print runs, the print
// thread alone uses it (the busy state keeps the window's printer controls disabled), and hands
// it back when the print has ended. Nothing inside is locked.

#include "platform/gdi/Gdi.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/PrinterDoc.h"
#include "platform/spooler/Printers.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;

/// A printer call that failed (a device not in the list, a document that could not be begun).
class EPrinter : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMyPrinter {
public:
    /// Enumerates the printers at once.
    TMyPrinter();
    ~TMyPrinter();
    TMyPrinter(const TMyPrinter&) = delete;
    TMyPrinter& operator=(const TMyPrinter&) = delete;

    // --- devices ---
    /// Device names in enumeration order (the own queue and the PDF device included).
    const QStringList& Printers() const { return fNames; }
    int Count() const { return int(fNames.size()); }
    /// The enumeration entry of device Index; null outside the list.
    const spooler::PRINTER_INFO* Info(int Index) const;
    /// Empties the device list (the active device is kept by name until Refresh).
    void ClearPrinters();
    /// Enumerates the devices again from the server. The active device stays active when it is
    /// still listed, else none is active. *AError (when given) gets the server's error.
    void Refresh(spooler::Result* AError = nullptr);

    /// Position of the active device in the list, -1 when none.
    int PrinterIndex() const { return fIndex; }
    /// Makes device Index active (-1: none). Throws EPrinter for an index outside the list or
    /// a device the server no longer knows.
    void SetPrinterIndex(int Index);
    /// Name of the active device, empty when none.
    QString ActivePrinter() const;
    /// Makes the device of that exact name active; throws EPrinter when it is not listed.
    void SetActivePrinter(const QString& Name);

    /// Device, driver (make and model) and port of the active device and its settings block (a
    /// copy: write it back with SetPrinter or SetDevMode). Throws EPrinter when none is active.
    void GetPrinter(QString& ADevice, QString& ADriver, QString& APort,
                    spooler::DEVMODE& ADevMode) const;
    /// Makes ADevice active, sends its documents to APort (a file name, as on a print-to-file
    /// port; the device's own port or an empty one prints to the device) and stores ADevMode as
    /// its settings block. Throws EPrinter when ADevice is not listed.
    void SetPrinter(const QString& ADevice, const QString& ADriver, const QString& APort,
                    const spooler::DEVMODE& ADevMode);
    /// The active device's settings block, which stays with that printer across Refresh.
    spooler::DEVMODE DevMode() const;
    void SetDevMode(const spooler::DEVMODE& ADevMode);
    /// The file the next document is written to instead of the printer; empty for the printer.
    QString OutputFile() const { return fOutputFile; }

    // --- document settings (taken by BeginDoc) ---
    QString Title() const { return fTitle; }
    void SetTitle(const QString& Value) { fTitle = Value; }
    /// DMORIENT_PORTRAIT or DMORIENT_LANDSCAPE; written into the settings block by BeginDoc.
    int Orientation() const { return fOrientation; }
    void SetOrientation(int Value);
    int Copies() const { return fCopies; }
    void SetCopies(int Value) { fCopies = Value < 1 ? 1 : Value; }

    // --- the document ---
    /// Opens the document on the active device and begins its first page. Throws EPrinter when
    /// no device is active or the document cannot be opened.
    void BeginDoc();
    /// Ends the current page and begins the next one. Throws EPrinter on failure.
    void NewPage();
    /// Ends the last page and hands the document to the printer (or writes the output file).
    /// Throws EPrinter when that fails; the document is gone either way.
    void EndDoc();
    /// Drops the document: nothing reaches the printer. Does nothing outside a document.
    void Abort();
    bool Printing() const { return fDoc && fDoc->IsOpen(); }
    bool Aborted() const { return fAborted; }
    /// CUPS job id of the last document handed to a printer; 0 when none.
    int LastJobId() const { return fLastJobId; }

    /// The painter of the current page: origin at the top-left corner of the printable area,
    /// device units. Null outside a page.
    QPainter* Canvas() const;
    /// A GDI device context over the current page's painter, with the device's metrics; null
    /// outside a page. Lent: valid until NewPage, EndDoc or Abort.
    gdi::HDC Handle() const { return fDC; }

    /// The sheet in device units: the open document's, else what BeginDoc would give now.
    spooler::PrintableArea Area() const;
    /// Width and height of the printable area in device units.
    int PageWidth() const { return Area().horzRes; }
    int PageHeight() const { return Area().vertRes; }

private:
    spooler::DEVMODE documentDevMode() const;
    void beginPage();
    void endPage();
    void dropDocument();

    std::vector<spooler::PRINTER_INFO> fInfos;
    QStringList fNames;
    int fIndex = -1;
    QString fActive;
    QString fOutputFile;
    QString fTitle;
    int fOrientation = spooler::DMORIENT_PORTRAIT;
    int fCopies = 1;
    std::unique_ptr<spooler::PrinterDoc> fDoc;
    gdi::HDC fDC = nullptr;
    bool fAborted = false;
    int fLastJobId = 0;
};

// Metrics of the printer's device, in device units, as the sheet playback places pages.
int GetPhysicalWidth(const TMyPrinter& APrinter);
int GetPhysicalHeight(const TMyPrinter& APrinter);
int GetPhysicalOffsetX(const TMyPrinter& APrinter);
int GetPhysicalOffsetY(const TMyPrinter& APrinter);
/// PHYSICALWIDTH - PHYSICALOFFSETX - HORZRES.
int GetRightMargin(const TMyPrinter& APrinter);
/// PHYSICALHEIGHT - PHYSICALOFFSETY - VERTRES.
int GetBottomMargin(const TMyPrinter& APrinter);
