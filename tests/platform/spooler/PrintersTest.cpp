// Printers, capabilities, settings blocks and the properties dialog against a private cupsd.
#include "platform/spooler/PrinterDialog.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace spooler;
using tw::test::CupsServer;

namespace {

class PrintersTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override { ResetPrinterStore(); }
};

const PRINTER_INFO* find(const std::vector<PRINTER_INFO>& list, const QString& name)
{
    for (const PRINTER_INFO& p : list)
        if (p.pPrinterName == name)
            return &p;
    return nullptr;
}

} // namespace

TEST(OwnPrinterName, FormsOfTheOwnQueue)
{
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"Tallowick", true},
        {"TALLOWICK", true},
        {"\\\\office-pc\\Tallowick", true},
        {"office-pc/Tallowick", true},
        {"ipp://office-pc/printers/Tallowick", true},
        {"Tallowick@office-pc", true},
        {"Tallowick/draft", true},
        {"Tallowick2", false},
        {"My Tallowick", false},
        {"TallowickLaser", false},
        {"ColorLaser", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnPrinterName(c.name), c.own) << c.name;
}

TEST_F(PrintersTest, ListsQueuesWithTheOwnOneFlaggedAndNotOffered)
{
    Result error;
    const auto list = EnumPrinters(&error);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    const PRINTER_INFO* own = find(list, CupsServer::OwnQueue);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isOwn);
    const PRINTER_INFO* color = find(list, CupsServer::ColorQueue);
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->isDefault);
    EXPECT_FALSE(color->isOwn);
    EXPECT_EQ(color->Status, PRINTER_STATE_IDLE);
    EXPECT_TRUE(color->pPortName.startsWith("file://"));
    const PRINTER_INFO* pdf = find(list, PdfPrinterName);
    ASSERT_NE(pdf, nullptr);
    EXPECT_TRUE(pdf->isFileDevice);

    EXPECT_EQ(ListOutputPrinters(),
              (QStringList{CupsServer::ColorQueue, CupsServer::MonoQueue, PdfPrinterName}));
    EXPECT_EQ(ListOutputPrinters(nullptr, false),
              (QStringList{CupsServer::ColorQueue, CupsServer::MonoQueue}));
    EXPECT_EQ(GetDefaultPrinterName(), CupsServer::ColorQueue);
}

TEST_F(PrintersTest, CapabilitiesPerQueue)
{
    const struct {
        const char* printer;
        bool manyCopies, collate, color, duplex;
        std::vector<int16_t> papers;
        std::vector<int16_t> bins;
        uint32_t fieldsOn, fieldsOff;
    } cases[] = {
        {"ColorLaser", true, true, true, true,
         {DMPAPER_A4, DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A3},
         {DMBIN_USER, DMBIN_USER + 1, DMBIN_MANUAL},
         DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_DEFAULTSOURCE, 0},
        {"MonoLaser", true, true, false, false, {DMPAPER_LETTER, DMPAPER_A4}, {},
         DM_COLLATE, DM_COLOR | DM_DUPLEX | DM_DEFAULTSOURCE},
        {"Print to PDF", false, false, true, false, {}, {}, DM_COLOR,
         DM_DUPLEX | DM_COLLATE | DM_DEFAULTSOURCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        Result error;
        const auto caps = GetPrinterCaps(c.printer, &error);
        ASSERT_TRUE(caps) << error.message.toStdString();
        EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_COPIES) > 1, c.manyCopies);
        EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_COLLATE), c.collate ? 1 : 0);
        EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_COLORDEVICE), c.color ? 1 : 0);
        EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_DUPLEX), c.duplex ? 1 : 0);
        EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_BINS), int(c.bins.size()));
        for (int16_t paper : c.papers)
            EXPECT_NE(caps->findPaper(paper), nullptr) << "paper " << paper;
        if (!c.papers.empty()) {
            EXPECT_EQ(DeviceCapabilities(c.printer, {}, DC_PAPERS), int(c.papers.size()));
        }
        for (size_t i = 0; i < c.bins.size(); ++i)
            EXPECT_EQ(caps->bins[i].id, c.bins[i]) << caps->bins[i].keyword.toStdString();

        const DEVMODE dm = GetDefaultDevMode(c.printer);
        EXPECT_EQ(dm.dmFields & c.fieldsOn, c.fieldsOn) << DevModeFieldNames(dm.dmFields).toStdString();
        EXPECT_EQ(dm.dmFields & c.fieldsOff, 0u) << DevModeFieldNames(dm.dmFields).toStdString();
        // The block's paper is the printer's default paper.
        const PaperInfo* paper = caps->findPaper(dm.dmPaperSize);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(paper->media, caps->defaultMedia);
        EXPECT_EQ(dm.dmPaperWidth, paper->widthTenthsMm);
    }
    EXPECT_EQ(DeviceCapabilities("NoSuchPrinter", {}, DC_COPIES), -1);
}

