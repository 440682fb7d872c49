// The recording device context: the drawing calls of Gdi.h become metafile records. Objects
// get a handle in the recording when they are first selected (as GDI does), so a page played
// into a recording gets fresh handle numbers that cannot collide with the recording's own.

#include "platform/gdi/Dib.h"
#include "platform/gdi/EmfFileInternal.h"

#include "platform/shell/WholeFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <mutex>

namespace gdi {

namespace {

// The description as stored: NUL-ended.
std::u16string DescriptionText(const QString& ADescription)
{
    std::u16string desc(reinterpret_cast<const char16_t*>(ADescription.utf16()), size_t(ADescription.size()));
    if (!desc.empty() && desc.back() != u'\0')
        desc.push_back(u'\0');
    return desc;
}

size_t HeaderSizeFor(const QString& ADescription)
{
    return (sizeof(ENHMETAHEADER) + DescriptionText(ADescription).size() * 2 + 3) & ~size_t(3);
}

class EmfRecorder final : public Recorder {
public:
    EmfRecorder(HDC dc) : dc_(dc) { RegisterRecorder(this); }
    ~EmfRecorder() override
    {
        DropSink();
        UnregisterRecorder(this);
    }

    // Records go to AFileName's side file as they come, after room for the header (whose size
    // the description fixes); false when that file cannot be made (the records then stay in
    // memory and the file is written at the end).
    bool StreamTo(const QString& AFileName, size_t AHeaderSize)
    {
        std::lock_guard lock(mutex_);
        const QByteArray target = QFile::encodeName(AFileName);
        for (int attempt = 0; attempt < 100 && sinkFd_ < 0; ++attempt) {
            sinkName_ = target + ".rec-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
            sinkFd_ = ::open(sinkName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (sinkFd_ < 0 && errno != EEXIST)
                break;
        }
        if (sinkFd_ < 0)
            return false;
        headerRoom_ = AHeaderSize;
        if (::ftruncate(sinkFd_, off_t(AHeaderSize)) != 0 || ::lseek(sinkFd_, off_t(AHeaderSize), SEEK_SET) < 0)
            sinkError_ = errno;
        return true;
    }

    quint64 BytesRecorded() const { return flushed_ + body_.size(); }

    void Record(DWORD type, const void* payload, size_t size) override
    {
        std::lock_guard lock(mutex_);
        size_t padded = (size + 3) & ~size_t(3);
        DWORD total = DWORD(8 + padded);
        size_t at = body_.size();
        body_.resize(at + total, 0);
        std::memcpy(body_.data() + at, &type, 4);
        std::memcpy(body_.data() + at + 4, &total, 4);
        if (size)
            std::memcpy(body_.data() + at + 8, payload, size);
        if (type == EMR_FILLRGN && size >= 24) {
            // The brush of a region fill is the one just selected for it.
            DWORD ih = indexOf(dc_->st.brush.get());
            std::memcpy(body_.data() + at + 8 + 20, &ih, 4);
        }
        ++records_;
        if (sinkFd_ >= 0 && body_.size() >= kSinkChunk)
            flushSink();
    }

    void Select(HDC dc, const ObjPtr& obj) override
    {
        std::lock_guard lock(mutex_);
        if (!obj)
            return;
        DWORD ih;
        if (obj->stockIndex >= 0) {
            ih = ENHMETA_STOCK_OBJECT | DWORD(obj->stockIndex);
        } else {
            auto it = handles_.find(obj->serial);
            if (it == handles_.end()) {
                ih = allocate();
                handles_[obj->serial] = ih;
                keep_[obj->serial] = obj;
                create(obj, ih);
            } else {
                ih = it->second;
            }
        }
        Record(obj->kind == ObjKind::Palette ? EMR_SELECTPALETTE : EMR_SELECTOBJECT, &ih, 4);
        flushPending(dc);
    }

    void ObjectDeleted(const GdiObject* obj) override
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(obj->serial);
        if (it == handles_.end())
            return;
        if (isSelected(obj)) {
            pending_.push_back(obj->serial);
            return;
        }
        release(obj->serial);
    }

