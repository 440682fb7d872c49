// Device contexts: creation over QPainter, device capabilities, the attribute state machine,
// window/viewport mapping, world transforms, save/restore and clipping.

#include "platform/gdi/GdiInternal.h"

#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gdi {

namespace {

constexpr double kHuge = 1.0e7;

QPainterPath hugeRect()
{
    QPainterPath p;
    p.addRect(QRectF(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge));
    return p;
}

bool recordsTransforms(HDC dc)
{
    return dc->rec && !dc->rec->InPlayback(dc);
}

void initDevice(HDC dc, int w, int h, int dpiX, int dpiY)
{
    dc->widthPx = w;
    dc->heightPx = h;
    dc->dpiX = dpiX > 0 ? dpiX : 96;
    dc->dpiY = dpiY > 0 ? dpiY : 96;
    dc->resetState();
}

void clipChanged(HDC dc)
{
    dc->clipApplied = false;
}

} // namespace

int ClampCoord(double v)
{
    if (!(v == v))
        return 0;
    return int(std::lround(std::clamp(v, -double(kCoordLimit), double(kCoordLimit))));
}

QRect ClampedRect(qint64 l, qint64 t, qint64 r, qint64 b)
{
    const auto c = [](qint64 v) { return int(std::clamp<qint64>(v, -kCoordLimit, kCoordLimit)); };
    const int cl = c(std::min(l, r)), cr = c(std::max(l, r));
    const int ct = c(std::min(t, b)), cb = c(std::max(t, b));
    if (cr <= cl || cb <= ct)
        return QRect();
    return QRect(QPoint(cl, ct), QPoint(cr - 1, cb - 1));
}

QRect ClampedAlignedRect(const QRectF& r)
{
    if (r.isNull())
        return QRect();
    const auto c = [](double v) {
        return !(v == v) ? 0.0 : std::clamp(v, -double(kCoordLimit), double(kCoordLimit));
    };
    const qint64 l = qint64(std::floor(c(r.left()))), t = qint64(std::floor(c(r.top())));
    const qint64 rr = qint64(std::ceil(c(r.right()))), b = qint64(std::ceil(c(r.bottom())));
    return QRect(QPoint(int(l), int(t)), QPoint(int(std::max(l, rr - 1)), int(std::max(t, b - 1))));
}

QRegion ClampedRegion(const QPainterPath& devPath)
{
    QPolygonF poly = devPath.toFillPolygon();
    QPolygon out;
    out.reserve(poly.size());
    for (const QPointF& p : poly)
        out << QPoint(ClampCoord(p.x()), ClampCoord(p.y()));
    return QRegion(out, devPath.fillRule());
}

QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void DeviceContext::resetState()
{
    st = DcState();
    st.level.deviceRect = QRect(0, 0, widthPx, heightPx);
    st.level.pxPerMmX = dpiX / 25.4;
    st.level.pxPerMmY = dpiY / 25.4;
    SelectDefaultObjects(st);
    clipApplied = false;
}

QTransform DeviceContext::pageTransform() const
{
    double sx = 1, sy = 1;
    const Level& lv = st.level;
    auto metric = [&](double mmPerUnit, bool yUp) {
        sx = lv.pxPerMmX * mmPerUnit;
        sy = lv.pxPerMmY * mmPerUnit * (yUp ? -1 : 1);
    };
    switch (st.mapMode) {
    case MM_LOMETRIC: metric(0.1, true); break;
    case MM_HIMETRIC: metric(0.01, true); break;
    case MM_LOENGLISH: metric(0.254, true); break;
    case MM_HIENGLISH: metric(0.0254, true); break;
    case MM_TWIPS: metric(25.4 / 1440.0, true); break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
        sx = st.winExt.cx ? double(st.vpExt.cx) / st.winExt.cx : 1.0;
        sy = st.winExt.cy ? double(st.vpExt.cy) / st.winExt.cy : 1.0;
        if (st.mapMode == MM_ISOTROPIC) {
            // Isotropic mapping shrinks the larger scale so that one logical unit is equally
            // long on both axes; the signs stay as the extents give them.
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        if (sx == 0)
            sx = 1;
        if (sy == 0)
            sy = 1;
        break;
    }
    default: break;
    }
    return QTransform(sx, 0, 0, sy, st.vpOrg.x - st.winOrg.x * sx, st.vpOrg.y - st.winOrg.y * sy);
}

