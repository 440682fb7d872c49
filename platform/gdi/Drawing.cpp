// Drawing calls: lines, curves, shapes, paths, region fills, bitmaps with raster operations and
// gradient fills. Geometry is mapped to device pixels here and painted with an identity painter
// transform, so that cosmetic pens, hatch patterns and clip regions stay in device space as
// GDI keeps them.

#include "platform/gdi/Dib.h"
#include "platform/gdi/GdiInternal.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace gdi {

namespace {

double linearScale(const QTransform& t)
{
    return std::sqrt(std::fabs(t.m11() * t.m22() - t.m12() * t.m21()));
}

bool isDrawing(HDC dc)
{
    return dc->painter != nullptr;
}

void recordBounded(HDC dc, DWORD type, const QRectF& dev, const void* rest, size_t restSize)
{
    std::vector<uint8_t> buf(16 + restSize);
    QRect b = ClampedAlignedRect(dev);
    RECTL r{b.left(), b.top(), b.right(), b.bottom()};
    if (dev.isEmpty())
        r = RECTL{0, 0, -1, -1};
    std::memcpy(buf.data(), &r, 16);
    if (restSize)
        std::memcpy(buf.data() + 16, rest, restSize);
    dc->rec->Record(type, buf.data(), buf.size());
}

QPainter::CompositionMode rop2Mode(int rop2, bool& skip, bool& forceBlack, bool& forceWhite,
                                   bool& invertColor)
{
    skip = forceBlack = forceWhite = invertColor = false;
    switch (rop2) {
    case R2_NOP: skip = true; return QPainter::CompositionMode_SourceOver;
    case R2_BLACK: forceBlack = true; return QPainter::CompositionMode_SourceOver;
    case R2_WHITE: forceWhite = true; return QPainter::CompositionMode_SourceOver;
    case R2_NOTCOPYPEN: invertColor = true; return QPainter::CompositionMode_SourceOver;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
    case R2_NOTMASKPEN: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
    case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN: return QPainter::RasterOp_NotSourceAndDestination;
    case R2_MASKPENNOT: return QPainter::RasterOp_SourceAndNotDestination;
    case R2_MERGENOTPEN: return QPainter::RasterOp_NotSourceOrDestination;
    case R2_MERGEPENNOT: return QPainter::RasterOp_SourceOrNotDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

QImage hatchImage(int hatch, const QColor& fg, const QColor* bg)
{
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    img.fill(bg ? bg->rgba() : qRgba(0, 0, 0, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case HS_HORIZONTAL: on = y == 7; break;
            case HS_VERTICAL: on = x == 7; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = x == 7 || y == 7; break;
            case HS_DIAGCROSS: on = x == y || x == 7 - y; break;
            default: break;
            }
            if (on)
                img.setPixel(x, y, fg.rgba());
        }
    return img;
}


// What a drawing can reach of the device: its surface, in device pixels.
QRectF deviceView(HDC dc)
{
    const QPaintDevice* d = dc->painter ? dc->painter->device() : nullptr;
    const int w = d ? d->width() : dc->widthPx, h = d ? d->height() : dc->heightPx;
    return QRectF(0, 0, std::max(w, 1), std::max(h, 1));
}

// The polyline `poly` cut to `box`: the pieces inside it, in order (Liang-Barsky per segment).
void clipPolyline(const QPolygonF& poly, const QRectF& box, QPainterPath& out)
{
    bool open = false; // a piece is being continued
    for (int i = 0; i + 1 < poly.size(); ++i) {
        QPointF a = poly[i], b = poly[i + 1];
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                             box.bottom() - a.y()};
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            if (p[k] == 0) {
                inside = q[k] >= 0;
            } else {
                const double t = q[k] / p[k];
                if (p[k] < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
                inside = t0 <= t1;
            }
        }
        if (!inside) {
            open = false;
            continue;
        }
        const QPointF s(a.x() + t0 * dx, a.y() + t0 * dy), e(a.x() + t1 * dx, a.y() + t1 * dy);
        if (!open || t0 > 0)
            out.moveTo(s);
        out.lineTo(e);
        open = t1 >= 1;
    }
}

// Bounds a drawing by what the device can show. A pen wider than the largest distance between
// the figure and the device covers the same pixels at that width, and the parts of a figure
// farther off the device than its pen reaches draw nothing; both cost the raster engine time in
// proportion to their size (minutes for a pen of 10^8 pixels), so they are cut away first.
// Fills are cut to the device per closed figure, which keeps every winding number inside.
void boundToDevice(HDC dc, QPainterPath& path, QPen* pen, bool fill)
{
    const QRectF view = deviceView(dc);
    const QRectF b = path.controlPointRect();
    if (pen && pen->style() != Qt::NoPen) {
        const QRectF u = b.united(view);
        const double reach = std::hypot(u.width(), u.height()) + 2;
        if (pen->widthF() > 2 * reach) {
            const double scale = pen->widthF() / (2 * reach);
            if (pen->style() != Qt::SolidLine) {
                // Dash lengths are in pen widths: keep them as long as they were.
                QList<qreal> dashes = pen->dashPattern();
                for (qreal& d : dashes)
                    d *= scale;
                const qreal offset = pen->dashOffset() * scale;
                pen->setDashPattern(dashes);
                pen->setDashOffset(offset);
            }
            pen->setWidthF(2 * reach);
        }
    }
    double margin = 2;
    if (pen && pen->style() != Qt::NoPen)
        margin += pen->widthF() * std::max(1.0, double(dc->st.miterLimit)) + pen->widthF();
    const QRectF box = view.adjusted(-margin, -margin, margin, margin);
    if (box.contains(b))
        return;
    // Cutting a dashed line would move its dashes; the dasher skips what lies off the device.
    if (pen && pen->style() != Qt::NoPen && pen->style() != Qt::SolidLine && !fill)
        return;
    const Qt::FillRule rule = path.fillRule();
    QPainterPath cut;
    cut.setFillRule(rule);
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        if (poly.size() < 2)
            continue;
        const bool closed = poly.isClosed();
        if (fill) {
            // Sutherland-Hodgman against the four sides: the figure stays closed.
            QPolygonF cur = poly;
            if (!closed)
                cur << poly.first();
            for (int side = 0; side < 4 && !cur.isEmpty(); ++side) {
                QPolygonF next;
                const auto in = [&](const QPointF& p) {
                    switch (side) {
                    case 0: return p.x() >= box.left();
                    case 1: return p.x() <= box.right();
                    case 2: return p.y() >= box.top();
                    default: return p.y() <= box.bottom();
                    }
                };
                const auto cross = [&](const QPointF& a, const QPointF& c) {
                    double t = 0;
                    switch (side) {
                    case 0: t = (box.left() - a.x()) / (c.x() - a.x()); break;
                    case 1: t = (box.right() - a.x()) / (c.x() - a.x()); break;
                    case 2: t = (box.top() - a.y()) / (c.y() - a.y()); break;
                    default: t = (box.bottom() - a.y()) / (c.y() - a.y()); break;
                    }
                    return QPointF(a.x() + t * (c.x() - a.x()), a.y() + t * (c.y() - a.y()));
                };
                for (int i = 0; i < cur.size(); ++i) {
                    const QPointF& a = cur[i];
                    const QPointF& c = cur[(i + 1) % cur.size()];
                    if (in(a)) {
                        next << a;
                        if (!in(c))
                            next << cross(a, c);
                    } else if (in(c)) {
                        next << cross(a, c);
                    }
                }
                cur = next;
            }
            if (cur.size() >= 3) {
                cut.addPolygon(cur);
                cut.closeSubpath();
            }
        } else if (box.contains(poly.boundingRect())) {
            cut.addPolygon(poly);
            if (closed)
                cut.closeSubpath();
        } else if (closed) {
            // Start the walk at a corner off the device, so that no cut falls on a corner the
            // device shows (a join would become two caps there).
            int k = 0;
            while (k < poly.size() && box.contains(poly[k]))
                ++k;
            QPolygonF walk = poly.mid(k);
            walk += poly.mid(1, k);
            clipPolyline(walk, box, cut);
        } else {
            clipPolyline(poly, box, cut);
        }
    }
    path = cut;
}
} // namespace

