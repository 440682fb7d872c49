// twp-output end to end: a word-processor document printed to the queue's side (twp-pdf2job),
// then saved as PDF and printed to a test queue the way the window does, with the options of
// the left panel. Every sheet holds the text of its pages; grayscale leaves no colour.
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "support/TestEnv.h"
#include "support/WriterDocs.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <cups/cups.h>

#include <gtest/gtest.h>

using tw::test::CupsServer;

namespace {

/// Runs a program of the build; its exit code, with standard output in *AOut.
int run(const QString& AProgram, const QStringList& AArgs, QString* AOut = nullptr)
{
    QProcess p;
    p.start(tw::test::binPath(AProgram), AArgs);
    if (!p.waitForFinished(120000))
        return -1;
    if (AOut)
        *AOut = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (p.exitCode() != 0)
        ADD_FAILURE() << AProgram.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int saturation(const QImage& AImage)
{
    int most = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x) {
            const QColor c(AImage.pixel(x, y));
            most = std::max({most, std::abs(c.red() - c.green()), std::abs(c.green() - c.blue()),
                             std::abs(c.red() - c.blue())});
        }
    return most;
}

/// Dark pixels in a part of an image.
int darkIn(const QImage& AImage, const QRect& AArea)
{
    int n = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            n += qGray(AImage.pixel(x, y)) < 128;
    return n;
}

class TwpOutputTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString doc = dir.filePath("report.pdf");
        ASSERT_TRUE(tw::test::MakeWriterPdf(doc, {4, true, 4}));
        ASSERT_EQ(run("twp-pdf2job", {doc, dir.path(), "--title", "report.odt"}, &jobFile), 0);
        ASSERT_TRUE(QFile::exists(jobFile));
    }
    QTemporaryDir dir;
    QString jobFile;
};

} // namespace

TEST_F(TwpOutputTest, SavedPdfsKeepEveryPagesTextOnItsSheet)
{
    const struct {
        const char* what;
        QStringList options;
        QList<QList<int>> sheets;
        bool gray;
    } cases[] = {
        {"unchanged", {}, {{1}, {2}, {3}, {4}}, false},
        {"two up", {"--per-sheet", "2"}, {{1, 2}, {3, 4}}, false},
        {"four up", {"--per-sheet", "4"}, {{1, 2, 3, 4}}, false},
        {"page off", {"--off", "2"}, {{1}, {3}, {4}}, false},
        {"two up, page off, grayscale", {"--per-sheet", "2", "--off", "1", "--grayscale"},
         {{2, 3}, {4}}, true},
        {"ink saving", {"--ink", "75", "--copies", "2"}, {{1}, {2}, {3}, {4}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = dir.filePath(QString(c.what) + ".pdf");
        ASSERT_EQ(run("twp-output", QStringList{jobFile, "--pdf", out} + c.options), 0);
        ASSERT_EQ(tw::test::pdfPageCount(out), c.sheets.size());
        const QStringList texts = tw::test::pdfPageTexts(out);
        for (int s = 0; s < c.sheets.size(); ++s)
            for (int n = 1; n <= 4; ++n) {
                const QString heading = QString("Heading %1").arg(n);
                EXPECT_EQ(texts.value(s).contains(heading), c.sheets[s].contains(n))
                    << "sheet " << s + 1 << ", " << heading.toStdString();
                if (c.sheets[s].contains(n))
                    EXPECT_TRUE(texts.value(s).contains(QString("Caption %1").arg(n)));
            }
        const QImage first = tw::test::pdfRenderPage(out, 1, 30);
        EXPECT_EQ(saturation(first) <= 2, c.gray);
    }
}

TEST_F(TwpOutputTest, PrintedSheetsShowEveryCellInGray)
{
    CupsServer& server = CupsServer::shared();
    QString id;
    ASSERT_EQ(run("twp-output", {jobFile, "--printer", CupsServer::ColorQueue, "--per-sheet", "2",
                                 "--grayscale"},
                  &id),
              0);
    ASSERT_GT(id.toInt(), 0);
    ASSERT_EQ(server.waitForJob(id.toInt()), int(IPP_JSTATE_COMPLETED));
    const QString out = server.outputPath("color.pdf");
    ASSERT_EQ(tw::test::pdfPageCount(out), 2);
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE(s);
        QImage sheet = tw::test::pdfRenderPage(out, s, 30);
        ASSERT_FALSE(sheet.isNull());
        if (sheet.width() < sheet.height())
            sheet = sheet.transformed(QTransform().rotate(90));
        EXPECT_LE(saturation(sheet), 2);
        // Heading and caption in both cells: the right one as whole as the left one.
        const int w = sheet.width() / 2, h = sheet.height();
        const QRect headings[] = {QRect(0, 0, w, h / 12), QRect(w, 0, w, h / 12)};
        const int left = darkIn(sheet, headings[0]), right = darkIn(sheet, headings[1]);
        EXPECT_GT(left, 20);
        EXPECT_GT(right, left / 2);
    }
}
