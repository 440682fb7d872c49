// Sheet geometry: the cells of 1, 2 and 4 pages per sheet, the turn of a page into its cell,
// and sheet metafiles recorded against the product's own queue of a private cupsd.
#include "spool/U_EmfSheets.h"

#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace gdi;
using tw::test::CupsServer;

namespace {

std::string str(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST(SheetGeometry, CellsOfTheSheet)
{
    const RECT sheet{0, 0, 2000, 3000};
    const RECT odd{0, 0, 2001, 3001};
    // A printer's physical page: it starts left of and above the printable area's origin.
    const RECT physical{-50, -60, 2050, 3060};
    const struct {
        RECT sheet;
        int pages;
        bool landscape;
        int pos;
        RECT want;
    } cases[] = {
        {sheet, 1, false, 1, {0, 0, 2000, 3000}},
        {sheet, 1, true, 3, {0, 0, 2000, 3000}},
        {sheet, 2, false, 1, {0, 0, 2000, 1499}},
        {sheet, 2, false, 2, {0, 1501, 2000, 3000}},
        {sheet, 2, true, 1, {0, 0, 999, 3000}},
        {sheet, 2, true, 2, {1001, 0, 2000, 3000}},
        {sheet, 2, false, 3, {0, 0, 0, 0}},
        {sheet, 2, true, 0, {0, 0, 0, 0}},
        {sheet, 4, false, 1, {0, 0, 999, 1499}},
        {sheet, 4, false, 2, {1001, 0, 2000, 1499}},
        {sheet, 4, true, 3, {0, 1501, 999, 3000}},
        {sheet, 4, false, 4, {1001, 1501, 2000, 3000}},
        {sheet, 4, false, 5, {0, 0, 0, 0}},
        {odd, 2, true, 1, {0, 0, 999, 3001}},
        {odd, 2, true, 2, {1001, 0, 2001, 3001}},
        {odd, 4, false, 4, {1001, 1501, 2001, 3001}},
        // W = 2100, H = 3120: the middle is at -50 + 1050 = 1000 and -60 + 1560 = 1500, and
        // no cell reaches past the sheet's right or bottom edge.
        {physical, 1, false, 1, {-50, -60, 2050, 3060}},
        {physical, 2, false, 1, {-50, -60, 2050, 1499}},
        {physical, 2, false, 2, {-50, 1501, 2050, 3060}},
        {physical, 2, true, 2, {1001, -60, 2050, 3060}},
        {physical, 4, false, 1, {-50, -60, 999, 1499}},
        {physical, 4, false, 4, {1001, 1501, 2050, 3060}},
    };
    for (const auto& c : cases) {
        RECT r{1, 2, 3, 4};
        GetSubPageRect(c.pages, c.landscape, c.pos, c.sheet, r);
        EXPECT_TRUE(same(r, c.want)) << c.pages << " pages, landscape " << c.landscape
                                     << ", position " << c.pos << " of " << str(c.sheet)
                                     << ": " << str(r) << ", want " << str(c.want);
    }
}

TEST(SheetGeometry, OtherPagesPerSheetAreRefused)
{
    for (int pages : {0, 3, 6, 9, 16, -1}) {
        RECT r{};
        try {
            GetSubPageRect(pages, false, 1, RECT{0, 0, 100, 100}, r);
            ADD_FAILURE() << pages << " pages per sheet accepted";
        } catch (const ESheetLayoutError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "EmfToCanvas: Invalid PagesPerSheet (" + std::to_string(pages) + ")");
        }
    }
}

TEST(SheetGeometry, SwapRectAxes)
{
    RECT r{10, 20, 110, 220};
    RECT d{};
    SwapRectAxes(r, d);
    EXPECT_TRUE(same(d, RECT{20, 10, 220, 110})) << str(d);
    SwapRectAxes(r, r);
    EXPECT_TRUE(same(r, RECT{20, 10, 220, 110})) << str(r);
}

// A page played into the swapped cell on a DC turned by -90 degrees lands exactly on the cell,
// wherever the cell lies: at the origin, in the lower half of a 2-up sheet, or on the physical
// page with its negative offsets.
TEST(SheetGeometry, TurnedPageFillsItsCell)
{
    const RECT cells[] = {
        {0, 0, 999, 3000},
        {0, 1501, 2000, 3000},
        {-50, -60, 2050, 1499},
        {1001, 1501, 2050, 3060},
    };
    HDC dc = CreateInfoDC(2100, 3200, 300, 300);
    ASSERT_NE(dc, nullptr);
    for (const RECT& cell : cells) {
        SCOPED_TRACE(str(cell));
        RECT play{};
        SwapRectAxes(cell, play);
        SetRotation(dc, 0, cell.top + cell.bottom, -90);
        EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);
        POINT corners[] = {{play.left, play.top},
                           {play.right, play.top},
                           {play.left, play.bottom},
                           {play.right, play.bottom}};
        ASSERT_TRUE(LPtoDP(dc, corners, 4));
        LONG minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
        for (const POINT& p : corners) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        EXPECT_EQ(minX, cell.left);
        EXPECT_EQ(maxX, cell.right);
        EXPECT_EQ(minY, cell.top);
        EXPECT_EQ(maxY, cell.bottom);
        // The page's top-left corner goes to the cell's bottom-left: turned, not mirrored.
        EXPECT_EQ(corners[0].x, cell.left);
        EXPECT_EQ(corners[0].y, cell.bottom);
    }
    SetRotation(dc, 0, 0, 0);
    XFORM xf;
    ASSERT_TRUE(GetWorldTransform(dc, &xf));
    EXPECT_EQ(xf.eM11, 1.0f);
    EXPECT_EQ(xf.eM12, 0.0f);
    EXPECT_EQ(xf.eM21, 0.0f);
    EXPECT_EQ(xf.eM22, 1.0f);
    EXPECT_EQ(xf.eDx, 0.0f);
    EXPECT_EQ(xf.eDy, 0.0f);
    DeleteDC(dc);
}

