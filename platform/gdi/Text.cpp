// Fonts and text: LOGFONTW to installed fonts (metric-compatible substitutes for the faces
// Windows documents name most), text output with alignment, spacing arrays and glyph indices,
// font metrics and tables, and private font loading.

#include "platform/gdi/GdiInternal.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QTextLayout>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace gdi {

namespace {

// Glyphs drawn larger than this (device pixels of the em) are filled as outlines.
constexpr double kLargestCachedGlyphPx = 2048;

} // namespace

namespace {

QMutex fontMutex;

struct FaceKey {
    QString family;
    int weight;
    bool italic;
    bool operator<(const FaceKey& o) const
    {
        return std::tie(family, weight, italic) < std::tie(o.family, o.weight, o.italic);
    }
};

// Realised faces are cached per thread: font engines behind QRawFont are not meant to be
// shared between the print thread and the thumbnail renderer.
std::map<FaceKey, QRawFont>& rawCache()
{
    thread_local std::map<FaceKey, QRawFont> c;
    return c;
}
std::map<std::pair<FaceKey, int>, QRawFont>& sizedCache()
{
    thread_local std::map<std::pair<FaceKey, int>, QRawFont> c;
    return c;
}
std::atomic<int> fontGeneration{0};
thread_local int cacheGeneration = 0;

QStringList& familiesCache()
{
    static QStringList f;
    return f;
}
bool familiesValid = false;

struct MemFont {
    int id;
};
std::map<HANDLE, int>& memFonts()
{
    static std::map<HANDLE, int> m;
    return m;
}
std::map<QString, int>& fileFonts()
{
    static std::map<QString, int> m;
    return m;
}
uintptr_t nextMemHandle = 1;

void invalidateFonts()
{
    familiesValid = false;
    ++fontGeneration; // every thread drops its cached faces at its next use
}

QString faceOf(const LOGFONTW& lf)
{
    int n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    return QString::fromUtf16(lf.lfFaceName, n).trimmed();
}

uint16_t be16(const QByteArray& t, int off)
{
    if (off < 0 || off + 2 > t.size())
        return 0;
    return uint16_t((uint8_t(t[off]) << 8) | uint8_t(t[off + 1]));
}

} // namespace

LOGFONTW DefaultFont()
{
    LOGFONTW lf;
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

QStringList InstalledFontFamilies()
{
    QMutexLocker lock(&fontMutex);
    if (!familiesValid) {
        familiesCache() = QFontDatabase::families();
        familiesValid = true;
    }
    return familiesCache();
}

static QString substituteUncached(const QString& face);

QString SubstituteFontFamily(const QString& face)
{
    thread_local QHash<QString, QString> cache;
    thread_local int generation = -1;
    if (generation != fontGeneration) {
        cache.clear();
        generation = fontGeneration;
    }
    auto it = cache.constFind(face);
    if (it != cache.constEnd())
        return it.value();
    QString s = substituteUncached(face);
    cache.insert(face, s);
    return s;
}

static QString substituteUncached(const QString& face)
{
    static const QHash<QString, QString> subst = {
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"arial narrow", "Liberation Sans Narrow"},
        {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},
        {"calibri light", "Carlito"},
        {"cambria", "Caladea"},
        {"cambria math", "Caladea"},
        {"segoe ui", "DejaVu Sans"},
        {"tahoma", "DejaVu Sans"},
        {"verdana", "DejaVu Sans"},
        {"ms sans serif", "Liberation Sans"},
        {"microsoft sans serif", "Liberation Sans"},
        {"ms shell dlg", "Liberation Sans"},
        {"ms shell dlg 2", "Liberation Sans"},
        {"system", "Liberation Sans"},
        {"symbol", "DejaVu Serif"}, // its codes are mapped to Unicode before drawing
        {"georgia", "DejaVu Serif"},
        {"consolas", "DejaVu Sans Mono"},
        {"lucida console", "DejaVu Sans Mono"},
    };
    QStringList fams = InstalledFontFamilies();
    auto installed = [&](const QString& f) {
        for (const QString& x : fams)
            if (x.compare(f, Qt::CaseInsensitive) == 0)
                return x;
        return QString();
    };
    QString key = face.trimmed().toLower();
    // Strip the "@" of vertical faces and style suffixes some drivers append.
    if (key.startsWith('@'))
        key.remove(0, 1);
    auto it = subst.find(key);
    if (it != subst.end()) {
        QString s = installed(it.value());
        if (!s.isEmpty())
            return s;
    }
    QString s = installed(face.trimmed());
    if (!s.isEmpty())
        return s;
    for (const char* suffix : {" bold", " italic", " light", " semibold", " black", " condensed"})
        if (key.endsWith(suffix)) {
            QString base = face.trimmed().left(face.trimmed().size() - int(strlen(suffix)));
            return substituteUncached(base);
        }
    return installed("DejaVu Sans").isEmpty() ? QStringLiteral("Sans Serif")
                                               : QStringLiteral("DejaVu Sans");
}

