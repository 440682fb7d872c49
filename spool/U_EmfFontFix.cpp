#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfSheets.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmbeddedFonts.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_InstalledFonts.h"
#include "spool/U_RegEx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QThread>

#include <cmath>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------------------------
// TNameValueList

int TNameValueList::IndexOfName(const QString& Name) const
{
    for (int i = 0; i < int(fItems.size()); ++i)
        if (fItems[i].first.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TNameValueList::Value(const QString& Name) const
{
    const int i = IndexOfName(Name);
    return i < 0 ? QString() : fItems[i].second;
}

void TNameValueList::SetValue(const QString& Name, const QString& Value)
{
    const int i = IndexOfName(Name);
    if (i < 0)
        fItems.append({Name, Value});
    else
        fItems[i].second = Value;
}

void TNameValueList::Append(const QString& Name, const QString& Value)
{
    fItems.append({Name, Value});
}

bool TNameValueList::HasLine(const QString& Name, const QString& Value) const
{
    for (const auto& item : fItems)
        if (item.first.compare(Name, Qt::CaseInsensitive) == 0
            && item.second.compare(Value, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TNameValueList::Delete(int Index)
{
    if (Index >= 0 && Index < int(fItems.size()))
        fItems.removeAt(Index);
}

QStringList TNameValueList::Lines() const
{
    QStringList lines;
    lines.reserve(fItems.size());
    for (const auto& item : fItems)
        lines.append(item.first + QLatin1Char('=') + item.second);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Module state

namespace {

// Case-insensitive string list that keeps its order; "unless there" adds.
void addOnce(QStringList& List, const QString& S)
{
    if (!List.contains(S, Qt::CaseInsensitive))
        List.append(S);
}

struct FontFixState {
    TNameValueList FontFixList;
    QStringList PageFontList;
    QStringList TempFontList;
    bool TempFontsMet = false;
    bool FontFixNeeded = false;
    bool PageHasGlyphIndexes = false;
    bool PageHasIgnoreLanguage = false;
    // Font copies this module loaded, by full path. LoadedFonts belongs to the main thread, so
    // the print thread decides "loaded already?" from this set alone.
    QSet<QString> LoadedCopies;
    std::unique_ptr<TMemoryFontList> MemFonts; // pages drawn without a page list's own list
};

FontFixState& st()
{
    static FontFixState s;
    return s;
}

const TRegEx& tempFontPattern()
{
    static const TRegEx re(QStringLiteral("[A-Z]@[0-9A-Z]{3,6}\\.tmp"), true);
    return re;
}

const TRegEx& spoolerFontPattern()
{
    static const TRegEx re(QStringLiteral("\\d{2}[a-z]+"), false);
    return re;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Loads a font copy unless this module or LoadedFonts has it already. Caller holds the lock.
void loadCopyLocked(const QString& Path)
{
    FontFixState& s = st();
    if (s.LoadedCopies.contains(Path))
        return;
    if (onMainThread()) {
        if (LoadedFonts.contains(Path) || LoadPrivateFont(Path))
            s.LoadedCopies.insert(Path);
        return;
    }
    // The print thread: the font database is thread-safe, LoadedFonts is not, so the entry that
    // unloads the font at closing time is handed to the main thread.
    if (gdi::AddFontResourceExW(Path, gdi::FR_PRIVATE) > 0) {
        s.LoadedCopies.insert(Path);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [Path] {
                    if (!LoadedFonts.contains(Path))
                        LoadedFonts.append(Path);
                },
                Qt::QueuedConnection);
    }
}

QString withSlash(const QString& Dir)
{
    return Dir.endsWith(QLatin1Char('/')) || Dir.endsWith(QLatin1Char('\\')) ? Dir : Dir + QLatin1Char('/');
}

// The temporary font file a face name stands for, in the first folder that has it; "" when
// none. Face has matched the temporary-font pattern (no separators, no dot runs); the file's
// real path must still lie in that folder, so a link placed there cannot lead elsewhere.
QString findTempFontSource(const QString& Face)
{
    QStringList folders;
    const QString temp = GetTempDir();
    if (!temp.isEmpty()) {
        folders << temp << withSlash(temp) + QStringLiteral("acrord32_sbx");
    }
    const QString spool = qEnvironmentVariable("VPD_TEMP");
    if (!spool.isEmpty())
        folders << spool;
    for (const QString& folder : folders) {
        const QFileInfo candidate(withSlash(folder) + Face);
        if (!candidate.exists())
            continue;
        const QString realFolder = QDir(folder).canonicalPath();
        const QFileInfo real(candidate.canonicalFilePath());
        if (realFolder.isEmpty() || !real.isFile() || real.absolutePath() != realFolder)
            return QString(); // present but not a plain file of that folder: not used
        // The shared temporary folder is open to every local user: only a font this user put
        // there is taken, never one somebody else planted under the face's name.
        if (!IsOwnRegularFile(candidate.absoluteFilePath()))
            return QString();
        return real.absoluteFilePath();
    }
    return QString();
}

bool readLogFont(const gdi::ENHMETARECORD* Record, gdi::DWORD& Index, gdi::LOGFONTW& Font)
{
    constexpr gdi::DWORD need = 8 + 4 + sizeof(gdi::LOGFONTW);
    if (!Record || Record->nSize < need)
        return false;
    const auto* bytes = reinterpret_cast<const gdi::BYTE*>(Record);
    std::memcpy(&Index, bytes + 8, 4);
    std::memcpy(&Font, bytes + 12, sizeof(gdi::LOGFONTW));
    return true;
}

struct AnalyzeContext {
    int Pass = 1;
    TMemoryFontList* MemFonts = nullptr;
    // This page's findings: pages are analysed on several threads at once.
    bool GlyphIndexes = false;
    bool IgnoreLanguage = false;
};

int AnalyzeRecordProc(gdi::HDC, gdi::HANDLETABLE*, const gdi::ENHMETARECORD* Record, int,
                      gdi::LPARAM Data)
{
    try {
        auto* ctx = reinterpret_cast<AnalyzeContext*>(Data);
        if (!ctx || !Record)
            return 1;
        const auto* bytes = reinterpret_cast<const gdi::BYTE*>(Record);
        switch (Record->iType) {
        case gdi::EMR_EXTCREATEFONTINDIRECTW: {
            gdi::DWORD index = 0;
            gdi::LOGFONTW lf;
            if (ctx->Pass != 1 || !readLogFont(Record, index, lf))
                break;
            const QString face = LogFontFaceName(lf);
            if (!FaceNameCounts(face))
                break;
            std::lock_guard<std::mutex> lock(FontFixLock());
            FontFixState& s = st();
            if (IsSpoolerFontName(face)) {
                addOnce(s.PageFontList, face);
                if (s.FontFixList.IndexOfName(face) < 0)
                    s.FontFixList.Append(face, QString());
            } else if (IsTempFontName(face)) {
                addOnce(s.TempFontList, face);
                s.TempFontsMet = true;
            }
            break;
        }
        case gdi::EMR_EXTTEXTOUTW: {
            if (Record->nSize < sizeof(gdi::EMREXTTEXTOUTW))
                break;
            gdi::DWORD options = 0;
            std::memcpy(&options, bytes + offsetof(gdi::EMREXTTEXTOUTW, emrtext) + offsetof(gdi::EMRTEXT, fOptions), 4);
            bool logGlyphs = false, logLanguage = false;
            if ((options & gdi::ETO_GLYPH_INDEX) && !ctx->GlyphIndexes)
                ctx->GlyphIndexes = logGlyphs = true;
            if ((options & gdi::ETO_IGNORELANGUAGE) && !ctx->IgnoreLanguage)
                ctx->IgnoreLanguage = logLanguage = true;
            if (logGlyphs)
                WriteDebugLog(QStringLiteral("Page contains glyph indexes"));
            if (logLanguage)
                WriteDebugLog(QStringLiteral("Page has text with ETO_IGNORELANGUAGE"));
            break;
        }
        case gdi::EMR_GDICOMMENT: {
            if (ctx->Pass != 2 || Record->nSize < 12)
                break;
            gdi::DWORD cbData = 0;
            std::memcpy(&cbData, bytes + 8, 4);
            // The record's own count is untrusted as well: it must lie inside the record.
            if (cbData <= 1 || cbData > Record->nSize - 12)
                break;
            if (ctx->MemFonts)
                HandleEmbeddedFontComment(bytes + 12, qsizetype(cbData), *ctx->MemFonts);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // every record is handled by itself
    }
    return 1;
}

int fontFixPlay(gdi::HDC DC, gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record, int nObj)
{
    try {
        bool play = true;
        if (Record && Record->iType == gdi::EMR_EXTCREATEFONTINDIRECTW)
            FixCreateFontRecord(HandleTable, Record, nObj, play);
        if (play)
            gdi::PlayEnhMetaFileRecord(DC, HandleTable, Record, gdi::UINT(nObj));
    } catch (...) {
    }
    return 1;
}

// Turns the drawing by AngleDeg and moves it by (Dx, Dy): with -90 degrees and Dy = the
// bitmap's height, a page of the other orientation lands inside the bitmap.
void turnPage(gdi::HDC DC, int Dx, int Dy, int AngleDeg)
{
    const double a = AngleDeg * M_PI / 180.0;
    gdi::XFORM xf;
    xf.eM11 = float(std::cos(a));
    xf.eM12 = float(std::sin(a));
    xf.eM21 = float(-std::sin(a));
    xf.eM22 = float(std::cos(a));
    xf.eDx = float(Dx);
    xf.eDy = float(Dy);
    gdi::SetGraphicsMode(DC, gdi::GM_ADVANCED);
    gdi::SetWorldTransform(DC, &xf);
}

// The metafile's size in screen pixels (96 per inch) from its frame in 0.01 mm, as a picture
// object reports it.
int frameToPixels(gdi::LONG From, gdi::LONG To)
{
    return int(std::lround(double(qint64(To) - qint64(From)) * 96.0 / 2540.0));
}

} // namespace

std::mutex& FontFixLock()
{
    static std::mutex m;
    return m;
}

QStringList FontFixList()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().FontFixList.Lines();
}

int FontFixListCount()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().FontFixList.Count();
}

QString FontFixValue(const QString& Name)
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().FontFixList.Value(Name);
}

TNameValueList& FontFixListLocked()
{
    return st().FontFixList;
}

bool FontFixNeeded()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().FontFixNeeded;
}

QStringList PageFontList()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().PageFontList;
}

void SetPageFontList(const QStringList& Names)
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    st().PageFontList = Names;
}

QStringList TempFontList()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().TempFontList;
}

bool TempFontsMet()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().TempFontsMet;
}

