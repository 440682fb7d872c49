#pragma once
// Reads back a PDF made by a test with poppler-utils (pdfinfo, pdftotext).

#include <QImage>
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
/// One page (1-based) rendered at dpi (pdftoppm); a null image on failure.
QImage pdfRenderPage(const QString& path, int page, int dpi);

} // namespace tw::test
