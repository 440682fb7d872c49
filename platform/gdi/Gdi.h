#pragma once
// GDI device contexts, objects and drawing calls over QPainter, with Windows names and
// semantics. A device context keeps the whole GDI state (attributes, mapping, world transform,
// selected objects, path, clip); its drawing goes to a QPainter, or - for a recording device
// context (Emf.h) - into metafile records.
//
// Threads: objects and device contexts may be created and used on any thread; one device
// context must be used by one thread at a time. The object table is guarded internally.

#include "platform/gdi/GdiTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QImage;
class QPainter;
class QPaintDevice;
class QPdfWriter;

namespace gdi {

// ---------------------------------------------------------------------------------------------
// Device contexts

/// Page geometry of a print document device; all in device pixels.
struct DeviceGeometry {
    int dpiX = 96, dpiY = 96;          ///< LOGPIXELSX/Y
    int physicalWidth = 0, physicalHeight = 0;  ///< PHYSICALWIDTH/HEIGHT (0: same as printable)
    int offsetX = 0, offsetY = 0;      ///< PHYSICALOFFSETX/Y of the printable area
    int technology = DT_RASPRINTER;
};

/// A device context drawing on `image` (which must outlive it). Device pixels are the image's
/// pixels; LOGPIXELS come from the image's dots per metre. Caller frees with DeleteDC.
HDC CreateImageDC(QImage* image);
/// A device context drawing on a PDF writer (which must outlive it) through its own painter.
/// Device pixels are the writer's resolution. Caller frees with DeleteDC (ends the painter).
HDC CreatePdfDC(QPdfWriter* writer);
/// A device context drawing through a caller's active painter on any paint device (print
/// documents of the spooler layer). `painter` must outlive the DC; geometry.dpi gives the
/// device's resolution, and the printable area is the painter's device. The painter's current
/// transform becomes the device mapping underneath everything drawn (and is reset on the
/// painter); its clip and transform are the DC's from then on.
HDC CreatePainterDC(QPainter* painter, const DeviceGeometry& geometry);
/// An information-only device context with the geometry of `ref` (0: a 96 dpi screen);
/// drawing on it does nothing.
HDC CreateCompatibleDC(HDC ref);
/// An information-only reference device with the given size in pixels and resolution; used as
/// the reference of recording device contexts (a printer's page).
HDC CreateInfoDC(int widthPx, int heightPx, int dpiX, int dpiY);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

/// Which painter a DC draws on (nullptr for information and recording DCs).
QPainter* GetDCPainter(HDC dc);

int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Attributes
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowExtEx(HDC dc, SIZE* out);
BOOL GetWindowOrgEx(HDC dc, POINT* out);
BOOL GetViewportExtEx(HDC dc, SIZE* out);
BOOL GetViewportOrgEx(HDC dc, POINT* out);
BOOL ScaleViewportExtEx(HDC dc, int xn, int xd, int yn, int yd, SIZE* old);
BOOL ScaleWindowExtEx(HDC dc, int xn, int xd, int yn, int yd, SIZE* old);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
BOOL SetWorldTransform(HDC dc, const XFORM* xf);
BOOL ModifyWorldTransform(HDC dc, const XFORM* xf, DWORD mode);
BOOL GetWorldTransform(HDC dc, XFORM* xf);
BOOL LPtoDP(HDC dc, POINT* pts, int count);
BOOL DPtoLP(HDC dc, POINT* pts, int count);

COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int SetROP2(HDC dc, int rop2);
int SetStretchBltMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int SetArcDirection(HDC dc, int dir);
BOOL SetMiterLimit(HDC dc, float limit, float* old);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
DWORD SetMapperFlags(HDC dc, DWORD flags);
DWORD SetLayout(HDC dc, DWORD layout);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC dc, POINT* out);

// ---------------------------------------------------------------------------------------------
// Objects. Create* hands over a handle that the caller frees with DeleteObject. Deleting an
// object that is still selected somewhere is allowed: the DC keeps using it until it is
// replaced (Windows refuses such deletes; metafiles from the wild rely on either behaviour
// being harmless).
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD styleCount,
                  const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF c);
HBRUSH CreateHatchBrush(int hatch, COLORREF c);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
/// A pattern brush from a packed DIB (header, colour table, bits) of `size` bytes.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage, size_t size = SIZE_MAX);
/// A pattern brush from an image (monochrome brushes take text/background colours when
/// `mono` is set, as GDI does for 1-bit pattern bitmaps).
HBRUSH CreatePatternBrushFromImage(const QImage& image, bool mono);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const WCHAR* face);
HPALETTE CreatePalette(const PALETTEENTRY* entries, int count);
UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL ResizePalette(HPALETTE pal, UINT count);
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL forceBackground);
UINT RealizePalette(HDC dc);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
/// A region from RGNDATA bytes (header + rectangles); nullptr when the data is inconsistent.
HRGN ExtCreateRegion(const XFORM* xf, DWORD size, const void* rgnData);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int x, int y);
/// RGNDATA of a region; returns the size needed when buffer is null.
DWORD GetRegionData(HRGN rgn, DWORD size, void* buffer);

HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ obj);
DWORD GetObjectType(HGDIOBJ obj);
/// Copies the object's logical description (LOGPEN, LOGBRUSH, LOGFONTW, palette entry count
/// as WORD); returns the bytes written, or the size needed when buffer is null.
int GetObjectW(HGDIOBJ obj, int size, void* buffer);

// ---------------------------------------------------------------------------------------------
// Drawing (coordinates logical, as on Windows)
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count);
BOOL Polygon(HDC dc, const POINT* pts, int count);
BOOL PolyPolygon(HDC dc, const POINT* pts, const int* counts, int polys);
BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD polys);
BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count);
BOOL PolyBezierTo(HDC dc, const POINT* pts, DWORD count);
BOOL PolyDraw(HDC dc, const POINT* pts, const BYTE* types, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL ArcTo(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float start, float sweep);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF c);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
/// Works on image device contexts (it reads the pixels drawn so far); type 0 fills up to the
/// border colour `c`, type 1 fills the area of colour `c`. Recordings record it.
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF c, UINT type);

// Paths
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL CloseFigure(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
BOOL FlattenPath(HDC dc);
BOOL WidenPath(HDC dc);
BOOL SelectClipPath(HDC dc, int mode);

// Clipping (regions are in device units, as on Windows)
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
int SetMetaRgn(HDC dc);
int GetClipBox(HDC dc, RECT* out);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC dc, HRGN rgn);
BOOL PaintRgn(HDC dc, HRGN rgn);

// Bitmaps. Every DIB is a header (any of the DIB header versions), its colour table and bits;
// bmiSize/bitsSize bound what may be read.
int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* bmi, UINT usage,
                  DWORD rop, size_t bmiSize = SIZE_MAX, size_t bitsSize = SIZE_MAX);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                      UINT usage, size_t bmiSize = SIZE_MAX, size_t bitsSize = SIZE_MAX);
/// Draws an image (the decoded source of a blit) into a logical rectangle with a raster
/// operation; the common core of every blit record. `src` may be null for pattern/constant
/// operations (PATCOPY, BLACKNESS, ...).
BOOL StretchImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage* src,
                  int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL AlphaBlendImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage& src,
                     int xSrc, int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend);
BOOL TransparentBltImage(HDC dc, int xDest, int yDest, int wDest, int hDest, const QImage& src,
                         int xSrc, int ySrc, int wSrc, int hSrc, COLORREF transparent);
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, DWORD nVertices, const void* mesh,
                  DWORD nMesh, DWORD mode);

// ---------------------------------------------------------------------------------------------
// Text
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                 UINT count, const int* dx);
/// 8-bit text (Windows-1252), as EMR_EXTTEXTOUTA records carry it.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text,
                 UINT count, const int* dx);
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* out);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* otm);
int GetTextFaceW(HDC dc, int count, WCHAR* face);
/// Glyph indices of the selected font for `count` characters; missing ones 0xFFFF with
/// GGI_MARK_NONEXISTING_GLYPHS, else 0. Returns the count written, or GDI_ERROR.
DWORD GetGlyphIndicesW(HDC dc, const WCHAR* text, int count, WORD* glyphs, DWORD flags);
/// Fills lpGlyphs (and lpDx) for the text in the selected font; GCP_LIGATE lets ligatures
/// form (the glyph count then is smaller than the character count). Returns non-zero on success.
DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int count, int maxExtent,
                             GCP_RESULTSW* results, DWORD flags);
/// Bytes of one table (tag as four ASCII bytes, first byte lowest, as Windows takes it; 0 =
/// the whole font file) of the selected font. Returns the bytes copied, the table size when
/// buffer is null, or GDI_ERROR.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buffer, DWORD size);
/// A table tag as GetFontData takes it: MakeTableTag("head").
constexpr DWORD MakeTableTag(const char (&t)[5])
{
    return DWORD(uint8_t(t[0])) | (DWORD(uint8_t(t[1])) << 8) | (DWORD(uint8_t(t[2])) << 16) |
           (DWORD(uint8_t(t[3])) << 24);
}

// Private fonts (process-private, as FR_PRIVATE): loaded into the application font database.
/// Loads the font file; returns the number of faces added (0 on failure).
int AddFontResourceExW(const QString& fileName, DWORD flags, void* reserved = nullptr);
BOOL RemoveFontResourceExW(const QString& fileName, DWORD flags, void* reserved = nullptr);
/// Loads font data from memory; the handle (never 0 on success) frees it again.
HANDLE AddFontMemResourceEx(const void* data, DWORD size, void* reserved, DWORD* numFonts);
BOOL RemoveFontMemResourceEx(HANDLE h);
/// Installed and privately loaded face names (what the screen's font list shows).
QStringList InstalledFontFamilies();

/// The installed family that stands in for a Windows face name (metric-compatible substitutes
/// first, then the face itself when installed, then the generic fallback).
QString SubstituteFontFamily(const QString& face);

} // namespace gdi
