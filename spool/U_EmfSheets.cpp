#include "spool/U_EmfSheets.h"

#include "foundation/U_TWPrinterCommon.h"
#include "platform/spooler/Printers.h"

#include <cmath>
#include <map>
#include <mutex>

using namespace gdi;

void GetSubPageRect(int PagesPerSheet, bool Landscape, int Position, const RECT& Sheet, RECT& R)
{
    R = RECT{0, 0, 0, 0};
    const LONG W = Sheet.right - Sheet.left;
    const LONG H = Sheet.bottom - Sheet.top;
    // The middle of the sheet, measured from its own corner: a sheet that starts left of or
    // above the origin (a printer's physical page) keeps its cells inside it.
    const LONG midX = Sheet.left + W / 2;
    const LONG midY = Sheet.top + H / 2;
    const LONG L = Sheet.left, T = Sheet.top, Rt = Sheet.right, B = Sheet.bottom;
    switch (PagesPerSheet) {
    case 1:
        R = RECT{L, T, Rt, B};
        break;
    case 2:
        if (Landscape) {
            if (Position == 1)
                R = RECT{L, T, midX - 1, B};
            else if (Position == 2)
                R = RECT{midX + 1, T, Rt, B};
        } else {
            if (Position == 1)
                R = RECT{L, T, Rt, midY - 1};
            else if (Position == 2)
                R = RECT{L, midY + 1, Rt, B};
        }
        break;
    case 4:
        switch (Position) {
        case 1: R = RECT{L, T, midX - 1, midY - 1}; break;
        case 2: R = RECT{midX + 1, T, Rt, midY - 1}; break;
        case 3: R = RECT{L, midY + 1, midX - 1, B}; break;
        case 4: R = RECT{midX + 1, midY + 1, Rt, B}; break;
        default: break;
        }
        break;
    default:
        WriteDebugLog(QStringLiteral("Msg: Invalid PagesPerSheet (%1)").arg(PagesPerSheet));
        throw ESheetLayoutError(
            QStringLiteral("EmfToCanvas: Invalid PagesPerSheet (%1)").arg(PagesPerSheet)
                .toStdString());
    }
}

void SwapRectAxes(const RECT& Src, RECT& Dst)
{
    const RECT s = Src; // Src and Dst may be the same rectangle
    Dst = RECT{s.top, s.left, s.bottom, s.right};
}

double PictureAspect(const ENHMETAHEADER& Header)
{
    const double w = double(Header.rclFrame.right) - Header.rclFrame.left;
    const double h = double(Header.rclFrame.bottom) - Header.rclFrame.top;
    if (w > 0 && h > 0)
        return w / h;
    const double dw = Header.szlDevice.cx, dh = Header.szlDevice.cy;
    return dw > 0 && dh > 0 ? dw / dh : 0;
}

RECT FitCentred(const RECT& Cell, double Aspect)
{
    const double w = double(Cell.right) - Cell.left, h = double(Cell.bottom) - Cell.top;
    if (!(Aspect > 0) || w <= 0 || h <= 0)
        return Cell;
    RECT r = Cell;
    if (w / h > Aspect) {
        const int32_t fw = int32_t(std::lround(h * Aspect));
        r.left = Cell.left + int32_t((w - fw) / 2);
        r.right = r.left + fw;
    } else {
        const int32_t fh = int32_t(std::lround(w / Aspect));
        r.top = Cell.top + int32_t((h - fh) / 2);
        r.bottom = r.top + fh;
    }
    return r;
}

void SetRotation(HDC DC, int Dx, int Dy, int AngleDeg)
{
    SetGraphicsMode(DC, GM_ADVANCED);
    XFORM xf;
    if (AngleDeg % 360 == 0) {
        xf = XFORM{};
    } else {
        const double a = AngleDeg * M_PI / 180.0;
        xf.eM11 = float(std::cos(a));
        xf.eM12 = float(std::sin(a));
        xf.eM21 = float(-std::sin(a));
        xf.eM22 = float(std::cos(a));
        // Quarter turns are exact: no stray 1e-8 shear from cos(pi/2).
        if (AngleDeg % 90 == 0) {
            xf.eM11 = std::round(xf.eM11);
            xf.eM12 = std::round(xf.eM12);
            xf.eM21 = std::round(xf.eM21);
            xf.eM22 = std::round(xf.eM22);
        }
    }
    xf.eDx = float(Dx);
    xf.eDy = float(Dy);
    SetWorldTransform(DC, &xf);
}

namespace {

// The reference device of each recording that CreatePrinterEmf started.
std::mutex g_refLock;
std::map<HDC, HDC> g_refDCs;

void setError(QString* AError, const QString& Text)
{
    WriteDebugLog(QStringLiteral("CreatePrinterEmf: ") + Text);
    if (AError)
        *AError = Text;
}

} // namespace

