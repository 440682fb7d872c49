#pragma once
// Documents as a word processor prints them, made with Qt's PDF writer: per page a heading, a
// coloured picture inside a clip path, a caption under it and, on request, a table of text.
// Header only; needs a QGuiApplication.

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>

namespace tw::test {

struct TWriterDoc {
    int Pages = 4;
    bool Pictures = true;   ///< a picture with a caption on every page
    int TableRows = 0;      ///< rows of a three-column table of text on every page
    QPageSize Size = QPageSize(QPageSize::A4);
};

/// Writes the document to AFile. Page n (from 1) reads "Heading n" and "Caption n".
inline bool MakeWriterPdf(const QString& AFile, const TWriterDoc& ADoc = {})
{
    QPdfWriter writer(AFile);
    writer.setPageSize(ADoc.Size);
    writer.setResolution(300);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QStringLiteral("Writer document"));
    QPainter p(&writer);
    if (!p.isActive())
        return false;
    const QRect page = writer.pageLayout().paintRectPixels(300);
    QImage picture(160, 120, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(255 * x / picture.width(), 60, 255 * y / picture.height(), 255));
    for (int n = 1; n <= ADoc.Pages; ++n) {
        if (n > 1)
            writer.newPage();
        // The whole page drawn under a clip, as word processors write their pages.
        QPainterPath pageClip;
        pageClip.addRect(QRectF(page).adjusted(20, 20, -20, -20));
        p.setClipPath(pageClip);
        QFont heading(QStringLiteral("DejaVu Sans"));
        heading.setPixelSize(page.width() / 25);
        heading.setBold(true);
        p.setFont(heading);
        p.setPen(QColor(20, 40, 120));
        p.drawText(QPointF(page.width() * 0.1, page.height() * 0.08), QStringLiteral("Heading %1").arg(n));
        int y = int(page.height() * 0.12);
        if (ADoc.Pictures) {
            const QRectF at(page.width() * 0.1, y, page.width() * 0.6, page.width() * 0.45);
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(at, 20, 20);
            p.setClipPath(clip, Qt::IntersectClip);
            p.drawImage(at, picture);
            p.restore();
            p.setClipPath(pageClip);
            QFont caption(QStringLiteral("DejaVu Sans"));
            caption.setPixelSize(page.width() / 45);
            p.setFont(caption);
            p.setPen(Qt::black);
            y = int(at.bottom() + page.width() / 30);
            p.drawText(QPointF(at.left(), y), QStringLiteral("Caption %1").arg(n));
            y += page.width() / 20;
        }
        QFont cellFont(QStringLiteral("Liberation Serif"));
        cellFont.setPixelSize(page.width() / 60);
        p.setFont(cellFont);
        p.setPen(Qt::black);
        const int rowH = page.width() / 40, colW = int(page.width() * 0.26);
        for (int r = 0; r < ADoc.TableRows; ++r) {
            for (int c = 0; c < 3; ++c) {
                const QRect cell(int(page.width() * 0.1) + c * colW, y + r * rowH, colW, rowH);
                p.drawRect(cell);
                p.drawText(cell.adjusted(8, 0, -8, 0), Qt::AlignVCenter,
                           QStringLiteral("Cell %1.%2 of page %3").arg(r + 1).arg(c + 1).arg(n));
            }
        }
    }
    return p.end();
}

} // namespace tw::test
