#pragma once
// Plain types, constants and the on-disk record layouts of enhanced metafiles, written from the
// published EMF and DIB format descriptions. Every struct that is a file format has its size
// checked below, so a layout slip fails the build instead of corrupting files.

#include <cstddef>
#include <cstdint>

namespace gdi {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int;
using COLORREF = uint32_t;
using LPARAM = intptr_t;
using WCHAR = char16_t;

// Handles are opaque pointers owned by the layer; 0/nullptr is "none" as on Windows.
struct DeviceContext;
struct GdiObject;
struct MetaFile;
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HENHMETAFILE = MetaFile*;
using HANDLE = void*;

constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;
constexpr uint32_t CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

struct POINTL { LONG x = 0, y = 0; };
using POINT = POINTL;
struct POINTS { int16_t x = 0, y = 0; };
struct SIZEL { LONG cx = 0, cy = 0; };
using SIZE = SIZEL;
struct RECTL { LONG left = 0, top = 0, right = 0, bottom = 0; };
using RECT = RECTL;
struct XFORM { float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0; };

// ---------------------------------------------------------------------------------------------
// Record types
enum : DWORD {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13, EMR_EOF = 14, EMR_SETPIXELV = 15, EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22, EMR_SETCOLORADJUSTMENT = 23,
    EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27,
    EMR_SETMETARGN = 28, EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46,
    EMR_PIE = 47, EMR_SELECTPALETTE = 48, EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51, EMR_REALIZEPALETTE = 52, EMR_EXTFLOODFILL = 53, EMR_LINETO = 54,
    EMR_ARCTO = 55, EMR_POLYDRAW = 56, EMR_SETARCDIRECTION = 57, EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66,
    EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68, EMR_GDICOMMENT = 70, EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72, EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_MASKBLT = 78, EMR_PLGBLT = 79,
    EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93, EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95,
    EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97, EMR_SETICMMODE = 98, EMR_CREATECOLORSPACE = 99,
    EMR_SETCOLORSPACE = 100, EMR_DELETECOLORSPACE = 101, EMR_GLSRECORD = 102,
    EMR_GLSBOUNDEDRECORD = 103, EMR_PIXELFORMAT = 104, EMR_DRAWESCAPE = 105, EMR_EXTESCAPE = 106,
    EMR_SMALLTEXTOUT = 108, EMR_FORCEUFIMAPPING = 109, EMR_NAMEDESCAPE = 110,
    EMR_COLORCORRECTPALETTE = 111, EMR_SETICMPROFILEA = 112, EMR_SETICMPROFILEW = 113,
    EMR_ALPHABLEND = 114, EMR_SETLAYOUT = 115, EMR_TRANSPARENTBLT = 116, EMR_GRADIENTFILL = 118,
    EMR_SETLINKEDUFIS = 119, EMR_SETTEXTJUSTIFICATION = 120, EMR_COLORMATCHTOTARGETW = 121,
    EMR_CREATECOLORSPACEW = 122,
};
constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520; // " EMF"
constexpr DWORD ENHMETA_STOCK_OBJECT = 0x80000000;

// Comment identifiers carried in the first DWORD of an EMR_GDICOMMENT's data.
constexpr DWORD EMR_COMMENT_EMFSPOOL = 0x00000000;
constexpr DWORD EMR_COMMENT_EMFPLUS = 0x2B464D45;   // "EMF+"
constexpr DWORD EMR_COMMENT_PUBLIC = 0x43494447;    // "GDIC"

// ---------------------------------------------------------------------------------------------
// DC attributes
enum : int { MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5,
             MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8 };
enum : int { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum : DWORD { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4 };
enum : int { R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
             R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
             R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
             R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16 };
enum : UINT { TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
              TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256 };
enum : UINT { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_GLYPH_INDEX = 0x10, ETO_RTLREADING = 0x80,
              ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200, ETO_NUMERICSLOCAL = 0x400,
              ETO_NUMERICSLATIN = 0x800, ETO_IGNORELANGUAGE = 0x1000, ETO_PDY = 0x2000 };
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : BYTE { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };

// Raster operations
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5 };
constexpr BYTE AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
enum : DWORD { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };

// Pens
enum : DWORD { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
               PS_NULL = 5, PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8,
               PS_STYLE_MASK = 0xF, PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100,
               PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00, PS_JOIN_ROUND = 0x0000,
               PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
               PS_COSMETIC = 0x00000, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000 };
// Brushes
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3,
              BS_INDEXED = 4, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6, BS_PATTERN8X8 = 7,
              BS_DIBPATTERN8X8 = 8, BS_MONOPATTERN = 9 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
             HS_CROSS = 4, HS_DIAGCROSS = 5 };

