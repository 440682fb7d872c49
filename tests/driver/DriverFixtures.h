#pragma once
// PDFs as programs print them, made in the test with Qt's PDF writer, and the comparison of a
// page's thumbnail with poppler's own rendering of the same PDF page.

#include "platform/gdi/Emf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QStringList>

#include <poppler-qt6.h>

#include <cmath>
#include <memory>

namespace tw::test {

/// The lpadmin options with which the package's installation makes the "Tallowick" queue (each
/// "-o name=value" of the lpadmin command in `postinst`), so that a test's queue is made the
/// same way and a change to the package's queue is tried by the tests.
inline QStringList PackageQueueOptions(const QString& postinst)
{
    QFile f(postinst);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("lpadmin -p Tallowick"));
    if (at < 0)
        return {};
    QString command;
    for (const QString& line : text.mid(at).split(u'\n')) {
        command += line + u' ';
        if (!line.trimmed().endsWith(u'\\'))
            break;
    }
    QStringList options;
    const QStringList words = command.split(QChar(u' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == QLatin1String("-o"))
            options << QStringLiteral("-o") << words[i + 1];
    }
    return options;
}

/// Words printed on the pages of MakeTestPdf, one distinct word per page.
inline QStringList TestPdfWords() { return {"Quarterly", "Landscape", "Gradient"}; }

/// A three-page PDF: an A4 page with text in three fonts, thin, thick and dashed lines, filled
/// shapes and a photo-like image; an A4 landscape page with a clipped drawing and text; a
/// Letter page with a gradient, a half-transparent image and text.
inline bool MakeTestPdf(const QString& path)
{
    QPdfWriter w(path);
    w.setResolution(300);
    w.setTitle(QStringLiteral("Test report"));
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter p;
    if (!p.begin(&w))
        return false;
    const QStringList words = TestPdfWords();
    // Page 1.
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(28);
        p.setFont(f);
        p.drawText(QPointF(200, 400), words[0] + QStringLiteral(" report 2026"));
        QFont serif(QStringLiteral("Liberation Serif"));
        serif.setPointSizeF(12);
        p.setFont(serif);
        for (int i = 0; i < 12; ++i)
            p.drawText(QPointF(200, 600 + i * 70),
                       QStringLiteral("Line %1 of the body text, set in a serif face.").arg(i + 1));
        QFont mono(QStringLiteral("Liberation Mono"));
        mono.setPointSizeF(10);
        p.setFont(mono);
        p.drawText(QPointF(200, 1550), QStringLiteral("int main() { return 0; }"));
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(QPointF(200, 1650), QPointF(2300, 1650));
        p.setPen(QPen(QColor(200, 0, 0), 12));
        p.drawLine(QPointF(200, 1720), QPointF(2300, 1720));
        QPen dashed(QColor(0, 0, 160), 6, Qt::DashLine);
        p.setPen(dashed);
        p.drawLine(QPointF(200, 1800), QPointF(2300, 1800));
        p.setPen(QPen(Qt::black, 4));
        p.setBrush(QColor(30, 160, 60));
        p.drawRect(QRectF(200, 1900, 700, 500));
        p.setBrush(QColor(240, 180, 0));
        p.drawEllipse(QRectF(1100, 1900, 600, 600));
        QImage img(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 255 / 160, y * 255 / 120, 128));
        p.drawImage(QRectF(200, 2600, 960, 720), img);
    }
    // Page 2, landscape.
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    w.newPage();
    {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPointSizeF(36);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QPointF(300, 400), words[1] + QStringLiteral(" page"));
        p.save();
        QPainterPath clip;
        clip.addEllipse(QRectF(300, 600, 1200, 1200));
        p.setClipPath(clip);
        p.fillRect(QRectF(300, 600, 1200, 1200), QColor(0, 90, 200));
        p.setPen(QPen(Qt::white, 30));
        for (int i = 0; i < 8; ++i)
            p.drawLine(QPointF(300, 600 + i * 160), QPointF(1500, 600 + i * 160));
        p.restore();
        p.save();
        p.translate(2400, 1200);
        p.rotate(-30);
        p.setPen(QColor(120, 0, 120));
        p.drawText(QPointF(0, 0), QStringLiteral("Turned text"));
        p.restore();
    }
    // Page 3, Letter with a gradient and transparency.
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    w.newPage();
    {
        QLinearGradient g(QPointF(200, 300), QPointF(2300, 300));
        g.setColorAt(0, QColor(255, 0, 0));
        g.setColorAt(1, QColor(0, 0, 255));
        p.fillRect(QRectF(200, 300, 2100, 600), g);
        QImage dot(100, 100, QImage::Format_ARGB32);
        dot.fill(Qt::transparent);
        {
            QPainter d(&dot);
            d.setRenderHint(QPainter::Antialiasing);
            d.setBrush(QColor(0, 120, 0, 200));
            d.setPen(Qt::NoPen);
            d.drawEllipse(QRectF(5, 5, 90, 90));
        }
        p.drawImage(QRectF(300, 1100, 800, 800), dot);
        QFont f(QStringLiteral("Carlito"));
        f.setPointSizeF(24);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QPointF(300, 2200), words[2] + QStringLiteral(" and a green dot"));
    }
    return p.end();
}

/// Pearson correlation of the gray levels of two images scaled to `a`'s size; -2 when either
/// is null.
inline double GrayCorrelation(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return -2;
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = double(ga.width()) * ga.height();
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* la = ga.constScanLine(y);
        const uchar* lb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) {
            const double va = la[x], vb = lb[x];
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    }
    const double cov = sab - sa * sb / n;
    const double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    if (var > 0)
        return cov / std::sqrt(var);
    // A flat image (a blank page) matches only another flat image of the same shade.
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va <= 0 && vb <= 0 && std::fabs(sa - sb) / n < 1 ? 1 : 0;
}

/// Poppler's own rendering (its Splash renderer, not ours) of one page (0-based), `width`
/// pixels wide, on white.
inline QImage PopplerPage(const QString& pdf, int index, int width)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
    if (!doc)
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page = doc->page(index);
    if (!page)
        return {};
    const double dpi = width * 72.0 / page->pageSizeF().width();
    return page->renderToImage(dpi, dpi);
}

/// The original page and the thumbnail side by side, for looking at them.
inline QImage SideBySide(const QImage& original, const QImage& thumbnail)
{
    const QImage t = thumbnail.scaled(original.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(original.width() * 2 + 12, original.height(), QImage::Format_RGB32);
    out.fill(QColor(128, 128, 128));
    QPainter p(&out);
    p.drawImage(0, 0, original);
    p.drawImage(original.width() + 12, 0, t);
    return out;
}

} // namespace tw::test
