#pragma once
// Fixtures of the font repair tests: real font files from Debian's font packages with their
// names rewritten (the way the spooler renames the fonts it embeds), spool comments carrying
// them, and small page metafiles written record by record.

#include "foundation/U_TWPrinterCommon.h"

#include <QByteArray>
#include <QImage>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace fontfix_test {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

inline QByteArray readFile(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void putBE16(QByteArray& B, uint32_t V)
{
    B.append(char(V >> 8));
    B.append(char(V));
}
inline void putBE32(QByteArray& B, uint32_t V)
{
    putBE16(B, V >> 16);
    putBE16(B, V & 0xFFFF);
}
inline void putLE32(QByteArray& B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B.append(char(V >> (8 * i)));
}
inline void setLE32(QByteArray& B, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = char(V >> (8 * i));
}

/// Keeps the debug log's lines in memory while it lives, so a test can count them.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(LogLock);
        DebugLogList = std::make_unique<QStringList>();
        DebugLogEnabled = true;
        LogSaveFailures = 1000; // no log file
    }
    ~LogCapture()
    {
        std::lock_guard<std::mutex> lock(LogLock);
        DebugLogEnabled = false;
        LogSaveFailures = 0;
    }
    /// Lines whose message is exactly Msg.
    int count(const QString& Msg) const
    {
        int n = 0;
        for (const QString& line : CopyDebugLogList())
            n += line.endsWith(QStringLiteral("\t\t") + Msg);
        return n;
    }
};

/// A 'name' table with Windows English records (platform 3, encoding 1, language 0x409).
inline QByteArray buildNameTable(const std::map<int, QString>& Names)
{
    QByteArray records, strings;
    for (const auto& [id, text] : Names) {
        const int off = int(strings.size());
        for (QChar c : text)
            putBE16(strings, c.unicode());
        putBE16(records, 3);
        putBE16(records, 1);
        putBE16(records, 0x409);
        putBE16(records, uint32_t(id));
        putBE16(records, uint32_t(text.size() * 2));
        putBE16(records, uint32_t(off));
    }
    QByteArray table;
    putBE16(table, 0);
    putBE16(table, uint32_t(Names.size()));
    putBE16(table, uint32_t(6 + records.size()));
    return table + records + strings;
}

/// The font file with its 'name' table replaced (the new table goes behind the others; the
/// directory entry points at it). Empty when the file has no 'name' table.
inline QByteArray renameFont(const QByteArray& Font, const std::map<int, QString>& Names)
{
    if (Font.size() < 12)
        return {};
    const auto* d = reinterpret_cast<const uchar*>(Font.constData());
    const int numTables = qFromBigEndian<quint16>(d + 4);
    QByteArray out = Font;
    while (out.size() % 4)
        out.append('\0');
    const QByteArray table = buildNameTable(Names);
    for (int t = 0; t < numTables; ++t) {
        const int rec = 12 + 16 * t;
        if (std::memcmp(d + rec, "name", 4) != 0)
            continue;
        const quint32 at = quint32(out.size());
        out.append(table);
        uchar* o = reinterpret_cast<uchar*>(out.data());
        qToBigEndian<quint32>(at, o + rec + 8);
        qToBigEndian<quint32>(quint32(table.size()), o + rec + 12);
        return out;
    }
    return {};
}

/// The data of an EMR_COMMENT_EMFSPOOL comment with one engine font record (one file), with
/// Align zero bytes between the size table and the font.
inline QByteArray engineFontComment(const QByteArray& Font, int Align = 0)
{
    QByteArray body;
    putLE32(body, 0);                    // Type1ID
    putLE32(body, 1);                    // NumFiles
    putLE32(body, uint32_t(Font.size())); // FileSize[0]
    body.append(QByteArray(Align, '\0'));
    body.append(Font);
    QByteArray c;
    putLE32(c, 0);          // EMR_COMMENT_EMFSPOOL
    putLE32(c, 0x544F4E46); // "FNOT"
    putLE32(c, 2);          // EMRI_ENGINE_FONT
    putLE32(c, uint32_t(body.size()));
    return c + body;
}

/// The data of a comment with one subset font record.
inline QByteArray subsetFontComment(const QByteArray& Font, uint32_t Id = 0x12345678)
{
    QByteArray c;
    putLE32(c, 0);
    putLE32(c, 0x544F4E46);
    putLE32(c, 7);
    putLE32(c, uint32_t(Font.size() + 8));
    putLE32(c, Id);
    putLE32(c, 0);
    return c + Font;
}

/// A page metafile written record by record: 400 x 200 device pixels at 96 dpi.
class EmfBuilder {
public:
    EmfBuilder()
    {
        fData.resize(108, '\0');
        fRecords = 1;
    }

    void font(uint32_t Index, const QString& Face, int Height = -48)
    {
        QByteArray r;
        putLE32(r, 82);
        putLE32(r, 104);
        putLE32(r, Index);
        putLE32(r, uint32_t(Height)); // lfHeight
        for (int i = 0; i < 3; ++i)
            putLE32(r, 0);            // width, escapement, orientation
        putLE32(r, 400);              // weight
        r.append(QByteArray(8, '\0')); // italic .. pitch and family
        QByteArray face(64, '\0');
        for (int i = 0; i < Face.size() && i < 32; ++i) {
            face[2 * i] = char(Face[i].unicode() & 0xFF);
            face[2 * i + 1] = char(Face[i].unicode() >> 8);
        }
        r.append(face);
        add(r);
        if (Index + 1 > fHandles)
            fHandles = Index + 1;
    }

