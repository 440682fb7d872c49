#pragma once
// Internals shared by the gdi implementation files: the object table, the device context with
// its state machine, and the hooks of the recording device context. Not for use outside
// platform/gdi.

#include "platform/gdi/Dib.h"
#include "platform/gdi/Emf.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegion>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

namespace gdi {

/// The symbol faces whose codes stand for symbols (SymbolFonts.cpp).
enum class TSymbolFace { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings };
/// Which symbol face a face name is (any case), None for every other face.
TSymbolFace SymbolFaceOf(const QString& Face);
/// The Unicode character that Code (also moved up to U+F0xx) stands for in Face; Code itself
/// for None; 0 where the face's code has no counterpart.
char32_t SymbolToUnicode(TSymbolFace Face, char16_t Code);

enum class ObjKind { Pen, ExtPen, Brush, Font, Region, Palette, Bitmap };

struct GdiObject {
    ObjKind kind = ObjKind::Pen;
    int stockIndex = -1; // >= 0 for stock objects (never freed)
    uint64_t serial = 0; // unique per object, for the recorders' handle bookkeeping
    // pens
    DWORD penStyle = PS_SOLID; // full style incl. type/cap/join bits
    DWORD penWidth = 0;        // logical units (0: one device pixel)
    COLORREF color = 0;        // pen colour or brush colour
    std::vector<DWORD> styleEntries;
    UINT penBrushStyle = BS_SOLID;
    DWORD penHatch = 0;
    // brushes
    UINT brushStyle = BS_SOLID;
    DWORD hatch = 0;
    QImage pattern;     // pattern brushes (decoded)
    bool mono = false;  // monochrome pattern: takes text/background colours at drawing time
    std::vector<uint8_t> dibInfo, dibBits; // pattern as given, for re-recording
    UINT dibUsage = DIB_RGB_COLORS;
    // fonts
    LOGFONTW lf{};
    // regions (in the units their user gives: logical or device)
    QRegion region;
    // palettes
    std::vector<PALETTEENTRY> palette;
};

using ObjPtr = std::shared_ptr<GdiObject>;

/// The object of a handle, or null when the handle is not live.
ObjPtr LookupObject(HGDIOBJ h);
HGDIOBJ RegisterObject(ObjPtr obj);

class Recorder;

/// Where a playback level stands: transform from this level's device units into the
/// painter's pixels, and the resolution that mapping modes use at this level.
struct Level {
    QTransform base;           // level device units -> real device pixels
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;
    QRect deviceRect;          // this level's device surface (level device units)
    std::optional<QPainterPath> metaClip; // real device pixels
    int saveFloor = 0;         // SaveDC depth when the level began
    int depth = 0;             // nesting of playbacks
    QTransform recordPage;     // page transform of a recording DC outside all playbacks
};

struct DcState {
    int mapMode = MM_TEXT;
    int graphicsMode = GM_COMPATIBLE;
    POINTL winOrg{}, vpOrg{};
    SIZEL winExt{1, 1}, vpExt{1, 1};
    QTransform world;
    COLORREF textColor = 0, bkColor = 0xFFFFFF;
    int bkMode = OPAQUE, polyFill = ALTERNATE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE;
    UINT textAlign = 0;
    int charExtra = 0;
    int arcDir = AD_COUNTERCLOCKWISE;
    float miterLimit = 10;
    POINTL brushOrg{};
    QPointF cur;               // current position, logical
    DWORD mapperFlags = 0, layout = 0;
    ObjPtr pen, brush, font, palette;
    std::optional<QPainterPath> clip; // real device pixels
    // path bracket (real device pixels)
    bool inPath = false;
    bool hasPath = false;
    QPainterPath path;
    Level level;
};

struct DeviceContext {
    enum class Kind { Image, Pdf, Painter, Info, Record } kind = Kind::Info;
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> ownPainter;
    QImage* image = nullptr;
    bool raster = false; // raster operations available
    int widthPx = 0, heightPx = 0;
    int dpiX = 96, dpiY = 96;
    int physW = 0, physH = 0, offX = 0, offY = 0;
    int technology = DT_RASDISPLAY;
    int bitsPixel = 32;
    DcState st;
    std::vector<DcState> saved;
    std::unique_ptr<Recorder> rec;
    bool clipApplied = false; // the painter's clip matches st.clip

