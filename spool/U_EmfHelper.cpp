#include "spool/U_EmfHelper.h"

#include "spool/U_EmbeddedFonts.h"
#include "spool/U_EmfFontFix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace gdi;

std::atomic<int> InkLevel{100};
std::atomic<bool> Grayscale{false};
std::atomic<bool> FixEmbeddedFonts{false};
std::atomic<bool> HandleTempFonts{true};
std::atomic<bool> ConvertGlyphIndexes{true};

TColorSettings CurrentColorSettings()
{
    return TColorSettings{InkLevel.load(), Grayscale.load()};
}

// The font repair's lists and the embedded-font state belong to this module's start and end.
void U_EmfHelper_Initialize()
{
    U_EmfFontFix_Initialize();
    U_EmbeddedFonts_Initialize();
}

void U_EmfHelper_Finalize()
{
    U_EmbeddedFonts_Finalize();
    U_EmfFontFix_Finalize();
}

// ---------------------------------------------------------------------------------------------
// Opening

bool OpenEmf(const QString& FileName, TEmfStruct& Emf)
{
    Emf.Metafile = GetEnhMetaFileW(FileName);
    if (!Emf.Metafile)
        return false;
    const UINT n = GetEnhMetaFileDescriptionW(Emf.Metafile, 0, nullptr);
    if (n > 0 && n != GDI_ERROR) {
        std::vector<WCHAR> buf(n);
        if (GetEnhMetaFileDescriptionW(Emf.Metafile, n, buf.data()) == GDI_ERROR)
            Emf.Description.clear();
        else
            Emf.Description = QString::fromUtf16(buf.data(), qsizetype(n));
    }
    if (GetEnhMetaFileHeader(Emf.Metafile, sizeof(ENHMETAHEADER), &Emf.Header) == 0) {
        CloseEmf(Emf);
        return false;
    }
    return true;
}

void CloseEmf(TEmfStruct& Emf)
{
    if (Emf.Metafile)
        DeleteEnhMetaFile(Emf.Metafile);
    Emf.Metafile = nullptr;
    std::memset(static_cast<void*>(&Emf.Header), 0, sizeof Emf.Header);
    Emf.Description.clear();
}

// ---------------------------------------------------------------------------------------------
// The colour formula

bool NeedsColorTransform(const TColorSettings& Settings)
{
    return Settings.InkLevel < 100 || Settings.Grayscale;
}

bool NeedsColorTransform()
{
    return NeedsColorTransform(CurrentColorSettings());
}

COLORREF PackRGB(uint8_t R, uint8_t G, uint8_t B)
{
    return COLORREF(R) | (COLORREF(G) << 8) | (COLORREF(B) << 16);
}

void UnpackRGB(COLORREF Color, uint8_t& R, uint8_t& G, uint8_t& B)
{
    R = uint8_t(Color);
    G = uint8_t(Color >> 8);
    B = uint8_t(Color >> 16);
}

namespace {

// Rounds to the nearest integer, halves to the even neighbour, whatever the FPU's mode.
double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5)
        return f + 1;
    if (d < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// One channel lightened by the ink level.
uint8_t lighten(uint8_t c, int inkLevel)
{
    if (inkLevel >= 100)
        return c;
    // The share is taken in single precision, as the stored colours were always computed that
    // way: 0.1 becomes 0.100000001490116, so black at 90 % turns 26, not 25.
    const float f = float(100 - inkLevel) / 100.0f;
    const double add = 255.0 * double(f);
    return uint8_t(roundHalfEven(std::min(double(c) + add, 255.0)));
}

// The channels are independent of each other: bulk work goes through a table.
struct InkTable {
    std::array<uint8_t, 256> map{};
    explicit InkTable(int inkLevel)
    {
        for (int c = 0; c < 256; ++c)
            map[c] = lighten(uint8_t(c), inkLevel);
    }
};

struct ColorMapper {
    InkTable ink;
    bool gray;
    explicit ColorMapper(const TColorSettings& s) : ink(s.InkLevel), gray(s.Grayscale) {}
    void apply(uint8_t& r, uint8_t& g, uint8_t& b) const
    {
        r = ink.map[r];
        g = ink.map[g];
        b = ink.map[b];
        if (gray)
            r = g = b = uint8_t((int(r) + int(g) + int(b)) / 3);
    }
    QRgb apply(QRgb c) const
    {
        uint8_t r = uint8_t(qRed(c)), g = uint8_t(qGreen(c)), b = uint8_t(qBlue(c));
        apply(r, g, b);
        return qRgba(r, g, b, qAlpha(c));
    }
};

} // namespace

