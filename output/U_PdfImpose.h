#pragma once
// Sheets made from a job's own PDF: its pages chosen, put 1, 2 or 4 to a sheet, and given the
// grayscale and ink-saving look, with the pages' own content kept as PDF content (form
// XObjects that reference it), so that text stays text and the file stays close to the
// original's size. The page engine's EMF sheets (U_PdfOutput's converter route) serve jobs
// without a PDF of their own.
//
// Threads: any thread; each call works on its own documents.

#include "spool/U_EmfHelper.h"

#include <QList>
#include <QString>

/// How the sheets are laid out.
struct TImposeLayout {
    int PagesPerSheet = 1;       ///< 1, 2 or 4
    int PaperWidth = 0;          ///< 0.1 mm, upright; 0: the first page's own size
    int PaperLength = 0;
    TColorSettings Colors;       ///< grayscale and ink saving
};

/// The number of pages of a PDF file; 0 when it cannot be read (or has none).
int PdfPageCount(const QString& AFileName, QString* AError = nullptr);

/// Writes ATarget from the pages APages (0-based, in order) of ASource. One page a sheet keeps
/// every page as it is (its size, turn, links); 2 or 4 a sheet put the pages into the cells of
/// a sheet of the layout's paper - a sheet's orientation follows its first page as the printed
/// sheets do, a page of the other shape than its cell is turned and every page is fitted into
/// its cell and centred, never stretched. Grayscale leaves every colour gray, ink saving lays a
/// veil of white over the sheet. ATarget is written through a file beside it and replaced only
/// when complete. False with the reason when the source cannot be read, a page number is
/// outside it, or the file cannot be written.
bool ImposePdf(const QString& ASource, const QString& ATarget, const QList<int>& APages,
               const TImposeLayout& ALayout, QString* AError = nullptr);
