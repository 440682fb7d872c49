#include "driver/U_EmfPaintDevice.h"

#include "platform/gdi/Emf.h"

#include <QBuffer>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <functional>
#include <cmath>
#include <optional>
#include <vector>

using namespace gdi;

namespace {

// Metafile coordinates are integers: every drawing is written in logical units of at least this
// many per device pixel, and a world transform takes them back, so curves and thin strokes keep
// their shape at any zoom.
constexpr double kUnitsPerPixel = 16;
// Logical coordinates stay well inside 32 bits even for absurd paths from damaged files.
constexpr double kCoordLimit = 1e9;
// Gradients are smooth: rasterised at this resolution they look the same at any zoom a page is
// shown or printed at, and a page-wide gradient stays a megabyte rather than twenty.
constexpr double kFillImageDpi = 150;
// Caps the image of a fill whose bounds run far off the page.
constexpr int kMaxFillImageSide = 4000;
// Opaque images from this many pixels on are stored as JPEG, at this quality.
constexpr qint64 kJpegPixels = 128 * 128;
constexpr int kJpegQuality = 90;
// The most pixels one image is recorded with: an A4 page at 600 dpi.
constexpr double kMaxImagePixels = 4960.0 * 7016.0;

double linearScale(const QTransform& t)
{
    return std::sqrt(std::max(t.m11() * t.m11() + t.m12() * t.m12(),
                              t.m21() * t.m21() + t.m22() * t.m22()));
}

LONG clampCoord(double v)
{
    if (!std::isfinite(v))
        return 0;
    return LONG(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

// Partial transparency laid over white paper: a metafile fill has no alpha.
QColor overWhite(QColor c, double opacity)
{
    const double a = std::clamp(c.alphaF() * opacity, 0.0, 1.0);
    auto mix = [a](int v) { return int(std::lround(255 - (255 - v) * a)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

COLORREF toColorRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

bool fullyOpaque(const QImage& AImage)
{
    const QImage argb = AImage.format() == QImage::Format_ARGB32_Premultiplied || AImage.format() == QImage::Format_ARGB32
                            ? AImage
                            : AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

class TEmfPaintEngine final : public QPaintEngine {
public:
    explicit TEmfPaintEngine(HDC dc) : QPaintEngine(AllFeatures), dc_(dc) {}

    /// Asked before each drawing; once it says stop, nothing more is recorded.
    std::function<bool()> StopRequested;
    bool Stopped() const { return stopped_; }
    ~TEmfPaintEngine() override { releaseObjects(); }

    bool begin(QPaintDevice*) override
    {
        SetGraphicsMode(dc_, GM_ADVANCED);
        SetMapMode(dc_, MM_TEXT);
        SetBkMode(dc_, TRANSPARENT);
        return true;
    }

    bool end() override
    {
        // Leave the recording with stock objects selected so nothing of ours stays in use.
        SelectObject(dc_, GetStockObject(BLACK_PEN));
        SelectObject(dc_, GetStockObject(WHITE_BRUSH));
        releaseObjects();
        return true;
    }

    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags f = state.state();
        if (f & DirtyTransform)
            transform_ = state.transform();
        if (f & DirtyPen)
            pen_ = state.pen();
        if (f & DirtyBrush)
            brush_ = state.brush();
        if (f & DirtyOpacity)
            opacity_ = state.opacity();
        if (f & DirtyClipEnabled) {
            clipEnabled_ = state.isClipEnabled();
            applyClip();
        }
        if (f & (DirtyClipPath | DirtyClipRegion)) {
            QPainterPath p;
            if (f & DirtyClipPath)
                p = state.clipPath();
            else
                p.addRegion(state.clipRegion());
            const QPainterPath dev = state.transform().map(p);
            switch (state.clipOperation()) {
            case Qt::NoClip: clip_.reset(); break;
            case Qt::ReplaceClip: clip_ = dev; break;
            case Qt::IntersectClip: clip_ = clip_ ? clip_->intersected(dev) : dev; break;
            }
            applyClip();
        }
    }

    void drawPath(const QPainterPath& path) override { draw(path, brush_, pen_); }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count < 2)
            return;
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        if (mode == PolylineMode) {
            draw(path, QBrush(Qt::NoBrush), pen_);
            return;
        }
        path.closeSubpath();
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        draw(path, brush_, pen_);
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags) override
    {
        drawImageAt(r, image, sr, transform_);
    }

    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
        // The base engine turns the glyphs into their outlines and fills them through drawPath.
        QPaintEngine::drawTextItem(p, textItem);
    }

private:
    // The world transform that takes integer logical units back to the user space of `t`;
    // returns the units per user unit, 0 when `t` flattens everything.
    double setWorld(const QTransform& t)
    {
        const double s = linearScale(t);
        if (!(s > 1e-12) || !std::isfinite(s))
            return 0;
        const double k = kUnitsPerPixel * s;
        const QTransform w = QTransform::fromScale(1 / k, 1 / k) * t;
        const XFORM x{float(w.m11()), float(w.m12()), float(w.m21()), float(w.m22()),
                      float(w.dx()), float(w.dy())};
        SetWorldTransform(dc_, &x);
        return k;
    }

    // Writes `path` (user units times k) as the metafile's current path.
    void emitPath(const QPainterPath& path, double k)
    {
        BeginPath(dc_);
        std::vector<POINT> run;
        bool lines = true;
        auto flush = [&] {
            if (run.empty())
                return;
            if (lines)
                PolylineTo(dc_, run.data(), DWORD(run.size()));
            else
                PolyBezierTo(dc_, run.data(), DWORD(run.size()));
            run.clear();
        };
        QPointF start, last;
        bool open = false;
        auto closeIfReturned = [&] {
            if (open && last == start) {
                flush();
                CloseFigure(dc_);
            }
        };
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const POINT pt{clampCoord(e.x * k), clampCoord(e.y * k)};
            switch (e.type) {
            case QPainterPath::MoveToElement:
                flush();
                closeIfReturned();
                MoveToEx(dc_, pt.x, pt.y, nullptr);
                start = last = QPointF(e.x, e.y);
                open = true;
                break;
            case QPainterPath::LineToElement:
                if (!lines)
                    flush();
                lines = true;
                run.push_back(pt);
                last = QPointF(e.x, e.y);
                break;
            case QPainterPath::CurveToElement:
                if (lines)
                    flush();
                lines = false;
                run.push_back(pt);
                break;
            case QPainterPath::CurveToDataElement:
                run.push_back(pt);
                last = QPointF(e.x, e.y);
                break;
            }
        }
        flush();
        closeIfReturned();
        EndPath(dc_);
    }

    // A page is one call of the renderer: a cancel or a limit is heard here, between drawings.
    bool stopping()
    {
        if (!stopped_ && StopRequested && StopRequested())
            stopped_ = true;
        return stopped_;
    }

    void draw(const QPainterPath& path, const QBrush& brush, const QPen& pen)
    {
        if (path.isEmpty() || stopping())
            return;
        bool fill = brush.style() != Qt::NoBrush;
        const bool stroke = pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush;
        if (fill && brush.style() != Qt::SolidPattern) {
            fillRasterised(path, brush);
            fill = false;
        }
        if (fill && brush.color().alphaF() * opacity_ <= 0.002)
            fill = false;
        if (!fill && !stroke)
            return;
        const double k = setWorld(transform_);
        if (k == 0)
            return;
        SetPolyFillMode(dc_, path.fillRule() == Qt::WindingFill ? WINDING : ALTERNATE);
        if (fill)
            selectBrush(overWhite(brush.color(), opacity_));
        if (stroke && !selectPen(pen, k)) {
            if (!fill)
                return;
            emitPath(path, k);
            FillPath(dc_);
            return;
        }
        emitPath(path, k);
        if (fill && stroke)
            StrokeAndFillPath(dc_);
        else if (fill)
            FillPath(dc_);
        else
            StrokePath(dc_);
    }

    void selectBrush(const QColor& c)
    {
        const COLORREF ref = toColorRef(c);
        if (brush_obj_ && brushColor_ == ref)
            return;
        HBRUSH b = CreateSolidBrush(ref);
        SelectObject(dc_, b);
        if (brush_obj_)
            DeleteObject(brush_obj_);
        brush_obj_ = b;
        brushColor_ = ref;
    }

    // False when the pen draws nothing visible.
    bool selectPen(const QPen& pen, double k)
    {
        QColor c = pen.brush().style() == Qt::SolidPattern ? pen.color() : pen.brush().color();
        if (c.alphaF() * opacity_ <= 0.002)
            return false;
        c = overWhite(c, opacity_);
        const bool cosmetic = pen.isCosmetic() || pen.widthF() <= 0;
        const bool dashed = pen.style() != Qt::SolidLine;
        DWORD style = 0;
        DWORD width = 0;
        std::vector<DWORD> entries;
        if (cosmetic && !dashed) {
            style = PS_COSMETIC | PS_SOLID;
            width = 1;
        } else {
            // A cosmetic dashed pen is a geometric one of one device pixel: only geometric pens
            // carry their own dash lengths.
            const double scale = linearScale(transform_);
            const double w = cosmetic ? (scale > 0 ? std::max(1.0, pen.widthF()) / scale : 1.0)
                                      : pen.widthF();
            width = DWORD(std::clamp(std::lround(w * k), 1L, 1L << 30));
            style = PS_GEOMETRIC;
            switch (pen.capStyle()) {
            case Qt::SquareCap: style |= PS_ENDCAP_SQUARE; break;
            case Qt::RoundCap: style |= PS_ENDCAP_ROUND; break;
            default: style |= PS_ENDCAP_FLAT; break;
            }
            switch (pen.joinStyle()) {
            case Qt::RoundJoin: style |= PS_JOIN_ROUND; break;
            case Qt::BevelJoin: style |= PS_JOIN_BEVEL; break;
            default: style |= PS_JOIN_MITER; break;
            }
            if (dashed) {
                const QList<qreal> pattern = pen.dashPattern();
                for (qreal v : pattern)
                    entries.push_back(DWORD(std::clamp(std::lround(v * width), 1L, 1L << 30)));
                if (entries.size() > 16)
                    entries.resize(16);
                if (entries.size() % 2)
                    entries.pop_back();
            }
            style |= entries.empty() ? PS_SOLID : PS_USERSTYLE;
        }
        const COLORREF ref = toColorRef(c);
        if (pen_obj_ && penStyle_ == style && penWidth_ == width && penColor_ == ref &&
            penEntries_ == entries)
            return true;
        LOGBRUSH lb;
        lb.lbStyle = BS_SOLID;
        lb.lbColor = ref;
        HPEN p = ExtCreatePen(style, width, &lb, DWORD(entries.size()),
                              entries.empty() ? nullptr : entries.data());
        if (!p)
            return false;
        SelectObject(dc_, p);
        if (pen_obj_)
            DeleteObject(pen_obj_);
        pen_obj_ = p;
        penStyle_ = style;
        penWidth_ = width;
        penColor_ = ref;
        penEntries_ = entries;
        if (style & PS_JOIN_MITER)
            SetMiterLimit(dc_, float(std::max<qreal>(1, pen.miterLimit())), nullptr);
        return true;
    }

    // Gradients and patterns have no faithful metafile form: the fill is drawn by Qt at the
    // device resolution and kept as an image with alpha, clipped to the path by its alpha.
    void fillRasterised(const QPainterPath& path, const QBrush& brush)
    {
        if (stopping())
            return;
        QRectF dev = transform_.map(path).boundingRect();
        const QRectF page(0, 0, pageWidth_, pageHeight_);
        dev = dev.intersected(clip_ && clipEnabled_ ? clip_->boundingRect().intersected(page) : page);
        const QRect area = dev.toAlignedRect();
        if (area.isEmpty())
            return;
        double scale = std::min(1.0, kFillImageDpi / dpi_);
        const int side = int(std::max(area.width(), area.height()) * scale);
        if (side > kMaxFillImageSide)
            scale *= double(kMaxFillImageSide) / side;
        QImage img(std::max(1, int(area.width() * scale)), std::max(1, int(area.height() * scale)),
                   QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(transform_ * QTransform::fromTranslate(-area.left(), -area.top()) *
                           QTransform::fromScale(scale, scale));
            p.setOpacity(opacity_);
            p.fillPath(path, brush);
        }
        drawImageAt(QRectF(area), img, QRectF(img.rect()), QTransform());
    }

    void drawImageAt(const QRectF& r, const QImage& image, const QRectF& sr, const QTransform& t)
    {
        if (image.isNull() || r.isEmpty() || stopping())
            return;
        const double k = setWorld(t);
        if (k == 0)
            return;
        QRect src = sr.toAlignedRect().intersected(image.rect());
        if (src.isEmpty())
            return;
        // Only the part on the page is kept (for an image that is not turned), at no more pixels
        // than the page shows of it at its resolution: a photo of 30000 pixels square is
        // recorded at the page's few thousand.
        QRectF dest = r;
        const QRectF page(0, 0, pageWidth_, pageHeight_);
        const QRectF onDevice = t.mapRect(r);
        if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 && !onDevice.isEmpty()) {
            const QRectF seen = onDevice.intersected(page);
            if (seen.isEmpty())
                return;
            const double fx = src.width() / onDevice.width(), fy = src.height() / onDevice.height();
            const QRect crop = QRect(QPoint(int(std::floor(src.left() + (seen.left() - onDevice.left()) * fx)),
                                            int(std::floor(src.top() + (seen.top() - onDevice.top()) * fy))),
                                     QPoint(int(std::ceil(src.left() + (seen.right() - onDevice.left()) * fx)) - 1,
                                            int(std::ceil(src.top() + (seen.bottom() - onDevice.top()) * fy)) - 1))
                                   .intersected(src);
            if (crop.isEmpty())
                return;
            dest = QRectF(r.left() + (crop.left() - src.left()) * r.width() / src.width(),
                          r.top() + (crop.top() - src.top()) * r.height() / src.height(),
                          crop.width() * r.width() / src.width(), crop.height() * r.height() / src.height());
            src = crop;
        }
        const QRectF shown = t.mapRect(dest);
        QSize most(int(std::clamp(std::ceil(shown.width()), 1.0, 2.0 * std::max(pageWidth_, pageHeight_))),
                         int(std::clamp(std::ceil(shown.height()), 1.0, 2.0 * std::max(pageWidth_, pageHeight_))));
        // A turned image or a huge page: one image record never passes a page's worth.
        if (const double px = double(most.width()) * most.height(); px > kMaxImagePixels) {
            const double f = std::sqrt(kMaxImagePixels / px);
            most = QSize(std::max(1, int(most.width() * f)), std::max(1, int(most.height() * f)));
        }
        const int x = clampCoord(dest.x() * k), y = clampCoord(dest.y() * k);
        const int w = clampCoord(dest.width() * k), h = clampCoord(dest.height() * k);
        QImage part = src == image.rect() ? image : image.copy(src);
        if (part.width() > most.width() || part.height() > most.height()) {
            part = part.scaled(std::min(part.width(), most.width()), std::min(part.height(), most.height()),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (part.isNull())
                return;
        }
        src = part.rect();
        // An image with an alpha channel that covers all of itself (a gradient filling a
        // rectangle, most pictures) is an opaque one, which JPEG keeps small.
        if (part.hasAlphaChannel() && opacity_ >= 1 && fullyOpaque(part))
            part = part.convertToFormat(QImage::Format_RGB32);
        if (part.hasAlphaChannel() || opacity_ < 1) {
            BLENDFUNCTION bf;
            bf.AlphaFormat = part.hasAlphaChannel() ? AC_SRC_ALPHA : 0;
            bf.SourceConstantAlpha = BYTE(std::clamp(std::lround(opacity_ * 255), 0L, 255L));
            AlphaBlendImage(dc_, x, y, w, h, part, 0, 0, part.width(), part.height(), bf);
            return;
        }
        // A photo goes in as JPEG, which the page engine reads: a page of pictures stays a few
        // megabytes instead of a hundred.
        if (qint64(part.width()) * part.height() >= kJpegPixels) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            if (part.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", kJpegQuality)) {
                BITMAPINFOHEADER bih{};
                bih.biWidth = part.width();
                bih.biHeight = part.height(); // JPEG data is top-down by its own rule
                bih.biBitCount = 0;
                bih.biCompression = BI_JPEG;
                bih.biSizeImage = DWORD(jpeg.size());
                StretchDIBits(dc_, x, y, w, h, 0, 0, part.width(), part.height(), jpeg.constData(),
                              reinterpret_cast<const BITMAPINFO*>(&bih), DIB_RGB_COLORS, SRCCOPY,
                              sizeof bih, size_t(jpeg.size()));
                return;
            }
        }
        // A 24-bit top-down DIB: QImage rows are 4-byte aligned, as DIB rows are.
        const QImage bgr = part.convertToFormat(QImage::Format_BGR888);
        BITMAPINFOHEADER bih{};
        bih.biWidth = bgr.width();
        bih.biHeight = -bgr.height();
        bih.biBitCount = 24;
        bih.biSizeImage = DWORD(bgr.bytesPerLine()) * DWORD(bgr.height());
        StretchDIBits(dc_, x, y, w, h, 0, 0, bgr.width(), bgr.height(), bgr.constBits(),
                      reinterpret_cast<const BITMAPINFO*>(&bih), DIB_RGB_COLORS, SRCCOPY,
                      sizeof bih, bih.biSizeImage);
    }

    void applyClip()
    {
        SelectClipRgn(dc_, nullptr);
        if (!clip_ || !clipEnabled_)
            return;
        if (clip_->isEmpty()) {
            // Nothing may be drawn: an empty rectangle as the clip.
            HRGN none = CreateRectRgn(0, 0, 0, 0);
            SelectClipRgn(dc_, none);
            DeleteObject(none);
            return;
        }
        const double k = setWorld(QTransform());
        SetPolyFillMode(dc_, clip_->fillRule() == Qt::WindingFill ? WINDING : ALTERNATE);
        emitPath(*clip_, k);
        SelectClipPath(dc_, RGN_COPY);
    }

    void releaseObjects()
    {
        if (pen_obj_)
            DeleteObject(pen_obj_);
        if (brush_obj_)
            DeleteObject(brush_obj_);
        pen_obj_ = nullptr;
        brush_obj_ = nullptr;
    }

public:
    int pageWidth_ = 0, pageHeight_ = 0;
    int dpi_ = 96;

private:
    HDC dc_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    double opacity_ = 1;
    std::optional<QPainterPath> clip_;
    bool clipEnabled_ = true;
    HPEN pen_obj_ = nullptr;
    HBRUSH brush_obj_ = nullptr;
    COLORREF brushColor_ = 0, penColor_ = 0;
    DWORD penStyle_ = 0, penWidth_ = 0;
    std::vector<DWORD> penEntries_;
    bool stopped_ = false;
};

TEmfPaintDevice::TEmfPaintDevice(const QString& fileName, const QSizeF& pageSizePt, int dpi,
                                 const QString& description)
    : fileName_(fileName), pageSizePt_(pageSizePt), dpi_(std::max(1, dpi))
{
    pixels_ = QSize(std::max(1, int(std::lround(pageSizePt.width() * dpi_ / 72.0))),
                    std::max(1, int(std::lround(pageSizePt.height() * dpi_ / 72.0))));
    ref_ = CreateInfoDC(pixels_.width(), pixels_.height(), dpi_, dpi_);
    // The picture frame in 0.01 mm: the whole page, whatever is drawn on it.
    const RECT frame{0, 0, LONG(std::lround(pageSizePt.width() * 2540 / 72.0)),
                     LONG(std::lround(pageSizePt.height() * 2540 / 72.0))};
    dc_ = CreateEnhMetaFileW(ref_, fileName_, &frame, description);
    engine_ = std::make_unique<TEmfPaintEngine>(dc_);
    engine_->pageWidth_ = pixels_.width();
    engine_->pageHeight_ = pixels_.height();
    engine_->dpi_ = dpi_;
}

TEmfPaintDevice::~TEmfPaintDevice()
{
    if (!finished_ && dc_)
        FinishEnhMetaFile(dc_);
    engine_.reset();
    if (ref_)
        DeleteDC(ref_);
}

QPaintEngine* TEmfPaintDevice::paintEngine() const { return engine_.get(); }

void TEmfPaintDevice::SetStopRequested(std::function<bool()> AStop)
{
    engine_->StopRequested = std::move(AStop);
}

bool TEmfPaintDevice::Stopped() const { return engine_->Stopped(); }

quint64 TEmfPaintDevice::RecordedBytes() const { return dc_ ? gdi::RecordedBytes(dc_) : 0; }

bool TEmfPaintDevice::Finish(QString* error)
{
    if (finished_)
        return true;
    finished_ = true;
    if (!dc_) {
        if (error)
            *error = QStringLiteral("cannot start recording %1").arg(fileName_);
        return false;
    }
    const bool written = FinishEnhMetaFile(dc_);
    dc_ = nullptr;
    if (!written) {
        if (error)
            // The engine's reason names the file already.
            *error = GetLastEmfError().isEmpty() ? QStringLiteral("cannot write %1").arg(fileName_)
                                                 : GetLastEmfError();
        return false;
    }
    return true;
}

int TEmfPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return pixels_.width();
    case PdmHeight: return pixels_.height();
    case PdmWidthMM: return int(std::lround(pageSizePt_.width() * 25.4 / 72.0));
    case PdmHeightMM: return int(std::lround(pageSizePt_.height() * 25.4 / 72.0));
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi_;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    default: return 0;
    }
}