void TransformRGB(uint8_t& R, uint8_t& G, uint8_t& B, const TColorSettings& Settings)
{
    R = lighten(R, Settings.InkLevel);
    G = lighten(G, Settings.InkLevel);
    B = lighten(B, Settings.InkLevel);
    if (Settings.Grayscale)
        R = G = B = uint8_t((int(R) + int(G) + int(B)) / 3);
}

void TransformRGB(uint8_t& R, uint8_t& G, uint8_t& B)
{
    TransformRGB(R, G, B, CurrentColorSettings());
}

COLORREF TransformColor(COLORREF Color, const TColorSettings& Settings)
{
    uint8_t r, g, b;
    UnpackRGB(Color, r, g, b);
    TransformRGB(r, g, b, Settings);
    return PackRGB(r, g, b);
}

COLORREF TransformColor(COLORREF Color)
{
    return TransformColor(Color, CurrentColorSettings());
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

void TransformBitmapColors(QImage& Bitmap, const TColorSettings& Settings)
{
    if (Bitmap.isNull())
        return;
    const ColorMapper m(Settings);
    if (Bitmap.format() == QImage::Format_Indexed8 || Bitmap.format() == QImage::Format_Mono
        || Bitmap.format() == QImage::Format_MonoLSB) {
        QList<QRgb> table = Bitmap.colorTable();
        for (QRgb& c : table)
            c = m.apply(c);
        Bitmap.setColorTable(table);
        return;
    }
    const QImage::Format original = Bitmap.format();
    const QImage::Format work = Bitmap.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32;
    QImage img = original == work ? std::move(Bitmap) : Bitmap.convertToFormat(work);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = m.apply(line[x]);
    }
    Bitmap = original == work ? std::move(img) : img.convertToFormat(original);
}

void TransformBitmapColors(QImage& Bitmap)
{
    TransformBitmapColors(Bitmap, CurrentColorSettings());
}

void BitmapToGrayscale(QImage& Bitmap)
{
    if (Bitmap.isNull())
        return;
    if (Bitmap.format() != QImage::Format_RGB888)
        Bitmap = Bitmap.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < Bitmap.height(); ++y) {
        uint8_t* p = Bitmap.scanLine(y);
        for (int x = 0; x < Bitmap.width(); ++x, p += 3)
            p[0] = p[1] = p[2] = uint8_t((int(p[0]) + int(p[1]) + int(p[2])) / 3);
    }
}

namespace {

uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian host, as the build requires
}

void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One channel of a true-colour pixel, read to 8 bits and written back at its own width.
struct MaskChannel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit MaskChannel(uint32_t m) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = 32 - std::countl_zero(m) - shift;
        }
    }
    uint8_t get(uint32_t px) const
    {
        if (!bits)
            return 0;
        const uint32_t v = (px & mask) >> shift;
        if (bits >= 8)
            return uint8_t(v >> (bits - 8));
        const uint32_t max = (1u << bits) - 1;
        return uint8_t((v * 255 + max / 2) / max);
    }
    uint32_t put(uint32_t px, uint8_t c) const
    {
        if (!bits)
            return px;
        uint32_t v;
        if (bits >= 8) {
            // Keep the low bits below the top eight as they were: only the colour changes.
            const uint32_t old = (px & mask) >> shift;
            v = (uint32_t(c) << (bits - 8)) | (old & ((1u << (bits - 8)) - 1));
        } else {
            const uint32_t max = (1u << bits) - 1;
            v = (uint32_t(c) * max + 127) / 255;
        }
        return (px & ~mask) | ((v << shift) & mask);
    }
};

} // namespace

