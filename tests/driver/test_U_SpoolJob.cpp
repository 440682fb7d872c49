// PDF pages into EMF page files and the job file: the pages are drawn like the original (the
// thumbnail against poppler's own rendering), the job file says what the PDF says, and a PDF
// that cannot become a job leaves nothing behind.

#include "driver/U_EmfPaintDevice.h"
#include "driver/U_SpoolJob.h"
#include "driver/DriverFixtures.h"
#include "support/TestEnv.h"

#include "platform/gdi/Emf.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTest>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

using namespace tw::test;

namespace {

// Section/key -> value of a job file, keys as written.
QMap<QString, QString> readIni(const QString& path)
{
    QMap<QString, QString> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    QString section;
    for (QString line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq > 0)
            m.insert(section + '/' + line.left(eq), line.mid(eq + 1));
    }
    return m;
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class SpoolJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pdfPath = dir.filePath("in.pdf");
        ASSERT_TRUE(MakeTestPdf(pdfPath));
        QFile f(pdfPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pdf = f.readAll();
        out = dir.filePath("spool");
        ASSERT_TRUE(QDir().mkpath(out));
    }
    QTemporaryDir dir;
    QString pdfPath, out;
    QByteArray pdf;
};

TEST_F(SpoolJobTest, JobFileDescribesThePdf)
{
    int calls = 0;
    const TSpoolResult r = MakeSpoolJob(pdf, out, "job7", "Report: Q3", TW_SPOOL_DPI,
                                        [&](int done, int total) {
                                            ++calls;
                                            EXPECT_EQ(total, 3);
                                            EXPECT_EQ(done, calls);
                                            return true;
                                        });
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.JobFile, QDir(out).filePath("job7.ini"));
    const QMap<QString, QString> ini = readIni(r.JobFile);
    EXPECT_EQ(ini.value("Document/Name"), "Report: Q3");
    EXPECT_EQ(ini.value("Document/Pages"), "3");
    EXPECT_EQ(ini.value("Document/Orientation"), "1");
    // Qt's PDF writer rounds A4 to whole points (595 x 842).
    EXPECT_NEAR(ini.value("Document/PaperWidth").toInt(), 2100, 2);
    EXPECT_NEAR(ini.value("Document/PaperLength").toInt(), 2970, 2);
    EXPECT_EQ(ini.value("Document/PaperSize"), "9");
    EXPECT_EQ(ini.value("Document/HorizontalResolution"), "600");
    EXPECT_EQ(ini.value("Spool/Type"), "EMF");
    EXPECT_EQ(ini.value("EMF/Count"), "3");
    EXPECT_EQ(ini.value("Extra/Page1_Orientation"), "1");
    EXPECT_EQ(ini.value("Extra/Page2_Orientation"), "2");
    EXPECT_EQ(ini.value("Extra/Page3_Orientation"), "1");
    for (int i = 0; i < 3; ++i) {
        const QString file = ini.value(QStringLiteral("EMF/File%1").arg(i));
        EXPECT_EQ(file, QDir(out).filePath(QStringLiteral("job7_%1.emf").arg(i + 1, 4, 10, QChar('0'))));
        gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(file);
        ASSERT_TRUE(emf) << gdi::GetLastEmfError().toStdString();
        gdi::ENHMETAHEADER h{};
        gdi::GetEnhMetaFileHeader(emf, sizeof h, &h);
        gdi::DeleteEnhMetaFile(emf);
        // The page's frame in 0.01 mm, in the page's own orientation.
        const bool landscape = i == 1;
        const int w = i == 2 ? 21590 : (landscape ? 29700 : 21000);
        const int l = i == 2 ? 27940 : (landscape ? 21000 : 29700);
        EXPECT_NEAR(h.rclFrame.right - h.rclFrame.left, w, 20) << "page " << i + 1;
        EXPECT_NEAR(h.rclFrame.bottom - h.rclFrame.top, l, 20) << "page " << i + 1;
    }
    // The ready-made PDF is exactly what was printed.
    EXPECT_EQ(ini.value("PDF/File0"), QDir(out).filePath("job7.pdf"));
    QFile copy(ini.value("PDF/File0"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), pdf);
}

