#pragma once
// Reads back a PDF made by a test with poppler-utils (pdfinfo, pdftotext).

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace tw::test {

/// Page count from pdfinfo; -1 when the file is not a readable PDF.
int pdfPageCount(const QString& path);
/// Size of one page (1-based) in points; empty when unknown.
QSizeF pdfPageSize(const QString& path, int page);
/// The text of each page in order (pdftotext, pages split at form feeds), trimmed.
QStringList pdfPageTexts(const QString& path);
/// The text of one page (1-based) that lies inside an area given in points from the page's
/// top left corner, trimmed: where on a sheet a text was placed.
QString pdfPageTextIn(const QString& path, int page, const QRectF& area);
/// One page (1-based) rendered at dpi (pdftoppm); a null image on failure.
QImage pdfRenderPage(const QString& path, int page, int dpi);

} // namespace tw::test