std::optional<QPainterPath> DeviceContext::effectiveClip() const
{
    if (st.level.metaClip && st.clip)
        return st.level.metaClip->intersected(*st.clip);
    if (st.level.metaClip)
        return st.level.metaClip;
    return st.clip;
}

// ---------------------------------------------------------------------------------------------
// Creation

HDC CreateImageDC(QImage* image)
{
    if (!image || image->isNull())
        return nullptr;
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Image;
    dc->image = image;
    dc->ownPainter = std::make_unique<QPainter>(image);
    dc->painter = dc->ownPainter.get();
    dc->painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform);
    QImage::Format f = image->format();
    dc->raster = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
    int dpiX = int(std::lround(image->dotsPerMeterX() * 0.0254));
    int dpiY = int(std::lround(image->dotsPerMeterY() * 0.0254));
    dc->technology = DT_RASDISPLAY;
    initDevice(dc, image->width(), image->height(), dpiX, dpiY);
    return dc;
}

HDC CreatePdfDC(QPdfWriter* writer)
{
    if (!writer)
        return nullptr;
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Pdf;
    dc->ownPainter = std::make_unique<QPainter>();
    if (!dc->ownPainter->begin(writer)) {
        delete dc;
        return nullptr;
    }
    dc->painter = dc->ownPainter.get();
    dc->painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform);
    dc->technology = DT_RASPRINTER;
    int res = writer->resolution();
    initDevice(dc, writer->width(), writer->height(), res, res);
    return dc;
}

HDC CreatePainterDC(QPainter* painter, const DeviceGeometry& g)
{
    if (!painter || !painter->isActive() || !painter->device())
        return nullptr;
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Painter;
    dc->painter = painter;
    QPaintDevice* dev = painter->device();
    dc->raster = dev->devType() == QInternal::Image &&
                 (static_cast<QImage*>(dev)->format() == QImage::Format_RGB32 ||
                  static_cast<QImage*>(dev)->format() == QImage::Format_ARGB32_Premultiplied);
    dc->technology = g.technology;
    dc->physW = g.physicalWidth;
    dc->physH = g.physicalHeight;
    dc->offX = g.offsetX;
    dc->offY = g.offsetY;
    initDevice(dc, dev->width(), dev->height(), g.dpiX, g.dpiY);
    // The painter's own transform (page setup of the caller) sits under everything we draw.
    dc->st.level.base = painter->worldTransform();
    painter->resetTransform();
    return dc;
}

HDC CreateCompatibleDC(HDC ref)
{
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Info;
    if (ref) {
        dc->technology = ref->technology;
        dc->physW = ref->physW;
        dc->physH = ref->physH;
        dc->offX = ref->offX;
        dc->offY = ref->offY;
        initDevice(dc, ref->widthPx, ref->heightPx, ref->dpiX, ref->dpiY);
    } else {
        initDevice(dc, 1920, 1080, 96, 96);
    }
    return dc;
}

HDC CreateInfoDC(int widthPx, int heightPx, int dpiX, int dpiY)
{
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Info;
    dc->technology = DT_RASPRINTER;
    initDevice(dc, std::max(widthPx, 1), std::max(heightPx, 1), dpiX, dpiY);
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!dc)
        return 0;
    if (dc->ownPainter && dc->ownPainter->isActive())
        dc->ownPainter->end();
    delete dc;
    return 1;
}

