// Recording and playing metafiles: pages drawn through the recording device context, played
// back to images and probed at the places where things were drawn.

#include "platform/gdi/Dib.h"
#include "platform/gdi/Emf.h"
#include "support/RawEmf.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QFontDatabase>
#include <QRawFont>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <map>
#include <set>

using namespace gdi;

namespace {

// An A4 page at 300 dpi as reference device; rendered at half size, so one image pixel is two
// logical units in MM_TEXT.
constexpr int kPageW = 2480, kPageH = 3508;
constexpr int kImageW = 1240;

struct Page {
    HDC ref = nullptr;
    HDC dc = nullptr;
    Page()
    {
        ref = CreateInfoDC(kPageW, kPageH, 300, 300);
        RECT frame{0, 0, 21000, 29700};
        dc = CreateEnhMetaFileW(ref, QString(), &frame, QStringLiteral("twp\0test\0\0"));
    }
    HENHMETAFILE close()
    {
        HENHMETAFILE emf = CloseEnhMetaFile(dc);
        DeleteDC(ref);
        dc = nullptr;
        return emf;
    }
};

QRgb at(const QImage& img, double lx, double ly, double scale = 0.5)
{
    return img.pixel(int(lx * scale), int(ly * scale)) & 0xFFFFFF;
}

bool near(QRgb a, QRgb b, int tol = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

/// Dark pixels (sum of channels below 300) inside a logical rectangle of the image.
int darkIn(const QImage& img, QRect logical, double scale = 0.5)
{
    QRect r(int(logical.left() * scale), int(logical.top() * scale), int(logical.width() * scale),
            int(logical.height() * scale));
    r = r.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb p = img.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) < 300)
                ++n;
        }
    return n;
}

HFONT arial(int height, int weight = FW_NORMAL)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    const char16_t face[] = u"Arial";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
}

void fillRect(HDC dc, COLORREF c, int l, int t, int r, int b)
{
    HBRUSH br = CreateSolidBrush(c);
    HGDIOBJ oldB = SelectObject(dc, br);
    HGDIOBJ oldP = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, l, t, r, b);
    SelectObject(dc, oldB);
    SelectObject(dc, oldP);
    DeleteObject(br);
}

/// Draws the test page: every case leaves marks whose colours the probes below check.
void drawTestPage(HDC dc)
{
    // Filled rectangle with a black border 8 units wide.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    HPEN border = CreatePen(PS_SOLID, 8, RGB(0, 0, 0));
    SelectObject(dc, border);
    Rectangle(dc, 100, 100, 500, 400);
    DeleteObject(border);
    // Ellipse: the corner of its box stays white.
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, blue);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 600, 100, 1000, 400);
    // Triangle.
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, green);
    POINT tri[3] = {{1100, 400}, {1500, 400}, {1300, 100}};
    Polygon(dc, tri, 3);
    // A thick geometric line.
    HPEN thick = CreatePen(PS_SOLID, 20, RGB(0, 0, 0));
    SelectObject(dc, thick);
    MoveToEx(dc, 100, 600, nullptr);
    LineTo(dc, 1000, 600);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(thick);
    // A clipped fill: only the part inside the clip rectangle shows.
    SaveDC(dc);
    IntersectClipRect(dc, 100, 800, 300, 1000);
    fillRect(dc, RGB(255, 0, 255), 100, 800, 600, 1000);
    RestoreDC(dc, -1);
    // After RestoreDC the clip is gone again.
    fillRect(dc, RGB(0, 200, 200), 700, 800, 900, 1000);
    // A 2x2 bottom-up DIB stretched: rows are stored bottom row first.
    {
        BITMAPINFOHEADER bih;
        bih.biWidth = 2;
        bih.biHeight = 2;
        bih.biBitCount = 24;
        // bottom row: blue, yellow; top row: red, green (BGR bytes, rows padded to 4)
        const uint8_t bits[16] = {255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
        StretchDIBits(dc, 1200, 800, 400, 400, 0, 0, 2, 2, bits,
                      reinterpret_cast<const BITMAPINFO*>(&bih), DIB_RGB_COLORS, SRCCOPY,
                      sizeof bih, sizeof bits);
    }
    // Text at its top-left corner, and at its baseline.
    HFONT f = arial(-100);
    SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    const char16_t hh[] = u"HHHH";
    ExtTextOutW(dc, 100, 1200, 0, nullptr, hh, 4, nullptr);
    SetTextAlign(dc, TA_BASELINE | TA_RIGHT);
    const char16_t h1[] = u"HH";
    ExtTextOutW(dc, 2000, 1500, 0, nullptr, h1, 2, nullptr);
    // Spacing array: two characters 400 units apart.
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    int dx[2] = {400, 400};
    ExtTextOutW(dc, 100, 1700, 0, nullptr, h1, 2, dx);
    // Spacing pairs (ETO_PDY): the second H 300 units right and 200 down.
    int dxy[4] = {300, 200, 0, 0};
    ExtTextOutW(dc, 100, 1900, ETO_PDY, nullptr, h1, 2, dxy);
    // World transform: a square moved by (1000, 1000).
    SetGraphicsMode(dc, GM_ADVANCED);
    XFORM xf;
    xf.eDx = 1000;
    xf.eDy = 1000;
    SetWorldTransform(dc, &xf);
    fillRect(dc, RGB(255, 128, 0), 100, 1000, 300, 1200);
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    // Opaque background text box.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    RECT box{1500, 2400, 2200, 2600};
    ExtTextOutW(dc, 1500, 2400, ETO_OPAQUE, &box, nullptr, 0, nullptr);
    DeleteObject(f);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // Left open on purpose: a page's unbalanced saves must not leak into what follows it.
    SaveDC(dc);
    SetMapMode(dc, MM_LOMETRIC);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(green);
}

struct Probe {
    const char* what;
    int x, y;
    QRgb color;
};

