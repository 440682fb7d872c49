#pragma once
// Device-independent bitmaps (DIBs) as EMF records carry them: a BITMAPINFO block (header, then
// colour masks and/or colour table) and a separate block of pixel bits.
//
// Everything here works on caller-owned byte ranges and checks every read against the sizes
// given: a damaged or truncated DIB gives an empty result, never an out-of-bounds read.
// All functions are reentrant and may be called from any thread.

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gdi {

/// What a DIB header says about its pixels, read and validated from a BITMAPINFO block.
struct DibHeaderInfo {
    uint32_t HeaderSize = 0;       ///< 12 (core), 40, 52, 56, 108 (V4) or 124 (V5)
    int32_t Width = 0;             ///< pixels, > 0
    int32_t Height = 0;            ///< pixels, > 0 (the sign is in TopDown)
    bool TopDown = false;          ///< negative height in the header: first row is the top row
    uint16_t BitCount = 0;         ///< 1, 4, 8, 16, 24 or 32
    uint32_t Compression = 0;      ///< 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS, 6 ALPHABITFIELDS (4/5 JPEG/PNG)
    uint32_t ClrUsed = 0;          ///< biClrUsed as stored
    uint32_t ColorCount = 0;       ///< entries in the colour table (0 for 16/24/32 bpp without one)
    uint32_t ColorEntrySize = 4;   ///< 4 (RGBQUAD / palette index pairs) or 3 (core RGBTRIPLE)
    size_t MasksOffset = 0;        ///< offset of the colour masks in the block, 0 when none
    size_t ColorTableOffset = 0;   ///< offset of the colour table in the block
    size_t InfoSize = 0;           ///< header + masks + colour table: bytes of the block in use
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0; ///< effective masks (16/32 bpp)
    size_t Stride = 0;             ///< bytes per uncompressed row, 4-byte aligned
    size_t BitsSize = 0;           ///< bytes of uncompressed bits (Stride x Height); for RLE/JPEG/PNG
                                   ///< the stored biSizeImage (0 = unknown)
};

/// Usage values of the DIB calls: a colour table of RGB entries or of 16-bit palette indexes.
inline constexpr uint32_t DibRgbColors = 0;
inline constexpr uint32_t DibPalColors = 1;

/// Flags of DibToImage.
inline constexpr uint32_t DibKeepAlpha = 1; ///< 32 bpp: keep the fourth byte / alpha mask as alpha

/// The part of a DIB a drawing shows and the size it is shown at: a decode with a window holds
/// only that part, sampled to at most that size, so a large bitmap drawn small costs what is
/// drawn. `Source` is in image pixels with the top row 0 (whatever the DIB's row order).
struct DibWindow {
    QRect Source;
    QSize Size;
};

/// The window worth decoding for a drawing of the bitmap part `source` (top row 0) onto
/// `drawnW` x `drawnH` device pixels: nothing (decode it all) for a part of modest size or one
/// drawn about as large as it is; otherwise the part, at twice the drawn size so that scaling
/// still smooths it.
std::optional<DibWindow> DibWindowFor(const DibHeaderInfo& info, const QRect& source, double drawnW,
                                      double drawnH);

/// Reads and validates a BITMAPINFO block of bmiSize bytes. Empty when the header is damaged,
/// of an unsupported kind, or when masks or colour table reach past bmiSize.
std::optional<DibHeaderInfo> ReadDibHeader(const uint8_t* bmi, size_t bmiSize, uint32_t usage);

/// Decodes a DIB to an image: BITMAPCOREHEADER, BITMAPINFOHEADER, V4 and V5 headers; 1/4/8/16/
/// 24/32 bpp; BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_ALPHABITFIELDS (BI_JPEG/BI_PNG through
/// Qt's readers); bottom-up and top-down. With usage DibPalColors the colour table holds 16-bit
/// indexes, resolved through the default palette. The result is Format_RGB32, or Format_ARGB32
/// when alpha is kept (DibKeepAlpha) or when an RLE bitmap leaves pixels out (those are fully
/// transparent, so drawing leaves the destination unchanged there, as GDI does).
/// Empty when the header is damaged or the bits are shorter than the header says.
/// An RLE bitmap whose stream cannot set even a small share of its pixels is refused (its
/// header is taken as damaged): it would only allocate memory for nothing.
/// With a window, the image is window->Size large and shows window->Source.
std::optional<QImage> DibToImage(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits,
                                 size_t bitsSize, uint32_t usage, uint32_t flags = 0,
                                 const DibWindow* window = nullptr);

/// A DIB in memory: the BITMAPINFO block and the bits, as a record stores them.
struct DibData {
    std::vector<uint8_t> Info;
    std::vector<uint8_t> Bits;
};

/// Encodes an image as a bottom-up BI_RGB DIB with a 40-byte header: 24 bpp (alpha dropped) or
/// 32 bpp (non-premultiplied alpha in the fourth byte). Any other bitCount is taken as 24.
/// A null image gives an empty DibData.
DibData ImageToDib(const QImage& image, int bitCount = 24);

} // namespace gdi
