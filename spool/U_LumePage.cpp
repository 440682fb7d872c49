#include "spool/U_LumePage.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_SpoolPaths.h"
#include "platform/gdi/Emf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zstd.h>

#include <vector>

// ---------------------------------------------------------------------------------------------
// TLumePage

TLumePage::TLumePage(TLumePageList* APages, TPrinterOrientation AOrientation, int AHorizontalRes,
                     int AVerticalRes)
    : fPages(APages)
    , fVerticalResolution(AVerticalRes)
    , fHorizontalResolution(AHorizontalRes)
    , fOrientation(AOrientation)
{
}

TLumePage::~TLumePage() = default;

int TLumePage::Index() const
{
    return fPages ? fPages->IndexOf(this) : -1;
}

void TLumePage::SetSelected(bool Value)
{
    if (fSelected == Value)
        return;
    fSelected = Value;
    if (fPages)
        fPages->NotifyPage(this);
}

void TLumePage::SetDeleted(bool Value)
{
    if (fDeleted == Value)
        return;
    fDeleted = Value;
    if (!fPages)
        return;
    fPages->NotifyPage(this);
    // The buttons stay hidden on the hovered page until the pointer has left it.
    fPages->fNoOverlayPage = fPages->fOverlayPage;
    fPages->DoChange();
}