    /// Logical -> page space (window/viewport mapping).
    QTransform pageTransform() const;
    /// Logical -> real device pixels.
    QTransform fullTransform() const { return st.world * pageTransform() * st.level.base; }
    QPointF toDevice(double x, double y) const { return fullTransform().map(QPointF(x, y)); }
    void resetState();
    std::optional<QPainterPath> effectiveClip() const;
};

/// A pattern brush from a DIB in two parts; `mono` brushes take the text and background
/// colours at drawing time.
HBRUSH MakePatternBrush(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize,
                        UINT usage, bool mono);

/// Decodes a DIB for drawing on `dc`: a table of palette indexes (DIB_PAL_COLORS) looks its
/// colours up in the DC's selected logical palette.
std::optional<QImage> DecodeDib(HDC dc, const uint8_t* bmi, size_t bmiSize, const uint8_t* bits,
                                size_t bitsSize, UINT usage, uint32_t flags = 0,
                                const DibWindow* window = nullptr);

/// Selects default objects into a fresh state.
void SelectDefaultObjects(DcState& st);

// Painting helpers (Drawing.cpp); geometry in real device pixels.
void PaintPath(HDC dc, const QPainterPath& devPath, bool fill, bool stroke, bool closedFill = true);
void ApplyClip(HDC dc);
QPen MakeQPen(HDC dc, bool& visible);
QBrush MakeQBrush(HDC dc, const GdiObject* brush, bool& visible);
void FillDeviceRect(HDC dc, const QRectF& r, const QColor& c);
QColor ToQColor(COLORREF c);
/// Adds the device bounds of a drawing to a recording DC's bounds.
void AddBounds(HDC dc, const QRectF& devRect);
/// Logical path of an arc-like figure.
QPainterPath ArcPath(HDC dc, int kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye,
                     bool moveFirst, QPointF* endPoint);

// Font realisation (Text.cpp).
struct RealFont {
    QRawFont raw;
    QFont qfont;   // for characters the face lacks
    double emPx = 0;    // em size in device pixels
    double stretch = 1; // horizontal scale from lfWidth
    double ascent = 0, descent = 0; // device pixels
};
RealFont RealizeFont(HDC dc, const LOGFONTW& lf, double yScale, double xScale);
LOGFONTW DefaultFont();

// Recording (EmfRecorder.cpp). Every recorded call goes through the hooks below.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void Record(DWORD type, const void* payload, size_t size) = 0;
    virtual void Select(HDC dc, const ObjPtr& obj) = 0;
    virtual void ObjectDeleted(const GdiObject* obj) = 0;
    /// Before a drawing record: make the recorded transform match the DC's.
    virtual void SyncTransform(HDC dc) = 0;
    virtual bool InPlayback(HDC dc) const = 0;
    virtual void AddBounds(const QRectF& dev) = 0;
    virtual void SaveDepthPush() = 0;
    virtual void SaveDepthPop(int n) = 0;
};

/// Notifies every live recorder that an object is going away.
void NotifyObjectDeleted(const GdiObject* obj);
void RegisterRecorder(Recorder* r);
void UnregisterRecorder(Recorder* r);

/// Record helpers: payload after the 8-byte record header.
template <typename T>
inline void RecordStruct(HDC dc, DWORD type, const T& payload)
{
    dc->rec->Record(type, &payload, sizeof(T));
}

void SetLastEmfError(const QString& reason);

// ---------------------------------------------------------------------------------------------
// Coordinate limits. GDI keeps device and region coordinates within 27 bits; so does this
// layer wherever a computed (double) coordinate becomes an integer or a QRect, so that an edge,
// one past it and the difference of two edges always fit an int whatever a file asks for.

inline constexpr int kCoordLimit = (1 << 27) - 1;

/// v clamped into [-kCoordLimit, kCoordLimit] and rounded; NaN gives 0.
int ClampCoord(double v);
/// The rectangle [l, r) x [t, b) clamped; an empty QRect when it has no area.
QRect ClampedRect(qint64 l, qint64 t, qint64 r, qint64 b);
/// The smallest integer rectangle holding `r`, clamped (QRectF::toAlignedRect, bounded).
QRect ClampedAlignedRect(const QRectF& r);
/// A device path as a region, its points clamped first.
QRegion ClampedRegion(const QPainterPath& devPath);

} // namespace gdi