// What is drawn, not only where the corners go: a portrait page with a mark in its top-left
// corner, turned into a landscape cell of an image, covers the cell and puts the mark at the
// cell's bottom-left.
TEST(SheetGeometry, TurnedPageIsDrawnInItsCell)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("page.emf");
    {
        HDC ref = CreateInfoDC(200, 300, 100, 100);
        HDC rec = CreateEnhMetaFileW(ref, file, nullptr, QString());
        ASSERT_NE(rec, nullptr);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 200, 300};
        RECT mark{0, 0, 50, 50};
        FillRect(rec, &all, black);
        FillRect(rec, &mark, red);
        HENHMETAFILE emf = CloseEnhMetaFile(rec);
        ASSERT_NE(emf, nullptr);
        DeleteEnhMetaFile(emf);
        DeleteObject(black);
        DeleteObject(red);
        DeleteDC(ref);
    }
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    HDC dc = CreateImageDC(&image);
    ASSERT_NE(dc, nullptr);
    const RECT cell{20, 201, 320, 401 - 2}; // the lower half of a 2-up portrait sheet
    RECT play{};
    SwapRectAxes(cell, play);
    SetRotation(dc, 0, cell.top + cell.bottom, -90);
    HENHMETAFILE emf = GetEnhMetaFileW(file);
    ASSERT_NE(emf, nullptr);
    ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &play));
    DeleteEnhMetaFile(emf);
    DeleteDC(dc);

    auto inked = [&](int x, int y) { return QColor(image.pixel(x, y)) != QColor(Qt::white); };
    EXPECT_TRUE(inked(cell.left + 5, cell.top + 5));
    EXPECT_TRUE(inked(cell.right - 5, cell.bottom - 5));
    EXPECT_FALSE(inked(cell.left - 5, cell.top + 50));
    EXPECT_FALSE(inked(cell.right + 5, cell.top + 50));
    EXPECT_FALSE(inked(cell.left + 50, cell.top - 5));
    // The mark: a quarter of the page's width from its top-left corner, which lies at the
    // cell's bottom-left after the turn.
    EXPECT_EQ(QColor(image.pixel(cell.left + 10, cell.bottom - 10)), QColor(Qt::red));
    EXPECT_NE(QColor(image.pixel(cell.right - 10, cell.top + 10)), QColor(Qt::red));
    EXPECT_NE(QColor(image.pixel(cell.left + 10, cell.top + 10)), QColor(Qt::red));
}

