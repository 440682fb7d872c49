// Drawings that ask far more than the device can show: pens of 10^8 pixels, figures reaching
// 10^9 pixels off the device, bitmaps of 10^8 pixels from a few bytes, flood fills of a whole
// large image, extreme rectangles. Each draws what the device shows, and nothing wraps around.
#include "platform/gdi/Dib.h"
#include "platform/gdi/Emf.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <functional>
#include <set>
#include <vector>

using namespace gdi;
using namespace tw::test;

namespace {

QImage drawn(int w, int h, const std::function<void(HDC)>& draw)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = CreateImageDC(&img);
    draw(dc);
    DeleteDC(dc);
    return img;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

void withPen(HDC dc, int style, int width, COLORREF c, const std::function<void()>& draw)
{
    LOGBRUSH lb{BS_SOLID, c, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | style | PS_ENDCAP_ROUND | PS_JOIN_ROUND, DWORD(width), &lb,
                            0, nullptr);
    HGDIOBJ old = SelectObject(dc, pen);
    draw();
    SelectObject(dc, old);
    DeleteObject(pen);
}

std::vector<POINT> zigzag(int n, int x0, int y0, int step, int amplitude)
{
    std::vector<POINT> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(POINT{x0 + i * step, y0 + (i % 2) * amplitude});
    return pts;
}

} // namespace

// A pen of 167,772,174 pixels on a 1000-point polyline covers every pixel of a thumbnail; it
// draws so at once instead of stroking a figure the size of a continent.
TEST(GdiBounds, AHugePenCoversTheThumbnail)
{
    for (int width : {100, 200, 300}) {
        SCOPED_TRACE(width);
        const auto pts = zigzag(1000, 0, 50, 1, 40);
        const QImage img = drawn(width, width * 3 / 2, [&](HDC dc) {
            withPen(dc, PS_SOLID, 167772174, RGB(0, 0, 200),
                    [&] { Polyline(dc, pts.data(), int(pts.size())); });
        });
        for (QPoint p : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(width / 2, width),
                         QPoint(width - 1, width * 3 / 2 - 1)})
            EXPECT_EQ(img.pixel(p) & 0xFFFFFF, qRgb(0, 0, 200) & 0xFFFFFF) << p.x() << "," << p.y();
    }
}

