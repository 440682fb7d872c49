// The window's thread while a large job loads: the page grid in a scroll box (offscreen), the
// loader drawing a generated job, and the user scrolling through the grid every 16 ms. Reports
// the longest step of the window's thread (the largest gap between two ticks of a 1 ms timer),
// the pages per second and the process's peak memory.
//
//   build/bin/bench_window [--benchmark_filter=...]   (TW_LOADER_WORKERS=N sets the workers)

#include "JobMaker.h"
#include "app/U_PageGrid.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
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
        o.Blank = {3};
        slot->Result = twp::MakeJob(o);
        if (!slot->Result.Ok)
            qFatal("cannot make the benchmark job: %s", qPrintable(slot->Result.Error));
    }
    return *slot;
}

void BM_WindowWhileLoading(benchmark::State& state)
{
    const int n = int(state.range(0));
    const BenchJob& job = jobOf(n);
    const twp::PaperInfo paper = twp::PaperOf(twp::JobOptions().PaperKind);
    qint64 worst = 0;
    int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QScrollArea scroll;
        scroll.resize(1200, 800);
        auto* grid = new QWidget;
        scroll.setWidget(grid);
        QSlider zoom(Qt::Horizontal);
        zoom.setRange(30, 250);
        zoom.setValue(100);
        TLumePageList list;
        list.SetPaperWidth(paper.Width);
        list.SetPaperLength(paper.Length);
        list.SetLoadQuality(0.3);
        for (const QString& f : job.Result.Pages)
            list.Add(poPortrait, twp::kJobDpi, twp::kJobDpi)->SetEmfFile(f);
        list.SetLoader(std::make_unique<TMyLoader>(&list));
        TPageGridControls controls;
        controls.ScrollBox1 = &scroll;
        controls.GridLayout1 = grid;
        controls.tbZoom = &zoom;
        TPageGrid pageGrid(&list, controls, TPageGridHost{});
        scroll.show();
        QCoreApplication::processEvents();
        QEventLoop loop;
        QObject::connect(&list, &TLumePageList::FilesLoaded, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        qint64 last = 0, gap = 0, at = 0;
        int over = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - last > gap) {
                gap = now - last;
                at = now;
            }
            over += now - last > 50;
            last = now;
        });
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            QScrollBar* bar = scroll.verticalScrollBar();
            bar->setValue(bar->value() + 60 > bar->maximum() ? 0 : bar->value() + 60);
        });
        state.ResumeTiming();
        pageGrid.LoadingStarted();
        clock.start();
        probe.start();
        scroller.start();
        list.LoadFiles();
        loop.exec();
        probe.stop();
        scroller.stop();
        pages += list.Count();
        worst = std::max(worst, gap);
        state.counters["steps_over_50ms"] = over;
        state.counters["longest_at_ms"] = double(at);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["longest_step_ms"] = double(worst);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["workers"] = TMyLoader::DefaultWorkers();
}

} // namespace

BENCHMARK(BM_WindowWhileLoading)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
