// Real metafiles from other programs play to a picture; damaged ones (from the corpus and made
// here by cutting and corrupting a sound file) fail cleanly or play what they can.

#include "platform/gdi/Emf.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <functional>

using namespace gdi;

namespace {

QStringList corpusFiles(const QString& sub)
{
    QDir d(tw::test::corpusDir() + "/" + sub);
    QStringList out;
    for (const QString& f : d.entryList({"*.emf", "*.EMF"}, QDir::Files, QDir::Name))
        out << d.filePath(f);
    return out;
}

bool blank(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return false;
    return true;
}

/// Whether GDI itself would show anything: the header's bounds are empty for a page on which
/// nothing was drawn, and a file of EMF+ comments alone has no plain records to draw.
bool drawsAnything(HENHMETAFILE emf)
{
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    if (h.rclBounds.right < h.rclBounds.left || h.rclBounds.bottom < h.rclBounds.top)
        return false;
    int plain = 0;
    auto proc = [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM data) -> int {
        if (r->iType != EMR_HEADER && r->iType != EMR_EOF && r->iType != EMR_GDICOMMENT)
            ++*reinterpret_cast<int*>(data);
        return 1;
    };
    EnumEnhMetaFile(nullptr, emf, proc, reinterpret_cast<LPARAM>(&plain), nullptr);
    return plain > 0;
}

} // namespace

TEST(EmfCorpus, EveryPagePlaysToAPicture)
{
    QStringList files = corpusFiles("emf") + corpusFiles("emf-plus");
    ASSERT_GT(files.size(), 100) << "corpus not found at " << qPrintable(tw::test::corpusDir());
    int exempt = 0;
    for (const QString& f : files) {
        HENHMETAFILE emf = GetEnhMetaFileW(f);
        ASSERT_NE(emf, nullptr) << qPrintable(f) << ": " << qPrintable(GetLastEmfError());
        QString err;
        QImage img = RenderEmfToImage(emf, 300, &err);
        EXPECT_FALSE(img.isNull()) << qPrintable(f);
        EXPECT_TRUE(err.isEmpty()) << qPrintable(f) << ": " << qPrintable(err);
        if (drawsAnything(emf))
            EXPECT_FALSE(blank(img)) << qPrintable(f) << " played to a blank image";
        else
            ++exempt;
        DeleteEnhMetaFile(emf);
    }
    EXPECT_LE(exempt, 3); // an empty page and an EMF+-only file, not a way to hide failures
}

TEST(EmfCorpus, DamagedFilesFailCleanlyOrPlayWhatTheyCan)
{
    QStringList files = corpusFiles("emf-damaged");
    ASSERT_GT(files.size(), 10);
    for (const QString& f : files) {
        HENHMETAFILE emf = GetEnhMetaFileW(f);
        if (!emf) {
            EXPECT_FALSE(GetLastEmfError().isEmpty()) << qPrintable(f);
            continue;
        }
        QImage img(200, 280, QImage::Format_RGB32);
        img.fill(Qt::white);
        HDC dc = CreateImageDC(&img);
        RECT r{0, 0, 200, 280};
        BOOL ok = PlayEnhMetaFile(dc, emf, &r);
        if (!ok) {
            EXPECT_FALSE(GetLastEmfError().isEmpty()) << qPrintable(f);
        }
        DeleteDC(dc);
        // Re-recording a damaged page must not go wrong either.
        HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
        PlayEnhMetaFile(rec, emf, &r);
        HENHMETAFILE again = CloseEnhMetaFile(rec);
        EXPECT_NE(again, nullptr) << qPrintable(f);
        DeleteEnhMetaFile(again);
        DeleteEnhMetaFile(emf);
    }
}

namespace {

/// A sound page of our own with text, objects, a bitmap and a clip region.
QByteArray soundPage()
{
    HDC dc = CreateEnhMetaFileW(nullptr, QString(), nullptr, QStringLiteral("a\0b\0\0"));
    HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
    SelectObject(dc, b);
    Rectangle(dc, 10, 10, 200, 100);
    LOGFONTW lf;
    lf.lfHeight = -20;
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(dc, f);
    int dx[3] = {10, 10, 10};
    ExtTextOutW(dc, 20, 120, 0, nullptr, u"abc", 3, dx);
    HRGN rgn = CreateRectRgn(0, 0, 150, 150);
    SelectClipRgn(dc, rgn);
    POINT pts[4] = {{0, 0}, {50, 80}, {100, 0}, {150, 80}};
    Polyline(dc, pts, 4);
    BITMAPINFOHEADER bih;
    bih.biWidth = 2;
    bih.biHeight = 2;
    bih.biBitCount = 32;
    uint32_t bits[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    StretchDIBits(dc, 0, 160, 40, 40, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&bih),
                  DIB_RGB_COLORS, SRCCOPY, sizeof bih, sizeof bits);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(b);
    DeleteObject(f);
    DeleteObject(rgn);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    QByteArray out(int(GetEnhMetaFileBits(emf, 0, nullptr)), '\0');
    GetEnhMetaFileBits(emf, UINT(out.size()), reinterpret_cast<BYTE*>(out.data()));
    DeleteEnhMetaFile(emf);
    return out;
}

std::vector<uint32_t> recordOffsets(const QByteArray& d)
{
    std::vector<uint32_t> v;
    uint32_t off = 0;
    while (off + 8 <= uint32_t(d.size())) {
        uint32_t size;
        std::memcpy(&size, d.constData() + off + 4, 4);
        v.push_back(off);
        if (size < 8)
            break;
        off += size;
    }
    return v;
}

void put32(QByteArray& d, qsizetype off, uint32_t v)
{
    if (off >= 0 && off + 4 <= d.size())
        std::memcpy(d.data() + off, &v, 4);
}

uint32_t typeAt(const QByteArray& d, uint32_t off)
{
    uint32_t t;
    std::memcpy(&t, d.constData() + off, 4);
    return t;
}

} // namespace

