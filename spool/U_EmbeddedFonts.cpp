#include "spool/U_EmbeddedFonts.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/gdi/Gdi.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_FontInfo.h"
#include "spool/U_InstalledFonts.h"
#include "spool/U_RegEx.h"
#include "spool/U_TWStreamTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// EMR_COMMENT_EMFSPOOL data: comment identifier, record identifier, font record type, size.
constexpr gdi::DWORD kFontRecordId = 0x544F4E46; // the bytes F, N, O, T
constexpr qint64 kCommentHead = 16;

struct EmbeddedState {
    QStringList InstalledFontDates;
    bool FontDatesLoaded = false;
    // Fonts already saved to the fonts folder and loaded, by the digest of their data: the same
    // embedded font on every page of a job is saved and loaded once, not once per page.
    QHash<QByteArray, QString> SavedFonts;
};

EmbeddedState& state()
{
    static EmbeddedState s;
    return s;
}

QString hex(quint64 V)
{
    return QString::number(V, 16).toUpper();
}

// At least 8 digits, as the log lines of the identifiers show them.
QString hex8(gdi::DWORD V)
{
    return hex(V).rightJustified(8, QLatin1Char('0'));
}

QByteArray digest(const QByteArray& Data)
{
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256);
}

// Reads little-endian 32-bit numbers from a stream over the comment; false at a short read.
bool readU32(TDataMemStream& S, gdi::DWORD& V)
{
    uchar b[4];
    if (S.read(reinterpret_cast<char*>(b), 4) != 4)
        return false;
    V = gdi::DWORD(b[0]) | (gdi::DWORD(b[1]) << 8) | (gdi::DWORD(b[2]) << 16) | (gdi::DWORD(b[3]) << 24);
    return true;
}

bool copyOut(TDataMemStream& S, qint64 Len, QByteArray& Out)
{
    if (Len <= 0 || Len > S.Size() - S.pos())
        return false;
    Out = QByteArray(reinterpret_cast<const char*>(S.Memory() + S.pos()), Len);
    return S.seek(S.pos() + Len);
}

bool extractEngineFont(TDataMemStream& S, qint64 DataSize, QByteArray& Out)
{
    gdi::DWORD size = 0, type1Id = 0, numFiles = 0;
    if (!readU32(S, size) || qint64(size) != DataSize - kCommentHead)
        return false;
    if (!readU32(S, type1Id) || type1Id != 0)
        return false;
    if (!readU32(S, numFiles) || numFiles < 1)
        return false;
    // The sizes must fit in what is left of the comment before any is read.
    if (qint64(numFiles) > (S.Size() - S.pos()) / 4)
        return false;
    gdi::DWORD firstSize = 0;
    for (gdi::DWORD i = 0; i < numFiles; ++i) {
        gdi::DWORD fileSize = 0;
        if (!readU32(S, fileSize))
            return false;
        if (i == 0)
            firstSize = fileSize;
    }
    const qint64 fontsStart = S.pos();
    // Alignment bytes stand between the sizes and the font; a TrueType font's own first byte
    // is zero too, so the passed-over zero is given back below.
    for (int i = 0; i < 8; ++i) {
        char c = 0;
        if (!S.getChar(&c))
            return false;
        if (c != 0)
            break;
    }
    if (!S.seek(S.pos() - 1))
        return false;
    gdi::DWORD tag = 0;
    if (!readU32(S, tag))
        return false;
    qint64 back = 0;
    if (tag == 1)
        back = 5;
    else if (tag == 0x4F54544F) // OTTO
        back = 4;
    else {
        WriteDebugLog(QStringLiteral("Unknown font header: 0x%1").arg(hex(tag)));
        return false;
    }
    const qint64 start = S.pos() - back;
    if (start < fontsStart || !S.seek(start))
        return false;
    return copyOut(S, qint64(firstSize), Out);
}

bool extractSubsetFont(TDataMemStream& S, qint64 DataSize, QByteArray& Out)
{
    gdi::DWORD size = 0, id = 0, id2 = 0;
    if (!readU32(S, size) || qint64(size) != DataSize - kCommentHead || size < 8)
        return false;
    if (!readU32(S, id) || !readU32(S, id2))
        return false;
    if (!copyOut(S, qint64(size) - 8, Out))
        return false;
    WriteDebugLog(QStringLiteral("Subset font (Id:0x%1)").arg(hex8(id)));
    return true;
}