namespace {

// How the source pixels of one axis fall into the cells of a smaller one: for each cell, its
// first source pixel, how many it covers and their weights in 1/4096, which always add up to
// 4096, so that an even colour stays exactly that colour.
constexpr int kWeightOne = 4096;

struct TAreaWeights {
    std::vector<int> First, Count;
    std::vector<quint16> Weight; // Count[i] entries per cell, one after another
};

TAreaWeights areaWeights(int ASource, int ACells)
{
    TAreaWeights w;
    w.First.resize(size_t(ACells));
    w.Count.resize(size_t(ACells));
    w.Weight.reserve(size_t(ASource + 2 * ACells));
    const double step = double(ASource) / ACells;
    for (int c = 0; c < ACells; ++c) {
        const double from = c * step, to = std::min(double(ASource), (c + 1) * step);
        const int first = std::min(ASource - 1, int(from));
        const int last = std::max(first, std::min(ASource - 1, int(std::ceil(to)) - 1));
        w.First[size_t(c)] = first;
        w.Count[size_t(c)] = last - first + 1;
        const size_t at = w.Weight.size();
        int sum = 0, biggest = 0;
        for (int i = first; i <= last; ++i) {
            const double cover = std::min(to, i + 1.0) - std::max(from, double(i));
            const int v = int(std::lround(std::max(0.0, cover) / step * kWeightOne));
            w.Weight.push_back(quint16(v));
            sum += v;
            if (v > w.Weight[at + size_t(biggest)])
                biggest = i - first;
        }
        // Rounding leaves the sum a little off: the largest share takes the difference.
        w.Weight[at + size_t(biggest)] = quint16(w.Weight[at + size_t(biggest)] + kWeightOne - sum);
    }
    return w;
}

// The rows of a packed thumbnail being made: blank paper rows only set their bit in the mask,
// the others are appended as 24-bit pixels. The buffer stays with the thread.
class TRowPacker {
public:
    TRowPacker(int AWidth, int AHeight)
        : fRow(qsizetype(AWidth) * 3)
        , fMask((AHeight + 7) / 8, '\0')
    {
        thread_local std::vector<uchar> buffer;
        buffer.resize(size_t(fRow) * size_t(AHeight));
        fRows = buffer.data();
    }
    /// Where row Y is to be written; Keep(Y) then decides whether it stays.
    uchar* Row() { return fRows + fUsed; }
    void Keep(int Y)
    {
        const uchar* r = Row();
        qsizetype i = 0;
        while (i < fRow && r[i] == 0xFF)
            ++i;
        if (i == fRow)
            fMask[Y / 8] = char(uchar(fMask[Y / 8]) | (1u << (Y % 8)));
        else
            fUsed += fRow;
    }
    const QByteArray& Mask() const { return fMask; }
    const uchar* Rows() const { return fRows; }
    qsizetype Used() const { return fUsed; }

private:
    qsizetype fRow;
    QByteArray fMask;
    uchar* fRows = nullptr;
    qsizetype fUsed = 0;
};

// Whether a row of RGB32 is blank paper (white, as the renderings are filled).
bool isPaperRow(const QRgb* ALine, int AWidth)
{
    int x = 0;
    for (; x + 2 <= AWidth; x += 2) {
        quint64 two;
        std::memcpy(&two, ALine + x, sizeof two);
        if (two != ~quint64(0))
            return false;
    }
    return x == AWidth || ALine[x] == 0xFFFFFFFFu;
}

// RGB32 scaled down to ATo by averaging the area each new pixel covers: a smooth reduction that
// reads every source pixel about once. Paper is most of a page: blank rows and runs of white
// are added as such, without weighing each pixel (Qt's smooth scaling cost more than drawing).
void packScaled(const QImage& AImage, const QSize& ATo, TRowPacker& APacker)
{
    const TAreaWeights xs = areaWeights(AImage.width(), ATo.width());
    const TAreaWeights ys = areaWeights(AImage.height(), ATo.height());
    const int srcWidth = AImage.width();
    const int width = ATo.width();
    std::vector<size_t> xAt(static_cast<size_t>(width));
    for (size_t x = 0, at = 0; x < xAt.size(); at += size_t(xs.Count[x]), ++x)
        xAt[x] = at;
    std::vector<quint8> paper(size_t(AImage.height()), 2); // 2: not looked at yet
    std::vector<quint64> acc(size_t(width) * 3);
    constexpr quint32 kWhite = 255u * kWeightOne; // a white pixel's weighted sum of one channel
    for (int y = 0, yAt = 0; y < ATo.height(); yAt += ys.Count[size_t(y)], ++y) {
        quint64 paperWeight = 0; // of the rows that are blank paper
        bool any = false;
        for (int j = 0; j < ys.Count[size_t(y)]; ++j) {
            const quint64 vw = ys.Weight[size_t(yAt + j)];
            if (vw == 0)
                continue;
            const int sy = ys.First[size_t(y)] + j;
            const auto* line = reinterpret_cast<const QRgb*>(AImage.constScanLine(sy));
            quint8& blank = paper[size_t(sy)];
            if (blank == 2)
                blank = isPaperRow(line, srcWidth) ? 1 : 0;
            if (blank) {
                paperWeight += vw;
                continue;
            }
            if (!any) {
                std::fill(acc.begin(), acc.end(), quint64(0));
                any = true;
            }
            quint64* a = acc.data();
            for (int x = 0; x < width; ++x, a += 3) {
                const QRgb* p = line + xs.First[size_t(x)];
                const int n = xs.Count[size_t(x)];
                quint32 all = 0xFFFFFFFFu;
                for (int i = 0; i < n; ++i)
                    all &= p[i];
                if (all == 0xFFFFFFFFu) {
                    a[0] += vw * kWhite;
                    a[1] += vw * kWhite;
                    a[2] += vw * kWhite;
                    continue;
                }
                const quint16* w = xs.Weight.data() + xAt[size_t(x)];
                quint32 r = 0, g = 0, b = 0;
                for (int i = 0; i < n; ++i) {
                    r += w[i] * qRed(p[i]);
                    g += w[i] * qGreen(p[i]);
                    b += w[i] * qBlue(p[i]);
                }
                a[0] += vw * r;
                a[1] += vw * g;
                a[2] += vw * b;
            }
        }
        uchar* out = APacker.Row();
        if (!any) {
            std::memset(out, 0xFF, size_t(width) * 3);
        } else {
            constexpr quint64 half = quint64(kWeightOne) * kWeightOne / 2;
            const quint64 paperSum = paperWeight * kWhite;
            for (size_t i = 0; i < acc.size(); ++i)
                out[i] = uchar((acc[i] + paperSum + half) / (quint64(kWeightOne) * kWeightOne));
        }
        APacker.Keep(y);
    }
}

void packRows(const QImage& AImage, TRowPacker& APacker)
{
    const int width = AImage.width(), height = AImage.height();
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(AImage.constScanLine(y));
        uchar* out = APacker.Row();
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(line[x]));
            out[1] = uchar(qGreen(line[x]));
            out[2] = uchar(qBlue(line[x]));
        }
        APacker.Keep(y);
    }
}

} // namespace