QPainter* GetDCPainter(HDC dc)
{
    return dc ? dc->painter : nullptr;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!dc)
        return 0;
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return dc->technology; // a recording answers for its reference device
    case HORZSIZE: return int(std::lround(dc->widthPx * 25.4 / dc->dpiX));
    case VERTSIZE: return int(std::lround(dc->heightPx * 25.4 / dc->dpiY));
    case HORZRES: return dc->widthPx;
    case VERTRES: return dc->heightPx;
    case BITSPIXEL: return dc->bitsPixel;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800 | 0x0200 | 0x0400; // BITBLT|BANDING..
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    case SIZEPALETTE: return 0;
    case PHYSICALWIDTH: return dc->physW > 0 ? dc->physW : dc->widthPx;
    case PHYSICALHEIGHT: return dc->physH > 0 ? dc->physH : dc->heightPx;
    case PHYSICALOFFSETX: return dc->offX;
    case PHYSICALOFFSETY: return dc->offY;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Save / restore

int SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->Record(EMR_SAVEDC, nullptr, 0);
        dc->rec->SaveDepthPush();
    }
    dc->saved.push_back(dc->st);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    if (!dc)
        return 0;
    int depth = int(dc->saved.size());
    int target = saved < 0 ? depth + saved : saved - 1; // index of the state to go back to
    if (target < dc->st.level.saveFloor || target >= depth)
        return 0;
    if (dc->rec) {
        LONG rel = LONG(target - depth);
        RecordStruct(dc, EMR_RESTOREDC, rel);
        dc->rec->SaveDepthPop(depth - target);
    }
    dc->st = dc->saved[size_t(target)];
    dc->saved.resize(size_t(target));
    clipChanged(dc);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Mapping

int SetMapMode(HDC dc, int mode)
{
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    int old = dc->st.mapMode;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETMAPMODE, DWORD(mode));
    dc->st.mapMode = mode;
    // Fixed modes come with their own extents; the two free modes start from the old ones.
    if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) {
        dc->st.winExt = SIZEL{1, 1};
        dc->st.vpExt = SIZEL{1, 1};
    } else if (old != MM_ISOTROPIC && old != MM_ANISOTROPIC && old != MM_TEXT) {
        // Windows starts the free modes from the extents of the old mode: one to one after
        // MM_TEXT, the metric scale after a metric mode.
        dc->st.mapMode = old;
        QTransform o = dc->pageTransform();
        dc->st.mapMode = mode;
        dc->st.winExt = SIZEL{1000, 1000};
        dc->st.vpExt = SIZEL{LONG(std::lround(1000 * o.m11())), LONG(std::lround(1000 * o.m22()))};
        if (dc->st.vpExt.cx == 0)
            dc->st.vpExt.cx = 1;
        if (dc->st.vpExt.cy == 0)
            dc->st.vpExt.cy = 1;
    }
    return old;
}

int GetMapMode(HDC dc)
{
    return dc ? dc->st.mapMode : 0;
}

static bool freeMode(HDC dc)
{
    return dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.winExt;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETWINDOWEXTEX, SIZEL{x, y});
    if (!freeMode(dc))
        return 1;
    if (x == 0 || y == 0)
        return 0;
    dc->st.winExt = SIZEL{x, y};
    return 1;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.vpExt;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETVIEWPORTEXTEX, SIZEL{x, y});
    if (!freeMode(dc))
        return 1;
    if (x == 0 || y == 0)
        return 0;
    dc->st.vpExt = SIZEL{x, y};
    return 1;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.winOrg;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETWINDOWORGEX, POINTL{x, y});
    dc->st.winOrg = POINTL{x, y};
    return 1;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.vpOrg;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETVIEWPORTORGEX, POINTL{x, y});
    dc->st.vpOrg = POINTL{x, y};
    return 1;
}

