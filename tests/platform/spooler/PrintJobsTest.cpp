// Print documents submitted to a private cupsd: the job's IPP attributes and the pages that
// come out of the queue's file device.
#include "platform/spooler/PrinterDoc.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"

#include <QDir>
#include <cups/cups.h>
#include <QFile>
#include <QFont>
#include <csignal>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace spooler;
using tw::test::CupsServer;

namespace {

class PrintJobsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override { ResetPrinterStore(); }
};

/// Draws pages whose text says their number, so the order that comes out can be read back.
Result printPages(PrinterDoc& doc, const QString& title, int pages)
{
    Result r = doc.StartDoc(title);
    if (!r)
        return r;
    for (int i = 1; i <= pages; ++i) {
        QPainter* p = doc.StartPage();
        if (!p)
            return doc.LastResult();
        QFont font("DejaVu Sans");
        font.setPixelSize(doc.Area().dpiY / 3);
        p->setFont(font);
        p->fillRect(QRect(0, 0, doc.Area().horzRes / 4, doc.Area().vertRes / 8), Qt::red);
        p->drawText(QPoint(doc.Area().horzRes / 4, doc.Area().vertRes / 2),
                    QString("Page %1").arg(i));
        r = doc.EndPage();
        if (!r)
            return r;
    }
    return doc.EndDoc();
}

QString outputOf(const QString& queue)
{
    CupsServer& s = CupsServer::shared();
    return s.outputPath(queue == CupsServer::MonoQueue ? "mono.pdf" : "color.pdf");
}

} // namespace