    void SyncTransform(HDC dc) override
    {
        if (!InPlayback(dc))
            return;
        // Inside a played page the recording gets one world transform that takes the page's
        // logical units all the way to the recording's device, whatever mapping the page used.
        bool ok = false;
        QTransform recPageInv = dc->st.level.recordPage.inverted(&ok);
        if (!ok)
            return;
        QTransform w = dc->st.world * dc->pageTransform() * dc->st.level.base * recPageInv;
        if (emittedValid_ && qFuzzyCompare(w, emitted_))
            return;
        XFORM x{float(w.m11()), float(w.m12()), float(w.m21()), float(w.m22()), float(w.dx()),
                float(w.dy())};
        Record(EMR_SETWORLDTRANSFORM, &x, sizeof x);
        emitted_ = w;
        emittedValid_ = true;
    }

    bool InPlayback(HDC dc) const override { return dc->st.level.depth > 0; }

    void AddBounds(const QRectF& devIn) override
    {
        std::lock_guard lock(mutex_);
        QRectF dev = devIn.normalized();
        if (!std::isfinite(dev.left() + dev.top() + dev.width() + dev.height()))
            return;
        // Coordinates far outside any device (damaged pages) must not overflow the header;
        // every drawing covers at least one pixel.
        double l = std::clamp(dev.left(), -1e9, 1e9), t = std::clamp(dev.top(), -1e9, 1e9);
        double r = std::clamp(dev.right(), -1e9, 1e9), b = std::clamp(dev.bottom(), -1e9, 1e9);
        r = std::max(r, l + 1);
        b = std::max(b, t + 1);
        QRectF c(QPointF(l, t), QPointF(r, b));
        bounds_ = hasBounds_ ? bounds_.united(c) : c;
        hasBounds_ = true;
    }

    void SaveDepthPush() override
    {
        saveStack_.push_back({emitted_, emittedValid_});
    }

    void SaveDepthPop(int n) override
    {
        for (int i = 0; i < n && !saveStack_.empty(); ++i) {
            emitted_ = saveStack_.back().first;
            emittedValid_ = saveStack_.back().second;
            saveStack_.pop_back();
        }
    }

    QByteArray Finish(const RECT* frame, const QString& description)
    {
        std::lock_guard lock(mutex_);
        // End-of-file record: no palette.
        struct {
            DWORD nPalEntries = 0, offPalEntries = 16, nSizeLast = 20;
        } eof;
        Record(EMR_EOF, &eof, sizeof eof);

        ENHMETAHEADER h;
        QRect b = hasBounds_ ? ClampedAlignedRect(bounds_) : QRect();
        if (hasBounds_ && !b.isEmpty())
            h.rclBounds = RECTL{b.left(), b.top(), b.right(), b.bottom()};
        else
            h.rclBounds = RECTL{0, 0, -1, -1};
        double mmX = dc_->widthPx * 25.4 / dc_->dpiX, mmY = dc_->heightPx * 25.4 / dc_->dpiY;
        if (frame) {
            h.rclFrame = *frame;
        } else if (hasBounds_) {
            // Frame from the drawing: device pixels -> 0.01 mm.
            auto frameOf = [](double px, int dpi) {
                return LONG(std::clamp(px * 2540.0 / dpi, -2.0e9, 2.0e9));
            };
            h.rclFrame = RECTL{frameOf(std::floor(b.left()), dc_->dpiX), frameOf(std::floor(b.top()), dc_->dpiY),
                               frameOf(b.right() + 1.0, dc_->dpiX), frameOf(b.bottom() + 1.0, dc_->dpiY)};
        }
        h.dSignature = ENHMETA_SIGNATURE;
        h.nVersion = 0x10000;
        const std::u16string desc = DescriptionText(description);
        size_t descBytes = desc.size() * 2;
        size_t headerSize = HeaderSizeFor(description);
        h.nSize = DWORD(headerSize);
        h.nDescription = DWORD(desc.size());
        h.offDescription = desc.empty() ? 0 : DWORD(sizeof(ENHMETAHEADER));
        const quint64 bodyBytes = flushed_ + body_.size();
        h.nBytes = DWORD(std::min<quint64>(headerSize + bodyBytes, 0xFFFFFFFFu));
        h.nRecords = records_ + 1;
        h.nHandles = WORD(std::min<DWORD>(0xFFFF, maxIndex_ + 1));
        h.szlDevice = SIZEL{dc_->widthPx, dc_->heightPx};
        h.szlMillimeters = SIZEL{LONG(std::lround(mmX)), LONG(std::lround(mmY))};
        h.szlMicrometers = SIZEL{LONG(std::lround(mmX * 1000)), LONG(std::lround(mmY * 1000))};
        QByteArray head(qsizetype(headerSize), '\0');
        std::memcpy(head.data(), &h, sizeof h);
        if (descBytes)
            std::memcpy(head.data() + sizeof h, desc.data(), descBytes);
        if (sinkFd_ >= 0) {
            flushSink();
            if (headerSize != headerRoom_ && !sinkError_)
                sinkError_ = EINVAL;
            if (!sinkError_ && ::pwrite(sinkFd_, head.constData(), size_t(head.size()), 0) != head.size())
                sinkError_ = errno ? errno : ENOSPC;
            return head; // the records are in the side file
        }
        QByteArray out = head;
        out.append(reinterpret_cast<const char*>(body_.data()), qsizetype(body_.size()));
        std::vector<uint8_t>().swap(body_);
        return out;
    }

