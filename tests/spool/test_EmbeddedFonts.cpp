// Fonts embedded in spool comment records: extraction with every size checked, the name rules
// against the installed fonts, and pages that carry a font and are drawn with it.

#include "FontFixtures.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmbeddedFonts.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_FontInfo.h"
#include "spool/U_TWStreamTools.h"
#include "platform/gdi/Emf.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fontfix_test;

namespace {

// The start of a TrueType and of an OpenType (CFF) font; extraction looks at no more.
QByteArray fakeTrueType()
{
    return QByteArray::fromHex("00010000000a0080000300") + QByteArray(64, 'x');
}
QByteArray fakeOpenType()
{
    return QByteArray("OTTO\x00\x0a", 6) + QByteArray(64, 'y');
}

const gdi::BYTE* bytes(const QByteArray& B)
{
    return reinterpret_cast<const gdi::BYTE*>(B.constData());
}

QImage render(const QString& File, TMemoryFontList* MemFonts = nullptr)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    if (!EmfFileToBitmap(File, &buf, 400, 200, false, MemFonts))
        return QImage();
    QImage img;
    img.loadFromData(buf.data(), "BMP");
    return img.convertToFormat(QImage::Format_RGB32);
}

const QString kText = QStringLiteral("Illumination 1234 mmm");

// A page drawn in Face that carries the given comments (before the text, as the spooler puts
// them), made with the recording device context. The text has fixed advances, so pages drawn
// in different fonts differ in their glyphs only.
QString page(const QString& Path, const QString& Face, const QList<QByteArray>& Comments = {})
{
    gdi::HDC ref = gdi::CreateInfoDC(400, 200, 96, 96);
    const gdi::RECT frame{0, 0, 10583, 5292};
    gdi::HDC dc = gdi::CreateEnhMetaFileW(ref, Path, &frame, QString());
    if (!dc)
        return QString();
    for (const QByteArray& c : Comments)
        gdi::GdiComment(dc, gdi::UINT(c.size()), bytes(c));
    gdi::LOGFONTW lf;
    lf.lfHeight = -48;
    lf.lfWeight = 400;
    for (int i = 0; i < Face.size() && i < gdi::LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = Face[i].unicode();
    gdi::HFONT font = gdi::CreateFontIndirectW(&lf);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, 0);
    const std::vector<int> dx(size_t(kText.size()), 18);
    gdi::ExtTextOutW(dc, 10, 60, 0, nullptr, reinterpret_cast<const gdi::WCHAR*>(kText.utf16()),
                     gdi::UINT(kText.size()), dx.data());
    gdi::SelectObject(dc, old);
    gdi::HENHMETAFILE emf = gdi::CloseEnhMetaFile(dc);
    gdi::DeleteObject(font);
    gdi::DeleteDC(ref);
    if (!emf)
        return QString();
    gdi::DeleteEnhMetaFile(emf);
    return Path;
}

QStringList tmpFontFiles()
{
    return QDir(GetFontsTempFolder()).entryList({"*.tmp"}, QDir::Files)
        .filter(QRegularExpression("^[0-9A-F]{8}\\.tmp$"));
}

class EmbeddedFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        U_EmfFontFix_Initialize();
        U_EmbeddedFonts_Initialize();
        FixEmbeddedFonts = true;
        HandleTempFonts = true;
        ASSERT_TRUE(fDir.isValid());
    }
    void TearDown() override { FixEmbeddedFonts = false; }
    QString path(const QString& Name) const { return fDir.path() + "/" + Name; }
    QTemporaryDir fDir;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Extraction

struct ExtractCase {
    const char* What;
    QByteArray Comment;
    bool Extracted;
    QByteArray Font; // what must come out
};