BOOL GetWindowExtEx(HDC dc, SIZE* out)
{
    if (!dc || !out)
        return 0;
    *out = dc->st.winExt;
    return 1;
}
BOOL GetWindowOrgEx(HDC dc, POINT* out)
{
    if (!dc || !out)
        return 0;
    *out = dc->st.winOrg;
    return 1;
}
BOOL GetViewportExtEx(HDC dc, SIZE* out)
{
    if (!dc || !out)
        return 0;
    *out = dc->st.vpExt;
    return 1;
}
BOOL GetViewportOrgEx(HDC dc, POINT* out)
{
    if (!dc || !out)
        return 0;
    *out = dc->st.vpOrg;
    return 1;
}

BOOL ScaleViewportExtEx(HDC dc, int xn, int xd, int yn, int yd, SIZE* old)
{
    if (!dc || xd == 0 || yd == 0)
        return 0;
    if (old)
        *old = dc->st.vpExt;
    if (recordsTransforms(dc)) {
        LONG v[4] = {xn, xd, yn, yd};
        RecordStruct(dc, EMR_SCALEVIEWPORTEXTEX, v);
    }
    if (!freeMode(dc))
        return 1;
    LONG cx = LONG(int64_t(dc->st.vpExt.cx) * xn / xd), cy = LONG(int64_t(dc->st.vpExt.cy) * yn / yd);
    if (cx == 0 || cy == 0)
        return 0;
    dc->st.vpExt = SIZEL{cx, cy};
    return 1;
}

BOOL ScaleWindowExtEx(HDC dc, int xn, int xd, int yn, int yd, SIZE* old)
{
    if (!dc || xd == 0 || yd == 0)
        return 0;
    if (old)
        *old = dc->st.winExt;
    if (recordsTransforms(dc)) {
        LONG v[4] = {xn, xd, yn, yd};
        RecordStruct(dc, EMR_SCALEWINDOWEXTEX, v);
    }
    if (!freeMode(dc))
        return 1;
    LONG cx = LONG(int64_t(dc->st.winExt.cx) * xn / xd), cy = LONG(int64_t(dc->st.winExt.cy) * yn / yd);
    if (cx == 0 || cy == 0)
        return 0;
    dc->st.winExt = SIZEL{cx, cy};
    return 1;
}

int SetGraphicsMode(HDC dc, int mode)
{
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    int old = dc->st.graphicsMode;
    dc->st.graphicsMode = mode;
    return old;
}

int GetGraphicsMode(HDC dc)
{
    return dc ? dc->st.graphicsMode : 0;
}

