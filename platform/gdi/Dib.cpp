#include "platform/gdi/Dib.h"

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace gdi {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// A bitmap larger than this is taken as a damaged header: decoding it would only exhaust memory.
constexpr uint64_t kMaxPixels = uint64_t(1) << 27;

// Bitmaps up to this size are decoded whole whatever is drawn of them (16 MB as an image).
constexpr uint64_t kWindowlessPixels = uint64_t(1) << 22;

// How many pixels of an RLE bitmap may stand for each one its stream can set at most: real
// bitmaps leave large parts out (transparent), but not a thousand times more than they draw.
constexpr uint64_t kRleSparseness = 1024;

// The 20 reserved colours of the default logical palette, which resolves DIB_PAL_COLORS
// indexes when no palette of the page's own is selected.
constexpr QRgb kDefaultPalette[20] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080,
    0xFFC0C0C0, 0xFFC0DCC0, 0xFFA6CAF0, 0xFFFFFBF0, 0xFFA0A0A4, 0xFF808080, 0xFFFF0000,
    0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

uint16_t rd16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t rd32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void wr16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

void wr32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

// One colour channel of a BITFIELDS pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        bits = 32 - std::countl_zero(m) - shift;
    }

    int get(uint32_t px) const
    {
        if (bits == 0)
            return 0;
        const uint32_t v = (px & mask) >> shift;
        if (bits >= 8)
            return int(v >> (bits - 8));
        const uint32_t max = (uint32_t(1) << bits) - 1;
        return int((v * 255 + max / 2) / max);
    }
};

std::vector<QRgb> readColorTable(const DibHeaderInfo& h, const uint8_t* bmi, uint32_t usage)
{
    std::vector<QRgb> table(h.ColorCount);
    const uint8_t* p = bmi + h.ColorTableOffset;
    for (uint32_t i = 0; i < h.ColorCount; ++i) {
        if (usage == DibPalColors) {
            table[i] = kDefaultPalette[rd16(p + 2 * i) % 20];
        } else {
            const uint8_t* e = p + size_t(i) * h.ColorEntrySize;
            table[i] = qRgb(e[2], e[1], e[0]);
        }
    }
    return table;
}