TThumbnail TThumbnail::Pack(const QImage& AImage, const QSize& ALimit)
{
    TThumbnail t;
    if (AImage.isNull())
        return t;
    t.Score = InkScoreOfImage(AImage);
    t.RenderedSize = AImage.size();
    QSize to = AImage.size();
    if (ALimit.width() > 0 && ALimit.height() > 0)
        to = QSize(std::min(ALimit.width(), to.width()), std::min(ALimit.height(), to.height()));
    // The loader's renderings are RGB32; anything else is made so first (scaled) or converted
    // by Qt as it always was (kept at its size).
    QImage rgb;
    const QImage* src = &AImage;
    if (AImage.format() != QImage::Format_RGB32) {
        rgb = to != AImage.size() ? AImage.convertToFormat(QImage::Format_RGB32)
                                  : AImage.convertToFormat(QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
        src = &rgb;
    }
    t.Size = to;
    // A mask of the rows that are blank paper, then the other rows without their padding,
    // compressed. Most of a page is paper: leaving those rows out spares the compressor most of
    // its work, and the fastest level does well on the rest.
    TRowPacker rows(to.width(), to.height());
    if (to != src->size())
        packScaled(*src, to, rows);
    else
        packRows(*src, rows);
    // Zstandard at its fastest levels: several times the speed of zlib at a better ratio, so
    // that packing costs little beside drawing (pictures fill every row).
    // The context and the output buffer stay with the thread; the page keeps an exact copy.
    struct Packer {
        ZSTD_CCtx* Ctx = ZSTD_createCCtx();
        std::vector<char> Out;
        ~Packer() { ZSTD_freeCCtx(Ctx); }
    };
    thread_local Packer packer;
    if (!packer.Ctx)
        return TThumbnail{};
    packer.Out.resize(ZSTD_compressBound(size_t(rows.Used())));
    const size_t packed = ZSTD_compressCCtx(packer.Ctx, packer.Out.data(), packer.Out.size(), rows.Rows(),
                                            size_t(rows.Used()), -3);
    if (ZSTD_isError(packed))
        return TThumbnail{};
    const QByteArray& mask = rows.Mask();
    t.Data.resize(mask.size() + qsizetype(packed));
    std::memcpy(t.Data.data(), mask.constData(), size_t(mask.size()));
    std::memcpy(t.Data.data() + mask.size(), packer.Out.data(), packed);
    return t;
}

QImage TThumbnail::Unpack() const
{
    if (Data.isEmpty() || Size.isEmpty())
        return QImage();
    const int h = Size.height();
    const qsizetype row = qsizetype(Size.width()) * 3;
    const qsizetype maskBytes = (h + 7) / 8;
    if (Data.size() < maskBytes)
        return QImage();
    qsizetype paperRows = 0;
    for (int y = 0; y < h; ++y)
        paperRows += (uchar(Data[y / 8]) >> (y % 8)) & 1;
    QByteArray rows(row * (h - paperRows), Qt::Uninitialized);
    const size_t got = ZSTD_decompress(rows.data(), size_t(rows.size()), Data.constData() + maskBytes,
                                       size_t(Data.size() - maskBytes));
    if (ZSTD_isError(got) || got != size_t(rows.size()))
        return QImage();
    QImage img(Size, QImage::Format_RGB888);
    if (img.isNull())
        return img;
    qsizetype at = 0;
    for (int y = 0; y < h; ++y) {
        uchar* line = img.scanLine(y);
        if (uchar(Data[y / 8]) & (1u << (y % 8))) {
            std::memset(line, 0xFF, size_t(row));
            continue;
        }
        if (at + row > rows.size())
            return QImage();
        std::memcpy(line, rows.constData() + at, size_t(row));
        at += row;
    }
    return img;
}

int InkScoreOfImage(const QImage& AImage)
{
    if (AImage.isNull() || AImage.width() <= 0)
        return 0;
    const QImage img = AImage.format() == QImage::Format_RGB32 || AImage.format() == QImage::Format_ARGB32
        ? AImage
        : AImage.convertToFormat(QImage::Format_RGB32);
    int max = 0, min = 255;
    qint64 sum = 0;
    for (int y = 0; y < img.height(); y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 4) {
            const QRgb p = line[x];
            const int d = 255 - (qBlue(p) + qGreen(p) + qRed(p)) / 3;
            max = std::max(max, d);
            min = std::min(min, d);
            sum += d;
        }
    }
    // The divisor counts whole 4-pixel steps, so it can be a little below the samples taken.
    const qint64 divisor = qint64(img.width() / 4) * qint64(img.height() / 4);
    const qint64 mean = divisor == 0 ? 100 : sum / divisor;
    return int(mean * max + (max - min));
}

