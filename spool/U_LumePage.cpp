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

// Each pixel the average of a 2 x 2 block (an odd last row or column is dropped). RGB32 in and out.
QImage halved(const QImage& AImage)
{
    const int w = AImage.width() / 2, h = AImage.height() / 2;
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return AImage;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const quint32*>(AImage.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const quint32*>(AImage.constScanLine(2 * y + 1));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            // Two channels at a time: red and blue, then green, each with room for the sum.
            const quint32 rb = ((p0 & 0xFF00FF) + (p1 & 0xFF00FF) + (p2 & 0xFF00FF) + (p3 & 0xFF00FF) + 0x20002) >> 2;
            const quint32 g = ((p0 & 0xFF00) + (p1 & 0xFF00) + (p2 & 0xFF00) + (p3 & 0xFF00) + 0x200) >> 2;
            o[x] = 0xFF000000 | (rb & 0xFF00FF) | (g & 0xFF00);
        }
    }
    return out;
}

} // namespace

TThumbnail TThumbnail::Pack(const QImage& AImage, const QSize& ALimit)
{
    TThumbnail t;
    if (AImage.isNull())
        return t;
    t.Score = InkScoreOfImage(AImage);
    t.RenderedSize = AImage.size();
    QImage img = AImage;
    if (ALimit.width() > 0 && ALimit.height() > 0
        && (ALimit.width() < img.width() || ALimit.height() < img.height())) {
        const QSize to(std::min(ALimit.width(), img.width()), std::min(ALimit.height(), img.height()));
        // Halved by averaging while it is twice the size or more, then scaled the rest of the way:
        // the smooth scaling of the whole rendering cost more than drawing the page.
        img = img.convertToFormat(QImage::Format_RGB32);
        while (img.width() >= 2 * to.width() && img.height() >= 2 * to.height())
            img = halved(img);
        if (img.size() != to)
            img = img.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    img = img.convertToFormat(QImage::Format_RGB888);
    t.Size = img.size();
    // A mask of the rows that are blank paper, then the other rows without their padding,
    // compressed. Most of a page is paper: leaving those rows out spares the compressor most of
    // its work, and the fastest level does well on the rest.
    const int h = img.height();
    const qsizetype row = qsizetype(img.width()) * 3;
    const qsizetype maskBytes = (h + 7) / 8;
    QByteArray mask(maskBytes, '\0');
    QByteArray rows;
    rows.reserve(row * h / 2);
    for (int y = 0; y < h; ++y) {
        const uchar* line = img.constScanLine(y);
        bool white = true;
        for (qsizetype i = 0; i < row && white; ++i)
            white = line[i] == 0xFF;
        if (white)
            mask[y / 8] = char(uchar(mask[y / 8]) | (1u << (y % 8)));
        else
            rows.append(reinterpret_cast<const char*>(line), row);
    }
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
    packer.Out.resize(ZSTD_compressBound(size_t(rows.size())));
    const size_t packed = ZSTD_compressCCtx(packer.Ctx, packer.Out.data(), packer.Out.size(), rows.constData(),
                                            size_t(rows.size()), 1);
    if (ZSTD_isError(packed))
        return TThumbnail{};
    t.Data.reserve(maskBytes + qsizetype(packed));
    t.Data = mask;
    t.Data.append(packer.Out.data(), qsizetype(packed));
    t.Data.squeeze();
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