std::optional<TTransformedDib> TransformDibColors(const uint8_t* Bmi, size_t BmiSize,
                                                  const uint8_t* Bits, size_t BitsSize,
                                                  uint32_t Usage, const TColorSettings& Settings)
{
    const auto h = ReadDibHeader(Bmi, BmiSize, Usage);
    if (!h || !Bits)
        return std::nullopt;
    const ColorMapper m(Settings);
    TTransformedDib out;
    out.Usage = Usage;

    const bool compressedImage = h->Compression == 4 || h->Compression == 5;
    if (Usage == DibPalColors || compressedImage) {
        // The colours are not in the DIB itself: draw it out and hand back RGB pixels.
        auto img = DibToImage(Bmi, BmiSize, Bits, BitsSize, Usage);
        if (!img)
            return std::nullopt;
        TransformBitmapColors(*img, Settings);
        out.Dib = ImageToDib(*img, 24);
        out.Usage = DibRgbColors;
        return out;
    }

    out.Dib.Info.assign(Bmi, Bmi + BmiSize);
    out.Dib.Bits.assign(Bits, Bits + BitsSize);
    uint8_t* info = out.Dib.Info.data();

    // The colour table (also the optional one of true-colour bitmaps).
    for (uint32_t i = 0; i < h->ColorCount; ++i) {
        uint8_t* e = info + h->ColorTableOffset + size_t(i) * h->ColorEntrySize;
        m.apply(e[2], e[1], e[0]);
    }
    if (h->BitCount <= 8)
        return out; // pixels are indexes (RLE included): the bits stay as they are

    // True-colour pixels, through their masks; only rows wholly inside the bits are touched.
    const size_t rows = std::min<size_t>(size_t(h->Height), h->Stride ? BitsSize / h->Stride : 0);
    const MaskChannel r(h->RedMask), g(h->GreenMask), b(h->BlueMask);
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = out.Dib.Bits.data() + y * h->Stride;
        for (int32_t x = 0; x < h->Width; ++x) {
            if (h->BitCount == 24) {
                uint8_t* p = row + 3 * size_t(x);
                m.apply(p[2], p[1], p[0]);
            } else if (h->BitCount == 32) {
                uint8_t* p = row + 4 * size_t(x);
                const uint32_t px = rd32(p);
                uint8_t cr = r.get(px), cg = g.get(px), cb = b.get(px);
                m.apply(cr, cg, cb);
                wr32(p, b.put(g.put(r.put(px, cr), cg), cb));
            } else { // 16
                uint8_t* p = row + 2 * size_t(x);
                const uint32_t px = uint32_t(p[0] | (p[1] << 8));
                uint8_t cr = r.get(px), cg = g.get(px), cb = b.get(px);
                m.apply(cr, cg, cb);
                const uint32_t v = b.put(g.put(r.put(px, cr), cg), cb);
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The colour filter

namespace {

// Fixed parts of the records handled here, as stored.
constexpr size_t kSetColorSize = 12;     // EMR, crColor
constexpr size_t kCreatePenSize = 28;    // EMR, ihPen, LOGPEN (style, width POINTL, colour)
constexpr size_t kCreateBrushSize = 24;  // EMR, ihBrush, LOGBRUSH32
constexpr size_t kExtCreatePenSize = 52; // EMR, ihPen, bitmap offsets, EXTLOGPEN32 w/o entries
constexpr size_t kStretchDIBitsSize = 80;

const uint8_t* bytesOf(const ENHMETARECORD* r) { return reinterpret_cast<const uint8_t*>(r); }

// The object index of a creating record is usable when it names a slot of the table other than
// the metafile's own (slot 0).
bool validSlot(uint32_t ih, int handleCount) { return ih > 0 && int64_t(ih) < handleCount; }

void storeObject(HANDLETABLE* table, uint32_t ih, HGDIOBJ obj)
{
    HGDIOBJ& slot = table->objectHandle[ih];
    if (slot)
        DeleteObject(slot);
    slot = obj;
}

bool inRecord(uint64_t size, uint64_t off, uint64_t len)
{
    return off <= size && len <= size - off;
}

// Brush styles whose LOGBRUSH is fully described by style, colour and hatch. Pattern styles
// name a bitmap (as a handle or pointer that means nothing once stored in a file), so records
// with them are left to the player, which reads their bitmap from the record.
bool plainBrushStyle(uint32_t style)
{
    return style == BS_SOLID || style == BS_NULL || style == BS_HATCHED;
}

void stretchDIBits(HDC dc, const ENHMETARECORD* record, const TColorSettings& s, bool& play)
{
    const uint8_t* p = bytesOf(record);
    const uint64_t size = record->nSize;
    if (size < kStretchDIBitsSize)
        return; // the player refuses the short record
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, p, sizeof r);
    if (r.cbBmiSrc == 0 || !inRecord(size, r.offBmiSrc, r.cbBmiSrc)
        || !inRecord(size, r.offBitsSrc, r.cbBitsSrc) || !NeedsColorTransform(s))
        return;
    // Palette indexes look up the selected palette, whose colours the filter has changed.
    if (r.iUsageSrc == DIB_PAL_COLORS)
        return;
    const auto dib = TransformDibColors(p + r.offBmiSrc, r.cbBmiSrc, p + r.offBitsSrc,
                                        r.cbBitsSrc, r.iUsageSrc, s);
    if (!dib)
        return;
    play = false;
    StretchDIBits(dc, r.xDest, r.yDest, r.cxDest, r.cyDest, r.xSrc, r.ySrc, r.cxSrc, r.cySrc,
                  dib->Dib.Bits.data(), reinterpret_cast<const BITMAPINFO*>(dib->Dib.Info.data()),
                  dib->Usage, r.dwRop, dib->Dib.Info.size(), dib->Dib.Bits.size());
}

// Where a bitmap record keeps its bitmap: the byte positions of its offset / size fields, and
// of its usage field (kNoUsage: the colours are always RGB).
constexpr uint32_t kNoUsage = UINT32_MAX;
struct TDibFields {
    uint32_t OffBmi, CbBmi, OffBits, CbBits, Usage;
    size_t FixedSize; // the record is refused by the player when shorter
};
constexpr TDibFields kBitBltDib{84, 88, 92, 96, 80, 100};       // BITBLT, MASKBLT (source)
constexpr TDibFields kStretchBltDib{84, 88, 92, 96, 80, 108};   // STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
constexpr TDibFields kMaskBltDib{84, 88, 92, 96, 80, 128};
constexpr TDibFields kPlgBltDib{96, 100, 104, 108, 92, 140};
constexpr TDibFields kSetDIBitsDib{48, 52, 56, 60, 64, 76};
constexpr TDibFields kDibBrushDib{16, 20, 24, 28, 12, 32};      // CREATEDIBPATTERNBRUSHPT
constexpr TDibFields kExtPenDib{12, 16, 20, 24, 40, 52};        // EXTCREATEPEN (usage in elpColor)
constexpr TDibFields kExtPenBitmapDib{12, 16, 20, 24, kNoUsage, 52};

using TRecordBytes = std::vector<uint8_t>;

TRecordBytes copyOf(const ENHMETARECORD* r)
{
    const uint8_t* p = bytesOf(r);
    return TRecordBytes(p, p + r->nSize);
}

// A record's bitmap with its colours changed, in a copy of the record. Where the changed bitmap
// has the same sizes it takes the old one's place; otherwise it is appended and the record's
// fields point there (the old bytes stay unread). Premultiplied: 32-bit pixels whose colours
// are premultiplied by their alpha (alpha-blend sources) are changed as the colours they stand
// for. Empty when the record holds no bitmap, one whose colours are palette indexes (the
// palette itself is changed), or a damaged one: the record is then played as it is.
TRecordBytes recolouredBitmapRecord(const ENHMETARECORD* record, const TDibFields& f,
                                    const TColorSettings& s, bool premultiplied)
{
    const uint8_t* p = bytesOf(record);
    const uint64_t size = record->nSize;
    if (size < f.FixedSize)
        return {};
    const uint32_t offBmi = rd32(p + f.OffBmi), cbBmi = rd32(p + f.CbBmi);
    const uint32_t offBits = rd32(p + f.OffBits), cbBits = rd32(p + f.CbBits);
    const uint32_t usage = f.Usage == kNoUsage ? DibRgbColors : (rd32(p + f.Usage) & 0xFFFF);
    if (cbBmi == 0 || !inRecord(size, offBmi, cbBmi) || !inRecord(size, offBits, cbBits) ||
        usage == DibPalColors)
        return {};
    const auto h = ReadDibHeader(p + offBmi, cbBmi, usage);
    if (!h)
        return {};
    TRecordBytes out = copyOf(record);
    if (premultiplied && h->BitCount == 32 && h->Compression == 0 && h->ColorCount == 0) {
        const ColorMapper m(s);
        uint8_t* px = out.data() + offBits;
        for (size_t i = 0; i + 4 <= cbBits; i += 4, px += 4) {
            const int a = px[3];
            if (a == 0)
                continue;
            uint8_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = uint8_t(std::min(255, (px[k] * 255 + a / 2) / a));
            m.apply(c[2], c[1], c[0]);
            for (int k = 0; k < 3; ++k)
                px[k] = uint8_t((c[k] * a + 127) / 255);
        }
        return out;
    }
    const auto dib = TransformDibColors(p + offBmi, cbBmi, p + offBits, cbBits, usage, s);
    if (!dib)
        return {};
    if (dib->Dib.Info.size() == cbBmi && dib->Dib.Bits.size() == cbBits && dib->Usage == usage) {
        std::memcpy(out.data() + offBmi, dib->Dib.Info.data(), cbBmi);
        std::memcpy(out.data() + offBits, dib->Dib.Bits.data(), cbBits);
        return out;
    }
    const size_t newBmi = (out.size() + 3) & ~size_t(3);
    const size_t newBits = (newBmi + dib->Dib.Info.size() + 3) & ~size_t(3);
    const size_t end = (newBits + dib->Dib.Bits.size() + 3) & ~size_t(3);
    if (end > UINT32_MAX)
        return {};
    out.resize(end, 0);
    std::memcpy(out.data() + newBmi, dib->Dib.Info.data(), dib->Dib.Info.size());
    std::memcpy(out.data() + newBits, dib->Dib.Bits.data(), dib->Dib.Bits.size());
    wr32(out.data() + 4, uint32_t(end));
    wr32(out.data() + f.OffBmi, uint32_t(newBmi));
    wr32(out.data() + f.CbBmi, uint32_t(dib->Dib.Info.size()));
    wr32(out.data() + f.OffBits, uint32_t(newBits));
    wr32(out.data() + f.CbBits, uint32_t(dib->Dib.Bits.size()));
    if (f.Usage != kNoUsage)
        wr32(out.data() + f.Usage, (rd32(out.data() + f.Usage) & 0xFFFF0000u) | dib->Usage);
    return out;
}

// A colour value inside a record copy changed in place.
void recolourAt(TRecordBytes& r, size_t at, const TColorSettings& s)
{
    if (at + 4 <= r.size())
        wr32(r.data() + at, TransformColor(rd32(r.data() + at), s) | (rd32(r.data() + at) & 0xFF000000u));
}

// Bitmap records: the bitmap, the background colour that a monochrome source takes and, for
// TRANSPARENTBLT, the colour keyed out (it must name the changed colour of the same pixels).
TRecordBytes recolouredBlt(const ENHMETARECORD* record, const TColorSettings& s)
{
    const TDibFields* f = nullptr;
    bool premultiplied = false;
    switch (record->iType) {
    case EMR_BITBLT: f = &kBitBltDib; break;
    case EMR_STRETCHBLT: case EMR_TRANSPARENTBLT: f = &kStretchBltDib; break;
    case EMR_ALPHABLEND:
        f = &kStretchBltDib;
        premultiplied = record->nSize >= 44 && (bytesOf(record)[43] & AC_SRC_ALPHA);
        break;
    case EMR_MASKBLT: f = &kMaskBltDib; break;
    case EMR_PLGBLT: f = &kPlgBltDib; break;
    case EMR_SETDIBITSTODEVICE: f = &kSetDIBitsDib; break;
    default: return {};
    }
    TRecordBytes out = recolouredBitmapRecord(record, *f, s, premultiplied);
    if (out.empty()) {
        if (record->nSize < f->FixedSize)
            return {};
        out = copyOf(record);
    }
    if (record->iType == EMR_PLGBLT)
        recolourAt(out, 88, s);
    else if (record->iType != EMR_SETDIBITSTODEVICE)
        recolourAt(out, 76, s);
    if (record->iType == EMR_TRANSPARENTBLT)
        recolourAt(out, 40, s);
    return out;
}

// Gradient vertices carry 16-bit channels (0 to 0xFF00).
TRecordBytes recolouredGradient(const ENHMETARECORD* record, const TColorSettings& s)
{
    constexpr size_t kVertices = 36, kVertexSize = 16;
    if (record->nSize < kVertices)
        return {};
    TRecordBytes out = copyOf(record);
    const uint64_t n = rd32(out.data() + 24);
    if (!inRecord(out.size(), kVertices, n * kVertexSize))
        return {};
    const ColorMapper m(s);
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* v = out.data() + kVertices + i * kVertexSize + 8;
        uint8_t c[3] = {v[1], v[3], v[5]};
        m.apply(c[0], c[1], c[2]);
        for (int k = 0; k < 3; ++k) {
            v[2 * k] = 0;
            v[2 * k + 1] = c[k];
        }
    }
    return out;
}

// Palette entries (red, green, blue, flags) from byte AFirst on, ACount of them.
TRecordBytes recolouredPalette(const ENHMETARECORD* record, size_t AFirst, uint64_t ACount,
                               const TColorSettings& s)
{
    TRecordBytes out = copyOf(record);
    if (!inRecord(out.size(), AFirst, ACount * 4))
        return {};
    const ColorMapper m(s);
    for (uint64_t i = 0; i < ACount; ++i) {
        uint8_t* e = out.data() + AFirst + i * 4;
        m.apply(e[0], e[1], e[2]);
    }
    return out;
}

void playCopy(HDC dc, HANDLETABLE* table, const TRecordBytes& r, int handleCount, bool& play)
{
    if (r.empty())
        return;
    PlayEnhMetaFileRecord(dc, table, reinterpret_cast<const ENHMETARECORD*>(r.data()),
                          UINT(std::max(handleCount, 0)));
    play = false;
}

} // namespace

int ColorTransformRecord(HDC DC, HANDLETABLE* HandleTable, const ENHMETARECORD* Record,
                         int HandleCount, const TColorSettings& Settings)
{
    if (!Record)
        return 1;
    const uint8_t* p = bytesOf(Record);
    const uint32_t size = Record->nSize;
    bool play = true;

    switch (Record->iType) {
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
        if (size >= kSetColorSize) {
            const COLORREF c = TransformColor(rd32(p + 8), Settings);
            if (Record->iType == EMR_SETTEXTCOLOR)
                SetTextColor(DC, c);
            else
                SetBkColor(DC, c);
            play = false;
        }
        break;
    case EMR_CREATEPEN:
        if (size >= kCreatePenSize && HandleTable && validSlot(rd32(p + 8), HandleCount)) {
            const uint32_t ih = rd32(p + 8);
            storeObject(HandleTable, ih,
                        CreatePen(int(rd32(p + 12)), int(int32_t(rd32(p + 16))),
                                  TransformColor(rd32(p + 24), Settings)));
            play = false;
        }
        break;
    case EMR_CREATEBRUSHINDIRECT:
        if (size >= kCreateBrushSize && HandleTable && validSlot(rd32(p + 8), HandleCount)
            && plainBrushStyle(rd32(p + 12))) {
            LOGBRUSH lb;
            lb.lbStyle = rd32(p + 12);
            lb.lbColor = TransformColor(rd32(p + 16), Settings);
            lb.lbHatch = rd32(p + 20);
            storeObject(HandleTable, rd32(p + 8), CreateBrushIndirect(&lb));
            play = false;
        }
        break;
    case EMR_STRETCHDIBITS:
        stretchDIBits(DC, Record, Settings, play);
        break;
    case EMR_EXTCREATEFONTINDIRECTW:
        FixCreateFontRecord(HandleTable, Record, HandleCount, play);
        break;
    case EMR_EXTCREATEPEN:
        if (NeedsColorTransform(Settings) && size >= kExtCreatePenSize && HandleTable
            && validSlot(rd32(p + 8), HandleCount) && plainBrushStyle(rd32(p + 36))) {
            const uint32_t entries = rd32(p + 48);
            if (!inRecord(size, kExtCreatePenSize, uint64_t(entries) * 4))
                break; // style entries past the record: the player refuses it
            LOGBRUSH lb;
            lb.lbStyle = rd32(p + 36);
            lb.lbColor = TransformColor(rd32(p + 40), Settings);
            lb.lbHatch = rd32(p + 44);
            std::vector<DWORD> styles(entries);
            if (entries)
                std::memcpy(styles.data(), p + kExtCreatePenSize, size_t(entries) * 4);
            storeObject(HandleTable, rd32(p + 8),
                        ExtCreatePen(rd32(p + 28), rd32(p + 32), &lb, entries,
                                     entries ? styles.data() : nullptr));
            play = false;
        } else if (NeedsColorTransform(Settings) && size >= kExtCreatePenSize) {
            // A pen drawn with a pattern: its bitmap is in the record.
            const uint32_t style = rd32(p + 36);
            if (style == BS_DIBPATTERN || style == BS_DIBPATTERNPT)
                playCopy(DC, HandleTable,
                         recolouredBitmapRecord(Record, kExtPenDib, Settings, false), HandleCount,
                         play);
            else if (style == BS_PATTERN)
                playCopy(DC, HandleTable,
                         recolouredBitmapRecord(Record, kExtPenBitmapDib, Settings, false),
                         HandleCount, play);
        }
        break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_PLGBLT:
    case EMR_SETDIBITSTODEVICE:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
        if (NeedsColorTransform(Settings))
            playCopy(DC, HandleTable, recolouredBlt(Record, Settings), HandleCount, play);
        break;
    case EMR_CREATEDIBPATTERNBRUSHPT:
        if (NeedsColorTransform(Settings))
            playCopy(DC, HandleTable,
                     recolouredBitmapRecord(Record, kDibBrushDib, Settings, false), HandleCount,
                     play);
        break;
    case EMR_GRADIENTFILL:
        if (NeedsColorTransform(Settings))
            playCopy(DC, HandleTable, recolouredGradient(Record, Settings), HandleCount, play);
        break;
    case EMR_CREATEPALETTE:
        if (NeedsColorTransform(Settings) && size >= 16)
            playCopy(DC, HandleTable,
                     recolouredPalette(Record, 16, uint16_t(p[14] | (p[15] << 8)), Settings),
                     HandleCount, play);
        break;
    case EMR_SETPALETTEENTRIES:
        if (NeedsColorTransform(Settings) && size >= 20)
            playCopy(DC, HandleTable, recolouredPalette(Record, 20, rd32(p + 16), Settings),
                     HandleCount, play);
        break;
    case EMR_SETPIXELV:
    case EMR_EXTFLOODFILL:
        // A flood fill compares with the colours drawn, which are the changed ones.
        if (NeedsColorTransform(Settings) && size >= 20) {
            TRecordBytes r = copyOf(Record);
            recolourAt(r, 16, Settings);
            playCopy(DC, HandleTable, r, HandleCount, play);
        }
        break;
    default:
        break;
    }
    if (play)
        PlayEnhMetaFileRecord(DC, HandleTable, Record, UINT(std::max(HandleCount, 0)));
    return 1;
}

int ColorTransformRecord(HDC DC, HANDLETABLE* HandleTable, const ENHMETARECORD* Record,
                         int HandleCount)
{
    return ColorTransformRecord(DC, HandleTable, Record, HandleCount, CurrentColorSettings());
}

int ColorTransformEnumProc(HDC DC, HANDLETABLE* HandleTable, const ENHMETARECORD* Record,
                           int HandleCount, LPARAM Data)
{
    if (Data)
        return ColorTransformRecord(DC, HandleTable, Record, HandleCount,
                                    *reinterpret_cast<const TColorSettings*>(Data));
    return ColorTransformRecord(DC, HandleTable, Record, HandleCount);
}

// ---------------------------------------------------------------------------------------------
// Font repair hook

// FixCreateFontRecord lives with the rest of the font repair (U_EmfFontFix.cpp).
