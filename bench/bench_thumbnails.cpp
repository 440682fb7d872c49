// Thumbnail speed as the loader thread sees it: EmfFileToBitmap (analysis passes, font repair,
// drawing, BMP encoding) over a generated 100-page job and the EMF corpus, with the repair of
// embedded fonts off and on; and the loader's whole path over the corpus (TMyLoader with all its
// workers: drawing, darkness score, packing, storing in page order). Reports pages per second.
// A crafted gradient page (one record of thousands of turned rectangles far larger than the
// page, 33 KB and 131 KB) shows what the shading budget keeps a thumbnail to.
//
//   build/bin/bench_thumbnails [--benchmark_filter=...]

#include "BenchSupport.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"
#include "platform/gdi/Emf.h"

#include <QEventLoop>

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using bench::corpusFiles;

const QStringList& jobPages()
{
    static QTemporaryDir dir;
    static QStringList pages = [] {
        twp::JobOptions o;
        o.Dir = dir.path();
        o.Pages = 100;
        return bench::makeJob(o).Pages;
    }();
    return pages;
}

// The job intake's thumbnail size for a large A4 job: 0.3 pixels per 0.1 mm.
constexpr int kWidth = 630;
constexpr int kHeight = 891;

void thumbnails(benchmark::State& state, const QStringList& files, bool fixFonts)
{
    if (files.isEmpty()) {
        state.SkipWithError("no files");
        return;
    }
    FixEmbeddedFonts = fixFonts;
    int64_t pages = 0;
    for (auto _ : state) {
        for (const QString& f : files) {
            QBuffer buf;
            buf.open(QIODevice::ReadWrite);
            benchmark::DoNotOptimize(EmfFileToBitmap(f, &buf, kWidth, kHeight, false));
            ++pages;
        }
    }
    FixEmbeddedFonts = false;
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

void BM_EmfFileToBitmapJob100(benchmark::State& s) { thumbnails(s, jobPages(), false); }
void BM_EmfFileToBitmapJob100FixFonts(benchmark::State& s) { thumbnails(s, jobPages(), true); }
void BM_EmfFileToBitmapCorpus(benchmark::State& s) { thumbnails(s, corpusFiles(), false); }
void BM_EmfFileToBitmapCorpusFixFonts(benchmark::State& s) { thumbnails(s, corpusFiles(), true); }

// One page of a single EMR_GRADIENTFILL record in rectangle mode: Count rectangles, each far
// larger than the page, under a turned world transform.
QString gradientPage(const QString& ADir, int ACount)
{
    const QString path = ADir + QStringLiteral("/gradient-%1.emf").arg(ACount);
    const gdi::RECT frame{0, 0, 21000, 29700};
    gdi::HDC dc = gdi::CreateEnhMetaFileW(0, path, &frame, QString());
    gdi::SetGraphicsMode(dc, gdi::GM_ADVANCED);
    const gdi::XFORM turn{0.8f, 0.6f, -0.6f, 0.8f, 400, 500};
    gdi::SetWorldTransform(dc, &turn);
    const gdi::LONG r = 100000000;
    const gdi::TRIVERTEX v[2] = {{-r, -r, 0xFF00, 0, 0, 0}, {r, r, 0, 0, 0xFF00, 0}};
    std::vector<gdi::GRADIENT_RECT> rects(size_t(ACount), gdi::GRADIENT_RECT{0, 1});
    gdi::GradientFill(dc, v, 2, rects.data(), gdi::DWORD(ACount), gdi::GRADIENT_FILL_RECT_H);
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(dc));
    return path;
}

void BM_EmfFileToBitmapGradientPage(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString page = gradientPage(dir.path(), int(state.range(0)));
    for (auto _ : state) {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        benchmark::DoNotOptimize(EmfFileToBitmap(page, &buf, kWidth, kHeight, false));
    }
    state.counters["file_kb"] = double(QFileInfo(page).size()) / 1024;
}

void BM_LoaderCorpus(benchmark::State& state)
{
    // range(0) copies of the corpus in one job: one pass cannot end before its slowest page, so a
    // longer job shows the workers' rate without that tail.
    QStringList files;
    for (int k = 0; k < state.range(0); ++k)
        files << corpusFiles();
    int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TLumePageList list;
        list.SetPaperWidth(2100);
        list.SetPaperLength(2970);
        list.SetLoadQuality(0.3);
        for (const QString& f : files)
            list.Add(poPortrait, 300, 300)->SetEmfFile(f);
        list.SetLoader(std::make_unique<TMyLoader>(&list));
        QEventLoop loop;
        QObject::connect(&list, &TLumePageList::FilesLoaded, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        list.LoadFiles();
        loop.exec();
        pages += list.Count();
    }
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["workers"] = TMyLoader::DefaultWorkers();
}

} // namespace

BENCHMARK(BM_LoaderCorpus)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmfFileToBitmapJob100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmfFileToBitmapJob100FixFonts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmfFileToBitmapCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmfFileToBitmapCorpusFixFonts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmfFileToBitmapGradientPage)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, false); }