TEST(EmfDamage, CutAndCorruptedFilesNeverReadOutOfBounds)
{
    const QByteArray good = soundPage();
    HENHMETAFILE sound = SetEnhMetaFileBits(good);
    ASSERT_NE(sound, nullptr);
    DeleteEnhMetaFile(sound);
    auto offs = recordOffsets(good);
    ASSERT_GT(offs.size(), 10u);
    auto firstOf = [&](uint32_t type) -> qsizetype {
        for (uint32_t o : offs)
            if (typeAt(good, o) == type)
                return o;
        return -1;
    };
    struct Mutation {
        const char* what;
        std::function<void(QByteArray&)> apply;
        bool opens; // whether the file still opens at all
    };
    const Mutation table[] = {
        {"cut inside the header", [](QByteArray& d) { d.truncate(60); }, false},
        {"cut in the middle", [](QByteArray& d) { d.truncate(d.size() / 2); }, true},
        {"cut one byte short", [](QByteArray& d) { d.chop(1); }, true},
        {"header size beyond the file", [](QByteArray& d) { put32(d, 4, 0x7FFFFFF0); }, false},
        {"declared length beyond the file", [](QByteArray& d) { put32(d, 48, 0x7FFFFFF0); }, true},
        {"zero-size record", [&](QByteArray& d) { put32(d, offs[3] + 4, 0); }, true},
        {"record running past the end", [&](QByteArray& d) { put32(d, offs[4] + 4, 0xFFFFFFF0); }, true},
        {"no handles in the header", [](QByteArray& d) { d[56] = 0, d[57] = 0; }, true},
        {"object index far out of range",
         [&](QByteArray& d) { put32(d, firstOf(EMR_SELECTOBJECT) + 8, 0x7FFF); }, true},
        {"false text length",
         [&](QByteArray& d) { put32(d, firstOf(EMR_EXTTEXTOUTW) + 44, 0x40000000); }, true},
        {"text offset outside the record",
         [&](QByteArray& d) { put32(d, firstOf(EMR_EXTTEXTOUTW) + 48, 0xFFFFFF00); }, true},
        {"spacing array outside the record",
         [&](QByteArray& d) { put32(d, firstOf(EMR_EXTTEXTOUTW) + 72, 0x7FFFFFFF); }, true},
        {"bad point count",
         [&](QByteArray& d) { put32(d, firstOf(EMR_POLYLINE) + 24, 0x10000000); }, true},
        {"bitmap header offset outside",
         [&](QByteArray& d) { put32(d, firstOf(EMR_STRETCHDIBITS) + 48, 0xFFFFFFF0); }, true},
        {"bitmap bits shorter than the header says",
         [&](QByteArray& d) { put32(d, firstOf(EMR_STRETCHDIBITS) + 60, 4); }, true},
        {"huge bitmap dimensions",
         [&](QByteArray& d) {
             qsizetype bmi = firstOf(EMR_STRETCHDIBITS) + 80;
             put32(d, bmi + 4, 0x7FFFFFFF);
             put32(d, bmi + 8, 0x7FFFFFFF);
         },
         true},
        {"region count beyond its data",
         [&](QByteArray& d) { put32(d, firstOf(EMR_EXTSELECTCLIPRGN) + 16 + 8, 0x0FFFFFFF); }, true},
        {"font record cut short",
         [&](QByteArray& d) { put32(d, firstOf(EMR_EXTCREATEFONTINDIRECTW) + 4, 16); }, true},
    };
    for (const Mutation& m : table) {
        QByteArray d = good;
        m.apply(d);
        HENHMETAFILE emf = SetEnhMetaFileBits(d);
        EXPECT_EQ(emf != nullptr, m.opens) << m.what << ": " << qPrintable(GetLastEmfError());
        if (!emf) {
            EXPECT_FALSE(GetLastEmfError().isEmpty()) << m.what;
            continue;
        }
        QString err;
        QImage img = RenderEmfToImage(emf, 200, &err);
        EXPECT_FALSE(img.isNull()) << m.what;
        HDC rec = CreateEnhMetaFileW(nullptr, QString(), nullptr, QString());
        RECT r{0, 0, 100, 100};
        PlayEnhMetaFile(rec, emf, &r);
        DeleteEnhMetaFile(CloseEnhMetaFile(rec));
        DeleteEnhMetaFile(emf);
    }
    // A cut file reports why it stopped, and still plays the records before the cut.
    QByteArray cut = good.left(good.size() / 2);
    HENHMETAFILE emf = SetEnhMetaFileBits(cut);
    ASSERT_NE(emf, nullptr);
    QString err;
    QImage img = RenderEmfToImage(emf, 200, &err);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(blank(img));
    DeleteEnhMetaFile(emf);
}

// A picture whose frame its writer made from the reference device's whole millimetres: played
// into a rectangle, the drawing reaches the rectangle's far edges, as on Windows, rather than
// stopping a few per cent short of them.
TEST(EmfCorpus, APictureFillsTheRectangleItIsPlayedInto)
{
    const QImage img = gdi::RenderEmfFileToImage(tw::test::corpusDir() + "/emf/test-180.emf", 600)
                           .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(img.isNull());
    int right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 250) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(right, img.width() - 1 - img.width() / 200) << "of " << img.width();
    EXPECT_GE(bottom, img.height() - 1 - img.height() / 200) << "of " << img.height();
}