QPen MakeQPen(HDC dc, bool& visible)
{
    const GdiObject* p = dc->st.pen.get();
    visible = p && (p->penStyle & PS_STYLE_MASK) != PS_NULL;
    if (!visible)
        return QPen(Qt::NoPen);
    if (p->kind == ObjKind::ExtPen && p->penBrushStyle == BS_NULL) {
        visible = false;
        return QPen(Qt::NoPen);
    }
    DWORD style = p->penStyle & PS_STYLE_MASK;
    bool geometric = (p->penStyle & PS_TYPE_MASK) == PS_GEOMETRIC || p->penWidth > 1;
    double scale = linearScale(dc->fullTransform());
    double w = geometric ? std::max(1.0, p->penWidth * scale) : 1.0;
    QColor c = ToQColor(dc->st.pen->color);
    if (dc->st.pen->stockIndex == DC_PEN)
        c = ToQColor(dc->st.pen->color);
    QPen pen(c, w);
    if (p->kind == ObjKind::ExtPen && p->penBrushStyle == BS_HATCHED) {
        QColor bg = ToQColor(dc->st.bkColor);
        pen.setBrush(QBrush(hatchImage(int(p->penHatch), c, dc->st.bkMode == OPAQUE ? &bg : nullptr)));
    }
    if (geometric) {
        switch (p->penStyle & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
        case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (p->penStyle & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
        case PS_JOIN_MITER:
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(dc->st.miterLimit);
            break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
        }
    } else {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    }
    // Dash lengths: cosmetic pens use GDI's fixed device-pixel patterns; geometric ones scale
    // with the width (Qt patterns are in units of the pen width).
    auto pattern = [&](std::initializer_list<double> cosmetic, std::initializer_list<double> geo) {
        QList<qreal> v;
        for (double d : (geometric ? geo : cosmetic))
            v << d / (geometric ? 1.0 : w);
        pen.setDashPattern(v);
    };
    switch (style) {
    case PS_DASH: pattern({18, 6}, {3, 1}); break;
    case PS_DOT: pattern({3, 3}, {1, 1}); break;
    case PS_DASHDOT: pattern({9, 6, 3, 6}, {3, 1, 1, 1}); break;
    case PS_DASHDOTDOT: pattern({9, 3, 3, 3, 3, 3}, {3, 1, 1, 1, 1, 1}); break;
    case PS_ALTERNATE: pattern({1, 1}, {1, 1}); break;
    case PS_USERSTYLE:
        if (!p->styleEntries.empty()) {
            QList<qreal> v;
            for (DWORD e : p->styleEntries)
                v << std::max(0.01, (geometric ? e * scale : double(e)) / w);
            if (v.size() % 2)
                v << v.back();
            pen.setDashPattern(v);
        }
        break;
    default: break;
    }
    return pen;
}

QBrush MakeQBrush(HDC dc, const GdiObject* b, bool& visible)
{
    visible = b && b->brushStyle != BS_NULL;
    if (!visible)
        return QBrush(Qt::NoBrush);
    QBrush brush;
    switch (b->brushStyle) {
    case BS_SOLID: brush = QBrush(ToQColor(b->color)); break;
    case BS_HATCHED: {
        QColor bg = ToQColor(dc->st.bkColor);
        brush = QBrush(hatchImage(int(b->hatch), ToQColor(b->color),
                                  dc->st.bkMode == OPAQUE ? &bg : nullptr));
        break;
    }
    default: {
        if (b->pattern.isNull()) {
            brush = QBrush(ToQColor(b->color));
            break;
        }
        QImage img = b->pattern;
        if (b->mono) {
            // Monochrome patterns: dark bits take the text colour, light ones the background.
            img = img.convertToFormat(QImage::Format_RGB32);
            QRgb fg = ToQColor(dc->st.textColor).rgb(), bg = ToQColor(dc->st.bkColor).rgb();
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? fg : bg;
            }
        }
        brush = QBrush(img);
        break;
    }
    }
    QPointF org = dc->st.level.base.map(QPointF(dc->st.brushOrg.x, dc->st.brushOrg.y));
    brush.setTransform(QTransform::fromTranslate(org.x(), org.y()));
    return brush;
}

void AddBounds(HDC dc, const QRectF& devRect)
{
    if (dc->rec)
        dc->rec->AddBounds(devRect);
}

void FillDeviceRect(HDC dc, const QRectF& r, const QColor& c)
{
    if (!isDrawing(dc))
        return AddBounds(dc, r);
    ApplyClip(dc);
    dc->painter->fillRect(r, c);
}

void PaintPath(HDC dc, const QPainterPath& devPath, bool fill, bool stroke, bool closedFill)
{
    bool penVisible = false, brushVisible = false;
    QPen pen = stroke ? MakeQPen(dc, penVisible) : QPen(Qt::NoPen);
    QBrush brush = fill && closedFill ? MakeQBrush(dc, dc->st.brush.get(), brushVisible)
                                      : QBrush(Qt::NoBrush);
    if (!penVisible && !brushVisible)
        return;
    if (!isDrawing(dc)) {
        QRectF b = devPath.boundingRect();
        double hw = penVisible ? pen.widthF() / 2 : 0;
        AddBounds(dc, b.adjusted(-hw, -hw, hw, hw));
        return;
    }
    bool skip, black, white, invert;
    QPainter::CompositionMode mode = rop2Mode(dc->st.rop2, skip, black, white, invert);
    if (skip)
        return;
    auto recolor = [&](QColor c) {
        if (black)
            return QColor(Qt::black);
        if (white)
            return QColor(Qt::white);
        if (invert)
            return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
        return c;
    };
    if (black || white || invert) {
        pen.setColor(recolor(pen.color()));
        if (brush.style() == Qt::SolidPattern)
            brush.setColor(recolor(brush.color()));
    }
    QPainter* p = dc->painter;
    ApplyClip(dc);
    if (!dc->raster)
        mode = QPainter::CompositionMode_SourceOver;
    p->setCompositionMode(mode);
    QPainterPath path = devPath;
    path.setFillRule(dc->st.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    if (brushVisible) {
        QPainterPath area = path;
        boundToDevice(dc, area, nullptr, true);
        p->fillPath(area, brush);
    }
    if (penVisible) {
        // GDI lights the pixel a line passes through; a pixel's centre is half a pixel in.
        QPainterPath line = path.translated(0.5, 0.5);
        boundToDevice(dc, line, &pen, false);
        const QRectF view = deviceView(dc);
        const double viewDiag = std::hypot(view.width(), view.height());
        if (pen.style() == Qt::SolidLine && pen.widthF() > 4 * viewDiag) {
            // A pen still far wider than the device (a figure far off it): its outline, cut to
            // the device per closed figure, is filled instead; the raster engine would walk the
            // whole outline, some 10^9 pixels of it.
            QPainterPathStroker stroker(pen);
            QPainterPath outline = stroker.createStroke(line);
            outline.setFillRule(Qt::WindingFill);
            boundToDevice(dc, outline, nullptr, true);
            p->fillPath(outline, pen.brush());
        } else {
            p->strokePath(line, pen);
        }
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---------------------------------------------------------------------------------------------
// Lines and curves

namespace {

std::vector<uint8_t> pointsPayload(const POINT* pts, DWORD count)
{
    std::vector<uint8_t> v(4 + size_t(count) * 8);
    std::memcpy(v.data(), &count, 4);
    if (count)
        std::memcpy(v.data() + 4, pts, size_t(count) * 8);
    return v;
}

QRectF devBounds(HDC dc, const POINT* pts, size_t n)
{
    QPolygonF poly;
    QTransform t = dc->fullTransform();
    for (size_t i = 0; i < n; ++i)
        poly << t.map(QPointF(pts[i].x, pts[i].y));
    return poly.boundingRect();
}

// The 16-bit form of a poly record (0 when it has none): the same figure in half the bytes.
DWORD shortPolyType(DWORD type)
{
    switch (type) {
    case EMR_POLYBEZIER: return EMR_POLYBEZIER16;
    case EMR_POLYGON: return EMR_POLYGON16;
    case EMR_POLYLINE: return EMR_POLYLINE16;
    case EMR_POLYBEZIERTO: return EMR_POLYBEZIERTO16;
    case EMR_POLYLINETO: return EMR_POLYLINETO16;
    default: return 0;
    }
}

bool fitsShortPoints(const POINT* pts, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        if (pts[i].x < INT16_MIN || pts[i].x > INT16_MAX || pts[i].y < INT16_MIN ||
            pts[i].y > INT16_MAX)
            return false;
    return true;
}

void recordPoly(HDC dc, DWORD type, const POINT* pts, DWORD count)
{
    dc->rec->SyncTransform(dc);
    // Outlines of letters and small figures fit 16-bit points: pages of text take half the
    // space, and every reader of the page reads half as much.
    if (const DWORD small = shortPolyType(type); small && fitsShortPoints(pts, count)) {
        std::vector<uint8_t> v(4 + size_t(count) * 4);
        std::memcpy(v.data(), &count, 4);
        for (DWORD i = 0; i < count; ++i) {
            const int16_t xy[2] = {int16_t(pts[i].x), int16_t(pts[i].y)};
            std::memcpy(v.data() + 4 + size_t(i) * 4, xy, 4);
        }
        recordBounded(dc, small, devBounds(dc, pts, count), v.data(), v.size());
        return;
    }
    auto v = pointsPayload(pts, count);
    recordBounded(dc, type, devBounds(dc, pts, count), v.data(), v.size());
}

/// Adds a figure to the path bracket or paints it.
BOOL addFigure(HDC dc, const QPainterPath& devPath, bool fill, bool stroke)
{
    if (dc->st.inPath) {
        dc->st.path.addPath(devPath);
        return 1;
    }
    PaintPath(dc, devPath, fill, stroke);
    return 1;
}

constexpr DWORD kMaxPoints = 1u << 24;

} // namespace

BOOL LineTo(HDC dc, int x, int y)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_LINETO, POINTL{x, y});
    }
    QPointF a = dc->toDevice(dc->st.cur.x(), dc->st.cur.y()), b = dc->toDevice(x, y);
    dc->st.cur = QPointF(x, y);
    if (dc->st.inPath) {
        if (dc->st.path.elementCount() == 0)
            dc->st.path.moveTo(a);
        dc->st.path.lineTo(b);
        return 1;
    }
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    PaintPath(dc, p, false, true);
    return 1;
}

