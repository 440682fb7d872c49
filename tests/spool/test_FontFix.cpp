// Font repair of page metafiles: the two name patterns (and names that try to leave the font
// folders), the analysis of a page, temporary font files copied and loaded, font records
// recreated under the installed name, and the thumbnail bitmap itself.

#include "FontFixtures.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "support/ColorDefaults.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace fontfix_test;

namespace {

QString tempDir()
{
    return QDir(GetTempDir()).absolutePath();
}

// Renders a page file the way the thumbnail loader does; a null image when that fails.
QImage render(const QString& File, int Width = 400, int Height = 200, bool Rotate = false)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    if (!EmfFileToBitmap(File, &buf, Width, Height, Rotate))
        return QImage();
    QImage img;
    img.loadFromData(buf.data(), "BMP");
    return img.convertToFormat(QImage::Format_RGB32);
}

// A page with one line of text in the given face.
QString textPage(const QString& Dir, const QString& Name, const QString& Face,
                 const QString& Text = QStringLiteral("Illumination 1234 mmm"), uint32_t Options = 0)
{
    EmfBuilder b;
    b.font(1, Face);
    b.select(1);
    b.bkModeTransparent();
    b.textColor(0);
    b.text(10, 60, Text, Options);
    const QString path = Dir + QLatin1Char('/') + Name;
    return b.save(path) ? path : QString();
}

