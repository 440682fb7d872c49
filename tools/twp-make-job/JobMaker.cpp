#include "JobMaker.h"

#include "driver/U_SpoolJob.h"

#include "platform/gdi/Dib.h"
#include "platform/gdi/Emf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

using namespace gdi;

namespace twp {

PaperInfo PaperOf(Paper paper)
{
    // Windows paper size codes: 9 A4, 1 Letter.
    return paper == Paper::Letter ? PaperInfo{2159, 2794, 1} : PaperInfo{2100, 2970, 9};
}

namespace {

int pointsToPixels(int pt) { return -(pt * kJobDpi + 36) / 72; }

struct Objects {
    std::vector<HGDIOBJ> list;
    HGDIOBJ keep(HGDIOBJ o)
    {
        list.push_back(o);
        return o;
    }
    ~Objects()
    {
        for (HGDIOBJ o : list)
            DeleteObject(o);
    }
};

void text(HDC dc, int x, int y, const QString& s)
{
    ExtTextOutW(dc, x, y, 0, nullptr, reinterpret_cast<const WCHAR*>(s.utf16()), UINT(s.size()),
                nullptr);
}

HFONT font(Objects& objs, const char16_t* face, int pt, int weight = FW_NORMAL, bool italic = false)
{
    return objs.keep(CreateFontW(pointsToPixels(pt), 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET,
                                 0, 0, 0, 0, reinterpret_cast<const WCHAR*>(face)));
}

// A small colour picture: a gradient with a dark diagonal, so that a bitmap shows on the page.
QImage testPicture()
{
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, std::abs(x - y) < 3 ? qRgb(20, 20, 20)
                                                   : qRgb(x * 4, y * 4, 255 - x * 2));
    return img;
}

} // namespace

bool DrawTestPage(const QString& path, int pageNo, int pageCount, bool landscape, bool blank,
                  Paper paper, QString* error)
{
    const PaperInfo p = PaperOf(paper);
    // Device pixels and frame (0.01 mm) of the page in its orientation.
    int wTenths = p.Width, hTenths = p.Length;
    if (landscape)
        std::swap(wTenths, hTenths);
    const int W = int(wTenths * kJobDpi / 254.0 + 0.5), H = int(hTenths * kJobDpi / 254.0 + 0.5);
    HDC ref = CreateInfoDC(W, H, kJobDpi, kJobDpi);
    const RECT frame{0, 0, wTenths * 10, hTenths * 10};
    const QString description = QStringLiteral("twp-make-job") + QChar(0)
                                + QStringLiteral("Page %1").arg(pageNo) + QChar(0) + QChar(0);
    HDC dc = CreateEnhMetaFileW(ref, path, &frame, description);
    if (!dc) {
        if (ref)
            DeleteDC(ref);
        if (error)
            *error = QStringLiteral("cannot record %1: %2").arg(path, GetLastEmfError());
        return false;
    }
    {
        Objects objs;
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        const int m = kJobDpi; // one inch margin

        if (blank) {
            // Nearly blank: one faint small mark, as a page of only a header line or a stray
            // form feed gives.
            SelectObject(dc, font(objs, u"Arial", 8));
            SetTextColor(dc, RGB(235, 235, 235));
            text(dc, m, m, QStringLiteral("page %1").arg(pageNo));
        } else {
            SetTextColor(dc, RGB(0, 0, 0));
            SelectObject(dc, font(objs, u"Arial", 24, FW_BOLD));
            text(dc, m, m, QStringLiteral("Tallowick test page %1 of %2").arg(pageNo).arg(pageCount));

            SelectObject(dc, objs.keep(CreatePen(PS_SOLID, 8, RGB(0, 0, 128))));
            MoveToEx(dc, m, 1000, nullptr);
            LineTo(dc, W - m, 1000);

            struct Line {
                const char16_t* face;
                int pt;
                int weight;
                bool italic;
                COLORREF colour;
            };
            const Line lines[] = {
                {u"Arial", 12, FW_NORMAL, false, RGB(0, 0, 0)},
                {u"Times New Roman", 14, FW_NORMAL, false, RGB(0, 0, 0)},
                {u"Courier New", 10, FW_NORMAL, false, RGB(0, 0, 0)},
                {u"Arial", 16, FW_NORMAL, true, RGB(0, 96, 0)},
                {u"Times New Roman", 11, FW_BOLD, false, RGB(128, 0, 0)},
            };
            int y = 1200;
            for (const Line& l : lines) {
                SelectObject(dc, font(objs, l.face, l.pt, l.weight, l.italic));
                SetTextColor(dc, l.colour);
                text(dc, m, y,
                     QStringLiteral("%1 %2 pt: The quick brown fox jumps over the lazy dog.")
                         .arg(QString::fromUtf16(l.face))
                         .arg(l.pt));
                y += l.pt * kJobDpi * 16 / 720;
            }

            // Fills: three solid colours, a hatched brush and an ellipse, x 600 .. 3500.
            SelectObject(dc, GetStockObject(NULL_PEN));
            const COLORREF fills[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
            for (int i = 0; i < 3; ++i) {
                SelectObject(dc, objs.keep(CreateSolidBrush(fills[i])));
                Rectangle(dc, 600 + i * 600, 2600, 1100 + i * 600, 3400);
            }
            SelectObject(dc, objs.keep(CreatePen(PS_SOLID, 6, RGB(0, 0, 0))));
            SelectObject(dc, objs.keep(CreateHatchBrush(HS_CROSS, RGB(128, 0, 128))));
            Rectangle(dc, 2400, 2600, 2900, 3400);
            SelectObject(dc, objs.keep(CreateSolidBrush(RGB(255, 255, 0))));
            Ellipse(dc, 3000, 2600, 3500, 3400);

            // Lines of several styles.
            SelectObject(dc, objs.keep(CreatePen(PS_DASH, 1, RGB(0, 0, 0))));
            MoveToEx(dc, m, 3600, nullptr);
            LineTo(dc, 3500, 3600);
            SelectObject(dc, objs.keep(CreatePen(PS_SOLID, 24, RGB(255, 128, 0))));
            const POINT zigzag[] = {{600, 3750}, {1000, 3650}, {1400, 3750}, {1800, 3650},
                                    {2200, 3750}};
            Polyline(dc, zigzag, 5);

            // A bitmap: under the fills, or beside them where a landscape page is too short.
            const DibData dib = ImageToDib(testPicture(), 24);
            const int bx = landscape ? 3900 : 600, by = landscape ? 2600 : 3900;
            StretchDIBits(dc, bx, by, 1500, 1500, 0, 0, 64, 64, dib.Bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(dib.Info.data()), DIB_RGB_COLORS,
                          SRCCOPY, dib.Info.size(), dib.Bits.size());

            // The page number, large, at the bottom right.
            SelectObject(dc, font(objs, u"Arial", 160, FW_BOLD));
            SetTextColor(dc, RGB(0, 0, 0));
            SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
            text(dc, W - m, H - m, QString::number(pageNo));
        }
        // Deselect before the objects go.
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
    }
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    DeleteDC(ref);
    if (!emf) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, GetLastEmfError());
        return false;
    }
    DeleteEnhMetaFile(emf);
    return true;
}

