// Speed of the printer's side: a PDF into EMF page files and the job file, in pages per second.
// Run by hand: build/bin/bench_driver (with little else running; say the load with the figures).

#include "driver/DriverFixtures.h"
#include "driver/U_SpoolJob.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void convert(benchmark::State& state, const QByteArray& pdf)
{
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        const TSpoolResult r = MakeSpoolJob(pdf, dir.path(), "job", "bench");
        if (!r.Ok()) {
            state.SkipWithError(r.Message.toUtf8().constData());
            return;
        }
        pages += int(r.Job.EmfFiles.size());
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
    }
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
}

// Three pages of text in three fonts, lines, shapes, an image, a clip, a gradient.
void BM_TestDocument(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.pdf");
    tw::test::MakeTestPdf(path);
    convert(state, readFile(path));
}
BENCHMARK(BM_TestDocument)->Unit(benchmark::kMillisecond);

// A PDF another program wrote: cups' own test page (vector art, embedded fonts).
void BM_CupsTestPage(benchmark::State& state)
{
    convert(state, readFile(QStringLiteral("/usr/share/cups/data/default-testpage.pdf")));
}
BENCHMARK(BM_CupsTestPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
