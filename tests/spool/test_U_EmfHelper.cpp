// Page metafile access and the colour filter: the colour formula, the DIB colour rewrite, and
// what ColorTransformRecord leaves in the handle table and on a real image device context.
// Records are built byte by byte in blocks of exactly their size, so a read past a record is
// caught by ASan (this program also runs in the sanitizer build).

#include "spool/U_EmfHelper.h"

#include "support/ColorDefaults.h"
#include "support/RawEmf.h"
#include "support/TestBytes.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace gdi;

namespace {

using tw::test::Bytes;
using tw::test::infoHeader;
using tw::test::put16;
using tw::test::put32;

uint32_t get32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16
           | uint32_t(b[at + 3]) << 24;
}

// A record in a heap block of exactly its bytes.
struct Record {
    std::unique_ptr<uint8_t[]> block;
    explicit Record(const Bytes& b) : block(std::make_unique<uint8_t[]>(b.size()))
    {
        std::memcpy(block.get(), b.data(), b.size());
    }
    const ENHMETARECORD* get() const
    {
        return reinterpret_cast<const ENHMETARECORD*>(block.get());
    }
};

Bytes record(uint32_t type, std::initializer_list<uint32_t> params)
{
    Bytes b;
    put32(b, 0, type);
    size_t at = 8;
    for (uint32_t v : params) {
        put32(b, at, v);
        at += 4;
    }
    put32(b, 4, uint32_t(b.size()));
    return b;
}

void addQuad(Bytes& b, uint8_t r, uint8_t g, uint8_t bl)
{
    b.insert(b.end(), {bl, g, r, 0});
}

// EMR_STRETCHDIBITS drawing the whole DIB into (0,0)-(cx,cy).
Bytes stretchRecord(const Bytes& bmi, const Bytes& bits, int w, int h, int cx, int cy)
{
    Bytes r(80, 0);
    put32(r, 0, EMR_STRETCHDIBITS);
    put32(r, 16, uint32_t(cx)); // bounds
    put32(r, 20, uint32_t(cy));
    put32(r, 24, 0);                   // xDest
    put32(r, 28, 0);                   // yDest
    put32(r, 32, 0);                   // xSrc
    put32(r, 36, 0);                   // ySrc
    put32(r, 40, uint32_t(w));         // cxSrc
    put32(r, 44, uint32_t(h));         // cySrc
    put32(r, 48, 80);                  // offBmiSrc
    put32(r, 52, uint32_t(bmi.size())); // cbBmiSrc
    put32(r, 56, uint32_t(80 + bmi.size()));
    put32(r, 60, uint32_t(bits.size()));
    put32(r, 64, DIB_RGB_COLORS);
    put32(r, 68, SRCCOPY);
    put32(r, 72, uint32_t(cx));
    put32(r, 76, uint32_t(cy));
    r.insert(r.end(), bmi.begin(), bmi.end());
    r.insert(r.end(), bits.begin(), bits.end());
    put32(r, 4, uint32_t(r.size()));
    return r;
}

// A device context on a white image with a playback handle table of `handles` entries.
struct Playback {
    QImage image;
    HDC dc = nullptr;
    std::vector<HGDIOBJ> handles;
    explicit Playback(int w = 20, int h = 10, int n = 8) : image(w, h, QImage::Format_RGB32),
                                                           handles(size_t(n), nullptr)
    {
        image.fill(Qt::white);
        dc = CreateImageDC(&image);
    }
    ~Playback()
    {
        for (HGDIOBJ o : handles)
            if (o)
                DeleteObject(o);
        DeleteDC(dc);
    }
    HANDLETABLE* table() { return reinterpret_cast<HANDLETABLE*>(handles.data()); }
    int play(const Bytes& b, const TColorSettings& s)
    {
        Record r(b);
        return ColorTransformRecord(dc, table(), r.get(), int(handles.size()), s);
    }
    int filled() const
    {
        int n = 0;
        for (HGDIOBJ o : handles)
            n += o != nullptr;
        return n;
    }
};

const TColorSettings kInk50{50, false};
const TColorSettings kGray{100, true};
const TColorSettings kPlain{100, false};

// ---------------------------------------------------------------------------------------------

TEST(ColorFormula, ExamplesOfTheFormula)
{
    struct Case {
        int ink;
        bool gray;
        COLORREF in, out;
    };
    const Case cases[] = {
        {90, false, RGB(0, 0, 0), RGB(26, 26, 26)},
        {75, false, RGB(0, 0, 0), RGB(64, 64, 64)},
        {50, false, RGB(0, 1, 2), RGB(128, 128, 130)},  // 127.5 and 128.5 go to the even 128
        {50, false, RGB(128, 0, 0), RGB(255, 128, 128)},
        {90, false, RGB(255, 255, 255), RGB(255, 255, 255)},
        {75, false, RGB(255, 255, 255), RGB(255, 255, 255)},
        {50, false, RGB(255, 255, 255), RGB(255, 255, 255)},
        {100, true, RGB(255, 0, 0), RGB(85, 85, 85)},
        {50, true, RGB(0, 255, 0), RGB(170, 170, 170)},  // lightened first, then gray
        {100, false, 0xAB123456, 0x00123456},             // unchanged but the high byte
        {100, true, 0xFF000000, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ink " << c.ink << " gray " << c.gray << " in "
                                        << std::hex << c.in);
        EXPECT_EQ(TransformColor(c.in, TColorSettings{c.ink, c.gray}), c.out);
        uint8_t r, g, b;
        UnpackRGB(c.in, r, g, b);
        TransformRGB(r, g, b, TColorSettings{c.ink, c.gray});
        EXPECT_EQ(PackRGB(r, g, b), c.out);
    }
}

