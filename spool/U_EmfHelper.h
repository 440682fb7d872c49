#pragma once
// The page engine's access to page EMF files and its colour filter: opening a page with its
// header and description, and playing records with colours lightened (ink saving) or turned
// gray.
//
// Threads: the colour settings are handed to each playback (TColorSettings through the
// enumeration's data argument), so the print thread and the thumbnails on the main thread never
// share them mid-playback. The module variables InkLevel and Grayscale are the defaults a
// playback takes when it is given none; they are atomic, so reading them from any thread is safe.

#include "platform/gdi/Dib.h"
#include "platform/gdi/Emf.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

/// One open page metafile. Owned by its caller: every successful OpenEmf is paired with a
/// CloseEmf.
struct TEmfStruct {
    gdi::HENHMETAFILE Metafile = nullptr; ///< the open metafile, null when none
    gdi::ENHMETAHEADER Header{};          ///< the 108-byte header form
    QString Description;                  ///< the whole description, NUL separators included
};

// Settings of the module (defaults of every playback; see the note on threads above).
extern std::atomic<int> InkLevel;              ///< percent of ink kept; below 100 colours lighten
extern std::atomic<bool> Grayscale;            ///< colours are turned gray
extern std::atomic<bool> FixEmbeddedFonts;     ///< font repair of spooler-embedded fonts
extern std::atomic<bool> HandleTempFonts;      ///< font repair of temporary fonts
extern std::atomic<bool> ConvertGlyphIndexes;  ///< glyph-index text conversion

/// The colour settings of one playback.
struct TColorSettings {
    int InkLevel = 100;
    bool Grayscale = false;
};

/// A snapshot of the module's defaults, InkLevel and Grayscale.
TColorSettings CurrentColorSettings();

/// Start and end of the module (the settings keep their values).
void U_EmfHelper_Initialize();
void U_EmfHelper_Finalize();

/// Opens a page metafile with its description and header. False for a missing or unreadable
/// file or one without a readable header; Emf is then left without a metafile. Never throws.
bool OpenEmf(const QString& FileName, TEmfStruct& Emf);
/// Deletes the metafile and clears the record.
void CloseEmf(TEmfStruct& Emf);

/// InkLevel < 100 or Grayscale.
bool NeedsColorTransform();
bool NeedsColorTransform(const TColorSettings& Settings);

/// R + G x 256 + B x 65536.
gdi::COLORREF PackRGB(uint8_t R, uint8_t G, uint8_t B);
/// The low three bytes of a colour value.
void UnpackRGB(gdi::COLORREF Color, uint8_t& R, uint8_t& G, uint8_t& B);

/// The colour formula: lightened by the ink level (each channel + 255 x (100 - InkLevel) / 100,
/// at most 255, halves to even), then gray ((R + G + B) div 3) when Grayscale is on.
void TransformRGB(uint8_t& R, uint8_t& G, uint8_t& B);
void TransformRGB(uint8_t& R, uint8_t& G, uint8_t& B, const TColorSettings& Settings);
/// TransformRGB on a colour value; the high byte of the result is 0.
gdi::COLORREF TransformColor(gdi::COLORREF Color);
gdi::COLORREF TransformColor(gdi::COLORREF Color, const TColorSettings& Settings);

/// TransformRGB on every pixel (indexed images: on every colour table entry); the image keeps
/// its format and alpha.
void TransformBitmapColors(QImage& Bitmap);
void TransformBitmapColors(QImage& Bitmap, const TColorSettings& Settings);
/// Every pixel gray (the average of its three channels); the image becomes 24 bits per pixel.
void BitmapToGrayscale(QImage& Bitmap);

/// A DIB with its colours transformed.
struct TTransformedDib {
    gdi::DibData Dib;
    uint32_t Usage = gdi::DibRgbColors;
};
/// The colours of a DIB transformed, everything else kept: the header as stored (V4/V5 headers,
/// BITFIELDS masks), RLE and 1-8 bpp bits untouched (their colour table changes), true-colour
/// pixels changed through their masks. DIBs whose colours lie elsewhere (palette indexes,
/// JPEG/PNG) are decoded and given back as a 24-bit DIB with RGB colours. Empty when the DIB is
/// damaged. Reads only inside the given sizes.
std::optional<TTransformedDib> TransformDibColors(const uint8_t* Bmi, size_t BmiSize,
                                                  const uint8_t* Bits, size_t BitsSize,
                                                  uint32_t Usage, const TColorSettings& Settings);

/// Plays one record into DC with its colours changed: text and background colours, pens and
/// brushes (pattern ones by their bitmap), the bitmaps of every blit record (alpha-blended ones
/// by the colours their premultiplied pixels stand for; the key colour of a transparent blit
/// with them), gradients, palettes and single pixels. Objects it creates go into HandleTable at
/// the record's object index. Everything else is played as recorded. Always returns 1. For use inside an
/// EnumEnhMetaFile callback. The overload without settings uses CurrentColorSettings().
int ColorTransformRecord(gdi::HDC DC, gdi::HANDLETABLE* HandleTable,
                         const gdi::ENHMETARECORD* Record, int HandleCount);
int ColorTransformRecord(gdi::HDC DC, gdi::HANDLETABLE* HandleTable,
                         const gdi::ENHMETARECORD* Record, int HandleCount,
                         const TColorSettings& Settings);

/// EnumEnhMetaFile callback around ColorTransformRecord. Data is a pointer to the playback's
/// TColorSettings (which must outlive the enumeration), or 0 for the module defaults.
int ColorTransformEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable,
                           const gdi::ENHMETARECORD* Record, int HandleCount, gdi::LPARAM Data);

/// Playback fix of one EMR_EXTCREATEFONTINDIRECTW record (font repair); PlayRecord becomes false
/// when it created the font itself.
void FixCreateFontRecord(gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record,
                         int HandleCount, bool& PlayRecord);