BOOL Polyline(HDC dc, const POINT* pts, int count)
{
    if (!dc || !pts || count < 2 || DWORD(count) > kMaxPoints)
        return 0;
    if (dc->rec)
        recordPoly(dc, EMR_POLYLINE, pts, DWORD(count));
    QTransform t = dc->fullTransform();
    QPainterPath p;
    p.moveTo(t.map(QPointF(pts[0].x, pts[0].y)));
    for (int i = 1; i < count; ++i)
        p.lineTo(t.map(QPointF(pts[i].x, pts[i].y)));
    return addFigure(dc, p, false, true);
}

BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count)
{
    if (!dc || !pts || count == 0 || count > kMaxPoints)
        return 0;
    if (dc->rec)
        recordPoly(dc, EMR_POLYLINETO, pts, count);
    QTransform t = dc->fullTransform();
    QPainterPath p;
    p.moveTo(t.map(dc->st.cur));
    for (DWORD i = 0; i < count; ++i)
        p.lineTo(t.map(QPointF(pts[i].x, pts[i].y)));
    dc->st.cur = QPointF(pts[count - 1].x, pts[count - 1].y);
    if (dc->st.inPath) {
        if (dc->st.path.elementCount() == 0)
            dc->st.path.moveTo(p.elementAt(0));
        for (int i = 1; i < p.elementCount(); ++i)
            dc->st.path.lineTo(p.elementAt(i));
        return 1;
    }
    PaintPath(dc, p, false, true);
    return 1;
}

BOOL Polygon(HDC dc, const POINT* pts, int count)
{
    if (!dc || !pts || count < 2 || DWORD(count) > kMaxPoints)
        return 0;
    if (dc->rec)
        recordPoly(dc, EMR_POLYGON, pts, DWORD(count));
    QTransform t = dc->fullTransform();
    QPolygonF poly;
    for (int i = 0; i < count; ++i)
        poly << t.map(QPointF(pts[i].x, pts[i].y));
    QPainterPath p;
    p.addPolygon(poly);
    p.closeSubpath();
    return addFigure(dc, p, true, true);
}

BOOL PolyPolygon(HDC dc, const POINT* pts, const int* counts, int polys)
{
    if (!dc || !pts || !counts || polys <= 0 || DWORD(polys) > kMaxPoints)
        return 0;
    uint64_t total = 0;
    for (int i = 0; i < polys; ++i) {
        if (counts[i] < 0)
            return 0;
        total += uint64_t(counts[i]);
    }
    if (total > kMaxPoints)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        std::vector<uint8_t> v(8 + size_t(polys) * 4 + size_t(total) * 8);
        DWORD np = DWORD(polys), nt = DWORD(total);
        std::memcpy(v.data(), &np, 4);
        std::memcpy(v.data() + 4, &nt, 4);
        std::memcpy(v.data() + 8, counts, size_t(polys) * 4);
        std::memcpy(v.data() + 8 + size_t(polys) * 4, pts, size_t(total) * 8);
        recordBounded(dc, EMR_POLYPOLYGON, devBounds(dc, pts, total), v.data(), v.size());
    }
    QTransform t = dc->fullTransform();
    QPainterPath p;
    size_t k = 0;
    for (int i = 0; i < polys; ++i) {
        QPolygonF poly;
        for (int j = 0; j < counts[i]; ++j, ++k)
            poly << t.map(QPointF(pts[k].x, pts[k].y));
        if (poly.size() >= 2) {
            p.addPolygon(poly);
            p.closeSubpath();
        }
    }
    return addFigure(dc, p, true, true);
}

BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD polys)
{
    if (!dc || !pts || !counts || polys == 0 || polys > kMaxPoints)
        return 0;
    uint64_t total = 0;
    for (DWORD i = 0; i < polys; ++i)
        total += counts[i];
    if (total > kMaxPoints)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        std::vector<uint8_t> v(8 + size_t(polys) * 4 + size_t(total) * 8);
        DWORD nt = DWORD(total);
        std::memcpy(v.data(), &polys, 4);
        std::memcpy(v.data() + 4, &nt, 4);
        std::memcpy(v.data() + 8, counts, size_t(polys) * 4);
        std::memcpy(v.data() + 8 + size_t(polys) * 4, pts, size_t(total) * 8);
        recordBounded(dc, EMR_POLYPOLYLINE, devBounds(dc, pts, total), v.data(), v.size());
    }
    QTransform t = dc->fullTransform();
    QPainterPath p;
    size_t k = 0;
    for (DWORD i = 0; i < polys; ++i) {
        for (DWORD j = 0; j < counts[i]; ++j, ++k) {
            QPointF q = t.map(QPointF(pts[k].x, pts[k].y));
            if (j == 0)
                p.moveTo(q);
            else
                p.lineTo(q);
        }
    }
    return addFigure(dc, p, false, true);
}

static QPainterPath bezierPath(HDC dc, QPointF start, const POINT* pts, DWORD count)
{
    QTransform t = dc->fullTransform();
    QPainterPath p;
    p.moveTo(t.map(start));
    for (DWORD i = 0; i + 2 < count; i += 3)
        p.cubicTo(t.map(QPointF(pts[i].x, pts[i].y)), t.map(QPointF(pts[i + 1].x, pts[i + 1].y)),
                  t.map(QPointF(pts[i + 2].x, pts[i + 2].y)));
    return p;
}

BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count)
{
    if (!dc || !pts || count < 4 || (count - 1) % 3 || count > kMaxPoints)
        return 0;
    if (dc->rec)
        recordPoly(dc, EMR_POLYBEZIER, pts, count);
    QPainterPath p = bezierPath(dc, QPointF(pts[0].x, pts[0].y), pts + 1, count - 1);
    return addFigure(dc, p, false, true);
}

BOOL PolyBezierTo(HDC dc, const POINT* pts, DWORD count)
{
    if (!dc || !pts || count < 3 || count % 3 || count > kMaxPoints)
        return 0;
    if (dc->rec)
        recordPoly(dc, EMR_POLYBEZIERTO, pts, count);
    QPainterPath p = bezierPath(dc, dc->st.cur, pts, count);
    dc->st.cur = QPointF(pts[count - 1].x, pts[count - 1].y);
    if (dc->st.inPath) {
        if (dc->st.path.elementCount() == 0)
            dc->st.path.moveTo(p.elementAt(0));
        // Continue the current figure instead of starting a new one.
        for (int i = 1; i + 2 < p.elementCount(); i += 3)
            dc->st.path.cubicTo(p.elementAt(i), p.elementAt(i + 1), p.elementAt(i + 2));
        return 1;
    }
    PaintPath(dc, p, false, true);
    return 1;
}

BOOL PolyDraw(HDC dc, const POINT* pts, const BYTE* types, int count)
{
    if (!dc || !pts || !types || count <= 0 || DWORD(count) > kMaxPoints)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        std::vector<uint8_t> v(4 + size_t(count) * 9);
        DWORD n = DWORD(count);
        std::memcpy(v.data(), &n, 4);
        std::memcpy(v.data() + 4, pts, size_t(count) * 8);
        std::memcpy(v.data() + 4 + size_t(count) * 8, types, size_t(count));
        v.resize((v.size() + 3) & ~size_t(3));
        recordBounded(dc, EMR_POLYDRAW, devBounds(dc, pts, size_t(count)), v.data(), v.size());
    }
    QTransform t = dc->fullTransform();
    QPainterPath p;
    QPointF cur = dc->st.cur, figStart = cur;
    p.moveTo(t.map(cur));
    for (int i = 0; i < count; ++i) {
        BYTE ty = types[i] & ~PT_CLOSEFIGURE;
        QPointF q(pts[i].x, pts[i].y);
        if (ty == PT_MOVETO) {
            p.moveTo(t.map(q));
            figStart = q;
        } else if (ty == PT_LINETO) {
            p.lineTo(t.map(q));
        } else if (ty == PT_BEZIERTO && i + 2 < count) {
            p.cubicTo(t.map(q), t.map(QPointF(pts[i + 1].x, pts[i + 1].y)),
                      t.map(QPointF(pts[i + 2].x, pts[i + 2].y)));
            i += 2;
            q = QPointF(pts[i].x, pts[i].y);
        } else {
            return 0;
        }
        cur = q;
        if (types[i] & PT_CLOSEFIGURE) {
            p.closeSubpath();
            cur = figStart;
        }
    }
    dc->st.cur = cur;
    return addFigure(dc, p, false, true);
}

// ---------------------------------------------------------------------------------------------
// Shapes

static QRectF normRect(int l, int t, int r, int b)
{
    return QRectF(QPointF(std::min(l, r), std::min(t, b)), QPointF(std::max(l, r), std::max(t, b)));
}

BOOL Rectangle(HDC dc, int l, int t, int r, int b)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_RECTANGLE, RECTL{l, t, r, b});
    }
    QPainterPath p;
    p.addRect(normRect(l, t, r, b));
    return addFigure(dc, dc->fullTransform().map(p), true, true);
}

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        struct {
            RECTL box;
            SIZEL corner;
        } v{RECTL{l, t, r, b}, SIZEL{w, h}};
        RecordStruct(dc, EMR_ROUNDRECT, v);
    }
    QPainterPath p;
    p.addRoundedRect(normRect(l, t, r, b), std::abs(w) / 2.0, std::abs(h) / 2.0);
    return addFigure(dc, dc->fullTransform().map(p), true, true);
}