const Probe kProbes[] = {
    {"rectangle inside", 300, 250, qRgb(255, 0, 0)},
    {"rectangle border", 100, 250, qRgb(0, 0, 0)},
    {"ellipse centre", 800, 250, qRgb(0, 0, 255)},
    {"ellipse box corner", 610, 110, qRgb(255, 255, 255)},
    {"triangle", 1300, 350, qRgb(0, 160, 0)},
    {"triangle outside", 1120, 120, qRgb(255, 255, 255)},
    {"thick line", 550, 600, qRgb(0, 0, 0)},
    {"beside thick line", 550, 640, qRgb(255, 255, 255)},
    {"clipped fill inside", 200, 900, qRgb(255, 0, 255)},
    {"clipped fill outside", 450, 900, qRgb(255, 255, 255)},
    {"fill after restore", 800, 900, qRgb(0, 200, 200)},
    {"bitmap top left", 1300, 900, qRgb(255, 0, 0)},
    {"bitmap top right", 1500, 900, qRgb(0, 255, 0)},
    {"bitmap bottom left", 1300, 1100, qRgb(0, 0, 255)},
    {"bitmap bottom right", 1500, 1100, qRgb(255, 255, 0)},
    {"world transform", 1200, 2100, qRgb(255, 128, 0)},
    {"before world transform", 200, 1100, qRgb(255, 255, 255)},
    {"opaque text box", 1850, 2500, qRgb(255, 255, 0)},
};

class EmfRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        Page page;
        drawTestPage(page.dc);
        emf_ = page.close();
        ASSERT_NE(emf_, nullptr) << qPrintable(GetLastEmfError());
        QString err;
        image_ = RenderEmfToImage(emf_, kImageW, &err);
        ASSERT_FALSE(image_.isNull()) << qPrintable(err);
        EXPECT_TRUE(err.isEmpty()) << qPrintable(err);
    }
    void TearDown() override { DeleteEnhMetaFile(emf_); }
    HENHMETAFILE emf_ = nullptr;
    QImage image_;
};

} // namespace

TEST_F(EmfRoundTrip, HeaderDescribesThePage)
{
    ENHMETAHEADER h;
    ASSERT_EQ(GetEnhMetaFileHeader(emf_, sizeof h, &h), sizeof h);
    EXPECT_EQ(h.dSignature, ENHMETA_SIGNATURE);
    EXPECT_EQ(h.rclFrame.right, 21000);
    EXPECT_EQ(h.rclFrame.bottom, 29700);
    EXPECT_EQ(h.szlDevice.cx, kPageW);
    EXPECT_EQ(h.szlMillimeters.cx, 210);
    EXPECT_EQ(h.nBytes, GetEnhMetaFileBits(emf_, 0, nullptr));
    // The bounds hold the drawing: from the first rectangle to the opaque box.
    EXPECT_LE(h.rclBounds.left, 100);
    EXPECT_LE(h.rclBounds.top, 100);
    EXPECT_GE(h.rclBounds.right, 2199);
    EXPECT_GE(h.rclBounds.bottom, 2599);
    UINT n = GetEnhMetaFileDescriptionW(emf_, 0, nullptr);
    std::vector<WCHAR> d(n);
    ASSERT_EQ(GetEnhMetaFileDescriptionW(emf_, n, d.data()), n);
    EXPECT_EQ(QString::fromUtf16(d.data(), n), QStringLiteral("twp\0test\0\0"));
    EXPECT_EQ(image_.width(), kImageW);
    EXPECT_NEAR(image_.height(), kImageW * 297 / 210, 1);
}

TEST_F(EmfRoundTrip, ShapesColoursClipAndBitmapLandWhereDrawn)
{
    for (const Probe& p : kProbes)
        EXPECT_TRUE(near(at(image_, p.x, p.y), p.color))
            << p.what << ": got " << std::hex << at(image_, p.x, p.y) << " want " << p.color;
}

TEST_F(EmfRoundTrip, TextLandsAtItsAlignmentPoint)
{
    // TA_TOP: the capitals hang below y 1200 (cap height of a 100-unit em is about 72).
    EXPECT_GT(darkIn(image_, QRect(100, 1200, 250, 80)), 50);
    EXPECT_EQ(darkIn(image_, QRect(100, 1100, 250, 95)), 0);
    // TA_BASELINE | TA_RIGHT: glyphs stand on y 1500 and end at x 2000.
    EXPECT_GT(darkIn(image_, QRect(1850, 1430, 150, 68)), 50);
    EXPECT_EQ(darkIn(image_, QRect(1850, 1506, 150, 60)), 0);
    EXPECT_EQ(darkIn(image_, QRect(2006, 1400, 100, 100)), 0);
    // Spacing array: the second H starts 400 units after the first, nothing in between.
    EXPECT_GT(darkIn(image_, QRect(100, 1710, 80, 60)), 20);
    EXPECT_EQ(darkIn(image_, QRect(200, 1700, 290, 100)), 0);
    EXPECT_GT(darkIn(image_, QRect(500, 1710, 80, 60)), 20);
    // Spacing pairs move the second character down as well.
    EXPECT_GT(darkIn(image_, QRect(100, 1910, 80, 60)), 20);
    EXPECT_EQ(darkIn(image_, QRect(380, 1900, 120, 100)), 0);
    EXPECT_GT(darkIn(image_, QRect(400, 2110, 80, 60)), 20);
}

TEST_F(EmfRoundTrip, RecordsKeepTheirObjectHandlesConsistent)
{
    // Every selected handle was created before and not yet deleted; no handle is created twice
    // while alive; every index fits the header's handle count.
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(emf_, sizeof h, &h);
    struct Check {
        std::set<DWORD> live;
        DWORD nHandles;
        int errors = 0;
        int creates = 0;
    } c{{}, h.nHandles};
    auto proc = [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM data) -> int {
        auto* c = reinterpret_cast<Check*>(data);
        DWORD ih = r->nSize >= 12 ? r->dParm[0] : 0;
        switch (r->iType) {
        case EMR_CREATEPEN:
        case EMR_CREATEBRUSHINDIRECT:
        case EMR_EXTCREATEFONTINDIRECTW:
        case EMR_EXTCREATEPEN:
        case EMR_CREATEDIBPATTERNBRUSHPT:
            ++c->creates;
            if (ih == 0 || ih >= c->nHandles || !c->live.insert(ih).second)
                ++c->errors;
            break;
        case EMR_SELECTOBJECT:
            if (!(ih & ENHMETA_STOCK_OBJECT) && !c->live.count(ih))
                ++c->errors;
            break;
        case EMR_DELETEOBJECT:
            if (!c->live.erase(ih))
                ++c->errors;
            break;
        }
        return 1;
    };
    ASSERT_TRUE(EnumEnhMetaFile(nullptr, emf_, proc, reinterpret_cast<LPARAM>(&c), nullptr));
    EXPECT_EQ(c.errors, 0);
    EXPECT_GE(c.creates, 6);
}

