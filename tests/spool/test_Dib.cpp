// DIB decoding and encoding: every depth and compression, probed at known pixels, and damaged
// input refused without reading past the given sizes (this program also runs under ASan).

#include "platform/gdi/Dib.h"

#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tw::test::Bytes;
using tw::test::infoHeader;
using tw::test::put16;
using tw::test::put32;

void addRgbQuads(Bytes& b, std::initializer_list<QRgb> colours)
{
    for (QRgb c : colours) {
        b.push_back(uint8_t(qBlue(c)));
        b.push_back(uint8_t(qGreen(c)));
        b.push_back(uint8_t(qRed(c)));
        b.push_back(0);
    }
}

void addMasks(Bytes& b, std::initializer_list<uint32_t> masks)
{
    for (uint32_t m : masks) {
        const size_t at = b.size();
        put32(b, at, m);
    }
}

struct Probe {
    int x, y;
    QRgb colour;
};

struct DecodeCase {
    std::string name;
    Bytes bmi;
    Bytes bits;
    uint32_t usage;
    uint32_t flags;
    int width, height;
    std::vector<Probe> probes;
};

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kBlack = 0xFF000000, kClear = 0x00000000;

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;

    { // 1 bpp, bottom-up: the first stored row is the bottom one; the most significant bit first
        Bytes bmi = infoHeader(10, 2, 1, 0);
        addRgbQuads(bmi, {kBlack, kWhite});
        Bytes bits = {0x80, 0x40, 0, 0, /*top row*/ 0x01, 0x00, 0, 0};
        cases.push_back({"mono", bmi, bits, 0, 0, 10, 2,
                         {{0, 1, kWhite}, {1, 1, kBlack}, {9, 1, kWhite}, {7, 0, kWhite},
                          {0, 0, kBlack}, {8, 0, kBlack}}});
    }
    { // 4 bpp with a short colour table; an index past it is black
        Bytes bmi = infoHeader(3, 1, 4, 0, 3);
        addRgbQuads(bmi, {kRed, kGreen, kBlue});
        Bytes bits = {0x21, 0x90, 0, 0};
        cases.push_back({"4bpp clrUsed", bmi, bits, 0, 0, 3, 1,
                         {{0, 0, kBlue}, {1, 0, kGreen}, {2, 0, kBlack}}});
    }
    { // 8 bpp top-down (negative height): the first stored row is the top one
        Bytes bmi = infoHeader(2, -2, 8, 0, 0);
        for (int i = 0; i < 256; ++i)
            addRgbQuads(bmi, {qRgb(i, 255 - i, 7)});
        Bytes bits = {10, 200, 0, 0, 0, 255, 0, 0};
        cases.push_back({"8bpp top-down", bmi, bits, 0, 0, 2, 2,
                         {{0, 0, qRgb(10, 245, 7)}, {1, 0, qRgb(200, 55, 7)},
                          {1, 1, qRgb(255, 0, 7)}}});
    }
    { // 8 bpp with biClrUsed 0 but only two entries stored: those count, the rest is black
        Bytes bmi = infoHeader(3, 1, 8, 0, 0);
        addRgbQuads(bmi, {kRed, kGreen});
        Bytes bits = {1, 0, 200, 0};
        cases.push_back({"short colour table", bmi, bits, 0, 0, 3, 1,
                         {{0, 0, kGreen}, {1, 0, kRed}, {2, 0, kBlack}}});
    }
    { // 16 bpp BI_RGB is 5-5-5
        Bytes bmi = infoHeader(2, 1, 16, 0);
        Bytes bits;
        put16(bits, 0, 0x7C00);
        put16(bits, 2, 0x001F);
        cases.push_back({"16bpp 555", bmi, bits, 0, 0, 2, 1, {{0, 0, kRed}, {1, 0, kBlue}}});
    }
    { // 16 bpp 5-6-5 with the masks behind a 40-byte header
        Bytes bmi = infoHeader(2, 1, 16, 3);
        addMasks(bmi, {0xF800, 0x07E0, 0x001F});
        Bytes bits;
        put16(bits, 0, 0x07E0);
        put16(bits, 2, 0xFFFF);
        cases.push_back({"16bpp bitfields 565", bmi, bits, 0, 0, 2, 1,
                         {{0, 0, kGreen}, {1, 0, kWhite}}});
    }
    { // 24 bpp, rows padded to 4 bytes
        Bytes bmi = infoHeader(1, 2, 24, 0);
        Bytes bits = {0xFF, 0, 0, 0, /*top*/ 0, 0, 0xFF, 0};
        cases.push_back({"24bpp", bmi, bits, 0, 0, 1, 2, {{0, 0, kRed}, {0, 1, kBlue}}});
    }
    { // 32 bpp BI_RGB: the fourth byte is ignored unless alpha is asked for
        Bytes bmi = infoHeader(1, 1, 32, 0);
        Bytes bits = {0, 0, 0xFF, 0x00};
        cases.push_back({"32bpp opaque", bmi, bits, 0, 0, 1, 1, {{0, 0, kRed}}});
        cases.push_back({"32bpp alpha", bmi, bits, 0, gdi::DibKeepAlpha, 1, 1,
                         {{0, 0, qRgba(255, 0, 0, 0)}}});
    }
    { // V5 header with BITFIELDS and an alpha mask inside the header
        Bytes bmi = infoHeader(1, 1, 32, 3, 0, 124);
        put32(bmi, 40, 0x000000FF); // red in the low byte
        put32(bmi, 44, 0x0000FF00);
        put32(bmi, 48, 0x00FF0000);
        put32(bmi, 52, 0xFF000000);
        Bytes bits = {0xFF, 0x00, 0x00, 0x80};
        cases.push_back({"V5 bitfields alpha", bmi, bits, 0, gdi::DibKeepAlpha, 1, 1,
                         {{0, 0, qRgba(255, 0, 0, 0x80)}}});
    }
    { // V4 header, BI_RGB 24 bpp: the masks in the header are not used
        Bytes bmi = infoHeader(1, 1, 24, 0, 0, 108);
        put32(bmi, 40, 0x12345678);
        Bytes bits = {0, 0xFF, 0, 0};
        cases.push_back({"V4 24bpp", bmi, bits, 0, 0, 1, 1, {{0, 0, kGreen}}});
    }
    { // RLE8: run, delta, absolute run, end of line, end of bitmap; skipped pixels transparent
        Bytes bmi = infoHeader(6, 2, 8, 1, 3);
        addRgbQuads(bmi, {kRed, kGreen, kBlue});
        Bytes bits = {3, 1,             // bottom row: three green
                      0, 2, 1, 0,       // delta: one to the right
                      0, 0,             // end of line
                      0, 3, 2, 0, 1, 0, // absolute: blue red green, padded
                      0, 1};            // end of bitmap
        put32(bmi, 20, uint32_t(bits.size()));
        cases.push_back({"rle8", bmi, bits, 0, 0, 6, 2,
                         {{0, 1, kGreen}, {2, 1, kGreen}, {3, 1, kClear}, {5, 1, kClear},
                          {0, 0, kBlue}, {1, 0, kRed}, {2, 0, kGreen}, {3, 0, kClear}}});
    }
    { // RLE4: a run alternates the two nibbles; an absolute run of three nibbles
        Bytes bmi = infoHeader(5, 1, 4, 2, 3);
        addRgbQuads(bmi, {kRed, kGreen, kBlue});
        Bytes bits = {2, 0x12, 0, 3, 0x20, 0x10, 0, 1};
        cases.push_back({"rle4", bmi, bits, 0, 0, 5, 1,
                         {{0, 0, kGreen}, {1, 0, kBlue}, {2, 0, kBlue}, {3, 0, kRed},
                          {4, 0, kGreen}}});
    }
    { // Core header: 16-bit sizes and a table of 3-byte entries
        Bytes bmi(12, 0);
        put32(bmi, 0, 12);
        put16(bmi, 4, 2);
        put16(bmi, 6, 1);
        put16(bmi, 8, 1);
        put16(bmi, 10, 1);
        bmi.insert(bmi.end(), {0, 0, 0xFF, 0xFF, 0, 0}); // red, blue
        Bytes bits = {0x40, 0, 0, 0};
        cases.push_back({"core 1bpp", bmi, bits, 0, 0, 2, 1, {{0, 0, kRed}, {1, 0, kBlue}}});
    }
    { // DIB_PAL_COLORS: 16-bit indexes into the default palette (13 red, 19 white)
        Bytes bmi = infoHeader(2, 1, 1, 0);
        put16(bmi, 40, 13);
        put16(bmi, 42, 19);
        Bytes bits = {0x40, 0, 0, 0};
        cases.push_back({"pal colors", bmi, bits, gdi::DibPalColors, 0, 2, 1,
                         {{0, 0, kRed}, {1, 0, kWhite}}});
    }
    return cases;
}