bool PageHasGlyphIndexes()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().PageHasGlyphIndexes;
}

bool PageHasIgnoreLanguage()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return st().PageHasIgnoreLanguage;
}

bool IsTempFontName(const QString& Face)
{
    return tempFontPattern().FullMatch(Face);
}

bool IsSpoolerFontName(const QString& Face)
{
    return spoolerFontPattern().FullMatch(Face);
}

QString LogFontFaceName(const gdi::LOGFONTW& Font)
{
    qsizetype n = 0;
    while (n < gdi::LF_FACESIZE && Font.lfFaceName[n] != 0)
        ++n;
    return QString::fromUtf16(Font.lfFaceName, n);
}

bool FaceNameCounts(const QString& Face)
{
    qsizetype b = 0, e = Face.size();
    while (b < e && Face[b].unicode() <= 0x20)
        ++b;
    while (e > b && Face[e - 1].unicode() <= 0x20)
        --e;
    return e - b > 2;
}

void FixCreateFontRecord(gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record, int nObj,
                         bool& PlayRecord)
{
    gdi::DWORD index = 0;
    gdi::LOGFONTW lf;
    if (!readLogFont(Record, index, lf))
        return;
    const QString face = LogFontFaceName(lf);
    if (!FaceNameCounts(face))
        return;

    if (HandleTempFonts && IsTempFontName(face)) {
        const QString source = findTempFontSource(face);
        if (!source.isEmpty()) {
            const QString folder = GetFontsTempFolder();
            std::lock_guard<std::mutex> lock(FontFixLock());
            if (!folder.isEmpty() && QDir().mkpath(folder)) {
                const QString copy = QDir(folder).absoluteFilePath(face);
                if (QFileInfo(copy).absoluteFilePath() != source) {
                    QFile::remove(copy);
                    QFile::copy(source, copy);
                }
                FontFixState& s = st();
                addOnce(s.TempFontList, face);
                s.TempFontsMet = true;
                if (QFileInfo::exists(copy))
                    loadCopyLocked(copy);
            }
        }
    }

    if (!FixEmbeddedFonts)
        return;
    QString value;
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        const TNameValueList& list = st().FontFixList;
        if (list.IsEmpty())
            return;
        value = list.Value(face);
    }
    if (value.isEmpty())
        return;
    gdi::LOGFONTW fixed = lf;
    std::memset(fixed.lfFaceName, 0, sizeof fixed.lfFaceName);
    const QString name = value.left(gdi::LF_FACESIZE - 1);
    std::memcpy(fixed.lfFaceName, name.utf16(), size_t(name.size()) * sizeof(gdi::WCHAR));
    // Index 0 is the metafile itself; an index outside the table is left to the record.
    if (!HandleTable || index == 0 || nObj <= 0 || index >= gdi::DWORD(nObj))
        return;
    gdi::HFONT font = gdi::CreateFontIndirectW(&fixed);
    if (!font)
        return;
    HandleTable->objectHandle[index] = font;
    PlayRecord = false;
}

int FontFixEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record,
                    int nObj, gdi::LPARAM)
{
    return fontFixPlay(DC, HandleTable, Record, nObj);
}

int FontFixOnlyEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable,
                        const gdi::ENHMETARECORD* Record, int nObj, gdi::LPARAM)
{
    return fontFixPlay(DC, HandleTable, Record, nObj);
}

void RegisterCopiedTempFonts()
{
    if (!HandleTempFonts)
        return;
    QStringList names;
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        if (!st().TempFontsMet)
            return;
        names = st().TempFontList;
    }
    const QString folder = GetFontsTempFolder();
    if (folder.isEmpty())
        return;
    for (const QString& name : names) {
        if (IsInstalledFaceName(name) || !IsTempFontName(name))
            continue;
        // The copies carry the face name as their file name in the fonts folder.
        const QString copy = QDir(folder).absoluteFilePath(name);
        std::lock_guard<std::mutex> lock(FontFixLock());
        if (QFileInfo(copy).isFile())
            loadCopyLocked(copy);
    }
}

bool EmfFileToImage(const QString& FileName, QImage& Image, int Width, int Height, bool Rotate,
                    TMemoryFontList* MemFonts, TPageAnalysis* Analysis)
{
    Image = QImage();
    if (Analysis)
        *Analysis = TPageAnalysis{};
    AnalyzeContext ctx;
    // The module-wide answer follows the page most recently analysed, whatever the outcome.
    struct Publish {
        AnalyzeContext& c;
        TPageAnalysis* a;
        ~Publish()
        {
            std::lock_guard<std::mutex> lock(FontFixLock());
            st().PageHasGlyphIndexes = c.GlyphIndexes;
            st().PageHasIgnoreLanguage = c.IgnoreLanguage;
            if (a) {
                a->GlyphIndexes = c.GlyphIndexes;
                a->IgnoreLanguage = c.IgnoreLanguage;
            }
        }
    } publish{ctx, Analysis};

    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(FileName);
    if (!emf)
        return false;
    struct EmfOwner {
        gdi::HENHMETAFILE h;
        ~EmfOwner() { gdi::DeleteEnhMetaFile(h); }
    } owner{emf};

    gdi::ENHMETAHEADER header;
    if (gdi::GetEnhMetaFileHeader(emf, sizeof header, &header) == 0)
        return false;
    const int emfWidth = frameToPixels(header.rclFrame.left, header.rclFrame.right);
    const int emfHeight = frameToPixels(header.rclFrame.top, header.rclFrame.bottom);
    if (emfWidth <= 0)
        return false;
    if (Width == 0)
        Width = emfWidth;
    if (Height == 0)
        Height = emfHeight;
    if (Width <= 0 || Height <= 0)
        return false;

    TMemoryFontList* memFonts = MemFonts;
    if (!memFonts) {
        std::lock_guard<std::mutex> lock(FontFixLock());
        if (!st().MemFonts)
            st().MemFonts = std::make_unique<TMemoryFontList>();
        memFonts = st().MemFonts.get();
    }

    QImage bitmap(Width, Height, QImage::Format_RGB32);
    if (bitmap.isNull())
        return false;
    bitmap.fill(Qt::white);
    try {
        gdi::HDC dc = gdi::CreateImageDC(&bitmap);
        if (!dc)
            return false;
        struct DcOwner {
            gdi::HDC h;
            ~DcOwner() { gdi::DeleteDC(h); }
        } dcOwner{dc};
        int w = Width, h = Height;
        if (Rotate) {
            turnPage(dc, 0, Height, -90);
            std::swap(w, h);
        }
        // Fitted, never stretched: a page of another shape than the thumbnail is centred in it.
        const gdi::RECT rect = FitCentred(gdi::RECT{0, 0, w, h}, PictureAspect(header));

        ctx.MemFonts = memFonts;
        if (FixEmbeddedFonts) {
            ctx.Pass = 1;
            gdi::EnumEnhMetaFile(nullptr, emf, AnalyzeRecordProc, reinterpret_cast<gdi::LPARAM>(&ctx), nullptr);
            ctx.Pass = 2;
            gdi::EnumEnhMetaFile(nullptr, emf, AnalyzeRecordProc, reinterpret_cast<gdi::LPARAM>(&ctx), nullptr);
            std::lock_guard<std::mutex> lock(FontFixLock());
            if (!st().FontFixNeeded)
                st().FontFixNeeded = st().FontFixList.Count() > 0;
        } else {
            ctx.Pass = 2;
            gdi::EnumEnhMetaFile(nullptr, emf, AnalyzeRecordProc, reinterpret_cast<gdi::LPARAM>(&ctx), nullptr);
        }

        gdi::EnumEnhMetaFile(dc, emf, FontFixEnumProc, 0, &rect);
    } catch (...) {
        return false;
    }

    if (Grayscale)
        BitmapToGrayscale(bitmap);
    Image = std::move(bitmap);
    return true;
}

