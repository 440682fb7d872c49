#pragma once
// The per-printer settings block in the shape of a Windows DEVMODE: the fields the program reads
// and writes, each valid only when its flag is set in dmFields. Paper sizes are the DMPAPER_*
// numbers, paper sources the DMBIN_* numbers; both are mapped to IPP media and media-source
// names here. Lengths are in tenths of a millimetre, as in a DEVMODE.

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace spooler {

// dmFields flags
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_SCALE = 0x00000010;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
inline constexpr uint32_t DM_COLOR = 0x00000800;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr uint32_t DM_YRESOLUTION = 0x00002000;
inline constexpr uint32_t DM_COLLATE = 0x00008000;
inline constexpr uint32_t DM_FORMNAME = 0x00010000;

inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;

inline constexpr int16_t DMCOLOR_MONOCHROME = 1;
inline constexpr int16_t DMCOLOR_COLOR = 2;

inline constexpr int16_t DMDUP_SIMPLEX = 1;
inline constexpr int16_t DMDUP_VERTICAL = 2;   ///< flip on the long edge
inline constexpr int16_t DMDUP_HORIZONTAL = 3; ///< flip on the short edge

inline constexpr int16_t DMCOLLATE_FALSE = 0;
inline constexpr int16_t DMCOLLATE_TRUE = 1;

// dmPrintQuality: a positive value is dots per inch, these are the named grades.
inline constexpr int16_t DMRES_DRAFT = -1;
inline constexpr int16_t DMRES_LOW = -2;
inline constexpr int16_t DMRES_MEDIUM = -3;
inline constexpr int16_t DMRES_HIGH = -4;

// Paper sizes (the ones with a fixed IPP name; see PaperTable()).
inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_TABLOID = 3;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_STATEMENT = 6;
inline constexpr int16_t DMPAPER_EXECUTIVE = 7;
inline constexpr int16_t DMPAPER_A3 = 8;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr int16_t DMPAPER_A5 = 11;
inline constexpr int16_t DMPAPER_B4 = 12;  ///< JIS B4
inline constexpr int16_t DMPAPER_B5 = 13;  ///< JIS B5
inline constexpr int16_t DMPAPER_ENV_10 = 20;
inline constexpr int16_t DMPAPER_ENV_DL = 27;
inline constexpr int16_t DMPAPER_ENV_C5 = 28;
inline constexpr int16_t DMPAPER_ENV_B5 = 34; ///< ISO B5
inline constexpr int16_t DMPAPER_ENV_MONARCH = 37;
inline constexpr int16_t DMPAPER_A2 = 66;
inline constexpr int16_t DMPAPER_A6 = 70;
/// A size given by dmPaperWidth/dmPaperLength. A printer's sizes without a fixed number get
/// DMPAPER_USER + 1 + their position in the printer's media list, as Windows drivers number
/// their own forms above DMPAPER_USER.
inline constexpr int16_t DMPAPER_USER = 256;

// Paper sources. A printer's sources without a fixed number get DMBIN_USER + their position in
// the printer's media-source list.
inline constexpr int16_t DMBIN_UPPER = 1;
inline constexpr int16_t DMBIN_ONLYONE = 1;
inline constexpr int16_t DMBIN_LOWER = 2;
inline constexpr int16_t DMBIN_MIDDLE = 3;
inline constexpr int16_t DMBIN_MANUAL = 4;
inline constexpr int16_t DMBIN_ENVELOPE = 5;
inline constexpr int16_t DMBIN_ENVMANUAL = 6;
inline constexpr int16_t DMBIN_AUTO = 7;
inline constexpr int16_t DMBIN_TRACTOR = 8;
inline constexpr int16_t DMBIN_SMALLFMT = 9;
inline constexpr int16_t DMBIN_LARGEFMT = 10;
inline constexpr int16_t DMBIN_LARGECAPACITY = 11;
inline constexpr int16_t DMBIN_CASSETTE = 14;
inline constexpr int16_t DMBIN_FORMSOURCE = 15;
inline constexpr int16_t DMBIN_USER = 256;

/// The settings block of one printer. A value type: copies are independent.
struct DEVMODE {
    QString dmDeviceName;
    uint32_t dmFields = 0;
    int16_t dmOrientation = DMORIENT_PORTRAIT;
    int16_t dmPaperSize = 0;
    int16_t dmPaperLength = 0; ///< 0.1 mm
    int16_t dmPaperWidth = 0;  ///< 0.1 mm
    int16_t dmScale = 100;     ///< percent
    int16_t dmCopies = 1;
    int16_t dmDefaultSource = 0;
    int16_t dmPrintQuality = 0; ///< dpi across, or DMRES_*
    int16_t dmColor = DMCOLOR_COLOR;
    int16_t dmDuplex = DMDUP_SIMPLEX;
    int16_t dmYResolution = 0; ///< dpi down
    int16_t dmCollate = DMCOLLATE_FALSE;
    QString dmFormName;
    /// The driver's own part: further options of the queue (its PPD's or IPP's keyword and the
    /// chosen value) where the user chose other than the queue's default, sent with each job.
    /// As the private part of a Windows DEVMODE, it has no dmFields flag.
    std::vector<std::pair<QString, QString>> dmDriverExtra;

    bool operator==(const DEVMODE&) const = default;
};

/// One paper size with a fixed number.
struct PaperEntry {
    int16_t dmPaper;
    const char* pwgName;     ///< IPP media name, e.g. "iso_a4_210x297mm"
    const char* displayName; ///< e.g. "A4"
    int widthTenthsMm;
    int lengthTenthsMm;
};

/// The fixed paper sizes, in DMPAPER order.
const PaperEntry* PaperTable(int* count);
/// The entry for a DMPAPER number or an IPP media name (matched by size, so "A4" from a PPD and
/// "iso_a4_210x297mm" are the same); null when it has no fixed number.
const PaperEntry* FindPaper(int16_t dmPaper);
const PaperEntry* FindPaperByMedia(const QString& media);

/// DMBIN number of a well-known IPP media-source keyword; 0 when it has none.
int16_t BinForMediaSource(const QString& keyword);
/// IPP keyword of a well-known DMBIN number; empty when it has none.
QString MediaSourceForBin(int16_t bin);

/// Names of the set flags, for logs and the hand-run tool ("DM_ORIENTATION|DM_COPIES").
QString DevModeFieldNames(uint32_t fields);

} // namespace spooler