TEST_F(EmfRoundTrip, PlaysIntoAnotherRecordingTwoUp)
{
    // A landscape sheet with two pages side by side, each played into its half through a
    // recording: the sheet's own objects and the pages' objects must not collide.
    HDC ref = CreateInfoDC(kPageH, kPageW, 300, 300);
    RECT frame{0, 0, 29700, 21000};
    HDC sheet = CreateEnhMetaFileW(ref, QString(), &frame, QString());
    HPEN sheetPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(sheet, sheetPen);
    RECT left{0, 0, kPageH / 2 - 1, kPageW}, right{kPageH / 2 + 1, 0, kPageH, kPageW};
    EXPECT_TRUE(PlayEnhMetaFile(sheet, emf_, &left));
    EXPECT_TRUE(PlayEnhMetaFile(sheet, emf_, &right));
    // The sheet's own pen is still selected and usable after the pages.
    MoveToEx(sheet, kPageH / 2, 0, nullptr);
    LineTo(sheet, kPageH / 2, kPageW);
    SelectObject(sheet, GetStockObject(BLACK_PEN));
    DeleteObject(sheetPen);
    HENHMETAFILE sheetEmf = CloseEnhMetaFile(sheet);
    DeleteDC(ref);
    ASSERT_NE(sheetEmf, nullptr);
    QImage img = RenderEmfToImage(sheetEmf, kPageH / 2);
    ASSERT_FALSE(img.isNull());
    // Each page is scaled into its half: page units -> sheet image pixels.
    double half = (kPageH / 2 - 1) / double(kPageW) * 0.5; // width of a half / page width
    double sy = kPageW * 0.5 / kPageH;                     // page height into sheet height
    auto probe = [&](double offsetX, int x, int y) {
        return img.pixel(int(offsetX + x * half), int(y * sy)) & 0xFFFFFF;
    };
    for (double off : {0.0, (kPageH / 2 + 1) * 0.5})
        for (const Probe& p : kProbes) {
            if (std::string(p.what).find("border") != std::string::npos ||
                std::string(p.what).find("thick") != std::string::npos)
                continue; // thin features fall between pixels at this scale
            EXPECT_TRUE(near(probe(off, p.x, p.y), p.color, 60))
                << p.what << " at half " << off << ": got " << std::hex << probe(off, p.x, p.y);
        }
    EXPECT_TRUE(near(img.pixel(kPageH / 4, 200) & 0xFFFFFF, qRgb(0, 0, 0), 120));
    DeleteEnhMetaFile(sheetEmf);
}

TEST_F(EmfRoundTrip, PlaysIntoAPdfWithTextKeptAsText)
{
    QTemporaryDir dir;
    QString path = dir.filePath("page.pdf");
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        HDC dc = CreatePdfDC(&writer);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
        RECT r{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
        EXPECT_TRUE(PlayEnhMetaFile(dc, emf_, &r));
        DeleteDC(dc);
    }
    // The page's text is real text in the PDF (fonts embedded, characters extractable).
    QProcess p;
    p.start("pdftotext", {path, "-"});
    ASSERT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("HHHH")) << qPrintable(text);
}

TEST_F(EmfRoundTrip, PlaysTurnedIntoALandscapeCell)
{
    // A portrait page turned by -90 degrees into a landscape cell, as the print path turns
    // pages whose orientation differs from the sheet's: (x, y) -> (y, H - x).
    const int W = kPageH / 2, H = kPageW / 2;
    auto turnedPlay = [&](HDC dc) {
        SetGraphicsMode(dc, GM_ADVANCED);
        XFORM xf{0, -1, 1, 0, 0, float(H)};
        ASSERT_TRUE(SetWorldTransform(dc, &xf));
        RECT cell{0, 0, H, W};
        EXPECT_TRUE(PlayEnhMetaFile(dc, emf_, &cell));
    };
    QImage direct(W, H, QImage::Format_RGB32);
    direct.fill(Qt::white);
    HDC dc = CreateImageDC(&direct);
    turnedPlay(dc);
    DeleteDC(dc);

    // The same through a recording (the PDF path's sheets), rendered afterwards.
    HDC ref = CreateInfoDC(W, H, 150, 150);
    RECT frame{0, 0, W * 2540 / 150, H * 2540 / 150};
    HDC rec = CreateEnhMetaFileW(ref, QString(), &frame, QString());
    turnedPlay(rec);
    HENHMETAFILE sheet = CloseEnhMetaFile(rec);
    DeleteDC(ref);
    ASSERT_NE(sheet, nullptr);
    QImage recorded = RenderEmfToImage(sheet, W);
    DeleteEnhMetaFile(sheet);

    for (const QImage* img : {&direct, &recorded})
        for (const Probe& p : kProbes) {
            if (std::string(p.what).find("border") != std::string::npos)
                continue;
            QRgb got = img->pixel(int(p.y * 0.5), int(H - p.x * 0.5) - 1) & 0xFFFFFF;
            EXPECT_TRUE(near(got, p.color, 60))
                << p.what << (img == &direct ? " direct" : " recorded") << ": got " << std::hex << got;
        }
}

TEST(EmfRecording, WritesTheFileAndReopensIt)
{
    QTemporaryDir dir;
    QString path = dir.filePath("page.emf");
    HDC dc = CreateEnhMetaFileW(nullptr, path, nullptr, QString());
    fillRect(dc, RGB(10, 20, 30), 10, 10, 110, 60);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    ASSERT_NE(emf, nullptr);
    DeleteEnhMetaFile(emf);
    HENHMETAFILE back = GetEnhMetaFileW(path);
    ASSERT_NE(back, nullptr) << qPrintable(GetLastEmfError());
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(back, sizeof h, &h);
    // Bounds are inclusive and a pen-less rectangle leaves out its right and bottom edge, as
    // GDI's do; without a frame, the frame comes from them (96 dpi: 100 px = 26.46 mm).
    EXPECT_EQ(h.rclBounds.left, 10);
    EXPECT_EQ(h.rclBounds.right, 109);
    EXPECT_NEAR(h.rclFrame.right - h.rclFrame.left, 2646, 60);
    UINT desc = GetEnhMetaFileDescriptionW(back, 0, nullptr);
    EXPECT_EQ(desc, 0u);
    QImage img = RenderEmfToImage(back, 200);
    EXPECT_TRUE(near(img.pixel(100, img.height() / 2) & 0xFFFFFF, qRgb(10, 20, 30), 10));
    DeleteEnhMetaFile(back);
}

// ---------------------------------------------------------------------------------------------
// Records our recorder never writes (other programs do): a metafile made by hand, record by
// record, on a 200 x 200 pixel reference device rendered one to one.