// The default paper is the queue's own (its media-default), not libcups's US Letter fallback:
// the program's own queue sets the paper of composed PDF sheets.
TEST_F(PrintersTest, DefaultPaperIsTheQueuesOwn)
{
    CupsServer& server = CupsServer::shared();
    for (const char* queue : {CupsServer::OwnQueue, CupsServer::ColorQueue, CupsServer::MonoQueue}) {
        SCOPED_TRACE(queue);
        const QString expected = server.printerAttributes(queue).value("media-default");
        ASSERT_FALSE(expected.isEmpty());
        const auto caps = GetPrinterCaps(queue);
        ASSERT_TRUE(caps);
        EXPECT_EQ(caps->defaultMedia, expected);
        const DEVMODE dm = GetDefaultDevMode(queue);
        const PaperInfo* paper = caps->findPaperByMedia(expected);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(dm.dmPaperWidth, paper->widthTenthsMm);
        EXPECT_EQ(dm.dmPaperLength, paper->lengthTenthsMm);
    }
    // Both ways round: whichever paper the queue is set to is the one read; the queue's own
    // paper comes last, so the other tests find it as it was.
    const bool a4 = server.printerAttributes(CupsServer::OwnQueue).value("media-default").startsWith("iso_a4");
    for (const char* size : {a4 ? "Letter" : "A4", a4 ? "A4" : "Letter"}) {
        SCOPED_TRACE(size);
        server.setQueueOption(CupsServer::OwnQueue, QStringLiteral("PageSize=%1").arg(size));
        ResetPrinterStore();
        const QString expected = server.printerAttributes(CupsServer::OwnQueue).value("media-default");
        const auto caps = GetPrinterCaps(CupsServer::OwnQueue);
        ASSERT_TRUE(caps);
        EXPECT_EQ(caps->defaultMedia, expected);
        EXPECT_TRUE(expected.startsWith(QString(size) == "A4" ? "iso_a4" : "na_letter"))
            << expected.toStdString();
    }
}

TEST_F(PrintersTest, PaperNamesAndSizes)
{
    const auto caps = GetPrinterCaps(CupsServer::ColorQueue);
    ASSERT_TRUE(caps);
    const struct {
        int16_t id;
        const char* name;
        const char* media;
        int width, length;
    } cases[] = {
        {DMPAPER_A4, "A4", "iso_a4_210x297mm", 2100, 2970},
        {DMPAPER_LETTER, "Letter", "na_letter_8.5x11in", 2159, 2794},
        {DMPAPER_LEGAL, "Legal", "na_legal_8.5x14in", 2159, 3556},
        {DMPAPER_A3, "A3", "iso_a3_297x420mm", 2970, 4200},
    };
    for (const auto& c : cases) {
        const PaperInfo* p = caps->findPaper(c.id);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->media, c.media);
        // PPD sizes are whole points: a tenth of a millimetre either way.
        EXPECT_NEAR(p->widthTenthsMm, c.width, 2) << c.name;
        EXPECT_NEAR(p->lengthTenthsMm, c.length, 2) << c.name;
        EXPECT_EQ(p->left, 423) << c.name; // 12 pt
    }
}

TEST_F(PrintersTest, PrintableAreaFollowsPaperOrientationAndResolution)
{
    const auto caps = GetPrinterCaps(CupsServer::ColorQueue);
    ASSERT_TRUE(caps);
    // Expected from the PPD: A4 is 595 x 842 pt, Letter 612 x 792 pt, 12 pt unprintable margins.
    const struct {
        int16_t paper, orientation, dpi;
        double widthPt, heightPt;
    } cases[] = {
        {DMPAPER_A4, DMORIENT_PORTRAIT, 600, 595, 842},
        {DMPAPER_A4, DMORIENT_LANDSCAPE, 600, 842, 595},
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, 300, 612, 792},
        {DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300, 792, 612},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << "/" << c.orientation << "/" << c.dpi);
        DEVMODE dm = GetDefaultDevMode(CupsServer::ColorQueue);
        dm.dmPaperSize = c.paper;
        dm.dmOrientation = c.orientation;
        dm.dmPrintQuality = dm.dmYResolution = c.dpi;
        const PrintableArea a = GetPrintableArea(*caps, dm);
        auto dots = [&](double pt) { return pt * c.dpi / 72.0; };
        EXPECT_EQ(GetDeviceCaps(a, LOGPIXELSX), c.dpi);
        EXPECT_NEAR(GetDeviceCaps(a, PHYSICALWIDTH), dots(c.widthPt), 2);
        EXPECT_NEAR(GetDeviceCaps(a, PHYSICALHEIGHT), dots(c.heightPt), 2);
        EXPECT_NEAR(GetDeviceCaps(a, PHYSICALOFFSETX), dots(12), 1);
        EXPECT_NEAR(GetDeviceCaps(a, PHYSICALOFFSETY), dots(12), 1);
        EXPECT_NEAR(GetDeviceCaps(a, HORZRES), dots(c.widthPt - 24), 2);
        EXPECT_NEAR(GetDeviceCaps(a, VERTRES), dots(c.heightPt - 24), 2);
        EXPECT_NEAR(a.rightMargin(), dots(12), 2);
        EXPECT_NEAR(a.bottomMargin(), dots(12), 2);
    }
}

