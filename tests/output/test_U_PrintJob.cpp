// The print job end to end on a private cupsd: n-up sheets with the right pages in the right
// cells, the options that reach the job's IPP attributes, the colour filter in the output,
// turned pages, cancel and failures that abort the document and still hand the outcome back,
// and a job destroyed while its thread waits for an answer.
#include "output/U_MyPrinter.h"
#include "output/U_PrintJob.h"
#include "output/U_PrinterList.h"

#include "platform/gdi/Emf.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "spool/U_LumePage.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>
#include <cups/cups.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace spooler;
using tw::test::CupsServer;

namespace {

/// A page EMF of 100 dpi: a large page label in black, and a red bar at the top-left corner.
QString makePage(const QString& dir, const QString& label, bool landscape)
{
    using namespace gdi;
    const QString file = dir + "/" + label + ".emf";
    const int w = landscape ? 1169 : 827, h = landscape ? 827 : 1169;
    HDC ref = CreateInfoDC(w, h, 100, 100);
    RECT frame{0, 0, landscape ? 29700 : 21000, landscape ? 21000 : 29700};
    HDC dc = CreateEnhMetaFileW(ref, file, &frame, QString());
    HFONT font = CreateFontW(-250, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::u16string text = label.toStdU16String();
    TextOutW(dc, w / 4, h / 3, reinterpret_cast<const WCHAR*>(text.c_str()), int(text.size()));
    SelectObject(dc, old);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT bar{0, 0, w / 4, h / 12};
    FillRect(dc, &bar, red);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    DeleteEnhMetaFile(emf);
    DeleteObject(font);
    DeleteObject(red);
    DeleteDC(ref);
    return file;
}

/// A page of the given frame (0.01 mm) at 100 dpi holding one black square of half its height.
QString makeSquarePage(const QString& dir, const QString& name, int frameW, int frameH)
{
    using namespace gdi;
    const QString file = dir + "/" + name + ".emf";
    const int w = int(frameW / 2540.0 * 100), h = int(frameH / 2540.0 * 100);
    HDC ref = CreateInfoDC(w, h, 100, 100);
    RECT frame{0, 0, frameW, frameH};
    HDC dc = CreateEnhMetaFileW(ref, file, &frame, QString());
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT square{w / 2 - h / 4, h / 4, w / 2 + h / 4, h * 3 / 4};
    FillRect(dc, &square, black);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    DeleteObject(black);
    DeleteDC(ref);
    return file;
}

/// Width / height of the box around the dark pixels of an image; 0 when there are none.
double darkBoxAspect(const QImage& AImage)
{
    QRect box;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (qGray(AImage.pixel(x, y)) < 100)
                box |= QRect(x, y, 1, 1);
    return box.isEmpty() ? 0 : double(box.width()) / box.height();
}

class PrintJobTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override
    {
        ResetPrinterStore();
        PrintCompleted = true;
        printer = std::make_unique<TMyPrinter>();
        printer->SetActivePrinter(CupsServer::ColorQueue);
    }

    /// Pages labelled P1..Pn; the given ones switched off.
    TPrintPageList pages(int n, int perSheet, std::initializer_list<int> removed = {})
    {
        TPrintPageList list;
        for (int i = 1; i <= n; ++i) {
            TPrintPage p;
            p.EmfFile = makePage(dir.path(), QString("P%1").arg(i), false);
            p.Deleted = std::find(removed.begin(), removed.end(), i) != removed.end();
            list.Pages.push_back(p);
        }
        list.PagesPerSheet = perSheet;
        list.OutputLandscape = perSheet == 2;
        list.PaperWidth = 2100;
        list.PaperLength = 2970;
        return list;
    }

    struct Outcome {
        bool started = false;
        QString error;
        std::optional<bool> finished; // the finish procedure's flag
        int endWork = 0;
        QStringList progress, warnings, pageErrors;
        int jobId = 0;
        int sheetsPrinted = 0, pagesLeftOut = 0;
        DEVMODE devMode;
    };

    /// Runs one print to its end on the event loop. onPageError answers the page-error box.
    Outcome print(const TPrintSettings& settings, const TPrintPageList& list,
                  const QString& printerName = {}, const QString& outputFile = {},
                  std::function<bool(TPrintJob&, const QString&)> onPageError = {})
    {
        Outcome o;
        TPrintJob* current = nullptr;
        TPrintHost host;
        host.ShowPrintProgress = [&](const QString& t) { o.progress << t; };
        host.Warning = [&](const QString& t) { o.warnings << t; };
        host.PageError = [&](const QString& t) {
            o.pageErrors << t;
            return onPageError ? onPageError(*current, t) : true;
        };
        host.EndWork = [&] { ++o.endWork; };
        auto job = PrintDocument(*printer, [&](bool ok) { o.finished = ok; }, printerName,
                                 outputFile, settings, list, host, &o.error);
        if (!job)
            return o;
        o.started = true;
        current = job.get();
        QEventLoop loop;
        QObject::connect(job.get(), &TPrintJob::Finished, &loop, &QEventLoop::quit);
        if (job->Running())
            loop.exec();
        o.jobId = job->JobId();
        o.sheetsPrinted = job->SheetsPrinted();
        o.pagesLeftOut = job->PagesLeftOut();
        o.devMode = job->PrintedDevMode();
        return o;
    }

    static QString colorOut() { return CupsServer::shared().outputPath("color.pdf"); }

    QTemporaryDir dir;
    std::unique_ptr<TMyPrinter> printer;
};

TPrintSettings titled(const char* title)
{
    TPrintSettings s;
    s.Title = title;
    s.DuplexAvailable = true;
    return s;
}

} // namespace

