#include "spool/U_EmfGlyphs.h"

#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"

#include <cstring>
#include <vector>

using namespace gdi;

namespace {

struct GlyphState {
    QHash<QString, QString> Map;
    // The font the map was built for: a page may select an earlier font again after creating
    // a newer one, and a map of the newer font would turn its glyphs into the wrong letters.
    LOGFONTW MapFont{};
    bool HasMapFont = false;
    COLORREF LastTextColor = 0;
};

GlyphState& gs()
{
    static GlyphState s;
    return s;
}

// The 24 ligatures, in the order they are looked up.
const char* const kLigatures[] = {"ae", "ff", "fb", "fh", "fi", "fj", "fk", "fl", "ft", "ii", "ij", "ll",
                                  "oe", "ti", "tt", "ffb", "ffh", "ffi", "ffj", "ffk", "ffl", "AE", "OE", "Th"};

bool selectedFont(HDC DC, LOGFONTW& Font)
{
    HGDIOBJ font = GetCurrentObject(DC, OBJ_FONT);
    return font && GetObjectW(font, int(sizeof Font), &Font) == int(sizeof Font);
}

bool sameFont(const LOGFONTW& A, const LOGFONTW& B)
{
    return std::memcmp(&A, &B, sizeof A) == 0;
}

// Adds Text under its glyph to Map (the first text found for a glyph wins).
void addMapping(HDC DC, QHash<QString, QString>& Map, const QString& Text, bool Ligature)
{
    for (auto it = Map.cbegin(); it != Map.cend(); ++it)
        if (it.value() == Text)
            return;
    QString glyph;
    if (GetGlyphString(DC, Text, glyph, Ligature) && !Map.contains(glyph))
        Map.insert(glyph, Text);
}

template <typename T>
T readAt(const std::vector<uint8_t>& Buf, size_t Off)
{
    T v{};
    std::memcpy(&v, Buf.data() + Off, sizeof v);
    return v;
}

// Offsets inside an EMR_EXTTEXTOUTA/W record (MS-EMF): the EMRTEXT follows the bounds, the
// graphics mode and the two scales.
constexpr size_t kEmrText = 36;
constexpr size_t kRef = kEmrText, kChars = kEmrText + 8, kOffString = kEmrText + 12,
                 kOptions = kEmrText + 16, kRect = kEmrText + 20, kOffDx = kEmrText + 36;
constexpr size_t kTextRecordSize = kEmrText + 40; // 76

// EMR_SMALLTEXTOUT: x, y, cChars, fuOptions, ...
constexpr size_t kSmallChars = 16, kSmallOptions = 20, kSmallMinSize = 36;

bool inRecord(uint64_t Size, uint64_t Off, uint64_t Len)
{
    return Off <= Size && Len <= Size - Off;
}

int playText(HDC DC, HANDLETABLE* Table, const ENHMETARECORD* Record, int HandleCount)
{
    const bool ansi = Record->iType == EMR_EXTTEXTOUTA;
    const uint64_t size = Record->nSize;
    if (size < kTextRecordSize) {
        PlayEnhMetaFileRecord(DC, Table, Record, UINT(HandleCount));
        return 1;
    }
    std::vector<uint8_t> buf(size);
    std::memcpy(buf.data(), Record, size);
    const DWORD nChars = readAt<DWORD>(buf, kChars);
    const DWORD offString = readAt<DWORD>(buf, kOffString);
    DWORD options = readAt<DWORD>(buf, kOptions);
    const DWORD offDx = readAt<DWORD>(buf, kOffDx);
    // Every count and offset is checked against the record: the text has one byte per
    // character in an ANSI record and two in a wide one; the spacing array two values per
    // character with ETO_PDY.
    const uint64_t unit = ansi ? 1 : 2;
    const bool textOk = nChars > 0 && offString >= kTextRecordSize && inRecord(size, offString, uint64_t(nChars) * unit);
    const uint64_t dxValues = uint64_t(nChars) * ((options & ETO_PDY) ? 2 : 1);
    const bool dxOk = textOk && offDx >= kTextRecordSize && inRecord(size, offDx, dxValues * 4);
    if (!textOk) {
        // Nothing to convert; the player judges what is left of the record.
        PlayEnhMetaFileRecord(DC, Table, Record, UINT(HandleCount));
        return 1;
    }
    std::vector<qint32> dx;
    if (dxOk) {
        dx.resize(size_t(dxValues));
        std::memcpy(dx.data(), buf.data() + offDx, dx.size() * 4);
    }
    QString text;
    if (ansi)
        text = QString::fromLatin1(reinterpret_cast<const char*>(buf.data() + offString), qsizetype(nChars));
    else
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data() + offString), qsizetype(nChars));

    if (options & ETO_IGNORELANGUAGE) {
        const bool several = nChars > 1;
        const bool wide = dxOk && SumIntArray(dx.data(), int(nChars)) >= 2 && !text.trimmed().isEmpty();
        if (several || wide) {
            options &= ~DWORD(ETO_IGNORELANGUAGE);
            std::memcpy(buf.data() + kOptions, &options, 4);
        }
    }

    if ((options & ETO_GLYPH_INDEX) && ConvertGlyphIndexes) {
        BuildGlyphMap(DC);
        QString converted;
        const POINTL ref = readAt<POINTL>(buf, kRef);
        const RECTL rcl = readAt<RECTL>(buf, kRect);
        const RECT rect{rcl.left, rcl.top, rcl.right, rcl.bottom};
        if (GlyphsToText(text, converted)) {
            // The recorded spacing belongs to the glyphs; the text takes the font's advances.
            ExtTextOutW(DC, ref.x, ref.y, options & ~UINT(ETO_GLYPH_INDEX | ETO_PDY), &rect,
                        reinterpret_cast<const WCHAR*>(converted.utf16()), UINT(converted.size()), nullptr);
        } else {
            // Drawn as outlines, so that it still looks as recorded.
            HBRUSH brush = CreateSolidBrush(LastTextColor());
            HPEN pen = CreatePen(PS_NULL, 0, 0);
            HGDIOBJ oldBrush = SelectObject(DC, brush);
            HGDIOBJ oldPen = SelectObject(DC, pen);
            const UINT drawOptions = options & ~UINT(ETO_OPAQUE);
            BeginPath(DC);
            if (ansi)
                ExtTextOutA(DC, ref.x, ref.y, drawOptions, &rect,
                            reinterpret_cast<const char*>(buf.data() + offString), UINT(nChars),
                            dx.empty() ? nullptr : dx.data());
            else
                ExtTextOutW(DC, ref.x, ref.y, drawOptions, &rect,
                            reinterpret_cast<const WCHAR*>(buf.data() + offString), UINT(nChars),
                            dx.empty() ? nullptr : dx.data());
            EndPath(DC);
            FillPath(DC);
            SelectObject(DC, oldBrush);
            SelectObject(DC, oldPen);
            DeleteObject(brush);
            DeleteObject(pen);
        }
        return 1;
    }
    PlayEnhMetaFileRecord(DC, Table, reinterpret_cast<const ENHMETARECORD*>(buf.data()), UINT(HandleCount));
    return 1;
}