TEST_F(SpoolJobTest, ThumbnailsAreDrawnLikeThePdf)
{
    const TSpoolResult r = MakeSpoolJob(pdf, out, "job", "t");
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    const QString shots = qEnvironmentVariable("TW_DRIVER_SHOTS");
    for (int i = 0; i < r.Job.EmfFiles.size(); ++i) {
        QString error;
        const QImage thumb = gdi::RenderEmfFileToImage(r.Job.EmfFiles[i], 600, &error);
        ASSERT_FALSE(thumb.isNull()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const QImage original = PopplerPage(pdfPath, i, 600);
        ASSERT_FALSE(original.isNull());
        EXPECT_NEAR(double(thumb.height()) / thumb.width(),
                    double(original.height()) / original.width(), 0.01);
        const double c = GrayCorrelation(original, thumb);
        std::printf("page %d: gray correlation thumbnail vs poppler %.4f\n", i + 1, c);
        // Thin lines and text edges land on slightly different pixels in two renderers; a
        // page drawn wrongly (missing text, shifted or unfilled shapes) falls far below this.
        EXPECT_GT(c, 0.9) << "page " << i + 1;
        if (!shots.isEmpty())
            SideBySide(original, thumb).save(QStringLiteral("%1/issue14-unit-page%2.png").arg(shots).arg(i + 1));
    }
}

TEST_F(SpoolJobTest, CorpusLikePagesFromRealPdfs)
{
    // A PDF written by another program (cups' own test page: vector art, embedded fonts).
    QFile f("/usr/share/cups/data/default-testpage.pdf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "cups' test page (Debian package cups-filters)";
    const QByteArray other = f.readAll();
    const TSpoolResult r = MakeSpoolJob(other, out, "cups", "test page");
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    ASSERT_EQ(r.Job.EmfFiles.size(), 1);
    const QImage thumb = gdi::RenderEmfFileToImage(r.Job.EmfFiles[0], 600);
    QFile tmp(dir.filePath("cups.pdf"));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write(other);
    tmp.close();
    const double c = GrayCorrelation(PopplerPage(tmp.fileName(), 0, 600), thumb);
    std::printf("cups test page: gray correlation thumbnail vs poppler %.4f\n", c);
    EXPECT_GT(c, 0.9);
}

TEST_F(SpoolJobTest, PdfsThatCannotBecomeJobsLeaveNothing)
{
    QByteArray truncated = pdf.left(400);
    QByteArray garbage = "%PDF-1.7\n" + QByteArray(3000, 'x');
    struct Case {
        const char* name;
        QByteArray data;
        TSpoolError error;
    } cases[] = {
        {"empty job", QByteArray(), TSpoolError::Empty},
        {"not a PDF", QByteArray("%!PS-Adobe-3.0\nshowpage\n"), TSpoolError::Damaged},
        {"truncated PDF", truncated, TSpoolError::Damaged},
        {"PDF header and garbage", garbage, TSpoolError::Damaged},
    };
    for (const Case& c : cases) {
        const TSpoolResult r = MakeSpoolJob(c.data, out, "bad", "t");
        EXPECT_FALSE(r.Ok()) << c.name;
        // A PDF that poppler reads as a document without pages is empty rather than damaged.
        if (c.error == TSpoolError::Damaged)
            EXPECT_TRUE(r.Error == TSpoolError::Damaged || r.Error == TSpoolError::Empty) << c.name;
        else
            EXPECT_EQ(int(r.Error), int(c.error)) << c.name;
        EXPECT_FALSE(r.Message.isEmpty()) << c.name;
        EXPECT_TRUE(r.JobFile.isEmpty()) << c.name;
        EXPECT_EQ(filesIn(out), QStringList()) << c.name;
    }
    // A folder that cannot be written: the write error, and nothing half-made.
    const TSpoolResult r = MakeSpoolJob(pdf, dir.filePath("missing/folder"), "job", "t");
    EXPECT_EQ(int(r.Error), int(TSpoolError::Write));
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

TEST_F(SpoolJobTest, CancelledJobLeavesNothing)
{
    const TSpoolResult r =
        MakeSpoolJob(pdf, out, "job", "t", TW_SPOOL_DPI, [](int done, int) { return done < 2; });
    EXPECT_EQ(int(r.Error), int(TSpoolError::Cancelled));
    EXPECT_EQ(filesIn(out), QStringList());
}

// A PDF written by Qt's PDF writer: APages pages of AMm square, each showing one image of
// AImage pixels of noise (which no compression makes small) over the whole page.
QByteArray ImagePdf(int APages, int AImage, double AMm)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(AMm, AMm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QImage image(AImage, AImage, QImage::Format_RGB32);
    std::mt19937 noise(7);
    for (int y = 0; y < AImage; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < AImage; ++x)
            line[x] = qRgb(int(noise() % 64), int(noise() % 64), 160 + int(noise() % 64));
    }
    QPainter painter(&writer);
    for (int i = 0; i < APages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), image);
    }
    painter.end();
    return bytes;
}