// Five pages two to a sheet with page 2 switched off: two sheets, pages 1 and 3 side by side
// on the first, 4 and 5 on the second.
TEST_F(PrintJobTest, NupSheetsHoldTheRightPages)
{
    CupsServer& server = CupsServer::shared();
    // Taken from the page list as the window has it.
    TLumePageList model;
    for (int i = 1; i <= 5; ++i)
        model.Add(poPortrait, 600, 600)->SetEmfFile(makePage(dir.path(), QString("P%1").arg(i), false));
    model.SetPagesPerSheet(2);
    model.SetOutputOrientation(poLandscape);
    model.SetPaperWidth(2100);
    model.SetPaperLength(2970);
    model.GetPage(1)->SetDeleted(true);
    const TPrintPageList list = PrintPagesOf(model);
    ASSERT_EQ(list.PrintCount(), model.PrintCount());
    ASSERT_EQ(list.PrintCount(), 2);
    EXPECT_TRUE(list.OutputLandscape);
    EXPECT_FALSE(list.InputLandscape);
    const Outcome o = print(titled("two up"), list);
    ASSERT_TRUE(o.started) << o.error.toStdString();
    ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
    EXPECT_EQ(o.endWork, 1);
    EXPECT_TRUE(PrintCompleted);
    ASSERT_GT(o.jobId, 0);
    ASSERT_EQ(server.waitForJob(o.jobId), int(IPP_JSTATE_COMPLETED));
    EXPECT_EQ(server.jobAttributes(o.jobId).value("orientation-requested"), "landscape");

    const QString out = colorOut();
    ASSERT_EQ(tw::test::pdfPageCount(out), 2);
    const QStringList texts = tw::test::pdfPageTexts(out);
    ASSERT_EQ(texts.size(), 2);
    auto words = [](const QString& t) { return t.simplified().split(' '); };
    EXPECT_EQ(words(texts[0]), (QStringList{"P1", "P3"}));
    EXPECT_EQ(words(texts[1]), (QStringList{"P4", "P5"}));

    // Each page fills its half of the landscape sheet: its red bar stands at the top-left
    // corner of its own cell.
    QImage sheet = tw::test::pdfRenderPage(out, 1, 40);
    ASSERT_FALSE(sheet.isNull());
    // The queue's filters put a landscape sheet on portrait paper turned counter-clockwise
    // (IPP orientation-requested); turned back, it reads as the landscape sheet we drew.
    if (sheet.width() < sheet.height())
        sheet = sheet.transformed(QTransform().rotate(90));
    auto red = [&](double fx, double fy) {
        const QColor c(sheet.pixel(int(fx * sheet.width()), int(fy * sheet.height())));
        return c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    EXPECT_TRUE(red(0.05, 0.03));
    EXPECT_TRUE(red(0.55, 0.03));
    EXPECT_FALSE(red(0.30, 0.03));
    EXPECT_FALSE(red(0.80, 0.03));
    EXPECT_FALSE(red(0.05, 0.50));
}

// The print options end up in the job the queue received.
TEST_F(PrintJobTest, OptionsReachTheJob)
{
    CupsServer& server = CupsServer::shared();
    using Edit = std::function<void(TPrintSettings&)>;
    const struct {
        const char* title;
        int pages, perSheet;
        Edit edit;
        std::vector<std::pair<const char*, const char*>> attributes;
    } cases[] = {
        {"plain", 2, 1, [](TPrintSettings&) {},
         {{"job-name", "plain"}, {"copies", "1"}, {"sides", "one-sided"},
          {"print-color-mode", "color"}}},
        {"long edge", 2, 1, [](TPrintSettings& s) { s.Duplex = true; },
         {{"sides", "two-sided-long-edge"}}},
        {"short edge", 2, 1,
         [](TPrintSettings& s) { s.Duplex = true; s.FlipOnLongEdge = false; },
         {{"sides", "two-sided-short-edge"}}},
        // "Don't print two-sided if just one page": one sheet prints one-sided, two do not.
        {"one sheet", 2, 2,
         [](TPrintSettings& s) { s.Duplex = true; s.NoDuplexOnePage = true; },
         {{"sides", "one-sided"}}},
        {"two sheets", 2, 1,
         [](TPrintSettings& s) { s.Duplex = true; s.NoDuplexOnePage = true; },
         {{"sides", "two-sided-long-edge"}}},
        {"collated", 2, 1, [](TPrintSettings& s) { s.Copies = 3; s.Collate = true; },
         {{"copies", "3"}, {"multiple-document-handling", "separate-documents-collated-copies"}}},
        {"uncollated", 2, 1, [](TPrintSettings& s) { s.Copies = 2; s.Collate = false; },
         {{"copies", "2"},
          {"multiple-document-handling", "separate-documents-uncollated-copies"}}},
        {"gray", 1, 1, [](TPrintSettings& s) { s.Grayscale = true; },
         {{"print-color-mode", "monochrome"}}},
        {"letter", 1, 1, [](TPrintSettings& s) { s.PaperSize = DMPAPER_LETTER; },
         {{"media", "na_letter_8.5x11in"}}},
        {"a4 tray 2", 1, 1,
         [](TPrintSettings& s) { s.PaperSize = DMPAPER_A4; s.DefaultSource = DMBIN_USER + 1; },
         {{"media-col", "media-source=tray-2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TPrintSettings s = titled(c.title);
        c.edit(s);
        const Outcome o = print(s, pages(c.pages, c.perSheet));
        ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
        ASSERT_GT(o.jobId, 0);
        ASSERT_EQ(server.waitForJob(o.jobId), int(IPP_JSTATE_COMPLETED))
            << server.errorLogTail().toStdString();
        const auto attrs = server.jobAttributes(o.jobId);
        for (const auto& [name, value] : c.attributes)
            EXPECT_TRUE(attrs.value(name).contains(value))
                << name << " = " << attrs.value(name).toStdString();
    }
}

// Grayscale leaves no colour on the sheet; ink saving lightens black; without either the red
// and the black come out as drawn.
TEST_F(PrintJobTest, ColourFilterInTheOutput)
{
    const struct {
        const char* title;
        bool grayscale;
        TInkSaving ink;
        bool anyColour;
        int darkestMin, darkestMax; // the darkest channel value on the sheet
    } cases[] = {
        {"as drawn", false, isNone, true, 0, 40},
        {"grayscale", true, isNone, false, 0, 40},
        {"high ink saving", false, isHigh, true, 115, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TPrintSettings s = titled(c.title);
        s.Grayscale = c.grayscale;
        s.InkSaving = c.ink;
        const QString file = dir.filePath(QString(c.title) + ".pdf");
        const Outcome o = print(s, pages(1, 1), {}, file);
        ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
        const QImage sheet = tw::test::pdfRenderPage(file, 1, 50);
        ASSERT_FALSE(sheet.isNull());
        bool colour = false;
        int darkest = 255;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x) {
                const QColor p(sheet.pixel(x, y));
                if (std::max({std::abs(p.red() - p.green()), std::abs(p.green() - p.blue()),
                              std::abs(p.red() - p.blue())}) > 8)
                    colour = true;
                darkest = std::min({darkest, p.red(), p.green(), p.blue()});
            }
        EXPECT_EQ(colour, c.anyColour);
        EXPECT_GE(darkest, c.darkestMin);
        EXPECT_LE(darkest, c.darkestMax);
    }
}

// A landscape page in a portrait document is turned into its sheet: its top-left mark ends at
// the sheet's bottom-left; the portrait pages are not turned.
TEST_F(PrintJobTest, MismatchedPageIsTurned)
{
    TPrintPageList list = pages(2, 1);
    list.Pages[1].EmfFile = makePage(dir.path(), "L2", true);
    list.Pages[1].Landscape = true;
    const QString file = dir.filePath("turned.pdf");
    TPrintSettings s = titled("turned");
    s.AdjustPageSize = true;
    const Outcome o = print(s, list, {}, file);
    ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
    ASSERT_EQ(tw::test::pdfPageCount(file), 2);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const QImage sheet = tw::test::pdfRenderPage(file, page, 40);
        ASSERT_FALSE(sheet.isNull());
        ASSERT_LT(sheet.width(), sheet.height());
        auto red = [&](double fx, double fy) {
            const QColor c(sheet.pixel(int(fx * sheet.width()), int(fy * sheet.height())));
            return c.red() > 200 && c.green() < 80 && c.blue() < 80;
        };
        const bool turned = page == 2;
        EXPECT_EQ(red(0.05, 0.04), !turned);
        EXPECT_EQ(red(0.04, 0.95), turned);
    }
}

TEST_F(PrintJobTest, ProgressOnEverySecondSheet)
{
    const struct {
        int pages;
        QStringList progress;
    } cases[] = {
        {1, {}},
        {4, {"Printing (2/4)...", "Printing (4/4)..."}},
        {5, {"Printing (2/5)...", "Printing (4/5)..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        const Outcome o = print(titled("progress"), pages(c.pages, 1), {},
                                dir.filePath("progress.pdf"));
        ASSERT_EQ(o.finished, std::optional<bool>(true));
        EXPECT_EQ(o.progress, c.progress);
    }
}

// A page whose file has gone (the job folder deleted under the open window) gets the page-error
// box; let pass, it is left out: it takes no sheet and no cell, and the job says so.
TEST_F(PrintJobTest, UnreadablePageLetPassIsLeftOut)
{
    CupsServer& server = CupsServer::shared();
    const struct {
        const char* name;
        int perSheet;
        QStringList sheets; // the words of each printed sheet
        const char* box;
    } cases[] = {
        {"one a sheet", 1, {"P1", "P3", "P4"}, "Error: EmfToCanvas failed (Page:2, Pos:1)\r\n"},
        {"two a sheet", 2, {"P1 P3", "P4"}, "Error: EmfToCanvas failed (Page:1, Pos:2)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPrintPageList list = pages(4, c.perSheet);
        ASSERT_TRUE(QFile::remove(list.Pages[1].EmfFile));
        TPrintJob* seen = nullptr;
        const Outcome o = print(titled(c.name), list, {}, {}, [&](TPrintJob& job, const QString&) {
            seen = &job;
            return true;
        });
        ASSERT_TRUE(o.started) << o.error.toStdString();
        ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
        ASSERT_EQ(o.pageErrors.size(), 1);
        EXPECT_TRUE(o.pageErrors[0].startsWith(c.box)) << o.pageErrors[0].toStdString();
        EXPECT_TRUE(o.pageErrors[0].contains(list.Pages[1].EmfFile));
        ASSERT_NE(seen, nullptr);
        ASSERT_GT(o.jobId, 0);
        ASSERT_EQ(server.waitForJob(o.jobId), int(IPP_JSTATE_COMPLETED));
        const QStringList texts = tw::test::pdfPageTexts(colorOut());
        ASSERT_EQ(texts.size(), c.sheets.size());
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].simplified(), c.sheets[i]) << i;
        EXPECT_EQ(o.sheetsPrinted, int(c.sheets.size()));
        EXPECT_EQ(o.pagesLeftOut, 1);
    }
    // Nothing readable at all: no document reaches the queue, and the print counts as failed.
    const auto before = server.jobIds(CupsServer::ColorQueue);
    TPrintPageList list = pages(2, 1);
    for (const TPrintPage& p : list.Pages)
        ASSERT_TRUE(QFile::remove(p.EmfFile));
    const Outcome o = print(titled("none"), list, {}, {}, [](TPrintJob&, const QString&) { return true; });
    EXPECT_EQ(o.pageErrors.size(), 2);
    EXPECT_EQ(o.finished, std::optional<bool>(false));
    EXPECT_EQ(o.endWork, 1);
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
}

// Cancelled in the middle: the document is dropped, no job reaches the queue, the printer
// choice comes back, the finish procedure hears of it, and the next print does not warn.
TEST_F(PrintJobTest, CancelInTheMiddle)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    TPrintPageList list = pages(4, 1);
    list.Pages[1].EmfFile = dir.filePath("missing.emf"); // stops the thread at a known point
    const Outcome o = print(titled("cancelled"), list, CupsServer::MonoQueue, {},
                            [](TPrintJob& job, const QString&) {
                                job.Cancel();
                                return true;
                            });
    ASSERT_TRUE(o.started) << o.error.toStdString();
    EXPECT_EQ(o.pageErrors.size(), 1);
    EXPECT_EQ(o.finished, std::optional<bool>(false));
    EXPECT_EQ(o.endWork, 1);
    EXPECT_EQ(o.jobId, 0);
    EXPECT_TRUE(PrintCompleted);
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
    EXPECT_TRUE(server.jobIds(CupsServer::MonoQueue).isEmpty());
    EXPECT_EQ(printer->ActivePrinter(), CupsServer::ColorQueue);
    EXPECT_FALSE(printer->Printing());

    TPrinterChooser chooser(*printer);
    ASSERT_TRUE(chooser.LoadPrinters(CupsServer::ColorQueue, false));
    QStringList warnings;
    EXPECT_TRUE(CheckPrinterForPrint(chooser, warnings));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The failures of a print: each aborts the document, hands false to the finish procedure, ends
// the busy state once, leaves no job, and makes the next print warn.
// A printer whose capabilities cannot be read when the thread starts (its queue went away after
// it was chosen): the options cannot be asked for, so nothing is printed and the user is told.
TEST_F(PrintJobTest, UnreadableCapabilitiesStopThePrint)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Vanishing", "tw-color-duplex.ppd", "vanishing.pdf");
    ResetPrinterStore();
    printer = std::make_unique<TMyPrinter>();
    printer->SetActivePrinter("Vanishing");
    ASSERT_EQ(printer->ActivePrinter(), "Vanishing");
    server.deleteQueue("Vanishing");
    ResetPrinterStore(); // no capabilities kept from before

    PrintCompleted = true;
    const Outcome o = print(titled("vanished"), pages(2, 1));
    ASSERT_TRUE(o.started) << o.error.toStdString();
    EXPECT_EQ(o.finished, std::optional<bool>(false));
    EXPECT_EQ(o.endWork, 1);
    EXPECT_EQ(o.jobId, 0);
    EXPECT_EQ(o.sheetsPrinted, 0);
    ASSERT_EQ(o.warnings.size(), 1);
    EXPECT_TRUE(o.warnings[0].startsWith("Printing failed: ")) << o.warnings[0].toStdString();
    EXPECT_FALSE(PrintCompleted);
    EXPECT_FALSE(printer->Printing());
}

TEST_F(PrintJobTest, FailuresAbortAndReport)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    const struct {
        const char* title;
        std::function<void(TPrintPageList&)> edit;
        QString outputFile;
        const char* warning; // start of the one warning shown, "" = none
        int pageErrors;
    } cases[] = {
        // Cancel pressed in the page-error box.
        {"page error box", [&](TPrintPageList& l) { l.Pages[0].EmfFile = dir.filePath("gone.emf"); },
         {}, "", 1},
        // The document cannot be opened.
        {"begin fails", [](TPrintPageList&) {}, dir.filePath("no/such/dir/x.pdf"),
         "Printing failed: ", 0},
        // An exception mid-document.
        {"bad layout", [](TPrintPageList& l) { l.PagesPerSheet = 3; }, {},
         "Exception in print thread: EmfToCanvas: Invalid PagesPerSheet (3)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PrintCompleted = true;
        TPrintPageList list = pages(3, 1);
        c.edit(list);
        const Outcome o = print(titled(c.title), list, {}, c.outputFile,
                                [](TPrintJob&, const QString&) { return false; });
        ASSERT_TRUE(o.started) << o.error.toStdString();
        EXPECT_EQ(o.finished, std::optional<bool>(false));
        EXPECT_EQ(o.endWork, 1);
        EXPECT_EQ(o.jobId, 0);
        EXPECT_FALSE(PrintCompleted);
        EXPECT_EQ(o.pageErrors.size(), c.pageErrors);
        if (c.pageErrors) {
            EXPECT_TRUE(o.pageErrors[0].startsWith("Error: EmfToCanvas failed (Page:1, Pos:1)\r\n"))
                << o.pageErrors[0].toStdString();
        }
        if (*c.warning) {
            ASSERT_EQ(o.warnings.size(), 1);
            EXPECT_TRUE(o.warnings[0].startsWith(c.warning)) << o.warnings[0].toStdString();
        } else {
            EXPECT_TRUE(o.warnings.isEmpty());
        }
        EXPECT_FALSE(printer->Printing());
        EXPECT_TRUE(printer->OutputFile().isEmpty());
        EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
    }

    TPrinterChooser chooser(*printer);
    ASSERT_TRUE(chooser.LoadPrinters(CupsServer::ColorQueue, false));
    QStringList warnings;
    EXPECT_TRUE(CheckPrinterForPrint(chooser, warnings));
    EXPECT_EQ(warnings, QStringList{"An error occurred during the last print operation. If this "
                                    "happens again, try updating your printer driver."});
}

// A print meant for a printer that is not installed is refused; it never goes to the active
// printer.
TEST_F(PrintJobTest, UnknownPrinterIsAnError)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    const Outcome o = print(titled("nowhere"), pages(1, 1), "No Such Printer");
    EXPECT_FALSE(o.started);
    EXPECT_TRUE(o.error.startsWith("Error selecting printer \"No Such Printer\": "))
        << o.error.toStdString();
    EXPECT_FALSE(o.finished.has_value());
    EXPECT_EQ(printer->ActivePrinter(), CupsServer::ColorQueue);
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);

    // The print button's check: the chosen printer is gone by the time of the print.
    server.addQueue("Vanishing", "tw-mono-simplex.ppd", "vanishing.pdf");
    TPrinterChooser chooser(*printer);
    ASSERT_TRUE(chooser.LoadPrinters("Vanishing", false));
    server.deleteQueue("Vanishing");
    QStringList warnings;
    EXPECT_FALSE(CheckPrinterForPrint(chooser, warnings));
    EXPECT_EQ(warnings, QStringList{"Selected printer is not available anymore."});
    EXPECT_EQ(chooser.ItemIndex, -1);
}