bool EmfFileToBitmap(const QString& FileName, QIODevice* Stream, int Width, int Height, bool Rotate,
                     TMemoryFontList* MemFonts)
{
    if (!Stream) {
        std::lock_guard<std::mutex> lock(FontFixLock());
        st().PageHasGlyphIndexes = false;
        st().PageHasIgnoreLanguage = false;
        return false;
    }
    QImage bitmap;
    if (!EmfFileToImage(FileName, bitmap, Width, Height, Rotate, MemFonts))
        return false;
    Stream->seek(0);
    if (!bitmap.save(Stream, "BMP"))
        return false;
    Stream->seek(0);
    return Stream->size() > 0;
}

void U_EmfFontFix_Initialize()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    FontFixState& s = st();
    s.FontFixList.Clear();
    s.PageFontList.clear();
    s.TempFontList.clear();
    s.LoadedCopies.clear();
    s.FontFixNeeded = false;
    s.PageHasGlyphIndexes = false;
    s.PageHasIgnoreLanguage = false;
}

void U_EmfFontFix_Finalize()
{
    std::unique_ptr<TMemoryFontList> memFonts;
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        FontFixState& s = st();
        s.FontFixList.Clear();
        s.PageFontList.clear();
        s.TempFontList.clear();
        memFonts = std::move(s.MemFonts);
    }
    // The font database goes with the application object; after it, the process ends anyway.
    if (QCoreApplication::instance())
        memFonts.reset();
    else
        (void)memFonts.release();
}