TEST_F(PrintJobsTest, JobOptionsReachTheQueue)
{
    using Edit = std::function<void(DEVMODE&)>;
    const struct {
        const char* title;
        const char* queue;
        Edit edit;
        // value "" = absent, "!v" = anything but v
        std::vector<std::pair<const char*, const char*>> attributes;
        QStringList pages; // text of each page that comes out
        QSizeF pageSize;   // points, empty = not checked
    } cases[] = {
        {"plain", "ColorLaser", [](DEVMODE&) {},
         {{"job-name", "plain"}, {"copies", "1"}, {"sides", "one-sided"},
          {"print-color-mode", "color"}},
         {"Page 1", "Page 2", "Page 3"}, {}},
        {"two collated", "ColorLaser",
         [](DEVMODE& d) { d.dmCopies = 2; d.dmCollate = DMCOLLATE_TRUE; },
         {{"copies", "2"}, {"multiple-document-handling", "separate-documents-collated-copies"}},
         {"Page 1", "Page 2", "Page 3", "Page 1", "Page 2", "Page 3"}, {}},
        {"two uncollated", "ColorLaser",
         [](DEVMODE& d) { d.dmCopies = 2; d.dmCollate = DMCOLLATE_FALSE; },
         {{"copies", "2"}, {"multiple-document-handling", "separate-documents-uncollated-copies"}},
         {"Page 1", "Page 1", "Page 2", "Page 2", "Page 3", "Page 3"}, {}},
        {"long edge", "ColorLaser", [](DEVMODE& d) { d.dmDuplex = DMDUP_VERTICAL; },
         {{"sides", "two-sided-long-edge"}}, {}, {}},
        {"short edge", "ColorLaser", [](DEVMODE& d) { d.dmDuplex = DMDUP_HORIZONTAL; },
         {{"sides", "two-sided-short-edge"}}, {}, {}},
        {"mono", "ColorLaser", [](DEVMODE& d) { d.dmColor = DMCOLOR_MONOCHROME; },
         {{"print-color-mode", "monochrome"}}, {"Page 1", "Page 2", "Page 3"}, {}},
        {"letter", "ColorLaser", [](DEVMODE& d) { d.dmPaperSize = DMPAPER_LETTER; },
         {{"media", "na_letter_8.5x11in"}}, {"Page 1", "Page 2", "Page 3"}, QSizeF(612, 792)},
        {"a4", "ColorLaser", [](DEVMODE& d) { d.dmPaperSize = DMPAPER_A4; },
         {{"media", "iso_a4_210x297mm"}}, {"Page 1", "Page 2", "Page 3"}, QSizeF(595, 842)},
        {"tray 2", "ColorLaser",
         [](DEVMODE& d) { d.dmDefaultSource = DMBIN_USER + 1; d.dmPaperSize = DMPAPER_A4; },
         {{"media-col", "media-source=tray-2"}, {"media-col", "x-dimension=20990"}},
         {"Page 1", "Page 2", "Page 3"}, QSizeF(595, 842)},
        {"landscape", "ColorLaser",
         [](DEVMODE& d) { d.dmOrientation = DMORIENT_LANDSCAPE; d.dmPaperSize = DMPAPER_A4; },
         {{"orientation-requested", "landscape"}}, {"Page 1", "Page 2", "Page 3"},
         QSizeF(842, 595)},
        // The queue's own options, chosen in the properties dialog, go with the job.
        {"glossy and stapled", "ColorLaser",
         [](DEVMODE& d) { d.dmDriverExtra = {{"MediaType", "Glossy"}, {"StapleLocation", "SinglePortrait"}}; },
         {{"MediaType", "Glossy"}, {"StapleLocation", "SinglePortrait"}}, {"Page 1", "Page 2", "Page 3"}, {}},
        // A resolution from the driver's own list replaces the block's.
        {"driver resolution", "ColorLaser",
         [](DEVMODE& d) { d.dmDriverExtra = {{"Resolution", "300dpi"}}; },
         {{"Resolution", "300dpi"}, {"printer-resolution", ""}}, {"Page 1", "Page 2", "Page 3"}, {}},
        // What the queue does not offer never reaches it.
        {"unknown options", "ColorLaser",
         [](DEVMODE& d) { d.dmDriverExtra = {{"MediaType", "Cardboard"}, {"job-hold-until", "indefinite"}}; },
         {{"MediaType", ""}, {"job-hold-until", "!indefinite"}}, {"Page 1", "Page 2", "Page 3"}, {}},
        // Two-sided and colour asked of a printer that has neither: not sent.
        {"mono printer", "MonoLaser",
         [](DEVMODE& d) {
             d.dmFields |= DM_DUPLEX | DM_COLOR;
             d.dmDuplex = DMDUP_VERTICAL;
             d.dmColor = DMCOLOR_COLOR;
             d.dmPaperSize = DMPAPER_A4;
         },
         {{"sides", ""}, {"print-color-mode", "!color"}, {"media", "iso_a4_210x297mm"}},
         {"Page 1", "Page 2", "Page 3"}, QSizeF(595, 842)},
    };
    CupsServer& server = CupsServer::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        DEVMODE dm = GetPrinterDevMode(c.queue);
        c.edit(dm);
        PrinterDoc doc(c.queue, dm);
        const Result r = printPages(doc, c.title, 3);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        ASSERT_GT(doc.JobId(), 0);
        ASSERT_EQ(server.waitForJob(doc.JobId()), int(IPP_JSTATE_COMPLETED))
            << server.errorLogTail().toStdString();
        const QMap<QString, QString> attrs = server.jobAttributes(doc.JobId());
        for (const auto& [name, value] : c.attributes) {
            if (!*value)
                EXPECT_FALSE(attrs.contains(name)) << name;
            else if (*value == '!')
                EXPECT_NE(attrs.value(name), value + 1) << name;
            else
                EXPECT_TRUE(attrs.value(name).contains(value))
                    << name << " = " << attrs.value(name).toStdString();
        }
        const QString out = outputOf(c.queue);
        const int pages = tw::test::pdfPageCount(out);
        if (!c.pages.isEmpty()) {
            EXPECT_EQ(tw::test::pdfPageTexts(out), c.pages);
            EXPECT_EQ(pages, c.pages.size());
        } else {
            // Two-sided: three pages on two sheets, the back of the last one blank at most.
            EXPECT_GE(pages, 3);
            EXPECT_LE(pages, 4);
        }
        if (!c.pageSize.isEmpty()) {
            const QSizeF size = tw::test::pdfPageSize(out, 1);
            EXPECT_NEAR(size.width(), c.pageSize.width(), 1.5);
            EXPECT_NEAR(size.height(), c.pageSize.height(), 1.5);
        }
    }
}