QImage TLumePage::Thumbnail() const
{
    return fThumbnail.Unpack();
}

void TLumePage::SetThumbnail(const QImage& AImage, bool ALoaded)
{
    SetPackedThumbnail(TThumbnail::Pack(AImage), ALoaded);
}

void TLumePage::SetPackedThumbnail(TThumbnail AThumbnail, bool ALoaded)
{
    fThumbnail = std::move(AThumbnail);
    ++fThumbnailSerial;
    fLoaded = ALoaded;
    if (fPages)
        fPages->NotifyPage(this);
}

void TLumePage::SetFontFix(bool ANeedFontFix, const QStringList& AFontList)
{
    fNeedFontFix = ANeedFontFix;
    if (ANeedFontFix)
        fFontList = AFontList;
}

void TLumePage::PrepareForPdf(const QStringList* AFontFixList)
{
    if (fNeedFontFix)
        fNeedFontFix = !PatchEmfFontNames(AFontFixList);
}

void TLumePage::PrepareForPrint(const QStringList* AFontFixList, QStringList* APageFontList) const
{
    if (fNeedFontFix && AFontFixList && APageFontList)
        *APageFontList = fFontList;
}

namespace {

// The value of a "Name=Value" line whose name equals AName (without regard to case).
QString FixListValue(const QStringList& AList, const QString& AName)
{
    for (const QString& line : AList) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (QStringView(line).left(eq).compare(AName, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

// EMR_EXTCREATEFONTINDIRECTW carries, after type, size and the object index, a LOGFONTW whose
// face name (32 UTF-16 units) starts 28 bytes into it (published EMF format).
constexpr qsizetype kFaceOffset = 12 + 28;
constexpr qsizetype kFaceBytes = 64;

struct TFacePatch {
    qsizetype Offset;
    QString Face;
};

struct TFaceScan {
    const QByteArray* Data;
    const QStringList* PageFonts;
    const QStringList* FixList;
    std::vector<TFacePatch>* Patches;
    qsizetype Offset = 0;
    bool InStep = true;
};

// Enumeration callback: the records arrive in file order, so the running sum of their sizes is
// each record's place in the file; the face field is rewritten there.
int CollectFaceRecord(gdi::HDC, gdi::HANDLETABLE*, const gdi::ENHMETARECORD* Record, int,
                      gdi::LPARAM Data)
{
    auto& scan = *reinterpret_cast<TFaceScan*>(Data);
    const qsizetype offset = scan.Offset;
    scan.Offset += Record->nSize;
    // The record must be the bytes at that place, or the file is not what was enumerated.
    if (offset + qsizetype(Record->nSize) > scan.Data->size()
        || std::memcmp(scan.Data->constData() + offset, Record, 8) != 0) {
        scan.InStep = false;
        return 0;
    }
    if (Record->iType != gdi::EMR_EXTCREATEFONTINDIRECTW
        || qsizetype(Record->nSize) < kFaceOffset + kFaceBytes)
        return 1;
    const auto* units = reinterpret_cast<const uchar*>(Record) + kFaceOffset;
    QString face;
    for (int i = 0; i < 32; ++i) {
        const char16_t u = char16_t(units[2 * i] | (units[2 * i + 1] << 8));
        if (u == 0)
            break;
        face += QChar(u);
    }
    if (scan.PageFonts->contains(face, Qt::CaseInsensitive)) {
        const QString installed = FixListValue(*scan.FixList, face);
        if (!installed.isEmpty() && installed != face)
            scan.Patches->push_back({offset + kFaceOffset, installed});
    }
    return 1;
}

// The face-name fields to rewrite, found by enumerating the page's records. False when the
// file is no readable metafile or its records are damaged (the file is then left alone).
bool CollectFacePatches(const QByteArray& AData, const QStringList& APageFonts,
                        const QStringList& AFixList, std::vector<TFacePatch>& APatches)
{
    const gdi::HENHMETAFILE emf = gdi::SetEnhMetaFileBits(AData);
    if (!emf)
        return false;
    TFaceScan scan{&AData, &APageFonts, &AFixList, &APatches};
    const bool walked = gdi::EnumEnhMetaFile(nullptr, emf, &CollectFaceRecord,
                                             reinterpret_cast<gdi::LPARAM>(&scan), nullptr);
    gdi::DeleteEnhMetaFile(emf);
    return walked && scan.InStep;
}

} // namespace

bool TLumePage::PatchEmfFontNames(const QStringList* AFontFixList)
{
    if (!AFontFixList)
        return false;

    // The page file is written only where the printer's side keeps its spool files; anywhere
    // else the patch goes into a private copy, so a user's own EMF file is never changed.
    QString target = fModifiedEmf;
    if (target.isEmpty()) {
        if (IsFileInsideFolder(fEmfFile, GetSpoolFolder()) && QFileInfo(fEmfFile).isWritable()) {
            target = fEmfFile;
        } else {
            const QString appFolder = GetAppDataFolder();
            QDir().mkpath(appFolder);
            QString copy;
            if (!GetUniqueFileName(appFolder, QStringLiteral("~TEMP"), QStringLiteral(".EMF"), 4,
                                   copy))
                return false;
            // The drawn name is already reserved (created empty), so the copy is written into
            // that file rather than next to it.
            QFile source(fEmfFile);
            QFile dest(copy);
            bool copied = source.open(QIODevice::ReadOnly)
                          && dest.open(QIODevice::WriteOnly | QIODevice::Truncate);
            if (copied) {
                const QByteArray bytes = source.readAll();
                copied = source.error() == QFile::NoError && dest.write(bytes) == bytes.size()
                         && dest.flush();
            }
            dest.close();
            if (!copied) {
                QFile::remove(copy);
                return false;
            }
            TempFiles.append(copy);
            fModifiedEmf = copy;
            target = copy;
        }
    }

    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray data = file.readAll();
    std::vector<TFacePatch> patches;
    if (!CollectFacePatches(data, fFontList, *AFontFixList, patches))
        return false;
    for (const TFacePatch& p : patches) {
        // The face field is cleared and the name cut to 31 units, so it stays NUL-terminated.
        QByteArray field(kFaceBytes, '\0');
        const QString name = p.Face.left(31);
        for (int i = 0; i < name.size(); ++i) {
            field[2 * i] = char(name.at(i).unicode() & 0xFF);
            field[2 * i + 1] = char(name.at(i).unicode() >> 8);
        }
        if (!file.seek(p.Offset) || file.write(field) != kFaceBytes)
            return false;
    }
    return file.flush();
}

void TLumePage::PageImageClick(bool AShift, bool ACtrl)
{
    if (!fPages)
        return;
    const int index = Index();
    if (AShift)
        fPages->SelectPagesTo(index);
    else
        fPages->SelectPage(index, !ACtrl);
    if (fPages->SelectionCount() <= 1)
        fPages->fFocusedIndex = index;
    emit fPages->PageClicked(this);
}

void TLumePage::PageImageDblClick()
{
    SetDeleted(!fDeleted);
}

void TLumePage::PageImageMouseDown(bool ARightButton)
{
    // A right click on an unselected page selects it alone, so the context menu acts on it.
    if (ARightButton && !fSelected && fPages)
        fPages->SelectPage(Index(), true);
}

// ---------------------------------------------------------------------------------------------
// TLumePageList

TLumePageList::TLumePageList(QObject* AParent)
    : QObject(AParent)
{
}

TLumePageList::~TLumePageList()
{
    // The loader ends (and waits for its thread) before the pages it reads go away.
    fLoaderPtr.reset();
    fDisplayPages.clear();
    fOverlayPage = nullptr;
    fNoOverlayPage = nullptr;
    fItems.clear();
}

TLumePage* TLumePageList::Add(TPrinterOrientation AOrientation, int AHorizontalRes,
                              int AVerticalRes)
{
    fItems.push_back(std::make_unique<TLumePage>(this, AOrientation, AHorizontalRes, AVerticalRes));
    fItems.back()->fIndex = int(fItems.size()) - 1;
    return fItems.back().get();
}

TLumePage* TLumePageList::GetPage(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return fItems[size_t(AIndex)].get();
}

int TLumePageList::IndexOf(const TLumePage* APage) const
{
    // The grid asks this for every page it draws: the page's own index answers at once.
    if (APage && APage->fPages == this && APage->fIndex >= 0 && APage->fIndex < Count()
        && fItems[size_t(APage->fIndex)].get() == APage)
        return APage->fIndex;
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i].get() == APage)
            return int(i);
    return -1;
}

void TLumePageList::SetLoader(std::unique_ptr<TLumePageLoader> ALoader)
{
    fLoaderPtr = std::move(ALoader);
}

void TLumePageList::LoadFiles()
{
    WriteDebugLog(QStringLiteral("Loading files..."));
    fLastError = 0;
    if (fLoaderPtr)
        fLoaderPtr->Load();
}

void TLumePageList::ReloadFiles()
{
    if (Count() == 0)
        return;
    fReload = true;
    LoadFiles();
}

void TLumePageList::SetThumbnailLimit(const QSize& Value)
{
    if (Value == fThumbnailLimit)
        return;
    fThumbnailLimit = Value;
    if (!fLoaderPtr)
        return;
    for (const auto& page : fItems)
        if (ThumbnailTooSmall(page.get())) {
            fLoaderPtr->Redraw();
            return;
        }
}

bool TLumePageList::ThumbnailTooSmall(const TLumePage* APage) const
{
    if (!APage || !APage->Loaded() || APage->fThumbnail.Data.isEmpty())
        return false;
    const QSize have = APage->fThumbnail.Size, full = APage->fThumbnail.RenderedSize;
    QSize want = full;
    if (!fThumbnailLimit.isEmpty())
        want = want.boundedTo(fThumbnailLimit);
    // A little upscaling looks the same; redrawing every page for it does not pay.
    return want.width() > have.width() * 11 / 10 + 1 || want.height() > have.height() * 11 / 10 + 1;
}

bool TLumePageList::isLoading() const
{
    return fLoaderPtr && fLoaderPtr->Loading();
}

void TLumePageList::LoaderLoaded()
{
    fReload = false;
    emit FilesLoaded();
}

void TLumePageList::Display()
{
    WriteDebugLog(QStringLiteral("Display pages"));
    const int perSheet = std::max(1, fPagesPerSheet);
    const int sheets = (Count() + perSheet - 1) / perSheet;
    fDisplayPages.clear();
    UpdateLayout();
    fDisplayPages.resize(size_t(sheets));
    int next = 0;
    for (TLumeDisplayPage& cell : fDisplayPages)
        for (int k = 0; k < perSheet && next < Count(); ++k)
            cell.SubPages.push_back(fItems[size_t(next++)].get());
    emit DisplayRebuilt();
}

void TLumePageList::SetPagesPerSheet(int Value)
{
    fPagesPerSheet = Value;
    UpdateLayout();
    Display();
}

void TLumePageList::SetZoom(double Value)
{
    if (Value == fZoom)
        return;
    fZoom = Value;
    UpdateLayout();
    Display();
}

void TLumePageList::SetPageHeight(double Value)
{
    fPageHeight = Value;
    emit LayoutChanged();
}

void TLumePageList::SetPageWidth(double Value)
{
    fPageWidth = Value;
    emit LayoutChanged();
}

void TLumePageList::SetOutputOrientation(TPrinterOrientation Value)
{
    fOutputOrientation = Value;
    // Two grid pixels per millimetre at zoom 1; whole millimetres first.
    const auto cell = [this](int tenths) { return double(tenths / 10) * 2 * fZoom; };
    if (Value == poLandscape) {
        fPageHeight = cell(fPaperWidth);
        fPageWidth = cell(fPaperLength);
    } else {
        fPageHeight = cell(fPaperLength);
        fPageWidth = cell(fPaperWidth);
    }
}

void TLumePageList::UpdateLayout()
{
    const TPrinterOrientation other = fInputOrientation == poLandscape ? poPortrait : poLandscape;
    switch (fPagesPerSheet) {
    case 1: case 4: case 9: case 16: SetOutputOrientation(fInputOrientation); break;
    case 2: case 6: SetOutputOrientation(other); break;
    default: throw EAssertionFailed("Invalid PagesPerSheet value");
    }
    const double sh = fPageHeight - 16;
    const double sw = fPageWidth - 16;
    const bool landscape = fOutputOrientation == poLandscape;
    switch (fPagesPerSheet) {
    case 1: fSubPageHeight = sh; fSubPageWidth = sw; break;
    case 2:
        fSubPageHeight = landscape ? sh : sh / 2;
        fSubPageWidth = landscape ? sw / 2 : sw;
        break;
    case 4: fSubPageHeight = sh / 2 - 1; fSubPageWidth = sw / 2 - 1; break;
    case 6:
        fSubPageHeight = landscape ? sh / 2 - 1 : sh / 3 - 1;
        fSubPageWidth = landscape ? sw / 3 - 1 : sw / 2 - 1;
        break;
    case 9: fSubPageHeight = sh / 3 - 1; fSubPageWidth = sw / 3 - 1; break;
    case 16: fSubPageHeight = sh / 4 - 1; fSubPageWidth = sw / 4 - 1; break;
    }
    emit LayoutChanged();
}

int TLumePageList::ActivePages() const
{
    return int(std::count_if(fItems.begin(), fItems.end(),
                             [](const auto& p) { return !p->fDeleted; }));
}

int TLumePageList::PrintCount() const
{
    const int perSheet = std::max(1, fPagesPerSheet);
    return (ActivePages() + perSheet - 1) / perSheet;
}

int TLumePageList::SelectionCount() const
{
    return int(std::count_if(fItems.begin(), fItems.end(),
                             [](const auto& p) { return p->fSelected; }));
}

int TLumePageList::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (fItems[size_t(i)]->fSelected)
            return i;
    return -1;
}