static QTransform toQ(const XFORM& x)
{
    return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

static bool sane(const XFORM& x)
{
    for (float v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(v) || std::fabs(v) > 1e9f)
            return false;
    return true;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xf)
{
    if (!dc || !xf || !sane(*xf))
        return 0;
    QTransform t = toQ(*xf);
    if (!t.isInvertible())
        return 0;
    if (recordsTransforms(dc))
        RecordStruct(dc, EMR_SETWORLDTRANSFORM, *xf);
    // Metafile playback always runs in advanced mode; elsewhere the world transform needs it,
    // but refusing it would only make callers that forgot SetGraphicsMode draw wrongly.
    dc->st.world = t;
    return 1;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xf, DWORD mode)
{
    if (!dc)
        return 0;
    if (mode != MWT_IDENTITY && (!xf || !sane(*xf)))
        return 0;
    QTransform t = xf ? toQ(*xf) : QTransform();
    QTransform w = dc->st.world;
    switch (mode) {
    case MWT_IDENTITY: w = QTransform(); break;
    case MWT_LEFTMULTIPLY: w = t * w; break;
    case MWT_RIGHTMULTIPLY: w = w * t; break;
    case MWT_SET: w = t; break;
    default: return 0;
    }
    if (!w.isInvertible())
        return 0;
    if (recordsTransforms(dc)) {
        struct {
            XFORM x;
            DWORD m;
        } p{xf ? *xf : XFORM{}, mode};
        RecordStruct(dc, EMR_MODIFYWORLDTRANSFORM, p);
    }
    dc->st.world = w;
    return 1;
}

BOOL GetWorldTransform(HDC dc, XFORM* xf)
{
    if (!dc || !xf)
        return 0;
    const QTransform& w = dc->st.world;
    *xf = XFORM{float(w.m11()), float(w.m12()), float(w.m21()), float(w.m22()), float(w.dx()),
                float(w.dy())};
    return 1;
}

BOOL LPtoDP(HDC dc, POINT* pts, int count)
{
    if (!dc || !pts || count < 0)
        return 0;
    // Device units of the DC itself (not of an enclosing playback).
    QTransform t = dc->st.world * dc->pageTransform();
    for (int i = 0; i < count; ++i) {
        QPointF p = t.map(QPointF(pts[i].x, pts[i].y));
        pts[i] = POINT{LONG(std::lround(p.x())), LONG(std::lround(p.y()))};
    }
    return 1;
}

BOOL DPtoLP(HDC dc, POINT* pts, int count)
{
    if (!dc || !pts || count < 0)
        return 0;
    bool ok = false;
    QTransform t = (dc->st.world * dc->pageTransform()).inverted(&ok);
    if (!ok)
        return 0;
    for (int i = 0; i < count; ++i) {
        QPointF p = t.map(QPointF(pts[i].x, pts[i].y));
        pts[i] = POINT{LONG(std::lround(p.x())), LONG(std::lround(p.y()))};
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Attributes

COLORREF SetTextColor(HDC dc, COLORREF c)
{
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.textColor;
    if (dc->rec)
        RecordStruct(dc, EMR_SETTEXTCOLOR, c);
    dc->st.textColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetTextColor(HDC dc)
{
    return dc ? dc->st.textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF c)
{
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.bkColor;
    if (dc->rec)
        RecordStruct(dc, EMR_SETBKCOLOR, c);
    dc->st.bkColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetBkColor(HDC dc)
{
    return dc ? dc->st.bkColor : CLR_INVALID;
}

template <typename T>
static T setAttr(HDC dc, T& field, T value, DWORD type)
{
    T old = field;
    if (dc->rec)
        RecordStruct(dc, type, DWORD(value));
    field = value;
    return old;
}

int SetBkMode(HDC dc, int mode)
{
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return setAttr(dc, dc->st.bkMode, mode, EMR_SETBKMODE);
}
int GetBkMode(HDC dc)
{
    return dc ? dc->st.bkMode : 0;
}
int SetPolyFillMode(HDC dc, int mode)
{
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    return setAttr(dc, dc->st.polyFill, mode, EMR_SETPOLYFILLMODE);
}
int SetROP2(HDC dc, int rop2)
{
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE)
        return 0;
    return setAttr(dc, dc->st.rop2, rop2, EMR_SETROP2);
}
int SetStretchBltMode(HDC dc, int mode)
{
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return setAttr(dc, dc->st.stretchMode, mode, EMR_SETSTRETCHBLTMODE);
}
UINT SetTextAlign(HDC dc, UINT align)
{
    if (!dc)
        return GDI_ERROR;
    return setAttr(dc, dc->st.textAlign, align, EMR_SETTEXTALIGN);
}
UINT GetTextAlign(HDC dc)
{
    return dc ? dc->st.textAlign : GDI_ERROR;
}
int SetTextCharacterExtra(HDC dc, int extra)
{
    if (!dc)
        return int(0x80000000);
    int old = dc->st.charExtra;
    dc->st.charExtra = extra;
    return old;
}
int SetArcDirection(HDC dc, int dir)
{
    if (!dc || (dir != AD_COUNTERCLOCKWISE && dir != AD_CLOCKWISE))
        return 0;
    return setAttr(dc, dc->st.arcDir, dir, EMR_SETARCDIRECTION);
}
BOOL SetMiterLimit(HDC dc, float limit, float* old)
{
    if (!dc || !(limit >= 1.0f) || limit > 1e6f)
        return 0;
    if (old)
        *old = dc->st.miterLimit;
    if (dc->rec)
        RecordStruct(dc, EMR_SETMITERLIMIT, limit);
    dc->st.miterLimit = limit;
    return 1;
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.brushOrg;
    if (dc->rec)
        RecordStruct(dc, EMR_SETBRUSHORGEX, POINTL{x, y});
    dc->st.brushOrg = POINTL{x, y};
    return 1;
}
DWORD SetMapperFlags(HDC dc, DWORD flags)
{
    if (!dc)
        return GDI_ERROR;
    return setAttr(dc, dc->st.mapperFlags, flags, EMR_SETMAPPERFLAGS);
}
DWORD SetLayout(HDC dc, DWORD layout)
{
    if (!dc)
        return GDI_ERROR;
    return setAttr(dc, dc->st.layout, layout, EMR_SETLAYOUT);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old)
{
    if (!dc)
        return 0;
    if (old)
        *old = POINT{LONG(std::lround(dc->st.cur.x())), LONG(std::lround(dc->st.cur.y()))};
    if (dc->rec) {
        // The point is logical: inside a played page it must be recorded under the page's
        // transform of this moment, like the drawing that follows it.
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_MOVETOEX, POINTL{x, y});
    }
    dc->st.cur = QPointF(x, y);
    if (dc->st.inPath)
        dc->st.path.moveTo(dc->toDevice(x, y));
    return 1;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* out)
{
    if (!dc || !out)
        return 0;
    *out = POINT{LONG(std::lround(dc->st.cur.x())), LONG(std::lround(dc->st.cur.y()))};
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Clipping

static int regionResult(const std::optional<QPainterPath>& p)
{
    if (!p)
        return SIMPLEREGION;
    return p->isEmpty() ? NULLREGION : COMPLEXREGION;
}

static QPainterPath logicalRectPath(HDC dc, int l, int t, int r, int b)
{
    QPainterPath p;
    p.addRect(QRectF(QPointF(std::min(l, r), std::min(t, b)), QPointF(std::max(l, r), std::max(t, b))));
    return dc->fullTransform().map(p);
}

int IntersectClipRect(HDC dc, int l, int t, int r, int b)
{
    if (!dc)
        return ERROR;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_INTERSECTCLIPRECT, RECTL{l, t, r, b});
    }
    QPainterPath p = logicalRectPath(dc, l, t, r, b);
    dc->st.clip = dc->st.clip ? dc->st.clip->intersected(p) : p;
    clipChanged(dc);
    return regionResult(dc->st.clip);
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b)
{
    if (!dc)
        return ERROR;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_EXCLUDECLIPRECT, RECTL{l, t, r, b});
    }
    QPainterPath p = logicalRectPath(dc, l, t, r, b);
    dc->st.clip = (dc->st.clip ? *dc->st.clip : hugeRect()).subtracted(p);
    clipChanged(dc);
    return regionResult(dc->st.clip);
}

