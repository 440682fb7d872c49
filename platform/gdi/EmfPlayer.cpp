// Playing one metafile record: every field is read through a bounds-checked reader against
// the record's own size, object indexes are checked against the handle table, and the record
// is turned into the same GDI calls an application would make, so that it draws on any device
// context, recording ones included.

#include "platform/gdi/Dib.h"
#include "platform/gdi/EmfFileInternal.h"

#include <cmath>
#include <cstring>

namespace gdi {

namespace {

class Reader {
public:
    Reader(const ENHMETARECORD* r) : p_(reinterpret_cast<const uint8_t*>(r)), n_(r->nSize) {}
    size_t size() const { return n_; }
    const uint8_t* data() const { return p_; }
    template <typename T>
    bool get(size_t off, T& v) const
    {
        if (off > n_ || sizeof(T) > n_ - off)
            return false;
        std::memcpy(&v, p_ + off, sizeof(T));
        return true;
    }
    template <typename T>
    T at(size_t off, T fallback = T()) const
    {
        T v = fallback;
        get(off, v);
        return v;
    }
    bool range(uint64_t off, uint64_t len) const { return off <= n_ && len <= n_ - off; }
    template <typename T>
    bool array(size_t off, uint64_t count, std::vector<T>& out) const
    {
        if (count > (1u << 24) || !range(off, count * sizeof(T)))
            return false;
        out.resize(size_t(count));
        if (count)
            std::memcpy(out.data(), p_ + off, size_t(count) * sizeof(T));
        return true;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

struct Table {
    HGDIOBJ* handles;
    UINT n;
    bool valid(DWORD ih) const { return ih > 0 && ih < n; }
    void put(DWORD ih, HGDIOBJ obj)
    {
        if (!valid(ih)) {
            DeleteObject(obj);
            return;
        }
        if (handles[ih])
            DeleteObject(handles[ih]);
        handles[ih] = obj;
    }
    HGDIOBJ get(DWORD ih) const
    {
        if (ih & ENHMETA_STOCK_OBJECT)
            return GetStockObject(int(ih & 0x7FFFFFFF));
        return valid(ih) ? handles[ih] : nullptr;
    }
};

std::vector<POINT> points16(const std::vector<POINTS>& v)
{
    std::vector<POINT> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = POINT{v[i].x, v[i].y};
    return out;
}

/// Points of a poly record: bounds (16), count, then points (32- or 16-bit).
bool readPoly(const Reader& r, bool small, std::vector<POINT>& pts)
{
    DWORD n = 0;
    if (!r.get(24, n))
        return false;
    if (small) {
        std::vector<POINTS> s;
        if (!r.array(28, n, s))
            return false;
        pts = points16(s);
        return true;
    }
    return r.array(28, n, pts);
}

bool readPolyPoly(const Reader& r, bool small, std::vector<DWORD>& counts, std::vector<POINT>& pts)
{
    DWORD polys = 0, total = 0;
    if (!r.get(24, polys) || !r.get(28, total))
        return false;
    if (!r.array(32, polys, counts))
        return false;
    uint64_t sum = 0;
    for (DWORD c : counts)
        sum += c;
    if (sum > total)
        return false;
    size_t off = 32 + size_t(polys) * 4;
    if (small) {
        std::vector<POINTS> s;
        if (!r.array(off, total, s))
            return false;
        pts = points16(s);
        return true;
    }
    return r.array(off, total, pts);
}

/// The DIB of a bitmap record as an image, or nothing when the record carries none.
std::optional<QImage> recordDib(HDC dc, const Reader& r, DWORD offBmi, DWORD cbBmi, DWORD offBits,
                                DWORD cbBits, DWORD usage, uint32_t flags = 0)
{
    if (cbBmi == 0 || !r.range(offBmi, cbBmi) || !r.range(offBits, cbBits))
        return std::nullopt;
    return DecodeDib(dc, r.data() + offBmi, cbBmi, r.data() + offBits, cbBits, usage, flags);
}

QTransform srcXform(const XFORM& x)
{
    QTransform t(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
    for (float v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(v))
            return QTransform();
    return t.isInvertible() ? t : QTransform();
}

BOOL textRecord(HDC dc, const Reader& r, size_t emrTextOff, bool wide)
{
    EMRTEXT t;
    if (!r.get(emrTextOff, t))
        return 0;
    if (t.nChars > (1u << 20))
        return 0;
    bool pdy = t.fOptions & ETO_PDY;
    uint64_t strBytes = uint64_t(t.nChars) * (wide ? 2 : 1);
    if (t.nChars && !r.range(t.offString, strBytes))
        return 0;
    std::vector<int32_t> dx;
    if (t.nChars && t.offDx && !r.array(t.offDx, uint64_t(t.nChars) * (pdy ? 2 : 1), dx))
        dx.clear(); // a spacing array outside the record is dropped, the text still drawn
    if (dx.empty())
        pdy = false;
    UINT opts = t.fOptions & ~(pdy ? 0u : UINT(ETO_PDY));
    RECT rc = t.rcl;
    const RECT* prc = (t.fOptions & ETO_NO_RECT) ? nullptr : &rc;
    const int* pdx = dx.empty() ? nullptr : dx.data();
    if (wide) {
        std::vector<char16_t> s(t.nChars);
        if (t.nChars)
            std::memcpy(s.data(), r.data() + t.offString, size_t(strBytes));
        return ExtTextOutW(dc, t.ptlReference.x, t.ptlReference.y, opts, prc, s.data(), t.nChars, pdx);
    }
    std::vector<char> s(t.nChars);
    if (t.nChars)
        std::memcpy(s.data(), r.data() + t.offString, size_t(strBytes));
    return ExtTextOutA(dc, t.ptlReference.x, t.ptlReference.y, opts, prc, s.data(), t.nChars, pdx);
}

BOOL regionRecord(const Reader& r, size_t cbOff, size_t dataOff, HRGN& out)
{
    DWORD cb = 0;
    if (!r.get(cbOff, cb) || !r.range(dataOff, cb))
        return 0;
    out = ExtCreateRegion(nullptr, cb, r.data() + dataOff);
    return out != nullptr;
}

} // namespace

BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* handleTable, const ENHMETARECORD* record, UINT nObj)
{
    if (!dc || !record || record->nSize < 8)
        return 0;
    Reader r(record);
    Table tb{handleTable ? handleTable->objectHandle : nullptr, handleTable ? nObj : 0};
    const DWORD type = record->iType;
    auto u32 = [&](size_t off) { return r.at<DWORD>(off); };
    auto i32 = [&](size_t off) { return r.at<LONG>(off); };
    auto need = [&](size_t n) { return r.size() >= n; };

    switch (type) {
    case EMR_HEADER:
    case EMR_EOF:
        return 1;

    // ---- polygons and lines
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        bool small = type >= EMR_POLYBEZIER16;
        std::vector<POINT> pts;
        if (!readPoly(r, small, pts))
            return 0;
        DWORD base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
        DWORD n = DWORD(pts.size());
        switch (base) {
        case EMR_POLYBEZIER: return PolyBezier(dc, pts.data(), n);
        case EMR_POLYGON: return Polygon(dc, pts.data(), int(n));
        case EMR_POLYLINE: return Polyline(dc, pts.data(), int(n));
        case EMR_POLYBEZIERTO: return PolyBezierTo(dc, pts.data(), n);
        case EMR_POLYLINETO: return PolylineTo(dc, pts.data(), n);
        }
        return 0;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: {
        bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
        std::vector<DWORD> counts;
        std::vector<POINT> pts;
        if (!readPolyPoly(r, small, counts, pts) || counts.empty())
            return 0;
        if (type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYLINE16)
            return PolyPolyline(dc, pts.data(), counts.data(), DWORD(counts.size()));
        std::vector<int> ic(counts.begin(), counts.end());
        for (int c : ic)
            if (c < 0)
                return 0;
        return PolyPolygon(dc, pts.data(), ic.data(), int(ic.size()));
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        DWORD n = 0;
        if (!r.get(24, n))
            return 0;
        std::vector<POINT> pts;
        size_t ptSize = type == EMR_POLYDRAW16 ? 4 : 8;
        if (type == EMR_POLYDRAW16) {
            std::vector<POINTS> s;
            if (!r.array(28, n, s))
                return 0;
            pts = points16(s);
        } else if (!r.array(28, n, pts)) {
            return 0;
        }
        std::vector<BYTE> types;
        if (!r.array(28 + size_t(n) * ptSize, n, types))
            return 0;
        return PolyDraw(dc, pts.data(), types.data(), int(n));
    }

    // ---- mapping and state
    case EMR_SETWINDOWEXTEX: return need(16) && SetWindowExtEx(dc, i32(8), i32(12), nullptr);
    case EMR_SETWINDOWORGEX: return need(16) && SetWindowOrgEx(dc, i32(8), i32(12), nullptr);
    case EMR_SETVIEWPORTEXTEX: return need(16) && SetViewportExtEx(dc, i32(8), i32(12), nullptr);
    case EMR_SETVIEWPORTORGEX: return need(16) && SetViewportOrgEx(dc, i32(8), i32(12), nullptr);
    case EMR_SETBRUSHORGEX: return need(16) && SetBrushOrgEx(dc, i32(8), i32(12), nullptr);
    case EMR_SETMAPPERFLAGS: return need(12) && SetMapperFlags(dc, u32(8)) != GDI_ERROR;
    case EMR_SETMAPMODE: return need(12) && SetMapMode(dc, int(u32(8)));
    case EMR_SETBKMODE: return need(12) && SetBkMode(dc, int(u32(8)));
    case EMR_SETPOLYFILLMODE: return need(12) && SetPolyFillMode(dc, int(u32(8)));
    case EMR_SETROP2: return need(12) && SetROP2(dc, int(u32(8)));
    case EMR_SETSTRETCHBLTMODE: return need(12) && SetStretchBltMode(dc, int(u32(8)));
    case EMR_SETTEXTALIGN: return need(12) && SetTextAlign(dc, u32(8)) != GDI_ERROR;
    case EMR_SETTEXTCOLOR: return need(12) && SetTextColor(dc, u32(8)) != CLR_INVALID;
    case EMR_SETBKCOLOR: return need(12) && SetBkColor(dc, u32(8)) != CLR_INVALID;
    case EMR_SETARCDIRECTION: return need(12) && SetArcDirection(dc, int(u32(8)));
    case EMR_SETLAYOUT: return need(12) && SetLayout(dc, u32(8)) != GDI_ERROR;
    case EMR_SETMITERLIMIT: {
        if (!need(12))
            return 0;
        // Written as a float by GDI, as an integer by some other writers.
        float f = r.at<float>(8);
        DWORD u = u32(8);
        double limit = (std::isfinite(f) && f >= 1.0f && f < 1e4f) ? f : double(u);
        return SetMiterLimit(dc, float(std::clamp(limit, 1.0, 1e4)), nullptr);
    }
    case EMR_MOVETOEX: return need(16) && MoveToEx(dc, i32(8), i32(12), nullptr);
    case EMR_SCALEVIEWPORTEXTEX:
        return need(24) && ScaleViewportExtEx(dc, i32(8), i32(12), i32(16), i32(20), nullptr);
    case EMR_SCALEWINDOWEXTEX:
        return need(24) && ScaleWindowExtEx(dc, i32(8), i32(12), i32(16), i32(20), nullptr);
    case EMR_SAVEDC: return SaveDC(dc) != 0;
    case EMR_RESTOREDC: return need(12) && RestoreDC(dc, i32(8));
    case EMR_SETWORLDTRANSFORM: {
        XFORM x;
        return r.get(8, x) && SetWorldTransform(dc, &x);
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        XFORM x;
        if (!r.get(8, x) || !need(36))
            return 0;
        return ModifyWorldTransform(dc, &x, u32(32));
    }

    // ---- objects
    case EMR_SELECTOBJECT: {
        if (!need(12))
            return 0;
        HGDIOBJ o = tb.get(u32(8));
        return o && SelectObject(dc, o) != nullptr;
    }
    case EMR_DELETEOBJECT: {
        DWORD ih = u32(8);
        if (!need(12) || !tb.valid(ih) || !tb.handles[ih])
            return 0;
        DeleteObject(tb.handles[ih]);
        tb.handles[ih] = nullptr;
        return 1;
    }
    case EMR_CREATEPEN: {
        EMRCREATEPEN c;
        if (!r.get(0, c) || !tb.valid(c.ihPen))
            return 0;
        tb.put(c.ihPen, CreatePen(int(c.lopn.lopnStyle), c.lopn.lopnWidth.x, c.lopn.lopnColor));
        return 1;
    }
    case EMR_EXTCREATEPEN: {
        EMREXTCREATEPEN c{};
        if (!need(52) || !tb.valid(u32(8)))
            return 0;
        std::memcpy(&c, r.data(), std::min<size_t>(sizeof c, r.size()));
        std::vector<DWORD> styles;
        if (c.elp.elpNumEntries && !r.array(52, c.elp.elpNumEntries, styles))
            styles.clear();
        LOGBRUSH lb;
        lb.lbStyle = c.elp.elpBrushStyle;
        lb.lbColor = c.elp.elpColor;
        lb.lbHatch = c.elp.elpHatch;
        if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED)
            lb.lbStyle = BS_SOLID; // pattern pens draw in their colour
        HPEN pen = ExtCreatePen(c.elp.elpPenStyle, c.elp.elpWidth, &lb, DWORD(styles.size()),
                                styles.empty() ? nullptr : styles.data());
        tb.put(c.ihPen, pen);
        return pen != nullptr;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        EMRCREATEBRUSHINDIRECT c;
        if (!r.get(0, c) || !tb.valid(c.ihBrush))
            return 0;
        LOGBRUSH lb;
        lb.lbStyle = c.lb.lbStyle;
        lb.lbColor = c.lb.lbColor;
        lb.lbHatch = c.lb.lbHatch;
        if (lb.lbStyle == BS_DIBPATTERNPT || lb.lbStyle == BS_PATTERN)
            lb.lbStyle = BS_SOLID; // a pointer or handle cannot travel in a file
        tb.put(c.ihBrush, CreateBrushIndirect(&lb));
        return 1;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
        EMRCREATEDIBPATTERNBRUSHPT c;
        if (!r.get(0, c) || !tb.valid(c.ihBrush) || !r.range(c.offBmi, c.cbBmi) ||
            !r.range(c.offBits, c.cbBits))
            return 0;
        HBRUSH b = MakePatternBrush(r.data() + c.offBmi, c.cbBmi, r.data() + c.offBits, c.cbBits,
                                    c.iUsage, type == EMR_CREATEMONOBRUSH);
        if (!b)
            b = CreateSolidBrush(RGB(128, 128, 128)); // keep the index alive for later selects
        tb.put(c.ihBrush, b);
        return 1;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        DWORD ih = u32(8);
        LOGFONTW lf;
        if (!tb.valid(ih) || !r.get(12, lf))
            return 0;
        tb.put(ih, CreateFontIndirectW(&lf));
        return 1;
    }
    case EMR_CREATEPALETTE: {
        DWORD ih = u32(8);
        WORD count = r.at<WORD>(14);
        std::vector<PALETTEENTRY> e;
        if (!need(16) || !tb.valid(ih) || !r.array(16, count, e))
            return 0;
        tb.put(ih, CreatePalette(e.data(), int(e.size())));
        return 1;
    }
    case EMR_SELECTPALETTE: {
        HGDIOBJ o = tb.get(u32(8));
        return need(12) && o && SelectPalette(dc, o, 0) != nullptr;
    }
    case EMR_SETPALETTEENTRIES: {
        HGDIOBJ o = tb.get(u32(8));
        std::vector<PALETTEENTRY> e;
        if (!o || !r.array(20, u32(16), e))
            return 0;
        return SetPaletteEntries(o, u32(12), UINT(e.size()), e.data()) > 0;
    }
    case EMR_RESIZEPALETTE: {
        HGDIOBJ o = tb.get(u32(8));
        return need(16) && o && ResizePalette(o, u32(12));
    }
    case EMR_REALIZEPALETTE: return RealizePalette(dc) != GDI_ERROR;

    // ---- shapes
    case EMR_ANGLEARC:
        return need(28) && AngleArc(dc, i32(8), i32(12), u32(16), r.at<float>(20), r.at<float>(24));
    case EMR_ELLIPSE: return need(24) && Ellipse(dc, i32(8), i32(12), i32(16), i32(20));
    case EMR_RECTANGLE: return need(24) && Rectangle(dc, i32(8), i32(12), i32(16), i32(20));
    case EMR_ROUNDRECT:
        return need(32) && RoundRect(dc, i32(8), i32(12), i32(16), i32(20), i32(24), i32(28));
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE: {
        if (!need(40))
            return 0;
        auto f = type == EMR_ARC ? Arc : type == EMR_ARCTO ? ArcTo : type == EMR_CHORD ? Chord : Pie;
        return f(dc, i32(8), i32(12), i32(16), i32(20), i32(24), i32(28), i32(32), i32(36));
    }
    case EMR_LINETO: return need(16) && LineTo(dc, i32(8), i32(12));
    case EMR_SETPIXELV: return need(20) && SetPixelV(dc, i32(8), i32(12), u32(16));
    case EMR_EXTFLOODFILL: return need(24) && ExtFloodFill(dc, i32(8), i32(12), u32(16), u32(20));

    // ---- paths
    case EMR_BEGINPATH: return BeginPath(dc);
    case EMR_ENDPATH: return EndPath(dc);
    case EMR_CLOSEFIGURE: return CloseFigure(dc);
    case EMR_FILLPATH: return FillPath(dc);
    case EMR_STROKEANDFILLPATH: return StrokeAndFillPath(dc);
    case EMR_STROKEPATH: return StrokePath(dc);
    case EMR_FLATTENPATH: return FlattenPath(dc);
    case EMR_WIDENPATH: return WidenPath(dc);
    case EMR_SELECTCLIPPATH: return need(12) && SelectClipPath(dc, int(u32(8)));
    case EMR_ABORTPATH: return AbortPath(dc);

    // ---- clipping
    case EMR_OFFSETCLIPRGN: return need(16) && OffsetClipRgn(dc, i32(8), i32(12)) != ERROR;
    case EMR_SETMETARGN: return SetMetaRgn(dc) != ERROR;
    case EMR_EXCLUDECLIPRECT:
        return need(24) && ExcludeClipRect(dc, i32(8), i32(12), i32(16), i32(20)) != ERROR;
    case EMR_INTERSECTCLIPRECT:
        return need(24) && IntersectClipRect(dc, i32(8), i32(12), i32(16), i32(20)) != ERROR;
    case EMR_EXTSELECTCLIPRGN: {
        if (!need(16))
            return 0;
        DWORD cb = u32(8);
        int mode = int(u32(12));
        if (cb < sizeof(RGNDATAHEADER)) {
            // No region: only a reset of the clip makes sense.
            return mode == RGN_COPY && ExtSelectClipRgn(dc, nullptr, RGN_COPY) != ERROR;
        }
        HRGN rgn = nullptr;
        if (!regionRecord(r, 8, 16, rgn))
            return 0;
        int res = ExtSelectClipRgn(dc, rgn, mode);
        DeleteObject(rgn);
        return res != ERROR;
    }
    case EMR_FILLRGN:
    case EMR_FRAMERGN: {
        HGDIOBJ brush = tb.get(u32(28));
        HRGN rgn = nullptr;
        size_t dataOff = type == EMR_FILLRGN ? 32 : 40;
        if (!brush || !regionRecord(r, 24, dataOff, rgn))
            return 0;
        BOOL ok = type == EMR_FILLRGN ? FillRgn(dc, rgn, brush)
                                      : FrameRgn(dc, rgn, brush, i32(32), i32(36));
        DeleteObject(rgn);
        return ok;
    }
    case EMR_INVERTRGN:
    case EMR_PAINTRGN: {
        HRGN rgn = nullptr;
        if (!regionRecord(r, 24, 28, rgn))
            return 0;
        BOOL ok = type == EMR_INVERTRGN ? InvertRgn(dc, rgn) : PaintRgn(dc, rgn);
        DeleteObject(rgn);
        return ok;
    }

    // ---- bitmaps
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        EMRBITBLT b;
        if (!r.get(0, b))
            return 0;
        LONG cxSrc = b.cxDest, cySrc = b.cyDest;
        if (type == EMR_STRETCHBLT || type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT) {
            if (!need(sizeof(EMRSTRETCHBLT)))
                return 0;
            cxSrc = i32(100);
            cySrc = i32(104);
        }
        auto img = recordDib(dc, r, b.offBmiSrc, b.cbBmiSrc, b.offBitsSrc, b.cbBitsSrc, b.iUsageSrc,
                             type == EMR_ALPHABLEND ? DibKeepAlpha : 0);
        QRectF src = srcXform(b.xformSrc).mapRect(QRectF(b.xSrc, b.ySrc, cxSrc, cySrc));
        // Within the coordinate range, so that turning a size round below cannot overflow.
        int sx = ClampCoord(src.left()), sy = ClampCoord(src.top());
        int sw = ClampCoord(src.width()), sh = ClampCoord(src.height());
        if (cxSrc < 0)
            sw = -sw;
        if (cySrc < 0)
            sh = -sh;
        if (type == EMR_ALPHABLEND) {
            if (!img)
                return 0;
            BLENDFUNCTION bf;
            bf.BlendOp = BYTE(b.dwRop & 0xFF);
            bf.BlendFlags = BYTE((b.dwRop >> 8) & 0xFF);
            bf.SourceConstantAlpha = BYTE((b.dwRop >> 16) & 0xFF);
            bf.AlphaFormat = BYTE((b.dwRop >> 24) & 0xFF);
            return AlphaBlendImage(dc, b.xDest, b.yDest, b.cxDest, b.cyDest, *img, sx, sy, sw, sh, bf);
        }
        if (type == EMR_TRANSPARENTBLT) {
            if (!img)
                return 0;
            return TransparentBltImage(dc, b.xDest, b.yDest, b.cxDest, b.cyDest, *img, sx, sy, sw,
                                       sh, b.dwRop);
        }
        DWORD rop = b.dwRop;
        if (type == EMR_MASKBLT) {
            // The mask picks between two operations: the foreground one where it is set.
            EMRMASKBLT m{};
            if (!r.get(0, m))
                return 0;
            DWORD fore = rop & 0x00FFFFFF;
            auto mask = recordDib(dc, r, m.offBmiMask, m.cbBmiMask, m.offBitsMask, m.cbBitsMask, m.iUsageMask);
            if (img && mask && !mask->isNull()) {
                QImage keyed = img->convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < keyed.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
                    int my = y - sy + m.yMask;
                    for (int x = 0; x < keyed.width(); ++x) {
                        int mx = x - sx + m.xMask;
                        bool set = mx >= 0 && my >= 0 && mx < mask->width() && my < mask->height() &&
                                   qGray(mask->pixel(mx, my)) >= 128;
                        if (!set)
                            line[x] = 0;
                    }
                }
                BLENDFUNCTION bf;
                bf.AlphaFormat = AC_SRC_ALPHA;
                keyed = keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                return AlphaBlendImage(dc, b.xDest, b.yDest, b.cxDest, b.cyDest, keyed, sx, sy,
                                       b.cxDest, b.cyDest, bf);
            }
            rop = fore;
        }
        if (!img && b.cbBmiSrc != 0)
            return 0; // a source that cannot be decoded
        return StretchImage(dc, b.xDest, b.yDest, b.cxDest, b.cyDest, img ? &*img : nullptr, sx,
                            sy, sw, sh, rop);
    }
    case EMR_PLGBLT: {
        if (!need(140))
            return 0;
        POINTL pts[3];
        for (int i = 0; i < 3; ++i)
            pts[i] = POINTL{i32(24 + i * 8), i32(28 + i * 8)};
        LONG xs = i32(48), ys = i32(52), cx = i32(56), cy = i32(60);
        auto img = recordDib(dc, r, u32(96), u32(100), u32(104), u32(108), u32(92));
        if (!img || cx <= 0 || cy <= 0 || !dc->painter)
            return 0;
        // Source rectangle onto the parallelogram (upper-left, upper-right, lower-left).
        QTransform t(double(pts[1].x - pts[0].x) / cx, double(pts[1].y - pts[0].y) / cx,
                     double(pts[2].x - pts[0].x) / cy, double(pts[2].y - pts[0].y) / cy, pts[0].x, pts[0].y);
        QImage part = img->copy(QRect(xs, ys, cx, cy));
        ApplyClip(dc);
        dc->painter->save();
        dc->painter->setTransform(t * dc->fullTransform());
        dc->painter->drawImage(QPointF(0, 0), part);
        dc->painter->restore();
        return 1;
    }
    case EMR_SETDIBITSTODEVICE: {
        EMRSETDIBITSTODEVICE s;
        if (!r.get(0, s) || !r.range(s.offBmiSrc, s.cbBmiSrc) || !r.range(s.offBitsSrc, s.cbBitsSrc) ||
            s.cbBmiSrc == 0 || s.cxSrc <= 0 || s.cySrc <= 0)
            return 0;
        return SetDIBitsToDevice(dc, s.xDest, s.yDest, DWORD(s.cxSrc), DWORD(s.cySrc), s.xSrc,
                                 s.ySrc, s.iStartScan, s.cScans,
                                 r.data() + s.offBitsSrc,
                                 reinterpret_cast<const BITMAPINFO*>(r.data() + s.offBmiSrc),
                                 s.iUsageSrc, s.cbBmiSrc, s.cbBitsSrc) > 0;
    }
    case EMR_STRETCHDIBITS: {
        EMRSTRETCHDIBITS s;
        if (!r.get(0, s))
            return 0;
        if (s.cbBmiSrc == 0) {
            // Raster operations without a source (PATCOPY, BLACKNESS, ...).
            return StretchImage(dc, s.xDest, s.yDest, s.cxDest, s.cyDest, nullptr, 0, 0, 0, 0, s.dwRop);
        }
        if (!r.range(s.offBmiSrc, s.cbBmiSrc) || !r.range(s.offBitsSrc, s.cbBitsSrc))
            return 0;
        return StretchDIBits(dc, s.xDest, s.yDest, s.cxDest, s.cyDest, s.xSrc, s.ySrc, s.cxSrc,
                             s.cySrc, r.data() + s.offBitsSrc,
                             reinterpret_cast<const BITMAPINFO*>(r.data() + s.offBmiSrc),
                             s.iUsageSrc, s.dwRop, s.cbBmiSrc, s.cbBitsSrc) > 0;
    }

