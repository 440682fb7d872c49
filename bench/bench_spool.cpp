// Page engine speed: parsing page files, drawing thumbnails and playing pages through the
// colour filter, over the EMF corpus and a generated 100-page job. Reports pages per second.
//
//   build/bin/bench_spool [--benchmark_filter=...]
// TW_CORPUS_DIR points elsewhere than the built-in corpus folder.

#include "BenchSupport.h"
#include "platform/gdi/Emf.h"
#include "spool/U_EmfHelper.h"

#include <QTemporaryDir>

namespace {

using bench::corpusFiles;

// A 100-page job made once per run.
const QStringList& jobPages()
{
    static QTemporaryDir dir;
    static QStringList pages = [] {
        twp::JobOptions o;
        o.Dir = dir.path();
        o.Pages = 100;
        for (int p = 5; p <= 100; p += 10)
            o.Landscape.insert(p);
        for (int p = 10; p <= 100; p += 25)
            o.Blank.insert(p);
        return bench::makeJob(o).Pages;
    }();
    return pages;
}

int countRecords(gdi::HDC, gdi::HANDLETABLE*, const gdi::ENHMETARECORD*, int, gdi::LPARAM data)
{
    ++*reinterpret_cast<int64_t*>(data);
    return 1;
}

void reportPages(benchmark::State& state, int64_t pages)
{
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

void parse(benchmark::State& state, const QStringList& files)
{
    if (files.isEmpty()) {
        state.SkipWithError("no files");
        return;
    }
    int64_t pages = 0, records = 0;
    for (auto _ : state) {
        for (const QString& f : files) {
            gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(f);
            if (!emf)
                continue;
            gdi::EnumEnhMetaFile(nullptr, emf, countRecords, gdi::LPARAM(&records), nullptr);
            gdi::DeleteEnhMetaFile(emf);
            ++pages;
        }
    }
    reportPages(state, pages);
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

// Thumbnail width as the job intake chooses it for a large job: A4 at 0.3 pixels per 0.1 mm.
constexpr int kThumbWidth = 630;

void thumbnails(benchmark::State& state, const QStringList& files)
{
    if (files.isEmpty()) {
        state.SkipWithError("no files");
        return;
    }
    int64_t pages = 0;
    for (auto _ : state) {
        for (const QString& f : files) {
            QImage img = gdi::RenderEmfFileToImage(f, kThumbWidth);
            benchmark::DoNotOptimize(img.constBits());
            ++pages;
        }
    }
    reportPages(state, pages);
}

void colourFilter(benchmark::State& state, const QStringList& files)
{
    const TColorSettings settings{50, true};
    int64_t pages = 0;
    for (auto _ : state) {
        for (const QString& f : files) {
            gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(f);
            if (!emf)
                continue;
            QImage img(kThumbWidth, kThumbWidth * 297 / 210, QImage::Format_RGB32);
            img.fill(Qt::white);
            gdi::HDC dc = gdi::CreateImageDC(&img);
            const gdi::RECT dest{0, 0, img.width(), img.height()};
            gdi::EnumEnhMetaFile(dc, emf, ColorTransformEnumProc, gdi::LPARAM(&settings), &dest);
            gdi::DeleteDC(dc);
            gdi::DeleteEnhMetaFile(emf);
            ++pages;
        }
    }
    reportPages(state, pages);
}

void BM_ParseCorpus(benchmark::State& s) { parse(s, corpusFiles()); }
void BM_ParseJob100(benchmark::State& s) { parse(s, jobPages()); }
void BM_ThumbnailCorpus(benchmark::State& s) { thumbnails(s, corpusFiles()); }
void BM_ThumbnailJob100(benchmark::State& s) { thumbnails(s, jobPages()); }
void BM_ColourFilterJob100(benchmark::State& s) { colourFilter(s, jobPages()); }

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJob100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailJob100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourFilterJob100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, true); }
