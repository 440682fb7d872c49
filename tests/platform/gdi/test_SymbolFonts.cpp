// Text in a symbol face that is not installed (Wingdings 1-3, Webdings, Symbol): its codes are
// drawn as the symbols they stand for, from an installed font, pixel for pixel as that symbol
// drawn directly, and not as the Latin letters of the codes.

#include "platform/gdi/Gdi.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

using namespace gdi;

namespace {

// Text drawn at 80 pixels in Face, wide (W) or as bytes (A).
QImage drawn(const char16_t* Face, const std::u16string& Text, bool Ansi = false)
{
    QImage img(220, 140, QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = CreateImageDC(&img);
    LOGFONTW lf;
    lf.lfHeight = -80;
    lf.lfWeight = 400;
    lf.lfCharSet = SYMBOL_CHARSET;
    std::memcpy(lf.lfFaceName, Face, (std::char_traits<char16_t>::length(Face) + 1) * 2);
    if (std::u16string(Face).rfind(u"DejaVu", 0) == 0)
        lf.lfCharSet = DEFAULT_CHARSET;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    if (Ansi) {
        std::string bytes(Text.begin(), Text.end());
        ExtTextOutA(dc, 20, 20, 0, nullptr, bytes.data(), UINT(bytes.size()), nullptr);
    } else {
        ExtTextOutW(dc, 20, 20, 0, nullptr, reinterpret_cast<const WCHAR*>(Text.data()), UINT(Text.size()), nullptr);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return img;
}

int inked(const QImage& Img)
{
    int n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            n += qGray(Img.pixel(x, y)) < 128;
    return n;
}

} // namespace

TEST(SymbolFonts, CodesAreDrawnAsTheirSymbols)
{
    struct Case {
        const char* Name;
        const char16_t* Face;
        std::u16string Codes;
        bool Ansi;
        std::u16string Symbol; // what the codes stand for, drawn directly
        std::u16string Letters; // what was drawn before: the codes as letters
        const char16_t* Installed = u"DejaVu Sans"; // the font that has the symbols
    };
    const Case cases[] = {
        {"Wingdings heavy check mark", u"Wingdings", u"\u00FC", false, u"\u2714", u"\u00FC"},
        {"Wingdings, any case, as bytes", u"WingDings", u"\u00FC", true, u"\u2714", u"\u00FC"},
        {"Wingdings circled one from a byte in the 0x80 row", u"Wingdings", u"\u0081", true, u"\u2780", u"\u0081"},
        {"Wingdings codes moved up to U+F0xx", u"Wingdings", u"\uF06C\uF06E", false, u"\u25CF\u25A0", u"ln"},
        {"Wingdings 2 ballot box with check", u"Wingdings 2", u"R", false, u"\u2611", u"R"},
        {"Wingdings 2 circled digits", u"Wingdings 2", u"jk", true, u"\u2460\u2461", u"jk"},
        {"Wingdings 3 black triangles up and right", u"Wingdings 3", u"pu", true, u"\u25B2\u25B6", u"pu"},
        {"Wingdings 3 white arrow from bar, codes at U+F0xx", u"wingdings 3", u"\uF058", false, u"\u21EA", u"X"},
        {"Webdings heavy check mark and wheelchair", u"Webdings", u"a\u00E9", true, u"\u2714\u267F", u"a\u00E9"},
        {"Webdings cloud", u"Webdings", u"\u00D9", false, u"\u2601", u"\u00D9"},
        {"Symbol alpha and bullet", u"Symbol", u"a\u00B7", true, u"\u03B1\u2022", u"a\u00B7", u"DejaVu Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage symbol = drawn(c.Face, c.Codes, c.Ansi);
        EXPECT_GT(inked(symbol), 100);
        EXPECT_EQ(symbol, drawn(c.Installed, c.Symbol));
        EXPECT_NE(symbol, drawn(c.Installed, c.Letters));
    }
}

// A symbol the installed fonts' fallback has to find (outside the Basic Multilingual Plane) is
// drawn, not left out and not drawn as its letter.
TEST(SymbolFonts, SymbolsBeyondTheFirstFontComeFromTheFallback)
{
    const QImage check = drawn(u"Wingdings 2", u"P"); // light check mark U+1F5F8
    EXPECT_GT(inked(check), 50);
    EXPECT_NE(check, drawn(u"DejaVu Sans", u"P"));

    // Symbols only Symbola has: pixel for pixel as the same symbol drawn through DejaVu Sans,
    // which reaches Symbola by the same fallback. (Text drawn here is one glyph per UTF-16
    // unit, so only symbols inside the BMP can be drawn directly.)
    struct Case {
        const char* Name;
        const char16_t* Face;
        std::u16string Code;
        std::u16string Symbol; // empty: outside the BMP
    };
    const Case cases[] = {
        {"Wingdings 3 leftwards triangle-headed arrow", u"Wingdings 3", u"!", u"\u2B60"},
        {"Webdings white large square", u"Webdings", u"c", u"\u2B1C"},
        {"Webdings spider", u"Webdings", u"!", u""},
        {"Wingdings 3 leftwards sans-serif arrow", u"Wingdings 3", u"f", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage symbol = drawn(c.Face, c.Code);
        EXPECT_GT(inked(symbol), 50);
        EXPECT_NE(symbol, drawn(u"DejaVu Sans", c.Code));
        if (!c.Symbol.empty())
            EXPECT_EQ(symbol, drawn(u"DejaVu Sans", c.Symbol));
    }
}
