// Metafile objects: opening from files and bytes with a validated record index, header and
// description, enumeration with a handle table, whole-file playback into a rectangle, and the
// thumbnail rendering entry.

#include "platform/gdi/EmfFileInternal.h"

#include "platform/shell/WholeFile.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace gdi {

namespace {

thread_local QString lastError;

constexpr size_t kMinHeader = 88;            // header without the pixel-format fields
constexpr size_t kMaxRecords = 50'000'000;   // far above any real page
constexpr qint64 kMaxFileSize = qint64(1) << 31;

} // namespace

void SetLastEmfError(const QString& reason)
{
    lastError = reason;
}

QString GetLastEmfError()
{
    return lastError;
}

MetaFile* MetaFile::Parse(QByteArray bytes, QString* error)
{
    auto fail = [&](const QString& why) -> MetaFile* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (size_t(bytes.size()) < kMinHeader)
        return fail(QStringLiteral("file too short for a metafile header (%1 bytes)").arg(bytes.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    ENHMETAHEADER h;
    std::memcpy(static_cast<void*>(&h), p, kMinHeader);
    if (h.iType != EMR_HEADER || h.dSignature != ENHMETA_SIGNATURE)
        return fail(QStringLiteral("not an enhanced metafile (no EMF header signature)"));
    if (h.nSize < kMinHeader || h.nSize > size_t(bytes.size()))
        return fail(QStringLiteral("header size %1 out of range").arg(h.nSize));
    // Copy the header as far as this file's form has it; the rest stays zero.
    DWORD hsize = h.nSize;
    h = ENHMETAHEADER();
    std::memcpy(static_cast<void*>(&h), p, std::min<size_t>(sizeof h, hsize));
    // The extension fields exist only when the header is long enough and the description
    // does not start inside them (many writers put it at byte 88 or 100).
    DWORD descStart = h.nDescription ? h.offDescription : hsize;
    if (hsize < 100 || descStart < 100)
        h.cbPixelFormat = h.offPixelFormat = h.bOpenGL = 0;
    if (hsize < 108 || descStart < 108)
        h.szlMicrometers = SIZEL{};
    // Micrometres that disagree with the millimetres are not trusted either.
    if (std::abs(h.szlMicrometers.cx / 1000.0 - h.szlMillimeters.cx) > 1.5 ||
        std::abs(h.szlMicrometers.cy / 1000.0 - h.szlMillimeters.cy) > 1.5)
        h.szlMicrometers = SIZEL{};

    auto* mf = new MetaFile;
    mf->header = h;
    size_t limit = size_t(bytes.size());
    if (h.nBytes >= hsize && h.nBytes < limit)
        limit = h.nBytes; // bytes behind the declared end are not part of the metafile
    else if (h.nBytes > limit)
        mf->damage = QStringLiteral("file is truncated (%1 of %2 bytes)").arg(bytes.size()).arg(h.nBytes);
    size_t off = 0;
    bool eof = false;
    while (off + 8 <= limit && mf->offsets.size() < kMaxRecords) {
        DWORD type, size;
        std::memcpy(&type, p + off, 4);
        std::memcpy(&size, p + off + 4, 4);
        if (size < 8 || size % 4 != 0 || size > limit - off) {
            mf->damage = QStringLiteral("record %1 (type %2) at offset %3 has a bad size %4")
                             .arg(mf->offsets.size()).arg(type).arg(off).arg(size);
            break;
        }
        if (mf->offsets.empty() && type != EMR_HEADER) {
            delete mf;
            return fail(QStringLiteral("first record is not the header"));
        }
        mf->offsets.push_back(uint32_t(off));
        off += size;
        if (type == EMR_EOF) {
            eof = true;
            break;
        }
    }
    if (!eof && mf->damage.isEmpty())
        mf->damage = QStringLiteral("no end-of-file record (file cut short after %1 records)")
                         .arg(mf->offsets.size());
    mf->bytes = std::move(bytes);
    return mf;
}

// ---------------------------------------------------------------------------------------------
// Opening and inspecting

HENHMETAFILE GetEnhMetaFileW(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        SetLastEmfError(QStringLiteral("cannot open %1: %2").arg(fileName, f.errorString()));
        return nullptr;
    }
    if (f.size() > kMaxFileSize) {
        SetLastEmfError(QStringLiteral("%1 is too large for a page").arg(fileName));
        return nullptr;
    }
    QByteArray data = f.readAll();
    QString why;
    MetaFile* mf = MetaFile::Parse(std::move(data), &why);
    if (!mf) {
        SetLastEmfError(QStringLiteral("%1: %2").arg(fileName, why));
        return nullptr;
    }
    SetLastEmfError(mf->damage);
    return mf;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    if (!data || size == 0) {
        SetLastEmfError(QStringLiteral("no metafile data"));
        return nullptr;
    }
    return SetEnhMetaFileBits(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
}

HENHMETAFILE SetEnhMetaFileBits(const QByteArray& data)
{
    QString why;
    MetaFile* mf = MetaFile::Parse(data, &why);
    SetLastEmfError(mf ? mf->damage : why);
    return mf;
}

HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE emf, const QString& fileName)
{
    if (!emf)
        return nullptr;
    if (!fileName.isEmpty()) {
        QString why;
        if (!shell::WriteWholeFile(fileName, emf->bytes, &why)) {
            SetLastEmfError(QStringLiteral("cannot write %1: %2").arg(fileName, why));
            return nullptr;
        }
    }
    auto* mf = new MetaFile(*emf);
    return mf;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE emf)
{
    if (!emf)
        return 0;
    delete emf;
    return 1;
}

UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, BYTE* buffer)
{
    if (!emf)
        return 0;
    UINT n = UINT(emf->bytes.size());
    if (!buffer)
        return n;
    if (size < n)
        return 0;
    std::memcpy(buffer, emf->bytes.constData(), n);
    return n;
}

UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, ENHMETAHEADER* header)
{
    if (!emf)
        return 0;
    if (!header)
        return sizeof(ENHMETAHEADER);
    UINT n = std::min<UINT>(size, sizeof(ENHMETAHEADER));
    if (n < kMinHeader)
        return 0;
    std::memcpy(header, &emf->header, n);
    return n;
}

UINT GetEnhMetaFileDescriptionW(HENHMETAFILE emf, UINT size, WCHAR* buffer)
{
    if (!emf)
        return GDI_ERROR;
    const ENHMETAHEADER& h = emf->header;
    if (h.nDescription == 0 || h.offDescription == 0)
        return 0;
    uint64_t end = uint64_t(h.offDescription) + uint64_t(h.nDescription) * 2;
    if (h.offDescription < kMinHeader || end > h.nSize)
        return GDI_ERROR; // description outside the header record: damaged
    if (!buffer)
        return h.nDescription;
    UINT n = std::min<UINT>(size, h.nDescription);
    std::memcpy(buffer, emf->bytes.constData() + h.offDescription, size_t(n) * 2);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Enumeration and playback

namespace {

struct PlaybackScope {
    HDC dc = nullptr;
    bool active = false;
    DcState outer;
    size_t outerDepth = 0;

    bool begin(HDC d, const ENHMETAHEADER& h, const RECT& dest)
    {
        dc = d;
        // The reference device's millimetres place the frame, as Windows places it: writers
        // compute the frame from them, and the finer micrometres can put the drawing a few
        // pixels short of a frame made that way (a picture drawn small in one corner).
        double pxmmX = 0, pxmmY = 0;
        if (h.szlMillimeters.cx > 0 && h.szlMillimeters.cy > 0 && h.szlDevice.cx > 0 && h.szlDevice.cy > 0) {
            pxmmX = double(h.szlDevice.cx) / h.szlMillimeters.cx;
            pxmmY = double(h.szlDevice.cy) / h.szlMillimeters.cy;
        } else if (h.szlMicrometers.cx > 0 && h.szlMicrometers.cy > 0 && h.szlDevice.cx > 0 &&
                   h.szlDevice.cy > 0) {
            pxmmX = h.szlDevice.cx * 1000.0 / h.szlMicrometers.cx;
            pxmmY = h.szlDevice.cy * 1000.0 / h.szlMicrometers.cy;
        }
        if (!(pxmmX > 0.01 && pxmmX < 1e5 && pxmmY > 0.01 && pxmmY < 1e5))
            pxmmX = pxmmY = 96 / 25.4; // no usable reference device: a screen
        // Picture frame (0.01 mm) in reference device pixels; without a frame the bounds do.
        double fl = h.rclFrame.left * pxmmX / 100.0, ft = h.rclFrame.top * pxmmY / 100.0;
        double fr = h.rclFrame.right * pxmmX / 100.0, fb = h.rclFrame.bottom * pxmmY / 100.0;
        if (!(fr - fl > 0.5 && fb - ft > 0.5)) {
            fl = h.rclBounds.left, ft = h.rclBounds.top;
            fr = h.rclBounds.right + 1.0, fb = h.rclBounds.bottom + 1.0;
        }
        if (fr - fl > 0.5 && fb - ft > 0.5 && h.rclBounds.right >= h.rclBounds.left &&
            h.rclBounds.bottom >= h.rclBounds.top) {
            // Some writers put the frame at the origin while the drawing lies elsewhere on the
            // reference device; when most of the drawing falls outside the frame, the frame is
            // moved onto the drawing (its size, and so the scale, stays).
            QRectF frameR(QPointF(fl, ft), QPointF(fr, fb));
            QRectF boundsR(QPointF(h.rclBounds.left, h.rclBounds.top),
                           QPointF(h.rclBounds.right + 1.0, h.rclBounds.bottom + 1.0));
            QRectF inter = frameR.intersected(boundsR);
            double area = boundsR.width() * boundsR.height();
            if (area > 0 && inter.width() * inter.height() < 0.5 * area) {
                double dx = boundsR.left() - fl, dy = boundsR.top() - ft;
                fl += dx, fr += dx, ft += dy, fb += dy;
            }
        }
        if (!(fr - fl > 0.5 && fb - ft > 0.5) || !std::isfinite(fl + ft + fr + fb)) {
            SetLastEmfError(QStringLiteral("metafile has neither a picture frame nor bounds"));
            return false;
        }
        double dl = dest.left, dt = dest.top, dw = dest.right - dest.left, dh = dest.bottom - dest.top;
        if (dw == 0 || dh == 0) {
            SetLastEmfError(QStringLiteral("empty destination rectangle"));
            return false;
        }
        QTransform outerFull = dc->fullTransform();
        QTransform base = QTransform::fromTranslate(-fl, -ft) *
                          QTransform::fromScale(dw / (fr - fl), dh / (fb - ft)) *
                          QTransform::fromTranslate(dl, dt) * outerFull;
        if (dc->rec) {
            // The played page's state changes stay inside one save level of the recording.
            dc->rec->Record(EMR_SAVEDC, nullptr, 0);
            dc->rec->SaveDepthPush();
        }
        outer = dc->st;
        outerDepth = dc->saved.size();
        Level lv;
        lv.base = base;
        lv.pxPerMmX = pxmmX;
        lv.pxPerMmY = pxmmY;
        lv.deviceRect = QRect(0, 0, std::max<LONG>(h.szlDevice.cx, 1), std::max<LONG>(h.szlDevice.cy, 1));
        lv.metaClip = dc->effectiveClip();
        lv.saveFloor = int(dc->saved.size());
        lv.depth = outer.level.depth + 1;
        // The world transform a recording writes for the page replaces the recording's own, so
        // only its page (window/viewport) mapping stays underneath.
        lv.recordPage = outer.level.depth == 0 ? dc->pageTransform() : outer.level.recordPage;
        dc->st = DcState();
        SelectDefaultObjects(dc->st);
        dc->st.graphicsMode = GM_ADVANCED;
        dc->st.level = lv;
        dc->clipApplied = false;
        if (dc->rec)
            dc->rec->SyncTransform(dc);
        active = true;
        return true;
    }

    void end()
    {
        if (!active)
            return;
        // Saves the page left open are dropped with it (in a recording too, by restoring past
        // them to the level saved when the page began).
        size_t open = dc->saved.size() > outerDepth ? dc->saved.size() - outerDepth : 0;
        dc->st = outer;
        dc->saved.resize(std::min(dc->saved.size(), outerDepth));
        dc->clipApplied = false;
        if (dc->rec) {
            LONG rel = -LONG(open + 1);
            dc->rec->Record(EMR_RESTOREDC, &rel, 4);
            dc->rec->SaveDepthPop(int(open + 1));
        }
        active = false;
    }
};

int playProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, int nObj, LPARAM)
{
    PlayEnhMetaFileRecord(dc, table, rec, UINT(nObj));
    return 1;
}

} // namespace

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPARAM data, const RECT* dest)
{
    if (!emf || !proc) {
        SetLastEmfError(QStringLiteral("no metafile or callback"));
        return 0;
    }
    SetLastEmfError(QString());
    int nObj = std::max<int>(1, emf->header.nHandles);
    std::vector<HGDIOBJ> handles(size_t(nObj), nullptr);
    auto* table = reinterpret_cast<HANDLETABLE*>(handles.data());
    PlaybackScope scope;
    if (dc && dest) {
        if (dc->st.level.depth > 16) {
            SetLastEmfError(QStringLiteral("metafiles nested too deeply"));
            return 0;
        }
        if (!scope.begin(dc, emf->header, *dest))
            return 0;
    }
    bool stopped = false;
    const char* base = emf->bytes.constData();
    for (uint32_t off : emf->offsets) {
        auto* rec = reinterpret_cast<const ENHMETARECORD*>(base + off);
        if (!proc(dc, table, rec, nObj, data)) {
            stopped = true;
            break;
        }
    }
    // Restore first, so that recordings see the page's objects unselected when they go.
    scope.end();
    for (int i = 1; i < nObj; ++i)
        if (handles[size_t(i)])
            DeleteObject(handles[size_t(i)]);
    if (dc && dc->painter)
        dc->clipApplied = false;
    if (!emf->damage.isEmpty()) {
        SetLastEmfError(emf->damage);
        return 0;
    }
    if (stopped)
        SetLastEmfError(QStringLiteral("enumeration stopped by the callback"));
    return stopped ? 0 : 1;
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* dest)
{
    if (!dc || !dest) {
        SetLastEmfError(QStringLiteral("no device context or rectangle"));
        return 0;
    }
    return EnumEnhMetaFile(dc, emf, playProc, 0, dest);
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

QImage RenderEmfToImage(HENHMETAFILE emf, int width, QString* error)
{
    if (!emf || width <= 0 || width > 20000) {
        if (error)
            *error = emf ? QStringLiteral("bad image width %1").arg(width) : GetLastEmfError();
        return QImage();
    }
    const ENHMETAHEADER& h = emf->header;
    // Widths in double: the difference of two 32-bit edges does not fit 32 bits.
    const double frameW = double(h.rclFrame.right) - h.rclFrame.left;
    double fw = frameW, fh = double(h.rclFrame.bottom) - h.rclFrame.top;
    if (!(fw > 0 && fh > 0)) {
        fw = double(h.rclBounds.right) - h.rclBounds.left + 1.0;
        fh = double(h.rclBounds.bottom) - h.rclBounds.top + 1.0;
    }
    if (!(fw > 0 && fh > 0)) {
        if (error)
            *error = QStringLiteral("metafile has neither a picture frame nor bounds");
        return QImage();
    }
    const int height = int(std::lround(std::clamp(width * fh / fw, 1.0, 20000.0)));
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Resolution of the image as the page's own size gives it (frame in 0.01 mm).
    double dpm = width / (fw / 100000.0);
    if (frameW > 0 && dpm > 1 && dpm < 1e7) {
        img.setDotsPerMeterX(int(dpm));
        img.setDotsPerMeterY(int(dpm));
    }
    HDC dc = CreateImageDC(&img);
    RECT r{0, 0, width, height};
    BOOL ok = PlayEnhMetaFile(dc, emf, &r);
    DeleteDC(dc);
    if (error)
        *error = ok ? QString() : GetLastEmfError();
    return img;
}

// Renders a metafile just opened (null when opening failed) and closes it.
static QImage renderAndClose(HENHMETAFILE emf, int width, QString* error)
{
    if (!emf) {
        if (error)
            *error = GetLastEmfError();
        return QImage();
    }
    QImage img = RenderEmfToImage(emf, width, error);
    DeleteEnhMetaFile(emf);
    return img;
}

QImage RenderEmfFileToImage(const QString& fileName, int width, QString* error)
{
    return renderAndClose(GetEnhMetaFileW(fileName), width, error);
}

QImage RenderEmfBytesToImage(const QByteArray& bytes, int width, QString* error)
{
    return renderAndClose(SetEnhMetaFileBits(bytes), width, error);
}

} // namespace gdi