BOOL Ellipse(HDC dc, int l, int t, int r, int b)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        RecordStruct(dc, EMR_ELLIPSE, RECTL{l, t, r, b});
    }
    QPainterPath p;
    p.addEllipse(normRect(l, t, r, b));
    return addFigure(dc, dc->fullTransform().map(p), true, true);
}

QPainterPath ArcPath(HDC dc, int kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye,
                     bool moveFirst, QPointF* endPoint)
{
    // kind: 0 arc, 1 chord, 2 pie. Angles are measured on the ellipse in logical space; the
    // direction follows the DC's arc direction, flipped when the mapping turns the y axis up
    // (GDI defines the direction in device space).
    QRectF box = normRect(l, t, r, b);
    QPointF c = box.center();
    auto angleOf = [&](double x, double y) {
        return std::atan2(-(y - c.y()) * box.width(), (x - c.x()) * box.height()) * 180 / M_PI;
    };
    double a0 = angleOf(xs, ys), a1 = angleOf(xe, ye);
    QTransform full = dc->fullTransform();
    bool yFlip = (full.m11() * full.m22() - full.m12() * full.m21()) < 0;
    bool ccw = (dc->st.arcDir == AD_COUNTERCLOCKWISE) != yFlip;
    double sweep = ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 0)
        sweep += 360;
    if (sweep > 360)
        sweep = 360;
    if (!ccw)
        sweep = -sweep;
    QPainterPath p;
    if (kind == 2) {
        p.moveTo(c);
        p.arcTo(box, a0, sweep);
        p.closeSubpath();
    } else {
        p.arcMoveTo(box, a0);
        if (moveFirst) {
            QPointF start = p.currentPosition();
            p = QPainterPath();
            p.moveTo(dc->st.cur);
            p.lineTo(start);
        }
        p.arcTo(box, a0, sweep);
        if (kind == 1)
            p.closeSubpath();
    }
    if (endPoint) {
        QPainterPath e;
        e.arcMoveTo(box, a0 + sweep);
        *endPoint = e.currentPosition();
    }
    return full.map(p);
}

static BOOL arcLike(HDC dc, DWORD type, int kind, int l, int t, int r, int b, int xs, int ys,
                    int xe, int ye)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        struct {
            RECTL box;
            POINTL s, e;
        } v{RECTL{l, t, r, b}, POINTL{xs, ys}, POINTL{xe, ye}};
        RecordStruct(dc, type, v);
    }
    QPointF end;
    bool to = type == EMR_ARCTO;
    QPainterPath p = ArcPath(dc, kind, l, t, r, b, xs, ys, xe, ye, to, &end);
    if (to) {
        dc->st.cur = end;
        if (dc->st.inPath) {
            if (dc->st.path.elementCount() == 0)
                dc->st.path.moveTo(p.elementAt(0));
            dc->st.path.connectPath(p);
            return 1;
        }
    }
    return addFigure(dc, p, kind != 0, true);
}

BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return arcLike(dc, EMR_ARC, 0, l, t, r, b, xs, ys, xe, ye);
}
BOOL ArcTo(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return arcLike(dc, EMR_ARCTO, 0, l, t, r, b, xs, ys, xe, ye);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return arcLike(dc, EMR_CHORD, 1, l, t, r, b, xs, ys, xe, ye);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return arcLike(dc, EMR_PIE, 2, l, t, r, b, xs, ys, xe, ye);
}

BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float start, float sweep)
{
    if (!dc || radius > (1u << 28) || !std::isfinite(start) || !std::isfinite(sweep))
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        struct {
            POINTL c;
            DWORD r;
            float s, w;
        } v{POINTL{x, y}, radius, start, sweep};
        RecordStruct(dc, EMR_ANGLEARC, v);
    }
    QRectF box(x - double(radius), y - double(radius), 2.0 * radius, 2.0 * radius);
    QPainterPath p;
    p.moveTo(dc->st.cur);
    QPainterPath a;
    a.arcMoveTo(box, start);
    p.lineTo(a.currentPosition());
    p.arcTo(box, start, std::clamp(sweep, -3600.f, 3600.f));
    dc->st.cur = p.currentPosition();
    return addFigure(dc, dc->fullTransform().map(p), false, true);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c)
{
    return SetPixelV(dc, x, y, c) ? c : CLR_INVALID;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF c)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        struct {
            POINTL p;
            COLORREF c;
        } v{POINTL{x, y}, c};
        RecordStruct(dc, EMR_SETPIXELV, v);
    }
    QPointF d = dc->toDevice(x, y);
    FillDeviceRect(dc, QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), ToQColor(c));
    return 1;
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush)
{
    if (!dc || !r)
        return 0;
    ObjPtr b = LookupObject(brush);
    if (!b || b->kind != ObjKind::Brush)
        return 0;
    if (dc->rec) {
        // No record of its own: GDI records a fill as a brush selection and a PATBLT-like
        // rectangle; a null-pen rectangle is the same picture.
        ObjPtr oldBrush = dc->st.brush, oldPen = dc->st.pen;
        SelectObject(dc, brush);
        SelectObject(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, r->left, r->top, r->right + 1, r->bottom + 1);
        SelectObject(dc, oldBrush.get());
        SelectObject(dc, oldPen.get());
        return 1;
    }
    bool visible = false;
    QBrush qb = MakeQBrush(dc, b.get(), visible);
    if (!visible)
        return 1;
    QPainterPath p;
    p.addRect(normRect(r->left, r->top, r->right, r->bottom));
    p = dc->fullTransform().map(p);
    if (!isDrawing(dc))
        return 1;
    ApplyClip(dc);
    dc->painter->fillPath(p, qb);
    return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush)
{
    if (!dc || !r)
        return 0;
    RECT parts[4] = {{r->left, r->top, r->right, r->top + 1},
                     {r->left, r->bottom - 1, r->right, r->bottom},
                     {r->left, r->top, r->left + 1, r->bottom},
                     {r->right - 1, r->top, r->right, r->bottom}};
    for (auto& p : parts)
        FillRect(dc, &p, brush);
    return 1;
}

BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF c, UINT type)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        struct {
            POINTL p;
            COLORREF c;
            DWORD mode;
        } v{POINTL{x, y}, c, type};
        RecordStruct(dc, EMR_EXTFLOODFILL, v);
        AddBounds(dc, QRectF(dc->toDevice(x, y), QSizeF(1, 1)));
        return 1;
    }
    // Flood fills read the pixels already drawn, so only image devices can do them.
    if (dc->kind != DeviceContext::Kind::Image || !dc->image || !dc->raster)
        return 0;
    const GdiObject* b = dc->st.brush.get();
    if (!b || b->brushStyle == BS_NULL)
        return 0;
    QImage& img = *dc->image;
    const QPointF startF = dc->toDevice(x, y);
    const QPoint start(ClampCoord(startF.x()), ClampCoord(startF.y()));
    if (!img.rect().contains(start))
        return 0;
    QRgb ref = ToQColor(c).rgb() & 0xFFFFFF;
    auto inside = [&](QRgb px) {
        px &= 0xFFFFFF;
        return type == 1 /* FLOODFILLSURFACE */ ? px == ref : px != ref;
    };
    if (!inside(img.pixel(start)))
        return 0;
    const int w = img.width(), h = img.height();
    // The clip as a mask of pixel centres, drawn once: testing the clip path pixel by pixel
    // costs its whole outline for every pixel.
    std::optional<QImage> clipMask;
    if (auto clip = dc->effectiveClip()) {
        clipMask.emplace(img.size(), QImage::Format_Alpha8);
        clipMask->fill(0);
        QPainter mp(&*clipMask);
        mp.fillPath(*clip, QColor(0, 0, 0, 255));
    }
    const auto fillable = [&](int px, int py) {
        return inside(img.pixel(px, py)) && (!clipMask || clipMask->constScanLine(py)[px]);
    };
    if (!fillable(start.x(), start.y()))
        return 0;
    // Scanline fill: one byte of mark per pixel and a stack of span seeds, so the work and the
    // memory stay in proportion to the image whatever shape the area has.
    std::vector<uint8_t> marked(size_t(w) * size_t(h), 0);
    std::vector<std::pair<int, int>> seeds{{start.x(), start.y()}};
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        uint8_t* row = marked.data() + size_t(sy) * size_t(w);
        if (row[sx] || !fillable(sx, sy))
            continue;
        int l = sx, r = sx;
        while (l > 0 && !row[l - 1] && fillable(l - 1, sy))
            --l;
        while (r + 1 < w && !row[r + 1] && fillable(r + 1, sy))
            ++r;
        std::fill(row + l, row + r + 1, uint8_t(1));
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* nrow = marked.data() + size_t(ny) * size_t(w);
            bool inRun = false;
            for (int xx = l; xx <= r; ++xx) {
                const bool open = !nrow[xx] && fillable(xx, ny);
                if (open && !inRun)
                    seeds.emplace_back(xx, ny);
                inRun = open;
            }
        }
    }
    bool visible = false;
    QBrush brush = MakeQBrush(dc, b, visible);
    QPainter* p = dc->painter;
    ApplyClip(dc);
    // The marked pixels as rows of runs, painted a batch of rows at a time.
    std::vector<QRect> runs;
    const auto flush = [&] {
        if (runs.empty())
            return;
        QRegion area;
        area.setRects(runs.data(), int(runs.size()));
        p->save();
        p->setClipRegion(area, Qt::IntersectClip);
        p->fillRect(area.boundingRect(), brush);
        p->restore();
        runs.clear();
    };
    for (int yy = 0; yy < h; ++yy) {
        const uint8_t* row = marked.data() + size_t(yy) * size_t(w);
        for (int xx = 0; xx < w;) {
            if (!row[xx]) {
                ++xx;
                continue;
            }
            const int x0 = xx;
            while (xx < w && row[xx])
                ++xx;
            runs.emplace_back(x0, yy, xx - x0, 1);
        }
        if (runs.size() >= 65536)
            flush();
    }
    flush();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Paths

