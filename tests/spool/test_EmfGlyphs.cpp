// Glyph-index text turned back into characters, with real fonts: the letter and ligature map of
// the selected font, runs that convert and runs that become outlines, a map that follows the
// font selected (not the one created last), ETO_IGNORELANGUAGE, and damaged text records.

#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfGlyphs.h"
#include "spool/U_EmfHelper.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gdi;

namespace {

LOGFONTW fontOf(const char16_t* Face, int Height = -60)
{
    LOGFONTW lf;
    lf.lfHeight = Height;
    lf.lfWeight = 400;
    std::memcpy(lf.lfFaceName, Face, (std::char_traits<char16_t>::length(Face) + 1) * 2);
    return lf;
}

std::vector<WCHAR> glyphsOf(HDC DC, const QString& Text)
{
    std::vector<WORD> g(size_t(Text.size()));
    GetGlyphIndicesW(DC, reinterpret_cast<const WCHAR*>(Text.utf16()), int(Text.size()), g.data(), 0);
    return std::vector<WCHAR>(g.begin(), g.end());
}

// What a playback wrote: each text record's options and text, in order.
struct TextOut {
    DWORD Options;
    QString Text;
};

std::vector<TextOut> textRecords(HENHMETAFILE Emf)
{
    std::vector<TextOut> out;
    EnumEnhMetaFile(
        nullptr, Emf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM data) {
            if (r->iType == EMR_EXTTEXTOUTW && r->nSize >= sizeof(EMREXTTEXTOUTW)) {
                const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
                const auto* bytes = reinterpret_cast<const uint8_t*>(r);
                QString s;
                if (t->emrtext.offString + uint64_t(t->emrtext.nChars) * 2 <= r->nSize)
                    s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes + t->emrtext.offString),
                                           t->emrtext.nChars);
                reinterpret_cast<std::vector<TextOut>*>(data)->push_back({t->emrtext.fOptions, s});
            }
            return 1;
        },
        reinterpret_cast<LPARAM>(&out), nullptr);
    return out;
}

// Plays Page through the conversion into a new recording and returns the text records there.
std::vector<TextOut> converted(HENHMETAFILE Page)
{
    HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
    TEmfStruct emf;
    emf.Metafile = Page;
    const RECT r{0, 0, 800, 600};
    EXPECT_TRUE(PlayEmfConvertingGlyphs(rec, emf, r));
    HENHMETAFILE out = CloseEnhMetaFile(rec);
    std::vector<TextOut> texts = textRecords(out);
    DeleteEnhMetaFile(out);
    return texts;
}

class EmfGlyphs : public testing::Test {
protected:
    void SetUp() override
    {
        U_EmfHelper_Initialize();
        ClearGlyphMap();
        ConvertGlyphIndexes = true;
    }
    void TearDown() override { ConvertGlyphIndexes = true; }
};

} // namespace

TEST_F(EmfGlyphs, TheMapOfTheSelectedFont)
{
    QImage img(400, 200, QImage::Format_RGB32);
    HDC dc = CreateImageDC(&img);
    const LOGFONTW lf = fontOf(u"DejaVu Sans");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    BuildGlyphMap(dc);
    const QHash<QString, QString> map = GlyphMap();
    EXPECT_GE(map.size(), 52);
    QString text;
    const std::vector<WCHAR> word = glyphsOf(dc, "Zebra");
    EXPECT_TRUE(GlyphsToText(QString::fromUtf16(reinterpret_cast<const char16_t*>(word.data()), qsizetype(word.size())), text));
    EXPECT_EQ(text, "Zebra");
    // A digit or a blank is not in the map: the whole run is not converted.
    const std::vector<WCHAR> digits = glyphsOf(dc, "ab1");
    EXPECT_FALSE(GlyphsToText(QString::fromUtf16(reinterpret_cast<const char16_t*>(digits.data()), 3), text));
    EXPECT_FALSE(GlyphsToText(QString(), text));
    // A ligature the font has maps to its letters.
    QString fi;
    if (GetGlyphString(dc, "fi", fi, true)) {
        EXPECT_TRUE(LookupGlyphMapping(fi, text));
        EXPECT_EQ(text, "fi");
    }
    QString none;
    EXPECT_FALSE(GetGlyphString(dc, "ab", none, false)) << "two letters are two glyphs";
    EXPECT_EQ(SumIntArray(nullptr, 3), 0);
    const qint32 values[] = {1, 2, 3};
    EXPECT_EQ(SumIntArray(values, 3), 6);
    EXPECT_EQ(SumIntArray(values, 0), 0);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

// A page that makes two fonts and goes back to the first: every run comes out as its letters.
TEST_F(EmfGlyphs, RunsFollowTheFontSelectedNotTheOneMadeLast)
{
    HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
    const LOGFONTW a = fontOf(u"DejaVu Sans"), b = fontOf(u"Liberation Serif");
    HFONT fa = CreateFontIndirectW(&a);
    SelectObject(rec, fa);
    std::vector<WCHAR> ga = glyphsOf(rec, "cab");
    ExtTextOutW(rec, 10, 10, ETO_GLYPH_INDEX, nullptr, ga.data(), UINT(ga.size()), nullptr);
    HFONT fb = CreateFontIndirectW(&b);
    SelectObject(rec, fb);
    std::vector<WCHAR> gb = glyphsOf(rec, "Quiet");
    ExtTextOutW(rec, 10, 100, ETO_GLYPH_INDEX, nullptr, gb.data(), UINT(gb.size()), nullptr);
    SelectObject(rec, fa);
    ga = glyphsOf(rec, "bad");
    ExtTextOutW(rec, 10, 200, ETO_GLYPH_INDEX, nullptr, ga.data(), UINT(ga.size()), nullptr);
    std::vector<WCHAR> mixed = glyphsOf(rec, "a 1");
    ExtTextOutW(rec, 10, 300, ETO_GLYPH_INDEX | ETO_OPAQUE, nullptr, mixed.data(), UINT(mixed.size()), nullptr);
    SelectObject(rec, GetStockObject(SYSTEM_FONT));
    HENHMETAFILE page = CloseEnhMetaFile(rec);
    DeleteObject(fa);
    DeleteObject(fb);

    const std::vector<TextOut> out = converted(page);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Text, "cab");
    EXPECT_EQ(out[1].Text, "Quiet");
    EXPECT_EQ(out[2].Text, "bad");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(out[size_t(i)].Options & ETO_GLYPH_INDEX) << i;
    // The run with a blank and a digit is drawn as outlines: glyph indexes, no opaque box.
    EXPECT_TRUE(out[3].Options & ETO_GLYPH_INDEX);
    EXPECT_FALSE(out[3].Options & ETO_OPAQUE);

    // Switched off, glyph runs play as recorded.
    ConvertGlyphIndexes = false;
    const std::vector<TextOut> plain = converted(page);
    ASSERT_EQ(plain.size(), 4u);
    for (const TextOut& t : plain)
        EXPECT_TRUE(t.Options & ETO_GLYPH_INDEX);
    DeleteEnhMetaFile(page);
}