void TLumePageList::SetSelectedIndex(int Value)
{
    if (Value < 0 || Value >= Count())
        return;
    if (SelectionCount() > 0)
        SelectNone();
    fItems[size_t(Value)]->SetSelected(true);
    fFocusedIndex = Value;
}

int TLumePageList::GetLastSelected() const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (fItems[size_t(i)]->fSelected)
            return i;
    return -1;
}

bool TLumePageList::EmfNeedProcessing() const
{
    return std::any_of(fItems.begin(), fItems.end(),
                       [](const auto& p) { return !p->fDeleted && p->fEmfNeedsProcessing; });
}

void TLumePageList::SelectAll()
{
    SelectPage(-2, true);
}

void TLumePageList::SelectNone()
{
    SelectPage(-1, true);
}

void TLumePageList::SelectPage(int Index, bool Exclusive)
{
    if (Exclusive || Index < 0) {
        if (Exclusive || Index == -2)
            for (int i = 0; i < Count(); ++i)
                fItems[size_t(i)]->SetSelected(Index == -2 || i == Index);
    } else if (TLumePage* page = GetPage(Index)) {
        page->SetSelected(!page->fSelected);
    }
    DoChange();
}

void TLumePageList::SelectPagesTo(int ToIndex)
{
    SelectNone();
    const int from = std::max(0, std::min(fFocusedIndex, ToIndex));
    const int to = std::min(Count() - 1, std::max(fFocusedIndex, ToIndex));
    for (int i = from; i <= to; ++i)
        fItems[size_t(i)]->SetSelected(true);
}

