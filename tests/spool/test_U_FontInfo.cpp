// Font naming and dates: a real installed font, and small built fonts for the record rules and
// for damaged tables (read within bounds; this program also runs under ASan).

#include "spool/U_FontInfo.h"
#include "spool/U_TWStreamTools.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void be16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes& b, uint32_t v)
{
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

struct NameRec {
    uint16_t platform, encoding, language, nameId;
    std::u16string text; // platform 1: Latin-1 bytes in the low halves
};

// A font file with a 'head' (magic as given) and a 'name' table of the given records.
Bytes buildFont(const std::vector<NameRec>& recs, uint32_t magic = 0x5F0F3CF5)
{
    Bytes head;
    be32(head, 0x00010000);
    be32(head, 0x00010000);
    be32(head, 0);
    be32(head, magic);
    be16(head, 0);
    be16(head, 2048);
    be32(head, 0), be32(head, 0xD1234567); // created
    be32(head, 0), be32(head, 0xD2345678); // modified
    head.resize(54, 0);

    Bytes strings, records;
    for (const NameRec& r : recs) {
        const size_t off = strings.size();
        for (char16_t c : r.text) {
            if (r.platform == 1)
                strings.push_back(uint8_t(c));
            else
                be16(strings, c);
        }
        be16(records, r.platform);
        be16(records, r.encoding);
        be16(records, r.language);
        be16(records, r.nameId);
        be16(records, uint32_t(strings.size() - off));
        be16(records, uint32_t(off));
    }
    Bytes name;
    be16(name, 0);
    be16(name, uint32_t(recs.size()));
    be16(name, uint32_t(6 + records.size()));
    name.insert(name.end(), records.begin(), records.end());
    name.insert(name.end(), strings.begin(), strings.end());

    Bytes f;
    be32(f, 0x00010000);
    be16(f, 2);
    be16(f, 32), be16(f, 1), be16(f, 0);
    const uint32_t headAt = 12 + 2 * 16, nameAt = headAt + uint32_t(head.size());
    f.insert(f.end(), {'h', 'e', 'a', 'd'});
    be32(f, 0), be32(f, headAt), be32(f, uint32_t(head.size()));
    f.insert(f.end(), {'n', 'a', 'm', 'e'});
    be32(f, 0), be32(f, nameAt), be32(f, uint32_t(name.size()));
    f.insert(f.end(), head.begin(), head.end());
    f.insert(f.end(), name.begin(), name.end());
    return f;
}

bool read(const Bytes& font, size_t size, TFontProps& props)
{
    auto block = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));
    std::copy_n(font.begin(), size, block.get());
    TDataMemStream s;
    s.SetData(block.get(), int64_t(size));
    return ReadFontProps(&s, props);
}

