#pragma once
// The printers of the CUPS server, each with its settings block and its capabilities.
//
// Threads: every function may be called from any thread. The per-printer store (settings
// blocks and cached capabilities) is guarded by one mutex inside Printers.cpp; libcups keeps its
// connection and last error per thread, so each thread talks to the server on its own.

#include "platform/spooler/DevMode.h"
#include "platform/spooler/Result.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

namespace spooler {

/// The product's own virtual printer queue.
inline constexpr const char* OwnPrinterName = "Tallowick";

/// The print-to-file PDF device this layer offers beside the CUPS printers. It stands where the
/// Windows program uses the system printer "Microsoft Print to PDF": its documents are always
/// written to the output file given to PrintDocument, never submitted.
inline constexpr const char* PdfPrinterName = "Print to PDF";

/// True for the own queue under any of the names it is reached by: "Tallowick" (any case), a
/// name containing "\Tallowick" (shared from another computer), and on CUPS the "/Tallowick"
/// and "Tallowick@host" forms of a remote queue and "Tallowick/instance".
bool IsOwnPrinterName(const QString& name);

// printer-state values
inline constexpr int PRINTER_STATE_IDLE = 3;
inline constexpr int PRINTER_STATE_PROCESSING = 4;
inline constexpr int PRINTER_STATE_STOPPED = 5;

struct PRINTER_INFO {
    QString pPrinterName;
    QString pDriverName;  ///< make and model
    QString pPortName;    ///< device URI; empty for the PDF device
    QString pLocation;
    QString pComment;     ///< printer-info
    int Status = PRINTER_STATE_IDLE; ///< PRINTER_STATE_*
    bool isAcceptingJobs = true;
    bool isDefault = false;
    bool isOwn = false;        ///< IsOwnPrinterName
    bool isFileDevice = false; ///< the PDF device
};

/// Every destination of the CUPS server in the server's order, followed by the PDF device
/// unless includePdfDevice is false. The own queue is listed too (flagged isOwn), so that a
/// caller can tell it is installed. Settings blocks chosen earlier stay with their printers;
/// capabilities of printers that are gone are dropped from the cache. A server without
/// printers is no error; on a server error the list holds the PDF device only and *error
/// (when given) says why.
std::vector<PRINTER_INFO> EnumPrinters(Result* error = nullptr, bool includePdfDevice = true);

/// Names a user may print to: EnumPrinters without the own queue in any of its forms, sorted
/// without regard to case.
QStringList ListOutputPrinters(Result* error = nullptr, bool includePdfDevice = true);

/// The server's default destination (lpoptions default included); empty when there is none.
QString GetDefaultPrinterName();

// DeviceCapabilities indexes
inline constexpr int DC_FIELDS = 1;
inline constexpr int DC_PAPERS = 2;
inline constexpr int DC_PAPERSIZE = 3;
inline constexpr int DC_MINEXTENT = 4;
inline constexpr int DC_MAXEXTENT = 5;
inline constexpr int DC_BINS = 6;
inline constexpr int DC_DUPLEX = 7;
inline constexpr int DC_BINNAMES = 12;
inline constexpr int DC_ENUMRESOLUTIONS = 13;
inline constexpr int DC_PAPERNAMES = 16;
inline constexpr int DC_ORIENTATION = 17;
inline constexpr int DC_COPIES = 18;
inline constexpr int DC_COLLATE = 22;
inline constexpr int DC_COLORDEVICE = 32;

struct PaperInfo {
    int16_t id = 0;     ///< DMPAPER_* or DMPAPER_USER + 1 + position
    QString name;       ///< for menus
    QString media;      ///< IPP media name
    int widthTenthsMm = 0;
    int lengthTenthsMm = 0;
    // Margins the printer cannot print on, hundredths of a millimetre, portrait.
    int left = 0, right = 0, top = 0, bottom = 0;
};

struct BinInfo {
    int16_t id = 0;   ///< DMBIN_* or DMBIN_USER + position
    QString name;     ///< for menus
    QString keyword;  ///< IPP media-source
};

/// One further option of a printer, from its PPD (MediaType, Resolution, StapleLocation ...) or,
/// for a queue without one, its IPP attributes (media-type, print-quality, output-bin,
/// finishings): a list of values to choose from.
struct DriverOption {
    QString keyword;         ///< the name sent with the job
    QString text;            ///< its name for menus, as the printer gives it
    QStringList choices;     ///< the values sent
    QStringList choiceTexts; ///< their names for menus, in the same order
    QString defaultChoice;   ///< the queue's default (the user's lpoptions included)
};

/// What a printer can do and what it does by default, read from its IPP attributes.
struct PrinterCaps {
    QString printer;
    bool fileDevice = false;
    int maxCopies = 1;
    bool collate = false;
    bool color = false;
    bool duplex = false;
    bool shortEdge = false; ///< two-sided-short-edge besides long edge
    bool landscape = true;
    std::vector<PaperInfo> papers;
    std::vector<BinInfo> bins;
    std::vector<QPoint> resolutions; ///< dpi across, down
    QStringList sides, colorModes, documentHandling, qualities;

    // Defaults of the printer
    QString defaultMedia;
    QString defaultSource;
    QString defaultSides;
    QString defaultColorMode;
    int defaultCopies = 1;
    int defaultOrientation = DMORIENT_PORTRAIT;
    bool defaultCollate = true;
    QPoint defaultResolution{300, 300};