BOOL BeginPath(HDC dc)
{
    if (!dc)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_BEGINPATH, nullptr, 0);
    dc->st.inPath = true;
    dc->st.hasPath = false;
    dc->st.path = QPainterPath();
    dc->st.path.moveTo(dc->toDevice(dc->st.cur.x(), dc->st.cur.y()));
    return 1;
}

BOOL EndPath(HDC dc)
{
    if (!dc || !dc->st.inPath)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_ENDPATH, nullptr, 0);
    dc->st.inPath = false;
    dc->st.hasPath = true;
    return 1;
}

BOOL AbortPath(HDC dc)
{
    if (!dc)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_ABORTPATH, nullptr, 0);
    dc->st.inPath = false;
    dc->st.hasPath = false;
    dc->st.path = QPainterPath();
    return 1;
}

BOOL CloseFigure(HDC dc)
{
    if (!dc || !dc->st.inPath)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_CLOSEFIGURE, nullptr, 0);
    dc->st.path.closeSubpath();
    return 1;
}

static bool takePath(HDC dc, QPainterPath& out)
{
    // A path still open is closed implicitly, as GDI does for records that use it.
    if (dc->st.inPath) {
        dc->st.inPath = false;
        dc->st.hasPath = true;
    }
    if (!dc->st.hasPath)
        return false;
    out = dc->st.path;
    dc->st.hasPath = false;
    dc->st.path = QPainterPath();
    return true;
}

// The path with every figure closed, as filling and clipping take it.
static QPainterPath closedFigures(const QPainterPath& p)
{
    QPainterPath closed;
    for (const QPolygonF& poly : p.toSubpathPolygons())
        closed.addPolygon(poly), closed.closeSubpath();
    return closed;
}

static BOOL usePath(HDC dc, DWORD type, bool fill, bool stroke)
{
    if (!dc)
        return 0;
    QPainterPath p;
    bool ok = takePath(dc, p);
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        recordBounded(dc, type, p.boundingRect(), nullptr, 0);
    }
    if (!ok)
        return 0;
    if (fill) {
        const QPainterPath closed = closedFigures(p);
        if (stroke) {
            PaintPath(dc, closed, true, false);
            PaintPath(dc, p, false, true);
        } else {
            PaintPath(dc, closed, true, false);
        }
    } else {
        PaintPath(dc, p, false, true);
    }
    return 1;
}

BOOL FillPath(HDC dc)
{
    return usePath(dc, EMR_FILLPATH, true, false);
}
BOOL StrokePath(HDC dc)
{
    return usePath(dc, EMR_STROKEPATH, false, true);
}
BOOL StrokeAndFillPath(HDC dc)
{
    return usePath(dc, EMR_STROKEANDFILLPATH, true, true);
}

BOOL FlattenPath(HDC dc)
{
    if (!dc || !dc->st.hasPath)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_FLATTENPATH, nullptr, 0);
    QPainterPath flat;
    for (const QPolygonF& poly : dc->st.path.toSubpathPolygons())
        flat.addPolygon(poly);
    dc->st.path = flat;
    return 1;
}

BOOL WidenPath(HDC dc)
{
    if (!dc || !dc->st.hasPath)
        return 0;
    if (dc->rec)
        dc->rec->Record(EMR_WIDENPATH, nullptr, 0);
    bool visible = false;
    QPen pen = MakeQPen(dc, visible);
    QPainterPathStroker s(pen);
    dc->st.path = s.createStroke(dc->st.path).simplified();
    return 1;
}

BOOL SelectClipPath(HDC dc, int mode)
{
    if (!dc || mode < RGN_AND || mode > RGN_COPY)
        return 0;
    QPainterPath p;
    bool ok = takePath(dc, p);
    if (dc->rec)
        RecordStruct(dc, EMR_SELECTCLIPPATH, DWORD(mode));
    if (!ok)
        return 0;
    QPainterPath closed = closedFigures(p);
    closed.setFillRule(dc->st.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    closed = closed.simplified();
    QPainterPath big;
    big.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
    QPainterPath cur = dc->st.clip ? *dc->st.clip : big;
    switch (mode) {
    case RGN_AND: dc->st.clip = cur.intersected(closed); break;
    case RGN_OR: dc->st.clip = dc->st.clip ? cur.united(closed) : cur; break;
    case RGN_XOR: dc->st.clip = cur.subtracted(closed).united(closed.subtracted(cur)); break;
    case RGN_DIFF: dc->st.clip = cur.subtracted(closed); break;
    case RGN_COPY: dc->st.clip = closed; break;
    }
    dc->clipApplied = false;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Regions (FillRgn and friends take logical units)

static std::vector<uint8_t> regionPayload(const QRegion& rg)
{
    RGNDATAHEADER h;
    h.nCount = DWORD(rg.rectCount());
    h.nRgnSize = h.nCount * sizeof(RECTL);
    QRect b = rg.boundingRect();
    if (!rg.isEmpty())
        h.rcBound = RECTL{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    std::vector<uint8_t> v(sizeof h + h.nRgnSize);
    std::memcpy(v.data(), &h, sizeof h);
    size_t off = sizeof h;
    for (const QRect& r : rg) {
        RECTL rl{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        std::memcpy(v.data() + off, &rl, sizeof rl);
        off += sizeof rl;
    }
    return v;
}

static QPainterPath regionDevicePath(HDC dc, const QRegion& rg)
{
    QPainterPath p;
    p.addRegion(rg);
    return dc->fullTransform().map(p);
}

// A region record that carries nothing but the region (its size, then its RGNDATA).
static void recordRegion(HDC dc, DWORD type, const QRegion& rg, const QPainterPath& devicePath)
{
    dc->rec->SyncTransform(dc);
    auto v = regionPayload(rg);
    std::vector<uint8_t> rest(4 + v.size());
    DWORD cb = DWORD(v.size());
    std::memcpy(rest.data(), &cb, 4);
    std::memcpy(rest.data() + 4, v.data(), v.size());
    recordBounded(dc, type, devicePath.boundingRect(), rest.data(), rest.size());
}

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush)
{
    ObjPtr r = LookupObject(rgn), b = LookupObject(brush);
    if (!dc || !r || r->kind != ObjKind::Region || !b || b->kind != ObjKind::Brush)
        return 0;
    QPainterPath p = regionDevicePath(dc, r->region);
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        // The brush needs a handle in the recording; selecting it makes one.
        ObjPtr old = dc->st.brush;
        SelectObject(dc, brush);
        auto v = regionPayload(r->region);
        std::vector<uint8_t> rest(8 + v.size());
        DWORD cb = DWORD(v.size()), ih = 0;
        std::memcpy(rest.data(), &cb, 4);
        std::memcpy(rest.data() + 4, &ih, 4); // patched by the recorder to the brush's index
        std::memcpy(rest.data() + 8, v.data(), v.size());
        recordBounded(dc, EMR_FILLRGN, p.boundingRect(), rest.data(), rest.size());
        SelectObject(dc, old.get());
        return 1;
    }
    ObjPtr keep = dc->st.brush;
    dc->st.brush = b;
    PaintPath(dc, p, true, false);
    dc->st.brush = keep;
    return 1;
}

BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h)
{
    ObjPtr r = LookupObject(rgn), b = LookupObject(brush);
    if (!dc || !r || r->kind != ObjKind::Region || !b || b->kind != ObjKind::Brush)
        return 0;
    if (dc->rec)
        return FillRgn(dc, rgn, brush); // approximate in recordings: rare
    QRegion inner = r->region;
    QRegion shrunk = inner;
    // A frame is the region minus the region shrunk by w/h on each side.
    QRegion acc = inner;
    for (int dx : {-w, w})
        acc = acc.intersected(inner.translated(dx, 0));
    for (int dy : {-h, h})
        acc = acc.intersected(inner.translated(0, dy));
    shrunk = acc;
    QPainterPath p = regionDevicePath(dc, inner.subtracted(shrunk));
    ObjPtr keep = dc->st.brush;
    dc->st.brush = b;
    PaintPath(dc, p, true, false);
    dc->st.brush = keep;
    return 1;
}

BOOL InvertRgn(HDC dc, HRGN rgn)
{
    ObjPtr r = LookupObject(rgn);
    if (!dc || !r || r->kind != ObjKind::Region)
        return 0;
    QPainterPath p = regionDevicePath(dc, r->region);
    if (dc->rec) {
        recordRegion(dc, EMR_INVERTRGN, r->region, p);
        return 1;
    }
    if (!isDrawing(dc) || !dc->raster)
        return 1;
    ApplyClip(dc);
    dc->painter->setCompositionMode(QPainter::RasterOp_NotDestination);
    dc->painter->fillPath(p, Qt::black);
    dc->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return 1;
}

BOOL PaintRgn(HDC dc, HRGN rgn)
{
    ObjPtr r = LookupObject(rgn);
    if (!dc || !r || r->kind != ObjKind::Region)
        return 0;
    QPainterPath p = regionDevicePath(dc, r->region);
    if (dc->rec) {
        recordRegion(dc, EMR_PAINTRGN, r->region, p);
        return 1;
    }
    PaintPath(dc, p, true, false);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

std::optional<QImage> DecodeDib(HDC dc, const uint8_t* bmi, size_t bmiSize, const uint8_t* bits,
                                size_t bitsSize, UINT usage, uint32_t flags,
                                const DibWindow* window)
{
    const GdiObject* pal = dc ? dc->st.palette.get() : nullptr;
    if (usage == DIB_PAL_COLORS && pal && pal->stockIndex < 0 && !pal->palette.empty()) {
        auto h = ReadDibHeader(bmi, bmiSize, usage);
        if (!h)
            return std::nullopt;
        std::vector<uint8_t> info(bmi, bmi + h->ColorTableOffset);
        for (uint32_t i = 0; i < h->ColorCount; ++i) {
            uint16_t idx = 0;
            std::memcpy(&idx, bmi + h->ColorTableOffset + size_t(i) * 2, 2);
            const PALETTEENTRY& e = pal->palette[idx < pal->palette.size() ? idx : 0];
            info.insert(info.end(), {e.peBlue, e.peGreen, e.peRed, 0});
        }
        return DibToImage(info.data(), info.size(), bits, bitsSize, DIB_RGB_COLORS, flags, window);
    }
    return DibToImage(bmi, bmiSize, bits, bitsSize, usage, flags, window);
}

namespace {

bool ropUsesSource(DWORD rop)
{
    DWORD r = (rop >> 16) & 0xFF;
    return ((r >> 2) & 0x33) != (r & 0x33);
}

/// Image source combined with the brush colour for MERGECOPY (P and S).
QImage andWithColor(const QImage& src, QColor c)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = line[x];
            line[x] = qRgba(qRed(p) & c.red(), qGreen(p) & c.green(), qBlue(p) & c.blue(), qAlpha(p));
        }
    }
    return img;
}

