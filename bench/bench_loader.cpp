// Thumbnails through the loader thread, as the window gets them: a pass of TMyLoader over a
// generated job (one main-thread step per page: LoadPage, EmfFileToBitmap, BMP decode, darkness
// score) at the job intake's thumbnail quality for the job's size. Reports pages per second.
//
//   build/bin/bench_loader [--benchmark_filter=...]

#include "BenchSupport.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"

#include <QEventLoop>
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

void BM_LoaderPass(benchmark::State& state)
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
        for (int i = 0; i < list.Count(); ++i)
            if (!list.GetPage(i)->Loaded())
                state.SkipWithError("a page was not loaded");
        state.ResumeTiming();
    }
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LoaderPass)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, false); }
