// A word processor's document of 52 pages of text and tables (made here with Qt's PDF writer),
// as it goes through the printer's side and the window's outputs: the PDF turned into a job
// (EMF pages), the job saved two to a sheet - from the job's own PDF and, for comparison,
// from its EMF pages as jobs without a PDF of their own are - and every page's thumbnail for a
// window of 1,000 such pages. Reports sizes, whether the saved text is searchable and the
// process's peak memory.
//
//   build/bin/bench_writer [--benchmark_filter=...]
//   build/bin/bench_writer --make DIR   writes DIR/doc.pdf and its job DIR/job.ini (and
//                                       DIR/nopdf.ini, the same job without its own PDF), for
//                                       timing the programs from outside.

#include "driver/U_SpoolJob.h"
#include "output/U_PdfOutput.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"
#include "support/WriterDocs.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kPages = 52;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QByteArray readAll(const QString& AFile)
{
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TWriterJob {
    QTemporaryDir Dir;
    QString Pdf;
    TSpoolResult Job;
};

/// The document and its job, made once.
const TWriterJob& writerJob()
{
    static TWriterJob* job = [] {
        auto* j = new TWriterJob;
        j->Pdf = j->Dir.filePath("doc.pdf");
        if (!tw::test::MakeWriterPdf(j->Pdf, {kPages, false, 28}))
            qFatal("cannot write the benchmark document");
        j->Job = MakeSpoolJob(readAll(j->Pdf), j->Dir.path(), "job", "report.odt");
        if (!j->Job.Ok())
            qFatal("cannot make the benchmark job: %s", qPrintable(j->Job.Message));
        return j;
    }();
    return *job;
}

class TBenchHost : public TPdfOutputHost {
public:
    QString DocumentTitle() const override { return QStringLiteral("report.odt"); }
    void BeginWork() override {}
    void EndWork() override {}
    TPdfMsgResult ShowMessageBox(const QString& AText, const QString&, TPdfMsgIcon,
                                 TPdfMsgButtons) override
    {
        std::fprintf(stderr, "bench_writer: %s\n", qPrintable(AText));
        return TPdfMsgResult::Cancel;
    }
    QStringList PrinterNames() const override { return {}; }
    bool PrintDocument(std::function<void(bool)>, const QString&, const QString&) override
    {
        return false;
    }
    void ShowPdfCreated(bool) override {}
    void TrackPdfOutput(bool) override {}
};

void BM_PdfToJob(benchmark::State& state)
{
    const TWriterJob& w = writerJob();
    const QByteArray pdf = readAll(w.Pdf);
    int64_t pages = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        const TSpoolResult r = MakeSpoolJob(pdf, out.path(), "job", "report.odt");
        if (!r.Ok())
            state.SkipWithError(qPrintable(r.Message));
        pages += r.Job.EmfFiles.size();
    }
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["threads"] = SpoolThreads();
    state.counters["peak_MB"] = peakMegabytes();
}

// Saved two to a sheet: from the job's own PDF (range 1) or from its EMF pages (range 0).
void BM_SaveTwoUp(benchmark::State& state)
{
    const TWriterJob& w = writerJob();
    const bool own = state.range(0) == 1;
    TLumePageList pages;
    for (const QString& f : w.Job.Job.EmfFiles)
        pages.Add(poPortrait, TW_SPOOL_DPI, TW_SPOOL_DPI)->SetEmfFile(f);
    pages.SetPagesPerSheet(2);
    pages.SetPaperWidth(w.Job.Job.PaperWidth);
    pages.SetPaperLength(w.Job.Job.PaperLength);
    TBenchHost host;
    const QString pdf = own ? w.Job.Job.PdfFile : QString();
    TPdfOutput output(host, pages, pdf);
    output.SetConverterPath(QCoreApplication::applicationDirPath() + QStringLiteral("/riruro"));
    QTemporaryDir out;
    const QString target = out.filePath("two-up.pdf");
    for (auto _ : state) {
        if (!output.SavePDF(target, false))
            state.SkipWithError("no PDF was saved");
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    text.waitForFinished(60000);
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    state.counters["source_kB"] = double(QFileInfo(w.Pdf).size()) / 1024.0;
    state.counters["saved_kB"] = double(QFileInfo(target).size()) / 1024.0;
    state.counters["searchable"] = words.contains(QStringLiteral("Cell 28.3 of page 52")) ? 1 : 0;
    state.counters["peak_MB"] = peakMegabytes();
}

// Every thumbnail of a window of 1,000 pages of the document (its pages over and over), drawn
// by the loader at the grid's size.
void BM_Thumbnails1000(benchmark::State& state)
{
    const TWriterJob& w = writerJob();
    for (auto _ : state) {
        state.PauseTiming();
        TLumePageList list;
        list.SetPaperWidth(w.Job.Job.PaperWidth);
        list.SetPaperLength(w.Job.Job.PaperLength);
        list.SetLoadQuality(0.3);
        list.SetThumbnailLimit(QSize(250, 355));
        for (int i = 0; i < 1000; ++i)
            list.Add(poPortrait, TW_SPOOL_DPI, TW_SPOOL_DPI)
                ->SetEmfFile(w.Job.Job.EmfFiles[i % w.Job.Job.EmfFiles.size()]);
        list.SetLoader(std::make_unique<TMyLoader>(&list));
        QEventLoop loop;
        QObject::connect(&list, &TLumePageList::FilesLoaded, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        list.LoadFiles();
        loop.exec();
    }
    qint64 bytes = 0;
    for (const QString& f : w.Job.Job.EmfFiles)
        bytes += QFileInfo(f).size();
    state.counters["emf_kB_per_page"] = double(bytes) / 1024.0 / kPages;
    state.counters["peak_MB"] = peakMegabytes();
}

int make(const QString& ADir)
{
    QDir().mkpath(ADir);
    const QString pdf = QDir(ADir).filePath("doc.pdf");
    if (!tw::test::MakeWriterPdf(pdf, {kPages, false, 28}))
        return 1;
    const TSpoolResult r = MakeSpoolJob(readAll(pdf), QDir(ADir).absolutePath(), "job", "report.odt");
    if (!r.Ok())
        return 1;
    // The same job without its own PDF: its PDFs are made from the EMF pages.
    TSpoolJob noPdf = r.Job;
    noPdf.PdfFile.clear();
    QString error;
    if (!WriteJobFile(QDir(ADir).filePath("nopdf.ini"), noPdf, &error))
        return 1;
    std::printf("%s\n", qPrintable(r.JobFile));
    return 0;
}

} // namespace

BENCHMARK(BM_PdfToJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveTwoUp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Thumbnails1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--make")
        return make(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