using ColorFormulaDefaults = tw::test::ColorDefaultsRestored;

TEST_F(ColorFormulaDefaults, ModuleDefaultsServePlaybacksWithoutSettings)
{
    InkLevel = 75;
    Grayscale = false;
    EXPECT_TRUE(NeedsColorTransform());
    EXPECT_EQ(TransformColor(RGB(0, 0, 0)), RGB(64, 64, 64));
    InkLevel = 100;
    EXPECT_FALSE(NeedsColorTransform());
    Grayscale = true;
    EXPECT_TRUE(NeedsColorTransform());
    EXPECT_EQ(TransformColor(RGB(255, 0, 0)), RGB(85, 85, 85));
}

TEST(ColorFormula, BitmapsKeepTheirFormat)
{
    QImage rgb(2, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, qRgb(0, 0, 0));
    rgb.setPixel(1, 0, qRgb(255, 255, 255));
    TransformBitmapColors(rgb, kInk50);
    EXPECT_EQ(rgb.format(), QImage::Format_RGB888);
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(rgb.pixel(1, 0), qRgb(255, 255, 255));

    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(255, 0, 0, 0x40));
    TransformBitmapColors(argb, kGray);
    EXPECT_EQ(argb.pixel(0, 0), qRgba(85, 85, 85, 0x40));

    QImage thumb(2, 1, QImage::Format_RGB32);
    thumb.setPixel(0, 0, qRgb(255, 0, 0));
    thumb.setPixel(1, 0, qRgb(10, 20, 60));
    BitmapToGrayscale(thumb);
    EXPECT_EQ(thumb.format(), QImage::Format_RGB888);
    EXPECT_EQ(thumb.pixel(0, 0), qRgb(85, 85, 85));
    EXPECT_EQ(thumb.pixel(1, 0), qRgb(30, 30, 30));
}

// ---------------------------------------------------------------------------------------------