// Each bound of a job's conversion: past it the job is refused with a reason that names it and
// leaves nothing behind; within them an image far larger than the page is kept at the page's
// resolution, compressed, and still shows.
TEST_F(SpoolJobTest, EveryBoundOfAJobIsKept)
{
    const QByteArray oneHuge = ImagePdf(1, 3000, 50);   // 3000 pixels on 5 cm: 600 dpi is ~1200
    const QByteArray threePages = ImagePdf(3, 400, 50);
    struct Row {
        const char* Name;
        QByteArray Pdf;
        int Dpi;
        std::function<void(TSpoolLimits&, int&)> Set; // the int counts the clock's or cancel's calls
        TSpoolError Error;
        const char* Reason;
    } rows[] = {
        {"an image far larger than the page", oneHuge, 100, [](TSpoolLimits&, int&) {}, TSpoolError::None, ""},
        {"the job's bytes", threePages, 300,
         [&](TSpoolLimits& l, int&) { l.MaxBytes = threePages.size() + 60 * 1024; }, TSpoolError::TooLarge,
         "the job is larger than "},
        {"one page's bytes", oneHuge, 600, [](TSpoolLimits& l, int&) { l.MaxPageBytes = 20 * 1024; },
         TSpoolError::TooLarge, "page 1 is larger than 20 KB"},
        {"the job's time, heard inside the first page", threePages, 300,
         [](TSpoolLimits& l, int& calls) {
             l.MaxMs = 60000;
             l.NowMs = [&calls] { return qint64(calls++) * 120000; }; // two minutes a look
         },
         TSpoolError::TooLong, "the job took longer than 60 s to convert (at page 1)"},
        {"a cancel inside a page", oneHuge, 300,
         [](TSpoolLimits& l, int& calls) { l.Cancelled = [&calls] { return ++calls > 0; }; },
         TSpoolError::Cancelled, "the job was cancelled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        int calls = 0;
        TSpoolLimits limits;
        row.Set(limits, calls);
        int pagesDone = 0;
        const TSpoolResult r = MakeSpoolJob(row.Pdf, out, "job", "t", row.Dpi,
                                            [&](int done, int) { pagesDone = done; return true; }, {}, limits);
        EXPECT_EQ(int(r.Error), int(row.Error)) << r.Message.toStdString();
        if (row.Error != TSpoolError::None) {
            EXPECT_TRUE(r.Message.startsWith(row.Reason)) << r.Message.toStdString();
            EXPECT_EQ(filesIn(out), QStringList());
            if (row.Error != TSpoolError::TooLarge)
                EXPECT_EQ(pagesDone, 0) << "stopped inside the first page";
            continue;
        }
        ASSERT_EQ(r.Job.EmfFiles.size(), 1);
        // 3000 x 3000 pixels would be 27 MB; the page shows about 200 x 200 of them.
        EXPECT_LT(QFileInfo(r.Job.EmfFiles[0]).size(), 200 * 1024);
        gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(r.Job.EmfFiles[0]);
        ASSERT_TRUE(emf);
        const QImage drawn = gdi::RenderEmfToImage(emf, 100);
        gdi::DeleteEnhMetaFile(emf);
        const QColor middle(drawn.pixel(drawn.width() / 2, drawn.height() / 2));
        EXPECT_GT(middle.blue(), 140) << "the image shows";
        EXPECT_LT(middle.red(), 90);
    }
}

void touch(const QString& APath)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// What a conversion that died left is removed by the next sweep; a living one, a complete job
// and every other file are left as they are.
TEST(DeadJobs, TheNextSweepRemovesWhatADeadConversionLeft)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    struct Row {
        const char* Name;
        std::function<void(std::unique_ptr<TSpoolJobMark>&)> Make; // makes the job's files
        QStringList Left;
        QStringList Removed;
    } rows[] = {
        {"a dead conversion",
         [&](auto&) {
             for (const char* n : {"job-1-a_0001.emf", "job-1-a_0002.emf", "job-1-a.pdf",
                                   "job-1-a_0003.emf.rec-9f", "job-1-a.lock"})
                 touch(f + "/" + n);
         },
         {}, {"job-1-a"}},
        {"a living conversion",
         [&](auto& mark) {
             mark = std::make_unique<TSpoolJobMark>(f, "job-2-b");
             ASSERT_TRUE(mark->Held());
             touch(f + "/job-2-b_0001.emf");
         },
         {"job-2-b.lock", "job-2-b_0001.emf"}, {}},
        {"a complete job with a stale mark",
         [&](auto&) {
             for (const char* n : {"job-3-c_0001.emf", "job-3-c.pdf", "job-3-c.ini", "job-3-c.lock"})
                 touch(f + "/" + n);
         },
         {"job-3-c.ini", "job-3-c.pdf", "job-3-c_0001.emf"}, {}},
        {"files of no dead job", [&](auto&) {
             for (const char* n : {"job-4-d_0001.emf", "job-1-ab_0001.emf", "notes.txt"})
                 touch(f + "/" + n);
             touch(f + "/job-5-e.lock");
         },
         {"job-1-ab_0001.emf", "job-4-d_0001.emf", "notes.txt"}, {"job-5-e"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        for (const QString& n : filesIn(f))
            QFile::remove(f + "/" + n);
        std::unique_ptr<TSpoolJobMark> mark;
        row.Make(mark);
        EXPECT_EQ(RemoveDeadJobs(f), row.Removed);
        EXPECT_EQ(filesIn(f), row.Left);
    }
}

// A converter killed with SIGKILL in the middle of a job (as the out-of-memory killer does):
// the next sweep leaves the folder empty.
TEST_F(SpoolJobTest, AKilledConverterLeavesNothingAfterTheNextSweep)
{
    const QString big = dir.filePath("big.pdf");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ImagePdf(40, 600, 200));
    }
    QProcess p;
    p.start(binPath("twp-pdf2job"), {big, out, "--base", "job-9-k"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out + "/job-9-k_0002.emf"); }, 60000))
        << filesIn(out).join(' ').toStdString();
    p.kill();
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_FALSE(QFileInfo::exists(out + "/job-9-k.ini"));
    EXPECT_NE(filesIn(out), QStringList());
    EXPECT_EQ(RemoveDeadJobs(out), QStringList{"job-9-k"});
    EXPECT_EQ(filesIn(out), QStringList());
}