static QFont qfontFor(const LOGFONTW& lf, QString* family)
{
    QString fam = SubstituteFontFamily(faceOf(lf));
    BYTE pf = lf.lfPitchAndFamily & 0xF0;
    if (faceOf(lf).isEmpty()) {
        if (pf == FF_ROMAN)
            fam = SubstituteFontFamily("Times New Roman");
        else if (pf == FF_MODERN || (lf.lfPitchAndFamily & 3) == FIXED_PITCH)
            fam = SubstituteFontFamily("Courier New");
        else
            fam = SubstituteFontFamily("Arial");
    }
    QFont f(fam);
    int w = lf.lfWeight <= 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 900);
    f.setWeight(QFont::Weight(w));
    f.setItalic(lf.lfItalic != 0);
    f.setPixelSize(100);
    f.setStyleStrategy(QFont::PreferOutline);
    if (family)
        *family = fam;
    return f;
}

static RealFont realizeUncached(const LOGFONTW& lf, double yScale, double xScale);

RealFont RealizeFont(HDC, const LOGFONTW& lf, double yScale, double xScale)
{
    // A page selects the same few fonts for record after record: what each one realises to is
    // kept for the thread until the installed fonts change.
    thread_local std::unordered_map<std::string, RealFont> cache;
    thread_local int generation = -1;
    if (generation != fontGeneration || cache.size() > 256) {
        cache.clear();
        generation = fontGeneration;
    }
    std::string key(sizeof lf + 2 * sizeof(double), '\0');
    std::memcpy(key.data(), &lf, sizeof lf);
    std::memcpy(key.data() + sizeof lf, &yScale, sizeof yScale);
    std::memcpy(key.data() + sizeof lf + sizeof yScale, &xScale, sizeof xScale);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(std::move(key), realizeUncached(lf, yScale, xScale)).first;
    return it->second;
}

static RealFont realizeUncached(const LOGFONTW& lf, double yScale, double xScale)
{
    RealFont rf;
    QString fam;
    QFont qf = qfontFor(lf, &fam);
    int w = lf.lfWeight <= 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 900);
    FaceKey key{fam, w, lf.lfItalic != 0};
    if (cacheGeneration != fontGeneration) {
        rawCache().clear();
        sizedCache().clear();
        cacheGeneration = fontGeneration;
    }
    auto it = rawCache().find(key);
    if (it == rawCache().end()) {
        QRawFont base = QRawFont::fromFont(qf);
        if (!base.isValid())
            base = QRawFont::fromFont(QFont("DejaVu Sans"));
        base.setPixelSize(100);
        it = rawCache().emplace(key, base).first;
    }
    const QRawFont& base = it->second;
    double asc100 = base.ascent(), desc100 = base.descent();
    if (asc100 + desc100 <= 0)
        asc100 = 90, desc100 = 21;
    // Negative heights are the em (character) height, positive ones the cell height.
    double h = lf.lfHeight;
    double em;
    if (h < 0)
        em = -h;
    else if (h > 0)
        em = h * 100.0 / (asc100 + desc100);
    else
        em = 12.0 * 96 / 72 / yScale; // GDI's default size for height 0
    double emPx = std::clamp(em * yScale, 0.01, 20000.0);
    // Sized faces are cached too: resizing a face builds a new font engine each time.
    auto sizeKey = std::make_pair(key, int(std::lround(emPx * 64)));
    auto sit = sizedCache().find(sizeKey);
    if (sit == sizedCache().end()) {
        if (sizedCache().size() > 512)
            sizedCache().clear();
        QRawFont sized = base;
        sized.setPixelSize(emPx);
        sit = sizedCache().emplace(sizeKey, sized).first;
    }
    QRawFont raw = sit->second;
    rf.raw = raw;
    rf.emPx = emPx;
    rf.ascent = asc100 * emPx / 100.0;
    rf.descent = desc100 * emPx / 100.0;
    QFont f2 = qf;
    f2.setPixelSize(std::max(1, int(std::lround(emPx))));
    rf.qfont = f2;
    if (lf.lfWidth != 0) {
        // lfWidth is the average character width the author asked for; GDI stretches the face
        // so its average width (OS/2 xAvgCharWidth) matches.
        QByteArray os2 = raw.fontTable("OS/2");
        QByteArray head = raw.fontTable("head");
        double upem = be16(head, 18);
        double avg = int16_t(be16(os2, 2));
        if (upem > 0 && avg > 0) {
            double avgPx = avg * emPx / upem;
            rf.stretch = std::clamp(std::fabs(lf.lfWidth) * xScale / avgPx, 0.05, 20.0);
        }
    }
    return rf;
}

