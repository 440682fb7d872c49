// The printer object and the printer choice against a private cupsd: the list without the own
// queue, the automatic choice, capabilities and defaults turned into control states, the
// settings block across re-listing, documents to a queue and to a port file.
#include "output/U_MyPrinter.h"
#include "output/U_OutputEvents.h"
#include "output/U_PrinterList.h"

#include "services/CupsServer.h"
#include "services/PdfProbe.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <cups/cups.h>

#include <gtest/gtest.h>

using namespace spooler;
using tw::test::CupsServer;

namespace {

class PrinterListTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override { ResetPrinterStore(); }
};

void drawPage(TMyPrinter& p, const QString& text)
{
    QPainter* c = p.Canvas();
    ASSERT_NE(c, nullptr);
    QFont font("DejaVu Sans");
    font.setPixelSize(p.Area().dpiY / 3);
    c->setFont(font);
    c->drawText(QPoint(p.PageWidth() / 4, p.PageHeight() / 2), text);
}

} // namespace

TEST_F(PrinterListTest, ExcludedNames)
{
    const struct {
        const char* name;
        bool excluded;
    } cases[] = {
        {"Microsoft XPS Document Writer", true}, {"Send To OneNote 2016", true},
        {"Microsoft Office Document Image Writer", true}, {"fax", true},
        {"Print to PDF", true}, {"WebEx Document Loader", true}, {"ColorLaser", false},
        {"OneNote", false}, {"Faxless Laser", true}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExcludedPrinter(c.name), c.excluded) << c.name;
}

TEST_F(PrinterListTest, ListAndAutomaticChoice)
{
    TMyPrinter printer;
    EXPECT_TRUE(printer.Printers().contains("Tallowick"));
    EXPECT_TRUE(printer.Printers().contains(PdfPrinterName));

    const struct {
        const char* asked;
        const char* selected;
        bool result;
    } cases[] = {
        {"", "ColorLaser", true},          // the server's default
        {"monolaser", "MonoLaser", true},  // found without regard to case
        {"Print to PDF", "ColorLaser", false}, // the PDF device is for the PDF path only
        {"Gone Printer", "ColorLaser", false}, // not installed: the automatic choice, False
        {"Tallowick", "ColorLaser", false},    // the own queue is never a target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        TPrinterChooser chooser(printer);
        EXPECT_EQ(chooser.LoadPrinters(c.asked, false), c.result);
        EXPECT_EQ(chooser.Items, (QStringList{"ColorLaser", "MonoLaser"}));
        EXPECT_TRUE(chooser.fTwPrinterFound);
        ASSERT_GE(chooser.ItemIndex, 0);
        EXPECT_EQ(chooser.Items[chooser.ItemIndex], c.selected);
        EXPECT_EQ(printer.ActivePrinter(), c.selected);
        EXPECT_TRUE(chooser.Controls.PrintEnabled);
        EXPECT_TRUE(chooser.Controls.PrinterSettingsEnabled);
        EXPECT_TRUE(chooser.Warnings.isEmpty()) << chooser.Warnings.join('\n').toStdString();
    }
}

// A default printer that is excluded gives way to the first listed one that is not.
TEST_F(PrinterListTest, ExcludedDefaultGivesWay)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Alpha_Fax", "tw-mono-simplex.ppd", "fax.pdf");
    server.setDefault("Alpha_Fax");
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    const bool result = chooser.LoadPrinters("", false);
    server.setDefault(CupsServer::ColorQueue);
    server.deleteQueue("Alpha_Fax");
    EXPECT_TRUE(result);
    ASSERT_EQ(chooser.Items.value(0), "Alpha_Fax");
    EXPECT_EQ(chooser.Items.value(chooser.ItemIndex), "ColorLaser");
}

TEST_F(PrinterListTest, CapabilitiesDriveTheControls)
{
    TMyPrinter printer;
    const struct {
        const char* printer;
        double copies;
        bool duplexVisible, grayscaleEnabled, collateSupported, collateEnabled;
    } cases[] = {
        {"ColorLaser", 1, true, true, true, false},
        {"ColorLaser", 3, true, true, true, true},
        {"MonoLaser", 3, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.printer << " " << c.copies);
        TPrinterChooser chooser(printer);
        chooser.Controls.Copies = c.copies;
        chooser.Controls.Duplex = true;
        ASSERT_TRUE(chooser.LoadPrinters(c.printer, false));
        EXPECT_EQ(chooser.Controls.DuplexVisible, c.duplexVisible);
        EXPECT_EQ(chooser.Controls.FlipOnVisible, c.duplexVisible);
        EXPECT_EQ(chooser.Controls.GrayscaleEnabled, c.grayscaleEnabled);
        EXPECT_EQ(chooser.fCollateSupported, c.collateSupported);
        EXPECT_EQ(chooser.Controls.CollateEnabled, c.collateEnabled);
        EXPECT_TRUE(chooser.Controls.CopiesEnabled);
        EXPECT_LE(chooser.Controls.CopiesMax, 100);
        EXPECT_GT(chooser.Controls.CopiesMax, 1);
    }
}