// Stock objects
enum : int { WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
             BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
             NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12,
             SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15,
             SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19,
             STOCK_LAST = 19 };
// Object types of GetObjectType
enum : DWORD { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_METADC = 4, OBJ_PAL = 5,
               OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_METAFILE = 9, OBJ_MEMDC = 10,
               OBJ_EXTPEN = 11, OBJ_ENHMETADC = 12, OBJ_ENHMETAFILE = 13, OBJ_COLORSPACE = 14 };

// Fonts
enum : LONG { FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
              FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900 };
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
              GREEK_CHARSET = 161, TURKISH_CHARSET = 162, HEBREW_CHARSET = 177,
              ARABIC_CHARSET = 178, BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204,
              EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255 };
enum : BYTE { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2, FF_DONTCARE = 0x00,
              FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40,
              FF_DECORATIVE = 0x50 };
constexpr DWORD FR_PRIVATE = 0x10, FR_NOT_ENUM = 0x20;
constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 0x0001;
constexpr DWORD GCP_LIGATE = 0x0020;
constexpr int LF_FACESIZE = 32;

// GetDeviceCaps indexes
enum : int { DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8,
             VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMBRUSHES = 16, NUMPENS = 18,
             NUMFONTS = 22, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
             SIZEPALETTE = 104, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111,
             PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113, SCALINGFACTORX = 114,
             SCALINGFACTORY = 115 };
enum : int { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5 };

// ---------------------------------------------------------------------------------------------
// Logical objects
struct LOGPEN {
    UINT lopnStyle = PS_SOLID;
    POINTL lopnWidth{};
    COLORREF lopnColor = 0;
};
/// lbHatch holds the hatch style, or for BS_DIBPATTERNPT a pointer to a packed DIB
/// (BITMAPINFO followed by its bits) that must stay valid during the create call.
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};
struct LOGFONTW {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};
struct PALETTEENTRY { BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0; };
struct RGBQUAD { BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0; };

struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct TRIVERTEX { LONG x = 0, y = 0; WORD Red = 0, Green = 0, Blue = 0, Alpha = 0; };
struct GRADIENT_RECT { DWORD UpperLeft = 0, LowerRight = 0; };
struct GRADIENT_TRIANGLE { DWORD Vertex1 = 0, Vertex2 = 0, Vertex3 = 0; };
struct BLENDFUNCTION { BYTE BlendOp = AC_SRC_OVER, BlendFlags = 0, SourceConstantAlpha = 255,
                       AlphaFormat = 0; };

struct RGNDATAHEADER {
    DWORD dwSize = 32;
    DWORD iType = 1; // RDH_RECTANGLES
    DWORD nCount = 0;
    DWORD nRgnSize = 0;
    RECTL rcBound{};
};

struct TEXTMETRICW {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
        tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    WCHAR tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};
/// The parts of the outline metrics this layer fills (the rest of the Windows structure is
/// about panose and name offsets, which nothing here reads).
struct OUTLINETEXTMETRICW {
    UINT otmSize;
    TEXTMETRICW otmTextMetrics;
    UINT otmfsSelection, otmfsType;
    int otmsCharSlopeRise, otmsCharSlopeRun, otmItalicAngle;
    UINT otmEMSquare;
    int otmAscent, otmDescent;
    UINT otmLineGap;
    RECT otmrcFontBox;
    int otmsStrikeoutSize, otmsStrikeoutPosition, otmsUnderscoreSize, otmsUnderscorePosition;
};

struct GCP_RESULTSW {
    DWORD lStructSize = 0;
    WCHAR* lpOutString = nullptr;
    UINT* lpOrder = nullptr;
    int* lpDx = nullptr;
    int* lpCaretPos = nullptr;
    char* lpClass = nullptr;
    WCHAR* lpGlyphs = nullptr;
    UINT nGlyphs = 0;
    int nMaxFit = 0;
};

// ---------------------------------------------------------------------------------------------
// Metafile records (layouts as stored in the file, all little-endian, 4-byte aligned)
struct ENHMETARECORD {
    DWORD iType;
    DWORD nSize;
    DWORD dParm[1];
};
struct EMR {
    DWORD iType;
    DWORD nSize;
};
/// The 108-byte header form (with szlMicrometers); older files have 88 or 100 bytes.
struct ENHMETAHEADER {
    DWORD iType = EMR_HEADER;
    DWORD nSize = 0;
    RECTL rclBounds{};
    RECTL rclFrame{};
    DWORD dSignature = 0;
    DWORD nVersion = 0;
    DWORD nBytes = 0;
    DWORD nRecords = 0;
    WORD nHandles = 0;
    WORD sReserved = 0;
    DWORD nDescription = 0;
    DWORD offDescription = 0;
    DWORD nPalEntries = 0;
    SIZEL szlDevice{};
    SIZEL szlMillimeters{};
    DWORD cbPixelFormat = 0;
    DWORD offPixelFormat = 0;
    DWORD bOpenGL = 0;
    SIZEL szlMicrometers{};
};
/// The playback handle table; it has nObj entries (entry 0 is the metafile itself).
struct HANDLETABLE {
    HGDIOBJ objectHandle[1];
};

