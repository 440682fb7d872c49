// GDI objects: the process-wide table of live handles, stock objects, pens, brushes, fonts,
// regions and palettes.

#include "platform/gdi/Dib.h"
#include "platform/gdi/GdiInternal.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

namespace gdi {

namespace {

QMutex tableMutex;
std::unordered_map<GdiObject*, ObjPtr>& table()
{
    static std::unordered_map<GdiObject*, ObjPtr> t;
    return t;
}
std::atomic<uint64_t> nextSerial{1};

QMutex recMutex;
std::vector<Recorder*>& recorders()
{
    static std::vector<Recorder*> r;
    return r;
}

ObjPtr makeObj(ObjKind k)
{
    auto o = std::make_shared<GdiObject>();
    o->kind = k;
    o->serial = nextSerial++;
    return o;
}

ObjPtr* stockTable()
{
    static ObjPtr stock[STOCK_LAST + 1];
    static bool init = [] {
        auto brush = [](int i, UINT style, COLORREF c) {
            auto o = makeObj(ObjKind::Brush);
            o->brushStyle = style;
            o->color = c;
            o->stockIndex = i;
            stock[i] = o;
        };
        brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
        brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
        brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
        brush(NULL_BRUSH, BS_NULL, 0);
        brush(DC_BRUSH, BS_SOLID, RGB(255, 255, 255));
        auto pen = [](int i, DWORD style, COLORREF c) {
            auto o = makeObj(ObjKind::Pen);
            o->penStyle = style;
            o->color = c;
            o->stockIndex = i;
            stock[i] = o;
        };
        pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
        pen(BLACK_PEN, PS_SOLID, 0);
        pen(NULL_PEN, PS_NULL, 0);
        pen(DC_PEN, PS_SOLID, 0);
        for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                      DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
            auto o = makeObj(ObjKind::Font);
            o->lf = DefaultFont();
            if (i == OEM_FIXED_FONT || i == ANSI_FIXED_FONT || i == SYSTEM_FIXED_FONT) {
                const char16_t face[] = u"Courier New";
                std::memcpy(o->lf.lfFaceName, face, sizeof face);
                o->lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            }
            o->stockIndex = i;
            stock[i] = o;
        }
        auto pal = makeObj(ObjKind::Palette);
        pal->stockIndex = DEFAULT_PALETTE;
        static const BYTE vga[20][3] = {
            {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
            {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
            {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (auto& e : vga)
            pal->palette.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
        stock[DEFAULT_PALETTE] = pal;
        QMutexLocker lock(&tableMutex);
        for (auto& o : stock)
            if (o)
                table()[o.get()] = o;
        return true;
    }();
    (void)init;
    return stock;
}

HGDIOBJ reg(ObjPtr o)
{
    return RegisterObject(std::move(o));
}

} // namespace

ObjPtr LookupObject(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    stockTable();
    QMutexLocker lock(&tableMutex);
    auto it = table().find(h);
    return it == table().end() ? nullptr : it->second;
}

HGDIOBJ RegisterObject(ObjPtr obj)
{
    stockTable();
    QMutexLocker lock(&tableMutex);
    GdiObject* h = obj.get();
    table()[h] = std::move(obj);
    return h;
}

void RegisterRecorder(Recorder* r)
{
    QMutexLocker lock(&recMutex);
    recorders().push_back(r);
}

void UnregisterRecorder(Recorder* r)
{
    QMutexLocker lock(&recMutex);
    auto& v = recorders();
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

void NotifyObjectDeleted(const GdiObject* obj)
{
    QMutexLocker lock(&recMutex);
    for (Recorder* r : recorders())
        r->ObjectDeleted(obj);
}

void SelectDefaultObjects(DcState& st)
{
    ObjPtr* s = stockTable();
    st.pen = s[BLACK_PEN];
    st.brush = s[WHITE_BRUSH];
    st.font = s[SYSTEM_FONT];
    st.palette = s[DEFAULT_PALETTE];
}

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index > STOCK_LAST)
        return nullptr;
    return stockTable()[index].get();
}

// ---------------------------------------------------------------------------------------------
// Pens

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto o = makeObj(ObjKind::Pen);
    DWORD s = DWORD(style) & PS_STYLE_MASK;
    if (s > PS_INSIDEFRAME)
        s = PS_SOLID;
    // A wide pen of CreatePen is geometric with round caps and joins; GDI draws dashes only
    // for pens one pixel wide.
    if (width > 1 && s >= PS_DASH && s <= PS_DASHDOTDOT)
        s = PS_SOLID;
    o->penStyle = s | (width > 1 ? DWORD(PS_GEOMETRIC) : 0u);
    o->penWidth = DWORD(std::max(width, 0));
    o->color = color & 0xFFFFFF;
    return reg(o);
}

HPEN CreatePenIndirect(const LOGPEN* lp)
{
    if (!lp)
        return nullptr;
    return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD styleCount,
                  const DWORD* styles)
{
    if (!lb)
        return nullptr;
    auto o = makeObj(ObjKind::ExtPen);
    o->penStyle = style;
    if ((style & PS_TYPE_MASK) == PS_COSMETIC)
        width = 1;
    o->penWidth = std::min<DWORD>(width, 1u << 24);
    o->color = lb->lbColor & 0xFFFFFF;
    o->penBrushStyle = lb->lbStyle;
    o->penHatch = DWORD(lb->lbHatch);
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE && styles && styleCount > 0 && styleCount <= 16)
        o->styleEntries.assign(styles, styles + styleCount);
    return reg(o);
}

// ---------------------------------------------------------------------------------------------
// Brushes

HBRUSH CreateSolidBrush(COLORREF c)
{
    auto o = makeObj(ObjKind::Brush);
    o->brushStyle = BS_SOLID;
    o->color = c & 0xFFFFFF;
    return reg(o);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF c)
{
    auto o = makeObj(ObjKind::Brush);
    o->brushStyle = BS_HATCHED;
    o->hatch = DWORD(std::clamp(hatch, 0, 5));
    o->color = c & 0xFFFFFF;
    return reg(o);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb)
        return nullptr;
    switch (lb->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
        auto o = makeObj(ObjKind::Brush);
        o->brushStyle = BS_NULL;
        return reg(o);
    }
    case BS_HATCHED:
        return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_DIBPATTERNPT:
        return lb->lbHatch ? CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch),
                                                     lb->lbColor & 0xFFFF)
                           : nullptr;
    default:
        // Pattern brushes by bitmap handle have no counterpart here; a solid brush keeps the
        // drawing visible.
        return CreateSolidBrush(lb->lbColor);
    }
}