// A figure reaching 10^9 pixels off the device draws on the device exactly what its part
// near the device draws: lines (solid and dashed), a closed figure's join, a fill.
TEST(GdiBounds, FarCoordinatesDrawWhatTheNearPartDraws)
{
    struct Case {
        const char* name;
        std::function<void(HDC, int far)> draw; // far: how far the figure reaches
    };
    const Case cases[] = {
        {"a wide line leaving the device",
         [](HDC dc, int far) {
             withPen(dc, PS_SOLID, 12, RGB(200, 0, 0), [&] {
                 const POINT pts[] = {{40, 60}, {far, 60}, {far, 150}, {40, 150}};
                 Polyline(dc, pts, 4);
             });
         }},
        {"a closed figure whose corner is on the device",
         [](HDC dc, int far) {
             withPen(dc, PS_SOLID, 15, RGB(0, 120, 0), [&] {
                 SelectObject(dc, GetStockObject(NULL_BRUSH));
                 const POINT pts[] = {{60, 40}, {far, 40}, {far, far}, {60, far}};
                 Polygon(dc, pts, 4);
             });
         }},
        {"a filled figure far larger than the device",
         [](HDC dc, int far) {
             HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
             HGDIOBJ old = SelectObject(dc, b);
             SelectObject(dc, GetStockObject(NULL_PEN));
             const POINT pts[] = {{-far, 20}, {far, 20}, {far, far}, {150, far}, {150, 100},
                                  {-far, 100}};
             SetPolyFillMode(dc, WINDING);
             Polygon(dc, pts, 6);
             SelectObject(dc, old);
             DeleteObject(b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4000 pixels off is as good as infinity for a 200-pixel device and a 15-pixel pen,
        // and small enough for the raster engine to draw without any help.
        const QImage near = drawn(200, 200, [&](HDC dc) { c.draw(dc, 4000); });
        const QImage far = drawn(200, 200, [&](HDC dc) { c.draw(dc, 1000000000); });
        EXPECT_LE(differingPixels(near, far), 6);
    }
}

// An RLE8 bitmap of 11585 x 11585 pixels from a two-byte stream would take 537 MB as an
// image: it is refused. A large real bitmap drawn small is decoded at about the drawn size and
// still shows its picture.
TEST(GdiBounds, BitmapsCostWhatIsDrawn)
{
    Bytes bomb = infoHeader(11585, 11585, 8, 1 /* BI_RLE8 */, 2);
    put32(bomb, 40, 0x00FF0000); // two colours
    put32(bomb, 44, 0x000000FF);
    const uint8_t stream[] = {0, 1}; // end of bitmap
    EXPECT_FALSE(DibToImage(bomb.data(), bomb.size(), stream, sizeof stream, DibRgbColors));
    const QImage none = drawn(300, 300, [&](HDC dc) {
        for (int i = 0; i < 20; ++i)
            StretchDIBits(dc, 0, 0, 300, 300, 0, 0, 11585, 11585, stream,
                          reinterpret_cast<const BITMAPINFO*>(bomb.data()), DIB_RGB_COLORS,
                          SRCCOPY, bomb.size(), sizeof stream);
    });
    EXPECT_EQ(none.pixel(150, 150) & 0xFFFFFF, 0xFFFFFFu);

    // 4096 x 2048 at 24 bits, four quadrants of colour (bottom-up rows).
    const int w = 4096, h = 2048;
    Bytes info = infoHeader(w, h, 24, 0);
    const size_t stride = size_t(w) * 3;
    Bytes bits(stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool top = y >= h / 2, left = x < w / 2;
            const QRgb c = top ? (left ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                               : (left ? qRgb(0, 0, 255) : qRgb(0, 0, 0));
            uint8_t* p = bits.data() + size_t(y) * stride + size_t(x) * 3;
            p[0] = uint8_t(qBlue(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qRed(c));
        }
    auto hdr = ReadDibHeader(info.data(), info.size(), DibRgbColors);
    ASSERT_TRUE(hdr);
    const auto window = DibWindowFor(*hdr, QRect(0, 0, w, h), 200, 100);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Size, QSize(400, 200));
    const auto small = DibToImage(info.data(), info.size(), bits.data(), bits.size(),
                                  DibRgbColors, 0, &*window);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(400, 200));
    // A part of modest size, or one drawn large, is decoded whole.
    EXPECT_FALSE(DibWindowFor(*hdr, QRect(0, 0, 1000, 1000), 10, 10));
    EXPECT_FALSE(DibWindowFor(*hdr, QRect(0, 0, w, h), 3000, 1500));

    const QImage img = drawn(200, 100, [&](HDC dc) {
        StretchDIBits(dc, 0, 0, 200, 100, 0, 0, w, h, bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY,
                      info.size(), bits.size());
    });
    EXPECT_EQ(img.pixel(50, 25) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(150, 25) & 0xFFFFFF, qRgb(0, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(50, 75) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(150, 75) & 0xFFFFFF, 0u);
    // Part of it: the right half of the top row of quadrants (rows count from the bottom).
    const QImage part = drawn(100, 100, [&](HDC dc) {
        StretchDIBits(dc, 0, 0, 100, 100, w / 2, h / 2, w / 2, h / 2, bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY,
                      info.size(), bits.size());
    });
    EXPECT_EQ(part.pixel(50, 50) & 0xFFFFFF, qRgb(0, 255, 0) & 0xFFFFFF);
}

// A flood fill of a large image fills it (work in proportion to the image), keeps to the clip
// and stops at other colours.
TEST(GdiBounds, FloodFillsKeepToTheClipAndTheImage)
{
    const QImage img = drawn(2000, 3000, [](HDC dc) {
        HBRUSH b = CreateSolidBrush(RGB(0, 160, 0));
        SelectObject(dc, b);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, 0, 1500, nullptr);
        LineTo(dc, 2000, 1500); // splits the page in two
        IntersectClipRect(dc, 0, 0, 1000, 3000);
        EXPECT_TRUE(ExtFloodFill(dc, 10, 10, RGB(255, 255, 255), 1 /* FLOODFILLSURFACE */));
        EXPECT_FALSE(ExtFloodFill(dc, INT_MAX, INT_MIN, RGB(0, 0, 0), 0));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(b);
    });
    EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFF, qRgb(0, 160, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(999, 1400) & 0xFFFFFF, qRgb(0, 160, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(1000, 10) & 0xFFFFFF, 0xFFFFFFu); // outside the clip
    EXPECT_EQ(img.pixel(10, 1600) & 0xFFFFFF, 0xFFFFFFu); // beyond the line
}

// Rectangles and regions from extreme values stay inside the coordinate range instead of
// wrapping around.
TEST(GdiBounds, ExtremeRegionsDoNotWrap)
{
    HRGN all = CreateRectRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    RECT box{};
    EXPECT_NE(GetRgnBox(all, &box), ERROR);
    EXPECT_LT(box.left, 0);
    EXPECT_GT(box.right, 0);
    EXPECT_LT(box.left, box.right);
    EXPECT_TRUE(PtInRegion(all, 123456, -654321));
    EXPECT_EQ(OffsetRgn(all, INT_MAX, 0), ERROR); // would leave the range: refused
    EXPECT_TRUE(PtInRegion(all, 0, 0));
    HRGN empty = CreateRectRgn(INT_MAX, 0, INT_MIN + 1, 0);
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(all);
    DeleteObject(empty);

    const QImage img = drawn(100, 100, [](HDC dc) {
        HRGN r = CreateRectRgn(INT_MIN, INT_MIN, INT_MAX, 50);
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        FillRgn(dc, r, b);
        ExtSelectClipRgn(dc, r, RGN_COPY);
        DeleteObject(b);
        DeleteObject(r);
    });
    EXPECT_EQ(img.pixel(50, 10) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(50, 80) & 0xFFFFFF, 0xFFFFFFu);
}
// Gradients asking for the device thousands of times over, or for a figure far larger than the
// device turned by the world transform, draw what the device shows: the first ones shaded, then
// flat in their mean colour, then no more, instead of minutes of shading.
TEST(GdiBounds, GradientFillsHaveAPixelBudget)
{
    const int w = 200, h = 280;
    struct Row {
        const char* Name;
        DWORD Mode;
        DWORD Count;
        int Reach; // vertices at +-Reach logical units
        bool Turned;
        enum { Shaded, Middle, Flat } Drawn; // Middle: the device sees only the gradient's middle
    } rows[] = {
        {"one rectangle across the device is shaded", GRADIENT_FILL_RECT_H, 1, 1000, false, Row::Shaded},
        {"a turned rectangle a million times the device", GRADIENT_FILL_RECT_H, 1, 100000000, true,
         Row::Middle},
        {"a turned vertical one likewise", GRADIENT_FILL_RECT_V, 1, 100000000, true, Row::Middle},
        {"a thousand turned ones", GRADIENT_FILL_RECT_V, 1000, 100000000, true, Row::Middle},
        {"thousands of rectangles end flat", GRADIENT_FILL_RECT_H, 200000, 1000, false, Row::Flat},
        {"thousands of turned huge rectangles end flat", GRADIENT_FILL_RECT_V, 200000, 100000000, true,
         Row::Flat},
        {"thousands of triangles end flat", GRADIENT_FILL_TRIANGLE, 200000, 1000, false, Row::Flat},
        {"thousands of turned huge triangles end flat", GRADIENT_FILL_TRIANGLE, 200000, 100000000, true,
         Row::Flat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const LONG r = row.Reach;
        // Red at the top left, blue at the bottom right, green at the bottom left; the triangle
        // (top left, bottom right, bottom left) is doubled to cover the device.
        const TRIVERTEX v[4] = {{-r, -r, 0xFF00, 0, 0, 0},
                                {r, r, 0, 0, 0xFF00, 0},
                                {-r, r, 0, 0xFF00, 0, 0},
                                {r, -r, 0, 0xFF00, 0, 0}};
        std::vector<GRADIENT_RECT> rects(row.Count, GRADIENT_RECT{0, 1});
        std::vector<GRADIENT_TRIANGLE> tris;
        for (DWORD i = 0; i < row.Count; ++i)
            tris.push_back(i % 2 ? GRADIENT_TRIANGLE{0, 1, 3} : GRADIENT_TRIANGLE{0, 1, 2});
        const bool triangles = row.Mode == GRADIENT_FILL_TRIANGLE;
        const QImage img = drawn(w, h, [&](HDC dc) {
            SetViewportOrgEx(dc, w / 2, h / 2, nullptr);
            if (row.Turned) {
                SetGraphicsMode(dc, GM_ADVANCED);
                const XFORM turn{0.8f, 0.6f, -0.6f, 0.8f, 0, 0};
                SetWorldTransform(dc, &turn);
            }
            EXPECT_TRUE(GradientFill(dc, v, 4, triangles ? static_cast<const void*>(tris.data()) : rects.data(),
                                     row.Count, row.Mode));
        });
        std::set<QRgb> colours;
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 7)
                colours.insert(img.pixel(x, y) & 0xFFFFFF);
        if (row.Drawn == Row::Shaded) {
            EXPECT_GT(colours.size(), 20u);
            continue;
        }
        if (row.Drawn == Row::Middle) {
            for (QRgb c : colours) {
                EXPECT_NEAR(qRed(c), 127, 3);
                EXPECT_EQ(qGreen(c), 0);
                EXPECT_NEAR(qBlue(c), 127, 3);
            }
            continue;
        }
        // The last shapes drawn were flat: (red + blue) / 2, or the mean of the two triangles
        // that overlap along the diagonal.
        const std::set<QRgb> flat =
            triangles ? std::set<QRgb>{qRgb(85, 85, 85) & 0xFFFFFF} : std::set<QRgb>{qRgb(127, 0, 127) & 0xFFFFFF};
        EXPECT_EQ(colours, flat);
    }
}
