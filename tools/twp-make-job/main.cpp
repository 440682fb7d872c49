// twp-make-job: writes a print job as the virtual printer's driver side delivers it (EMF pages
// and the job description file), for tests, demos and benchmarks.

#include "JobMaker.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: twp-make-job DIR [--pages N] [--landscape LIST] [--blank LIST] "
               "[--paper A4|Letter] [--from FILE.emf...]\n",
               stderr);
    return 2;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "twp-make-job: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Text needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    twp::JobOptions o;
    bool pagesGiven = false;
    QString error;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == "--pages") {
            bool ok = false;
            if (!value(v) || (o.Pages = v.toInt(&ok), !ok) || o.Pages < 0)
                return fail("--pages needs a number of pages, 0 or more");
            pagesGiven = true;
        } else if (a == "--landscape" || a == "--blank") {
            if (!value(v))
                return usage();
            if (!twp::ParsePageList(v, a == "--blank" ? o.Blank : o.Landscape, &error))
                return fail(error);
        } else if (a == "--paper") {
            if (!value(v))
                return usage();
            if (v.compare("A4", Qt::CaseInsensitive) == 0)
                o.PaperKind = twp::Paper::A4;
            else if (v.compare("Letter", Qt::CaseInsensitive) == 0)
                o.PaperKind = twp::Paper::Letter;
            else
                return fail("--paper is A4 or Letter, not " + v);
        } else if (a == "--from") {
            while (i + 1 < args.size() && !args[i + 1].startsWith("--"))
                o.From << args[++i];
            if (o.From.isEmpty())
                return fail("--from needs at least one EMF file");
        } else if (a.startsWith("--")) {
            return usage();
        } else if (o.Dir.isEmpty()) {
            o.Dir = a;
        } else {
            return usage();
        }
    }
    if (o.Dir.isEmpty())
        return usage();
    if (!o.From.isEmpty() && (pagesGiven || !o.Blank.isEmpty()))
        return fail("--from gives the pages itself; --pages and --blank do not go with it");

    const twp::JobResult r = twp::MakeJob(o);
    if (!r.Ok)
        return fail(r.Error);
    std::printf("%s\n", qPrintable(r.JobFile));
    return 0;
}