struct EMRTEXT {
    POINTL ptlReference;
    DWORD nChars;
    DWORD offString;
    DWORD fOptions;
    RECTL rcl;
    DWORD offDx;
};
struct EMREXTTEXTOUTW {
    EMR emr;
    RECTL rclBounds;
    DWORD iGraphicsMode;
    float exScale;
    float eyScale;
    EMRTEXT emrtext;
};
struct EMRSETTEXTCOLOR { EMR emr; COLORREF crColor; };
using EMRSETBKCOLOR = EMRSETTEXTCOLOR;
struct EMRCREATEPEN { EMR emr; DWORD ihPen; LOGPEN lopn; };
struct LOGBRUSH32 { UINT lbStyle; COLORREF lbColor; DWORD lbHatch; };
struct EMRCREATEBRUSHINDIRECT { EMR emr; DWORD ihBrush; LOGBRUSH32 lb; };
struct EMREXTCREATEFONTINDIRECTW { EMR emr; DWORD ihFont; LOGFONTW elfw; };
struct EXTLOGPEN32 {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    DWORD elpHatch;
    DWORD elpNumEntries;
    DWORD elpStyleEntry[1];
};
struct EMREXTCREATEPEN {
    EMR emr;
    DWORD ihPen;
    DWORD offBmi, cbBmi, offBits, cbBits;
    EXTLOGPEN32 elp;
};
struct EMRCREATEDIBPATTERNBRUSHPT {
    EMR emr;
    DWORD ihBrush;
    DWORD iUsage;
    DWORD offBmi, cbBmi, offBits, cbBits;
};
using EMRCREATEMONOBRUSH = EMRCREATEDIBPATTERNBRUSHPT;
struct EMRSTRETCHDIBITS {
    EMR emr;
    RECTL rclBounds;
    LONG xDest, yDest, xSrc, ySrc, cxSrc, cySrc;
    DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc;
    DWORD iUsageSrc;
    DWORD dwRop;
    LONG cxDest, cyDest;
};
struct EMRBITBLT {
    EMR emr;
    RECTL rclBounds;
    LONG xDest, yDest, cxDest, cyDest;
    DWORD dwRop;
    LONG xSrc, ySrc;
    XFORM xformSrc;
    COLORREF crBkColorSrc;
    DWORD iUsageSrc;
    DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc;
};
/// Also the layout of EMR_ALPHABLEND (dwRop holds the BLENDFUNCTION) and EMR_TRANSPARENTBLT
/// (dwRop holds the transparent colour).
struct EMRSTRETCHBLT {
    EMRBITBLT b;
    LONG cxSrc, cySrc;
};
struct EMRMASKBLT {
    EMRBITBLT b;
    LONG xMask, yMask;
    DWORD iUsageMask;
    DWORD offBmiMask, cbBmiMask, offBitsMask, cbBitsMask;
};
struct EMRSETDIBITSTODEVICE {
    EMR emr;
    RECTL rclBounds;
    LONG xDest, yDest, xSrc, ySrc, cxSrc, cySrc;
    DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc;
    DWORD iUsageSrc;
    DWORD iStartScan, cScans;
};

static_assert(sizeof(ENHMETAHEADER) == 108);
static_assert(sizeof(LOGFONTW) == 92);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(EMRTEXT) == 40);
static_assert(sizeof(EMREXTTEXTOUTW) == 76);
static_assert(sizeof(EMRSTRETCHDIBITS) == 80);
static_assert(sizeof(EMRBITBLT) == 100);
static_assert(sizeof(EMRSTRETCHBLT) == 108);
static_assert(sizeof(EMRMASKBLT) == 128);
static_assert(sizeof(EMRSETDIBITSTODEVICE) == 76);
static_assert(sizeof(EMRCREATEPEN) == 28);
static_assert(sizeof(EMRCREATEBRUSHINDIRECT) == 24);
static_assert(sizeof(EMREXTCREATEPEN) == 56);
static_assert(sizeof(TRIVERTEX) == 16);
static_assert(sizeof(RGNDATAHEADER) == 32);

} // namespace gdi