// The installed font that a key stands for, by the names of the font; "" when none.
QString findInstalledName(const TFontProps& P, const QString& Key)
{
    QString found;
    if (MatchFontNameByLength(P.Name, false, Key, found) || MatchFontNameByLength(P.Family, false, Key, found)
        || MatchFontNameByLength(P.UniqueId, false, Key, found)
        || MatchFontNameByLength(P.Trademark, true, Key, found) || MatchFontNameNormalized(P, Key, found))
        return found;
    return QString();
}

// Runs every match of Pattern in Subject, left to right, and takes the first captured group
// that is an installed face name.
bool firstInstalledGroup(const TRegEx& Pattern, const QString& Subject, QString& InstalledName)
{
    if (!Pattern.IsValid())
        return false;
    qsizetype from = 0;
    while (auto m = Pattern.Match(Subject, from)) {
        if (IsInstalledFaceName(m->Group1)) {
            InstalledName = m->Group1;
            return true;
        }
        from = m->End > m->Start ? m->End : m->Start + 1;
    }
    return false;
}

QString exactPattern(int L)
{
    return QStringLiteral("([\\w\\s]{%1})").arg(L);
}

// Saves font data under a fresh name in the fonts folder and loads it; "" on failure.
QString saveAndLoadFont(const QByteArray& Data)
{
    const QString folder = GetFontsTempFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    QString fileName;
    if (!GetUniqueFileName(folder, QString(), QStringLiteral(".tmp"), 8, fileName))
        return QString();
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Data) != Data.size()) {
        f.close();
        QFile::remove(fileName);
        return QString();
    }
    f.close();
    LoadPrivateFont(fileName);
    return fileName;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TMemoryFontList::~TMemoryFontList()
{
    Clear();
}

bool TMemoryFontList::Add(const QByteArray& Data)
{
    if (Data.isEmpty())
        return false;
    const QByteArray key = digest(Data);
    std::lock_guard<std::mutex> lock(fLock);
    if (fFonts.contains(key))
        return true;
    gdi::DWORD count = 0;
    gdi::HANDLE h = gdi::AddFontMemResourceEx(Data.constData(), gdi::DWORD(Data.size()), nullptr, &count);
    if (!h)
        return false;
    fFonts.insert(key, h);
    return true;
}

int TMemoryFontList::Count() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return int(fFonts.size());
}

void TMemoryFontList::Clear()
{
    std::lock_guard<std::mutex> lock(fLock);
    for (gdi::HANDLE h : std::as_const(fFonts))
        gdi::RemoveFontMemResourceEx(h);
    fFonts.clear();
}

// ---------------------------------------------------------------------------------------------

bool ExtractEmbeddedFont(const gdi::BYTE* Data, qsizetype Size, TEmbeddedFont& Font)
{
    Font = TEmbeddedFont{};
    if (!Data || Size < 12 || Size > qsizetype(0xFFFFFFFF))
        return false;
    TDataMemStream s;
    s.SetData(Data, Size);
    gdi::DWORD comment = 0, recordId = 0, type = 0;
    if (!readU32(s, comment) || comment != gdi::EMR_COMMENT_EMFSPOOL)
        return false;
    if (!readU32(s, recordId) || recordId != kFontRecordId)
        return false;
    if (!readU32(s, type))
        return false;
    WriteDebugLog(QStringLiteral("Embedded font type: 0x%1").arg(hex(type)));
    QByteArray out;
    switch (type) {
    case EMRI_ENGINE_FONT:
        if (!extractEngineFont(s, Size, out))
            return false;
        break;
    case EMRI_TYPE1_FONT:
        WriteDebugLog(QStringLiteral("Type1 font ignored"));
        return false;
    case EMRI_SUBSET_FONT:
        if (!extractSubsetFont(s, Size, out))
            return false;
        break;
    case EMRI_DELTA_FONT: {
        gdi::DWORD size = 0, id = 0;
        if (readU32(s, size) && readU32(s, id))
            WriteDebugLog(QStringLiteral("Delta font ignored (Id:0x%1)").arg(hex8(id)));
        return false;
    }
    default:
        WriteDebugLog(QStringLiteral("Unsupported embedded font"));
        return false;
    }
    Font.Type = type;
    Font.Data = out;
    return !Font.Data.isEmpty();
}