// ---------------------------------------------------------------------------------------------
// Text output

namespace {

struct Layout {
    std::vector<QPointF> pos; // glyph origins in text frame (device px, baseline at y 0)
    double width = 0;         // advance of the whole run along the baseline
};

QColor textQColor(HDC dc)
{
    return ToQColor(dc->st.textColor);
}

BOOL textOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text,
             UINT count, const int* dx)
{
    if (!dc || (count > 0 && !text) || count > (1u << 20))
        return 0;
    const GdiObject* fo = dc->st.font.get();
    LOGFONTW lf = fo ? fo->lf : DefaultFont();
    bool useCp = dc->st.textAlign & TA_UPDATECP;
    QPointF ref = useCp ? dc->st.cur : QPointF(x, y);
    QTransform full = dc->fullTransform();
    QPointF o = full.map(QPointF(0, 0));
    QPointF vx = full.map(QPointF(1, 0)) - o, vy = full.map(QPointF(0, 1)) - o;
    double sx = std::hypot(vx.x(), vx.y()), sy = std::hypot(vy.x(), vy.y());
    if (sx <= 0 || sy <= 0)
        return 0;
    // Baseline direction: the escapement turns the logical x axis towards logical -y, whatever
    // way the mapping points the y axis (so text at 90 degrees reads upwards on a MM_TEXT page
    // and downwards on a page whose y axis points up, as GDI draws it).
    double esc = lf.lfEscapement / 10.0 * M_PI / 180.0;
    QPointF dirDev = full.map(QPointF(std::cos(esc), -std::sin(esc))) - o;
    double dirLen = std::hypot(dirDev.x(), dirDev.y());
    if (dirLen <= 0)
        return 0;
    QPointF ux = dirDev / dirLen, uy(-ux.y(), ux.x());
    RealFont rf = RealizeFont(dc, lf, sy, sx);

    if (!dx)
        options &= ~UINT(ETO_PDY); // vertical steps only come with a spacing array
    bool glyphIdx = options & ETO_GLYPH_INDEX;
    const char16_t* recordedText = text;
    // A symbol face that is not installed: its codes are drawn as the symbols they stand for,
    // one character (perhaps outside the BMP) per recorded code, so the spacing still lines up.
    std::vector<QString> symbols;
    const TSymbolFace symbolFace = glyphIdx ? TSymbolFace::None : SymbolFaceOf(faceOf(lf));
    const bool symbolInstalled = symbolFace != TSymbolFace::None && symbolFace != TSymbolFace::Symbol &&
        SubstituteFontFamily(faceOf(lf)).compare(faceOf(lf), Qt::CaseInsensitive) == 0;
    if (symbolFace != TSymbolFace::None && !symbolInstalled) {
        symbols.resize(count);
        for (UINT i = 0; i < count; ++i) {
            const char32_t u = SymbolToUnicode(symbolFace, text[i]);
            symbols[i] = u ? QString::fromUcs4(&u, 1) : QString();
        }
    }
    bool pdy = options & ETO_PDY;
    QList<quint32> glyphs;
    glyphs.reserve(int(count));
    std::vector<bool> missing(count, false);
    if (glyphIdx) {
        for (UINT i = 0; i < count; ++i)
            glyphs << quint32(text[i]);
    } else if (!symbols.empty()) {
        for (UINT i = 0; i < count; ++i) {
            const quint32 g = symbols[i].isEmpty() ? 0 : rf.raw.glyphIndexesForString(symbols[i]).value(0, 0);
            glyphs << g;
            // A symbol the face lacks is drawn by the font fallback; one without any
            // counterpart takes its place and nothing more.
            missing[i] = g == 0 && !symbols[i].isEmpty() && symbols[i] != u" ";
        }
    } else {
        QString s = QString::fromUtf16(text, count);
        QList<quint32> g = rf.raw.glyphIndexesForString(s);
        // glyphIndexesForString folds surrogate pairs; keep one glyph per code unit so the
        // spacing array still lines up.
        if (g.size() != int(count)) {
            g.clear();
            for (UINT i = 0; i < count; ++i)
                g << rf.raw.glyphIndexesForString(QString(QChar(text[i]))).value(0, 0);
        }
        if (lf.lfCharSet == SYMBOL_CHARSET || symbolInstalled) {
            // Symbol fonts map their glyphs at U+F0xx; text often comes as plain bytes.
            for (UINT i = 0; i < count; ++i)
                if (g[int(i)] == 0 && text[i] < 0x100) {
                    auto alt = rf.raw.glyphIndexesForString(QString(QChar(0xF000 + text[i])));
                    if (!alt.isEmpty() && alt[0])
                        g[int(i)] = alt[0];
                }
        }
        for (UINT i = 0; i < count; ++i)
            missing[i] = g[int(i)] == 0 && text[i] != ' ' && text[i] != 0xA0;
        glyphs = g;
    }
    QList<QPointF> adv = rf.raw.advancesForGlyphIndexes(glyphs);

    // Positions along the baseline, in device pixels of the text frame.
    Layout lay;
    double cx = 0, cy = 0;
    double extra = dc->st.charExtra * sx;
    for (UINT i = 0; i < count; ++i) {
        lay.pos.push_back(QPointF(cx, cy));
        if (dx) {
            cx += dx[pdy ? 2 * i : i] * sx;
            if (pdy)
                cy += dx[2 * i + 1] * (vy.y() >= 0 ? sy : -sy);
        } else {
            double a = i < UINT(adv.size()) ? adv[int(i)].x() : 0;
            cx += a * rf.stretch + extra;
        }
    }
    lay.width = cx;

    UINT align = dc->st.textAlign;
    double shiftX = 0, shiftY = 0;
    switch (align & (TA_CENTER)) {
    case TA_CENTER: shiftX = -lay.width / 2; break;
    case TA_RIGHT: shiftX = -lay.width; break;
    default: break;
    }
    switch (align & TA_BASELINE) {
    case TA_BASELINE: break;
    case TA_BOTTOM: shiftY = -rf.descent; break;
    default: shiftY = rf.ascent; break; // TA_TOP
    }
    if (useCp) {
        // The current position moves along the run (not for centred text).
        double logicalAdv = lay.width / sx;
        if ((align & TA_CENTER) == TA_LEFT)
            dc->st.cur = ref + QPointF(logicalAdv * std::cos(esc), -logicalAdv * std::sin(esc));
        else if ((align & TA_CENTER) == TA_RIGHT)
            dc->st.cur = ref - QPointF(logicalAdv * std::cos(esc), -logicalAdv * std::sin(esc));
    }

    QPointF origin = full.map(ref);
    QTransform frame(ux.x(), ux.y(), uy.x(), uy.y(), origin.x(), origin.y());

    // Bounds for recordings: the cell of the run.
    QRectF cell(shiftX, shiftY - rf.ascent, std::max(lay.width, 1.0), rf.ascent + rf.descent);
    QRectF devCell = frame.mapRect(cell);
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED)))
        devCell = devCell.united(full.mapRect(QRectF(QPointF(rect->left, rect->top),
                                                     QPointF(rect->right, rect->bottom))));

    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        // The record always carries a spacing array (as GDI writes one), in logical units.
        std::vector<int32_t> dxs(size_t(count) * (pdy ? 2 : 1));
        if (dx)
            std::memcpy(dxs.data(), dx, dxs.size() * 4);
        else
            for (UINT i = 0; i < count; ++i) {
                double a = i < UINT(adv.size()) ? adv[int(i)].x() * rf.stretch + extra : 0;
                dxs[i] = int32_t(std::lround(a / sx));
            }
        EMREXTTEXTOUTW r{};
        QRect b = ClampedAlignedRect(devCell);
        r.rclBounds = RECTL{b.left(), b.top(), b.right(), b.bottom()};
        r.iGraphicsMode = DWORD(dc->st.graphicsMode);
        r.emrtext.ptlReference = POINTL{x, y};
        r.emrtext.nChars = count;
        r.emrtext.offString = sizeof(EMREXTTEXTOUTW);
        r.emrtext.fOptions = options;
        if (rect)
            r.emrtext.rcl = *rect;
        else
            r.emrtext.fOptions |= 0; // no rectangle: rcl stays zero
        size_t strBytes = (size_t(count) * 2 + 3) & ~size_t(3);
        r.emrtext.offDx = DWORD(sizeof(EMREXTTEXTOUTW) + strBytes);
        std::vector<uint8_t> buf(sizeof(EMREXTTEXTOUTW) - 8 + strBytes + dxs.size() * 4);
        std::memcpy(buf.data(), reinterpret_cast<uint8_t*>(&r) + 8, sizeof r - 8);
        if (count)
            std::memcpy(buf.data() + sizeof r - 8, recordedText, size_t(count) * 2);
        if (!dxs.empty())
            std::memcpy(buf.data() + r.emrtext.offDx - 8, dxs.data(), dxs.size() * 4);
        dc->rec->Record(EMR_EXTTEXTOUTW, buf.data(), buf.size());
        dc->rec->AddBounds(devCell);
        return 1;
    }
    if (dc->st.inPath) {
        // Inside a path bracket the glyph outlines become part of the path (device pixels).
        QTransform glyphSpace = QTransform::fromTranslate(shiftX, shiftY);
        for (UINT i = 0; i < count; ++i) {
            if (!glyphIdx && missing[i])
                continue;
            QPainterPath g = rf.raw.pathForGlyph(glyphs[int(i)]);
            QTransform t = QTransform::fromScale(rf.stretch, 1) *
                           QTransform::fromTranslate(lay.pos[i].x(), lay.pos[i].y()) * glyphSpace * frame;
            dc->st.path.addPath(t.map(g));
        }
        return 1;
    }
    if (!dc->painter)
        return 1;

    QPainter* p = dc->painter;
    ApplyClip(dc);
    p->save();
    if (rect && (options & ETO_CLIPPED)) {
        QPainterPath cp;
        cp.addRect(QRectF(QPointF(rect->left, rect->top), QPointF(rect->right, rect->bottom)).normalized());
        p->setClipPath(full.map(cp), Qt::IntersectClip);
    }
    if (rect && (options & ETO_OPAQUE)) {
        QPainterPath rp;
        rp.addRect(QRectF(QPointF(rect->left, rect->top), QPointF(rect->right, rect->bottom)).normalized());
        p->fillPath(full.map(rp), ToQColor(dc->st.bkColor));
    }
    if (count == 0) {
        p->restore();
        return 1;
    }
    p->setTransform(frame);
    if (dc->st.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
        p->fillRect(cell, ToQColor(dc->st.bkColor));
    QColor color = textQColor(dc);
    QTransform glyphSpace = QTransform::fromTranslate(shiftX, shiftY);
    if (rf.stretch != 1.0)
        glyphSpace = QTransform::fromScale(rf.stretch, 1) * glyphSpace;
    p->setTransform(glyphSpace * frame);
    QList<QPointF> positions;
    QList<quint32> drawn;
    for (UINT i = 0; i < count; ++i) {
        if (!glyphIdx && missing[i])
            continue;
        drawn << glyphs[int(i)];
        positions << QPointF(lay.pos[i].x() / rf.stretch, lay.pos[i].y());
    }
    // The raster engine keeps an image of every glyph it draws, at the size drawn: glyphs far
    // larger than any screen (10^4 pixels and more, or stretched that far one way) would take
    // gigabytes, so those are filled as outlines, which cost what the device shows.
    const QTransform toDevice = glyphSpace * frame;
    const double axis = std::max(std::hypot(toDevice.m11(), toDevice.m12()),
                                 std::hypot(toDevice.m21(), toDevice.m22()));
    const bool asOutlines = !(rf.emPx * axis * std::max(1.0, rf.stretch) <= kLargestCachedGlyphPx);
    if (!drawn.isEmpty() && asOutlines) {
        QPainterPath outlines;
        for (qsizetype i = 0; i < drawn.size(); ++i)
            outlines.addPath(rf.raw.pathForGlyph(drawn[i]).translated(positions[i]));
        p->fillPath(outlines, color);
    } else if (!drawn.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(rf.raw);
        run.setGlyphIndexes(drawn);
        run.setPositions(positions);
        p->setPen(color);
        p->drawGlyphRun(QPointF(0, 0), run);
    }
    // Characters the face lacks go through Qt's font fallback one by one.
    if (!glyphIdx) {
        p->setFont(rf.qfont);
        p->setPen(color);
        for (UINT i = 0; i < count; ++i) {
            if (!missing[i])
                continue;
            const QPointF at(lay.pos[i].x() / rf.stretch, lay.pos[i].y());
            const QString shown = symbols.empty() ? QString(QChar(text[i])) : symbols[i];
            if (asOutlines) {
                QPainterPath outline;
                outline.addText(at, rf.qfont, shown);
                p->fillPath(outline, color);
            } else {
                p->drawText(at, shown);
            }
        }
    }
    p->setTransform(QTransform::fromTranslate(shiftX, shiftY) * frame);
    if (lf.lfUnderline || lf.lfStrikeOut) {
        double thick = std::max(1.0, double(rf.raw.lineThickness()));
        if (lf.lfUnderline) {
            double uy = std::max(1.0, double(rf.raw.underlinePosition()));
            p->fillRect(QRectF(0, uy - thick / 2, lay.width, thick), color);
        }
        if (lf.lfStrikeOut) {
            double sy2 = -rf.raw.xHeight() / 2;
            p->fillRect(QRectF(0, sy2 - thick / 2, lay.width, thick), color);
        }
    }
    p->restore();
    return 1;
}

} // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                 UINT count, const int* dx)
{
    return textOut(dc, x, y, options, rect, text, count, dx);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text,
                 UINT count, const int* dx)
{
    if (!dc || (count && !text) || count > (1u << 20))
        return 0;
    std::u16string w(count, u'\0');
    // The bytes of a symbol face are its codes, not Windows-1252 letters.
    const bool symbolCodes = SymbolFaceOf(faceOf(dc->st.font ? dc->st.font->lf : DefaultFont())) != TSymbolFace::None;
    if ((options & ETO_GLYPH_INDEX) || symbolCodes) {
        for (UINT i = 0; i < count; ++i)
            w[i] = char16_t(uint8_t(text[i]));
    } else {
        // Windows-1252: the 0x80-0x9F block differs from Latin-1.
        static const char16_t cp1252[32] = {
            0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
        for (UINT i = 0; i < count; ++i) {
            uint8_t c = uint8_t(text[i]);
            w[i] = (c >= 0x80 && c < 0xA0) ? cp1252[c - 0x80] : char16_t(c);
        }
    }
    return textOut(dc, x, y, options, rect, w.data(), count, dx);
}

BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count)
{
    if (count < 0)
        return 0;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

static RealFont currentFont(HDC dc, double* sxOut = nullptr, double* syOut = nullptr)
{
    QTransform t = dc->st.world * dc->pageTransform();
    QPointF o = t.map(QPointF(0, 0));
    double sx = std::hypot(t.map(QPointF(1, 0)).x() - o.x(), t.map(QPointF(1, 0)).y() - o.y());
    double sy = std::hypot(t.map(QPointF(0, 1)).x() - o.x(), t.map(QPointF(0, 1)).y() - o.y());
    if (sx <= 0)
        sx = 1;
    if (sy <= 0)
        sy = 1;
    if (sxOut)
        *sxOut = sx;
    if (syOut)
        *syOut = sy;
    const GdiObject* fo = dc->st.font.get();
    return RealizeFont(dc, fo ? fo->lf : DefaultFont(), sy, sx);
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* out)
{
    if (!dc || !out || count < 0 || (count && !text))
        return 0;
    double sx, sy;
    RealFont rf = currentFont(dc, &sx, &sy);
    auto g = rf.raw.glyphIndexesForString(QString::fromUtf16(text, count));
    double w = 0;
    for (const QPointF& a : rf.raw.advancesForGlyphIndexes(g))
        w += a.x() * rf.stretch;
    w += double(dc->st.charExtra) * sx * count;
    out->cx = LONG(std::lround(w / sx));
    out->cy = LONG(std::lround((rf.ascent + rf.descent) / sy));
    return 1;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm)
{
    if (!dc || !tm)
        return 0;
    double sx, sy;
    RealFont rf = currentFont(dc, &sx, &sy);
    const LOGFONTW& lf = dc->st.font ? dc->st.font->lf : DefaultFont();
    *tm = TEXTMETRICW{};
    tm->tmAscent = LONG(std::lround(rf.ascent / sy));
    tm->tmDescent = LONG(std::lround(rf.descent / sy));
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - LONG(std::lround(rf.emPx / sy)));
    tm->tmExternalLeading = LONG(std::lround(rf.raw.leading() / sy));
    tm->tmAveCharWidth = LONG(std::lround(rf.raw.averageCharWidth() * rf.stretch / sx));
    tm->tmMaxCharWidth = LONG(std::lround(rf.raw.maxCharWidth() * rf.stretch / sx));
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = dc->dpiX;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmPitchAndFamily = BYTE(0x06 | (lf.lfPitchAndFamily & 0xF0)); // TRUETYPE|VECTOR
    tm->tmCharSet = lf.lfCharSet;
    return 1;
}

UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* otm)
{
    if (!dc)
        return 0;
    if (!otm)
        return sizeof(OUTLINETEXTMETRICW);
    if (size < sizeof(OUTLINETEXTMETRICW))
        return 0;
    *otm = OUTLINETEXTMETRICW{};
    otm->otmSize = sizeof(OUTLINETEXTMETRICW);
    GetTextMetricsW(dc, &otm->otmTextMetrics);
    double sx, sy;
    RealFont rf = currentFont(dc, &sx, &sy);
    QByteArray head = rf.raw.fontTable("head");
    otm->otmEMSquare = be16(head, 18);
    otm->otmAscent = otm->otmTextMetrics.tmAscent;
    otm->otmDescent = -otm->otmTextMetrics.tmDescent;
    otm->otmsUnderscoreSize = int(std::lround(rf.raw.lineThickness() / sy));
    otm->otmsUnderscorePosition = -int(std::lround(rf.raw.underlinePosition() / sy));
    otm->otmsStrikeoutSize = otm->otmsUnderscoreSize;
    otm->otmsStrikeoutPosition = int(std::lround(rf.raw.xHeight() / 2 / sy));
    return sizeof(OUTLINETEXTMETRICW);
}

int GetTextFaceW(HDC dc, int count, WCHAR* face)
{
    if (!dc)
        return 0;
    const LOGFONTW& lf = dc->st.font ? dc->st.font->lf : DefaultFont();
    int n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    if (!face)
        return n + 1;
    int c = std::min(n, count - 1);
    if (c < 0)
        return 0;
    std::memcpy(face, lf.lfFaceName, size_t(c) * 2);
    face[c] = 0;
    return c + 1;
}

