// The PDF path end to end: the converter program, the job's ready-made PDF and the PDF device,
// each read back with poppler; refused targets; the PDF file name made from a title. Sheets are
// recorded against the product's own queue of a private cupsd.
#include "output/U_PdfOutput.h"

#include "JobMaker.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/gdi/Gdi.h"
#include "platform/spooler/PrinterDoc.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_EmfGlyphs.h"
#include "spool/U_EmfSheets.h"
#include "support/TestEnv.h"
#include "support/WriterDocs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using tw::test::CupsServer;
using namespace tw::test;

namespace {

const QString kKey = QString::fromLatin1(TWPRINTER_KEY);

struct TMessage {
    QString Text, Title;
    TPdfMsgIcon Icon;
};

/// The window's side, recorded. Its PrintDocument stands in for the print thread: the pages go
/// n-up onto the spooler's PDF device on a thread of their own, and the finish runs on the
/// main thread afterwards, followed by the end of the busy state.
class TFakeHost : public TPdfOutputHost {
public:
    TLumePageList* Pages = nullptr;
    QString Title = QStringLiteral("Quarterly report.docx");
    QStringList Printers;
    std::vector<TMessage> Messages;
    QList<bool> Created, Tracked;
    int Begun = 0, Ended = 0;
    TPdfMsgResult Answer = TPdfMsgResult::Cancel; ///< for boxes with OK and Cancel
    int LeftOut = 0, SheetsMade = 0;              ///< of the last PrintDocument
    void PrintedPages(int& ASheets, int& ALeftOut) const override
    {
        if (LeftOut > 0) {
            ASheets = SheetsMade;
            ALeftOut = LeftOut;
        }
    }
    std::thread PrintThread;

    ~TFakeHost() override
    {
        if (PrintThread.joinable())
            PrintThread.join();
    }
    QString DocumentTitle() const override { return Title; }
    void BeginWork() override { ++Begun; }
    void EndWork() override { ++Ended; }
    TPdfMsgResult ShowMessageBox(const QString& AText, const QString& ATitle, TPdfMsgIcon AIcon,
                                 TPdfMsgButtons) override
    {
        Messages.push_back({AText, ATitle, AIcon});
        return Answer;
    }
    QStringList PrinterNames() const override { return Printers; }
    TColorSettings Colors;
    TColorSettings OutputColors() const override { return Colors; }
    void ShowPdfCreated(bool ASuccess) override { Created << ASuccess; }
    void TrackPdfOutput(bool ASuccess) override { Tracked << ASuccess; }

    bool PrintDocument(std::function<void(bool)> AFinish, const QString& APrinterName,
                       const QString& AOutputFile) override
    {
        QList<QStringList> sheets;
        const int n = Pages->PagesPerSheet();
        for (int i = 0; i < Pages->Count();) {
            QStringList sheet;
            while (sheet.size() < n && i < Pages->Count()) {
                TLumePage* p = Pages->GetPage(i++);
                // As the print thread does with a page let pass at its error box.
                if (!p->Deleted() && !QFileInfo::exists(p->OutputEmf()))
                    ++LeftOut;
                else if (!p->Deleted())
                    sheet << p->OutputEmf();
            }
            if (!sheet.isEmpty())
                sheets << sheet;
        }
        SheetsMade = int(sheets.size());
        spooler::DEVMODE dm = spooler::GetPrinterDevMode(APrinterName);
        dm.dmOrientation = n == 2 ? spooler::DMORIENT_LANDSCAPE : spooler::DMORIENT_PORTRAIT;
        dm.dmFields |= spooler::DM_ORIENTATION;
        PrintThread = std::thread([=, this] {
            spooler::PrinterDoc doc(APrinterName, dm, AOutputFile);
            bool ok = bool(doc.StartDoc(Title));
            for (const QStringList& sheet : sheets) {
                QPainter* painter = ok ? doc.StartPage() : nullptr;
                if (!painter) {
                    ok = false;
                    break;
                }
                gdi::DeviceGeometry g;
                g.dpiX = doc.Area().dpiX;
                g.dpiY = doc.Area().dpiY;
                gdi::HDC dc = gdi::CreatePainterDC(painter, g);
                const gdi::RECT area{0, 0, doc.Area().horzRes, doc.Area().vertRes};
                for (int pos = 1; pos <= sheet.size(); ++pos) {
                    TEmfStruct emf;
                    if (OpenEmf(sheet[pos - 1], emf)) {
                        gdi::RECT r{};
                        GetSubPageRect(n, n == 2, pos, area, r);
                        gdi::PlayEnhMetaFile(dc, emf.Metafile, &r);
                        CloseEmf(emf);
                    }
                }
                gdi::DeleteDC(dc);
                ok = ok && bool(doc.EndPage());
            }
            ok = ok && bool(doc.EndDoc());
            QMetaObject::invokeMethod(
                qApp, [this, AFinish, ok] {
                    AFinish(ok);
                    EndWork();
                },
                Qt::QueuedConnection);
        });
        return true;
    }
};

/// Waits, handling events, until the condition holds (the print thread's end).
template <typename F>
bool waitFor(F condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

/// Files the save left in the application-data folder (job files, sheets, converter PDFs).
QStringList leftovers()
{
    return QDir(GetAppDataFolder())
        .entryList({"~TEMP*", "~DOC_*"}, QDir::Files | QDir::Hidden);
}

class PdfOutputTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The printer's side makes jobs on the paper of the product's printer: A4 here, as the
        // pages of the generated jobs.
        CupsServer::shared().setQueueOption(CupsServer::OwnQueue, "media-default=iso_a4_210x297mm");
        U_TWFolders_Initialize();
        U_TWPrinterCommon_Initialize();
        U_EmfHelper_Initialize();
        U_EmfFontFix_Initialize();
    }