HBRUSH MakePatternBrush(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize,
                        UINT usage, bool mono)
{
    if (!bmi || !bits)
        return nullptr;
    auto info = ReadDibHeader(bmi, bmiSize, usage);
    if (!info)
        return nullptr;
    auto img = DibToImage(bmi, info->InfoSize, bits, bitsSize, usage);
    if (!img || img->isNull())
        return nullptr;
    auto o = makeObj(ObjKind::Brush);
    o->brushStyle = mono ? BS_PATTERN : BS_DIBPATTERNPT;
    o->pattern = *img;
    o->mono = mono;
    o->dibUsage = usage;
    o->dibInfo.assign(bmi, bmi + info->InfoSize);
    o->dibBits.assign(bits, bits + bitsSize);
    return reg(o);
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage, size_t size)
{
    if (!packedDib)
        return nullptr;
    auto* p = static_cast<const uint8_t*>(packedDib);
    // Without a size the header tells how much follows.
    size_t limit = size == SIZE_MAX ? (1u << 26) : size;
    auto info = ReadDibHeader(p, limit, usage);
    if (!info)
        return nullptr;
    size_t bitsSize = size == SIZE_MAX ? info->BitsSize : limit - info->InfoSize;
    return MakePatternBrush(p, info->InfoSize, p + info->InfoSize, bitsSize, usage, false);
}

HBRUSH CreatePatternBrushFromImage(const QImage& image, bool mono)
{
    if (image.isNull())
        return nullptr;
    auto o = makeObj(ObjKind::Brush);
    o->brushStyle = mono ? BS_PATTERN : BS_DIBPATTERNPT;
    o->pattern = image.convertToFormat(QImage::Format_RGB32);
    o->mono = mono;
    auto dib = ImageToDib(o->pattern, 24);
    o->dibInfo = dib.Info;
    o->dibBits = dib.Bits;
    return reg(o);
}

// ---------------------------------------------------------------------------------------------
// Fonts

HFONT CreateFontIndirectW(const LOGFONTW* lf)
{
    if (!lf)
        return nullptr;
    auto o = makeObj(ObjKind::Font);
    o->lf = *lf;
    o->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return reg(o);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const WCHAR* face)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// ---------------------------------------------------------------------------------------------
// Palettes

HPALETTE CreatePalette(const PALETTEENTRY* entries, int count)
{
    if (count < 0 || count > 65536 || (count > 0 && !entries))
        return nullptr;
    auto o = makeObj(ObjKind::Palette);
    o->palette.assign(entries, entries + count);
    return reg(o);
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries)
{
    auto o = LookupObject(pal);
    if (!o || o->kind != ObjKind::Palette || o->stockIndex >= 0 || !entries)
        return 0;
    UINT n = 0;
    for (; n < count && start + n < o->palette.size(); ++n)
        o->palette[start + n] = entries[n];
    return n;
}