void TLumePageList::DeleteSelected()
{
    for (const auto& p : fItems)
        if (p->fSelected)
            p->SetDeleted(true);
}

void TLumePageList::ResetSelected()
{
    for (const auto& p : fItems)
        if (p->fSelected)
            p->SetDeleted(false);
}

void TLumePageList::ApplyToAll(bool ADeleted)
{
    for (const auto& p : fItems)
        p->SetDeleted(ADeleted);
}

void TLumePageList::SetOverlayPageDeleted(bool Value)
{
    if (fOverlayPage)
        fOverlayPage->SetDeleted(Value);
}

void TLumePageList::OverlayTimerTimer(TLumePage* AFound, bool APointerOverButtons)
{
    if (AFound) {
        fOverlayPage = AFound;
        UpdateOverlay();
    }
    if (AFound != fNoOverlayPage)
        fNoOverlayPage = nullptr;
    if (!AFound && !APointerOverButtons) {
        fOverlayPage = nullptr;
        if (fRemoveVisible || fResetVisible)
            emit OverlayFadeRequested();
    }
}

void TLumePageList::RemoveAnimFinish()
{
    fRemoveVisible = false;
    emit OverlayChanged();
}

void TLumePageList::ResetAnimFinish()
{
    fResetVisible = false;
    emit OverlayChanged();
}

void TLumePageList::UpdateOverlay()
{
    if (fNoOverlayPage && fNoOverlayPage == fOverlayPage) {
        fRemoveVisible = false;
        fResetVisible = false;
    } else if (fOverlayPage) {
        fRemoveVisible = !fOverlayPage->fDeleted;
        fResetVisible = fOverlayPage->fDeleted;
    } else {
        fRemoveVisible = false;
        fResetVisible = false;
    }
    emit OverlayChanged();
}

void TLumePageList::DoChange()
{
    UpdateOverlay();
    if (!isLoading())
        emit Changed();
}

void TLumePageList::NotifyPage(const TLumePage* APage)
{
    emit PageStateChanged(IndexOf(APage));
}