QRect inkBox(const QImage& Img)
{
    QRect box;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if (qGray(Img.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

class FontFixTest : public tw::test::ColorDefaultsRestored {
protected:
    void SetUp() override
    {
        ColorDefaultsRestored::SetUp();
        U_EmfFontFix_Initialize();
        FixEmbeddedFonts = false;
        HandleTempFonts = true;
        Grayscale = false;
        ASSERT_TRUE(fDir.isValid());
    }
    void TearDown() override
    {
        FixEmbeddedFonts = false;
        HandleTempFonts = true;
        ColorDefaultsRestored::TearDown();
    }
    QString dir() const { return fDir.path(); }
    QTemporaryDir fDir;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

struct NameCase {
    const char* What;
    QString Name;
    bool Temp;
    bool Spooler;
};

TEST(FontNames, BothPatternsMatchWholeNamesOnly)
{
    const QString nul = QString::fromUtf16(u"A@ABC.tmp\0x", 11);
    const QString nulEnd = QString::fromUtf16(u"A@ABC.tmp\0", 10);
    const NameCase cases[] = {
        {"temporary name", "A@B1C2.tmp", true, false},
        {"lower case", "a@b1c2.tmp", true, false},
        {"upper-case extension", "A@B1C2.TMP", true, false},
        {"three after the at sign", "Z@ABC.tmp", true, false},
        {"six after the at sign", "Z@ABCDE9.tmp", true, false},
        {"seven after the at sign", "Z@ABCDE9F.tmp", false, false},
        {"two after the at sign", "A@AB.tmp", false, false},
        {"two letters before the at sign", "AB@ABC.tmp", false, false},
        {"digit before the at sign", "1@ABC.tmp", false, false},
        {"any character for the dot", "A@ABCxtmp", false, false},
        {"other extension", "A@ABC.ttf", false, false},
        {"parent folder in front", "../A@ABC.tmp", false, false},
        {"parent folder behind", "A@ABC.tmp/../../etc/passwd", false, false},
        {"absolute path", "/tmp/A@ABC.tmp", false, false},
        {"backslash path", "..\\A@ABC.tmp", false, false},
        {"trailing newline", "A@ABC.tmp\n", false, false},
        {"NUL inside", nul, false, false},
        {"NUL at the end", nulEnd, false, false},
        {"blank around", " A@ABC.tmp ", false, false},
        {"Kelvin sign for K", QString::fromUtf16(u"\u212A@ABC.tmp"), false, false},
        {"full-width letters", QString::fromUtf16(u"A@\uFF21BC.tmp"), false, false},
        {"overlong", QStringLiteral("A@ABC.tmp") + QString(100000, QLatin1Char('p')), false, false},
        {"spooler name", "10abcdef", false, true},
        {"shortest spooler name", "10a", false, true},
        {"capital letter", "10Abcdef", false, false},
        {"one digit", "1abcdef", false, false},
        {"three digits", "100abc", false, false},
        {"digits only", "10", false, false},
        {"digit at the end", "10abc1", false, false},
        {"blank inside", "10abc def", false, false},
        {"spooler name and newline", "10abcdef\n", false, false},
        {"accented letter", QString::fromUtf16(u"10\u00E1bc"), false, false},
        {"Arabic-Indic digits", QString::fromUtf16(u"\u0661\u0660abc"), false, false},
        {"spooler name with path", "10abc/../x", false, false},
        {"empty", "", false, false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(IsTempFontName(c.Name), c.Temp) << c.What;
        EXPECT_EQ(IsSpoolerFontName(c.Name), c.Spooler) << c.What;
    }
}

TEST(FontNames, AFaceNameCountsFromThreeCharactersAfterTrimming)
{
    const struct {
        QString Face;
        bool Counts;
    } cases[] = {
        {"ab", false}, {"  ab  ", false}, {"\tab\x01", false}, {"", false},
        {"abc", true}, {" abc", true}, {"a b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaceNameCounts(c.Face), c.Counts) << c.Face.toStdString();

    gdi::LOGFONTW lf;
    for (int i = 0; i < gdi::LF_FACESIZE; ++i)
        lf.lfFaceName[i] = u'x'; // no NUL at all: the name ends with the field
    EXPECT_EQ(LogFontFaceName(lf).size(), 32);
    lf.lfFaceName[3] = 0;
    EXPECT_EQ(LogFontFaceName(lf), QStringLiteral("xxx"));
}

// ---------------------------------------------------------------------------------------------
// Analysis

TEST_F(FontFixTest, SpoolerNamesAreCollectedOnlyWithTheSettingOn)
{
    EmfBuilder b;
    b.font(1, "10abcdef");
    b.font(2, "10Abcdef");
    b.font(3, "10abcdef"); // met twice, listed once
    b.font(4, " 1 ");      // too short to count
    b.select(1);
    b.text(10, 60, "glyphs", gdi::ETO_GLYPH_INDEX);
    const QString page = dir() + "/names.emf";
    ASSERT_TRUE(b.save(page));

    FixEmbeddedFonts = false;
    ASSERT_FALSE(render(page).isNull());
    EXPECT_TRUE(PageFontList().isEmpty());
    EXPECT_EQ(FontFixListCount(), 0);
    EXPECT_TRUE(PageHasGlyphIndexes()) << "the text pass runs without the setting too";
    EXPECT_FALSE(FontFixNeeded());

    FixEmbeddedFonts = true;
    ASSERT_FALSE(render(page).isNull());
    EXPECT_EQ(PageFontList(), QStringList{"10abcdef"});
    EXPECT_EQ(FontFixList(), QStringList{"10abcdef="});
    EXPECT_TRUE(FontFixNeeded());

    // A page without such text clears the page flags again.
    const QString plain = textPage(dir(), "plain.emf", "DejaVu Sans");
    ASSERT_FALSE(render(plain).isNull());
    EXPECT_FALSE(PageHasGlyphIndexes());
    EXPECT_FALSE(PageHasIgnoreLanguage());
    const QString lang = textPage(dir(), "lang.emf", "DejaVu Sans", "x", gdi::ETO_IGNORELANGUAGE);
    ASSERT_FALSE(render(lang).isNull());
    EXPECT_TRUE(PageHasIgnoreLanguage());
    EXPECT_FALSE(PageHasGlyphIndexes());
}

TEST_F(FontFixTest, PageFlagsAreLoggedOncePerPage)
{
    EmfBuilder b;
    b.font(1, "DejaVu Sans");
    b.select(1);
    for (int i = 0; i < 3; ++i) {
        b.text(10, 20 + 30 * i, "ab", gdi::ETO_GLYPH_INDEX);
        b.text(10, 40 + 30 * i, "cd", gdi::ETO_IGNORELANGUAGE);
    }
    const QString page = dir() + "/flags.emf";
    ASSERT_TRUE(b.save(page));
    FixEmbeddedFonts = true; // both analysis passes see the text records
    LogCapture log;
    ASSERT_FALSE(render(page).isNull());
    EXPECT_EQ(log.count("Page contains glyph indexes"), 1);
    EXPECT_EQ(log.count("Page has text with ETO_IGNORELANGUAGE"), 1);
    ASSERT_FALSE(render(page).isNull());
    EXPECT_EQ(log.count("Page contains glyph indexes"), 2) << "once more for the next analysis";
}

TEST_F(FontFixTest, MappedFaceIsRecreatedUnderTheInstalledName)
{
    // The generated name has the length of the installed one, as the spooler makes it.
    const QString generated = "10qwertyuiopasd";
    ASSERT_EQ(generated.size(), QStringLiteral("Liberation Mono").size());
    const QString page = textPage(dir(), "mapped.emf", generated);
    const QString reference = textPage(dir(), "reference.emf", "Liberation Mono");
    const QImage want = render(reference);
    ASSERT_FALSE(want.isNull());

    FixEmbeddedFonts = true;
    const QImage before = render(page); // learns the name, no installed name yet
    ASSERT_FALSE(before.isNull());
    EXPECT_GT(difference(before, want), 0.002) << "the fallback font must look different";
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        FontFixListLocked().SetValue(generated, "Liberation Mono");
    }
    EXPECT_LT(difference(render(page), want), 0.0005);

    FixEmbeddedFonts = false; // played as recorded
    EXPECT_GT(difference(render(page), want), 0.002);
}

TEST_F(FontFixTest, FontRecordWithIndexOutsideTheTableIsLeftToThePlayer)
{
    FixEmbeddedFonts = true;
    {
        std::lock_guard<std::mutex> lock(FontFixLock());
        FontFixListLocked().SetValue("10abcdefghijklm", "Liberation Sans");
    }
    for (uint32_t index : {0u, 7u, 0xFFFFFFFFu}) {
        EmfBuilder b;
        b.font(1, "10abcdefghijklm");
        QByteArray bytes = b.finish();
        // Patch the record's handle index (record at 108, index at +8).
        setLE32(bytes, 108 + 8, index);
        const auto* rec = reinterpret_cast<const gdi::ENHMETARECORD*>(bytes.constData() + 108);
        gdi::HGDIOBJ table[2] = {nullptr, nullptr};
        bool play = true;
        FixCreateFontRecord(reinterpret_cast<gdi::HANDLETABLE*>(table), rec, 2, play);
        EXPECT_TRUE(play) << index;
        EXPECT_EQ(table[1], nullptr) << index;
    }
    // A record too short to hold a font is passed over.
    QByteArray shortRec;
    putLE32(shortRec, 82);
    putLE32(shortRec, 16);
    putLE32(shortRec, 1);
    putLE32(shortRec, 0);
    bool play = true;
    FixCreateFontRecord(nullptr, reinterpret_cast<const gdi::ENHMETARECORD*>(shortRec.constData()), 2, play);
    EXPECT_TRUE(play);
}

// ---------------------------------------------------------------------------------------------
// Temporary font files

struct TempSource {
    const char* What;
    QString Folder; // "" = the temporary folder itself
    bool Spool;     // the folder is named by VPD_TEMP
};

TEST_F(FontFixTest, TemporaryFontFileIsCopiedLoadedOnceAndDrawn)
{
    const QByteArray mono = readFile(kLiberationMono);
    ASSERT_FALSE(mono.isEmpty());
    const QString reference = textPage(dir(), "ref.emf", "Liberation Mono");
    const QImage want = render(reference);
    ASSERT_FALSE(want.isNull());

    const QString spool = dir() + "/spool";
    ASSERT_TRUE(QDir().mkpath(spool));
    const tw::test::TEnvGuard spoolFolder("VPD_TEMP", spool.toLocal8Bit());
    const TempSource sources[] = {
        {"temporary folder", "", false},
        {"reader sandbox subfolder", "acrord32_sbx", false},
        {"spool folder", "", true},
    };
    int n = 0;
    for (const TempSource& s : sources) {
        // Each case its own face: the font database keeps what an earlier case loaded.
        const QString face = QStringLiteral("T@MONO%1.tmp").arg(++n);
        const QString folder = s.Spool ? spool : tempDir() + "/" + s.Folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The application named the font after its file, inside the font too.
        QFile f(folder + "/" + face);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(renameFont(mono, {{1, face}, {2, "Regular"}, {4, face}, {6, face}}));
        f.close();
        const QString page = textPage(dir(), face + ".emf", face);

        const QImage got = render(page);
        const QString copy = GetFontsTempFolder() + "/" + face;
        EXPECT_TRUE(QFileInfo(copy).isFile()) << s.What;
        EXPECT_TRUE(TempFontList().contains(face)) << s.What;
        EXPECT_TRUE(TempFontsMet()) << s.What;
        EXPECT_EQ(LoadedFonts.count(copy), 1) << s.What;
        EXPECT_LT(difference(got, want), 0.0005) << s.What;

        render(page); // copied again, not loaded again
        EXPECT_EQ(LoadedFonts.count(copy), 1) << s.What;
    }
}

TEST_F(FontFixTest, TemporaryFontNameNeverLeadsOutOfItsFolder)
{
    const QString fonts = GetFontsTempFolder();
    // A link in the temporary folder that points at a file elsewhere is not followed.
    const QString outside = dir() + "/outside-secret.ttf";
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(kDejaVuSans), outside));
    const QString link = tempDir() + "/L@LINK1.tmp";
    ASSERT_TRUE(QFile::link(outside, link));
    // A folder of that name is no font file either.
    ASSERT_TRUE(QDir().mkpath(tempDir() + "/D@DIR01.tmp"));

    for (const QString& face : {QStringLiteral("L@LINK1.tmp"), QStringLiteral("D@DIR01.tmp"),
                               QStringLiteral("../L@LINK1.tmp")}) {
        const QString page = textPage(dir(), "leave.emf", face.left(32));
        ASSERT_FALSE(render(page).isNull()) << face.toStdString();
        EXPECT_FALSE(QFileInfo::exists(fonts + "/" + QFileInfo(face).fileName())) << face.toStdString();
        EXPECT_FALSE(LoadedFonts.contains(fonts + "/" + QFileInfo(face).fileName()));
    }

    // With the setting off nothing is copied at all.
    HandleTempFonts = false;
    const QByteArray mono = readFile(kLiberationMono);
    QFile f(tempDir() + "/O@OFF01.tmp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mono);
    f.close();
    ASSERT_FALSE(render(textPage(dir(), "off.emf", "O@OFF01.tmp")).isNull());
    EXPECT_FALSE(QFileInfo::exists(fonts + "/O@OFF01.tmp"));
}

TEST_F(FontFixTest, CopiedTemporaryFontsAreRegisteredBeforePrinting)
{
    // Met in the analysis (collected without copying), then its copy is in the fonts folder.
    FixEmbeddedFonts = true;
    HandleTempFonts = false;
    ASSERT_FALSE(render(textPage(dir(), "met.emf", "R@REG01.tmp")).isNull());
    EXPECT_TRUE(TempFontsMet());
    const QString copy = GetFontsTempFolder() + "/R@REG01.tmp";
    ASSERT_TRUE(QDir().mkpath(GetFontsTempFolder()));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(renameFont(readFile(kLiberationMono), {{1, "R@REG01.tmp"}, {4, "R@REG01.tmp"}}));
    f.close();

    RegisterCopiedTempFonts(); // the setting is off: nothing
    EXPECT_FALSE(LoadedFonts.contains(copy));
    HandleTempFonts = true;
    RegisterCopiedTempFonts();
    EXPECT_EQ(LoadedFonts.count(copy), 1);
    RegisterCopiedTempFonts();
    EXPECT_EQ(LoadedFonts.count(copy), 1);
}

// ---------------------------------------------------------------------------------------------
// The bitmap

TEST_F(FontFixTest, BitmapHasTheAskedSizeTurnsAndGoesGray)
{
    const QString page = textPage(dir(), "page.emf", "DejaVu Sans", "WWWWWWWWWWWW");
    const QImage flat = render(page, 400, 200);
    ASSERT_EQ(flat.size(), QSize(400, 200));
    const QRect box = inkBox(flat);
    ASSERT_TRUE(box.isValid());
    EXPECT_GT(box.width(), box.height()) << "a line of text lies across";

    // A landscape page in a portrait thumbnail: turned by -90 degrees, so the line runs up.
    const QImage turned = render(page, 200, 400, true);
    ASSERT_EQ(turned.size(), QSize(200, 400));
    const QRect tbox = inkBox(turned);
    ASSERT_TRUE(tbox.isValid());
    EXPECT_GT(tbox.height(), tbox.width());
    EXPECT_LT(tbox.left(), 100) << "the top of the page turns to the left edge";

    // Width and height 0: the metafile's own size (its frame at 96 dpi).
    EXPECT_EQ(render(page, 0, 0).size(), QSize(400, 200));

    // Red text, gray thumbnail.
    EmfBuilder b;
    b.font(1, "DejaVu Sans");
    b.select(1);
    b.textColor(0x0000FF);
    b.text(10, 60, "WWWWWWWW");
    const QString red = dir() + "/red.emf";
    ASSERT_TRUE(b.save(red));
    const QImage colour = render(red);
    Grayscale = true;
    const QImage gray = render(red);
    Grayscale = false;
    bool sawRed = false, allGray = true;
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            const QRgb c = colour.pixel(x, y), g = gray.pixel(x, y);
            sawRed |= qRed(c) > 200 && qGreen(c) < 60;
            allGray &= qRed(g) == qGreen(g) && qGreen(g) == qBlue(g);
        }
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(allGray);
}

TEST_F(FontFixTest, BitmapFailsCleanly)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    const QString page = textPage(dir(), "ok.emf", "DejaVu Sans");
    EXPECT_FALSE(EmfFileToBitmap(page, nullptr, 10, 10, false));
    EXPECT_FALSE(EmfFileToBitmap(dir() + "/missing.emf", &buf, 10, 10, false));

    QFile junk(dir() + "/junk.emf");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, 'x'));
    junk.close();
    EXPECT_FALSE(EmfFileToBitmap(junk.fileName(), &buf, 10, 10, false));

    // A frame of no width.
    EmfBuilder b;
    QByteArray bytes = b.finish();
    setLE32(bytes, 32, 0);
    QFile flat(dir() + "/flat.emf");
    ASSERT_TRUE(flat.open(QIODevice::WriteOnly));
    flat.write(bytes);
    flat.close();
    EXPECT_FALSE(EmfFileToBitmap(flat.fileName(), &buf, 10, 10, false));
    EXPECT_EQ(buf.size(), 0);
}

// Real pages written by other programs, damaged ones included: the analysis passes and the
// drawing take every one of them without harm (this test also runs under the sanitizers).
TEST_F(FontFixTest, CorpusPagesAreAnalysedAndDrawn)
{
    FixEmbeddedFonts = true;
    const QString corpus = tw::test::corpusDir();
    int drawn = 0, total = 0;
    for (const char* sub : {"emf", "emf-plus", "emf-damaged"}) {
        const QDir d(corpus + "/" + sub);
        ASSERT_TRUE(d.exists()) << d.path().toStdString();
        for (const QString& name : d.entryList({"*.emf", "*.EMF"}, QDir::Files)) {
            ++total;
            QBuffer buf;
            buf.open(QIODevice::ReadWrite);
            if (EmfFileToBitmap(d.filePath(name), &buf, 120, 160, false)) {
                ++drawn;
                QImage img;
                EXPECT_TRUE(img.loadFromData(buf.data(), "BMP")) << name.toStdString();
                EXPECT_EQ(img.size(), QSize(120, 160)) << name.toStdString();
            } else {
                EXPECT_EQ(QString::fromLatin1(sub), QStringLiteral("emf-damaged")) << name.toStdString();
            }
        }
    }
    EXPECT_GT(total, 100);
    EXPECT_GT(drawn, total / 2);
}

// The print thread plays pages through FontFixOnlyEnumProc while the main thread draws
// thumbnails: a temporary font met on the print thread is copied and loaded there, and its entry
// for the unloading at closing time reaches LoadedFonts on the main thread.
TEST_F(FontFixTest, PrintThreadPlaybackSharesTheStateWithTheThumbnails)
{
    FixEmbeddedFonts = true;
    const QString face = "W@WORK1.tmp";
    QFile f(tempDir() + "/" + face);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(renameFont(readFile(kLiberationMono), {{1, face}, {4, face}}));
    f.close();
    const QString printed = textPage(dir(), "print.emf", face);
    const QString thumb = textPage(dir(), "thumb.emf", "10abcdef");
    const QImage want = render(textPage(dir(), "want.emf", "Liberation Mono"));

    QImage sheet(400, 200, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    std::thread printThread([&] {
        gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(printed);
        const gdi::RECT r{0, 0, 400, 200};
        for (int i = 0; i < 20; ++i) {
            sheet.fill(Qt::white);
            gdi::HDC dc = gdi::CreateImageDC(&sheet);
            gdi::EnumEnhMetaFile(dc, emf, FontFixOnlyEnumProc, 0, &r);
            gdi::DeleteDC(dc);
        }
        RegisterCopiedTempFonts();
        gdi::DeleteEnhMetaFile(emf);
    });
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(render(thumb).isNull());
    printThread.join();

    const QString copy = GetFontsTempFolder() + "/" + face;
    EXPECT_FALSE(LoadedFonts.contains(copy)) << "only the main thread touches LoadedFonts";
    QCoreApplication::processEvents();
    EXPECT_EQ(LoadedFonts.count(copy), 1);
    EXPECT_TRUE(TempFontList().contains(face));
    EXPECT_EQ(FontFixList(), QStringList{"10abcdef="});
    EXPECT_LT(difference(sheet, want), 0.0005) << "printed in the copied font";
}

// A thumbnail of another shape than its page (a 16:9 slide drawn into an A4-shaped grid cell,
// a page turned into its cell) shows the page fitted and centred, never stretched.
TEST(Thumbnails, PagesKeepTheirProportions)
{
    using namespace gdi;
    QTemporaryDir dir;
    const struct {
        const char* what;
        int frameW, frameH; // 0.01 mm
        int width, height;  // the thumbnail
        bool rotate;
    } cases[] = {
        {"16:9 slide in an A4 cell", 33867, 19050, 210, 297, false},
        {"A4 page in a wide cell", 21000, 29700, 400, 200, false},
        {"16:9 slide turned", 33867, 19050, 210, 297, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QString(c.what) + ".emf");
        const int w = int(c.frameW / 2540.0 * 100), h = int(c.frameH / 2540.0 * 100);
        HDC ref = CreateInfoDC(w, h, 100, 100);
        RECT frame{0, 0, c.frameW, c.frameH};
        HDC dc = CreateEnhMetaFileW(ref, file, &frame, QString());
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        const int side = std::min(w, h) / 2;
        RECT square{w / 2 - side / 2, h / 2 - side / 2, w / 2 + side / 2, h / 2 + side / 2};
        FillRect(dc, &square, black);
        DeleteEnhMetaFile(CloseEnhMetaFile(dc));
        DeleteObject(black);
        DeleteDC(ref);

        QImage img;
        ASSERT_TRUE(EmfFileToImage(file, img, c.width, c.height, c.rotate));
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(double(box.width()) / box.height(), 1.0, 0.08);
        // Centred: as much white left of the square as right of it.
        EXPECT_NEAR(box.left(), img.width() - 1 - box.right(), 3);
        EXPECT_NEAR(box.top(), img.height() - 1 - box.bottom(), 3);
    }
}