BOOL ResizePalette(HPALETTE pal, UINT count)
{
    auto o = LookupObject(pal);
    if (!o || o->kind != ObjKind::Palette || o->stockIndex >= 0 || count > 65536)
        return 0;
    o->palette.resize(count);
    return 1;
}

HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL)
{
    auto o = LookupObject(pal);
    if (!dc || !o || o->kind != ObjKind::Palette)
        return nullptr;
    HPALETTE old = dc->st.palette.get();
    dc->st.palette = o;
    if (dc->rec)
        dc->rec->Select(dc, o);
    return old;
}

UINT RealizePalette(HDC dc)
{
    if (!dc)
        return GDI_ERROR;
    if (dc->rec) {
        dc->rec->Record(EMR_REALIZEPALETTE, nullptr, 0);
    }
    // True-colour devices: nothing to realise.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Regions

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto o = makeObj(ObjKind::Region);
    const QRect r = ClampedRect(left, top, right, bottom);
    if (!r.isEmpty())
        o->region = QRegion(r);
    return reg(o);
}

HRGN CreateRectRgnIndirect(const RECT* r)
{
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN ExtCreateRegion(const XFORM* xf, DWORD size, const void* rgnData)
{
    if (!rgnData || size < sizeof(RGNDATAHEADER))
        return nullptr;
    RGNDATAHEADER h;
    std::memcpy(&h, rgnData, sizeof h);
    if (h.dwSize < sizeof(RGNDATAHEADER) || h.dwSize > size)
        return nullptr;
    uint64_t need = uint64_t(h.dwSize) + uint64_t(h.nCount) * sizeof(RECTL);
    if (need > size)
        return nullptr;
    auto o = makeObj(ObjKind::Region);
    auto* p = static_cast<const uint8_t*>(rgnData) + h.dwSize;
    QTransform t;
    if (xf)
        t = QTransform(xf->eM11, xf->eM12, xf->eM21, xf->eM22, xf->eDx, xf->eDy);
    std::vector<QRect> rects;
    rects.reserve(h.nCount);
    for (DWORD i = 0; i < h.nCount; ++i) {
        RECTL r;
        std::memcpy(&r, p + i * sizeof(RECTL), sizeof r);
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        QRect qr = ClampedRect(r.left, r.top, r.right, r.bottom);
        if (xf)
            qr = ClampedAlignedRect(t.mapRect(QRectF(qr)));
        if (!qr.isEmpty())
            rects.push_back(qr);
    }
    o->region.setRects(rects.data(), int(rects.size()));
    return reg(o);
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode)
{
    auto d = LookupObject(dst), ra = LookupObject(a), rb = LookupObject(b);
    if (!d || d->kind != ObjKind::Region || !ra || ra->kind != ObjKind::Region)
        return ERROR;
    if (mode == RGN_COPY)
        d->region = ra->region;
    else {
        if (!rb || rb->kind != ObjKind::Region)
            return ERROR;
        switch (mode) {
        case RGN_AND: d->region = ra->region.intersected(rb->region); break;
        case RGN_OR: d->region = ra->region.united(rb->region); break;
        case RGN_XOR: d->region = ra->region.xored(rb->region); break;
        case RGN_DIFF: d->region = ra->region.subtracted(rb->region); break;
        default: return ERROR;
        }
    }
    return d->region.isEmpty() ? NULLREGION
                               : (d->region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

int OffsetRgn(HRGN rgn, int dx, int dy)
{
    auto o = LookupObject(rgn);
    if (!o || o->kind != ObjKind::Region)
        return ERROR;
    // The region stays inside the coordinate limits: an offset that would move it out is
    // refused, as GDI refuses it.
    if (!o->region.isEmpty()) {
        const QRect b = o->region.boundingRect();
        if (qint64(b.left()) + dx < -kCoordLimit || qint64(b.right()) + 1 + dx > kCoordLimit
            || qint64(b.top()) + dy < -kCoordLimit || qint64(b.bottom()) + 1 + dy > kCoordLimit)
            return ERROR;
    }
    o->region.translate(dx, dy);
    return o->region.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int GetRgnBox(HRGN rgn, RECT* out)
{
    auto o = LookupObject(rgn);
    if (!o || o->kind != ObjKind::Region || !out)
        return ERROR;
    QRect b = o->region.boundingRect();
    *out = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    if (o->region.isEmpty())
        *out = RECT{};
    return o->region.isEmpty() ? NULLREGION : SIMPLEREGION;
}

BOOL PtInRegion(HRGN rgn, int x, int y)
{
    auto o = LookupObject(rgn);
    return o && o->kind == ObjKind::Region && o->region.contains(QPoint(x, y));
}

DWORD GetRegionData(HRGN rgn, DWORD size, void* buffer)
{
    auto o = LookupObject(rgn);
    if (!o || o->kind != ObjKind::Region)
        return 0;
    DWORD need = DWORD(sizeof(RGNDATAHEADER) + o->region.rectCount() * sizeof(RECTL));
    if (!buffer)
        return need;
    if (size < need)
        return 0;
    RGNDATAHEADER h;
    h.nCount = DWORD(o->region.rectCount());
    h.nRgnSize = h.nCount * sizeof(RECTL);
    QRect b = o->region.boundingRect();
    if (!o->region.isEmpty())
        h.rcBound = RECTL{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    auto* p = static_cast<uint8_t*>(buffer);
    std::memcpy(p, &h, sizeof h);
    p += sizeof h;
    for (const QRect& r : o->region) {
        RECTL rl{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        std::memcpy(p, &rl, sizeof rl);
        p += sizeof rl;
    }
    return need;
}

// ---------------------------------------------------------------------------------------------
// Selection and lifetime

HGDIOBJ SelectObject(HDC dc, HGDIOBJ h)
{
    auto o = LookupObject(h);
    if (!dc || !o)
        return nullptr;
    ObjPtr* slot = nullptr;
    switch (o->kind) {
    case ObjKind::Pen:
    case ObjKind::ExtPen: slot = &dc->st.pen; break;
    case ObjKind::Brush: slot = &dc->st.brush; break;
    case ObjKind::Font: slot = &dc->st.font; break;
    case ObjKind::Region: {
        // Selecting a region sets the clip (device units), as SelectClipRgn.
        int r = SelectClipRgn(dc, h);
        return r == ERROR ? nullptr : reinterpret_cast<HGDIOBJ>(intptr_t(r));
    }
    case ObjKind::Palette: return nullptr; // SelectPalette is the way for palettes
    case ObjKind::Bitmap: return nullptr;
    }
    HGDIOBJ old = slot->get();
    *slot = o;
    if (dc->rec)
        dc->rec->Select(dc, o);
    return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN: return dc->st.pen.get();
    case OBJ_BRUSH: return dc->st.brush.get();
    case OBJ_FONT: return dc->st.font.get();
    case OBJ_PAL: return dc->st.palette.get();
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ h)
{
    if (!h)
        return 0;
    ObjPtr o;
    {
        QMutexLocker lock(&tableMutex);
        auto it = table().find(h);
        if (it == table().end())
            return 0;
        if (it->second->stockIndex >= 0)
            return 1; // stock objects are never freed
        o = it->second;
        table().erase(it);
    }
    NotifyObjectDeleted(o.get());
    return 1;
}

DWORD GetObjectType(HGDIOBJ h)
{
    auto o = LookupObject(h);
    if (!o)
        return 0;
    switch (o->kind) {
    case ObjKind::Pen: return OBJ_PEN;
    case ObjKind::ExtPen: return OBJ_EXTPEN;
    case ObjKind::Brush: return OBJ_BRUSH;
    case ObjKind::Font: return OBJ_FONT;
    case ObjKind::Region: return OBJ_REGION;
    case ObjKind::Palette: return OBJ_PAL;
    case ObjKind::Bitmap: return OBJ_BITMAP;
    }
    return 0;
}

int GetObjectW(HGDIOBJ h, int size, void* buffer)
{
    auto o = LookupObject(h);
    if (!o)
        return 0;
    auto copyOut = [&](const auto& v) {
        int n = int(sizeof v);
        if (!buffer)
            return n;
        if (size < n)
            return 0;
        std::memcpy(buffer, &v, size_t(n));
        return n;
    };
    switch (o->kind) {
    case ObjKind::Pen: {
        LOGPEN lp;
        lp.lopnStyle = o->penStyle & (PS_STYLE_MASK);
        lp.lopnWidth.x = LONG(o->penWidth);
        lp.lopnColor = o->color;
        return copyOut(lp);
    }
    case ObjKind::ExtPen:
    case ObjKind::Brush: {
        LOGBRUSH lb;
        lb.lbStyle = o->kind == ObjKind::Brush ? o->brushStyle : o->penBrushStyle;
        lb.lbColor = o->color;
        lb.lbHatch = o->kind == ObjKind::Brush ? o->hatch : o->penHatch;
        return copyOut(lb);
    }
    case ObjKind::Font: return copyOut(o->lf);
    case ObjKind::Palette: {
        WORD n = WORD(std::min<size_t>(o->palette.size(), 0xFFFF));
        return copyOut(n);
    }
    default: return 0;
    }
}

} // namespace gdi