/// For devices without raster operations: the pixels that leave the destination unchanged
/// under the operation become transparent (white for AND, black for OR and XOR).
QImage keyOut(const QImage& src, QRgb key)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    return img;
}

void drawImageMapped(HDC dc, const QTransform& imgToDevice, const QImage& img,
                     QPainter::CompositionMode mode)
{
    QPainter* p = dc->painter;
    ApplyClip(dc);
    p->save();
    p->setCompositionMode(mode);
    p->setTransform(imgToDevice);
    p->setRenderHint(QPainter::SmoothPixmapTransform, dc->st.stretchMode != COLORONCOLOR ||
                                                           true);
    p->drawImage(QPointF(0, 0), img);
    p->restore();
}

} // namespace

BOOL StretchImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage* src,
                  int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop)
{
    if (!dc)
        return 0;
    QTransform full = dc->fullTransform();
    QPolygonF destPoly = full.map(QPolygonF(QRectF(xDest, yDest, wDest, hDest)));
    QRectF devRect = destPoly.boundingRect();
    bool usesSource = ropUsesSource(rop);
    if (usesSource && (!src || src->isNull()))
        return 0;
    if (!isDrawing(dc)) {
        AddBounds(dc, devRect);
        return 1;
    }
    QPainter* p = dc->painter;
    auto fillDest = [&](const QBrush& b, QPainter::CompositionMode m) {
        ApplyClip(dc);
        QPainterPath path;
        path.addPolygon(destPoly);
        p->setCompositionMode(dc->raster ? m : QPainter::CompositionMode_SourceOver);
        p->fillPath(path, b);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    if (!usesSource) {
        bool visible = false;
        QBrush brush = MakeQBrush(dc, dc->st.brush.get(), visible);
        switch (rop) {
        case BLACKNESS: fillDest(Qt::black, QPainter::CompositionMode_SourceOver); return 1;
        case WHITENESS: fillDest(Qt::white, QPainter::CompositionMode_SourceOver); return 1;
        case DSTINVERT:
            if (dc->raster)
                fillDest(Qt::black, QPainter::RasterOp_NotDestination);
            return 1;
        case 0x00AA0029: return 1; // destination unchanged
        case PATINVERT:
            if (visible)
                fillDest(brush, QPainter::RasterOp_SourceXorDestination);
            return 1;
        default:
            if (visible)
                fillDest(brush, QPainter::CompositionMode_SourceOver);
            return 1;
        }
    }
    // Source rectangle inside the image; a rectangle that misses it takes the whole image. Its
    // edges are found in wide integers: x + w of a crafted record does not fit an int.
    const auto edge = [](qint64 v) { return int(std::clamp<qint64>(v, -kCoordLimit, kCoordLimit)); };
    QRect srcRect(QPoint(edge(xSrc), edge(ySrc)),
                  QPoint(edge(qint64(xSrc) + wSrc - 1), edge(qint64(ySrc) + hSrc - 1)));
    srcRect = srcRect.normalized();
    QRect clipped = srcRect.intersected(src->rect());
    if (clipped.isEmpty()) {
        srcRect = src->rect();
        clipped = srcRect;
    }
    if (wSrc == 0 || hSrc == 0)
        return 0;
    QImage part = src->copy(clipped);
    // Image pixel (u, v) of the part -> logical destination, then -> device.
    double sx = double(wDest) / wSrc, sy = double(hDest) / hSrc;
    double ox = xDest + (clipped.left() - xSrc) * sx, oy = yDest + (clipped.top() - ySrc) * sy;
    if (wSrc < 0 || hSrc < 0) {
        // Negative source extents mirror; rare, handled through the sign of the scale.
        ox = xDest + (wSrc < 0 ? (xSrc - clipped.right() - 1) * -sx : (clipped.left() - xSrc) * sx);
        oy = yDest + (hSrc < 0 ? (ySrc - clipped.bottom() - 1) * -sy : (clipped.top() - ySrc) * sy);
    }
    QTransform imgToLogical(sx, 0, 0, sy, ox, oy);
    QTransform imgToDevice = imgToLogical * full;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    QImage img = part;
    switch (rop) {
    case SRCCOPY: img = part.convertToFormat(QImage::Format_RGB32); break;
    case SRCPAINT:
        if (dc->raster)
            mode = QPainter::RasterOp_SourceOrDestination, img = part.convertToFormat(QImage::Format_RGB32);
        else
            img = keyOut(part, qRgb(0, 0, 0));
        break;
    case SRCAND:
        if (dc->raster)
            mode = QPainter::RasterOp_SourceAndDestination, img = part.convertToFormat(QImage::Format_RGB32);
        else
            img = keyOut(part, qRgb(255, 255, 255));
        break;
    case SRCINVERT:
        if (dc->raster)
            mode = QPainter::RasterOp_SourceXorDestination, img = part.convertToFormat(QImage::Format_RGB32);
        else
            img = keyOut(part, qRgb(0, 0, 0));
        break;
    case SRCERASE:
        if (dc->raster)
            mode = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case NOTSRCCOPY:
        img = part.convertToFormat(QImage::Format_RGB32);
        img.invertPixels();
        break;
    case NOTSRCERASE:
        if (dc->raster)
            mode = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case MERGECOPY: {
        const GdiObject* b = dc->st.brush.get();
        img = andWithColor(part, b && b->brushStyle == BS_SOLID ? ToQColor(b->color) : QColor(Qt::white));
        break;
    }
    case MERGEPAINT:
        if (dc->raster)
            mode = QPainter::RasterOp_NotSourceOrDestination;
        else
            img = keyOut(part, qRgb(255, 255, 255));
        break;
    default:
        img = part.convertToFormat(QImage::Format_RGB32);
        break;
    }
    drawImageMapped(dc, imgToDevice, img, mode);
    return 1;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop)
{
    if (!dc)
        return 0;
    if (dc->rec) {
        // No record of its own in this recorder: a brush-filled rectangle without a pen.
        if (rop == PATCOPY) {
            ObjPtr oldPen = dc->st.pen;
            SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, x, y, x + w + 1, y + h + 1);
            SelectObject(dc, oldPen.get());
        }
        return 1;
    }
    return StretchImage(dc, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

// A recording keeps the image with its alpha as a 32-bit top-down DIB in premultiplied form,
// the form GDI takes for AC_SRC_ALPHA; only the part of the source inside the image is stored.
static BOOL recordAlphaBlend(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage& src,
                             int xSrc, int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend)
{
    QRect r = QRect(xSrc, ySrc, wSrc, hSrc).intersected(src.rect());
    if (r.isEmpty())
        return 0;
    QImage part = src.copy(r).convertToFormat((blend.AlphaFormat & AC_SRC_ALPHA)
                                                  ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_RGB32);
    const double sx = double(wDest) / wSrc, sy = double(hDest) / hSrc;
    const int dx = int(std::lround(xDest + (r.left() - xSrc) * sx));
    const int dy = int(std::lround(yDest + (r.top() - ySrc) * sy));
    const int dw = int(std::lround(r.width() * sx)), dh = int(std::lround(r.height() * sy));
    dc->rec->SyncTransform(dc);
    BITMAPINFOHEADER bih{};
    bih.biWidth = part.width();
    bih.biHeight = -part.height();
    bih.biBitCount = 32;
    bih.biSizeImage = DWORD(part.bytesPerLine()) * DWORD(part.height());
    EMRSTRETCHBLT rec{};
    rec.b.xDest = dx;
    rec.b.yDest = dy;
    rec.b.cxDest = dw;
    rec.b.cyDest = dh;
    rec.b.dwRop = DWORD(blend.BlendOp) | (DWORD(blend.BlendFlags) << 8) |
                  (DWORD(blend.SourceConstantAlpha) << 16) | (DWORD(blend.AlphaFormat) << 24);
    rec.b.iUsageSrc = DIB_RGB_COLORS;
    rec.b.offBmiSrc = sizeof(EMRSTRETCHBLT);
    rec.b.cbBmiSrc = sizeof(BITMAPINFOHEADER);
    rec.b.offBitsSrc = rec.b.offBmiSrc + rec.b.cbBmiSrc;
    rec.b.cbBitsSrc = bih.biSizeImage;
    rec.cxSrc = part.width();
    rec.cySrc = part.height();
    QRectF dev = dc->fullTransform().mapRect(QRectF(dx, dy, dw, dh));
    QRect b = dev.toAlignedRect();
    rec.b.rclBounds = RECTL{b.left(), b.top(), b.right(), b.bottom()};
    std::vector<uint8_t> buf(rec.b.offBitsSrc + rec.b.cbBitsSrc - 8);
    std::memcpy(buf.data(), reinterpret_cast<uint8_t*>(&rec) + 8, sizeof rec - 8);
    std::memcpy(buf.data() + rec.b.offBmiSrc - 8, &bih, sizeof bih);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(buf.data() + rec.b.offBitsSrc - 8 + size_t(y) * part.bytesPerLine(),
                    part.constScanLine(y), part.bytesPerLine());
    dc->rec->Record(EMR_ALPHABLEND, buf.data(), buf.size());
    dc->rec->AddBounds(dev);
    return 1;
}

BOOL AlphaBlendImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage& src,
                     int xSrc, int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend)
{
    if (!dc || src.isNull() || wSrc <= 0 || hSrc <= 0)
        return 0;
    QTransform full = dc->fullTransform();
    if (dc->rec)
        return recordAlphaBlend(dc, xDest, yDest, wDest, hDest, src, xSrc, ySrc, wSrc, hSrc, blend);
    if (!isDrawing(dc)) {
        AddBounds(dc, full.mapRect(QRectF(xDest, yDest, wDest, hDest)));
        return 1;
    }
    QRect r = QRect(xSrc, ySrc, wSrc, hSrc).intersected(src.rect());
    if (r.isEmpty())
        return 0;
    QImage part = src.copy(r);
    if (!(blend.AlphaFormat & AC_SRC_ALPHA))
        part = part.convertToFormat(QImage::Format_RGB32);
    else if (part.format() != QImage::Format_ARGB32_Premultiplied) {
        // GDI takes the source as premultiplied.
        part = part.convertToFormat(QImage::Format_ARGB32);
        part.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        // Values above their alpha are not valid premultiplied data; clamp them.
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                int a = qAlpha(line[x]);
                line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                                std::min(qBlue(line[x]), a), a);
            }
        }
    }
    double sx = double(wDest) / wSrc, sy = double(hDest) / hSrc;
    QTransform imgToLogical(sx, 0, 0, sy, xDest + (r.left() - xSrc) * sx, yDest + (r.top() - ySrc) * sy);
    // The clip goes onto the painter before its state is saved: set inside, the restore below
    // would take it away again while the device context takes it as applied, and whatever is
    // drawn next would be clipped by the painter's previous clip (the last cell's, say).
    ApplyClip(dc);
    dc->painter->save();
    dc->painter->setOpacity(blend.SourceConstantAlpha / 255.0);
    drawImageMapped(dc, imgToLogical * full, part, QPainter::CompositionMode_SourceOver);
    dc->painter->restore();
    return 1;
}

