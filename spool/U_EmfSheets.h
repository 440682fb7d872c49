#pragma once
// Sheet geometry and sheet metafiles (part of the EMF helper module, U_EmfHelper): where page k
// of a sheet goes when 1, 2 or 4 pages share it, the turn of a page whose orientation differs
// from the sheet's, and the recording of a whole sheet as a new EMF file whose reference device
// is the product's own printer queue.
//
// Threads: the geometry routines are pure. CreatePrinterEmf / FreePrinterEmf may be called from
// any thread; each recording keeps its own reference device, so sheets may be made one after the
// other or side by side.

#include "platform/gdi/Emf.h"

#include <QString>

#include <stdexcept>

/// Raised by GetSubPageRect for a pages-per-sheet value the output paths do not lay out.
class ESheetLayoutError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The cell of page Position (from 1) on a sheet of PagesPerSheet pages (1, 2 or 4). Landscape:
/// the sheet is landscape, so two pages stand side by side; on a portrait sheet one above the
/// other; four fill the quadrants row by row. Neighbouring cells keep a gap of 2 units at the
/// middle of the sheet. The cells lie inside Sheet wherever it starts (the physical page of a
/// printer starts left of and above the printable area's origin). A position outside the
/// layout gives (0, 0, 0, 0). Any other PagesPerSheet logs and throws ESheetLayoutError.
void GetSubPageRect(int PagesPerSheet, bool Landscape, int Position, const gdi::RECT& Sheet,
                    gdi::RECT& R);

/// Dst = (Src.Top, Src.Left, Src.Bottom, Src.Right).
void SwapRectAxes(const gdi::RECT& Src, gdi::RECT& Dst);

/// The page's own proportions (width / height) from its picture frame, or from its reference
/// device when the frame names none; 0 when neither does.
double PictureAspect(const gdi::ENHMETAHEADER& Header);

/// Cell shrunk to Aspect (width / height) and centred in it, so that a page played into the
/// result is scaled equally both ways. Aspect 0 (unknown) or an empty cell gives Cell itself.
gdi::RECT FitCentred(const gdi::RECT& Cell, double Aspect);

/// Switches DC to the advanced graphics mode and sets a world transform that turns by AngleDeg
/// and then moves by (Dx, Dy): (x, y) -> (x cos a - y sin a + Dx, x sin a + y cos a + Dy).
/// Angle 0 with offset (0, 0) is the identity. A page turned into a cell C is played into
/// SwapRectAxes(C) on a DC turned by SetRotation(DC, 0, C.top + C.bottom, -90): it then fills C
/// exactly, wherever C lies on the sheet.
void SetRotation(gdi::HDC DC, int Dx, int Dy, int AngleDeg);

/// Starts recording one sheet into a new EMF file. The reference device is the product's own
/// printer queue with its settings block turned to Orientation (1 portrait, 2 landscape) and,
/// when XRes and YRes are both at least 1, at that resolution; the picture frame is its paper
/// as oriented (in 0.01 mm). Returns the recording device context, or 0 when the queue is not
/// installed or the file cannot be made: *AError (when given) says why, and the caller must
/// report it - a sheet that is not made is an error, never a page quietly left out.
/// PaperWidth and PaperLength (0.1 mm, the paper upright), when both are given, replace the
/// queue's paper: a sheet of a job takes the job's paper.
/// The caller ends the recording with FreePrinterEmf.
gdi::HDC CreatePrinterEmf(const QString& FileName, const QString& Description, int Orientation,
                          int XRes, int YRes, QString* AError = nullptr, int PaperWidth = 0,
                          int PaperLength = 0);

/// Ends a recording made by CreatePrinterEmf (the file stays on disk) and frees its reference
/// device. DC 0 does nothing and returns false. False when the file could not be written.
bool FreePrinterEmf(gdi::HDC DC);
