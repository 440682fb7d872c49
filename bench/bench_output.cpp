// Printing speed: a generated 100-page job printed 4 pages to a sheet on the print thread, to a
// PDF file and to a queue of a private cupsd. Reports sheets per second.
//
//   build/bin/bench_output [--benchmark_filter=...]

#include "BenchSupport.h"
#include "output/U_MyPrinter.h"
#include "output/U_PrintJob.h"
#include "services/CupsServer.h"

#include <QEventLoop>
#include <QTemporaryDir>

namespace {

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A 100-page job made once per run.
const TPrintPageList& jobPages()
{
    static TPrintPageList list = [] {
        twp::JobOptions o;
        o.Dir = workDir().path() + "/job";
        o.Pages = 100;
        for (int p = 5; p <= 100; p += 10)
            o.Landscape.insert(p);
        const twp::JobResult r = bench::makeJob(o);
        TPrintPageList l;
        for (int i = 0; i < r.Pages.size(); ++i) {
            TPrintPage p;
            p.EmfFile = r.Pages[i];
            p.Landscape = o.Landscape.contains(i + 1);
            l.Pages.push_back(p);
        }
        l.PagesPerSheet = 4;
        l.PaperWidth = 2100;
        l.PaperLength = 2970;
        return l;
    }();
    return list;
}

void printJob(benchmark::State& s, const QString& printerName, bool toFile)
{
    tw::test::CupsServer::shared();
    TMyPrinter printer;
    printer.SetActivePrinter(tw::test::CupsServer::ColorQueue);
    TPrintSettings settings;
    settings.Title = "bench";
    settings.InkSaving = isMedium;
    const TPrintPageList& pages = jobPages();
    const QString file = toFile ? workDir().path() + "/out.pdf" : QString();
    for (auto _ : s) {
        bool ok = false;
        auto job = PrintDocument(printer, [&](bool done) { ok = done; }, printerName, file,
                                 settings, pages, TPrintHost{});
        if (!job) {
            s.SkipWithError("the print did not start");
            return;
        }
        QEventLoop loop;
        QObject::connect(job.get(), &TPrintJob::Finished, &loop, &QEventLoop::quit);
        if (job->Running())
            loop.exec();
        if (!ok) {
            s.SkipWithError("the print failed");
            return;
        }
    }
    s.counters["sheets/s"] =
        benchmark::Counter(double(pages.PrintCount()) * double(s.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_Print100Pages4UpToPdf(benchmark::State& s)
{
    printJob(s, QString::fromLatin1(spooler::PdfPrinterName), true);
}
void BM_Print100Pages4UpToQueue(benchmark::State& s) { printJob(s, QString(), false); }

BENCHMARK(BM_Print100Pages4UpToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Print100Pages4UpToQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, true); }
