// twp-emf2png: renders one EMF page to a PNG the way the program draws its thumbnails; with
// --ink the page goes through the print path's colour filter instead.

#include "platform/gdi/Emf.h"
#include "spool/U_EmfHelper.h"

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: twp-emf2png FILE.emf OUT.png [--width N] [--grayscale] [--ink N]\n", stderr);
    return 2;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "twp-emf2png: %s\n", qPrintable(why));
    return 1;
}

// The colour filter of printing: every record through ColorTransformEnumProc, with this
// playback's own settings.
QImage renderFiltered(gdi::HENHMETAFILE emf, int width, const gdi::ENHMETAHEADER& h,
                      const TColorSettings& settings, QString* error)
{
    const double fw = double(h.rclFrame.right) - h.rclFrame.left;
    const double fh = double(h.rclFrame.bottom) - h.rclFrame.top;
    const int height =
        fw > 0 && fh > 0 ? int(std::lround(std::clamp(width * fh / fw, 1.0, 20000.0))) : width;
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull()) {
        *error = QStringLiteral("image of %1 x %2 pixels is too large").arg(width).arg(height);
        return {};
    }
    img.fill(Qt::white);
    gdi::HDC dc = gdi::CreateImageDC(&img);
    const gdi::RECT dest{0, 0, width, height};
    if (!gdi::EnumEnhMetaFile(dc, emf, ColorTransformEnumProc,
                              reinterpret_cast<gdi::LPARAM>(&settings), &dest))
        *error = gdi::GetLastEmfError();
    gdi::DeleteDC(dc);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    QString in, out;
    int width = 0, ink = 100;
    bool gray = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = false;
        if (a == "--width") {
            if (i + 1 >= args.size() || (width = args[++i].toInt(&ok), !ok) || width < 1
                || width > 20000)
                return fail("--width needs a number of pixels from 1 to 20000");
        } else if (a == "--ink") {
            if (i + 1 >= args.size() || (ink = args[++i].toInt(&ok), !ok) || ink < 0 || ink > 100)
                return fail("--ink needs a percentage from 0 to 100");
        } else if (a == "--grayscale") {
            gray = true;
        } else if (a.startsWith("--")) {
            return usage();
        } else if (in.isEmpty()) {
            in = a;
        } else if (out.isEmpty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (in.isEmpty() || out.isEmpty())
        return usage();

    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(in);
    if (!emf) {
        const QString why = gdi::GetLastEmfError();
        // The layer's reason usually names the file already.
        return fail(why.contains(in) ? why : QStringLiteral("cannot open %1: %2").arg(in, why));
    }
    gdi::ENHMETAHEADER h{};
    if (!gdi::GetEnhMetaFileHeader(emf, sizeof h, &h)) {
        gdi::DeleteEnhMetaFile(emf);
        return fail(QStringLiteral("%1 has no readable header").arg(in));
    }
    if (width == 0) // the picture frame (0.01 mm) at screen resolution
        width = int(std::lround(std::clamp(
            (double(h.rclFrame.right) - h.rclFrame.left) * 96.0 / 2540.0, 16.0, 4000.0)));

    QString error;
    QImage img;
    if (ink < 100) {
        img = renderFiltered(emf, width, h, TColorSettings{ink, gray}, &error);
    } else {
        img = gdi::RenderEmfToImage(emf, width, &error);
        if (gray && !img.isNull())
            BitmapToGrayscale(img); // thumbnails are made gray after drawing
    }
    gdi::DeleteEnhMetaFile(emf);
    if (img.isNull())
        return fail(QStringLiteral("cannot render %1: %2")
                        .arg(in, error.isEmpty() ? QStringLiteral("nothing drawn") : error));
    if (!img.save(out, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(out));
    if (!error.isEmpty()) // drawn as far as the file allowed
        std::fprintf(stderr, "twp-emf2png: warning: %s: %s\n", qPrintable(in), qPrintable(error));
    return 0;
}
