// twp-pdf2job: turns a PDF into a print job as the printer's side spools it (job file, one EMF
// page per page, the PDF kept beside them), for trying the conversion by hand.
//
//   twp-pdf2job IN.pdf OUTDIR [--title TEXT] [--base NAME] [--dpi N]

#include "driver/U_SpoolJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Glyph outlines need Qt's font machinery, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString title, base = QStringLiteral("job");
    int dpi = TW_SPOOL_DPI;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == "--title" || a == "--base" || a == "--dpi") && i + 1 < args.size()) {
            const QString v = args[++i];
            if (a == "--title")
                title = v;
            else if (a == "--base")
                base = v;
            else
                dpi = v.toInt();
        } else if (a.startsWith("--")) {
            std::fprintf(stderr, "twp-pdf2job: unknown option %s\n", qPrintable(a));
            return 2;
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2 || dpi < 72 || dpi > 2400 || base.isEmpty() || base.contains('/')) {
        std::fprintf(stderr, "usage: twp-pdf2job IN.pdf OUTDIR [--title TEXT] [--base NAME] "
                             "[--dpi 72..2400]\n");
        return 2;
    }
    QFile in(positional[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "twp-pdf2job: cannot read %s: %s\n", qPrintable(positional[0]),
                     qPrintable(in.errorString()));
        return 1;
    }
    const QByteArray pdf = in.readAll();
    if (!QDir().mkpath(positional[1])) {
        std::fprintf(stderr, "twp-pdf2job: cannot create %s\n", qPrintable(positional[1]));
        return 1;
    }
    if (title.isEmpty())
        title = QFileInfo(positional[0]).fileName();
    const TSpoolResult r = MakeSpoolJob(pdf, QDir(positional[1]).absolutePath(), base, title, dpi);
    if (!r.Ok()) {
        std::fprintf(stderr, "twp-pdf2job: %s\n", qPrintable(r.Message));
        return 1;
    }
    std::printf("%s\n", qPrintable(r.JobFile));
    return 0;
}