    // ---- text
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        return textRecord(dc, r, 36, type == EMR_EXTTEXTOUTW);
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        DWORD n = u32(36);
        if (!need(40) || n > 100000)
            return 0;
        BOOL ok = 1;
        for (DWORD i = 0; i < n; ++i)
            ok &= textRecord(dc, r, 40 + size_t(i) * sizeof(EMRTEXT), type == EMR_POLYTEXTOUTW);
        return ok;
    }
    case EMR_SMALLTEXTOUT: {
        if (!need(36))
            return 0;
        LONG x = i32(8), y = i32(12);
        DWORD n = u32(16), opts = u32(20);
        size_t off = 36;
        RECT rc{};
        const RECT* prc = nullptr;
        if (!(opts & ETO_NO_RECT)) {
            if (!r.get(36, rc))
                return 0;
            prc = &rc;
            off += 16;
        }
        opts &= ~UINT(ETO_NO_RECT | ETO_PDY);
        if (opts & ETO_SMALL_CHARS) {
            std::vector<char> s;
            if (!r.array(off, n, s))
                return 0;
            return ExtTextOutA(dc, x, y, opts & ~UINT(ETO_SMALL_CHARS), prc, s.data(), n, nullptr);
        }
        std::vector<char16_t> s;
        if (!r.array(off, n, s))
            return 0;
        return ExtTextOutW(dc, x, y, opts, prc, s.data(), n, nullptr);
    }