TEST_F(PrintJobsTest, PrintToFileWritesThePdfAndSubmitsNothing)
{
    CupsServer& server = CupsServer::shared();
    const QString dir = QDir::tempPath() + "/print-to-file";
    QDir().mkpath(dir);
    const struct {
        const char* printer;
        const char* file;
    } cases[] = {{"Print to PDF", "device.pdf"}, {"ColorLaser", "port.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        const QList<int> before = server.jobIds(CupsServer::ColorQueue);
        const QString file = dir + "/" + c.file;
        PrinterDoc doc(c.printer, GetPrinterDevMode(c.printer), file);
        const Result r = printPages(doc, "to file", 2);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(doc.JobId(), 0);
        EXPECT_EQ(tw::test::pdfPageCount(file), 2);
        EXPECT_EQ(tw::test::pdfPageTexts(file), (QStringList{"Page 1", "Page 2"}));
        EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
    }
    PrinterDoc noFile("Print to PDF", GetPrinterDevMode("Print to PDF"));
    EXPECT_FALSE(noFile.StartDoc("no file").ok());
}

TEST_F(PrintJobsTest, AbortLeavesNoJobAndNoFile)
{
    CupsServer& server = CupsServer::shared();
    const QList<int> before = server.jobIds(CupsServer::ColorQueue);
    {
        PrinterDoc doc(CupsServer::ColorQueue, GetPrinterDevMode(CupsServer::ColorQueue));
        ASSERT_TRUE(doc.StartDoc("aborted").ok());
        ASSERT_NE(doc.StartPage(), nullptr);
        doc.EndPage();
        ASSERT_NE(doc.StartPage(), nullptr);
        doc.AbortDoc();
        EXPECT_TRUE(doc.Aborted());
        EXPECT_FALSE(doc.EndDoc().ok());
    }
    {
        // Dropped without EndDoc: the same as an abort.
        PrinterDoc doc(CupsServer::ColorQueue, GetPrinterDevMode(CupsServer::ColorQueue));
        ASSERT_TRUE(doc.StartDoc("dropped").ok());
        ASSERT_NE(doc.StartPage(), nullptr);
    }
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);

    // An aborted print to an existing file leaves that file as it was.
    const QString file = QDir::tempPath() + "/kept.pdf";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }
    PrinterDoc doc("Print to PDF", GetPrinterDevMode("Print to PDF"), file);
    ASSERT_TRUE(doc.StartDoc("aborted to file").ok());
    ASSERT_NE(doc.StartPage(), nullptr);
    doc.AbortDoc();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old content"));
}

// A disk that fills while the document is written (a file size limit here, which fails writes as
// a full disk does) is an error: the earlier file stays, and no cut-off job goes to the printer.
TEST_F(PrintJobsTest, AFullDiskIsAnErrorAndKeepsTheEarlierFile)
{
    CupsServer& server = CupsServer::shared();
    const QString file = QDir::tempPath() + "/full-disk.pdf";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier, complete");
    }
    const QList<int> before = server.jobIds(CupsServer::ColorQueue);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto limited = [&](const std::function<Result()>& print) {
        struct rlimit small = saved;
        small.rlim_cur = 2048;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Result r = print();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        return r;
    };
    PrinterDoc toFile("Print to PDF", GetPrinterDevMode("Print to PDF"), file);
    const Result r1 = limited([&] { return printPages(toFile, "full disk to file", 3); });
    PrinterDoc toQueue(CupsServer::ColorQueue, GetPrinterDevMode(CupsServer::ColorQueue));
    const Result r2 = limited([&] { return printPages(toQueue, "full disk to queue", 3); });
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r1.ok());
    EXPECT_TRUE(r1.message.contains("full-disk.pdf")) << r1.message.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier, complete"));
    EXPECT_FALSE(r2.ok());
    EXPECT_EQ(toQueue.JobId(), 0);
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
}

TEST_F(PrintJobsTest, ErrorsComeBackWithTheirReason)
{
    PrinterDoc unknown("NoSuchPrinter", DEVMODE{});
    const Result r = unknown.StartDoc("x");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.contains("NoSuchPrinter")) << r.message.toStdString();

    PrinterDoc empty(CupsServer::ColorQueue, GetPrinterDevMode(CupsServer::ColorQueue));
    ASSERT_TRUE(empty.StartDoc("empty").ok());
    EXPECT_FALSE(empty.EndDoc().ok());

    // A queue that stops accepting jobs between the choice and the print.
    CupsServer& server = CupsServer::shared();
    server.addQueue("Leaving", "tw-mono-simplex.ppd", "leaving.pdf");
    PrinterDoc doc("Leaving", GetPrinterDevMode("Leaving"));
    ASSERT_TRUE(doc.StartDoc("late").ok());
    ASSERT_NE(doc.StartPage(), nullptr);
    server.deleteQueue("Leaving");
    const Result late = doc.EndDoc();
    EXPECT_FALSE(late.ok());
    EXPECT_FALSE(late.message.isEmpty());
    EXPECT_EQ(doc.JobId(), 0);
}

