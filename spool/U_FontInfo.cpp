#include "spool/U_FontInfo.h"

#include "spool/U_TWStreamTools.h"

#include <cstring>

int ReadBigEndianWord(uint16_t W)
{
    uint8_t b[2];
    std::memcpy(b, &W, 2);
    return (b[0] << 8) | b[1];
}

int ReadBigEndianLong(uint32_t L)
{
    uint8_t b[4];
    std::memcpy(b, &L, 4);
    return int(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

void ReverseBytes(const void* Src, void* Dst, int N)
{
    const auto* s = static_cast<const uint8_t*>(Src);
    auto* d = static_cast<uint8_t*>(Dst);
    for (int i = 0; i < N; ++i)
        d[N - 1 - i] = s[i];
}

namespace {

// Big-endian reads of a font in memory; every caller has checked the range first.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool inside(uint64_t size, uint64_t offset, uint64_t length)
{
    return offset <= size && length <= size - offset;
}

struct TableCursor {
    const uint8_t* data;
    uint64_t size;
    uint32_t numTables;
    uint64_t record = 0; // offset of the directory record the cursor stands on

    // Leaves the cursor on the first directory record whose tag is Tag.
    bool FindFontTable(const char* Tag)
    {
        for (uint32_t i = 0; i < numTables; ++i) {
            const uint64_t at = 12 + uint64_t(i) * 16;
            if (!inside(size, at, 16))
                return false;
            if (std::memcmp(data + at, Tag, 4) == 0) {
                record = at;
                return true;
            }
        }
        return false;
    }
    uint32_t offset() const { return be32(data + record + 8); }
    uint32_t length() const { return be32(data + record + 12); }
};

// A 'head' date: the 8 stored bytes taken little-endian; a value that does not fit 32 bits was
// stored big-endian (as fonts do) and is turned round. Later code compares these numbers as
// they come out of here, so the rule stays as it is.
uint64_t headDate(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (v > 0xFFFFFFFFull) {
        uint64_t r;
        ReverseBytes(p, &r, 8);
        return r;
    }
    return v;
}

QString utf16be(const uint8_t* p, uint32_t bytes)
{
    QString s;
    s.reserve(bytes / 2);
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
        s.append(QChar(char16_t(be16(p + i))));
    return s;
}

} // namespace

bool ReadFontProps(TDataMemStream* Stream, TFontProps& Props)
{
    if (!Stream || !Stream->Memory())
        return false;
    TableCursor cur{Stream->Memory(), uint64_t(Stream->Size()), 0};
    if (cur.size < 12)
        return false;
    cur.numTables = be16(cur.data + 4);

    if (cur.FindFontTable("head")) {
        const uint64_t at = cur.offset();
        uint8_t head[36];
        if (inside(cur.size, at, sizeof head) && Stream->seek(qint64(at))
            && Stream->read(reinterpret_cast<char*>(head), 16) == 16
            && be32(head + 12) == 0x5F0F3CF5u
            && Stream->read(reinterpret_cast<char*>(head + 16), 20) == 20) {
            Props.Created = headDate(head + 20);
            Props.Modified = headDate(head + 28);
        }
    }

    if (!cur.FindFontTable("name"))
        return false;
    const uint64_t table = cur.offset();
    if (!inside(cur.size, table, 6))
        return false;
    const uint32_t count = be16(cur.data + table + 2);
    const uint64_t storage = table + be16(cur.data + table + 4);

    int assigned = 0;
    for (uint32_t i = 0; i < count && assigned < 10; ++i) {
        const uint64_t rec = table + 6 + uint64_t(i) * 12;
        if (!inside(cur.size, rec, 12))
            break;
        const uint8_t* r = cur.data + rec;
        const uint32_t platform = be16(r), encoding = be16(r + 2), language = be16(r + 4);
        const uint32_t nameId = be16(r + 6) & 0x7F;
        const uint32_t length = be16(r + 8);
        const uint64_t strAt = storage + be16(r + 10);

        bool use = false;
        switch (platform) {
        case 0: use = encoding == 0; break;
        case 1: use = encoding == 0 && language == 0; break;
        case 3: use = (language == 0 || language == 0x0409) && (encoding == 0 || encoding == 1); break;
        default: break;
        }
        if (!use)
            continue;
        QString* field = nullptr;
        switch (nameId) {
        case 1: field = &Props.Family; break;
        case 2: field = &Props.SubFamily; break;
        case 3: field = &Props.UniqueId; break;
        case 4: field = &Props.Name; break;
        case 6: field = &Props.PostScript; break;
        case 7: field = &Props.Trademark; break;
        default: break;
        }
        if (!field || !inside(cur.size, strAt, length))
            continue;
        const uint8_t* s = cur.data + strAt;
        if (platform == 1) {
            const void* nul = std::memchr(s, 0, length);
            const qsizetype n = nul ? static_cast<const uint8_t*>(nul) - s : qsizetype(length);
            *field = QString::fromLatin1(reinterpret_cast<const char*>(s), n);
        } else {
            *field = utf16be(s, length);
        }
        ++assigned;
    }
    return assigned > 0;
}