namespace {

using RawEmf = tw::test::TRawEmf;

std::vector<uint8_t> dib2x2()
{
    // 24 bpp bottom-up: top row red, green; bottom row blue, yellow.
    BITMAPINFOHEADER bih;
    bih.biWidth = 2;
    bih.biHeight = 2;
    bih.biBitCount = 24;
    std::vector<uint8_t> v(reinterpret_cast<uint8_t*>(&bih), reinterpret_cast<uint8_t*>(&bih) + 40);
    const uint8_t bits[16] = {255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    v.insert(v.end(), bits, bits + 16);
    return v;
}

std::vector<uint8_t> dib32(int w, std::vector<uint32_t> pixels)
{
    BITMAPINFOHEADER bih;
    bih.biWidth = w;
    bih.biHeight = 1;
    bih.biBitCount = 32;
    std::vector<uint8_t> v(reinterpret_cast<uint8_t*>(&bih), reinterpret_cast<uint8_t*>(&bih) + 40);
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(p >> (8 * i)));
    return v;
}

EMRSTRETCHBLT blt(LONG x, LONG y, LONG cx, LONG cy, DWORD rop, LONG cxSrc, LONG cySrc,
                  const std::vector<uint8_t>& dib, DWORD bitsOffsetInDib = 40)
{
    EMRSTRETCHBLT b{};
    b.b.xDest = x, b.b.yDest = y, b.b.cxDest = cx, b.b.cyDest = cy;
    b.b.dwRop = rop;
    b.b.xformSrc = XFORM{};
    b.cxSrc = cxSrc, b.cySrc = cySrc;
    if (!dib.empty()) {
        b.b.offBmiSrc = sizeof(EMRSTRETCHBLT);
        b.b.cbBmiSrc = bitsOffsetInDib;
        b.b.offBitsSrc = DWORD(sizeof(EMRSTRETCHBLT) + bitsOffsetInDib);
        b.b.cbBitsSrc = DWORD(dib.size() - bitsOffsetInDib);
    }
    return b;
}

} // namespace