// Copies into blocks of exactly the given size, so that any read past them is caught by ASan.
std::optional<QImage> decodeExact(const Bytes& bmi, size_t bmiSize, const Bytes& bits,
                                  size_t bitsSize, uint32_t usage, uint32_t flags)
{
    auto b1 = std::make_unique<uint8_t[]>(std::max<size_t>(bmiSize, 1));
    auto b2 = std::make_unique<uint8_t[]>(std::max<size_t>(bitsSize, 1));
    std::copy_n(bmi.begin(), bmiSize, b1.get());
    std::copy_n(bits.begin(), bitsSize, b2.get());
    return gdi::DibToImage(b1.get(), bmiSize, b2.get(), bitsSize, usage, flags);
}

TEST(Dib, DecodesEveryDepthAndCompression)
{
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const auto img = decodeExact(c.bmi, c.bmi.size(), c.bits, c.bits.size(), c.usage, c.flags);
        ASSERT_TRUE(img.has_value());
        ASSERT_EQ(img->width(), c.width);
        ASSERT_EQ(img->height(), c.height);
        for (const Probe& p : c.probes)
            EXPECT_EQ(img->pixel(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
    }
}

TEST(Dib, TruncatedInputIsRefusedOrDecodedWithinBounds)
{
    // A header block cut inside its header or masks is refused. A colour table cut short keeps
    // the entries that are whole (writers store short tables); an empty one is refused.
    // Shorter uncompressed bits are refused; shorter RLE bits draw what they hold.
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const auto info = gdi::ReadDibHeader(c.bmi.data(), c.bmi.size(), c.usage);
        ASSERT_TRUE(info);
        const size_t entry = info->ColorEntrySize;
        for (size_t n = 0; n < c.bmi.size(); ++n) {
            const bool tableLeft = info->BitCount <= 8 && n >= info->ColorTableOffset + entry;
            EXPECT_EQ(decodeExact(c.bmi, n, c.bits, c.bits.size(), c.usage, c.flags).has_value(),
                      tableLeft)
                << "header cut to " << n;
        }
        const bool rle = info->Compression == 1 || info->Compression == 2;
        // The last row may come without its padding, nothing else may be missing.
        const size_t required = info->Stride * size_t(info->Height - 1)
                                + (size_t(info->Width) * info->BitCount + 7) / 8;
        for (size_t n = 0; n < c.bits.size(); ++n) {
            const auto img = decodeExact(c.bmi, c.bmi.size(), c.bits, n, c.usage, c.flags);
            if (rle)
                EXPECT_TRUE(img) << "bits cut to " << n;
            else
                EXPECT_EQ(img.has_value(), n >= required) << "bits cut to " << n;
        }
    }
}