HDC CreatePrinterEmf(const QString& FileName, const QString& Description, int Orientation,
                     int XRes, int YRes, QString* AError, int PaperWidth, int PaperLength)
{
    const QString queue = QString::fromLatin1(spooler::OwnPrinterName);
    spooler::Result error;
    const auto caps = spooler::GetPrinterCaps(queue, &error);
    if (!caps) {
        setError(AError, QStringLiteral("the printer \"%1\" is not available: %2")
                             .arg(queue, error.message));
        return nullptr;
    }

    // The queue's defaults, turned and set to the page's resolution.
    spooler::DEVMODE dm;
    const bool haveDevMode =
        spooler::DocumentProperties(nullptr, queue, &dm, nullptr, spooler::DM_OUT_BUFFER) ==
        spooler::IDOK;
    int dpiX = 300, dpiY = 300;
    int widthPx = 0, heightPx = 0;
    RECT frame{};
    bool haveFrame = false;
    if (haveDevMode) {
        dm.dmOrientation = int16_t(Orientation);
        dm.dmFields |= spooler::DM_ORIENTATION;
        if (PaperWidth > 0 && PaperLength > 0 && PaperWidth <= INT16_MAX &&
            PaperLength <= INT16_MAX) {
            // The size decides, not the queue's paper code or form name.
            dm.dmPaperSize = 0;
            dm.dmFormName.clear();
            dm.dmFields &= ~spooler::DM_FORMNAME;
            dm.dmPaperWidth = int16_t(PaperWidth);
            dm.dmPaperLength = int16_t(PaperLength);
            dm.dmFields |= spooler::DM_PAPERWIDTH | spooler::DM_PAPERLENGTH;
        }
        if (XRes >= 1 && YRes >= 1) {
            dm.dmPrintQuality = int16_t(XRes);
            dm.dmYResolution = int16_t(YRes);
            dm.dmFields |= spooler::DM_PRINTQUALITY | spooler::DM_YRESOLUTION;
        }
        const spooler::PrintableArea area = spooler::GetPrintableArea(*caps, dm);
        if (area.dpiX > 0 && area.dpiY > 0) {
            dpiX = area.dpiX;
            dpiY = area.dpiY;
        }
        // The sheet of a virtual printer is printable to its edges: the whole paper is the
        // reference device, so that device units and the frame describe the same sheet.
        widthPx = area.physicalWidth;
        heightPx = area.physicalHeight;
        if (area.widthTenthsMm > 0 && area.lengthTenthsMm > 0) {
            frame = RECT{0, 0, area.widthTenthsMm * 10, area.lengthTenthsMm * 10};
            haveFrame = true;
        }
    } else {
        WriteDebugLog(QStringLiteral("CreatePrinterEmf: no settings block for \"%1\"").arg(queue));
        if (XRes >= 1 && YRes >= 1) {
            dpiX = XRes;
            dpiY = YRes;
        }
    }
    if (widthPx <= 0 || heightPx <= 0) {
        // No paper known: an A4 sheet at the resolution, and the frame follows the drawing.
        const bool landscape = Orientation == spooler::DMORIENT_LANDSCAPE;
        widthPx = int(std::lround((landscape ? 297.0 : 210.0) / 25.4 * dpiX));
        heightPx = int(std::lround((landscape ? 210.0 : 297.0) / 25.4 * dpiY));
    }

    HDC ref = CreateInfoDC(widthPx, heightPx, dpiX, dpiY);
    if (!ref) {
        setError(AError, QStringLiteral("cannot make the reference device"));
        return nullptr;
    }
    HDC dc = CreateEnhMetaFileW(ref, FileName, haveFrame ? &frame : nullptr, Description);
    if (!dc) {
        DeleteDC(ref);
        const QString why = GetLastEmfError();
        setError(AError, QStringLiteral("cannot record \"%1\"%2")
                             .arg(FileName, why.isEmpty() ? QString() : ": " + why));
        return nullptr;
    }
    std::lock_guard guard(g_refLock);
    g_refDCs[dc] = ref;
    return dc;
}

bool FreePrinterEmf(HDC DC)
{
    if (!DC)
        return false;
    HDC ref = nullptr;
    {
        std::lock_guard guard(g_refLock);
        auto it = g_refDCs.find(DC);
        if (it != g_refDCs.end()) {
            ref = it->second;
            g_refDCs.erase(it);
        }
    }
    HENHMETAFILE emf = CloseEnhMetaFile(DC);
    const bool written = emf != nullptr;
    if (emf)
        DeleteEnhMetaFile(emf);
    else
        WriteDebugLog(QStringLiteral("FreePrinterEmf: the sheet file could not be written: ") +
                      GetLastEmfError());
    if (ref)
        DeleteDC(ref);
    return written;
}