bool ParsePageList(const QString& text, QSet<int>& pages, QString* error)
{
    static const QRegularExpression item(QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+)\\s*)?$"));
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const auto m = item.match(part);
        bool ok1 = m.hasMatch(), ok2 = true;
        const int a = m.captured(1).toInt(&ok1);
        const int b = m.captured(2).isEmpty() ? a : m.captured(2).toInt(&ok2);
        if (!m.hasMatch() || !ok1 || !ok2 || a < 1 || b < a || b - a > 100000) {
            if (error)
                *error = QStringLiteral("not a page list: \"%1\" (use e.g. 1,3,5-7)").arg(text);
            return false;
        }
        for (int i = a; i <= b; ++i)
            pages.insert(i);
    }
    return true;
}

JobResult MakeJob(const JobOptions& o)
{
    JobResult r;
    if (o.Dir.isEmpty() || !QDir().mkpath(o.Dir)) {
        r.Error = QStringLiteral("cannot create the folder %1").arg(o.Dir);
        return r;
    }
    const QDir dir(QFileInfo(o.Dir).absoluteFilePath());
    const int count = o.From.isEmpty() ? o.Pages : int(o.From.size());
    if (count < 0) {
        r.Error = QStringLiteral("the page count must not be negative");
        return r;
    }
    TSpoolJob job;
    job.Name = o.Title;
    const PaperInfo paper = PaperOf(o.PaperKind);
    job.PaperWidth = paper.Width;
    job.PaperLength = paper.Length;
    job.PaperSize = paper.Code;
    job.Resolution = kJobDpi;
    job.Bin = 15; // the form source, which the reader takes as automatic

    for (int n = 1; n <= count; ++n) {
        const QString page = dir.absoluteFilePath(QStringLiteral("page-%1.emf").arg(n, 3, 10, QChar(u'0')));
        bool landscape = o.Landscape.contains(n);
        if (o.From.isEmpty()) {
            QString error;
            if (!DrawTestPage(page, n, count, landscape, o.Blank.contains(n), o.PaperKind, &error)) {
                r.Error = error;
                return r;
            }
        } else {
            const QString src = o.From[n - 1];
            HENHMETAFILE emf = GetEnhMetaFileW(src);
            if (!emf) {
                r.Error = QStringLiteral("%1 is not a readable EMF file: %2").arg(src, GetLastEmfError());
                return r;
            }
            ENHMETAHEADER h{};
            GetEnhMetaFileHeader(emf, sizeof h, &h);
            DeleteEnhMetaFile(emf);
            // A page wider than tall came out of a landscape print.
            landscape = landscape || (h.rclFrame.right - h.rclFrame.left > h.rclFrame.bottom - h.rclFrame.top);
            QFile::remove(page);
            if (!QFile::copy(src, page)) {
                r.Error = QStringLiteral("cannot copy %1 to %2").arg(src, page);
                return r;
            }
        }
        job.EmfFiles << page;
        job.PageOrientations << (landscape ? 2 : 1);
    }
    // The document is as the first page is; the Extra section gives each page its own.
    job.Orientation = job.PageOrientations.value(0, 1);
    r.JobFile = dir.absoluteFilePath(QStringLiteral("job.ini"));
    if (!WriteJobFile(r.JobFile, job, &r.Error))
        return r;
    r.Pages = job.EmfFiles;
    r.Ok = true;
    return r;
}

} // namespace twp