BOOL TransparentBltImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage& src,
                         int xSrc, int ySrc, int wSrc, int hSrc, COLORREF transparent)
{
    if (!dc || src.isNull())
        return 0;
    QImage keyed = keyOut(src, ToQColor(transparent).rgb());
    if (!isDrawing(dc)) {
        AddBounds(dc, dc->fullTransform().mapRect(QRectF(xDest, yDest, wDest, hDest)));
        return 1;
    }
    BLENDFUNCTION b;
    b.AlphaFormat = AC_SRC_ALPHA;
    keyed = keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return AlphaBlendImage(dc, xDest, yDest, wDest, hDest, keyed, xSrc, ySrc, wSrc, hSrc, b);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* bmi, UINT usage,
                  DWORD rop, size_t bmiSize, size_t bitsSize)
{
    if (!dc || !bmi)
        return 0;
    auto* info = reinterpret_cast<const uint8_t*>(bmi);
    size_t infoLimit = bmiSize == SIZE_MAX ? 4096 + 256 * 4 : bmiSize;
    auto hdr = ReadDibHeader(info, infoLimit, usage);
    if (!hdr)
        return 0;
    size_t bitsLen = bitsSize == SIZE_MAX ? hdr->BitsSize : bitsSize;
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        EMRSTRETCHDIBITS r{};
        r.xDest = xDest;
        r.yDest = yDest;
        r.xSrc = xSrc;
        r.ySrc = ySrc;
        r.cxSrc = wSrc;
        r.cySrc = hSrc;
        r.offBmiSrc = sizeof(EMRSTRETCHDIBITS);
        r.cbBmiSrc = DWORD(hdr->InfoSize);
        r.offBitsSrc = DWORD(r.offBmiSrc + ((hdr->InfoSize + 3) & ~size_t(3)));
        r.cbBitsSrc = bits ? DWORD(bitsLen) : 0;
        r.iUsageSrc = usage;
        r.dwRop = rop;
        r.cxDest = wDest;
        r.cyDest = hDest;
        QRectF dev = dc->fullTransform().mapRect(QRectF(xDest, yDest, wDest, hDest));
        QRect b = ClampedAlignedRect(dev);
        r.rclBounds = RECTL{b.left(), b.top(), b.right(), b.bottom()};
        std::vector<uint8_t> buf(r.offBitsSrc + ((r.cbBitsSrc + 3) & ~3u) - 8);
        std::memcpy(buf.data(), reinterpret_cast<uint8_t*>(&r) + 8, sizeof r - 8);
        std::memcpy(buf.data() + r.offBmiSrc - 8, info, hdr->InfoSize);
        if (r.cbBitsSrc)
            std::memcpy(buf.data() + r.offBitsSrc - 8, bits, r.cbBitsSrc);
        dc->rec->Record(EMR_STRETCHDIBITS, buf.data(), buf.size());
        dc->rec->AddBounds(dev);
        return hSrc;
    }
    if (!ropUsesSource(rop))
        return StretchImage(dc, xDest, yDest, wDest, hDest, nullptr, 0, 0, 0, 0, rop) ? hSrc : 0;
    if (!bits)
        return 0;
    // The source rectangle of a bottom-up DIB counts rows from the bottom.
    const int top = ClampCoord(hdr->TopDown ? double(ySrc) : double(hdr->Height) - ySrc - hSrc);
    // A large bitmap drawn small is decoded at about the size it is drawn.
    std::optional<DibWindow> window;
    if (wSrc > 0 && hSrc > 0) {
        const QRect part = ClampedRect(xSrc, top, qint64(xSrc) + wSrc, qint64(top) + hSrc);
        const QRectF dev = dc->fullTransform().mapRect(QRectF(xDest, yDest, wDest, hDest));
        if (part.width() == wSrc && part.height() == hSrc
            && QRect(0, 0, hdr->Width, hdr->Height).contains(part))
            window = DibWindowFor(*hdr, part, dev.width(), dev.height());
    }
    auto img = DecodeDib(dc, info, hdr->InfoSize, static_cast<const uint8_t*>(bits), bitsLen, usage,
                         0, window ? &*window : nullptr);
    if (!img || img->isNull())
        return 0;
    const bool drawn = window ? StretchImage(dc, xDest, yDest, wDest, hDest, &*img, 0, 0,
                                             img->width(), img->height(), rop)
                              : StretchImage(dc, xDest, yDest, wDest, hDest, &*img, xSrc, top,
                                             wSrc, hSrc, rop);
    if (!drawn)
        return 0;
    return hSrc;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                      UINT usage, size_t bmiSize, size_t bitsSize)
{
    if (!dc || !bmi || !bits || w > (1u << 20) || h > (1u << 20))
        return 0;
    auto* info = reinterpret_cast<const uint8_t*>(bmi);
    size_t infoLimit = bmiSize == SIZE_MAX ? 4096 + 256 * 4 : bmiSize;
    auto hdr = ReadDibHeader(info, infoLimit, usage);
    if (!hdr || lines == 0)
        return 0;
    // Only `lines` scan lines from `startScan` are present: decode them as a bitmap of their
    // own by patching the height in a copy of the header.
    std::vector<uint8_t> patched(info, info + hdr->InfoSize);
    bool ok = false;
    UINT n = std::min<UINT>(lines, UINT(hdr->Height));
    if (hdr->HeaderSize >= 16 && hdr->HeaderSize != 12) {
        LONG hh = hdr->TopDown ? -LONG(n) : LONG(n);
        std::memcpy(patched.data() + 8, &hh, 4);
        ok = true;
    } else if (hdr->HeaderSize == 12) {
        uint16_t hh = uint16_t(n);
        std::memcpy(patched.data() + 6, &hh, 2);
        ok = true;
    }
    if (!ok)
        return 0;
    size_t bitsLen = bitsSize == SIZE_MAX ? hdr->Stride * n : bitsSize;
    auto img = DecodeDib(dc, patched.data(), patched.size(), static_cast<const uint8_t*>(bits),
                         bitsLen, usage);
    if (!img || img->isNull())
        return 0;
    const int top = ClampCoord(hdr->TopDown ? double(ySrc) - startScan
                                            : double(n) - (double(ySrc) - startScan) - double(h));
    if (dc->rec) {
        // Re-recorded as a stretch of the decoded picture.
        auto dib = ImageToDib(*img, 24);
        StretchDIBits(dc, xDest, yDest, int(w), int(h), xSrc, img->height() - top - int(h), int(w),
                      int(h), dib.Bits.data(), reinterpret_cast<const BITMAPINFO*>(dib.Info.data()),
                      DIB_RGB_COLORS, SRCCOPY, dib.Info.size(), dib.Bits.size());
        return int(n);
    }
    StretchImage(dc, xDest, yDest, int(w), int(h), &*img, xSrc, top, int(w), int(h), SRCCOPY);
    return int(n);
}