int playSmallText(HDC DC, HANDLETABLE* Table, const ENHMETARECORD* Record, int HandleCount)
{
    const uint64_t size = Record->nSize;
    if (size < kSmallMinSize) {
        PlayEnhMetaFileRecord(DC, Table, Record, UINT(HandleCount));
        return 1;
    }
    std::vector<uint8_t> buf(size);
    std::memcpy(buf.data(), Record, size);
    if (readAt<DWORD>(buf, kSmallChars) != 0) {
        DWORD options = readAt<DWORD>(buf, kSmallOptions) & ~DWORD(ETO_IGNORELANGUAGE);
        std::memcpy(buf.data() + kSmallOptions, &options, 4);
    }
    PlayEnhMetaFileRecord(DC, Table, reinterpret_cast<const ENHMETARECORD*>(buf.data()), UINT(HandleCount));
    return 1;
}

} // namespace

int SumIntArray(const qint32* Values, int Count)
{
    if (!Values || Count < 1)
        return 0;
    qint64 sum = 0;
    for (int i = 0; i < Count; ++i)
        sum += Values[i];
    return int(sum);
}

bool GetGlyphString(HDC DC, const QString& Text, QString& Glyph, bool Ligature)
{
    if (Text.isEmpty())
        return false;
    const int n = int(Text.size());
    std::vector<int> dx(size_t(n) + 1, 0), caret(size_t(n) + 1, 0);
    std::vector<WCHAR> glyphs(size_t(n), 0);
    GCP_RESULTSW results;
    results.lStructSize = 36;
    results.lpDx = dx.data();
    results.lpCaretPos = caret.data();
    results.lpGlyphs = glyphs.data();
    results.nGlyphs = UINT(n);
    results.nMaxFit = 0;
    const DWORD r = GetCharacterPlacementW(DC, reinterpret_cast<const WCHAR*>(Text.utf16()), n, 0, &results,
                                           Ligature ? GCP_LIGATE : 0);
    if (r == 0 || (n > 1 && glyphs[1] != 0) || glyphs[0] == 0)
        return false;
    Glyph = QString(QChar(char16_t(glyphs[0])));
    return true;
}

void AddGlyphMapping(HDC DC, const QString& Text, bool Ligature)
{
    QHash<QString, QString> map;
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        map = gs().Map;
    }
    addMapping(DC, map, Text, Ligature);
    std::lock_guard<std::mutex> lock(FontFixLock());
    gs().Map = std::move(map);
}

bool LookupGlyphMapping(const QString& Glyph, QString& Text)
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    auto it = gs().Map.constFind(Glyph);
    if (it == gs().Map.constEnd())
        return false;
    Text = it.value();
    return true;
}