TEST(EmbeddedFontExtract, EverySizeIsCheckedAgainstTheComment)
{
    const QByteArray tt = fakeTrueType();
    const QByteArray otf = fakeOpenType();
    const QByteArray good = engineFontComment(tt);

    auto withSize = [](QByteArray C, int At, uint32_t V) {
        setLE32(C, At, V);
        return C;
    };
    QByteArray hugeCount = good;
    setLE32(hugeCount, 20, 0x40000000);
    QByteArray longFile = good;
    setLE32(longFile, 24, uint32_t(tt.size() + 1));
    QByteArray truncated = good.left(good.size() - 10);
    setLE32(truncated, 12, uint32_t(truncated.size() - 16)); // size field agrees, the file does not
    QByteArray unknownHeader = engineFontComment(QByteArray::fromHex("0002000000") + QByteArray(20, 'z'));

    const ExtractCase cases[] = {
        {"TrueType, no alignment", good, true, tt},
        {"TrueType, 3 alignment bytes", engineFontComment(tt, 3), true, tt},
        {"TrueType, 6 alignment bytes", engineFontComment(tt, 6), true, tt},
        {"OpenType, 2 alignment bytes", engineFontComment(otf, 2), true, otf},
        {"subset font", subsetFontComment(tt), true, tt},
        {"size one more than the data", withSize(good, 12, uint32_t(good.size() - 15)), false, {}},
        {"size one less than the data", withSize(good, 12, uint32_t(good.size() - 17)), false, {}},
        {"size far beyond", withSize(good, 12, 0xFFFFFFF0u), false, {}},
        {"Type1ID not zero", withSize(good, 16, 1), false, {}},
        {"no files", withSize(good, 20, 0), false, {}},
        {"file count beyond the data", hugeCount, false, {}},
        {"file one byte longer than the data", longFile, false, {}},
        {"file size at the limit", withSize(good, 24, 0xFFFFFFFFu), false, {}},
        {"truncated font", truncated, false, {}},
        {"unknown font header", unknownHeader, false, {}},
        {"cut inside the size table", good.left(22), false, {}},
        {"cut behind the header", good.left(12), false, {}},
        {"subset size below its identifier", withSize(subsetFontComment(tt), 12, 4), false, {}},
        {"subset size beyond the data", withSize(subsetFontComment(tt), 12, uint32_t(tt.size() + 9)), false, {}},
        {"Type 1 font", withSize(good, 8, 4), false, {}},
        {"delta font", withSize(good, 8, 8), false, {}},
        {"unknown record type", withSize(good, 8, 99), false, {}},
        {"EMF+ comment", withSize(good, 0, 0x2B464D45), false, {}},
        {"other spool record", withSize(good, 4, 0x12345678), false, {}},
        {"too short", QByteArray(8, '\0'), false, {}},
        {"empty", QByteArray(), false, {}},
    };
    for (const ExtractCase& c : cases) {
        TEmbeddedFont font;
        const bool ok = ExtractEmbeddedFont(bytes(c.Comment), c.Comment.size(), font);
        EXPECT_EQ(ok, c.Extracted) << c.What;
        if (c.Extracted)
            EXPECT_EQ(font.Data, c.Font) << c.What;
        else
            EXPECT_TRUE(font.Data.isEmpty()) << c.What;
    }
}

// ---------------------------------------------------------------------------------------------
// Installed names

TEST(EmbeddedFontNames, NamesAreFoundByTheKeysLength)
{
    const struct {
        const char* What;
        QString Text;
        bool Exact;
        QString Key;
        QString Found; // "" = no match
    } cases[] = {
        {"name in a unique identifier", "Liberation Sans Regular:Version 2", false, "10abcdefghijklm", "Liberation Sans"},
        {"behind a colon", "Ascender:DejaVu Sans:2.37", false, "10abcdefghi", "DejaVu Sans"},
        {"behind a colon and a blank", "Book: DejaVu Sans", false, "10abcdefghi", "DejaVu Sans"},
        {"found part way, not installed", "Something Else", false, "10abcdefghi", ""},
        {"text equal to the key", "10abcdefghi", false, "10abcdefghi", ""},
        {"no name of that length", "Liberation Sans", false, "10abc", ""},
        {"case of the installed name does not matter", "liberation mono x", false, "10abcdefghijklm", "liberation mono"},
        {"exact form takes any run", "Carlito", true, "10abcde", "Carlito"},
        {"empty text", "", false, "10abc", ""},
    };
    for (const auto& c : cases) {
        QString found;
        const bool ok = MatchFontNameByLength(c.Text, c.Exact, c.Key, found);
        EXPECT_EQ(ok, !c.Found.isEmpty()) << c.What;
        EXPECT_EQ(found, c.Found) << c.What;
    }

    const struct {
        const char* What;
        QString Name;
        QString Key;
        QString Found;
    } normalized[] = {
        {"words split at capitals", "LiberationSansBold", "10abcdefghijklm", "Liberation Sans"},
        {"hyphen to blank", "Liberation-Mono", "10abcdefghijklm", "Liberation Mono"},
        {"alias of a font not installed", "OCRAExtended", "10abcdefghijkl", ""},
        {"nothing of the length", "Carlito", "10abcdefghijkl", ""},
    };
    for (const auto& c : normalized) {
        TFontProps props;
        props.Name = c.Name;
        QString found;
        EXPECT_EQ(MatchFontNameNormalized(props, c.Key, found), !c.Found.isEmpty()) << c.What;
        EXPECT_EQ(found, c.Found) << c.What;
    }
}

// ---------------------------------------------------------------------------------------------
// Pages that carry their fonts