// "Respect printer's default settings": a queue that defaults to 3 monochrome copies turns
// grayscale on and sets the copies, unless the list is reloaded for a print.
TEST_F(PrinterListTest, DriverDefaults)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Defaults", "tw-color-duplex.ppd", "defaults.pdf");
    server.setQueueOption("Defaults", "copies-default=3");
    server.setQueueOption("Defaults", "print-color-mode-default=monochrome");
    TMyPrinter printer;
    const struct {
        bool respect, ignore;
        double copies;
        bool grayscale;
    } cases[] = {
        {true, false, 3, true},
        {true, true, 1, false},
        {false, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.respect << c.ignore);
        ResetPrinterStore();
        TPrinterChooser chooser(printer);
        chooser.RespectPrinterDefaults = c.respect;
        ASSERT_TRUE(chooser.LoadPrinters("Defaults", c.ignore));
        EXPECT_FALSE(chooser.fIgnorePrinterDefaults);
        EXPECT_EQ(chooser.Controls.Copies, c.copies);
        EXPECT_EQ(chooser.Controls.Grayscale, c.grayscale);
    }
    server.deleteQueue("Defaults");
}

// Driver-specific bins (DMBIN_USER and above) do not carry over to another printer.
TEST_F(PrinterListTest, DriverBinsStayWithTheirPrinter)
{
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    chooser.fDefaultSource = 260;
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    EXPECT_EQ(chooser.fDefaultSource, 260);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", true));
    EXPECT_EQ(chooser.fDefaultSource, 260);
    ASSERT_TRUE(chooser.LoadPrinters("MonoLaser", false));
    EXPECT_EQ(chooser.fDefaultSource, 0);

    chooser.fDefaultSource = DMBIN_MANUAL;
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    EXPECT_EQ(chooser.fDefaultSource, DMBIN_MANUAL);
}

// A printer that went away after it was listed cannot be made active: the selection goes back
// to the last good one with the message, and nothing else changes.
TEST_F(PrinterListTest, VanishedPrinterCannotBeSelected)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Brief", "tw-mono-simplex.ppd", "brief.pdf");
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    const int good = chooser.ItemIndex;
    server.deleteQueue("Brief");
    ResetPrinterStore();
    chooser.ItemIndex = int(chooser.Items.indexOf("Brief"));
    ASSERT_GE(chooser.ItemIndex, 0);
    chooser.cbPrinterChange();
    EXPECT_EQ(chooser.ItemIndex, good);
    EXPECT_EQ(printer.ActivePrinter(), "ColorLaser");
    ASSERT_EQ(chooser.Warnings.size(), 1);
    EXPECT_TRUE(chooser.Warnings[0].startsWith("Error selecting printer \"Brief\": "))
        << chooser.Warnings[0].toStdString();
    EXPECT_TRUE(chooser.Warnings[0].endsWith("\r\nTry again later or use a different printer."));

    EXPECT_THROW(printer.SetActivePrinter("Brief"), EPrinter);
    EXPECT_THROW(printer.SetPrinterIndex(printer.Count()), EPrinter);
}