    void SetUp() override
    {
        spooler::ResetPrinterStore();
        ASSERT_TRUE(dir.isValid());
        twp::JobOptions o;
        o.Dir = dir.filePath("job");
        o.Pages = 5;
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        for (const QString& file : job.Pages)
            pages.Add(poPortrait, twp::kJobDpi, twp::kJobDpi)->SetEmfFile(file);
        host.Pages = &pages;
        output.SetConverterPath(binPath("riruro"));
        RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "UseMSPDF", false);
        RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "PdfNup", true);
        TempFiles.clear();
    }

    /// A five-page PDF standing for the one the printer's side made with the job.
    QString makeReadyMadePdf()
    {
        const QString file = dir.filePath("job/ready.pdf");
        QPdfWriter writer(file);
        QPainter p(&writer);
        for (int i = 1; i <= 5; ++i) {
            if (i > 1)
                writer.newPage();
            p.setFont(QFont("DejaVu Sans", 20));
            p.drawText(QPoint(500, 500), QString("Driver page %1").arg(i));
        }
        return file;
    }

public:
    QTemporaryDir dir;
    TLumePageList pages;
    TFakeHost host;
    QString readyMade;
    TPdfOutput output{host, pages, readyMade};
};

// Five active pages two to a sheet: three landscape A4 sheets (the own queue's paper), the
// pages in order, the last sheet with one page; the same by every route that composes.
TEST_F(PdfOutputTest, FivePagesTwoUpGiveThreeSheetsByEveryRoute)
{
    pages.SetPagesPerSheet(2);
    readyMade.clear(); // a job without a PDF of its own (jobs put together): its pages are composed
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "PDF device" : "converter");
        host.Printers = device ? QStringList{spooler::PdfPrinterName} : QStringList{};
        RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "UseMSPDF", device);
        host.Created.clear();
        host.Begun = host.Ended = 0;
        const QString target = dir.filePath(device ? "device.pdf" : "converter.pdf");
        QList<bool> saved;
        int endedAtCallback = -1;
        const bool result = output.SavePDF(target, true, [&](bool ok) {
            saved << ok;
            endedAtCallback = host.Ended;
        });
        if (device) {
            // The device writes later: nothing is reported, the window stays busy until then.
            EXPECT_FALSE(result);
            EXPECT_EQ(host.Ended, 0);
            ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
            host.PrintThread.join();
        } else {
            EXPECT_TRUE(result);
        }
        EXPECT_EQ(saved, QList<bool>{true});
        EXPECT_EQ(endedAtCallback, 1); // the caller goes on once the window is idle again
        EXPECT_EQ(host.Created, QList<bool>{true});
        EXPECT_EQ(host.Begun, 1);
        EXPECT_EQ(host.Ended, 1);
        EXPECT_TRUE(host.Messages.empty()) << host.Messages.front().Text.toStdString();
        EXPECT_EQ(output.SavedPdfFn(), target);

        ASSERT_EQ(pdfPageCount(target), 3);
        for (int page = 1; page <= 3; ++page) {
            const QSizeF size = pdfPageSize(target, page);
            EXPECT_NEAR(size.width(), 841.9, 1.0) << page;
            EXPECT_NEAR(size.height(), 595.3, 1.0) << page;
        }
        const QStringList texts = pdfPageTexts(target);
        ASSERT_EQ(texts.size(), 3);
        EXPECT_TRUE(texts[0].contains("page 1 of 5") && texts[0].contains("page 2 of 5"));
        EXPECT_TRUE(texts[1].contains("page 3 of 5") && texts[1].contains("page 4 of 5"));
        EXPECT_TRUE(texts[2].contains("page 5 of 5"));
        EXPECT_FALSE(texts[2].contains("page 4 of 5"));
        EXPECT_TRUE(texts[0].contains("quick brown fox"));
        // Portrait pages side by side on a landscape sheet: the odd page in the left cell, the
        // even one in the right, the last page alone on the left.
        const QSizeF sheet = pdfPageSize(target, 1);
        const QRectF left(0, 0, sheet.width() / 2, sheet.height());
        const QRectF right(sheet.width() / 2, 0, sheet.width() / 2, sheet.height());
        const struct {
            int Sheet, Page;
            bool Left;
        } cells[] = {{1, 1, true}, {1, 2, false}, {2, 3, true}, {2, 4, false}, {3, 5, true}};
        for (const auto& c : cells) {
            SCOPED_TRACE(testing::Message() << "sheet " << c.Sheet << " page " << c.Page);
            const QString text = QString("page %1 of 5").arg(c.Page);
            EXPECT_TRUE(pdfPageTextIn(target, c.Sheet, c.Left ? left : right).contains(text));
            EXPECT_FALSE(pdfPageTextIn(target, c.Sheet, c.Left ? right : left).contains(text));
        }
        EXPECT_TRUE(pdfPageTextIn(target, 3, right).isEmpty());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