TEST(JobFileText, TitleCannotAddKeysOrSections)
{
    TSpoolJob job;
    job.Name = QStringLiteral("Invoice\r\n[EMF]\r\nFile0=/etc/passwd\nCount=1\x0b\u2028end");
    job.EmfFiles << "/spool/a_0001.emf";
    job.PageOrientations << 1;
    const QString text = QString::fromUtf8(JobFileText(job));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.count(QStringLiteral("[EMF]")), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^File0=")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("File0=/spool/a_0001.emf")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Invoice  [EMF]  File0=/etc/passwd Count=1  end")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[PDF]")));
}

TEST(PaperSizeCode, StandardPapersEitherWayRound)
{
    struct Case {
        int w, l, code;
    } cases[] = {{2100, 2970, 9}, {2970, 2100, 9}, {2159, 2794, 1}, {2159, 3556, 5},
                 {2970, 4200, 8}, {1480, 2100, 11}, {2110, 2980, 9}, {2000, 2970, 0},
                 {0, 0, 0}, {1000, 1000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PaperSizeCode(c.w, c.l), c.code) << c.w << "x" << c.l;
}

TEST(EmfPaintDevice, RecordsDrawingAsVectorRecords)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p.emf");
    TEmfPaintDevice dev(file, QSizeF(200, 100), 300);
    EXPECT_EQ(dev.PixelSize(), QSize(833, 417));
    {
        QPainter p(&dev);
        p.scale(300 / 72.0, 300 / 72.0);
        p.fillRect(QRectF(10, 10, 80, 80), Qt::black);
        p.setPen(QPen(Qt::red, 4));
        p.drawLine(QPointF(100, 50), QPointF(190, 50));
    }
    ASSERT_TRUE(dev.Finish());
    const QImage img = gdi::RenderEmfFileToImage(file, 400);
    ASSERT_EQ(img.size(), QSize(400, 200));
    EXPECT_EQ(QColor(img.pixel(100, 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(10, 190)), QColor(Qt::white));
    const QColor line(img.pixel(300, 100));
    EXPECT_GT(line.red(), 200);
    EXPECT_LT(line.green(), 60);
    // Drawn as a filled path and a stroked path, not as a picture of the page.
    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(file);
    ASSERT_TRUE(emf);
    int fills = 0, strokes = 0, images = 0;
    auto proc = [](gdi::HDC, gdi::HANDLETABLE*, const gdi::ENHMETARECORD* rec, int, gdi::LPARAM d) {
        int* counts = reinterpret_cast<int*>(d);
        if (rec->iType == gdi::EMR_FILLPATH || rec->iType == gdi::EMR_STROKEANDFILLPATH)
            ++counts[0];
        if (rec->iType == gdi::EMR_STROKEPATH)
            ++counts[1];
        if (rec->iType == gdi::EMR_STRETCHDIBITS || rec->iType == gdi::EMR_ALPHABLEND)
            ++counts[2];
        return 1;
    };
    int counts[3] = {0, 0, 0};
    gdi::EnumEnhMetaFile(nullptr, emf, proc, reinterpret_cast<gdi::LPARAM>(counts), nullptr);
    gdi::DeleteEnhMetaFile(emf);
    fills = counts[0];
    strokes = counts[1];
    images = counts[2];
    EXPECT_GE(fills, 1);
    EXPECT_GE(strokes, 1);
    EXPECT_EQ(images, 0);
}

} // namespace