TEST_F(EmfGlyphs, IgnoreLanguageGoesFromMoreThanOneVisibleCharacter)
{
    struct Case {
        const char* Text;
        int Dx;
        bool Kept;
    };
    const Case cases[] = {
        {"x", 1, true},   // one character one unit wide
        {"xy", 1, false}, // several characters
        {"x", 2, false},  // one visible character of some width
        {" ", 5, true},   // one blank
    };
    for (const bool convert : {true, false}) {
        ConvertGlyphIndexes = convert;
        HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
        const LOGFONTW lf = fontOf(u"DejaVu Sans");
        HFONT font = CreateFontIndirectW(&lf);
        SelectObject(rec, font);
        for (const Case& c : cases) {
            const QString s = QString::fromLatin1(c.Text);
            const std::vector<int> dx(size_t(s.size()), c.Dx);
            ExtTextOutW(rec, 5, 5, ETO_IGNORELANGUAGE, nullptr, reinterpret_cast<const WCHAR*>(s.utf16()),
                        UINT(s.size()), dx.data());
        }
        SelectObject(rec, GetStockObject(SYSTEM_FONT));
        HENHMETAFILE page = CloseEnhMetaFile(rec);
        DeleteObject(font);
        const std::vector<TextOut> out = converted(page);
        DeleteEnhMetaFile(page);
        ASSERT_EQ(out.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(bool(out[i].Options & ETO_IGNORELANGUAGE), cases[i].Kept) << cases[i].Text << " " << cases[i].Dx;
    }
}

// Counts and offsets of a text record that point outside it: nothing is read beyond the record.
TEST_F(EmfGlyphs, DamagedTextRecordsAreReadInsideThemselves)
{
    HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
    const LOGFONTW lf = fontOf(u"DejaVu Sans");
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(rec, font);
    std::vector<WCHAR> g = glyphsOf(rec, "abc");
    const std::vector<int> dx(3, 20);
    ExtTextOutW(rec, 5, 5, ETO_GLYPH_INDEX | ETO_IGNORELANGUAGE, nullptr, g.data(), 3, dx.data());
    SelectObject(rec, GetStockObject(SYSTEM_FONT));
    HENHMETAFILE page = CloseEnhMetaFile(rec);
    DeleteObject(font);
    QByteArray bytes(int(GetEnhMetaFileBits(page, 0, nullptr)), '\0');
    GetEnhMetaFileBits(page, UINT(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
    DeleteEnhMetaFile(page);

    qsizetype at = -1;
    for (qsizetype off = 0; off + 8 <= bytes.size();) {
        DWORD type, size;
        std::memcpy(&type, bytes.constData() + off, 4);
        std::memcpy(&size, bytes.constData() + off + 4, 4);
        if (type == EMR_EXTTEXTOUTW)
            at = off;
        if (size < 8)
            break;
        off += size;
    }
    ASSERT_GE(at, 0);
    struct Patch {
        const char* Name;
        size_t Field; // offset inside the record
        DWORD Value;
    };
    const Patch patches[] = {
        {"nChars huge", 44, 0x7FFFFFFF},
        {"offString past the end", 48, 0xFFFFFFF0},
        {"offString inside the header", 48, 8},
        {"offDx past the end", 72, 0xFFFFFF00},
        {"nChars a little too large", 44, 40},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.Name);
        QByteArray damaged = bytes;
        std::memcpy(damaged.data() + at + qsizetype(p.Field), &p.Value, 4);
        HENHMETAFILE emf = SetEnhMetaFileBits(damaged);
        ASSERT_NE(emf, nullptr);
        converted(emf); // plays what it can; the sanitizer run catches a read outside
        DeleteEnhMetaFile(emf);
    }
}