void BuildGlyphMap(HDC DC)
{
    LOGFONTW font{};
    const bool known = selectedFont(DC, font);
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        GlyphState& s = gs();
        if (!s.Map.isEmpty() && (!known || (s.HasMapFont && sameFont(s.MapFont, font))))
            return;
    }
    // 76 look-ups at most: built outside the lock, stored at once.
    QHash<QString, QString> map;
    for (char c = 'a'; c <= 'z'; ++c)
        addMapping(DC, map, QString(QChar(c)), false);
    for (char c = 'A'; c <= 'Z'; ++c)
        addMapping(DC, map, QString(QChar(c)), false);
    for (const char* lig : kLigatures)
        addMapping(DC, map, QString::fromLatin1(lig), true);
    std::lock_guard<std::mutex> lock(FontFixLock());
    GlyphState& s = gs();
    s.Map = std::move(map);
    s.MapFont = font;
    s.HasMapFont = known;
}

bool GlyphsToText(const QString& Glyphs, QString& Text)
{
    Text.clear();
    if (Glyphs.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(FontFixLock());
    const QHash<QString, QString>& map = gs().Map;
    for (QChar g : Glyphs) {
        auto it = map.constFind(QString(g));
        if (it == map.constEnd())
            return false;
        Text += it.value();
    }
    return true;
}

QHash<QString, QString> GlyphMap()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return gs().Map;
}

COLORREF LastTextColor()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return gs().LastTextColor;
}

void ClearGlyphMap()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    gs().Map.clear();
    gs().HasMapFont = false;
}

int GlyphIndexEnumProc(HDC DC, HANDLETABLE* HandleTable, const ENHMETARECORD* Record, int HandleCount, LPARAM)
{
    if (!Record)
        return 1;
    try {
        switch (Record->iType) {
        case EMR_SETTEXTCOLOR:
            if (Record->nSize >= 12) {
                COLORREF c = 0;
                std::memcpy(&c, reinterpret_cast<const uint8_t*>(Record) + 8, 4);
                std::lock_guard<std::mutex> lock(FontFixLock());
                gs().LastTextColor = c;
            }
            PlayEnhMetaFileRecord(DC, HandleTable, Record, UINT(HandleCount));
            return 1;
        case EMR_EXTCREATEFONTINDIRECTW: {
            ClearGlyphMap();
            // The font repair of the plain playback stays: a font the page names under a
            // generated name is still created under its installed one.
            bool play = true;
            FixCreateFontRecord(HandleTable, Record, HandleCount, play);
            if (play)
                PlayEnhMetaFileRecord(DC, HandleTable, Record, UINT(HandleCount));
            return 1;
        }
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW:
            return playText(DC, HandleTable, Record, HandleCount);
        case EMR_SMALLTEXTOUT:
            return playSmallText(DC, HandleTable, Record, HandleCount);
        default:
            PlayEnhMetaFileRecord(DC, HandleTable, Record, UINT(HandleCount));
            return 1;
        }
    } catch (...) {
        // one record that cannot be played does not end the page
    }
    return 1;
}

namespace {

// Text goes through the glyph conversion, everything else through the colour filter; the text
// colour through both, so that what the conversion draws itself has the changed colour too.
int GlyphColorEnumProc(HDC DC, HANDLETABLE* HandleTable, const ENHMETARECORD* Record,
                       int HandleCount, LPARAM Data)
{
    if (!Record || !Data)
        return 1;
    const auto& colors = *reinterpret_cast<const TColorSettings*>(Data);
    switch (Record->iType) {
    case EMR_SETTEXTCOLOR: {
        if (Record->nSize < 12)
            return 1;
        std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(Record),
                                  reinterpret_cast<const uint8_t*>(Record) + Record->nSize);
        COLORREF c = 0;
        std::memcpy(&c, copy.data() + 8, 4);
        c = TransformColor(c, colors);
        std::memcpy(copy.data() + 8, &c, 4);
        return GlyphIndexEnumProc(DC, HandleTable,
                                  reinterpret_cast<const ENHMETARECORD*>(copy.data()),
                                  HandleCount, 0);
    }
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
    case EMR_SMALLTEXTOUT:
        return GlyphIndexEnumProc(DC, HandleTable, Record, HandleCount, 0);
    default:
        return ColorTransformRecord(DC, HandleTable, Record, HandleCount, colors);
    }
}

} // namespace

bool PlayEmfConvertingGlyphs(HDC DC, const TEmfStruct& Emf, const RECT& R,
                             const TColorSettings& Colors)
{
    if (!NeedsColorTransform(Colors))
        return PlayEmfConvertingGlyphs(DC, Emf, R);
    if (!Emf.Metafile)
        return false;
    return EnumEnhMetaFile(DC, Emf.Metafile, GlyphColorEnumProc,
                           reinterpret_cast<LPARAM>(&Colors), &R) != 0;
}

bool PlayEmfConvertingGlyphs(HDC DC, const TEmfStruct& Emf, const RECT& R)
{
    if (!Emf.Metafile)
        return false;
    return EnumEnhMetaFile(DC, Emf.Metafile, GlyphIndexEnumProc, 0, &R) != 0;
}