TEST(ReadFontProps, ReadsAnInstalledFont)
{
    QFile f("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "fonts-liberation2 is a test dependency";
    const QByteArray data = f.readAll();
    TDataMemStream s;
    s.SetData(data.constData(), data.size());
    TFontProps p;
    ASSERT_TRUE(ReadFontProps(&s, p));
    EXPECT_EQ(p.Family, "Liberation Sans");
    EXPECT_EQ(p.SubFamily, "Regular");
    EXPECT_EQ(p.Name, "Liberation Sans");
    EXPECT_EQ(p.PostScript, "LiberationSans");
    EXPECT_GT(p.Created, 0u);
    EXPECT_LT(p.Created, 0x100000000ull); // stored as the font's own big-endian number
    EXPECT_GE(p.Modified, p.Created);
}

TEST(ReadFontProps, RecordRules)
{
    struct Case {
        std::string name;
        std::vector<NameRec> recs;
        uint32_t magic;
        bool result;
        TFontProps expected;
    };
    TFontProps dated;
    dated.Created = 0xD1234567;
    dated.Modified = 0xD2345678;
    auto with = [&](auto set) {
        TFontProps p = dated;
        set(p);
        return p;
    };
    std::vector<NameRec> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back({3, 1, 0x409, uint16_t(i % 2 ? 1 : 4), std::u16string(1, char16_t('a' + i))});

    const std::vector<Case> cases = {
        {"windows english wins over mac", {{1, 0, 0, 1, u"MacFam"}, {3, 1, 0x409, 1, u"WinFam"}},
         0x5F0F3CF5, true, with([](TFontProps& p) { p.Family = "WinFam"; })},
        {"german record not used", {{3, 1, 0x407, 4, u"Deutsch"}, {3, 1, 0, 2, u"Bold"}},
         0x5F0F3CF5, true, with([](TFontProps& p) { p.SubFamily = "Bold"; })},
        {"name id 129 fills family", {{3, 1, 0x409, 129, u"High"}}, 0x5F0F3CF5, true,
         with([](TFontProps& p) { p.Family = "High"; })},
        {"skipped ids and platforms", {{3, 1, 0x409, 5, u"Version"}, {2, 0, 0, 1, u"Iso"},
                                       {0, 3, 0, 1, u"Uni3"}, {1, 0, 2, 1, u"MacFr"}},
         0x5F0F3CF5, false, dated},
        {"unicode and mac text", {{0, 0, 0, 6, u"PS"}, {1, 0, 0, 7, std::u16string(u"TM\0junk", 7)}}, 0x5F0F3CF5,
         true, with([](TFontProps& p) { p.PostScript = "PS"; p.Trademark = "TM"; })},
        {"wrong magic keeps dates at zero", {{3, 1, 0x409, 3, u"Id"}}, 0x12345678, true,
         [] { TFontProps p; p.UniqueId = "Id"; return p; }()},
        {"only ten assignments", eleven, 0x5F0F3CF5, true,
         with([](TFontProps& p) { p.Name = "i"; p.Family = "j"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFontProps p;
        const Bytes font = buildFont(c.recs, c.magic);
        EXPECT_EQ(read(font, font.size(), p), c.result);
        EXPECT_EQ(p.Name, c.expected.Name);
        EXPECT_EQ(p.UniqueId, c.expected.UniqueId);
        EXPECT_EQ(p.Family, c.expected.Family);
        EXPECT_EQ(p.SubFamily, c.expected.SubFamily);
        EXPECT_EQ(p.PostScript, c.expected.PostScript);
        EXPECT_EQ(p.Trademark, c.expected.Trademark);
        EXPECT_EQ(p.Created, c.expected.Created);
        EXPECT_EQ(p.Modified, c.expected.Modified);
    }
}

TEST(ReadFontProps, TruncatedFontsAreReadWithinBounds)
{
    const Bytes font = buildFont({{3, 1, 0x409, 1, u"Family"}, {3, 1, 0x409, 4, u"Full"}});
    for (size_t n = 0; n < font.size(); ++n) {
        TFontProps p;
        const bool ok = read(font, n, p);
        // The last string ends the file: only the whole font gives both names.
        EXPECT_FALSE(ok && p.Name == "Full") << "cut to " << n;
    }
    TFontProps p;
    EXPECT_FALSE(ReadFontProps(nullptr, p));
}

TEST(FontInfo, ByteOrderHelpers)
{
    const uint8_t w[2] = {0x12, 0x34};
    const uint8_t l[4] = {0x89, 0xAB, 0xCD, 0xEF};
    uint16_t W;
    uint32_t L;
    memcpy(&W, w, 2);
    memcpy(&L, l, 4);
    EXPECT_EQ(ReadBigEndianWord(W), 0x1234);
    EXPECT_EQ(uint32_t(ReadBigEndianLong(L)), 0x89ABCDEFu);
    uint8_t d[4];
    ReverseBytes(l, d, 4);
    EXPECT_EQ(d[0], 0xEF);
    EXPECT_EQ(d[3], 0x89);
}

} // namespace