    case EMR_GRADIENTFILL: {
        if (!need(36))
            return 0;
        DWORD nVer = u32(24), nTri = u32(28), mode = u32(32);
        std::vector<TRIVERTEX> v;
        if (!r.array(36, nVer, v))
            return 0;
        size_t meshOff = 36 + size_t(nVer) * sizeof(TRIVERTEX);
        if (mode == GRADIENT_FILL_TRIANGLE) {
            std::vector<GRADIENT_TRIANGLE> m;
            if (!r.array(meshOff, nTri, m))
                return 0;
            return GradientFill(dc, v.data(), nVer, m.data(), nTri, mode);
        }
        std::vector<GRADIENT_RECT> m;
        if (!r.array(meshOff, nTri, m))
            return 0;
        return GradientFill(dc, v.data(), nVer, m.data(), nTri, mode);
    }

    case EMR_GDICOMMENT:
        // EMF+ and other comments draw nothing here: the plain records beside an EMF+ block
        // are the picture GDI shows, and public comments carry no drawing of their own.
        // A recording keeps the comments, except EMF+ ones whose drawing would no longer
        // match the re-recorded plain records.
        if (dc->rec) {
            DWORD cb = u32(8);
            if (r.range(12, cb) && !(cb >= 4 && u32(12) == EMR_COMMENT_EMFPLUS))
                GdiComment(dc, cb, r.data() + 12);
        }
        return 1;

    // Records without effect on a true-colour page: colour management, OpenGL, escapes.
    case EMR_SETCOLORADJUSTMENT:
    case EMR_SETICMMODE:
    case EMR_CREATECOLORSPACE:
    case EMR_SETCOLORSPACE:
    case EMR_DELETECOLORSPACE:
    case EMR_CREATECOLORSPACEW:
    case EMR_COLORCORRECTPALETTE:
    case EMR_SETICMPROFILEA:
    case EMR_SETICMPROFILEW:
    case EMR_COLORMATCHTOTARGETW:
    case EMR_FORCEUFIMAPPING:
    case EMR_SETLINKEDUFIS:
    case EMR_SETTEXTJUSTIFICATION:
    case EMR_PIXELFORMAT:
        return 1;
    case EMR_GLSRECORD:
    case EMR_GLSBOUNDEDRECORD:
    case EMR_DRAWESCAPE:
    case EMR_EXTESCAPE:
    case EMR_NAMEDESCAPE:
    default:
        return 0;
    }
}

} // namespace gdi