bool MatchFontNameByLength(const QString& Text, bool Exact, const QString& Key, QString& InstalledName)
{
    if (Text == Key || Text.isEmpty())
        return false;
    const int L = int(Key.size());
    if (L < 2)
        return false;
    const QString pattern = Exact ? exactPattern(L)
                                  : QStringLiteral("[\\s:]?([^\\s:][\\w\\s]{%1}[^\\s:])[\\s:]?").arg(L - 2);
    const TRegEx re(pattern, false);
    return firstInstalledGroup(re, Text, InstalledName);
}

bool MatchFontNameNormalized(const TFontProps& Props, const QString& Key, QString& InstalledName)
{
    static const struct {
        const char16_t* From;
        const char16_t* To;
    } kAliases[] = {
        {u"BaskOldFace", u"Baskerville Old Face"},
        {u"LucidaSans-Demi", u"Lucida Sans"},
        {u"OCRAExtended", u"OCR A Extended"},
    };
    const int L = int(Key.size());
    if (L < 1)
        return false;

    QString candidate;
    bool aliased = false;
    for (const auto& a : kAliases)
        if (Props.Name == QStringView(a.From)) {
            candidate = QString::fromUtf16(a.To);
            aliased = true;
            break;
        }
    if (!aliased) {
        const QString& n = Props.Name;
        for (qsizetype i = 0; i < n.size(); ++i) {
            const QChar c = n[i];
            // The last character is not looked at: "FooB" stays as it is.
            if (i > 0 && i + 1 < n.size() && c >= u'A' && c <= u'Z' && n[i - 1] >= u'a' && n[i - 1] <= u'z')
                candidate.append(QLatin1Char(' '));
            candidate.append(c);
        }
        candidate.replace(QLatin1Char('-'), QLatin1Char(' '));
    }

    const TRegEx re(exactPattern(L), false);
    if (!re.Match(candidate, 0)) {
        if (candidate.size() >= L)
            return false;
        for (const char* word : {"Bold", "Light", "Regular", "Condensed", "Compressed"}) {
            const QString w = QString::fromLatin1(word);
            const qsizetype at = candidate.indexOf(w);
            if (at >= 0)
                candidate.insert(at, QLatin1Char(' '));
        }
        const qsizetype mt = candidate.indexOf(QStringLiteral("MT"));
        if (mt >= 0)
            candidate.replace(mt, 2, QStringLiteral(" MT "));
        candidate.replace(QStringLiteral("  "), QStringLiteral(" "));
    }
    return firstInstalledGroup(re, candidate, InstalledName);
}

void EnumInstalledFontDates()
{
    // Read outside the lock: the walk opens every installed font file.
    const QStringList lines = ReadInstalledFontDates();
    std::lock_guard<std::mutex> lock(FontFixLock());
    state().InstalledFontDates = lines;
    state().FontDatesLoaded = true;
}

QStringList InstalledFontDates()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    return state().InstalledFontDates;
}