    void rawFont(uint32_t Index, const QByteArray& Face64)
    {
        QByteArray r;
        putLE32(r, 82);
        putLE32(r, 104);
        putLE32(r, Index);
        putLE32(r, uint32_t(-48));
        for (int i = 0; i < 3; ++i)
            putLE32(r, 0);
        putLE32(r, 400);
        r.append(QByteArray(8, '\0'));
        r.append(Face64.left(64).leftJustified(64, '\0'));
        add(r);
        if (Index + 1 > fHandles)
            fHandles = Index + 1;
    }

    void select(uint32_t Index) { simple(37, Index); }
    void textColor(uint32_t Color) { simple(24, Color); }
    void bkModeTransparent() { simple(18, 1); }

    void text(int X, int Y, const QString& Text, uint32_t Options = 0)
    {
        QByteArray r;
        putLE32(r, 84);
        putLE32(r, 0); // size, set below
        for (int i = 0; i < 4; ++i)
            putLE32(r, 0);            // rclBounds
        putLE32(r, 1);                // GM_COMPATIBLE
        putLE32(r, 0x3F800000);       // exScale 1.0
        putLE32(r, 0x3F800000);       // eyScale 1.0
        putLE32(r, uint32_t(X));
        putLE32(r, uint32_t(Y));
        putLE32(r, uint32_t(Text.size()));
        putLE32(r, 76);               // offString
        putLE32(r, Options);
        for (int i = 0; i < 4; ++i)
            putLE32(r, 0);            // rcl
        putLE32(r, 0);                // offDx: the font's own advances
        for (QChar c : Text) {
            r.append(char(c.unicode() & 0xFF));
            r.append(char(c.unicode() >> 8));
        }
        while (r.size() % 4)
            r.append('\0');
        setLE32(r, 4, uint32_t(r.size()));
        add(r);
    }

    /// An EMR_GDICOMMENT; DeclaredSize overrides cbData (a record that lies about its data).
    void comment(const QByteArray& Data, int64_t DeclaredSize = -1)
    {
        QByteArray r;
        putLE32(r, 70);
        putLE32(r, 0);
        putLE32(r, uint32_t(DeclaredSize >= 0 ? DeclaredSize : Data.size()));
        r.append(Data);
        while (r.size() % 4)
            r.append('\0');
        setLE32(r, 4, uint32_t(r.size()));
        add(r);
    }

    QByteArray finish()
    {
        QByteArray eof;
        putLE32(eof, 14);
        putLE32(eof, 20);
        putLE32(eof, 0);
        putLE32(eof, 16);
        putLE32(eof, 20);
        add(eof);
        QByteArray& h = fData;
        setLE32(h, 0, 1);
        setLE32(h, 4, 108);
        setLE32(h, 8, 0), setLE32(h, 12, 0), setLE32(h, 16, 399), setLE32(h, 20, 199); // bounds
        setLE32(h, 24, 0), setLE32(h, 28, 0), setLE32(h, 32, 10583), setLE32(h, 36, 5292); // frame
        setLE32(h, 40, 0x464D4520);
        setLE32(h, 44, 0x10000);
        setLE32(h, 48, uint32_t(h.size()));
        setLE32(h, 52, fRecords);
        h[56] = char(fHandles & 0xFF);
        h[57] = char(fHandles >> 8);
        setLE32(h, 60, 0), setLE32(h, 64, 0), setLE32(h, 68, 0);
        setLE32(h, 72, 400), setLE32(h, 76, 200);   // device pixels
        setLE32(h, 80, 106), setLE32(h, 84, 53);    // millimetres
        setLE32(h, 88, 0), setLE32(h, 92, 0), setLE32(h, 96, 0);
        setLE32(h, 100, 105833), setLE32(h, 104, 52917); // micrometres
        return h;
    }

    bool save(const QString& Path)
    {
        QFile f(Path);
        const QByteArray b = finish();
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
    }

private:
    void simple(uint32_t Type, uint32_t Value)
    {
        QByteArray r;
        putLE32(r, Type);
        putLE32(r, 12);
        putLE32(r, Value);
        add(r);
    }
    void add(const QByteArray& R)
    {
        fData.append(R);
        ++fRecords;
    }

    QByteArray fData;
    uint32_t fRecords = 0;
    uint32_t fHandles = 1;
};

// Share of pixels that differ clearly between two images of one size (1.0 when sizes differ).
inline double difference(const QImage& A, const QImage& B)
{
    if (A.size() != B.size() || A.isNull())
        return 1.0;
    qint64 diff = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb p = A.pixel(x, y), q = B.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48
                || std::abs(qBlue(p) - qBlue(q)) > 48)
                ++diff;
        }
    return double(diff) / double(A.width() * A.height());
}

} // namespace fontfix_test