TEST(TransformDibColors, KeepsHeadersMasksAndCompressedBits)
{
    struct Case {
        std::string name;
        Bytes bmi, bits;
        uint32_t usage;
        // checks on the result
        std::function<void(const Case&, const TTransformedDib&)> check;
    };
    std::vector<Case> cases;

    { // 8 bpp with biClrUsed 0: all 256 entries of the table are rewritten, bits kept
        Bytes bmi = infoHeader(2, 1, 8, 0, 0);
        for (int i = 0; i < 256; ++i)
            addQuad(bmi, 0, 0, 0);
        cases.push_back({"8bpp full table", bmi, {0, 255, 0, 0}, 0,
                         [](const Case& c, const TTransformedDib& t) {
                             ASSERT_EQ(t.Dib.Info.size(), 40u + 1024u);
                             EXPECT_TRUE(std::equal(c.bmi.begin(), c.bmi.begin() + 40,
                                                    t.Dib.Info.begin()));
                             for (int i = 0; i < 256; ++i)
                                 EXPECT_EQ(get32(t.Dib.Info, 40 + 4 * i), 0x00808080u) << i;
                             EXPECT_EQ(t.Dib.Bits, c.bits);
                         }});
    }
    { // RLE8: compressed bits untouched, table rewritten
        Bytes bmi = infoHeader(4, 1, 8, 1, 2);
        addQuad(bmi, 0, 0, 0);
        addQuad(bmi, 255, 0, 0);
        cases.push_back({"rle8", bmi, {2, 1, 2, 0, 0, 1}, 0,
                         [](const Case& c, const TTransformedDib& t) {
                             EXPECT_EQ(t.Dib.Bits, c.bits);
                             EXPECT_EQ(get32(t.Dib.Info, 40), 0x00808080u);
                             EXPECT_EQ(get32(t.Dib.Info, 44), 0x00FF8080u);
                         }});
    }
    { // V5 header, BITFIELDS with red in the low byte and alpha on top: the header stays
        Bytes bmi = infoHeader(1, 1, 32, 3, 0, 124);
        put32(bmi, 40, 0x000000FF);
        put32(bmi, 44, 0x0000FF00);
        put32(bmi, 48, 0x00FF0000);
        put32(bmi, 52, 0xFF000000);
        put32(bmi, 56, 0x73524742); // colour space: sRGB
        cases.push_back({"V5 bitfields", bmi, {0x00, 0x00, 0x00, 0x7F}, 0,
                         [](const Case& c, const TTransformedDib& t) {
                             EXPECT_EQ(t.Dib.Info, c.bmi);
                             EXPECT_EQ(t.Dib.Bits, (Bytes{0x80, 0x80, 0x80, 0x7F}));
                         }});
    }
    { // 16 bpp 5-6-5 with the masks behind a 40-byte header
        Bytes bmi = infoHeader(1, 1, 16, 3);
        for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
            put32(bmi, bmi.size(), m);
        cases.push_back({"565 bitfields", bmi, {0, 0, 0, 0}, 0,
                         [](const Case& c, const TTransformedDib& t) {
                             EXPECT_EQ(t.Dib.Info, c.bmi);
                             const uint32_t px = t.Dib.Bits[0] | (t.Dib.Bits[1] << 8);
                             EXPECT_EQ(px >> 11, 16u);          // 128 in 5 bits
                             EXPECT_EQ((px >> 5) & 0x3F, 32u);  // 128 in 6 bits
                             EXPECT_EQ(px & 0x1F, 16u);
                             EXPECT_EQ(t.Dib.Bits[2], 0);       // padding untouched
                         }});
    }
    { // 24 bpp: pixels rewritten, row padding left alone
        Bytes bmi = infoHeader(1, 2, 24, 0);
        cases.push_back({"24bpp", bmi, {0, 0, 0, 0xEE, 255, 255, 255, 0xEE}, 0,
                         [](const Case&, const TTransformedDib& t) {
                             EXPECT_EQ(t.Dib.Bits,
                                       (Bytes{0x80, 0x80, 0x80, 0xEE, 255, 255, 255, 0xEE}));
                         }});
    }
    { // palette indexes: drawn out and handed back as a 24-bit RGB DIB
        Bytes bmi = infoHeader(1, 1, 1, 0);
        put16(bmi, 40, 0);  // black of the default palette
        put16(bmi, 42, 19); // white
        cases.push_back({"pal colors", bmi, {0, 0, 0, 0}, DIB_PAL_COLORS,
                         [](const Case&, const TTransformedDib& t) {
                             EXPECT_EQ(t.Usage, DIB_RGB_COLORS);
                             ASSERT_EQ(t.Dib.Bits.size(), 4u);
                             EXPECT_EQ(t.Dib.Bits[0], 0x80);
                         }});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = TransformDibColors(c.bmi.data(), c.bmi.size(), c.bits.data(),
                                          c.bits.size(), c.usage, kInk50);
        ASSERT_TRUE(t);
        c.check(c, *t);
        // A header block cut inside header or masks is refused; a cut colour table keeps its
        // whole entries. Nothing is read outside the block.
        const auto info = ReadDibHeader(c.bmi.data(), c.bmi.size(), c.usage);
        ASSERT_TRUE(info);
        for (size_t n = 0; n < c.bmi.size(); ++n) {
            auto cut = std::make_unique<uint8_t[]>(std::max<size_t>(n, 1));
            std::memcpy(cut.get(), c.bmi.data(), n);
            const bool tableLeft = info->BitCount <= 8
                                   && n >= info->ColorTableOffset + info->ColorEntrySize;
            EXPECT_EQ(TransformDibColors(cut.get(), n, c.bits.data(), c.bits.size(), c.usage,
                                         kInk50)
                          .has_value(),
                      tableLeft)
                << "header cut to " << n;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ColorTransformRecord, RecordActions)
{
    { // text and background colours
        Playback pb;
        EXPECT_EQ(pb.play(record(EMR_SETTEXTCOLOR, {RGB(0, 0, 0)}), kInk50), 1);
        EXPECT_EQ(GetTextColor(pb.dc), RGB(128, 128, 128));
        pb.play(record(EMR_SETBKCOLOR, {RGB(255, 0, 0)}), kGray);
        EXPECT_EQ(GetBkColor(pb.dc), RGB(85, 85, 85));
        EXPECT_EQ(pb.filled(), 0);
    }
    { // a pen: exactly one object, at the record's index, with the changed colour
        Playback pb;
        pb.play(record(EMR_CREATEPEN, {3, PS_DASH, 1, 0, RGB(255, 0, 0)}), kGray);
        EXPECT_EQ(pb.filled(), 1);
        ASSERT_NE(pb.handles[3], nullptr);
        LOGPEN lp{};
        ASSERT_GT(GetObjectW(pb.handles[3], sizeof lp, &lp), 0);
        EXPECT_EQ(lp.lopnColor, RGB(85, 85, 85));
        EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
        EXPECT_EQ(lp.lopnWidth.x, 1);
    }
    { // a hatched brush keeps style and hatch
        Playback pb;
        pb.play(record(EMR_CREATEBRUSHINDIRECT, {2, BS_HATCHED, RGB(0, 0, 0), HS_CROSS}), kInk50);
        EXPECT_EQ(pb.filled(), 1);
        LOGBRUSH lb{};
        ASSERT_GT(GetObjectW(pb.handles[2], sizeof lb, &lb), 0);
        EXPECT_EQ(lb.lbColor, RGB(128, 128, 128));
        EXPECT_EQ(lb.lbStyle, UINT(BS_HATCHED));
        EXPECT_EQ(lb.lbHatch, uintptr_t(HS_CROSS));
    }
    { // an extended pen with style entries
        Playback pb;
        pb.play(record(EMR_EXTCREATEPEN, {4, 0, 0, 0, 0, PS_GEOMETRIC | PS_USERSTYLE, 3,
                                          BS_SOLID, RGB(0, 0, 0), 0, 2, 6, 2}),
                kInk50);
        EXPECT_EQ(pb.filled(), 1);
        ASSERT_NE(pb.handles[4], nullptr);
        EXPECT_EQ(GetObjectType(pb.handles[4]), DWORD(OBJ_EXTPEN));
        LOGBRUSH lb{};
        ASSERT_GT(GetObjectW(pb.handles[4], sizeof lb, &lb), 0);
        EXPECT_EQ(lb.lbColor, RGB(128, 128, 128));

        // Without a colour change the record is played as it stands: same pen, same colour.
        pb.play(record(EMR_EXTCREATEPEN, {5, 0, 0, 0, 0, PS_GEOMETRIC, 3, BS_SOLID,
                                          RGB(10, 20, 30), 0, 0}),
                kPlain);
        ASSERT_NE(pb.handles[5], nullptr);
        ASSERT_GT(GetObjectW(pb.handles[5], sizeof lb, &lb), 0);
        EXPECT_EQ(lb.lbColor, RGB(10, 20, 30));
    }
    { // creating records with an index outside the table create nothing
        Playback pb(20, 10, 4);
        pb.play(record(EMR_CREATEPEN, {4, PS_SOLID, 1, 0, 0}), kInk50);
        pb.play(record(EMR_CREATEPEN, {0, PS_SOLID, 1, 0, 0}), kInk50);
        pb.play(record(EMR_CREATEBRUSHINDIRECT, {0xFFFFFFFF, BS_SOLID, 0, 0}), kInk50);
        EXPECT_EQ(pb.filled(), 0);
    }
}

TEST(ColorTransformRecord, TruncatedRecordsAreNotOverread)
{
    // Each record claims (nSize) and holds fewer bytes than its fixed part.
    const Bytes full[] = {
        record(EMR_SETTEXTCOLOR, {0}),
        record(EMR_CREATEPEN, {1, PS_SOLID, 1, 0, 0}),
        record(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, 0, 0}),
        record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC, 1, BS_SOLID, 0, 0, 0}),
        record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_USERSTYLE, 1, BS_SOLID, 0, 0,
                                  1000}), // style entries past the record
    };
    for (const Bytes& f : full) {
        for (size_t n = 8; n <= f.size(); n += 4) {
            Bytes b(f.begin(), f.begin() + long(n));
            put32(b, 4, uint32_t(n));
            Playback pb;
            EXPECT_EQ(pb.play(b, kInk50), 1);
            // (The whole record with too many style entries goes to the player, which may
            // make what it can of it; here it only must not read past the record.)
            if (n < f.size()) {
                EXPECT_EQ(pb.filled(), 0) << "type " << get32(f, 0) << " cut to " << n;
            }
        }
    }
}