TEST(EmfRecords, BitmapRegionAndGradientRecordsOfOtherProgramsDrawInPlace)
{
    RawEmf e;
    // brush 1: green
    e.raw(EMR_CREATEBRUSHINDIRECT, RawEmf::dwords(1, BS_SOLID, RGB(0, 160, 0), 0));
    e.raw(EMR_SELECTOBJECT, RawEmf::dwords(1));
    e.raw(EMR_SELECTOBJECT, RawEmf::dwords(ENHMETA_STOCK_OBJECT | NULL_PEN));
    // a 2x2 bitmap stretched over 40x40
    auto d = dib2x2();
    e.add(EMR_STRETCHBLT, blt(10, 10, 40, 40, SRCCOPY, 2, 2, d), d);
    // constant alpha 50 % red over white
    auto red = dib32(1, {0xFFFF0000});
    e.add(EMR_ALPHABLEND, blt(60, 10, 40, 40, 0x00800000, 1, 1, red), red);
    // white keyed out over a green square: the left half shows green, the right is black
    e.raw(EMR_RECTANGLE, RawEmf::dwords(110, 10, 151, 51));
    auto keyed = dib32(2, {0x00FFFFFF, 0x00000000});
    e.add(EMR_TRANSPARENTBLT, blt(110, 10, 40, 40, RGB(255, 255, 255), 2, 1, keyed), keyed);
    // horizontal gradient red -> blue
    e.raw(EMR_GRADIENTFILL, [] {
        auto v = RawEmf::dwords(10, 60, 89, 99, 2, 1, GRADIENT_FILL_RECT_H);
        TRIVERTEX t[2] = {{10, 60, 0xFF00, 0, 0, 0}, {90, 100, 0, 0, 0xFF00, 0}};
        v.insert(v.end(), reinterpret_cast<uint8_t*>(t), reinterpret_cast<uint8_t*>(t) + sizeof t);
        auto m = RawEmf::dwords(0, 1);
        v.insert(v.end(), m.begin(), m.end());
        return v;
    }());
    // a clip region, then a pattern fill without a bitmap: only the region shows it
    {
        auto rgn = RawEmf::dwords(32, 1, 1, 16, 110, 60, 130, 100, 110, 60, 130, 100);
        auto v = RawEmf::dwords(DWORD(rgn.size()), RGN_COPY);
        v.insert(v.end(), rgn.begin(), rgn.end());
        e.raw(EMR_EXTSELECTCLIPRGN, v);
        e.add(EMR_BITBLT, blt(100, 60, 50, 40, PATCOPY, 0, 0, {}).b);
        e.raw(EMR_EXTSELECTCLIPRGN, RawEmf::dwords(0, RGN_COPY));
    }
    // 2x2 pixels set one to one
    {
        EMRSETDIBITSTODEVICE s{};
        s.xDest = 160, s.yDest = 60, s.cxSrc = 2, s.cySrc = 2, s.cScans = 2;
        s.offBmiSrc = sizeof s, s.cbBmiSrc = 40, s.offBitsSrc = sizeof s + 40, s.cbBitsSrc = 16;
        e.add(EMR_SETDIBITSTODEVICE, s, d);
    }
    // a 16-bit polygon and a 16-bit polyline
    e.raw(EMR_POLYGON16, [] {
        auto v = RawEmf::dwords(10, 110, 50, 150, 3);
        for (int16_t c : {10, 150, 50, 150, 30, 110})
            v.push_back(uint8_t(c)), v.push_back(uint8_t(uint16_t(c) >> 8));
        return v;
    }());
    e.raw(EMR_SELECTOBJECT, RawEmf::dwords(ENHMETA_STOCK_OBJECT | BLACK_PEN));
    e.raw(EMR_POLYLINE16, [] {
        auto v = RawEmf::dwords(60, 130, 100, 130, 2);
        for (int16_t c : {60, 130, 100, 130})
            v.push_back(uint8_t(c)), v.push_back(uint8_t(uint16_t(c) >> 8));
        return v;
    }());
    // text in the short form: 8-bit characters, no clip rectangle
    {
        LOGFONTW lf;
        lf.lfHeight = -30;
        std::vector<uint8_t> v = RawEmf::dwords(2);
        v.insert(v.end(), reinterpret_cast<uint8_t*>(&lf), reinterpret_cast<uint8_t*>(&lf) + sizeof lf);
        e.raw(EMR_EXTCREATEFONTINDIRECTW, v);
        e.raw(EMR_SELECTOBJECT, RawEmf::dwords(2));
        e.raw(EMR_SETBKMODE, RawEmf::dwords(TRANSPARENT));
        e.raw(EMR_SETTEXTALIGN, RawEmf::dwords(TA_BASELINE));
        auto t = RawEmf::dwords(110, 150, 2, ETO_NO_RECT | ETO_SMALL_CHARS, GM_COMPATIBLE, 0, 0);
        t.push_back('H'), t.push_back('H');
        e.raw(EMR_SMALLTEXTOUT, t);
    }
    // a mask picks where the source is copied (set bits) and where the page stays (clear bits)
    {
        EMRMASKBLT m{};
        m.b = blt(170, 20, 2, 2, 0xAACC0020, 2, 2, d).b; // foreground SRCCOPY, background "keep"
        m.b.offBmiSrc = sizeof m;
        m.b.offBitsSrc = sizeof m + 40;
        BITMAPINFOHEADER mh;
        mh.biWidth = 2;
        mh.biHeight = 2;
        mh.biBitCount = 1;
        std::vector<uint8_t> mask(reinterpret_cast<uint8_t*>(&mh), reinterpret_cast<uint8_t*>(&mh) + 40);
        for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) // colour table: black, white
            mask.push_back(b);
        for (uint8_t b : {0x40, 0, 0, 0, 0x80, 0, 0, 0}) // bottom row: clear, set; top: set, clear
            mask.push_back(b);
        m.offBmiMask = DWORD(sizeof m + d.size());
        m.cbBmiMask = 48;
        m.offBitsMask = m.offBmiMask + 48;
        m.cbBitsMask = 8;
        std::vector<uint8_t> tail = d;
        tail.insert(tail.end(), mask.begin(), mask.end());
        e.add(EMR_MASKBLT, m, tail);
    }
    // palette-index colours look up the selected logical palette: orange, purple
    e.raw(EMR_CREATEPALETTE, RawEmf::dwords(3, 0x00020300, RGB(255, 128, 0), RGB(128, 0, 128)));
    e.raw(EMR_SELECTPALETTE, RawEmf::dwords(3));
    {
        BITMAPINFOHEADER bih;
        bih.biWidth = 2;
        bih.biHeight = 1;
        bih.biBitCount = 8;
        bih.biClrUsed = 2;
        std::vector<uint8_t> dib(reinterpret_cast<uint8_t*>(&bih), reinterpret_cast<uint8_t*>(&bih) + 40);
        for (uint8_t b : {1, 0, 0, 0}) // table: palette entry 1, palette entry 0
            dib.push_back(b);
        for (uint8_t b : {0, 1, 0, 0}) // pixels: table entry 0, table entry 1
            dib.push_back(b);
        EMRSTRETCHDIBITS sd{};
        sd.xDest = 160, sd.yDest = 110, sd.cxDest = 40, sd.cyDest = 40, sd.cxSrc = 2, sd.cySrc = 1;
        sd.offBmiSrc = sizeof sd, sd.cbBmiSrc = 44, sd.offBitsSrc = sizeof sd + 44, sd.cbBitsSrc = 4;
        sd.iUsageSrc = DIB_PAL_COLORS;
        sd.dwRop = SRCCOPY;
        e.add(EMR_STRETCHDIBITS, sd, dib);
    }
    e.raw(EMR_DELETEOBJECT, RawEmf::dwords(1));
    e.raw(EMR_DELETEOBJECT, RawEmf::dwords(2));
    HENHMETAFILE emf = e.finish();
    ASSERT_NE(emf, nullptr) << qPrintable(GetLastEmfError());
    QString err;
    QImage img = RenderEmfToImage(emf, 200, &err);
    EXPECT_TRUE(err.isEmpty()) << qPrintable(err);
    DeleteEnhMetaFile(emf);
    const Probe probes[] = {
        {"stretched bitmap top left", 20, 20, qRgb(255, 0, 0)},
        {"stretched bitmap top right", 40, 20, qRgb(0, 255, 0)},
        {"stretched bitmap bottom left", 20, 40, qRgb(0, 0, 255)},
        {"stretched bitmap bottom right", 40, 40, qRgb(255, 255, 0)},
        {"constant alpha", 80, 30, qRgb(255, 128, 128)},
        {"keyed-out half", 120, 30, qRgb(0, 160, 0)},
        {"kept half", 140, 30, qRgb(0, 0, 0)},
        {"gradient start", 12, 80, qRgb(250, 0, 5)},
        {"gradient middle", 50, 80, qRgb(127, 0, 127)},
        {"gradient end", 88, 80, qRgb(5, 0, 250)},
        {"pattern inside clip region", 120, 80, qRgb(0, 160, 0)},
        {"pattern outside clip region", 104, 80, qRgb(255, 255, 255)},
        {"pattern beyond clip region", 140, 80, qRgb(255, 255, 255)},
        {"pixels set top left", 160, 60, qRgb(255, 0, 0)},
        {"pixels set bottom right", 161, 61, qRgb(255, 255, 0)},
        {"polygon16", 30, 140, qRgb(0, 160, 0)},
        {"polyline16", 80, 130, qRgb(0, 0, 0)},
        {"mask set: source", 170, 20, qRgb(255, 0, 0)},
        {"mask clear: page kept", 171, 20, qRgb(255, 255, 255)},
        {"mask clear: page kept below", 170, 21, qRgb(255, 255, 255)},
        {"mask set: source below", 171, 21, qRgb(255, 255, 0)},
        {"palette index 1", 170, 130, qRgb(128, 0, 128)},
        {"palette index 0", 190, 130, qRgb(255, 128, 0)},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(at(img, p.x, p.y, 1.0), p.color, 30))
            << p.what << ": got " << std::hex << at(img, p.x, p.y, 1.0);
    // The short text form stands on its baseline at y 150.
    EXPECT_GT(darkIn(img, QRect(110, 128, 40, 21), 1.0), 20);
    EXPECT_EQ(darkIn(img, QRect(110, 152, 40, 20), 1.0), 0);
}

