#include "spool/U_InstalledFonts.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <fontconfig/fontconfig.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct FaceFile {
    QString File;
    int Index = 0;
    int Weight = FC_WEIGHT_REGULAR;
    int Slant = FC_SLANT_ROMAN;
};

struct InstalledFonts {
    bool Loaded = false;
    QStringList Names;                 // each family once, first spelling met
    QSet<QString> Folded;              // case-folded names for lookups
    QHash<QString, FaceFile> Regular;  // folded name -> the face closest to regular roman
};

std::mutex& installedLock()
{
    static std::mutex m;
    return m;
}

InstalledFonts& installed()
{
    static InstalledFonts s;
    return s;
}

// How far a face is from what a plain request for the family gets: regular weight, upright.
int distance(const FaceFile& F)
{
    return std::abs(F.Weight - FC_WEIGHT_REGULAR) + (F.Slant == FC_SLANT_ROMAN ? 0 : 1000);
}

void loadLocked(InstalledFonts& S)
{
    if (S.Loaded)
        return;
    S.Loaded = true;
    if (!FcInit())
        return;
    FcConfig* config = FcConfigGetCurrent();
    // Only the system set: application fonts that this process added (Qt puts them into
    // fontconfig's application set) are not installed fonts.
    FcFontSet* system = FcConfigGetFonts(config, FcSetSystem);
    if (!system)
        return;
    for (int i = 0; i < system->nfont; ++i) {
        FcPattern* p = system->fonts[i];
        FaceFile face;
        FcChar8* file = nullptr;
        if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch && file)
            face.File = QString::fromUtf8(reinterpret_cast<const char*>(file));
        FcPatternGetInteger(p, FC_INDEX, 0, &face.Index);
        FcPatternGetInteger(p, FC_WEIGHT, 0, &face.Weight);
        FcPatternGetInteger(p, FC_SLANT, 0, &face.Slant);
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
            if (name.isEmpty())
                continue;
            const QString folded = name.toCaseFolded();
            if (!S.Folded.contains(folded)) {
                S.Folded.insert(folded);
                S.Names.append(name);
            }
            auto it = S.Regular.find(folded);
            if (it == S.Regular.end())
                S.Regular.insert(folded, face);
            else if (distance(face) < distance(*it))
                *it = face;
        }
    }
}

quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

// The 8 stored bytes taken as little-endian, reversed when that exceeds 32 bits: font files
// store the dates big-endian, so the reversed value is the real one.
quint64 takeDate(const uchar* p)
{
    quint64 le = 0;
    for (int i = 7; i >= 0; --i)
        le = (le << 8) | p[i];
    if (le <= 0xFFFFFFFFull)
        return le;
    quint64 be = 0;
    for (int i = 0; i < 8; ++i)
        be = (be << 8) | p[i];
    return be;
}

bool readAt(QFile& F, qint64 Offset, uchar* Buf, qint64 Len)
{
    if (Offset < 0 || Len < 0 || Offset > F.size() || Len > F.size() - Offset)
        return false;
    return F.seek(Offset) && F.read(reinterpret_cast<char*>(Buf), Len) == Len;
}

} // namespace

bool ReadFontFileDates(const QString& FileName, int FaceIndex, quint64& Created, quint64& Modified)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    uchar hdr[12];
    if (!readAt(f, 0, hdr, 12))
        return false;
    qint64 base = 0;
    if (hdr[0] == 't' && hdr[1] == 't' && hdr[2] == 'c' && hdr[3] == 'f') {
        const quint32 count = be32(hdr + 8);
        const int face = FaceIndex & 0xFFFF; // fontconfig puts variable instances in the high bits
        if (face < 0 || quint32(face) >= count)
            return false;
        uchar off[4];
        if (!readAt(f, 12 + 4 * qint64(face), off, 4))
            return false;
        base = be32(off);
        if (!readAt(f, base, hdr, 12))
            return false;
    }
    const quint16 numTables = be16(hdr + 4);
    for (quint16 t = 0; t < numTables; ++t) {
        uchar rec[16];
        if (!readAt(f, base + 12 + 16 * qint64(t), rec, 16))
            return false;
        if (rec[0] != 'h' || rec[1] != 'e' || rec[2] != 'a' || rec[3] != 'd')
            continue;
        const qint64 offset = be32(rec + 8);
        uchar dates[16];
        if (!readAt(f, offset + 20, dates, 16))
            return false;
        Created = takeDate(dates);
        Modified = takeDate(dates + 8);
        return true;
    }
    return false;
}

bool IsInstalledFaceName(const QString& Face)
{
    if (Face.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(installedLock());
    InstalledFonts& s = installed();
    loadLocked(s);
    return s.Folded.contains(Face.toCaseFolded());
}

QStringList ReadInstalledFontDates()
{
    std::vector<std::pair<QString, FaceFile>> faces;
    {
        std::lock_guard<std::mutex> lock(installedLock());
        InstalledFonts& s = installed();
        loadLocked(s);
        for (const QString& name : s.Names)
            faces.emplace_back(name, s.Regular.value(name.toCaseFolded()));
    }
    QStringList lines;
    for (const auto& [name, face] : faces) {
        quint64 created = 0, modified = 0;
        if (face.File.isEmpty() || !ReadFontFileDates(face.File, face.Index, created, modified))
            continue;
        lines.append(name + QLatin1Char('=') + QString::number(created, 16).toUpper() + QLatin1Char('-')
                     + QString::number(modified, 16).toUpper());
    }
    return lines;
}