TEST(Dib, DamagedHeadersAreRefused)
{
    struct Bad {
        std::string name;
        Bytes bmi;
    };
    std::vector<Bad> bad;
    bad.push_back({"width 0", infoHeader(0, 1, 24, 0)});
    bad.push_back({"height 0", infoHeader(1, 0, 24, 0)});
    bad.push_back({"7 bpp", infoHeader(1, 1, 7, 0)});
    bad.push_back({"rle8 with 4 bpp", infoHeader(1, 1, 4, 1)});
    bad.push_back({"rle top-down", infoHeader(1, -1, 8, 1)});
    bad.push_back({"bitfields 24 bpp", infoHeader(1, 1, 24, 3)});
    bad.push_back({"bitfields without masks", infoHeader(1, 1, 16, 3)});
    bad.push_back({"unknown compression", infoHeader(1, 1, 24, 9)});
    bad.push_back({"huge", infoHeader(200000, 200000, 24, 0)});
    bad.push_back({"header size 20", infoHeader(1, 1, 24, 0, 0, 20)});
    Bytes big = infoHeader(1, 1, 24, 0);
    put32(big, 0, 4000); // header claims more than the block holds
    bad.push_back({"header past block", big});
    const Bytes bits(64, 0);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(decodeExact(b.bmi, b.bmi.size(), bits, bits.size(), 0, 0));
    }
    EXPECT_FALSE(gdi::DibToImage(nullptr, 40, bits.data(), bits.size(), 0));
}

TEST(Dib, EncodesImagesThatDecodeBack)
{
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(kWhite);
    img.setPixel(0, 0, kRed);
    img.setPixel(2, 1, qRgba(0, 0, 255, 0x40));
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        const gdi::DibData dib = gdi::ImageToDib(img, bpp);
        ASSERT_EQ(dib.Info.size(), 40u);
        const auto info = gdi::ReadDibHeader(dib.Info.data(), dib.Info.size(), 0);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->BitCount, bpp);
        EXPECT_FALSE(info->TopDown);
        EXPECT_EQ(dib.Bits.size(), info->BitsSize);
        const auto back = gdi::DibToImage(dib.Info.data(), dib.Info.size(), dib.Bits.data(),
                                          dib.Bits.size(), 0, gdi::DibKeepAlpha);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixel(0, 0), kRed);
        EXPECT_EQ(back->pixel(1, 1), kWhite);
        EXPECT_EQ(back->pixel(2, 1), bpp == 32 ? qRgba(0, 0, 255, 0x40) : kBlue);
    }
    EXPECT_TRUE(gdi::ImageToDib(QImage()).Info.empty());
}

} // namespace
