// Thumbnails through the loader, as the window gets them: a pass of TMyLoader over a generated
// job (its workers draw the pages, the main thread stores them in order) at the job intake's
// thumbnail quality for the job's size, with thumbnails kept at the size the grid shows them
// fitted (BM_LoaderPass) or at their full size (BM_LoaderPassFull). Reports pages per second,
// the workers used, the stored thumbnail bytes per page and the process's peak memory so far
// (run one size per process for a clean peak: --benchmark_filter=BM_LoaderPass/1000).
//
//   build/bin/bench_loader [--benchmark_filter=...]   (TW_LOADER_WORKERS=N sets the workers)

#include "BenchSupport.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"

#include <QEventLoop>

#include <sys/resource.h>
#include <QTemporaryDir>

#include <memory>

namespace {

struct BenchJob {
    QTemporaryDir Dir;
    twp::JobResult Result;
};

const BenchJob& jobOf(int Pages)
{
    static std::map<int, std::unique_ptr<BenchJob>> jobs;
    auto& slot = jobs[Pages];
    if (!slot) {
        slot = std::make_unique<BenchJob>();
        twp::JobOptions o;
        o.Dir = slot->Dir.path();
        o.Pages = Pages;
        o.Landscape = {2};
        o.Blank = {3};
        slot->Result = bench::makeJob(o);
    }
    return *slot;
}

// The job intake lowers the quality for larger jobs.
double qualityFor(int Pages)
{
    return Pages <= 10 ? 0.5 : Pages <= 40 ? 0.4 : Pages <= 100 ? 0.35 : 0.3;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void loaderPass(benchmark::State& state, bool AGridSize)
{
    const int n = int(state.range(0));
    const BenchJob& job = jobOf(n);
    const twp::PaperInfo paper = twp::PaperOf(twp::JobOptions().PaperKind);
    int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TLumePageList list;
        list.SetPaperWidth(paper.Width);
        list.SetPaperLength(paper.Length);
        list.SetLoadQuality(qualityFor(n));
        // The grid's sub-page at the zoom it fits four A4 pages side by side in a 1280-wide
        // window: about 250 x 355 pixels.
        if (AGridSize)
            list.SetThumbnailLimit(QSize(250, 355));
        for (const QString& f : job.Result.Pages)
            list.Add(poPortrait, twp::kJobDpi, twp::kJobDpi)->SetEmfFile(f);
        list.SetLoader(std::make_unique<TMyLoader>(&list));
        QEventLoop loop;
        QObject::connect(&list, &TLumePageList::FilesLoaded, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        list.LoadFiles();
        loop.exec();
        pages += list.Count();
        state.PauseTiming();
        qint64 bytes = 0;
        for (int i = 0; i < list.Count(); ++i) {
            if (!list.GetPage(i)->Loaded())
                state.SkipWithError("a page was not loaded");
            bytes += list.GetPage(i)->ThumbnailBytes();
        }
        state.counters["kB_per_page"] = double(bytes) / 1024.0 / std::max(1, list.Count());
        state.counters["peak_MB"] = peakMegabytes();
        state.ResumeTiming();
    }
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["workers"] = TMyLoader::DefaultWorkers();
}

void BM_LoaderPass(benchmark::State& state) { loaderPass(state, true); }
void BM_LoaderPassFull(benchmark::State& state) { loaderPass(state, false); }

} // namespace

BENCHMARK(BM_LoaderPass)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoaderPassFull)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, false); }