TEST_F(EmbeddedFontTest, EngineFontWithoutInstalledNameIsLoadedAndDrawsThePage)
{
    // DejaVu Sans Mono under a generated name; nothing installed has a name of that length in
    // its names, so the font itself is loaded.
    const QString generated = "10xdqrmz";
    const QByteArray font = renameFont(readFile(kDejaVuMono),
                                       {{1, generated}, {2, "Book"}, {3, generated}, {4, generated}, {6, generated}});
    ASSERT_FALSE(font.isEmpty());
    const QString carrying = page(path("embedded.emf"), generated, {engineFontComment(font, 0)});
    const QImage want = render(page(path("mono.emf"), "DejaVu Sans Mono"));
    const QImage fallback = render(page(path("fallback.emf"), "10nosuch"));
    ASSERT_FALSE(want.isNull());
    ASSERT_GT(difference(want, fallback), 0.002) << "the fallback must look different";
    const QStringList before = tmpFontFiles();

    TMemoryFontList memFonts;
    const QImage got = render(carrying, &memFonts);
    EXPECT_LT(difference(got, want), 0.0005);
    const QStringList saved = tmpFontFiles();
    EXPECT_EQ(saved.size(), before.size() + 1) << "saved as an 8-hex-digit .tmp file";
    EXPECT_EQ(FontFixValue(generated), QString());
    EXPECT_FALSE(FontFixList().join('\n').contains(generated)) << "its key's line is removed";
    EXPECT_EQ(memFonts.Count(), 0);

    // The next page of the job carries the same font: nothing saved or loaded again.
    const int loaded = int(LoadedFonts.size());
    EXPECT_LT(difference(render(carrying, &memFonts), want), 0.0005);
    EXPECT_EQ(tmpFontFiles().size(), saved.size());
    EXPECT_EQ(int(LoadedFonts.size()), loaded);
}

TEST_F(EmbeddedFontTest, EngineFontStandsForTheInstalledFontOfItsNamesLength)
{
    // The data is DejaVu Sans, its unique identifier names Liberation Mono (15 characters, the
    // generated name's length): with the setting on the page is drawn in Liberation Mono.
    const QString generated = "10kqwzmvbnhgtre";
    ASSERT_EQ(generated.size(), 15);
    const QByteArray font = renameFont(readFile(kDejaVuSans),
                                       {{1, generated}, {3, "Liberation Mono Regular:Version 2"}, {4, generated}});
    const QString carrying = page(path("standsfor.emf"), generated, {engineFontComment(font)});
    const QImage liberation = render(page(path("lib.emf"), "Liberation Mono"));

    TMemoryFontList memFonts;
    EXPECT_LT(difference(render(carrying, &memFonts), liberation), 0.0005);
    EXPECT_EQ(FontFixValue(generated), QStringLiteral("Liberation Mono"));
    EXPECT_TRUE(FontFixNeeded());
    EXPECT_EQ(memFonts.Count(), 1) << "added as a memory font";
    EXPECT_TRUE(QFontDatabase::families().contains(generated));

    // Every page carries it again: one line, one memory font.
    render(carrying, &memFonts);
    EXPECT_EQ(FontFixList().filter(generated + "=").size(), 1);
    EXPECT_EQ(memFonts.Count(), 1);

    // Memory fonts go with their list.
    memFonts.Clear();
    EXPECT_FALSE(QFontDatabase::families().contains(generated));
}

TEST_F(EmbeddedFontTest, WithTheSettingOffEngineFontsAreStillLoaded)
{
    FixEmbeddedFonts = false;
    const QString generated = "10plmoknijbuhvy";
    // DejaVu Serif data: unlike the fallback face, so the test sees which font drew the page.
    const QByteArray font = renameFont(readFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
                                       {{1, generated}, {3, "Liberation Mono Regular:Version 2"}, {4, generated}});
    const QString carrying = page(path("off.emf"), generated, {engineFontComment(font)});
    const QImage dejavu = render(page(path("dejavu.emf"), "DejaVu Serif"));
    const int files = int(tmpFontFiles().size());

    TMemoryFontList memFonts;
    EXPECT_LT(difference(render(carrying, &memFonts), dejavu), 0.0005) << "drawn with the font it carries";
    EXPECT_EQ(FontFixListCount(), 0) << "no line for a generated key";
    EXPECT_EQ(int(tmpFontFiles().size()), files + 1);
}