TEST_F(PrintersTest, ChosenSettingsSurviveRelisting)
{
    DEVMODE dm = GetPrinterDevMode(CupsServer::ColorQueue);
    dm.dmCopies = 3;
    dm.dmDuplex = DMDUP_HORIZONTAL;
    dm.dmColor = DMCOLOR_MONOCHROME;
    dm.dmDefaultSource = DMBIN_USER + 1;
    ASSERT_TRUE(SetPrinterDevMode(CupsServer::ColorQueue, dm));
    EnumPrinters();
    ListOutputPrinters();
    // Case does not matter to CUPS, nor to the store.
    const DEVMODE back = GetPrinterDevMode("colorlaser");
    EXPECT_EQ(back.dmCopies, 3);
    EXPECT_EQ(back.dmDuplex, DMDUP_HORIZONTAL);
    EXPECT_EQ(back.dmColor, DMCOLOR_MONOCHROME);
    EXPECT_EQ(back.dmDefaultSource, DMBIN_USER + 1);
    // The driver's defaults are not the chosen settings.
    DEVMODE defaults;
    EXPECT_EQ(DocumentProperties(nullptr, CupsServer::ColorQueue, &defaults, nullptr, DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(defaults.dmCopies, 1);
    EXPECT_EQ(defaults.dmDuplex, DMDUP_SIMPLEX);
}

TEST_F(PrintersTest, BlockKeepsOnlyWhatThePrinterSupports)
{
    DEVMODE dm = GetPrinterDevMode(CupsServer::MonoQueue);
    dm.dmFields |= DM_DUPLEX | DM_COLOR;
    dm.dmDuplex = DMDUP_VERTICAL;
    dm.dmColor = DMCOLOR_COLOR;
    dm.dmCopies = 30000;
    ASSERT_TRUE(SetPrinterDevMode(CupsServer::MonoQueue, dm));
    const DEVMODE back = GetPrinterDevMode(CupsServer::MonoQueue);
    EXPECT_EQ(back.dmFields & (DM_DUPLEX | DM_COLOR), 0u);
    EXPECT_EQ(back.dmDuplex, DMDUP_SIMPLEX);
    EXPECT_EQ(back.dmCopies, DeviceCapabilities(CupsServer::MonoQueue, {}, DC_COPIES));
    EXPECT_FALSE(SetPrinterDevMode("NoSuchPrinter", dm));
}

TEST_F(PrintersTest, VanishedPrinterIsNoLongerKnown)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Passing", "tw-mono-simplex.ppd", "passing.pdf");
    ASSERT_TRUE(GetPrinterCaps("Passing"));
    server.deleteQueue("Passing");
    const auto list = EnumPrinters();
    EXPECT_EQ(find(list, "Passing"), nullptr);
    Result error;
    EXPECT_FALSE(GetPrinterCaps("Passing", &error));
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(error.message.isEmpty());
}

TEST_F(PrintersTest, PropertiesDialogEditsTheBlockOnlyWhenAccepted)
{
    const DEVMODE start = GetPrinterDevMode(CupsServer::ColorQueue);
    const struct {
        bool accept;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        DEVMODE dm = start;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* duplex = dialog->findChild<QComboBox*>("cbDuplex");
            auto* color = dialog->findChild<QComboBox*>("cbColor");
            auto* source = dialog->findChild<QComboBox*>("cbSource");
            auto* paper = dialog->findChild<QComboBox*>("cbPaper");
            auto* copies = dialog->findChild<QSpinBox*>("sbCopies");
            auto* collate = dialog->findChild<QCheckBox*>("ckCollate");
            ASSERT_TRUE(duplex && color && source && paper && copies && collate);
            duplex->setCurrentIndex(duplex->findData(int(DMDUP_VERTICAL)));
            color->setCurrentIndex(color->findData(int(DMCOLOR_MONOCHROME)));
            source->setCurrentIndex(source->findData(int(DMBIN_MANUAL)));
            paper->setCurrentIndex(paper->findData(int(DMPAPER_A3)));
            copies->setValue(4);
            collate->setChecked(false);
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        const bool accepted = ShowPrinterProperties(nullptr, CupsServer::ColorQueue, dm);
        EXPECT_EQ(accepted, c.accept);
        if (!c.accept) {
            EXPECT_EQ(dm, start);
            continue;
        }
        EXPECT_EQ(dm.dmDuplex, DMDUP_VERTICAL);
        EXPECT_EQ(dm.dmColor, DMCOLOR_MONOCHROME);
        EXPECT_EQ(dm.dmDefaultSource, DMBIN_MANUAL);
        EXPECT_EQ(dm.dmPaperSize, DMPAPER_A3);
        EXPECT_NEAR(dm.dmPaperLength, 4200, 2);
        EXPECT_EQ(dm.dmCopies, 4);
        EXPECT_EQ(dm.dmCollate, DMCOLLATE_FALSE);
    }
}

TEST_F(PrintersTest, DialogOffersOnlyWhatTheMonoPrinterHas)
{
    const auto caps = GetPrinterCaps(CupsServer::MonoQueue);
    ASSERT_TRUE(caps);
    TPrinterPropertiesDialog dialog(nullptr, *caps, GetPrinterDevMode(CupsServer::MonoQueue));
    EXPECT_EQ(dialog.findChild<QComboBox*>("cbDuplex"), nullptr);
    EXPECT_EQ(dialog.findChild<QComboBox*>("cbColor"), nullptr);
    EXPECT_EQ(dialog.findChild<QComboBox*>("cbSource"), nullptr);
    ASSERT_NE(dialog.findChild<QComboBox*>("cbPaper"), nullptr);
    EXPECT_EQ(dialog.findChild<QComboBox*>("cbPaper")->count(), 2);
}

// Every option `lpoptions -p QUEUE -l` lists (the *OpenUI options of the queue's PPD; lpoptions
// itself finds no printer URI on a server that listens on a socket only) can be set in the
// dialog: on a row of its own, or on the block's row for it; and what is chosen there lands
// in the block's driver part.
TEST_F(PrintersTest, DialogOffersEveryOptionOfTheQueue)
{
    QFile ppdFile(QStringLiteral(TW_TEST_SERVICES_DIR) + "/tw-color-duplex.ppd");
    ASSERT_TRUE(ppdFile.open(QIODevice::ReadOnly));
    QStringList keywords;
    static const QRegularExpression openUi(R"(^\*OpenUI \*([A-Za-z0-9]+)[/:])");
    for (const QString& line : QString::fromLatin1(ppdFile.readAll()).split('\n'))
        if (const auto m = openUi.match(line); m.hasMatch())
            keywords << m.captured(1);
    ASSERT_GE(keywords.size(), 8) << keywords.join(' ').toStdString();
    ASSERT_TRUE(keywords.contains("MediaType"));
    const QMap<QString, QString> ownRow = {{"PageSize", "cbPaper"},     {"PageRegion", "cbPaper"},
                                          {"InputSlot", "cbSource"},   {"Duplex", "cbDuplex"},
                                          {"ColorModel", "cbColor"}};

    const auto caps = GetPrinterCaps(CupsServer::ColorQueue);
    ASSERT_TRUE(caps);
    DEVMODE dm = GetPrinterDevMode(CupsServer::ColorQueue);
    TPrinterPropertiesDialog dialog(nullptr, *caps, dm);
    for (const QString& k : keywords) {
        const QString name = ownRow.value(k, "cbOption_" + k);
        EXPECT_NE(dialog.findChild<QComboBox*>(name), nullptr) << k.toStdString();
    }
    if (const QString shot = qEnvironmentVariable("TW_SPOOLER_SHOTS"); !shot.isEmpty()) {
        dialog.show();
        dialog.grab().save(shot + "/printer-properties.png");
    }
    auto* media = dialog.findChild<QComboBox*>("cbOption_MediaType");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->currentData().toString(), "Plain"); // the queue's default
    EXPECT_EQ(media->itemText(media->findData("Glossy")), "Glossy Photo Paper");
    media->setCurrentIndex(media->findData("Glossy"));
    const DEVMODE chosen = dialog.devMode();
    EXPECT_EQ(chosen.dmDriverExtra,
              (std::vector<std::pair<QString, QString>>{{"MediaType", "Glossy"}}));
    // Kept with the printer; a value the printer does not offer is not.
    ASSERT_TRUE(SetPrinterDevMode(CupsServer::ColorQueue, chosen));
    EXPECT_EQ(GetPrinterDevMode(CupsServer::ColorQueue).dmDriverExtra, chosen.dmDriverExtra);
    DEVMODE bogus = chosen;
    bogus.dmDriverExtra = {{"MediaType", "Cardboard"}, {"NoSuchOption", "x"}};
    ASSERT_TRUE(SetPrinterDevMode(CupsServer::ColorQueue, bogus));
    EXPECT_TRUE(GetPrinterDevMode(CupsServer::ColorQueue).dmDriverExtra.empty());
}
