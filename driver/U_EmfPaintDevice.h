#pragma once
// A paint device whose painting becomes an enhanced metafile: anything that draws with QPainter
// (here: poppler's renderer of PDF pages) is recorded as GDI records through platform/gdi's
// recording device context - paths, fills, strokes, clips and bitmaps - so that the program
// sees real vector pages.
//
// Glyphs arrive as glyph runs of the document's own embedded fonts, which carry no character
// codes and exist nowhere on the machine: they are recorded as filled outlines, which keeps
// every page drawn exactly as the original. Colours with partial transparency are laid over
// white paper (metafile fills have no alpha); images keep their alpha (alpha-blend records);
// gradient and pattern fills are rasterised at the device resolution.
//
// Images are kept at no more pixels than the page shows of them, opaque ones as JPEG; the page
// goes to its file as it is recorded.
//
// One device records one page; it is used by one thread at a time.

#include "platform/gdi/Gdi.h"

#include <QPaintDevice>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class TEmfPaintEngine;

class TEmfPaintDevice : public QPaintDevice {
public:
    /// Records a page of `pageSizePt` (points, 1/72 inch) at `dpi` device pixels per inch into
    /// `fileName` (written by Finish). `description` is the metafile's "app\0title\0\0" text.
    TEmfPaintDevice(const QString& fileName, const QSizeF& pageSizePt, int dpi,
                    const QString& description = QString());
    ~TEmfPaintDevice() override;
    TEmfPaintDevice(const TEmfPaintDevice&) = delete;
    TEmfPaintDevice& operator=(const TEmfPaintDevice&) = delete;

    QPaintEngine* paintEngine() const override;

    /// Ends the recording (after the painter has ended) and writes the file. False, with the
    /// reason in `error`, when the recording could not start or the file could not be written.
    bool Finish(QString* error = nullptr);

    /// Asked before each drawing of the page (the renderer draws a page in one call); once it
    /// answers true nothing more is recorded and Stopped() tells so.
    void SetStopRequested(std::function<bool()> AStop);
    bool Stopped() const;
    /// Bytes of the page recorded so far (it goes to its file as it is made).
    quint64 RecordedBytes() const;

    /// Page size in device pixels, and the resolution.
    QSize PixelSize() const { return pixels_; }
    int Resolution() const { return dpi_; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QString fileName_;
    QSizeF pageSizePt_;
    QSize pixels_;
    int dpi_;
    gdi::HDC ref_ = nullptr;
    gdi::HDC dc_ = nullptr;
    std::unique_ptr<TEmfPaintEngine> engine_;
    bool finished_ = false;
};