    bool Streaming() const { return sinkFd_ >= 0; }

    // Makes the side file the metafile: synced, then renamed over the target. False with the
    // system's reason; the side file is gone either way.
    bool CommitSink(const QString& AFileName, QString* AWhy)
    {
        int code = sinkError_;
        if (!code && ::fsync(sinkFd_) != 0)
            code = errno;
        if (::close(sinkFd_) != 0 && !code)
            code = errno;
        sinkFd_ = -1;
        if (!code && ::rename(sinkName_.constData(), QFile::encodeName(AFileName).constData()) != 0)
            code = errno;
        if (code) {
            ::unlink(sinkName_.constData());
            if (AWhy)
                *AWhy = QString::fromLocal8Bit(std::strerror(code));
            return false;
        }
        return true;
    }

    void DropSink()
    {
        if (sinkFd_ < 0)
            return;
        ::close(sinkFd_);
        ::unlink(sinkName_.constData());
        sinkFd_ = -1;
    }

private:
    static constexpr size_t kSinkChunk = 1 << 20;

    void flushSink()
    {
        const uint8_t* p = body_.data();
        size_t left = body_.size();
        while (left > 0 && !sinkError_) {
            const ssize_t n = ::write(sinkFd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                sinkError_ = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            left -= size_t(n);
        }
        flushed_ += body_.size();
        body_.clear();
    }

    DWORD allocate()
    {
        for (DWORD i = 1; i < used_.size(); ++i)
            if (!used_[i]) {
                used_[i] = true;
                return i;
            }
        if (used_.empty())
            used_.push_back(true); // index 0 is the metafile itself
        used_.push_back(true);
        DWORD ih = DWORD(used_.size() - 1);
        maxIndex_ = std::max(maxIndex_, ih);
        return ih;
    }

    DWORD indexOf(const GdiObject* obj) const
    {
        if (!obj)
            return 0;
        if (obj->stockIndex >= 0)
            return ENHMETA_STOCK_OBJECT | DWORD(obj->stockIndex);
        auto it = handles_.find(obj->serial);
        return it == handles_.end() ? 0 : it->second;
    }

    bool isSelected(const GdiObject* obj) const
    {
        const DcState& s = dc_->st;
        return s.pen.get() == obj || s.brush.get() == obj || s.font.get() == obj ||
               s.palette.get() == obj;
    }

    void release(uint64_t serial)
    {
        auto it = handles_.find(serial);
        if (it == handles_.end())
            return;
        DWORD ih = it->second;
        Record(EMR_DELETEOBJECT, &ih, 4);
        used_[ih] = false;
        handles_.erase(it);
        keep_.erase(serial);
    }

    void flushPending(HDC)
    {
        for (size_t i = 0; i < pending_.size();) {
            auto k = keep_.find(pending_[i]);
            if (k == keep_.end()) {
                pending_.erase(pending_.begin() + long(i));
                continue;
            }
            if (!isSelected(k->second.get())) {
                release(pending_[i]);
                pending_.erase(pending_.begin() + long(i));
            } else {
                ++i;
            }
        }
    }

    void create(const ObjPtr& o, DWORD ih)
    {
        switch (o->kind) {
        case ObjKind::Pen: {
            struct {
                DWORD ih;
                LOGPEN lp;
            } v{ih, LOGPEN{o->penStyle & PS_STYLE_MASK, POINTL{LONG(o->penWidth), 0}, o->color}};
            Record(EMR_CREATEPEN, &v, sizeof v);
            break;
        }
        case ObjKind::ExtPen: {
            size_t n = o->styleEntries.size();
            std::vector<uint8_t> v(44 + std::max<size_t>(n, 1) * 4, 0);
            DWORD f[12] = {ih, 0, 0, 0, 0, o->penStyle, o->penWidth, o->penBrushStyle, o->color,
                           o->penHatch, DWORD(n), 0};
            std::memcpy(v.data(), f, 44);
            if (n)
                std::memcpy(v.data() + 44, o->styleEntries.data(), n * 4);
            Record(EMR_EXTCREATEPEN, v.data(), v.size());
            break;
        }
        case ObjKind::Brush:
            if (o->brushStyle == BS_SOLID || o->brushStyle == BS_NULL || o->brushStyle == BS_HATCHED ||
                o->dibInfo.empty()) {
                struct {
                    DWORD ih;
                    LOGBRUSH32 lb;
                } v{ih, LOGBRUSH32{o->dibInfo.empty() && o->brushStyle > BS_HATCHED ? UINT(BS_SOLID)
                                                                                    : o->brushStyle,
                                   o->color, o->hatch}};
                Record(EMR_CREATEBRUSHINDIRECT, &v, sizeof v);
            } else {
                size_t infoPad = (o->dibInfo.size() + 3) & ~size_t(3);
                std::vector<uint8_t> v(24 + infoPad + o->dibBits.size(), 0);
                DWORD f[6] = {ih, o->dibUsage, 32, DWORD(o->dibInfo.size()), DWORD(32 + infoPad),
                              DWORD(o->dibBits.size())};
                std::memcpy(v.data(), f, 24);
                std::memcpy(v.data() + 24, o->dibInfo.data(), o->dibInfo.size());
                std::memcpy(v.data() + 24 + infoPad, o->dibBits.data(), o->dibBits.size());
                Record(o->mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, v.data(), v.size());
            }
            break;
        case ObjKind::Font: {
            // LOGFONTW followed by the full-name, style and script fields and an empty design
            // vector: the 368-byte form GDI writes.
            std::vector<uint8_t> v(4 + 348 + 8, 0);
            std::memcpy(v.data(), &ih, 4);
            std::memcpy(v.data() + 4, &o->lf, sizeof(LOGFONTW));
            DWORD sig = 0x08007664;
            std::memcpy(v.data() + 4 + 348, &sig, 4);
            Record(EMR_EXTCREATEFONTINDIRECTW, v.data(), v.size());
            break;
        }
        case ObjKind::Palette: {
            std::vector<uint8_t> v(8 + o->palette.size() * 4);
            WORD ver = 0x300, n = WORD(std::min<size_t>(o->palette.size(), 0xFFFF));
            std::memcpy(v.data(), &ih, 4);
            std::memcpy(v.data() + 4, &ver, 2);
            std::memcpy(v.data() + 6, &n, 2);
            if (n)
                std::memcpy(v.data() + 8, o->palette.data(), size_t(n) * 4);
            Record(EMR_CREATEPALETTE, v.data(), v.size());
            break;
        }
        default: break;
        }
    }

    HDC dc_;
    std::recursive_mutex mutex_;
    std::vector<uint8_t> body_;
    quint64 flushed_ = 0; // bytes of records already in the side file
    int sinkFd_ = -1;
    QByteArray sinkName_;
    size_t headerRoom_ = 0;
    int sinkError_ = 0;
    DWORD records_ = 0;
    QRectF bounds_;
    bool hasBounds_ = false;
    std::map<uint64_t, DWORD> handles_;
    std::map<uint64_t, ObjPtr> keep_;
    std::vector<bool> used_;
    DWORD maxIndex_ = 0;
    std::vector<uint64_t> pending_;
    QTransform emitted_;
    bool emittedValid_ = false;
    std::vector<std::pair<QTransform, bool>> saveStack_;
};

struct RecordingInfo {
    QString fileName;
    bool hasFrame = false;
    RECT frame{};
    QString description;
};

std::map<HDC, RecordingInfo>& recordings()
{
    static std::map<HDC, RecordingInfo> m;
    return m;
}
std::mutex recordingsMutex;

} // namespace

HDC CreateEnhMetaFileW(HDC ref, const QString& fileName, const RECT* frame,
                       const QString& description)
{
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::Record;
    if (ref) {
        dc->widthPx = ref->widthPx;
        dc->heightPx = ref->heightPx;
        dc->dpiX = ref->dpiX;
        dc->dpiY = ref->dpiY;
        dc->technology = ref->technology;
        dc->physW = ref->physW;
        dc->physH = ref->physH;
        dc->offX = ref->offX;
        dc->offY = ref->offY;
    } else {
        dc->widthPx = 1920;
        dc->heightPx = 1080;
    }
    dc->resetState();
    auto rec = std::make_unique<EmfRecorder>(dc);
    // A recording for a file goes to the file as it is made, never whole into memory.
    if (!fileName.isEmpty())
        rec->StreamTo(fileName, HeaderSizeFor(description));
    dc->rec = std::move(rec);
    RecordingInfo info;
    info.fileName = fileName;
    if (frame) {
        info.hasFrame = true;
        info.frame = *frame;
    }
    info.description = description;
    std::lock_guard lock(recordingsMutex);
    recordings()[dc] = info;
    return dc;
}

namespace {

HENHMETAFILE closeRecording(HDC dc, bool AParse)
{
    if (!dc || dc->kind != DeviceContext::Kind::Record)
        return nullptr;
    RecordingInfo info;
    {
        std::lock_guard lock(recordingsMutex);
        auto it = recordings().find(dc);
        if (it != recordings().end()) {
            info = it->second;
            recordings().erase(it);
        }
    }
    auto* rec = static_cast<EmfRecorder*>(dc->rec.get());
    QByteArray bytes = rec->Finish(info.hasFrame ? &info.frame : nullptr, info.description);
    const bool streamed = rec->Streaming();
    QString why;
    bool written = true;
    if (streamed) {
        written = rec->CommitSink(info.fileName, &why);
    } else if (!info.fileName.isEmpty()) {
        written = shell::WriteWholeFile(info.fileName, bytes, &why);
    }
    delete dc;
    if (!written) {
        SetLastEmfError(info.fileName.isEmpty() ? why
                                                : QStringLiteral("cannot write %1: %2").arg(info.fileName, why));
        return nullptr;
    }
    if (!AParse)
        return nullptr;
    if (streamed) {
        // The caller wants the metafile too: it is read back from the file just written.
        QFile f(info.fileName);
        bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    MetaFile* mf = MetaFile::Parse(bytes, &why);
    if (!mf)
        SetLastEmfError(why);
    return mf;
}

} // namespace

HENHMETAFILE CloseEnhMetaFile(HDC dc)
{
    SetLastEmfError(QString());
    return closeRecording(dc, true);
}

bool FinishEnhMetaFile(HDC dc)
{
    SetLastEmfError(QString());
    closeRecording(dc, false);
    return GetLastEmfError().isEmpty();
}

quint64 RecordedBytes(HDC dc)
{
    if (dc && dc->kind == DeviceContext::Kind::Record && dc->rec)
        return static_cast<EmfRecorder*>(dc->rec.get())->BytesRecorded();
    return 0;
}

BOOL GdiComment(HDC dc, UINT size, const BYTE* data)
{
    if (!dc || (size && !data) || size > (1u << 28))
        return 0;
    if (!dc->rec)
        return 1;
    std::vector<uint8_t> v(4 + size);
    std::memcpy(v.data(), &size, 4);
    if (size)
        std::memcpy(v.data() + 4, data, size);
    dc->rec->Record(EMR_GDICOMMENT, v.data(), v.size());
    return 1;
}

} // namespace gdi