// The PDF path's use: the PDF device with a file; the chosen printer is active again after.
TEST_F(PrintJobTest, PdfDeviceWithAFile)
{
    const QString file = dir.filePath("out.pdf");
    const Outcome o = print(titled("to pdf"), pages(3, 1), PdfPrinterName, file);
    ASSERT_TRUE(o.started) << o.error.toStdString();
    ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
    EXPECT_EQ(tw::test::pdfPageTexts(file), (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(printer->ActivePrinter(), CupsServer::ColorQueue);
    EXPECT_TRUE(printer->OutputFile().isEmpty());
}

// A window that closes destroys its job while the thread may be waiting for the page-error
// box: nothing hangs, nothing is printed, no finish procedure runs on the gone window.
TEST_F(PrintJobTest, JobDestroyedWhileWaiting)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    TPrintPageList list = pages(3, 1);
    list.Pages[0].EmfFile = dir.filePath("absent.emf");
    bool finished = false, asked = false;
    TPrintHost host;
    host.PageError = [&](const QString&) {
        asked = true;
        return true;
    };
    auto job = PrintDocument(*printer, [&](bool) { finished = true; }, {}, {}, titled("closing"),
                             list, host);
    ASSERT_TRUE(job);
    job.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(printer->Printing());
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
}

// The edits of the printer's settings block before the document opens: each field only where
// the printer has it, the rest of the block as the user left it.
TEST_F(PrintJobTest, SettingsBlockEdits)
{
    const struct {
        const char* title;
        const char* printer;
        std::function<void(TPrintSettings&)> edit;
        int pages, perSheet;
        uint32_t fieldsSet, fieldsClear;
        int16_t duplex, color, collate, source, paper; // -1: not checked
    } cases[] = {
        {"simplex", "ColorLaser", [](TPrintSettings&) {}, 2, 1, DM_DUPLEX | DM_PAPERSIZE, 0,
         DMDUP_SIMPLEX, DMCOLOR_COLOR, 0, -1, 0},
        {"short edge, gray, collated, tray", "ColorLaser",
         [](TPrintSettings& s) {
             s.Duplex = true;
             s.FlipOnLongEdge = false;
             s.Grayscale = true;
             s.Collate = true;
             s.Copies = 2;
             s.DefaultSource = DMBIN_MANUAL;
             s.PaperSize = DMPAPER_A4;
         },
         2, 1, DM_DUPLEX | DM_DEFAULTSOURCE | DM_COLLATE | DM_COLOR, 0, DMDUP_HORIZONTAL,
         DMCOLOR_MONOCHROME, 1, DMBIN_MANUAL, DMPAPER_A4},
        // One sheet with "Don't print two-sided if just one page": simplex, flag set.
        {"one sheet", "ColorLaser",
         [](TPrintSettings& s) {
             s.Duplex = true;
             s.NoDuplexOnePage = true;
         },
         2, 2, DM_DUPLEX, 0, DMDUP_SIMPLEX, -1, -1, -1, -1},
        // A printer without two-sided printing or colour: those fields stay out of the block.
        {"mono printer", "MonoLaser",
         [](TPrintSettings& s) {
             s.DuplexAvailable = false;
             s.Duplex = true;
             s.Grayscale = true;
         },
         2, 1, 0, DM_DUPLEX | DM_COLOR, -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ResetPrinterStore();
        TPrintSettings s = titled(c.title);
        c.edit(s);
        const Outcome o = print(s, pages(c.pages, c.perSheet), c.printer,
                                dir.filePath("edits.pdf"));
        ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
        const DEVMODE& dm = o.devMode;
        EXPECT_EQ(dm.dmFields & c.fieldsSet, c.fieldsSet) << DevModeFieldNames(dm.dmFields).toStdString();
        EXPECT_EQ(dm.dmFields & c.fieldsClear, 0u) << DevModeFieldNames(dm.dmFields).toStdString();
        EXPECT_EQ(dm.dmPaperWidth, 2100);
        EXPECT_EQ(dm.dmPaperLength, 2970);
        const std::pair<int16_t, int16_t> checked[] = {{c.duplex, dm.dmDuplex},
                                                       {c.color, dm.dmColor},
                                                       {c.collate, dm.dmCollate},
                                                       {c.source, dm.dmDefaultSource},
                                                       {c.paper, dm.dmPaperSize}};
        for (size_t i = 0; i < std::size(checked); ++i) {
            if (checked[i].first >= 0) {
                EXPECT_EQ(checked[i].second, checked[i].first) << "field " << i;
            }
        }
    }
}

// A page of another shape than the sheet (a 16:9 slide in an A4 job) is fitted into its cell and
// centred, never stretched: its square stays square on every layout.
TEST_F(PrintJobTest, PagesKeepTheirProportions)
{
    const struct {
        const char* what;
        int frameW, frameH;
        int perSheet;
        bool landscapePage;
    } cases[] = {
        {"16:9 slide on A4", 33867, 19050, 1, true},
        {"16:9 slide two up", 33867, 19050, 2, true},
        {"tall strip four up", 10000, 29700, 4, false},
        {"A4 page one up", 21000, 29700, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPrintPageList list = pages(0, c.perSheet);
        TPrintPage page;
        page.EmfFile = makeSquarePage(dir.path(), c.what, c.frameW, c.frameH);
        page.Landscape = c.landscapePage;
        list.Pages.push_back(page);
        const QString file = dir.filePath(QString(c.what) + ".pdf");
        TPrintSettings s = titled(c.what);
        s.AdjustPageSize = true;
        const Outcome o = print(s, list, {}, file);
        ASSERT_EQ(o.finished, std::optional<bool>(true)) << o.warnings.join('\n').toStdString();
        const QImage sheet = tw::test::pdfRenderPage(file, 1, 40);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_NEAR(darkBoxAspect(sheet), 1.0, 0.06);
    }
}