static void recordClipRegion(HDC dc, const QRegion& devRegion, int mode, bool null)
{
    // Regions in the record are device units of the recording; inside a playback the
    // region has already been moved into the sheet's device space.
    std::vector<uint8_t> buf;
    DWORD cb = 0;
    if (!null) {
        RGNDATAHEADER h;
        h.nCount = DWORD(devRegion.rectCount());
        h.nRgnSize = h.nCount * sizeof(RECTL);
        QRect b = devRegion.boundingRect();
        if (!devRegion.isEmpty())
            h.rcBound = RECTL{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
        cb = DWORD(sizeof h + h.nRgnSize);
        buf.resize(8 + cb);
        std::memcpy(buf.data() + 8, &h, sizeof h);
        size_t off = 8 + sizeof h;
        for (const QRect& r : devRegion) {
            RECTL rl{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
            std::memcpy(buf.data() + off, &rl, sizeof rl);
            off += sizeof rl;
        }
    } else {
        buf.resize(8);
    }
    DWORD m = DWORD(mode);
    std::memcpy(buf.data(), &cb, 4);
    std::memcpy(buf.data() + 4, &m, 4);
    dc->rec->Record(EMR_EXTSELECTCLIPRGN, buf.data(), buf.size());
}

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode)
{
    if (!dc || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    ObjPtr o = LookupObject(rgn);
    if (rgn && (!o || o->kind != ObjKind::Region))
        return ERROR;
    if (!o && mode != RGN_COPY)
        return ERROR;
    const QTransform& base = dc->st.level.base;
    QPainterPath p;
    if (o) {
        // Path operations on regions of many thousand rectangles take minutes; such regions
        // (seen only in damaged files) clip to their bounding box instead.
        if (o->region.rectCount() > 4096)
            p.addRect(QRectF(o->region.boundingRect()));
        else
            p.addRegion(o->region);
        p = base.map(p);
    }
    if (dc->rec) {
        if (!o && dc->rec->InPlayback(dc) && dc->st.level.metaClip) {
            // Resetting the clip of a played page goes back to the clip it was played in.
            recordClipRegion(dc, QRegion(ClampedAlignedRect(dc->st.level.metaClip->boundingRect())),
                             RGN_COPY, false);
        } else {
            QRegion r;
            if (o) {
                r = base.isIdentity() ? o->region : ClampedRegion(p);
            }
            recordClipRegion(dc, r, mode, !o);
        }
    }
    if (!o) {
        dc->st.clip.reset();
    } else {
        QPainterPath cur = dc->st.clip ? *dc->st.clip : hugeRect();
        switch (mode) {
        case RGN_AND: dc->st.clip = cur.intersected(p); break;
        case RGN_OR: dc->st.clip = dc->st.clip ? cur.united(p) : cur; break;
        case RGN_XOR: {
            QPainterPath a = cur.subtracted(p), b = p.subtracted(cur);
            dc->st.clip = a.united(b);
            break;
        }
        case RGN_DIFF: dc->st.clip = cur.subtracted(p); break;
        case RGN_COPY: dc->st.clip = p; break;
        }
    }
    clipChanged(dc);
    return regionResult(dc->st.clip);
}

int SelectClipRgn(HDC dc, HRGN rgn)
{
    return ExtSelectClipRgn(dc, rgn, RGN_COPY);
}

int OffsetClipRgn(HDC dc, int dx, int dy)
{
    if (!dc)
        return ERROR;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_OFFSETCLIPRGN, POINTL{dx, dy});
    }
    if (dc->st.clip) {
        QTransform t = dc->fullTransform();
        QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
        dc->st.clip->translate(d);
    }
    clipChanged(dc);
    return regionResult(dc->st.clip);
}