// ---------------------------------------------------------------------------------------------
// Gradients

BOOL GradientFill(HDC dc, const TRIVERTEX* v, DWORD nVertices, const void* mesh, DWORD nMesh,
                  DWORD mode)
{
    if (!dc || !v || !mesh || nVertices == 0 || nVertices > (1u << 20) || nMesh > (1u << 20))
        return 0;
    QTransform full = dc->fullTransform();
    auto col = [&](DWORD i) {
        return QColor(v[i].Red >> 8, v[i].Green >> 8, v[i].Blue >> 8);
    };
    if (dc->rec) {
        dc->rec->SyncTransform(dc);
        size_t meshSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
        std::vector<uint8_t> rest(12 + nVertices * sizeof(TRIVERTEX) + nMesh * meshSize);
        std::memcpy(rest.data(), &nVertices, 4);
        std::memcpy(rest.data() + 4, &nMesh, 4);
        std::memcpy(rest.data() + 8, &mode, 4);
        std::memcpy(rest.data() + 12, v, nVertices * sizeof(TRIVERTEX));
        std::memcpy(rest.data() + 12 + nVertices * sizeof(TRIVERTEX), mesh, nMesh * meshSize);
        QPolygonF poly;
        for (DWORD i = 0; i < nVertices; ++i)
            poly << full.map(QPointF(v[i].x, v[i].y));
        recordBounded(dc, EMR_GRADIENTFILL, poly.boundingRect(), rest.data(), rest.size());
        return 1;
    }
    if (!isDrawing(dc))
        return 1;
    ApplyClip(dc);
    QPainter* p = dc->painter;
    // Shading is paid per pixel, and a crafted record asks for the device thousands of times
    // over: past a budget the remaining shapes get their mean colour, and past a second one
    // they are left out. A real page covers its device a few times.
    const QRectF device(-1, -1, dc->widthPx + 2, dc->heightPx + 2);
    const int64_t deviceArea = int64_t(dc->widthPx + 2) * (dc->heightPx + 2);
    int64_t flatBudget = std::max(int64_t(1) << 28, 32 * deviceArea);
    auto mean = [&](std::initializer_list<DWORD> corners) {
        int r = 0, g = 0, b = 0;
        for (DWORD i : corners)
            r += col(i).red(), g += col(i).green(), b += col(i).blue();
        const int n = int(corners.size());
        return QColor(r / n, g / n, b / n);
    };
    // The part of a device polygon on the device: a huge figure, turned by the world transform,
    // would otherwise be rasterised whole.
    auto onDevice = [&](const QPolygonF& poly) {
        return device.contains(poly.boundingRect()) ? poly : poly.intersected(QPolygonF(device));
    };
    auto area = [](const QRectF& r) {
        return int64_t(std::ceil(r.width())) * int64_t(std::ceil(r.height()));
    };
    if (mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V) {
        // Qt shades a rectangle at device resolution, so its budget is counted in devices.
        int64_t budget = std::max(int64_t(1) << 24, 4 * deviceArea);
        auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
        for (DWORD i = 0; i < nMesh && flatBudget > 0; ++i) {
            DWORD a = rects[i].UpperLeft, b = rects[i].LowerRight;
            if (a >= nVertices || b >= nVertices)
                continue;
            QRectF lr = QRectF(QPointF(v[a].x, v[a].y), QPointF(v[b].x, v[b].y)).normalized();
            const QPolygonF shape = onDevice(full.map(QPolygonF(lr)));
            if (shape.isEmpty())
                continue;
            QPainterPath path;
            path.addPolygon(shape);
            const int64_t cost = area(shape.boundingRect());
            budget -= cost;
            if (budget < 0) {
                flatBudget -= cost;
                p->fillPath(path, mean({a, b}));
                continue;
            }
            QPointF s = QPointF(v[a].x, v[a].y);
            QPointF e = mode == GRADIENT_FILL_RECT_H ? QPointF(v[b].x, v[a].y) : QPointF(v[a].x, v[b].y);
            QLinearGradient g(full.map(s), full.map(e));
            g.setColorAt(0, col(a));
            g.setColorAt(1, col(b));
            p->fillPath(path, QBrush(g));
        }
        return 1;
    }
    if (mode != GRADIENT_FILL_TRIANGLE)
        return 0;
    auto* tris = static_cast<const GRADIENT_TRIANGLE*>(mesh);
    // A triangle is shaded into an image of at most 2048 x 2048 pixels, whatever the device.
    int64_t budget = int64_t(1) << 24;
    for (DWORD i = 0; i < nMesh && flatBudget > 0; ++i) {
        DWORD ia = tris[i].Vertex1, ib = tris[i].Vertex2, ic = tris[i].Vertex3;
        if (ia >= nVertices || ib >= nVertices || ic >= nVertices)
            continue;
        QPointF a = full.map(QPointF(v[ia].x, v[ia].y)), b = full.map(QPointF(v[ib].x, v[ib].y)),
                c = full.map(QPointF(v[ic].x, v[ic].y));
        QRectF bb = QPolygonF({a, b, c}).boundingRect().intersected(device);
        if (bb.isEmpty())
            continue;
        // Shade the triangle pixel by pixel (barycentric), capped so a huge one stays cheap.
        int w = std::min(2048, int(std::ceil(bb.width()))), h = std::min(2048, int(std::ceil(bb.height())));
        if (w <= 0 || h <= 0)
            continue;
        budget -= int64_t(w) * h;
        if (budget < 0) {
            flatBudget -= area(bb);
            QPainterPath tri;
            tri.addPolygon(onDevice(QPolygonF({a, b, c})));
            p->fillPath(tri, mean({ia, ib, ic}));
            continue;
        }
        double fx = bb.width() / w, fy = bb.height() / h;
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        double den = (b.y() - c.y()) * (a.x() - c.x()) + (c.x() - b.x()) * (a.y() - c.y());
        if (std::fabs(den) < 1e-9)
            continue;
        QColor ca = col(ia), cb = col(ib), cc = col(ic);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double px = bb.left() + (x + 0.5) * fx, py = bb.top() + (y + 0.5) * fy;
                double l1 = ((b.y() - c.y()) * (px - c.x()) + (c.x() - b.x()) * (py - c.y())) / den;
                double l2 = ((c.y() - a.y()) * (px - c.x()) + (a.x() - c.x()) * (py - c.y())) / den;
                double l3 = 1 - l1 - l2;
                if (l1 < -0.02 || l2 < -0.02 || l3 < -0.02)
                    continue;
                l1 = std::clamp(l1, 0.0, 1.0), l2 = std::clamp(l2, 0.0, 1.0), l3 = std::clamp(l3, 0.0, 1.0);
                int r = int(ca.red() * l1 + cb.red() * l2 + cc.red() * l3);
                int g = int(ca.green() * l1 + cb.green() * l2 + cc.green() * l3);
                int bl = int(ca.blue() * l1 + cb.blue() * l2 + cc.blue() * l3);
                line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(bl, 0, 255));
            }
        }
        p->save();
        p->setTransform(QTransform(fx, 0, 0, fy, bb.left(), bb.top()));
        p->drawImage(QPointF(0, 0), img);
        p->restore();
    }
    return 1;
}

} // namespace gdi