TEST_F(PrinterListTest, ChoicesIntoAndOutOfTheBlock)
{
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    const uint32_t all = DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_COLOR | DM_DUPLEX |
                         DM_DEFAULTSOURCE | DM_PAPERSIZE;
    const struct {
        uint32_t fields;
        bool landscape, collate, grayscale, duplex, longEdge;
        double copies;
        int16_t orientation, collateOut, color, duplexOut, copiesOut;
    } cases[] = {
        {all, true, true, true, true, true, 2.6, 2, 1, 1, 2, 3},
        {all, false, false, false, true, false, 1, 1, 0, 2, 3, 1},
        {all, false, false, false, false, true, 1, 1, 0, 2, 1, 1},
        // Fields the driver does not announce stay as they are.
        {DM_COPIES, true, true, true, true, true, 4, 9, 9, 9, 9, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fields << " " << c.copies);
        chooser.Controls.Landscape = c.landscape;
        chooser.Controls.Collate = c.collate;
        chooser.Controls.Grayscale = c.grayscale;
        chooser.Controls.Duplex = c.duplex;
        chooser.Controls.FlipOnLongEdge = c.longEdge;
        chooser.Controls.Copies = c.copies;
        chooser.fDefaultSource = DMBIN_MANUAL;
        chooser.fPaperSize = DMPAPER_A4;
        DEVMODE dm;
        dm.dmFields = c.fields;
        dm.dmOrientation = dm.dmCollate = dm.dmColor = dm.dmDuplex = 9;
        chooser.WriteChoices(dm);
        EXPECT_EQ(dm.dmOrientation, c.orientation);
        EXPECT_EQ(dm.dmCollate, c.collateOut);
        EXPECT_EQ(dm.dmColor, c.color);
        EXPECT_EQ(dm.dmDuplex, c.duplexOut);
        EXPECT_EQ(dm.dmCopies, c.copiesOut);
        if (c.fields & DM_DEFAULTSOURCE) {
            EXPECT_EQ(dm.dmDefaultSource, DMBIN_MANUAL);
            EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
        }
    }

    // Read back: what an accepted dialog returns becomes the controls' state.
    DEVMODE back;
    back.dmFields = all;
    back.dmCopies = 5;
    back.dmCollate = 1;
    back.dmColor = DMCOLOR_MONOCHROME;
    back.dmDuplex = DMDUP_HORIZONTAL;
    back.dmDefaultSource = DMBIN_LOWER;
    back.dmPaperSize = DMPAPER_LETTER;
    chooser.ReadChoices(back);
    EXPECT_EQ(chooser.Controls.Copies, 5);
    EXPECT_TRUE(chooser.Controls.CollateEnabled);
    EXPECT_TRUE(chooser.Controls.Collate);
    EXPECT_TRUE(chooser.Controls.Grayscale);
    EXPECT_TRUE(chooser.Controls.Duplex);
    EXPECT_FALSE(chooser.Controls.FlipOnLongEdge);
    EXPECT_EQ(chooser.fDefaultSource, DMBIN_LOWER);
    EXPECT_EQ(chooser.fPaperSize, DMPAPER_LETTER);
}

// The block the user chose stays with the printer across the re-listing before each print.
TEST_F(PrinterListTest, BlockSurvivesReListing)
{
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    DEVMODE dm = printer.DevMode();
    dm.dmDuplex = DMDUP_HORIZONTAL;
    dm.dmFields |= DM_DUPLEX;
    printer.SetDevMode(dm);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", true));
    EXPECT_EQ(printer.DevMode().dmDuplex, DMDUP_HORIZONTAL);
}

TEST_F(PrinterListTest, DocumentsOfThePrinterObject)
{
    CupsServer& server = CupsServer::shared();
    QTemporaryDir dir;
    TMyPrinter printer;
    printer.SetActivePrinter("ColorLaser");

    // A document to the queue: title, copies and orientation of the printer object.
    printer.SetTitle("object document");
    printer.SetCopies(2);
    printer.SetOrientation(DMORIENT_LANDSCAPE);
    printer.BeginDoc();
    ASSERT_TRUE(printer.Printing());
    ASSERT_NE(printer.Handle(), nullptr);
    EXPECT_EQ(gdi::GetDeviceCaps(printer.Handle(), gdi::PHYSICALOFFSETX), GetPhysicalOffsetX(printer));
    EXPECT_EQ(gdi::GetDeviceCaps(printer.Handle(), gdi::PHYSICALWIDTH), GetPhysicalWidth(printer));
    EXPECT_EQ(GetRightMargin(printer),
              GetPhysicalWidth(printer) - GetPhysicalOffsetX(printer) - printer.PageWidth());
    EXPECT_GT(printer.PageWidth(), printer.PageHeight());
    drawPage(printer, "Sheet 1");
    printer.NewPage();
    drawPage(printer, "Sheet 2");
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    const int job = printer.LastJobId();
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job), int(IPP_JSTATE_COMPLETED));
    const auto attrs = server.jobAttributes(job);
    EXPECT_EQ(attrs.value("job-name"), "object document");
    EXPECT_EQ(attrs.value("copies"), "2");
    EXPECT_EQ(attrs.value("orientation-requested"), "landscape");

    // Aborted: nothing reaches the queue.
    const auto before = server.jobIds("ColorLaser");
    printer.BeginDoc();
    drawPage(printer, "never");
    printer.Abort();
    EXPECT_TRUE(printer.Aborted());
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.Handle(), nullptr);
    EXPECT_EQ(server.jobIds("ColorLaser"), before);

    // A port file: the document is written there and not submitted.
    const QString file = dir.filePath("port.pdf");
    QString dev, driver, port;
    DEVMODE dm;
    printer.GetPrinter(dev, driver, port, dm);
    printer.SetPrinter(dev, driver, file, dm);
    EXPECT_EQ(printer.OutputFile(), file);
    printer.SetCopies(1);
    printer.BeginDoc();
    drawPage(printer, "Port output");
    printer.EndDoc();
    EXPECT_EQ(server.jobIds("ColorLaser"), before);
    EXPECT_EQ(tw::test::pdfPageTexts(file), QStringList{"Port output"});
    // Another printer made active sends its documents to its own port again.
    printer.SetActivePrinter("MonoLaser");
    EXPECT_TRUE(printer.OutputFile().isEmpty());

    // The PDF device needs a file.
    printer.SetActivePrinter(PdfPrinterName);
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    EXPECT_FALSE(printer.Printing());
}