TEST_F(EmbeddedFontTest, TemporaryNamedFontIsMatchedByItsDates)
{
    // Liberation Sans under a temporary font name: same created and modified dates as the
    // installed Liberation Sans.
    const QString temp = "E@EMB01.tmp";
    const QByteArray exact = renameFont(readFile(kLiberationSans), {{1, temp}, {4, temp}});
    // Caladea with another modified date: only the created date is the installed one's.
    const QString temp2 = "E@EMB02.tmp";
    QByteArray created = renameFont(readFile("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf"),
                                    {{1, temp2}, {4, temp2}});
    ASSERT_FALSE(created.isEmpty());
    {
        TDataMemStream s;
        s.SetData(created.constData(), created.size());
        TFontProps p;
        ASSERT_TRUE(ReadFontProps(&s, p));
        // Move the modified date (head + 28) by one second.
        const auto* d = reinterpret_cast<const uchar*>(created.constData());
        const int numTables = qFromBigEndian<quint16>(d + 4);
        for (int t = 0; t < numTables; ++t)
            if (std::memcmp(d + 12 + 16 * t, "head", 4) == 0) {
                const quint32 off = qFromBigEndian<quint32>(d + 12 + 16 * t + 8);
                created[int(off + 35)] = char(created[int(off + 35)] + 1);
            }
    }
    // A temporary name that no installed font's dates have.
    const QString temp3 = "E@EMB03.tmp";
    QByteArray none = renameFont(readFile(kDejaVuMono), {{1, temp3}, {4, temp3}});
    {
        const auto* d = reinterpret_cast<const uchar*>(none.constData());
        const int numTables = qFromBigEndian<quint16>(d + 4);
        for (int t = 0; t < numTables; ++t)
            if (std::memcmp(d + 12 + 16 * t, "head", 4) == 0) {
                const quint32 off = qFromBigEndian<quint32>(d + 12 + 16 * t + 8);
                none[int(off + 23)] = char(0x11); // created date
            }
    }

    const QString p = page(path("temp.emf"), temp,
                           {engineFontComment(exact), subsetFontComment(created), engineFontComment(none)});
    TMemoryFontList memFonts;
    ASSERT_FALSE(render(p, &memFonts).isNull());
    EXPECT_FALSE(InstalledFontDates().isEmpty());
    EXPECT_EQ(FontFixValue(temp), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(FontFixValue(temp2), QStringLiteral("Caladea"));
    EXPECT_EQ(FontFixValue(temp3), QString());
    EXPECT_EQ(memFonts.Count(), 1) << "the font without a match is added as it is";

    render(p, &memFonts);
    EXPECT_EQ(FontFixList().filter(QRegularExpression("^E@EMB01\\.tmp=", QRegularExpression::CaseInsensitiveOption)).size(), 1)
        << "not appended again for the next page";
}

TEST_F(EmbeddedFontTest, DamagedCommentsAreSkippedAndTheNextOnesStillRead)
{
    const QString generated = "10zyxwvu";
    const QByteArray font = renameFont(readFile(kDejaVuMono), {{1, generated}, {3, generated}, {4, generated}});
    QByteArray oversized = engineFontComment(font);
    setLE32(oversized, 24, uint32_t(font.size() + 4096)); // the file reaches past the comment
    QByteArray badSize = engineFontComment(font);
    setLE32(badSize, 12, uint32_t(badSize.size())); // disagrees with the comment's length
    const QByteArray truncated = engineFontComment(font).left(4000);
    QByteArray brokenFont = font;
    brokenFont.truncate(40); // a directory that points past the data
    const QByteArray good = engineFontComment(font);

    EmfBuilder b;
    b.comment(oversized);
    b.comment(badSize);
    b.comment(truncated);
    b.comment(engineFontComment(brokenFont));
    b.comment(QByteArray(1, '\0'));
    b.comment(good.left(64), 0x7FFFFFFF); // a record that claims far more data than it holds
    b.comment(good);
    b.font(1, generated);
    b.select(1);
    b.text(10, 60, kText);
    const QString damaged = path("damaged.emf");
    ASSERT_TRUE(b.save(damaged));

    const int files = int(tmpFontFiles().size());
    TMemoryFontList memFonts;
    LogCapture log;
    const QImage got = render(damaged, &memFonts);
    EXPECT_EQ(log.count("Unable to load font info"), 1);
    EXPECT_EQ(log.count("Embedded font type: 0x2"), 5) << "the comments whose header could be read";
    ASSERT_FALSE(got.isNull()) << "the page is still drawn";
    EXPECT_EQ(int(tmpFontFiles().size()), files + 1) << "only the good comment brought a font";
    auto same = [&](const QString& Face) { // the same records in another face
        EmfBuilder w;
        w.font(1, Face);
        w.select(1);
        w.text(10, 60, kText);
        return w.save(path(Face + ".emf")) ? render(path(Face + ".emf")) : QImage();
    };
    EXPECT_LT(difference(got, same("DejaVu Sans Mono")), 0.0005);
    EXPECT_GT(difference(got, same("10nosuch")), 0.002);
}