// RLE pixels: absent ones stay fully transparent, indexes past the table are black.
bool decodeRle(const DibHeaderInfo& h, const std::vector<QRgb>& table, const uint8_t* data,
               size_t size, QImage& img, const DibWindow* window)
{
    const bool four = h.Compression == kBiRle4;
    auto colour = [&](uint32_t idx) { return idx < table.size() ? table[idx] : qRgb(0, 0, 0); };
    int64_t x = 0, y = 0; // y counts rows from the bottom
    // With a window, a pixel lands in the image pixel its source pixel falls in.
    const QRect src = window ? window->Source : QRect(0, 0, h.Width, h.Height);
    const int64_t tw = img.width(), th = img.height();
    auto put = [&](uint32_t idx) {
        const int64_t row = h.Height - 1 - y;
        if (x >= src.left() && x <= src.right() && row >= src.top() && row <= src.bottom()) {
            const int64_t tx = (x - src.left()) * tw / src.width();
            const int64_t ty = (row - src.top()) * th / src.height();
            reinterpret_cast<QRgb*>(img.scanLine(int(ty)))[tx] = colour(idx);
        }
        ++x;
    };
    size_t i = 0;
    while (i + 2 <= size && y < h.Height) {
        const uint8_t n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n; ++k)
                put(four ? ((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
            continue;
        }
        if (v == 0) { // end of line
            x = 0;
            ++y;
        } else if (v == 1) { // end of bitmap
            return true;
        } else if (v == 2) { // delta
            if (i + 2 > size)
                break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else { // absolute run of v pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (i + bytes > size)
                break;
            for (int k = 0; k < v; ++k)
                put(four ? ((k & 1) ? (data[i + k / 2] & 0x0F) : (data[i + k / 2] >> 4))
                         : data[i + k]);
            i += std::min(padded, size - i);
        }
    }
    // A stream that ends without its end-of-bitmap mark keeps what it drew.
    return true;
}

} // namespace

std::optional<DibHeaderInfo> ReadDibHeader(const uint8_t* bmi, size_t bmiSize, uint32_t usage)
{
    if (!bmi || bmiSize < 4 || (usage != DibRgbColors && usage != DibPalColors))
        return std::nullopt;
    DibHeaderInfo h;
    h.HeaderSize = rd32(bmi);
    if (h.HeaderSize > bmiSize)
        return std::nullopt;

    if (h.HeaderSize == kCoreHeaderSize) {
        h.Width = rd16(bmi + 4);
        h.Height = rd16(bmi + 6);
        h.BitCount = rd16(bmi + 10);
        h.Compression = kBiRgb;
        h.ColorEntrySize = 3;
        if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 24)
            return std::nullopt;
    } else if (h.HeaderSize >= kInfoHeaderSize) {
        h.Width = int32_t(rd32(bmi + 4));
        const int32_t height = int32_t(rd32(bmi + 8));
        h.BitCount = rd16(bmi + 14);
        h.Compression = rd32(bmi + 16);
        h.BitsSize = rd32(bmi + 20);
        h.ClrUsed = rd32(bmi + 32);
        if (height == std::numeric_limits<int32_t>::min())
            return std::nullopt;
        h.TopDown = height < 0;
        h.Height = height < 0 ? -height : height;
    } else {
        return std::nullopt;
    }
    if (h.Width <= 0 || h.Height <= 0 || uint64_t(h.Width) * uint64_t(h.Height) > kMaxPixels)
        return std::nullopt;

    const uint16_t bpp = h.BitCount;
    switch (h.Compression) {
    case kBiRgb:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            return std::nullopt;
        break;
    case kBiRle8:
        if (bpp != 8 || h.TopDown) // compressed bitmaps are bottom-up by definition
            return std::nullopt;
        break;
    case kBiRle4:
        if (bpp != 4 || h.TopDown)
            return std::nullopt;
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (bpp != 16 && bpp != 32)
            return std::nullopt;
        break;
    case kBiJpeg:
    case kBiPng:
        break;
    default:
        return std::nullopt;
    }

    size_t tableAt = h.HeaderSize;
    if (h.Compression == kBiBitfields || h.Compression == kBiAlphaBitfields) {
        // A 40-byte header is followed by its masks; larger headers (52, 56, V4, V5) hold them.
        if (h.HeaderSize == kInfoHeaderSize) {
            const size_t maskBytes = h.Compression == kBiAlphaBitfields ? 16 : 12;
            if (bmiSize < kInfoHeaderSize + maskBytes)
                return std::nullopt;
            tableAt = kInfoHeaderSize + maskBytes;
        } else if (h.HeaderSize < 52) {
            return std::nullopt;
        }
        h.MasksOffset = kInfoHeaderSize;
        h.RedMask = rd32(bmi + 40);
        h.GreenMask = rd32(bmi + 44);
        h.BlueMask = rd32(bmi + 48);
        if (h.HeaderSize >= 56 || h.Compression == kBiAlphaBitfields)
            h.AlphaMask = h.HeaderSize == 52 ? 0 : rd32(bmi + 52);
    } else if (bpp == 16) {
        h.RedMask = 0x7C00;
        h.GreenMask = 0x03E0;
        h.BlueMask = 0x001F;
    } else if (bpp == 32 || bpp == 24) {
        h.RedMask = 0x00FF0000;
        h.GreenMask = 0x0000FF00;
        h.BlueMask = 0x000000FF;
        if (bpp == 32)
            h.AlphaMask = 0xFF000000;
    }
    h.ColorTableOffset = tableAt;

    const size_t entry = usage == DibPalColors ? 2 : h.ColorEntrySize;
    if (usage == DibPalColors)
        h.ColorEntrySize = 2;
    if (bpp >= 1 && bpp <= 8) {
        const uint32_t full = uint32_t(1) << bpp;
        h.ColorCount = (h.ClrUsed == 0 || h.ClrUsed > full) ? full : h.ClrUsed;
        // Writers in the wild store shorter tables than the header implies (biClrUsed 0 with
        // only the colours used); the entries that are there count, the others are black.
        const size_t room = bmiSize > tableAt ? (bmiSize - tableAt) / entry : 0;
        if (room == 0)
            return std::nullopt;
        h.ColorCount = uint32_t(std::min<size_t>(h.ColorCount, room));
    } else {
        // An optional palette of true-colour bitmaps is not needed to draw them; keep it only
        // where it lies wholly inside the block.
        const size_t room = bmiSize > tableAt ? (bmiSize - tableAt) / entry : 0;
        h.ColorCount = uint32_t(std::min<size_t>(h.ClrUsed, room));
    }
    h.InfoSize = tableAt + size_t(h.ColorCount) * entry;

    if (h.Compression == kBiRgb || h.Compression == kBiBitfields
        || h.Compression == kBiAlphaBitfields) {
        h.Stride = ((uint64_t(h.Width) * bpp + 31) / 32) * 4;
        h.BitsSize = h.Stride * size_t(h.Height);
    }
    return h;
}

