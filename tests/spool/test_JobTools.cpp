// The developer tools end to end: twp-make-job writes a job as the driver's side does, and
// twp-emf2png draws its pages the way thumbnails are drawn (or through the colour filter). The
// built programs are run and their PNGs probed at known places of the test page.

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun run(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tw::test::binPath(tool), args);
    ToolRun r;
    if (!p.waitForStarted(30000)) {
        r.err = "cannot start " + tool;
        return r;
    }
    p.waitForFinished(600000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

// Section.Key -> value, section and key names folded to lower case (profile-file rules).
QMap<QString, QString> readIni(const QString& path)
{
    QMap<QString, QString> v;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return v;
    QString section;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2).toLower();
        else if (const auto eq = line.indexOf('='); eq > 0)
            v[section + '.' + line.left(eq).toLower()] = line.mid(eq + 1);
    }
    return v;
}

// Where the test page puts things, in its 600 dpi device pixels (portrait A4: 4961 x 7016).
constexpr double kPageW = 4961.0;

QRgb probe(const QImage& img, double devX, double devY)
{
    const double s = img.width() / kPageW;
    return img.pixel(int(devX * s), int(devY * s));
}

int darkPixels(const QImage& img, QRectF devRect)
{
    const double s = img.width() / kPageW;
    const QRect r(int(devRect.left() * s), int(devRect.top() * s), int(devRect.width() * s),
                  int(devRect.height() * s));
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(img.pixel(x, y)) < 100;
    return n;
}

class JobTools : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString job;
    QMap<QString, QString> ini;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const ToolRun r = run("twp-make-job", {dir.filePath("job"), "--pages", "3", "--landscape",
                                           "2", "--blank", "3", "--paper", "A4"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        job = r.out;
        ini = readIni(job);
    }

    QImage render(const QString& emf, const QStringList& extra, ToolRun* result = nullptr)
    {
        const QString png = dir.filePath(QFileInfo(emf).baseName() + extra.join("").remove(' ')
                                         + ".png");
        const ToolRun r = run("twp-emf2png", QStringList{emf, png, "--width", "794"} + extra);
        if (result)
            *result = r;
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QImage(png);
    }
};

TEST_F(JobTools, JobFileNamesEveryPage)
{
    EXPECT_EQ(QFileInfo(job).fileName(), "job.ini");
    const QMap<QString, QString> want = {
        {"document.pages", "3"},       {"document.orientation", "1"},
        {"document.paperwidth", "2100"}, {"document.paperlength", "2970"},
        {"document.papersize", "9"},   {"document.horizontalresolution", "600"},
        {"document.verticalresolution", "600"}, {"spool.type", "EMF"},
        {"emf.count", "3"},            {"extra.page1_orientation", "1"},
        {"extra.page2_orientation", "2"}, {"extra.page3_orientation", "1"},
    };
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(ini.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(ini.value("document.name").isEmpty());
    for (int i = 0; i < 3; ++i) {
        const QString f = ini.value(QString("emf.file%1").arg(i));
        EXPECT_TRUE(QFileInfo(f).isAbsolute()) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    }
}

TEST_F(JobTools, PagesShowWhatWasDrawn)
{
    const QImage page = render(ini.value("emf.file0"), {});
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width(), 794);
    EXPECT_NEAR(page.height(), 1123, 2);

    struct Spot {
        const char* what;
        double x, y;
        QRgb colour;
    };
    const Spot spots[] = {
        {"red fill", 850, 3000, qRgb(255, 0, 0)},
        {"green fill", 1450, 3000, qRgb(0, 255, 0)},
        {"blue fill", 2050, 3000, qRgb(0, 0, 255)},
        {"yellow ellipse", 3250, 3000, qRgb(255, 255, 0)},
        {"bitmap off its diagonal", 600 + 48.5 * 1500 / 64.0, 3900 + 12.5 * 1500 / 64.0,
         qRgb(192, 48, 159)},
        {"margin", 300, 3000, qRgb(255, 255, 255)},
    };
    for (const Spot& s : spots) {
        const QRgb c = probe(page, s.x, s.y);
        EXPECT_NEAR(qRed(c), qRed(s.colour), 24) << s.what;
        EXPECT_NEAR(qGreen(c), qGreen(s.colour), 24) << s.what;
        EXPECT_NEAR(qBlue(c), qBlue(s.colour), 24) << s.what;
    }
    // Text: the title line at the top and the large page number at the bottom right.
    EXPECT_GT(darkPixels(page, QRectF(600, 600, 2500, 350)), 200);
    EXPECT_GT(darkPixels(page, QRectF(3300, 5000, 1061, 1416)), 500);
    EXPECT_EQ(darkPixels(page, QRectF(100, 6300, 2000, 600)), 0);

    const QImage landscape = render(ini.value("emf.file1"), {});
    EXPECT_GT(landscape.width(), 0);
    EXPECT_GT(landscape.width(), landscape.height());

    const QImage blank = render(ini.value("emf.file2"), {});
    ASSERT_FALSE(blank.isNull());
    int minGray = 255;
    for (int y = 0; y < blank.height(); y += 2)
        for (int x = 0; x < blank.width(); x += 2)
            minGray = std::min(minGray, qGray(blank.pixel(x, y)));
    EXPECT_GE(minGray, 200); // nothing but a faint mark
}