// Composed sheets: switched-off pages take no position; two landscape pages share a portrait
// sheet, one above the other.
TEST_F(PdfOutputTest, SheetsTakeOnlyActivePagesAndTurnForLandscape)
{
    struct Case {
        const char* name;
        bool landscape;
        QList<int> off; // 0-based
        QList<QList<int>> sheets; // page numbers on each sheet
    };
    const Case cases[] = {
        {"page 2 switched off", false, {1}, {{1, 3}, {4, 5}}},
        {"pages 1 and 4 switched off", false, {0, 3}, {{2, 3}, {5}}},
        {"landscape pages", true, {}, {{1, 2}, {3, 4}, {5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir jobDir;
        twp::JobOptions o;
        o.Dir = jobDir.filePath("job");
        o.Pages = 5;
        if (c.landscape)
            o.Landscape = {1, 2, 3, 4, 5};
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        TLumePageList list;
        for (const QString& file : job.Pages)
            list.Add(c.landscape ? poLandscape : poPortrait, twp::kJobDpi, twp::kJobDpi)
                ->SetEmfFile(file);
        for (int i : c.off)
            list.GetPage(i)->SetDeleted(true);
        list.SetPagesPerSheet(2);
        TFakeHost fake;
        const QString none;
        TPdfOutput pdf(fake, list, none);
        pdf.SetConverterPath(binPath("riruro"));
        const QString target = jobDir.filePath("out.pdf");
        ASSERT_TRUE(pdf.SavePDF(target, false));
        ASSERT_EQ(pdfPageCount(target), c.sheets.size());
        const QStringList texts = pdfPageTexts(target);
        for (int s = 0; s < c.sheets.size(); ++s) {
            const QSizeF size = pdfPageSize(target, s + 1);
            EXPECT_EQ(size.width() > size.height(), !c.landscape) << "sheet " << s + 1;
            for (int page = 1; page <= 5; ++page)
                EXPECT_EQ(texts[s].contains(QString("page %1 of 5").arg(page)),
                          c.sheets[s].contains(page))
                    << "sheet " << s + 1 << ", page " << page;
        }
    }
}

// A page whose file has gone (the job folder deleted under the open window) is never a blank
// PDF page: its box lets the user leave it out (the save then says the PDF lacks it and counts
// only what it holds) or stop the save.
TEST_F(PdfOutputTest, UnreadablePageIsLeftOutOrStopsTheSave)
{
    struct Case {
        const char* name;
        int perSheet;
        TPdfMsgResult answer;
        QList<QList<int>> sheets; // page numbers on each PDF page; empty: no PDF
    };
    const Case cases[] = {
        {"listed, left out", 1, TPdfMsgResult::Ok, {{1}, {3}, {4}, {5}}},
        {"composed, left out", 2, TPdfMsgResult::Ok, {{1, 3}, {4, 5}}},
        {"listed, stopped", 1, TPdfMsgResult::Cancel, {}},
        {"composed, stopped", 2, TPdfMsgResult::Cancel, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir jobDir;
        twp::JobOptions o;
        o.Dir = jobDir.filePath("job");
        o.Pages = 5;
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        TLumePageList list;
        for (const QString& file : job.Pages)
            list.Add(poPortrait, twp::kJobDpi, twp::kJobDpi)->SetEmfFile(file);
        list.SetPagesPerSheet(c.perSheet);
        ASSERT_TRUE(QFile::remove(job.Pages[1]));
        TFakeHost fake;
        fake.Answer = c.answer;
        const QString none;
        TPdfOutput pdf(fake, list, none);
        pdf.SetConverterPath(binPath("riruro"));
        const QString target = jobDir.filePath("out.pdf");
        QList<bool> saved;
        const bool result = pdf.SavePDF(target, true, [&](bool ok) { saved << ok; });
        ASSERT_GE(fake.Messages.size(), 1u);
        EXPECT_TRUE(fake.Messages[0].Text.startsWith("Page 2 cannot be read:\r\n"))
            << fake.Messages[0].Text.toStdString();
        EXPECT_TRUE(fake.Messages[0].Text.contains(job.Pages[1]));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        if (c.sheets.isEmpty()) {
            EXPECT_FALSE(result);
            EXPECT_EQ(saved, QList<bool>{false});
            EXPECT_TRUE(fake.Created.isEmpty()); // nothing to report as made
            EXPECT_EQ(fake.Messages.size(), 1u);
            EXPECT_FALSE(QFile::exists(target));
            continue;
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(saved, QList<bool>{true});
        // Made, but not complete: the user hears what is missing before the dialog.
        ASSERT_EQ(fake.Messages.size(), 2u);
        EXPECT_EQ(fake.Messages[1].Text,
                  "Pages left out of the PDF because they could not be read: 1");
        EXPECT_EQ(fake.Created, QList<bool>{true});
        EXPECT_EQ(pdf.PagesLeftOut(), 1);
        EXPECT_EQ(pdf.SheetCount(), int(c.sheets.size()));
        ASSERT_EQ(pdfPageCount(target), c.sheets.size());
        const QStringList texts = pdfPageTexts(target);
        for (int sheet = 0; sheet < c.sheets.size(); ++sheet)
            for (int page = 1; page <= 5; ++page)
                EXPECT_EQ(texts[sheet].contains(QString("page %1 of 5").arg(page)),
                          c.sheets[sheet].contains(page))
                    << "sheet " << sheet + 1 << ", page " << page;
    }
}

// Through the PDF device the print thread leaves an unreadable page out; the save says so too.
TEST_F(PdfOutputTest, PdfDeviceSaveSaysWhatThePrintLeftOut)
{
    pages.SetPagesPerSheet(2);
    host.Printers = {spooler::PdfPrinterName};
    RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "UseMSPDF", true);
    ASSERT_TRUE(QFile::remove(pages.GetPage(1)->EmfFile()));
    const QString target = dir.filePath("device-left-out.pdf");
    QList<bool> saved;
    output.SavePDF(target, true, [&](bool ok) { saved << ok; });
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    host.PrintThread.join();
    EXPECT_EQ(saved, QList<bool>{true});
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text, "Pages left out of the PDF because they could not be read: 1");
    EXPECT_EQ(host.Created, QList<bool>{true});
    EXPECT_EQ(output.SheetCount(), 2);
    EXPECT_EQ(pdfPageCount(target), 2);
}

// Composed sheets take the job's paper: an A4 job gives A4 sheets also while the product's queue
// is set to US Letter; a job that names no paper takes the queue's.
TEST_F(PdfOutputTest, ComposedSheetsTakeTheJobsPaper)
{
    CupsServer& server = CupsServer::shared();
    server.setQueueOption(CupsServer::OwnQueue, "media-default=na_letter_8.5x11in");
    const auto restore = qScopeGuard([&server] {
        server.setQueueOption(CupsServer::OwnQueue, "media-default=iso_a4_210x297mm");
        spooler::ResetPrinterStore();
    });
    spooler::ResetPrinterStore();
    pages.SetPagesPerSheet(2);
    const struct {
        const char* name;
        int width, length; // the job's paper, 0.1 mm
        double w, h;       // the landscape sheet in points
    } cases[] = {
        {"A4 job", 2100, 2970, 841.9, 595.3},
        {"no paper named", 0, 0, 792.0, 612.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pages.SetPaperWidth(c.width);
        pages.SetPaperLength(c.length);
        const QString target = dir.filePath(QString("paper-%1.pdf").arg(c.width));
        ASSERT_TRUE(output.SavePDF(target, false));
        ASSERT_EQ(pdfPageCount(target), 3);
        const QSizeF size = pdfPageSize(target, 1);
        EXPECT_NEAR(size.width(), c.w, 1.0);
        EXPECT_NEAR(size.height(), c.h, 1.0);
    }
}

namespace {

/// A page whose whole drawing is one blue square, upright or landscape, on A4 at 300 dpi.
QString squarePage(const QString& AFile, bool ALandscape)
{
    const int w = ALandscape ? 3508 : 2480, h = ALandscape ? 2480 : 3508;
    gdi::HDC ref = gdi::CreateInfoDC(w, h, 300, 300);
    const gdi::RECT frame{0, 0, ALandscape ? 29700 : 21000, ALandscape ? 21000 : 29700};
    gdi::HDC dc = gdi::CreateEnhMetaFileW(ref, AFile, &frame, QString());
    gdi::HBRUSH blue = gdi::CreateSolidBrush(0xFF0000); // COLORREF 0x00BBGGRR
    const gdi::RECT square{w / 2 - 600, h / 2 - 600, w / 2 + 600, h / 2 + 600};
    gdi::FillRect(dc, &square, blue);
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(dc));
    gdi::DeleteObject(blue);
    gdi::DeleteDC(ref);
    return AFile;
}

/// The bounding box of the blue pixels of an image region.
QRect blueBox(const QImage& AImage, const QRect& ARegion)
{
    QRect box;
    for (int y = ARegion.top(); y <= ARegion.bottom(); ++y)
        for (int x = ARegion.left(); x <= ARegion.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            if (c.blue() > 180 && c.red() < 90 && c.green() < 90)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

// On a composed sheet a page of the other orientation is turned as printing turns it, and no
// page is ever stretched more one way than the other: its square stays square.
TEST_F(PdfOutputTest, ComposedPagesKeepTheirProportions)
{
    for (const int perSheet : {2, 4}) {
        SCOPED_TRACE(perSheet);
        QTemporaryDir jobDir;
        TLumePageList list;
        list.Add(poPortrait, 300, 300)->SetEmfFile(squarePage(jobDir.filePath("p1.emf"), false));
        list.Add(poLandscape, 300, 300)->SetEmfFile(squarePage(jobDir.filePath("p2.emf"), true));
        list.SetPagesPerSheet(perSheet);
        list.SetPaperWidth(2100);
        list.SetPaperLength(2970);
        TFakeHost fake;
        const QString none;
        TPdfOutput pdf(fake, list, none);
        pdf.SetConverterPath(binPath("riruro"));
        const QString target = jobDir.filePath("out.pdf");
        ASSERT_TRUE(pdf.SavePDF(target, false));
        ASSERT_EQ(pdfPageCount(target), 1);
        const QImage sheet = pdfRenderPage(target, 1, 50);
        ASSERT_FALSE(sheet.isNull());
        // The cells: side by side on the landscape 2-up sheet, the top row of the 4-up one.
        const QRect first = perSheet == 2 ? QRect(0, 0, sheet.width() / 2, sheet.height())
                                          : QRect(0, 0, sheet.width() / 2, sheet.height() / 2);
        const QRect second = first.translated(sheet.width() / 2, 0);
        for (const QRect& cell : {first, second}) {
            const QRect box = blueBox(sheet, cell);
            ASSERT_FALSE(box.isEmpty());
            EXPECT_NEAR(double(box.width()) / box.height(), 1.0, 0.06)
                << box.width() << "x" << box.height();
            // Centred in its cell.
            EXPECT_NEAR(box.center().x(), cell.center().x(), cell.width() * 0.05);
            EXPECT_NEAR(box.center().y(), cell.center().y(), cell.height() * 0.05);
        }
        // Both pages at the same scale: the landscape page was turned, not shrunk to fit.
        EXPECT_NEAR(blueBox(sheet, first).width(), blueBox(sheet, second).width(), 3);
    }
}

// The printer side's PDF is copied exactly when the job goes out as it came in; a changed job
// is made from that PDF's pages; a job without one (or with pages that need redrawing) is
// converted from its EMF pages.
TEST_F(PdfOutputTest, ReadyMadePdfOnlyForAnUnchangedJob)
{
    struct Case {
        const char* name;
        std::function<void(PdfOutputTest&)> change;
        bool copied;
        int pdfPages;
        bool fromReadyMade; // the ready-made PDF's text is in the result
    };
    const Case cases[] = {
        {"unchanged", [](PdfOutputTest&) {}, true, 5, true},
        {"two to a sheet", [](PdfOutputTest& t) { t.pages.SetPagesPerSheet(2); }, false, 3, true},
        {"a page switched off", [](PdfOutputTest& t) { t.pages.GetPage(1)->SetDeleted(true); },
         false, 4, true},
        {"ready-made PDF gone", [](PdfOutputTest& t) { QFile::remove(t.readyMade); }, false, 5,
         false},
        {"no ready-made PDF", [](PdfOutputTest& t) { t.readyMade.clear(); }, false, 5, false},
        {"two to a sheet, PdfNup off",
         [](PdfOutputTest& t) {
             t.pages.SetPagesPerSheet(2);
             RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "PdfNup", false);
         },
         false, 5, true},
        // Last: a page's mark is never cleared.
        {"pages need redrawing", [](PdfOutputTest& t) { t.pages.GetPage(0)->MarkEmfNeedsProcessing(); },
         false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages.SetPagesPerSheet(1);
        for (int i = 0; i < pages.Count(); ++i)
            pages.GetPage(i)->SetDeleted(false);
        RegWriteBool(reg::HKEY_CURRENT_USER, kKey, "PdfNup", true);
        readyMade = makeReadyMadePdf();
        QFile ready(readyMade);
        ASSERT_TRUE(ready.open(QIODevice::ReadOnly));
        const QByteArray readyBytes = ready.readAll();
        c.change(*this);
        const QString target = dir.filePath(QString("out-%1.pdf").arg(c.name).replace(' ', '_'));
        host.Tracked.clear();
        ASSERT_TRUE(output.SavePDF(target, false));
        EXPECT_EQ(host.Tracked, QList<bool>{true});
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll() == readyBytes, c.copied);
        EXPECT_EQ(pdfPageCount(target), c.pdfPages);
        const QStringList texts = pdfPageTexts(target);
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts[0].contains("Driver page 1"), c.fromReadyMade);
        EXPECT_TRUE(host.Messages.empty());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

// A target that another program holds, that is a folder, or whose folder is missing: the
// save's message, the old file untouched, nothing half-written beside it, no temporary files
// left, and the caller hears of the failure.
TEST_F(PdfOutputTest, RefusedTargetsLeaveNoPartialFile)
{
    struct Case {
        const char* name;
        bool readyMadeRoute;
        enum { Locked, Folder, MissingFolder } kind;
        QString title;   // of the message box, empty for the program's caption
        QString text;    // part of its text
        bool finished;   // the finish procedure ran (with false)
    };
    const Case cases[] = {
        {"converter, locked", false, Case::Locked, "Save PDF", "being used by another process", false},
        {"converter, folder", false, Case::Folder, "Save PDF", "Is a directory", false},
        {"converter, no folder", false, Case::MissingFolder, "", "Error saving PDF (22)\r\nNo such file", true},
        {"copy, locked", true, Case::Locked, "", "Error saving PDF (32)\r\nThe process cannot access", true},
        {"copy, folder", true, Case::Folder, "", "Error saving PDF (21)\r\nIs a directory", true},
        {"copy, no folder", true, Case::MissingFolder, "", "Error saving PDF (2)\r\nNo such file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readyMade = c.readyMadeRoute ? makeReadyMadePdf() : QString();
        QTemporaryDir targetDir;
        QString target = targetDir.filePath("report.pdf");
        int lockFd = -1;
        if (c.kind == Case::Locked) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("OLD");
            old.close();
            lockFd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
            ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        } else if (c.kind == Case::Folder) {
            ASSERT_TRUE(QDir().mkpath(target));
        } else {
            target = targetDir.filePath("missing/report.pdf");
        }
        host.Messages.clear();
        host.Tracked.clear();
        QList<bool> saved;
        EXPECT_FALSE(output.SavePDF(target, false, [&](bool ok) { saved << ok; }));
        if (lockFd >= 0)
            ::close(lockFd);
        EXPECT_EQ(saved, QList<bool>{false});
        EXPECT_EQ(host.Tracked, c.finished ? QList<bool>{false} : QList<bool>{});
        ASSERT_EQ(host.Messages.size(), 1u);
        EXPECT_EQ(host.Messages[0].Title, c.title);
        EXPECT_TRUE(host.Messages[0].Text.contains(c.text)) << host.Messages[0].Text.toStdString();
        if (c.kind == Case::Locked) {
            EXPECT_TRUE(host.Messages[0].Text.startsWith('"' + target + '"') || c.readyMadeRoute);
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), QByteArray("OLD"));
        }
        const QStringList expected =
            c.kind == Case::MissingFolder ? QStringList{} : QStringList{"report.pdf"};
        EXPECT_EQ(QDir(targetDir.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  expected);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        EXPECT_EQ(host.Begun, host.Ended);
    }
}

// Without the converter program nothing is converted and the user is told to reinstall.
TEST_F(PdfOutputTest, MissingConverter)
{
    output.SetConverterPath(dir.filePath("nowhere/riruro"));
    QList<bool> saved;
    EXPECT_FALSE(output.SavePDF(dir.filePath("x.pdf"), true, [&](bool ok) { saved << ok; }));
    EXPECT_EQ(saved, QList<bool>{false});
    EXPECT_TRUE(host.Created.isEmpty());
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text, "Error: riruro.exe not found.\r\n\r\nPlease try to re-install "
                                     "Tallowick Printer.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.pdf")));
}

TEST(MakePdfFileName, FromTitles)
{
    struct Case {
        QString title, folder;
        bool unicode;
        QString expected;
    };
    const Case cases[] = {
        {"Report.docx", "", true, "Report.pdf"},
        {"Report", "", true, "Report.pdf"},
        {"Report.PDF", "", true, "Report.pdf"},
        {"Page 1. Introduction", "", true, "Page 1. Introduction"},
        {"archive.tar.gz", "", true, "archive.tar.pdf"},
        {"", "", true, "Untitled.pdf"},
        {".pdf", "", true, "Untitled.pdf"},
        {"...", "", true, "Untitled.pdf"},
        {" . ", "", true, "Untitled.pdf"},
        {"a\\b/c:d*e?f\"g<h>i|j.txt", "", true, "a_b_c_d_e_f_g_h_i_j.pdf"},
        {"line\nbreak\ttab", "", true, "line_break_tab.pdf"},
        {"../../etc/passwd", "", true, ".._..pdf"},
        {"Report.docx", "/tmp/Tallowick Printer", true, "/tmp/Tallowick Printer/Report.pdf"},
        {"Report.docx", "/tmp/", true, "/tmp/Report.pdf"},
        {"Überblick €5 – 日本語", "", true, "Überblick €5 – 日本語.pdf"},
        {"Überblick €5 – 日本語", "", false, "Überblick €5 – ???.pdf"},
        {"emoji 😀", "", false, "emoji ?.pdf"},
        {QString(300, QChar(0x65E5)), "", true, QString(83, QChar(0x65E5)) + ".pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakePdfFileName(c.title, c.folder, c.unicode), c.expected)
            << "title: " << c.title.toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Glyph-index text on composed sheets

namespace {

// A page whose words are recorded as glyph indexes of DejaVu Sans (as many applications print),
// one run per word, and one run of digits, which the letter map does not cover.
bool glyphIndexPage(const QString& Path)
{
    gdi::HDC ref = gdi::CreateInfoDC(2480, 3508, 300, 300);
    const gdi::RECT frame{0, 0, 21000, 29700};
    gdi::HDC dc = gdi::CreateEnhMetaFileW(ref, Path, &frame, QString());
    if (!dc)
        return false;
    gdi::LOGFONTW lf;
    lf.lfHeight = -100;
    lf.lfWeight = 400;
    const char16_t face[] = u"DejaVu Sans";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    gdi::HFONT font = gdi::CreateFontIndirectW(&lf);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, 0x000080);
    auto run = [&](int X, int Y, const QString& Text) {
        std::vector<gdi::WORD> glyphs(size_t(Text.size()));
        gdi::GetGlyphIndicesW(dc, reinterpret_cast<const gdi::WCHAR*>(Text.utf16()), int(Text.size()),
                              glyphs.data(), 0);
        std::vector<gdi::WCHAR> units(glyphs.begin(), glyphs.end());
        const std::vector<int> dx(units.size(), 62);
        gdi::ExtTextOutW(dc, X, Y, gdi::ETO_GLYPH_INDEX, nullptr, units.data(), gdi::UINT(units.size()), dx.data());
    };
    run(200, 400, "Searchable");
    run(1000, 400, "office");
    run(1600, 400, "2026");
    gdi::SelectObject(dc, old);
    gdi::HENHMETAFILE emf = gdi::CloseEnhMetaFile(dc);
    gdi::DeleteObject(font);
    gdi::DeleteDC(ref);
    if (!emf)
        return false;
    gdi::DeleteEnhMetaFile(emf);
    return true;
}

} // namespace

TEST_F(PdfOutputTest, GlyphIndexTextOfComposedSheetsIsSearchable)
{
    TLumePage* page = pages.GetPage(1);
    ASSERT_TRUE(glyphIndexPage(page->EmfFile()));
    page->MarkEmfNeedsProcessing(); // as the thumbnail's analysis finds it
    for (const bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "converting" : "not converting");
        ConvertGlyphIndexes = convert;
        const QString target = dir.filePath(convert ? "glyphs.pdf" : "plain.pdf");
        ASSERT_TRUE(output.SavePDF(target, false));
        ConvertGlyphIndexes = true;
        ASSERT_EQ(pdfPageCount(target), 5);
        const QString text = pdfPageTexts(target).value(1);
        EXPECT_EQ(text.contains("Searchable"), convert) << text.toStdString();
        EXPECT_EQ(text.contains("office"), convert) << text.toStdString();
        if (convert)
            EXPECT_FALSE(text.contains("2026")) << "a run with unmapped glyphs becomes outlines";
        // The digits are drawn all the same, in the text colour: some dark red where they stand
        // (from x 1600, below y 400 at 300 dpi, the top of the text; here at 100 dpi).
        const QImage img = pdfRenderPage(target, 2, 100).convertToFormat(QImage::Format_RGB32);
        int marks = 0;
        for (int y = 133; y < 175 && y < img.height(); ++y)
            for (int x = 530; x < 640 && x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                marks += qRed(p) > 60 && qGreen(p) < 60 && qBlue(p) < 60;
            }
        EXPECT_GT(marks, 30);
    }
}

namespace {

/// A page with a red alpha-blended picture (as pages from the queue carry them) and red text.
QString picturePage(const QString& AFile)
{
    const int w = 2480, h = 3508;
    gdi::HDC ref = gdi::CreateInfoDC(w, h, 300, 300);
    const gdi::RECT frame{0, 0, 21000, 29700};
    gdi::HDC dc = gdi::CreateEnhMetaFileW(ref, AFile, &frame, QString());
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(qRgba(230, 20, 20, 255));
    gdi::BLENDFUNCTION bf;
    bf.AlphaFormat = gdi::AC_SRC_ALPHA;
    gdi::AlphaBlendImage(dc, 300, 600, 1800, 1400, picture, 0, 0, 8, 8, bf);
    gdi::HFONT font = gdi::CreateFontW(-200, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    gdi::SelectObject(dc, font);
    gdi::SetTextColor(dc, 0x0000FF);
    gdi::TextOutW(dc, 300, 300, reinterpret_cast<const gdi::WCHAR*>(u"Red"), 3);
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(dc));
    gdi::DeleteObject(font);
    gdi::DeleteDC(ref);
    return AFile;
}

} // namespace

// Grayscale and ink saving reach a PDF made from the EMF pages as they reach the printer:
// pictures and text lose their colour or lighten, one or two pages a sheet.
TEST_F(PdfOutputTest, ColourSwitchesReachTheSavedPdf)
{
    const struct {
        const char* what;
        TColorSettings colors;
        int perSheet;
        bool anyColour;
        int darkestMin;
    } cases[] = {
        {"as printed", {100, false}, 1, true, 0},
        {"grayscale", {100, true}, 1, false, 0},
        {"grayscale two up", {100, true}, 2, false, 0},
        {"high ink saving", {50, false}, 1, true, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir jobDir;
        TLumePageList list;
        for (int i = 0; i < 2; ++i)
            list.Add(poPortrait, 300, 300)
                ->SetEmfFile(picturePage(jobDir.filePath(QString("p%1.emf").arg(i))));
        list.SetPagesPerSheet(c.perSheet);
        list.SetPaperWidth(2100);
        list.SetPaperLength(2970);
        TFakeHost fake;
        fake.Colors = c.colors;
        // A job without a PDF of its own: its EMF pages are played through the filter.
        const QString own;
        TPdfOutput pdf(fake, list, own);
        pdf.SetConverterPath(binPath("riruro"));
        const QString target = jobDir.filePath("out.pdf");
        ASSERT_TRUE(pdf.SavePDF(target, false));
        const QImage sheet = pdfRenderPage(target, 1, 30);
        ASSERT_FALSE(sheet.isNull());
        bool colour = false;
        int darkest = 255;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x) {
                const QColor p(sheet.pixel(x, y));
                colour = colour || std::max({std::abs(p.red() - p.green()),
                                             std::abs(p.green() - p.blue()),
                                             std::abs(p.red() - p.blue())}) > 8;
                darkest = std::min({darkest, p.red(), p.green(), p.blue()});
            }
        EXPECT_EQ(colour, c.anyColour);
        EXPECT_GE(darkest, c.darkestMin);
        if (c.colors.Grayscale) {
            EXPECT_NE(QColor(sheet.pixel(sheet.width() / 4, sheet.height() / 4)), QColor(Qt::white))
                << "the picture is there";
        }
    }
}

namespace {

/// Pearson correlation of the gray values of two images of the same size.
double correlation(const QImage& A, const QImage& B)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const int n = A.width() * A.height();
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const double a = qGray(A.pixel(x, y)), b = qGray(B.pixel(x, y));
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0;
}

/// The largest difference between the channels of any pixel (0: the image is gray).
int saturation(const QImage& AImage)
{
    int most = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x) {
            const QColor p(AImage.pixel(x, y));
            most = std::max({most, std::abs(p.red() - p.green()), std::abs(p.green() - p.blue()),
                             std::abs(p.red() - p.blue())});
        }
    return most;
}

} // namespace

// A changed job that brought its own PDF is saved from that PDF's pages: every page in every
// cell of 2 and 4 a sheet looks as it does alone, pages switched off are left out, its text
// stays searchable, the colour switches apply, and the file stays near the original's size.
TEST_F(PdfOutputTest, ChangedJobsAreMadeFromTheirOwnPdf)
{
    const QString own = dir.filePath("job/own.pdf");
    ASSERT_TRUE(tw::test::MakeWriterPdf(own, {5, true, 3}));
    const qint64 ownSize = QFileInfo(own).size();
    const struct {
        const char* what;
        int perSheet;
        QList<int> off; // page numbers from 1
        TColorSettings colors;
        QList<QList<int>> sheets; // page numbers on each sheet
    } cases[] = {
        {"two up", 2, {}, {100, false}, {{1, 2}, {3, 4}, {5}}},
        {"four up, page 2 off", 4, {2}, {100, false}, {{1, 3, 4, 5}}},
        {"page 3 off", 1, {3}, {100, false}, {{1}, {2}, {4}, {5}}},
        {"grayscale", 1, {}, {100, true}, {{1}, {2}, {3}, {4}, {5}}},
        {"grayscale two up", 2, {4}, {100, true}, {{1, 2}, {3, 5}}},
        {"high ink saving four up", 4, {}, {50, false}, {{1, 2, 3, 4}, {5}}},
    };
    std::vector<QImage> alone;
    for (int n = 1; n <= 5; ++n)
        alone.push_back(pdfRenderPage(own, n, 30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < pages.Count(); ++i)
            pages.GetPage(i)->SetDeleted(c.off.contains(i + 1));
        pages.SetPagesPerSheet(c.perSheet);
        pages.SetPaperWidth(2100);
        pages.SetPaperLength(2970);
        host.Colors = c.colors;
        readyMade = own;
        const QString target = dir.filePath(QString(c.what) + ".pdf");
        ASSERT_TRUE(output.SavePDF(target, false));
        EXPECT_EQ(output.SheetCount(), c.sheets.size());
        ASSERT_EQ(pdfPageCount(target), c.sheets.size());
        EXPECT_LT(QFileInfo(target).size(), 2 * ownSize);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        const QStringList texts = pdfPageTexts(target);
        for (int s = 0; s < c.sheets.size(); ++s) {
            SCOPED_TRACE(s + 1);
            QStringList want;
            for (int n : c.sheets[s])
                want << QString("Heading %1").arg(n) << QString("Caption %1").arg(n)
                     << QString("Cell 3.3 of page %1").arg(n);
            for (const QString& w : want)
                EXPECT_TRUE(texts.value(s).contains(w)) << w.toStdString();
            for (int n = 1; n <= 5; ++n)
                if (!c.sheets[s].contains(n))
                    EXPECT_FALSE(texts.value(s).contains(QString("Heading %1").arg(n)));

            const QImage sheet = pdfRenderPage(target, s + 1, 30);
            ASSERT_FALSE(sheet.isNull());
            if (c.colors.Grayscale)
                EXPECT_LE(saturation(sheet), 2);
            if (c.colors.InkLevel < 100) {
                int darkest = 255;
                for (int y = 0; y < sheet.height(); ++y)
                    for (int x = 0; x < sheet.width(); ++x)
                        darkest = std::min(darkest, qGray(sheet.pixel(x, y)));
                EXPECT_GE(darkest, 120);
            }
            if (NeedsColorTransform(c.colors))
                continue;
            // Each cell against the page alone.
            const int per = c.perSheet;
            for (int k = 0; k < c.sheets[s].size(); ++k) {
                QRect cell = sheet.rect();
                if (per == 2)
                    cell = QRect(k * sheet.width() / 2, 0, sheet.width() / 2, sheet.height());
                else if (per == 4)
                    cell = QRect((k % 2) * sheet.width() / 2, (k / 2) * sheet.height() / 2,
                                 sheet.width() / 2, sheet.height() / 2);
                const QImage& page = alone[size_t(c.sheets[s][k] - 1)];
                const QImage scaled = sheet.copy(cell).scaled(page.size(), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation);
                EXPECT_GT(correlation(scaled, page), 0.85) << "cell " << k + 1;
            }
        }
    }
}