std::optional<DibWindow> DibWindowFor(const DibHeaderInfo& info, const QRect& source, double drawnW,
                                      double drawnH)
{
    const QRect part = source.intersected(QRect(0, 0, info.Width, info.Height));
    if (part.isEmpty() || info.Compression == kBiJpeg || info.Compression == kBiPng)
        return std::nullopt;
    const auto side = [](double drawn, int have) {
        const double want = std::ceil(2 * std::fabs(drawn));
        return !(want == want) || want >= have ? have : std::max(1, int(want));
    };
    const QSize size(side(drawnW, part.width()), side(drawnH, part.height()));
    const uint64_t full = uint64_t(part.width()) * uint64_t(part.height());
    const uint64_t shown = uint64_t(size.width()) * uint64_t(size.height());
    if (full <= kWindowlessPixels || shown * 4 > full)
        return std::nullopt;
    return DibWindow{part, size};
}

std::optional<QImage> DibToImage(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits,
                                 size_t bitsSize, uint32_t usage, uint32_t flags,
                                 const DibWindow* window)
{
    const auto info = ReadDibHeader(bmi, bmiSize, usage);
    if (!info || !bits)
        return std::nullopt;
    const DibHeaderInfo& h = *info;
    const bool keepAlpha = (flags & DibKeepAlpha) != 0;
    if (window
        && (window->Source.isEmpty() || window->Size.isEmpty()
            || !QRect(0, 0, h.Width, h.Height).contains(window->Source)
            || window->Size.width() > window->Source.width()
            || window->Size.height() > window->Source.height()))
        return std::nullopt;
    const QSize outSize = window ? window->Size : QSize(h.Width, h.Height);

    if (h.Compression == kBiJpeg || h.Compression == kBiPng) {
        const size_t n = h.BitsSize ? std::min(bitsSize, h.BitsSize) : bitsSize;
        QImage img = QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bits),
                                                              qsizetype(n)),
                                      h.Compression == kBiPng ? "PNG" : "JPEG");
        if (img.isNull())
            return std::nullopt;
        return img.convertToFormat(keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    const std::vector<QRgb> table = readColorTable(h, bmi, usage);

    if (h.Compression == kBiRle8 || h.Compression == kBiRle4) {
        const size_t n = h.BitsSize ? std::min(bitsSize, h.BitsSize) : bitsSize;
        // Each two bytes of the stream set at most 255 pixels; a bitmap far larger than that
        // (a few bytes claiming a picture of 10^8 pixels) has a damaged header.
        const uint64_t pixels = uint64_t(h.Width) * uint64_t(h.Height);
        if (pixels > kWindowlessPixels && pixels / kRleSparseness > uint64_t(n / 2 + 1) * 255)
            return std::nullopt;
        QImage img(outSize, QImage::Format_ARGB32);
        if (img.isNull())
            return std::nullopt;
        img.fill(Qt::transparent);
        if (!decodeRle(h, table, bits, n, img, window))
            return std::nullopt;
        return img;
    }

    // The last row may come without its padding; everything before it must be complete.
    const size_t rowBytes = (uint64_t(h.Width) * h.BitCount + 7) / 8;
    if (bitsSize < h.Stride * size_t(h.Height - 1) + rowBytes)
        return std::nullopt;

    QImage img(outSize, keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull())
        return std::nullopt;
    const Channel r(h.RedMask), g(h.GreenMask), b(h.BlueMask), a(h.AlphaMask);
    const bool alpha = keepAlpha && h.AlphaMask != 0;
    auto colour = [&](uint32_t idx) { return idx < table.size() ? table[idx] : qRgb(0, 0, 0); };

    if (window) {
        // One source pixel for each image pixel, from the middle of the part it stands for.
        const QRect& part = window->Source;
        const int tw = outSize.width(), th = outSize.height();
        std::vector<int32_t> columns(static_cast<size_t>(tw));
        for (int tx = 0; tx < tw; ++tx)
            columns[size_t(tx)] =
                part.left() + int32_t((int64_t(2 * tx + 1) * part.width()) / (2 * int64_t(tw)));
        for (int ty = 0; ty < th; ++ty) {
            const int32_t y =
                part.top() + int32_t((int64_t(2 * ty + 1) * part.height()) / (2 * int64_t(th)));
            const uint8_t* src = bits + h.Stride * size_t(h.TopDown ? y : h.Height - 1 - y);
            QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(ty));
            for (int tx = 0; tx < tw; ++tx) {
                const int32_t x = columns[size_t(tx)];
                switch (h.BitCount) {
                case 1: dst[tx] = colour((src[x >> 3] >> (7 - (x & 7))) & 1); break;
                case 4: dst[tx] = colour((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)); break;
                case 8: dst[tx] = colour(src[x]); break;
                case 16: {
                    const uint32_t px = rd16(src + 2 * size_t(x));
                    dst[tx] = qRgba(r.get(px), g.get(px), b.get(px), alpha ? a.get(px) : 255);
                    break;
                }
                case 24: {
                    const uint8_t* p = src + 3 * size_t(x);
                    dst[tx] = qRgb(p[2], p[1], p[0]);
                    break;
                }
                case 32: {
                    const uint32_t px = rd32(src + 4 * size_t(x));
                    dst[tx] = qRgba(r.get(px), g.get(px), b.get(px), alpha ? a.get(px) : 255);
                    break;
                }
                }
            }
        }
        return img;
    }

    for (int32_t y = 0; y < h.Height; ++y) {
        const uint8_t* src = bits + h.Stride * size_t(h.TopDown ? y : h.Height - 1 - y);
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        switch (h.BitCount) {
        case 1:
            for (int32_t x = 0; x < h.Width; ++x)
                dst[x] = colour((src[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int32_t x = 0; x < h.Width; ++x)
                dst[x] = colour((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
            break;
        case 8:
            for (int32_t x = 0; x < h.Width; ++x)
                dst[x] = colour(src[x]);
            break;
        case 16:
            for (int32_t x = 0; x < h.Width; ++x) {
                const uint32_t px = rd16(src + 2 * x);
                dst[x] = qRgba(r.get(px), g.get(px), b.get(px), alpha ? a.get(px) : 255);
            }
            break;
        case 24:
            for (int32_t x = 0; x < h.Width; ++x) {
                const uint8_t* p = src + 3 * size_t(x);
                dst[x] = qRgb(p[2], p[1], p[0]);
            }
            break;
        case 32:
            for (int32_t x = 0; x < h.Width; ++x) {
                const uint32_t px = rd32(src + 4 * size_t(x));
                dst[x] = qRgba(r.get(px), g.get(px), b.get(px), alpha ? a.get(px) : 255);
            }
            break;
        }
    }
    return img;
}

DibData ImageToDib(const QImage& image, int bitCount)
{
    DibData out;
    if (image.isNull())
        return out;
    if (bitCount != 32)
        bitCount = 24;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    const size_t stride = ((size_t(w) * bitCount + 31) / 32) * 4;

    out.Info.assign(kInfoHeaderSize, 0);
    wr32(out.Info, 0, kInfoHeaderSize);
    wr32(out.Info, 4, uint32_t(w));
    wr32(out.Info, 8, uint32_t(h)); // bottom-up
    wr16(out.Info, 12, 1);
    wr16(out.Info, 14, uint16_t(bitCount));
    wr32(out.Info, 16, kBiRgb);
    wr32(out.Info, 20, uint32_t(stride * size_t(h)));
    wr32(out.Info, 24, uint32_t(std::max(0, src.dotsPerMeterX())));
    wr32(out.Info, 28, uint32_t(std::max(0, src.dotsPerMeterY())));

    out.Bits.assign(stride * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint8_t* dst = out.Bits.data() + stride * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            *dst++ = uint8_t(qBlue(c));
            *dst++ = uint8_t(qGreen(c));
            *dst++ = uint8_t(qRed(c));
            if (bitCount == 32)
                *dst++ = uint8_t(qAlpha(c));
        }
    }
    return out;
}

} // namespace gdi