TEST(EmfPatterns, HatchesAndDashesFollowTheDevicePixels)
{
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = CreateImageDC(&img);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 255));
    SelectObject(dc, hatch);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    Rectangle(dc, 0, 0, 100, 48);
    SetBkMode(dc, TRANSPARENT);
    Rectangle(dc, 100, 0, 200, 48);
    HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
    SelectObject(dc, dash);
    MoveToEx(dc, 0, 80, nullptr);
    LineTo(dc, 200, 80);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(hatch);
    DeleteObject(dash);
    DeleteDC(dc);
    // One hatch line every 8 pixels; between them the background colour when opaque, the page
    // when transparent.
    for (int y = 0; y < 40; ++y) {
        bool line = y % 8 == 7;
        EXPECT_TRUE(near(img.pixel(50, y) & 0xFFFFFF, line ? qRgb(0, 0, 255) : qRgb(255, 255, 0), 10)) << y;
        EXPECT_TRUE(near(img.pixel(150, y) & 0xFFFFFF, line ? qRgb(0, 0, 255) : qRgb(255, 255, 255), 10)) << y;
    }
    // GDI's cosmetic dash: 18 pixels on, 6 off.
    for (int period = 0; period < 3; ++period) {
        EXPECT_LT(qGray(img.pixel(period * 24 + 9, 80)), 100) << period;
        EXPECT_GT(qGray(img.pixel(period * 24 + 21, 80)), 200) << period;
    }
}

TEST(EmfPatterns, FloodFillStopsAtTheBorderColour)
{
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = CreateImageDC(&img);
    HPEN border = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    SelectObject(dc, border);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 10, 10, 60, 60);
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    SelectObject(dc, green);
    EXPECT_TRUE(ExtFloodFill(dc, 35, 35, RGB(0, 0, 0), 0 /* up to the border */));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(border);
    DeleteObject(green);
    DeleteDC(dc);
    EXPECT_TRUE(near(img.pixel(35, 35) & 0xFFFFFF, qRgb(0, 200, 0), 10));
    EXPECT_TRUE(near(img.pixel(80, 80) & 0xFFFFFF, qRgb(255, 255, 255), 10)); // outside the ring
    EXPECT_TRUE(near(img.pixel(12, 12) & 0xFFFFFF, qRgb(255, 255, 255), 10)); // corner of its box
}

// ---------------------------------------------------------------------------------------------
// Mapping modes: one figure, drawn in each mode, lands on the same device rectangle.

struct MappingCase {
    const char* name;
    std::function<void(HDC)> setup;
    RECT logical; // the rectangle in the mode's units that covers device (200,200)-(600,400)
};

TEST(EmfMapping, EveryModeLandsOnTheSameDeviceRectangle)
{
    // Reference device: 254 dpi, so 1 px = 0.1 mm exactly.
    const MappingCase cases[] = {
        {"text", [](HDC) {}, {200, 200, 600, 400}},
        {"lometric", [](HDC dc) { SetMapMode(dc, MM_LOMETRIC); }, {200, -200, 600, -400}},
        {"himetric", [](HDC dc) { SetMapMode(dc, MM_HIMETRIC); }, {2000, -2000, 6000, -4000}},
        {"anisotropic",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1000, 1000, nullptr);
             SetViewportExtEx(dc, 2000, -500, nullptr);
             SetViewportOrgEx(dc, 0, 500, nullptr);
         },
         {100, 600, 300, 200}},
        {"isotropic takes the smaller scale",
         [](HDC dc) {
             SetMapMode(dc, MM_ISOTROPIC);
             SetWindowExtEx(dc, 100, 100, nullptr);
             SetViewportExtEx(dc, 200, 800, nullptr);
             SetWindowOrgEx(dc, -100, -100, nullptr);
         },
         {0, 0, 200, 100}},
    };
    for (const MappingCase& c : cases) {
        HDC ref = CreateInfoDC(1000, 1000, 254, 254);
        RECT frame{0, 0, 10000, 10000};
        HDC dc = CreateEnhMetaFileW(ref, QString(), &frame, QString());
        c.setup(dc);
        fillRect(dc, RGB(0, 0, 200), c.logical.left, c.logical.top, c.logical.right, c.logical.bottom);
        HENHMETAFILE emf = CloseEnhMetaFile(dc);
        DeleteDC(ref);
        QImage img = RenderEmfToImage(emf, 1000);
        DeleteEnhMetaFile(emf);
        EXPECT_TRUE(near(img.pixel(400, 300) & 0xFFFFFF, qRgb(0, 0, 200))) << c.name;
        EXPECT_TRUE(near(img.pixel(205, 205) & 0xFFFFFF, qRgb(0, 0, 200))) << c.name;
        EXPECT_TRUE(near(img.pixel(190, 300) & 0xFFFFFF, qRgb(255, 255, 255))) << c.name;
        EXPECT_TRUE(near(img.pixel(610, 300) & 0xFFFFFF, qRgb(255, 255, 255))) << c.name;
        EXPECT_TRUE(near(img.pixel(400, 410) & 0xFFFFFF, qRgb(255, 255, 255))) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts

TEST(GdiFonts, WindowsFacesMapToMetricCompatibleSubstitutes)
{
    const std::pair<const char*, const char*> table[] = {
        {"Arial", "Liberation Sans"},       {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"}, {"Calibri", "Carlito"},
        {"Cambria", "Caladea"},             {"No Such Face 123", "DejaVu Sans"},
    };
    for (auto [face, family] : table)
        EXPECT_EQ(SubstituteFontFamily(face), QString(family)) << face;
}

TEST(GdiFonts, TablesGlyphIndicesAndMetricsComeFromTheSelectedFont)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = arial(-100);
    SelectObject(dc, f);
    // 'head' starts with version 1.0 and holds the magic number at byte 12.
    uint8_t head[16] = {};
    ASSERT_EQ(GetFontData(dc, MakeTableTag("head"), 0, head, sizeof head), sizeof head);
    EXPECT_EQ(head[12], 0x5F);
    EXPECT_EQ(head[15], 0xF5);
    EXPECT_GT(GetFontData(dc, MakeTableTag("name"), 0, nullptr, 0), 0u);
    EXPECT_EQ(GetFontData(dc, MakeTableTag("zzzz"), 0, nullptr, 0), GDI_ERROR);
    // Created/modified dates as the embedded-font matching reads them.
    uint8_t date[8];
    EXPECT_EQ(GetFontData(dc, MakeTableTag("head"), 20, date, 8), 8u);

    const char16_t text[] = u"AB\uFFFF";
    WORD g[3];
    ASSERT_EQ(GetGlyphIndicesW(dc, text, 3, g, GGI_MARK_NONEXISTING_GLYPHS), 3u);
    EXPECT_NE(g[0], 0);
    EXPECT_NE(g[0], g[1]);
    EXPECT_EQ(g[2], 0xFFFF);

    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    // A 100-unit em: Liberation Sans has Arial's ascent 0.905 and descent 0.212.
    EXPECT_NEAR(tm.tmAscent, 91, 2);
    EXPECT_NEAR(tm.tmDescent, 21, 2);
    // A positive height is the cell (ascent + descent), a negative one the em.
    HFONT cell = arial(100);
    SelectObject(dc, cell);
    TEXTMETRICW tmCell;
    ASSERT_TRUE(GetTextMetricsW(dc, &tmCell));
    EXPECT_NEAR(tmCell.tmHeight, 100, 1);
    EXPECT_GT(tmCell.tmInternalLeading, 5);
    SelectObject(dc, f);
    DeleteObject(cell);
    SIZE sz;
    const char16_t hh[] = u"HHHH";
    ASSERT_TRUE(GetTextExtentPoint32W(dc, hh, 4, &sz));
    EXPECT_NEAR(sz.cx, 4 * 72, 4); // Arial's H advances 0.722 em

    // Glyph-index text draws the same as the characters.
    GCP_RESULTSW res;
    WCHAR glyphs[4] = {};
    res.lStructSize = sizeof res;
    res.lpGlyphs = glyphs;
    res.nGlyphs = 4;
    ASSERT_NE(GetCharacterPlacementW(dc, hh, 4, 0, &res, 0), 0u);
    EXPECT_EQ(WORD(glyphs[0]), WORD(GetGlyphIndicesW(dc, hh, 1, g, 0) ? g[0] : 0));
    DeleteObject(f);
    DeleteDC(dc);
}

TEST(GdiFonts, GlyphIndexTextDrawsLikeCharacters)
{
    auto draw = [](bool glyphIndex) {
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        HDC dc = CreateImageDC(&img);
        HFONT f = arial(-80);
        SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        const char16_t text[] = u"Hello";
        std::vector<WCHAR> s(text, text + 5);
        if (glyphIndex) {
            std::vector<WORD> g(5);
            GetGlyphIndicesW(dc, text, 5, g.data(), 0);
            s.assign(g.begin(), g.end());
        }
        ExtTextOutW(dc, 20, 150, glyphIndex ? UINT(ETO_GLYPH_INDEX) : 0u, nullptr, s.data(), 5, nullptr);
        DeleteObject(f);
        DeleteDC(dc);
        return img;
    };
    QImage a = draw(false), b = draw(true);
    int dark = 0, diff = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            dark += qGray(a.pixel(x, y)) < 128;
            diff += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
        }
    EXPECT_GT(dark, 500);
    EXPECT_LT(diff, dark / 50);
}