int SetMetaRgn(HDC dc)
{
    if (!dc)
        return ERROR;
    if (dc->rec)
        dc->rec->Record(EMR_SETMETARGN, nullptr, 0);
    dc->st.level.metaClip = dc->effectiveClip();
    dc->st.clip.reset();
    clipChanged(dc);
    return regionResult(dc->st.level.metaClip);
}

int GetClipBox(HDC dc, RECT* out)
{
    if (!dc || !out)
        return ERROR;
    auto c = dc->effectiveClip();
    QRectF b = c ? c->boundingRect() : QRectF(dc->st.level.base.mapRect(QRectF(dc->st.level.deviceRect)));
    bool ok = false;
    QTransform inv = dc->fullTransform().inverted(&ok);
    if (!ok)
        return ERROR;
    QRectF l = inv.mapRect(b);
    *out = RECT{LONG(std::floor(l.left())), LONG(std::floor(l.top())), LONG(std::ceil(l.right())),
                LONG(std::ceil(l.bottom()))};
    return c ? (c->isEmpty() ? NULLREGION : COMPLEXREGION) : SIMPLEREGION;
}

void ApplyClip(HDC dc)
{
    if (!dc->painter || dc->clipApplied)
        return;
    auto c = dc->effectiveClip();
    dc->painter->resetTransform();
    if (c)
        dc->painter->setClipPath(*c, Qt::ReplaceClip);
    else
        dc->painter->setClipping(false);
    dc->clipApplied = true;
}

} // namespace gdi