// The properties dialog: the window's choices go into the printer's block first; an accepted
// dialog's choices come back into the controls; a cancelled one changes no control, and the
// choices written first stay in the block.
TEST_F(PrinterListTest, PropertiesDialog)
{
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    ASSERT_TRUE(chooser.LoadPrinters("ColorLaser", false));
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        chooser.Controls.Copies = 3;
        chooser.Controls.Grayscale = true;
        chooser.Controls.Duplex = true;
        chooser.Controls.FlipOnLongEdge = true;
        chooser.UpdateCollateControl();
        // The dialog changes the two-sided setting to the short edge and is then closed.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* duplex = dialog->findChild<QComboBox*>("cbDuplex");
            ASSERT_NE(duplex, nullptr);
            for (int i = 0; i < duplex->count(); ++i)
                if (duplex->itemData(i).toInt() == DMDUP_HORIZONTAL)
                    duplex->setCurrentIndex(i);
            accept ? dialog->accept() : dialog->reject();
        });
        EXPECT_EQ(chooser.ShowPrinterProperties(nullptr), accept);
        const DEVMODE dm = printer.DevMode();
        EXPECT_EQ(dm.dmCopies, 3);
        EXPECT_EQ(dm.dmColor, DMCOLOR_MONOCHROME);
        EXPECT_EQ(dm.dmDuplex, accept ? DMDUP_HORIZONTAL : DMDUP_VERTICAL);
        EXPECT_TRUE(chooser.Controls.Duplex);
        EXPECT_EQ(chooser.Controls.FlipOnLongEdge, !accept);
        EXPECT_TRUE(chooser.Controls.Grayscale);
        EXPECT_EQ(chooser.Controls.Copies, 3);
    }
    chooser.ItemIndex = -1;
    EXPECT_FALSE(chooser.ShowPrinterProperties(nullptr));
    EXPECT_EQ(chooser.Warnings.value(0), "Please select a printer.");
}

// Only the product's own printer installed: nothing to offer, the own printer is recognised,
// printing is off and "NoPrinterFound" is reported.
TEST_F(PrinterListTest, OnlyTheOwnPrinter)
{
    CupsServer& server = CupsServer::shared();
    QStringList events;
    OutputEvents().TrackEvent = [&](const QString& a, const QString& l, int v) {
        events << QString("%1/%2/%3").arg(a, l).arg(v);
    };
    server.deleteQueue(CupsServer::ColorQueue);
    server.deleteQueue(CupsServer::MonoQueue);
    TMyPrinter printer;
    TPrinterChooser chooser(printer);
    const bool result = chooser.LoadPrinters("", false);
    server.addQueue(CupsServer::ColorQueue, "tw-color-duplex.ppd", "color.pdf");
    server.addQueue(CupsServer::MonoQueue, "tw-mono-simplex.ppd", "mono.pdf");
    server.setDefault(CupsServer::ColorQueue);
    OutputEvents().TrackEvent = nullptr;

    EXPECT_FALSE(result);
    EXPECT_TRUE(chooser.Items.isEmpty());
    EXPECT_EQ(chooser.ItemIndex, -1);
    EXPECT_TRUE(chooser.fTwPrinterFound);
    EXPECT_FALSE(chooser.Controls.PrintEnabled);
    EXPECT_FALSE(chooser.Controls.PrinterSettingsEnabled);
    EXPECT_EQ(events, QStringList{"Error/NoPrinterFound/0"});
}