TEST(GdiFonts, TextInAPathIsFilledWithTheBrushAndUpdateCpContinuesTheLine)
{
    QImage img(600, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = CreateImageDC(&img);
    HFONT f = arial(-100);
    SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    // Glyph outlines in a path, filled with a red brush and no pen: the text comes out red.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    SelectObject(dc, GetStockObject(NULL_PEN));
    BeginPath(dc);
    ExtTextOutW(dc, 10, 100, 0, nullptr, u"HH", 2, nullptr);
    EndPath(dc);
    FillPath(dc);
    // TA_UPDATECP: the second run starts where the first ended.
    SetTextAlign(dc, TA_UPDATECP | TA_BASELINE);
    MoveToEx(dc, 10, 280, nullptr);
    ExtTextOutW(dc, 0, 0, 0, nullptr, u"HH", 2, nullptr);
    POINT cp;
    GetCurrentPositionEx(dc, &cp);
    EXPECT_NEAR(cp.x, 10 + 2 * 72, 3);
    EXPECT_EQ(cp.y, 280);
    ExtTextOutW(dc, 0, 0, 0, nullptr, u"HH", 2, nullptr);
    GetCurrentPositionEx(dc, &cp);
    EXPECT_NEAR(cp.x, 10 + 4 * 72, 4);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
    DeleteObject(f);
    DeleteDC(dc); // the picture is complete once the device context is gone

    int redPx = 0, other = 0;
    for (int y = 100; y < 200; ++y) // TA_TOP: the glyphs hang below y 100
        for (int x = 0; x < 300; ++x) {
            QRgb p = img.pixel(x, y) & 0xFFFFFF;
            redPx += p == 0xFF0000u;
            other += p != 0xFF0000u && qRed(p) < 200;
        }
    EXPECT_GT(redPx, 1000);
    EXPECT_EQ(other, 0);
    int dark = 0;
    for (int x = 10 + 2 * 72 + 8; x < 10 + 2 * 72 + 60; ++x)
        dark += qGray(img.pixel(x, 250)) < 128;
    EXPECT_GT(dark, 5); // the second run was drawn right of the first
}

TEST(GdiFonts, CharacterPlacementFormsLigaturesOnlyWhenAsked)
{
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf;
    lf.lfHeight = -50;
    const char16_t face[] = u"DejaVu Serif";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(dc, f);
    WCHAR glyphs[3] = {};
    GCP_RESULTSW res;
    res.lStructSize = sizeof res;
    res.lpGlyphs = glyphs;
    res.nGlyphs = 3;
    ASSERT_NE(GetCharacterPlacementW(dc, u"fi", 2, 0, &res, 0), 0u);
    EXPECT_EQ(res.nGlyphs, 2u);
    res.nGlyphs = 3;
    std::memset(glyphs, 0, sizeof glyphs);
    ASSERT_NE(GetCharacterPlacementW(dc, u"fi", 2, 0, &res, GCP_LIGATE), 0u);
    EXPECT_EQ(res.nGlyphs, 1u); // one ligature glyph
    EXPECT_NE(glyphs[0], 0);
    EXPECT_EQ(glyphs[1], 0);
    DeleteObject(f);
    DeleteDC(dc);
}

TEST(GdiFonts, PrivateFontFromMemoryBecomesAvailableAndGoesAgain)
{
    // Any installed font file serves as the private font's data.
    QString file;
    for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"}) {
        if (QFile::exists(QString(dir) + "/LiberationSerif-Regular.ttf"))
            file = QString(dir) + "/LiberationSerif-Regular.ttf";
    }
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    DWORD n = 0;
    HANDLE h = AddFontMemResourceEx(data.constData(), DWORD(data.size()), nullptr, &n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(InstalledFontFamilies().contains("Liberation Serif"));
    EXPECT_TRUE(RemoveFontMemResourceEx(h));
    EXPECT_FALSE(RemoveFontMemResourceEx(h));
    EXPECT_EQ(AddFontMemResourceEx(nullptr, 0, nullptr, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Objects

TEST(GdiObjects, TypesAndDescriptions)
{
    HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
    LOGPEN lp;
    ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, DWORD(PS_DASH));
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
    LOGBRUSH lb;
    lb.lbStyle = BS_HATCHED;
    lb.lbColor = RGB(9, 9, 9);
    lb.lbHatch = HS_CROSS;
    HBRUSH br = CreateBrushIndirect(&lb);
    LOGBRUSH back;
    ASSERT_EQ(GetObjectW(br, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(back.lbStyle, UINT(BS_HATCHED));
    EXPECT_EQ(back.lbHatch, uintptr_t(HS_CROSS));
    DWORD styles[2] = {5, 3};
    lb.lbStyle = BS_SOLID;
    HPEN ext = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 4, &lb, 2, styles);
    EXPECT_EQ(GetObjectType(ext), DWORD(OBJ_EXTPEN));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(GetObjectType(pen), 0u); // gone
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))); // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
    DeleteObject(br);
    DeleteObject(ext);
}

// A page whose picture is an alpha-blended bitmap inside a clip path, with text and a bar drawn
// after it under the same clip (as every page from a word processor with an image has), shows
// all of it in every cell of a sheet, not only in the one that starts at the sheet's origin.
TEST(EmfCells, ClipPathAndAlphaBlendShowInEveryCell)
{
    Page page;
    BeginPath(page.dc);
    Rectangle(page.dc, 50, 50, kPageW - 50, kPageH - 50);
    EndPath(page.dc);
    SelectClipPath(page.dc, RGN_COPY);
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 255, 255));
    BLENDFUNCTION bf;
    bf.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlendImage(page.dc, 200, 600, 1600, 1200, picture, 0, 0, 40, 30, bf);
    fillRect(page.dc, RGB(0, 0, 0), 200, 2000, 1800, 2400);
    HFONT font = arial(-200, FW_BOLD);
    HGDIOBJ old = SelectObject(page.dc, font);
    SetBkMode(page.dc, TRANSPARENT);
    TextOutW(page.dc, 200, 200, reinterpret_cast<const WCHAR*>(u"Heading"), 7);
    SelectObject(page.dc, old);
    DeleteObject(font);
    HENHMETAFILE emf = page.close();
    ASSERT_NE(emf, nullptr);

    // The sheet: a landscape image holding two pages side by side, or four in quadrants.
    const int sheetW = 1400, sheetH = 990;
    const struct {
        const char* what;
        RECT cell;
    } cells[] = {
        {"left half", {0, 0, sheetW / 2 - 1, sheetH}},
        {"right half", {sheetW / 2 + 1, 0, sheetW, sheetH}},
        {"bottom right quarter", {sheetW / 2 + 1, sheetH / 2 + 1, sheetW, sheetH}},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.what);
        QImage sheet(sheetW, sheetH, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        HDC dc = CreateImageDC(&sheet);
        // Something played before the page (the previous cell) leaves its clip behind.
        HRGN other = CreateRectRgn(0, 0, 10, 10);
        SelectClipRgn(dc, other);
        DeleteObject(other);
        fillRect(dc, RGB(255, 255, 255), 0, 0, 10, 10);
        SelectClipRgn(dc, nullptr);
        ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &c.cell));
        DeleteDC(dc);
        const double sx = double(c.cell.right - c.cell.left) / kPageW;
        const double sy = double(c.cell.bottom - c.cell.top) / kPageH;
        auto pixel = [&](int x, int y) {
            return sheet.pixel(c.cell.left + int(x * sx), c.cell.top + int(y * sy)) & 0xFFFFFF;
        };
        EXPECT_TRUE(near(pixel(1000, 1200), qRgb(0, 0, 255))) << "picture";
        EXPECT_TRUE(near(pixel(1000, 2200), qRgb(0, 0, 0))) << "bar after the picture";
        int dark = 0;
        for (int y = 200; y < 400; y += 4)
            for (int x = 200; x < 1200; x += 4)
                dark += qGray(pixel(x, y)) < 128;
        EXPECT_GT(dark, 50) << "heading after the picture";
    }
    DeleteEnhMetaFile(emf);
}