class PrinterEmf : public testing::Test {
protected:
    static void SetUpTestSuite() { CupsServer::shared(); }
    void SetUp() override { spooler::ResetPrinterStore(); }
    QTemporaryDir dir;
};

// The frame is the own queue's default paper as oriented; the device is the whole sheet at the
// page's resolution (the queue's default, 600 dpi, when the page gives none).
TEST_F(PrinterEmf, FrameAndDeviceFollowTheOwnQueue)
{
    const auto caps = spooler::GetPrinterCaps(CupsServer::OwnQueue);
    ASSERT_TRUE(caps);
    const spooler::PaperInfo* paper = caps->findPaperByMedia(caps->defaultMedia);
    ASSERT_NE(paper, nullptr) << caps->defaultMedia.toStdString();
    const LONG w = paper->widthTenthsMm, l = paper->lengthTenthsMm;
    auto px = [](LONG tenthsMm, int dpi) { return LONG(std::lround(tenthsMm / 254.0 * dpi)); };
    const struct {
        int orientation, xres, yres;
        LONG frameW, frameH; // 0.01 mm
        LONG devW, devH;     // pixels
    } cases[] = {
        {1, 300, 300, w * 10, l * 10, px(w, 300), px(l, 300)},
        {2, 300, 300, l * 10, w * 10, px(l, 300), px(w, 300)},
        {1, 600, 600, w * 10, l * 10, px(w, 600), px(l, 600)},
        {2, 0, 0, l * 10, w * 10, px(l, 600), px(w, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.xres);
        const QString file = dir.filePath(QString("sheet%1-%2.emf").arg(c.orientation).arg(c.xres));
        QString error;
        HDC dc = CreatePrinterEmf(file, QString(), c.orientation, c.xres, c.yres, &error);
        ASSERT_NE(dc, nullptr) << error.toStdString();
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.devW);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.devH);
        RECT r{100, 100, 400, 400};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, b);
        ASSERT_TRUE(FreePrinterEmf(dc));
        DeleteObject(b);
        HENHMETAFILE emf = GetEnhMetaFileW(file);
        ASSERT_NE(emf, nullptr) << GetLastEmfError().toStdString();
        ENHMETAHEADER h{};
        ASSERT_GT(GetEnhMetaFileHeader(emf, sizeof h, &h), 0u);
        EXPECT_EQ(h.rclFrame.left, 0);
        EXPECT_EQ(h.rclFrame.top, 0);
        EXPECT_EQ(h.rclFrame.right, c.frameW);
        EXPECT_EQ(h.rclFrame.bottom, c.frameH);
        EXPECT_EQ(h.szlDevice.cx, c.devW);
        EXPECT_EQ(h.szlDevice.cy, c.devH);
        DeleteEnhMetaFile(emf);
    }
    EXPECT_FALSE(FreePrinterEmf(nullptr));
}

// A sheet that cannot be made says why; nothing is quietly left out.
TEST_F(PrinterEmf, FailuresAreReported)
{
    QString error;
    // A file that cannot be written fails at the start or at the end, never silently.
    HDC bad = CreatePrinterEmf(dir.filePath("no/such/folder/sheet.emf"), QString(), 1, 300, 300,
                               &error);
    if (bad)
        EXPECT_FALSE(FreePrinterEmf(bad));
    else
        EXPECT_FALSE(error.isEmpty());

    CupsServer& server = CupsServer::shared();
    server.deleteQueue(CupsServer::OwnQueue);
    spooler::ResetPrinterStore();
    error.clear();
    HDC dc = CreatePrinterEmf(dir.filePath("sheet.emf"), QString(), 1, 300, 300, &error);
    server.addQueue(CupsServer::OwnQueue, "tw-color-duplex.ppd", "/dev/null");
    EXPECT_EQ(dc, nullptr);
    EXPECT_TRUE(error.contains("Tallowick")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("sheet.emf")));
}