DWORD GetGlyphIndicesW(HDC dc, const WCHAR* text, int count, WORD* glyphs, DWORD flags)
{
    if (!dc || !text || !glyphs || count < 0)
        return GDI_ERROR;
    RealFont rf = currentFont(dc);
    for (int i = 0; i < count; ++i) {
        auto g = rf.raw.glyphIndexesForString(QString(QChar(text[i])));
        quint32 gi = g.value(0, 0);
        glyphs[i] = gi ? WORD(gi) : ((flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : 0);
    }
    return DWORD(count);
}

DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int count, int, GCP_RESULTSW* res,
                             DWORD flags)
{
    if (!dc || !text || count <= 0 || !res)
        return 0;
    double sx;
    RealFont rf = currentFont(dc, &sx);
    QString s = QString::fromUtf16(text, count);
    QList<quint32> g;
    if (flags & GCP_LIGATE) {
        // Ligatures need shaping; Qt's text layout applies the font's 'liga' features.
        QTextLayout layout(s, rf.qfont);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        (void)line;
        for (const QGlyphRun& run : layout.glyphRuns())
            g << run.glyphIndexes();
    } else {
        g = rf.raw.glyphIndexesForString(s);
    }
    if (g.isEmpty())
        return 0;
    UINT n = std::min<UINT>(UINT(g.size()), res->nGlyphs ? res->nGlyphs : UINT(g.size()));
    if (res->lpGlyphs)
        for (UINT i = 0; i < n; ++i)
            res->lpGlyphs[i] = WCHAR(g[int(i)]);
    QList<QPointF> adv = rf.raw.advancesForGlyphIndexes(g);
    double total = 0;
    for (UINT i = 0; i < n; ++i) {
        double a = adv.value(int(i)).x() * rf.stretch / sx;
        if (res->lpDx)
            res->lpDx[i] = int(std::lround(a));
        total += a;
    }
    res->nGlyphs = n;
    res->nMaxFit = count;
    return DWORD(LONG(std::lround(total)) & 0xFFFF) |
           (DWORD(LONG(std::lround((rf.ascent + rf.descent) / sx)) & 0xFFFF) << 16);
}

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buffer, DWORD size)
{
    if (!dc)
        return GDI_ERROR;
    RealFont rf = currentFont(dc);
    QByteArray data;
    if (table == 0) {
        // The whole font file: Qt hands out tables, not files; rebuild an sfnt from the tables
        // nothing here needs, so report it as unavailable.
        return GDI_ERROR;
    }
    char tag[5] = {char(table & 0xFF), char((table >> 8) & 0xFF), char((table >> 16) & 0xFF),
                   char((table >> 24) & 0xFF), 0};
    data = rf.raw.fontTable(tag);
    if (data.isEmpty())
        return GDI_ERROR;
    if (offset > DWORD(data.size()))
        return GDI_ERROR;
    DWORD avail = DWORD(data.size()) - offset;
    if (!buffer)
        return avail;
    DWORD n = std::min(avail, size);
    std::memcpy(buffer, data.constData() + offset, n);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Private fonts

int AddFontResourceExW(const QString& fileName, DWORD, void*)
{
    int id = QFontDatabase::addApplicationFont(fileName);
    if (id < 0)
        return 0;
    QMutexLocker lock(&fontMutex);
    fileFonts()[fileName] = id;
    invalidateFonts();
    return int(QFontDatabase::applicationFontFamilies(id).size());
}

BOOL RemoveFontResourceExW(const QString& fileName, DWORD, void*)
{
    QMutexLocker lock(&fontMutex);
    auto it = fileFonts().find(fileName);
    if (it == fileFonts().end())
        return 0;
    bool ok = QFontDatabase::removeApplicationFont(it->second);
    fileFonts().erase(it);
    invalidateFonts();
    return ok;
}

HANDLE AddFontMemResourceEx(const void* data, DWORD size, void*, DWORD* numFonts)
{
    if (!data || size == 0)
        return nullptr;
    int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(static_cast<const char*>(data), qsizetype(size)));
    if (id < 0)
        return nullptr;
    QMutexLocker lock(&fontMutex);
    HANDLE h = reinterpret_cast<HANDLE>(nextMemHandle++);
    memFonts()[h] = id;
    invalidateFonts();
    if (numFonts)
        *numFonts = DWORD(QFontDatabase::applicationFontFamilies(id).size());
    return h;
}

BOOL RemoveFontMemResourceEx(HANDLE h)
{
    QMutexLocker lock(&fontMutex);
    auto it = memFonts().find(h);
    if (it == memFonts().end())
        return 0;
    bool ok = QFontDatabase::removeApplicationFont(it->second);
    memFonts().erase(it);
    invalidateFonts();
    return ok;
}

} // namespace gdi