TEST(ColorTransformRecord, StretchDIBitsIsRedrawnWithChangedColours)
{
    struct Case {
        std::string name;
        Bytes bmi, bits;
        int w, h;
        QRgb left, right; // expected at the left and right half after ink 50
    };
    std::vector<Case> cases;
    { // 8 bpp, biClrUsed 0: index 255 must find its entry in a 256-entry table
        Bytes bmi = infoHeader(2, 1, 8, 0, 0);
        for (int i = 0; i < 256; ++i)
            addQuad(bmi, i == 255 ? 0 : 255, 0, i == 255 ? 0 : 255);
        cases.push_back({"8bpp", bmi, {0, 255, 0, 0}, 2, 1, qRgb(255, 128, 255),
                         qRgb(128, 128, 128)});
    }
    { // V5 BITFIELDS
        Bytes bmi = infoHeader(2, 1, 32, 3, 0, 124);
        put32(bmi, 40, 0x00FF0000);
        put32(bmi, 44, 0x0000FF00);
        put32(bmi, 48, 0x000000FF);
        cases.push_back({"V5 bitfields", bmi, {0, 0, 0xFF, 0, 0, 0, 0, 0}, 2, 1,
                         qRgb(255, 128, 128), qRgb(128, 128, 128)});
    }
    { // RLE8
        Bytes bmi = infoHeader(2, 1, 8, 1, 2);
        addQuad(bmi, 0, 0, 255);
        addQuad(bmi, 0, 0, 0);
        cases.push_back({"rle8", bmi, {1, 0, 1, 1, 0, 1}, 2, 1, qRgb(128, 128, 255),
                         qRgb(128, 128, 128)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback pb(20, 10);
        EXPECT_EQ(pb.play(stretchRecord(c.bmi, c.bits, c.w, c.h, 20, 10), kInk50), 1);
        EXPECT_EQ(pb.image.pixel(3, 5), c.left);
        EXPECT_EQ(pb.image.pixel(16, 5), c.right);

        // Without a colour change the record is played as it stands.
        Playback plain(20, 10);
        plain.play(stretchRecord(c.bmi, c.bits, c.w, c.h, 20, 10), kPlain);
        EXPECT_EQ(plain.image.pixel(16, 5), qRgb(0, 0, 0));
    }

    // Bits that reach past the record: nothing is read there, nothing drawn.
    Bytes bad = stretchRecord(cases[0].bmi, cases[0].bits, 2, 1, 20, 10);
    put32(bad, 60, 4000);
    Playback pb(20, 10);
    EXPECT_EQ(pb.play(bad, kInk50), 1);
    EXPECT_EQ(pb.image.pixel(16, 5), qRgb(255, 255, 255));
}

TEST(ColorTransformRecord, StretchDIBitsOutputRecordKeepsTheDibLayout)
{
    // Played onto a recording device context, the rebuilt bitmap becomes a new record: its
    // header, masks, colour table size and compressed bits are those of the original.
    struct Case {
        std::string name;
        Bytes bmi, bits;
        int w, h;
        size_t keptPrefix; // header (and masks) bytes that must come out unchanged
        bool bitsKept;
    };
    Bytes full8 = infoHeader(2, 1, 8, 0, 0);
    for (int i = 0; i < 256; ++i)
        addQuad(full8, 0, 0, 0);
    Bytes v5 = infoHeader(2, 1, 32, 3, 0, 124);
    put32(v5, 40, 0x00FF0000);
    put32(v5, 44, 0x0000FF00);
    put32(v5, 48, 0x000000FF);
    Bytes rle = infoHeader(2, 1, 8, 1, 2);
    addQuad(rle, 0, 0, 255);
    addQuad(rle, 0, 0, 0);
    const Case cases[] = {
        {"8bpp, biClrUsed 0", full8, {0, 255, 0, 0}, 2, 1, 40, true},
        {"V5 bitfields", v5, {0, 0, 0xFF, 0, 0, 0, 0, 0}, 2, 1, 124, false},
        {"rle8", rle, {1, 0, 1, 1, 0, 1}, 2, 1, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
        ASSERT_NE(rec, nullptr);
        std::vector<HGDIOBJ> table(4, nullptr);
        Record r(stretchRecord(c.bmi, c.bits, c.w, c.h, 20, 10));
        ColorTransformRecord(rec, reinterpret_cast<HANDLETABLE*>(table.data()), r.get(), 4,
                             kInk50);
        HENHMETAFILE emf = CloseEnhMetaFile(rec);
        ASSERT_NE(emf, nullptr);
        Bytes file(GetEnhMetaFileBits(emf, 0, nullptr));
        GetEnhMetaFileBits(emf, UINT(file.size()), file.data());
        DeleteEnhMetaFile(emf);

        bool found = false;
        for (size_t at = 0; at + 8 <= file.size() && get32(file, at + 4) >= 8;
             at += get32(file, at + 4)) {
            if (get32(file, at) != EMR_STRETCHDIBITS)
                continue;
            found = true;
            const uint32_t offBmi = get32(file, at + 48), cbBmi = get32(file, at + 52);
            const uint32_t offBits = get32(file, at + 56), cbBits = get32(file, at + 60);
            ASSERT_EQ(cbBmi, c.bmi.size());
            ASSERT_EQ(cbBits, c.bits.size());
            const Bytes bmi(file.begin() + long(at + offBmi), file.begin() + long(at + offBmi + cbBmi));
            const Bytes bits(file.begin() + long(at + offBits),
                             file.begin() + long(at + offBits + cbBits));
            // The header (with the masks of BITFIELDS / V5) is kept byte for byte.
            EXPECT_TRUE(std::equal(bmi.begin(), bmi.begin() + long(c.keptPrefix), c.bmi.begin()));
            if (c.bitsKept) {
                EXPECT_EQ(bits, c.bits);
            } else {
                EXPECT_EQ(bits, (Bytes{0x80, 0x80, 0xFF, 0, 0x80, 0x80, 0x80, 0}));
            }
            if (c.name.rfind("8bpp", 0) == 0) { // every one of the 256 entries lightened
                for (int i = 0; i < 256; ++i)
                    EXPECT_EQ(get32(bmi, 40 + 4 * i), 0x00808080u) << i;
            }
        }
        EXPECT_TRUE(found);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole pages: recorded with our recorder, played through the filter with per-playback settings.

QString recordPage(const QString& path, const QString& description)
{
    const RECT frame{0, 0, 10000, 10000}; // 100 x 100 mm
    HDC dc = CreateEnhMetaFileW(nullptr, path, &frame, description);
    if (!dc)
        return {};
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 100, 100, nullptr);
    // 100 logical units across the 100 mm of the frame, in the reference device's pixels
    SetViewportExtEx(dc, GetDeviceCaps(dc, LOGPIXELSX) * 1000 / 254,
                     GetDeviceCaps(dc, LOGPIXELSY) * 1000 / 254, nullptr);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN none = CreatePen(PS_NULL, 0, 0);
    SelectObject(dc, none);
    SelectObject(dc, black);
    Rectangle(dc, 0, 0, 50, 100);
    SelectObject(dc, red);
    Rectangle(dc, 50, 0, 100, 100);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    DeleteObject(black);
    DeleteObject(red);
    DeleteObject(none);
    if (!emf)
        return {};
    DeleteEnhMetaFile(emf);
    return path;
}

QImage playFiltered(const QString& path, const TColorSettings* settings)
{
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    HENHMETAFILE emf = GetEnhMetaFileW(path);
    if (!emf)
        return {};
    HDC dc = CreateImageDC(&img);
    const RECT dest{0, 0, 100, 100};
    EnumEnhMetaFile(dc, emf, ColorTransformEnumProc, LPARAM(settings), &dest);
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
    return img;
}

TEST(ColorTransformEnumProc, PlaysPagesWithTheSettingsItIsGiven)
{
    QTemporaryDir dir;
    const QString page = recordPage(dir.filePath("page.emf"), "");
    ASSERT_FALSE(page.isEmpty());

    // The module defaults say gray; the playback's own settings win.
    Grayscale = true;
    InkLevel = 100;
    const QImage ink = playFiltered(page, &kInk50);
    ASSERT_FALSE(ink.isNull());
    EXPECT_EQ(ink.pixel(25, 50), qRgb(128, 128, 128));
    EXPECT_EQ(ink.pixel(75, 50), qRgb(255, 128, 128));

    const QImage defaults = playFiltered(page, nullptr);
    EXPECT_EQ(defaults.pixel(75, 50), qRgb(85, 85, 85));
    Grayscale = false;
    const QImage plain = playFiltered(page, nullptr);
    EXPECT_EQ(plain.pixel(25, 50), qRgb(0, 0, 0));
    EXPECT_EQ(plain.pixel(75, 50), qRgb(255, 0, 0));
}

// Every pixel gray (R = G = B): what a grayscale playback must leave.
bool allGray(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    return true;
}

// Ink saving only lightens: no pixel of `lighter` is darker than the same pixel of `base`
// (one step of rounding allowed), and how much lighter the page got in all.
bool neverDarker(const QImage& lighter, const QImage& base, qint64* gained)
{
    if (lighter.size() != base.size())
        return false;
    *gained = 0;
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x) {
            const int a = qGray(lighter.pixel(x, y)), b = qGray(base.pixel(x, y));
            if (a + 1 < b)
                return false;
            *gained += a - b;
        }
    return true;
}

// What a page draws with besides the colours the filter rewrites: bitmaps copied from a
// device, pattern brushes, gradients and single pixels carry colours of their own; a mix mode
// other than copying (XOR, NOT ...) combines the pen with what lies below it.
struct TPageColours {
    bool OwnColours = false; // a page without them must come out entirely gray
    bool MixesPen = false;   // a lighter pen may then give a darker result
};

int CollectRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data)
{
    auto* page = reinterpret_cast<TPageColours*>(data);
    switch (record->iType) {
    case EMR_SETPIXELV: case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT:
    case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE: case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL: case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
        page->OwnColours = true;
        break;
    case EMR_SETROP2:
        page->MixesPen = page->MixesPen || (record->nSize >= 12 && record->dParm[0] != 13);
        break;
    default:
        break;
    }
    return 1;
}

TPageColours pageColours(HENHMETAFILE emf)
{
    TPageColours page;
    EnumEnhMetaFile(nullptr, emf, CollectRecord, LPARAM(&page), nullptr);
    return page;
}

bool anyInk(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return true;
    return false;
}

TEST(ColorTransformEnumProc, CorpusPagesPlayThroughTheFilter)
{
    // Real pages of other programs, through the filter. Without a colour change the filter
    // draws exactly what the plain player draws (so its own re-creation of pens, brushes and
    // colours matches the player's); with grayscale, a page the player draws is not lost (a
    // page of the corpus may be empty by itself) and every pixel is gray; ink saving on top
    // only lightens; damaged files end cleanly. Also under ASan.
    const TColorSettings none{100, false}, gray{100, true}, inkGray{50, true};
    int compared = 0, grayChecked = 0, lightened = 0;
    for (const char* sub : {"emf", "emf-plus", "emf-damaged"}) {
        const bool damaged = std::string(sub) == "emf-damaged";
        QDir dir(tw::test::corpusDir() + "/" + sub);
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        ASSERT_FALSE(files.isEmpty()) << "corpus folder " << sub << " is missing";
        for (const QString& name : files) {
            SCOPED_TRACE((QString(sub) + "/" + name).toStdString());
            HENHMETAFILE emf = GetEnhMetaFileW(dir.filePath(name));
            if (!emf) {
                EXPECT_TRUE(damaged) << GetLastEmfError().toStdString();
                continue;
            }
            const QImage plain = RenderEmfToImage(emf, 240).convertToFormat(QImage::Format_RGB32);
            const TPageColours colours = pageColours(emf);
            QImage grayImg;
            for (const TColorSettings* settings : {&none, &gray, &inkGray}) {
                QImage img(240, std::clamp(plain.height(), 1, 2400), QImage::Format_RGB32);
                img.fill(Qt::white);
                HDC dc = CreateImageDC(&img);
                const RECT dest{0, 0, img.width(), img.height()};
                const BOOL ok = EnumEnhMetaFile(dc, emf, ColorTransformEnumProc,
                                                LPARAM(settings), &dest);
                DeleteDC(dc);
                if (damaged || plain.isNull())
                    continue;
                EXPECT_TRUE(ok) << GetLastEmfError().toStdString();
                if (settings == &none) {
                    EXPECT_EQ(img, plain) << "unchanged colours drawn differently";
                    continue;
                }
                // Bitmaps, brushes, gradients and pixels of their own are changed too: no page
                // keeps any colour.
                EXPECT_TRUE(allGray(img)) << "colour left with ink " << settings->InkLevel;
                grayChecked += settings == &gray && colours.OwnColours;
                if (settings == &gray) {
                    grayImg = img;
                } else if (!colours.OwnColours && !colours.MixesPen) {
                    // Stock pens and the default text colour are not recreated by the filter and
                    // keep their black, so a page may gain nothing; it never gets darker.
                    qint64 gained = 0;
                    EXPECT_TRUE(neverDarker(img, grayImg, &gained)) << "ink saving darkened the page";
                    lightened += gained > 0;
                }
                if (settings == &gray && anyInk(plain)) {
                    ++compared;
                    EXPECT_TRUE(anyInk(img)) << "the filter lost the page";
                }
            }
            DeleteEnhMetaFile(emf);
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(grayChecked, 20); // pages with bitmaps, gradients or pixels of their own
    EXPECT_GT(lightened, 50);
}

TEST(OpenEmf, HeaderDescriptionAndFailures)
{
    QTemporaryDir dir;
    const QString withDesc = recordPage(dir.filePath("desc.emf"), QString::fromUtf16(u"Writer\0Report\0\0", 15));
    const QString noDesc = recordPage(dir.filePath("plain.emf"), "");
    ASSERT_FALSE(withDesc.isEmpty());
    ASSERT_FALSE(noDesc.isEmpty());

    TEmfStruct emf;
    ASSERT_TRUE(OpenEmf(withDesc, emf));
    EXPECT_NE(emf.Metafile, nullptr);
    EXPECT_EQ(emf.Header.dSignature, ENHMETA_SIGNATURE);
    EXPECT_EQ(emf.Header.rclFrame.right, 10000);
    EXPECT_EQ(emf.Description, QString::fromUtf16(u"Writer\0Report\0\0", 15));
    CloseEmf(emf);
    EXPECT_EQ(emf.Metafile, nullptr);
    EXPECT_EQ(emf.Header.dSignature, 0u);
    EXPECT_TRUE(emf.Description.isEmpty());

    TEmfStruct fresh;
    ASSERT_TRUE(OpenEmf(noDesc, fresh));
    EXPECT_TRUE(fresh.Description.isEmpty());
    CloseEmf(fresh);

    QFile junk(dir.filePath("junk.emf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(200, 'x'));
    junk.close();
    for (const QString& bad : {dir.filePath("missing.emf"), junk.fileName()}) {
        TEmfStruct e;
        EXPECT_FALSE(OpenEmf(bad, e)) << bad.toStdString();
        EXPECT_EQ(e.Metafile, nullptr);
    }
}

} // namespace

namespace {

using TRawPage = tw::test::TRawEmf;

/// A bottom-up DIB of w x h pixels of one colour: 24 bits, or 32 bits with the given alpha
/// (colours premultiplied, as alpha-blend sources are).
Bytes solidDib(int w, int h, QRgb c, int bpp = 24, int alpha = 255)
{
    Bytes b = infoHeader(w, h, uint16_t(bpp), 0);
    const size_t stride = (size_t(w) * (bpp / 8) + 3) & ~size_t(3);
    Bytes bits(stride * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = bits.data() + size_t(y) * stride + size_t(x) * (bpp / 8);
            px[0] = uint8_t(qBlue(c) * alpha / 255);
            px[1] = uint8_t(qGreen(c) * alpha / 255);
            px[2] = uint8_t(qRed(c) * alpha / 255);
            if (bpp == 32)
                px[3] = uint8_t(alpha);
        }
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

/// The blit family's fixed part after the record head, for a DIB placed right behind it:
/// bounds, destination, rop, source origin, identity transform, background, usage, offsets;
/// then, for the stretching records, the source size.
std::vector<uint32_t> bltFields(int x, int y, int cx, int cy, uint32_t rop, const Bytes& dib,
                                bool stretch, int srcW = 0, int srcH = 0)
{
    const uint32_t fixed = stretch ? 108 : 100;
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    std::vector<uint32_t> v = {0, 0, 199, 199, uint32_t(x), uint32_t(y), uint32_t(cx),
                               uint32_t(cy), rop, 0, 0, oneBits, 0, 0, oneBits, 0, 0,
                               0xFFFFFF, DIB_RGB_COLORS, fixed, 40, fixed + 40,
                               uint32_t(dib.size() - 40)};
    if (stretch) {
        v.push_back(uint32_t(srcW));
        v.push_back(uint32_t(srcH));
    }
    return v;
}

} // namespace

// Every record with colours or pixels of its own goes through the filter: bitmaps of every blit
// record (alpha-blended ones by the colours they stand for), pattern brushes, gradients,
// palettes and single pixels. Red is the test colour: gray turns it (85, 85, 85), high ink
// saving (255, 128, 128).
TEST(ColorTransformEnumProc, PicturesBrushesGradientsAndPalettesChange)
{
    const QRgb red = qRgb(255, 0, 0);
    TRawPage page;
    auto addBlt = [&page](uint32_t type, const std::vector<uint32_t>& fields, const Bytes& dib) {
        Bytes fixed;
        for (size_t i = 0; i < fields.size(); ++i)
            put32(fixed, i * 4, fields[i]);
        fixed.insert(fixed.end(), dib.begin(), dib.end());
        page.add(type, {}, fixed);
    };
    const Bytes one = solidDib(1, 1, red);
    addBlt(EMR_STRETCHBLT, bltFields(10, 10, 30, 30, SRCCOPY, one, true, 1, 1), one);
    const Bytes block = solidDib(30, 30, red);
    addBlt(EMR_BITBLT, bltFields(50, 10, 30, 30, SRCCOPY, block, false), block);
    const Bytes opaque = solidDib(1, 1, red, 32);
    addBlt(EMR_ALPHABLEND, bltFields(90, 10, 30, 30, 0x01FF0000, opaque, true, 1, 1), opaque);
    const Bytes half = solidDib(1, 1, red, 32, 128);
    addBlt(EMR_ALPHABLEND, bltFields(130, 10, 30, 30, 0x01FF0000, half, true, 1, 1), half);
    // Navy keyed out on the left, red kept on the right.
    Bytes keyed = solidDib(2, 1, red);
    keyed[40] = 128, keyed[41] = 0, keyed[42] = 0;
    addBlt(EMR_TRANSPARENTBLT,
           bltFields(10, 50, 60, 30, RGB(0, 0, 128), keyed, true, 2, 1), keyed);
    {
        const Bytes dib = solidDib(30, 30, red);
        page.add(EMR_SETDIBITSTODEVICE,
                 {0, 0, 199, 199, 90, 50, 0, 0, 30, 30, 76, 40, 116, uint32_t(dib.size() - 40),
                  DIB_RGB_COLORS, 0, 30},
                 dib);
    }
    // A red pattern brush filling a rectangle.
    {
        const Bytes dib = solidDib(8, 8, red);
        page.add(EMR_CREATEDIBPATTERNBRUSHPT, {1, DIB_RGB_COLORS, 32, 40, 72, uint32_t(dib.size() - 40)},
                 dib);
        page.add(EMR_SELECTOBJECT, {1});
        page.add(EMR_SELECTOBJECT, {ENHMETA_STOCK_OBJECT | NULL_PEN});
        page.add(EMR_RECTANGLE, {10, 90, 41, 121});
    }
    // A gradient from red to red.
    {
        Bytes v;
        for (const int32_t x : {50, 80}) {
            const size_t at = v.size();
            put32(v, at, uint32_t(x));
            put32(v, at + 4, uint32_t(x == 50 ? 90 : 120));
            put16(v, at + 8, 0xFF00);
            put16(v, at + 10, 0);
            put16(v, at + 12, 0);
            put16(v, at + 14, 0);
        }
        put32(v, v.size(), 0);
        put32(v, v.size(), 1);
        page.add(EMR_GRADIENTFILL, {50, 90, 79, 119, 2, 1, GRADIENT_FILL_RECT_H}, v);
    }
    // A palette of one red entry and a bitmap whose colour is that palette's entry 0.
    {
        page.add(EMR_CREATEPALETTE, {3, 0x00010300, RGB(255, 0, 0)});
        page.add(EMR_SELECTPALETTE, {3});
        Bytes dib = infoHeader(1, 1, 8, 0, 1);
        put16(dib, 40, 0);    // table: palette entry 0
        put32(dib, 44, 0);    // the pixel: table entry 0
        page.add(EMR_STRETCHDIBITS,
                 {0, 0, 199, 199, 90, 90, 0, 0, 1, 1, 80, 44, 124, 4, DIB_PAL_COLORS, SRCCOPY, 30, 30},
                 dib);
    }
    page.add(EMR_SETPIXELV, {5, 150, RGB(255, 0, 0)});
    page.add(EMR_DELETEOBJECT, {1});
    page.add(EMR_DELETEOBJECT, {3});
    HENHMETAFILE emf = page.finish();
    ASSERT_NE(emf, nullptr) << GetLastEmfError().toStdString();

    const struct {
        const char* what;
        int x, y;
        QRgb plain, gray, ink;
    } probes[] = {
        {"stretched bitmap", 25, 25, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"copied bitmap", 65, 25, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"alpha-blended bitmap", 105, 25, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"half-transparent bitmap", 145, 25, qRgb(255, 127, 127), qRgb(170, 170, 170),
         qRgb(255, 191, 191)},
        {"keyed-out colour", 25, 65, qRgb(255, 255, 255), qRgb(255, 255, 255),
         qRgb(255, 255, 255)},
        {"kept colour", 55, 65, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"pixels set", 105, 65, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"pattern brush", 25, 105, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"gradient", 65, 105, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"palette colour", 105, 105, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
        {"single pixel", 5, 150, red, qRgb(85, 85, 85), qRgb(255, 128, 128)},
    };
    const TColorSettings highInk{50, false};
    for (const TColorSettings* settings : {&kPlain, &kGray, &highInk}) {
        QImage img(200, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        HDC dc = CreateImageDC(&img);
        const RECT dest{0, 0, 200, 200};
        EXPECT_TRUE(EnumEnhMetaFile(dc, emf, ColorTransformEnumProc, LPARAM(settings), &dest));
        DeleteDC(dc);
        for (const auto& p : probes) {
            const QRgb want = settings == &kPlain ? p.plain : settings == &kGray ? p.gray : p.ink;
            const QRgb got = img.pixel(p.x, p.y);
            EXPECT_TRUE(std::abs(qRed(got) - qRed(want)) <= 4 &&
                        std::abs(qGreen(got) - qGreen(want)) <= 4 &&
                        std::abs(qBlue(got) - qBlue(want)) <= 4)
                << p.what << " with ink " << settings->InkLevel << (settings->Grayscale ? " gray" : "")
                << ": got " << std::hex << (got & 0xFFFFFF) << ", want " << (want & 0xFFFFFF);
        }
    }
    DeleteEnhMetaFile(emf);
}