TEST_F(PrintJobsTest, PrintsFromAWorkerThread)
{
    // The program prints on its own thread; libcups keeps its connection per thread.
    CupsServer& server = CupsServer::shared();
    const DEVMODE dm = GetPrinterDevMode(CupsServer::MonoQueue);
    Result r;
    int jobId = 0;
    std::thread worker([&] {
        PrinterDoc doc(CupsServer::MonoQueue, dm);
        r = printPages(doc, "from a thread", 2);
        jobId = doc.JobId();
    });
    worker.join();
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    ASSERT_EQ(server.waitForJob(jobId), int(IPP_JSTATE_COMPLETED));
    EXPECT_EQ(server.jobAttributes(jobId).value("job-name"), "from a thread");
    EXPECT_EQ(tw::test::pdfPageTexts(outputOf(CupsServer::MonoQueue)),
              (QStringList{"Page 1", "Page 2"}));
}

TEST_F(PrintJobsTest, DeviceOriginIsThePrintableAreaAndTheWholeSheetIsReachable)
{
    // Port file on the colour laser (12 pt margins), rendered at 72 dpi: one pixel per point.
    const struct {
        int16_t orientation;
    } cases[] = {{DMORIENT_PORTRAIT}, {DMORIENT_LANDSCAPE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        DEVMODE dm = GetPrinterDevMode(CupsServer::ColorQueue);
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmOrientation = c.orientation;
        dm.dmPrintQuality = dm.dmYResolution = 300;
        const QString file = QDir::tempPath() + "/origin.pdf";
        PrinterDoc doc(CupsServer::ColorQueue, dm, file);
        ASSERT_TRUE(doc.StartDoc("origin").ok());
        const PrintableArea a = doc.Area();
        QPainter* p = doc.StartPage();
        ASSERT_NE(p, nullptr);
        // Black square at the device origin, red square at the sheet's corner, blue square
        // at the far corner of the printable area.
        p->fillRect(QRect(0, 0, 50, 50), Qt::black);
        p->fillRect(QRect(-a.physicalOffsetX, -a.physicalOffsetY, 20, 20), Qt::red);
        p->fillRect(QRect(a.horzRes - 50, a.vertRes - 50, 50, 50), Qt::blue);
        ASSERT_TRUE(doc.EndDoc().ok());

        const QImage img = tw::test::pdfRenderPage(file, 1, 72);
        ASSERT_FALSE(img.isNull());
        const bool landscape = c.orientation == DMORIENT_LANDSCAPE;
        EXPECT_NEAR(img.width(), landscape ? 842 : 595, 1);
        EXPECT_NEAR(img.height(), landscape ? 595 : 842, 1);
        auto at = [&](int x, int y) { return img.pixelColor(x, y); };
        EXPECT_EQ(at(14, 14), QColor(Qt::black));      // 12 pt in
        EXPECT_EQ(at(2, 2), QColor(Qt::red));          // the sheet's own corner
        EXPECT_EQ(at(img.width() - 14, img.height() - 14), QColor(Qt::blue));
        EXPECT_EQ(at(img.width() - 6, img.height() - 6), QColor(Qt::white)); // beyond the area
    }
}

TEST_F(PrintJobsTest, BlockOverridesTheQueueDefaults)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Twice", "tw-color-duplex.ppd", "twice.pdf");
    server.setQueueOption("Twice", "copies-default=2");
    server.setQueueOption("Twice", "sides-default=two-sided-long-edge");
    DEVMODE dm = GetDefaultDevMode("Twice");
    EXPECT_EQ(dm.dmCopies, 2);
    EXPECT_EQ(dm.dmDuplex, DMDUP_VERTICAL);
    dm.dmCopies = 1;
    dm.dmDuplex = DMDUP_SIMPLEX;
    PrinterDoc doc("Twice", dm);
    const Result r = printPages(doc, "once", 2);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    ASSERT_EQ(server.waitForJob(doc.JobId()), int(IPP_JSTATE_COMPLETED));
    const auto attrs = server.jobAttributes(doc.JobId());
    EXPECT_EQ(attrs.value("copies"), "1");
    EXPECT_EQ(attrs.value("sides"), "one-sided");
    EXPECT_EQ(tw::test::pdfPageTexts(server.outputPath("twice.pdf")),
              (QStringList{"Page 1", "Page 2"}));
    server.deleteQueue("Twice");
}