TEST_F(JobTools, GrayscaleAndInkSaving)
{
    struct Case {
        QStringList args;
        QRgb red, black;
    };
    const Case cases[] = {
        {{"--grayscale"}, qRgb(85, 85, 85), qRgb(0, 0, 0)},
        {{"--ink", "50"}, qRgb(255, 128, 128), qRgb(128, 128, 128)},
        {{"--ink", "75", "--grayscale"}, qRgb(127, 127, 127), qRgb(64, 64, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QImage img = render(ini.value("emf.file0"), c.args);
        ASSERT_FALSE(img.isNull());
        const QRgb red = probe(img, 850, 3000);
        EXPECT_NEAR(qRed(red), qRed(c.red), 2);
        EXPECT_NEAR(qGreen(red), qGreen(c.red), 2);
        EXPECT_NEAR(qBlue(red), qBlue(c.red), 2);
        // The darkest pixel of the page number is the lightened black.
        int darkest = 255;
        const double s = img.width() / kPageW;
        for (int y = int(5000 * s); y < int(6400 * s); ++y)
            for (int x = int(3300 * s); x < int(4361 * s); ++x)
                darkest = std::min(darkest, qGray(img.pixel(x, y)));
        EXPECT_NEAR(darkest, qGray(c.black), 2);
    }
}

TEST_F(JobTools, CopiesGivenPagesAndRefusesBadInput)
{
    const QString first = ini.value("emf.file0"), second = ini.value("emf.file1");
    ToolRun r = run("twp-make-job", {dir.filePath("copy"), "--from", second, first});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto copy = readIni(r.out);
    EXPECT_EQ(copy.value("emf.count"), "2");
    EXPECT_EQ(copy.value("extra.page1_orientation"), "2"); // wider than tall
    EXPECT_EQ(copy.value("extra.page2_orientation"), "1");
    QFile a(second), b(copy.value("emf.file0"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    QFile junk(dir.filePath("junk.emf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, 'j'));
    junk.close();

    struct Bad {
        const char* tool;
        QStringList args;
    };
    const Bad bad[] = {
        {"twp-make-job", {dir.filePath("x"), "--from", junk.fileName()}},
        {"twp-make-job", {dir.filePath("x"), "--landscape", "two"}},
        {"twp-make-job", {dir.filePath("x"), "--paper", "A5"}},
        {"twp-emf2png", {dir.filePath("missing.emf"), dir.filePath("m.png")}},
        {"twp-emf2png", {junk.fileName(), dir.filePath("j.png")}},
        {"twp-emf2png", {first, dir.filePath("w.png"), "--width", "0"}},
        {"twp-emf2png", {first, dir.filePath("nodir/sub/w.png")}},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE((QString(c.tool) + ' ' + c.args.join(' ')).toStdString());
        r = run(c.tool, c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.err.count('\n'), 0) << r.err.toStdString(); // one line
        EXPECT_TRUE(r.err.startsWith(QString(c.tool) + ":")) << r.err.toStdString();
    }
}

} // namespace