namespace {

int CollectTypes(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data)
{
    reinterpret_cast<std::vector<DWORD>*>(data)->push_back(record->iType);
    return 1;
}

} // namespace

// Figures whose points fit 16 bits are recorded in the 16-bit forms (half the bytes), others in
// the 32-bit ones; either way they are played where they were drawn.
TEST(EmfRecording, PolyRecordsTakeTheShortFormWherePointsFit)
{
    const struct {
        const char* what;
        LONG offset; // added to every point
        DWORD expected;
    } cases[] = {
        {"small figure", 0, EMR_POLYLINETO16},
        {"at the 16-bit edge", 32767 - 400, EMR_POLYLINETO16},
        {"beyond 16 bits", 40000, EMR_POLYLINETO},
        {"negative beyond 16 bits", -40000, EMR_POLYLINETO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HDC ref = CreateInfoDC(400, 400, 96, 96);
        RECT frame{0, 0, 10583, 10583};
        HDC dc = CreateEnhMetaFileW(ref, QString(), &frame, QString());
        // The figure is moved back onto the page by the world transform.
        SetGraphicsMode(dc, GM_ADVANCED);
        XFORM back;
        back.eDx = float(-c.offset);
        back.eDy = float(-c.offset);
        SetWorldTransform(dc, &back);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        SelectObject(dc, black);
        SelectObject(dc, GetStockObject(NULL_PEN));
        BeginPath(dc);
        MoveToEx(dc, c.offset + 100, c.offset + 100, nullptr);
        const POINT pts[3] = {{c.offset + 300, c.offset + 100},
                              {c.offset + 300, c.offset + 300},
                              {c.offset + 100, c.offset + 300}};
        PolylineTo(dc, pts, 3);
        CloseFigure(dc);
        EndPath(dc);
        FillPath(dc);
        HENHMETAFILE emf = CloseEnhMetaFile(dc);
        DeleteObject(black);
        DeleteDC(ref);
        ASSERT_NE(emf, nullptr);
        std::vector<DWORD> types;
        EnumEnhMetaFile(nullptr, emf, CollectTypes, LPARAM(&types), nullptr);
        EXPECT_NE(std::find(types.begin(), types.end(), c.expected), types.end());
        const QImage img = RenderEmfToImage(emf, 400);
        DeleteEnhMetaFile(emf);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pixel(200, 200) & 0xFFFFFF, 0u);
        EXPECT_EQ(img.pixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(img.pixel(350, 350) & 0xFFFFFF, 0xFFFFFFu);
    }
}