void HandleEmbeddedFontComment(const gdi::BYTE* Data, qsizetype Size, TMemoryFontList& MemFonts)
{
    try {
        TEmbeddedFont font;
        if (!ExtractEmbeddedFont(Data, Size, font))
            return;
        TDataMemStream fontStream;
        fontStream.SetData(font.Data.constData(), font.Data.size());
        fontStream.seek(0);
        TFontProps props;
        if (!ReadFontProps(&fontStream, props)) {
            WriteDebugLog(QStringLiteral("Unable to load font info"));
            return;
        }

        // The key: the face name that the page uses for this font.
        QString key;
        if (IsTempFontName(props.Name))
            key = props.Name;
        else if (FixEmbeddedFonts) {
            std::lock_guard<std::mutex> lock(FontFixLock());
            TNameValueList& list = FontFixListLocked();
            if (!props.Name.isEmpty() && list.IndexOfName(props.Name) >= 0)
                key = props.Name;
            else if (!props.Family.isEmpty() && list.IndexOfName(props.Family) >= 0)
                key = props.Family;
            else if (IsSpoolerFontName(props.Name))
                key = props.Name;
            else if (IsSpoolerFontName(props.Family))
                key = props.Family;
            if (!key.isEmpty() && list.IndexOfName(key) < 0)
                list.Append(key, QString());
        }

        QString installed;
        if (!key.isEmpty()) {
            installed = findInstalledName(props, key);
            if (!installed.isEmpty()) {
                {
                    std::lock_guard<std::mutex> lock(FontFixLock());
                    FontFixListLocked().SetValue(key, installed);
                }
                WriteDebugLog(QStringLiteral("Add to font fix list: %1=%2").arg(key, installed));
            }
        }

        if (IsTempFontName(props.Name)) {
            bool loaded = false;
            {
                std::lock_guard<std::mutex> lock(FontFixLock());
                loaded = state().FontDatesLoaded;
            }
            if (!loaded)
                EnumInstalledFontDates();
            const QStringList dates = InstalledFontDates();
            if (dates.isEmpty())
                return;
            installed.clear();
            const QString a = hex(props.Created) + QLatin1Char('-') + hex(props.Modified);
            // Only the whole created date counts: "1A" must not pick a font created at "1AB".
            const QString b = hex(props.Created) + QLatin1Char('-');
            QString remembered;
            for (const QString& line : dates) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq <= 0)
                    continue;
                const QString name = line.left(eq);
                const QString value = line.mid(eq + 1);
                if (value == a) {
                    installed = name;
                    WriteDebugLog(QStringLiteral("Replacing embedded temp font \"%1\" with \"%2\" (A)")
                                      .arg(props.Name, installed));
                    break;
                }
                if (value.startsWith(b))
                    remembered = name;
            }
            if (installed.isEmpty() && !remembered.isEmpty()) {
                installed = remembered;
                WriteDebugLog(QStringLiteral("Replacing embedded temp font \"%1\" with \"%2\" (B)")
                                  .arg(props.Name, installed));
            }
            if (!installed.isEmpty()) {
                if (FixEmbeddedFonts) {
                    std::lock_guard<std::mutex> lock(FontFixLock());
                    TNameValueList& list = FontFixListLocked();
                    // Every page of a job carries the same font: one line, not one per page.
                    if (!list.HasLine(props.Name, installed))
                        list.Append(props.Name, installed);
                }
            } else {
                WriteDebugLog(QStringLiteral("Adding embedded font \"%1\"").arg(key));
                MemFonts.Add(font.Data);
            }
            return;
        }

        if (font.Type != EMRI_ENGINE_FONT)
            return; // subset fonts only feed the dictionary

        if (installed.isEmpty()) {
            if (key.isEmpty())
                WriteDebugLog(QStringLiteral("Embedded font \"%1\", adding temporary font").arg(props.Name));
            else
                WriteDebugLog(QStringLiteral("Cannot find real name for embedded font \"%1\", adding temporary font")
                                  .arg(key));
            const QByteArray id = digest(font.Data);
            QString saved;
            {
                std::lock_guard<std::mutex> lock(FontFixLock());
                saved = state().SavedFonts.value(id);
            }
            if (saved.isEmpty() || !QFileInfo::exists(saved)) {
                saved = saveAndLoadFont(font.Data);
                if (!saved.isEmpty()) {
                    std::lock_guard<std::mutex> lock(FontFixLock());
                    state().SavedFonts.insert(id, saved);
                }
            }
            if (!key.isEmpty()) {
                // The font is now there under the name the page uses.
                std::lock_guard<std::mutex> lock(FontFixLock());
                TNameValueList& list = FontFixListLocked();
                const int at = list.IndexOfName(key);
                if (at >= 0)
                    list.Delete(at);
            }
        } else {
            WriteDebugLog(QStringLiteral("Replacing embedded font \"%1\" with \"%2\"").arg(key, installed));
            MemFonts.Add(font.Data);
        }
    } catch (...) {
        // One comment's trouble ends only its own handling.
    }
}

void U_EmbeddedFonts_Initialize()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    state() = EmbeddedState{};
}

void U_EmbeddedFonts_Finalize()
{
    std::lock_guard<std::mutex> lock(FontFixLock());
    state() = EmbeddedState{};
}