    /// The queue's options beyond the fields of the settings block, in the printer's order;
    /// only options with at least two values.
    std::vector<DriverOption> driverOptions;
    const DriverOption* findDriverOption(const QString& keyword) const;

    const PaperInfo* findPaper(int16_t id) const;
    const PaperInfo* findPaperByMedia(const QString& media) const;
    const BinInfo* findBin(int16_t id) const;
    const BinInfo* findBinByKeyword(const QString& keyword) const;
};

/// The capabilities of a printer, queried on first use and cached until EnumPrinters no longer
/// lists it. Null when the printer is unknown or cannot be asked (*error says why). Shared:
/// the caller may keep it after the cache drops it.
std::shared_ptr<const PrinterCaps> GetPrinterCaps(const QString& printer, Result* error = nullptr);

/// The Windows call without output buffer: the value of a yes/no or count capability, or the
/// number of entries of a list capability (DC_PAPERS, DC_BINS, ...); -1 when the printer is
/// unknown or the capability is not one of the above. port is ignored (kept for the callers'
/// shape). DC_ORIENTATION is 90: landscape is portrait turned counter-clockwise.
int DeviceCapabilities(const QString& device, const QString& port, int capability);

/// The settings block of the printer's defaults (what the driver would give): every field the
/// printer supports is set and flagged in dmFields. DM_COLOR only on a colour printer,
/// DM_DUPLEX only on a two-sided one, DM_COLLATE only where it can collate, DM_DEFAULTSOURCE
/// only where it has sources.
DEVMODE GetDefaultDevMode(const QString& printer, Result* error = nullptr);

/// The printer's own block: what the user and the program chose for it, which stays with the
/// printer across EnumPrinters. Made from GetDefaultDevMode on first use.
DEVMODE GetPrinterDevMode(const QString& printer, Result* error = nullptr);
/// Replaces the printer's own block (fields the printer does not support are dropped from
/// dmFields, copies clamped to what it can do). False when the printer is unknown.
bool SetPrinterDevMode(const QString& printer, const DEVMODE& devMode);
/// Forgets every stored block and cached capability (tests, a server change).
void ResetPrinterStore();

// DocumentProperties modes and results
inline constexpr int DM_OUT_BUFFER = 2;
inline constexpr int DM_IN_PROMPT = 4;
inline constexpr int DM_IN_BUFFER = 8;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

/// Like the Windows call: starts from the printer's defaults, merges the flagged fields of *in
/// (DM_IN_BUFFER), shows ShowPrinterProperties over parent (DM_IN_PROMPT; main thread only) and
/// writes the outcome to *out (DM_OUT_BUFFER). It does not touch the printer's own block.
/// Returns IDOK, IDCANCEL when the dialog was cancelled, or -1 when the printer is unknown.
int DocumentProperties(QWidget* parent, const QString& printer, DEVMODE* out, const DEVMODE* in,
                       int mode);

// GetDeviceCaps indexes
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;
inline constexpr int PHYSICALOFFSETY = 113;

/// The sheet a block gives on a printer, in device units (dots at the block's resolution).
/// Device coordinates start at the top-left corner of the printable area, as on a printer DC.
struct PrintableArea {
    int dpiX = 300, dpiY = 300;
    int physicalWidth = 0, physicalHeight = 0;     ///< whole sheet, as oriented
    int physicalOffsetX = 0, physicalOffsetY = 0;  ///< unprintable left and top edge
    int horzRes = 0, vertRes = 0;                  ///< printable width and height
    bool landscape = false;
    QString media;            ///< IPP media name, empty for a size without one
    int widthTenthsMm = 0;    ///< paper as oriented
    int lengthTenthsMm = 0;

    int rightMargin() const { return physicalWidth - physicalOffsetX - horzRes; }
    int bottomMargin() const { return physicalHeight - physicalOffsetY - vertRes; }
};

/// The printable area of a block on a printer: paper from dmPaperSize (else dmFormName, else
/// dmPaperWidth/Length, else the printer's default), margins from the
/// printer's media list, resolution from dmPrintQuality/dmYResolution (else the printer's
/// default), landscape turning the sheet counter-clockwise.
PrintableArea GetPrintableArea(const PrinterCaps& caps, const DEVMODE& devMode);
/// The same by printer name; an empty area (all 0) when the printer is unknown.
PrintableArea GetPrintableArea(const QString& printer, const DEVMODE& devMode,
                               Result* error = nullptr);

/// GetDeviceCaps on a printable area; 0 for an index not listed above.
int GetDeviceCaps(const PrintableArea& area, int index);

/// The IPP job options a block asks for on a printer, as name/value pairs for
/// cupsAddOption: copies, multiple-document-handling, sides, print-color-mode, media (or
/// media-col with the size and media-source when a source is chosen), orientation-requested,
/// printer-resolution / print-quality, then the driver's own part (dmDriverExtra; a chosen
/// Resolution or print-quality there replaces the block's resolution). Values the printer does
/// not support are left out; the job name goes with the job itself.
std::vector<std::pair<QString, QString>> JobOptionsFor(const PrinterCaps& caps,
                                                       const DEVMODE& devMode);

} // namespace spooler
