#pragma once
// Byte-level builders for test input: little-endian writers, DIB headers and a minimal page EMF.

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tw::test {

using Bytes = std::vector<uint8_t>;

/// Writes v little-endian at at, growing b as needed.
inline void put16(Bytes& b, size_t at, uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

/// A BITMAPINFOHEADER-family header of headerSize bytes (40, 108 or 124).
inline Bytes infoHeader(int32_t w, int32_t h, uint16_t bpp, uint32_t comp, uint32_t clrUsed = 0,
                        uint32_t headerSize = 40)
{
    Bytes b(headerSize, 0);
    put32(b, 0, headerSize);
    put32(b, 4, uint32_t(w));
    put32(b, 8, uint32_t(h));
    put16(b, 12, 1);
    put16(b, 14, bpp);
    put32(b, 16, comp);
    put32(b, 32, clrUsed);
    return b;
}

/// A minimal page EMF: header with a 210 x 297 mm reference device, then EOF. With AInked, a
/// black square between them, so the thumbnail loader keeps the page (blank pages are switched
/// off).
inline QByteArray PageEmf(bool AInked = false)
{
    QByteArray b;
    const auto put = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    for (quint32 v : {1u, 108u, 0u, 0u, 100u, 100u, 0u, 0u, 21000u, 29700u, 0x464D4520u,
                      0x10000u, AInked ? 164u : 128u, AInked ? 4u : 2u, 1u, 0u, 0u, 0u, 1000u,
                      1000u, 210u, 297u})
        put(v);
    while (b.size() < 108)
        b.append('\0');
    if (AInked) {
        for (quint32 v : {37u, 12u, 0x80000004u, 43u, 24u, 100u, 100u, 600u, 600u})
            put(v);
    }
    for (quint32 v : {14u, 20u, 0u, 16u, 20u})
        put(v);
    return b;
}

/// Writes a job of APages minimal pages (PageEmf; inked unless listed in ABlank, 0-based) into
/// APageFolder and its job file "job.ini" into AFolder; the job file's path.
inline QString WritePageEmfJob(const QString& AFolder, const QString& APageFolder, int APages,
                               const QString& ATitle = QStringLiteral("Quarterly report"),
                               const QSet<int>& ABlank = {})
{
    QStringList lines = {"[Document]", "Name=" + ATitle, QStringLiteral("Pages=%1").arg(APages),
                         "Orientation=1", "PaperWidth=2100", "PaperLength=2970", "[Spool]",
                         "Type=EMF", "[EMF]", QStringLiteral("Count=%1").arg(APages)};
    for (int i = 0; i < APages; ++i) {
        const QString page = APageFolder + QStringLiteral("/page%1.emf").arg(i);
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        f.write(PageEmf(!ABlank.contains(i)));
        lines << QStringLiteral("File%1=%2").arg(i).arg(page);
    }
    const QString job = AFolder + QStringLiteral("/job.ini");
    QFile f(job);
    f.open(QIODevice::WriteOnly);
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    return job;
}

} // namespace tw::test
