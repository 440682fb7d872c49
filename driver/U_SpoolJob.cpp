#include "driver/U_SpoolJob.h"

#include "driver/U_EmfPaintDevice.h"

#include "platform/shell/WholeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QFileInfo>
#include <QThread>

#include <poppler-qt6.h>

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString oneLine(QString s)
{
    // A line break in a title would start a key or a section of its own in the job file.
    for (QChar& c : s) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return s;
}

int tenthsOfMm(double points) { return int(std::lround(points * 254.0 / 72.0)); }

// A limit for a refusal: whole megabytes, or kilobytes below one.
QString SizeText(qint64 ABytes)
{
    return ABytes >= (qint64(1) << 20) ? QStringLiteral("%1 MB").arg(ABytes >> 20)
                                       : QStringLiteral("%1 KB").arg(ABytes >> 10);
}

/// Asked between the drawings of page APage (0-based) with the bytes it has so far: true stops
/// the page, with why in AError and AMessage.
using TPageStop = std::function<bool(int APage, qint64 APageBytes, TSpoolError& AError, QString& AMessage)>;

/// What drawing one page gave: its file (also when it could not be finished, so that it is
/// removed with the job), its size and orientation, or why it failed.
struct TPageOutcome {
    TSpoolError Error = TSpoolError::None;
    QString Message;
    QString File;
    QSizeF Size;
    bool Landscape = false;
    bool Done = false;
};

TPageOutcome renderPage(Poppler::Document& doc, int i, const QDir& dir, const QString& base,
                        int dpi, const QString& description, const TPageStop& stop)
{
    TPageOutcome o;
    std::unique_ptr<Poppler::Page> page = doc.page(i);
    if (!page)
        return {TSpoolError::Damaged, QStringLiteral("page %1 cannot be read").arg(i + 1)};
    o.Size = page->pageSizeF();
    if (!(o.Size.width() > 0 && o.Size.height() > 0))
        return {TSpoolError::Damaged, QStringLiteral("page %1 has no size").arg(i + 1)};
    o.Landscape = o.Size.width() > o.Size.height();
    const QString file =
        dir.absoluteFilePath(base + QStringLiteral("_%1.emf").arg(i + 1, 4, 10, QChar(u'0')));
    TEmfPaintDevice device(file, o.Size, dpi, description);
    // A page is one call of the renderer: a cancel or a bound is heard between its drawings.
    device.SetStopRequested([&] { return stop(i, qint64(device.RecordedBytes()), o.Error, o.Message); });
    {
        QPainter painter(&device);
        if (!painter.isActive())
            return {TSpoolError::Write, QStringLiteral("cannot draw page %1").arg(i + 1)};
        page->renderToPainter(&painter, dpi, dpi);
    }
    // The last drawing may have passed a bound with nothing drawn after it.
    if (o.Error == TSpoolError::None)
        stop(i, qint64(device.RecordedBytes()), o.Error, o.Message);
    QString error;
    const bool ok = device.Finish(&error);
    o.File = file;
    if (o.Error == TSpoolError::None && !ok) {
        o.Error = TSpoolError::Write;
        o.Message = error;
    }
    return o;
}

/// Draws the pages of a PDF on a few threads, each with a poppler document of its own (one
/// document must not be used by two threads); the next page goes to whichever is free. Wait
/// hands the pages over in order. Destroying the pool (or Finish) stops the work after the
/// pages being drawn and joins the threads.
class TPagePool {
public:
    using TDraw = std::function<TPageOutcome(Poppler::Document&, int)>;
    TPagePool(const QByteArray& APdf, int APages, int AThreads, TDraw ADraw)
        : fPdf(APdf), fOutcome(size_t(APages)), fDraw(std::move(ADraw)), fRunning(AThreads)
    {
        for (int t = 0; t < AThreads; ++t)
            fThreads.emplace_back([this] { work(); });
    }
    ~TPagePool() { Finish(); }

    /// Page AIndex once drawn; Damaged when every thread ended before it (after a failure).
    TPageOutcome Wait(int AIndex)
    {
        std::unique_lock guard(fLock);
        fChanged.wait(guard, [&] { return fOutcome[size_t(AIndex)].Done || fRunning == 0; });
        if (!fOutcome[size_t(AIndex)].Done)
            return {TSpoolError::Damaged, QStringLiteral("page %1 was not drawn").arg(AIndex + 1)};
        return fOutcome[size_t(AIndex)];
    }

    /// Stops, joins and hands over what was drawn.
    std::vector<TPageOutcome> Finish()
    {
        fStop = true;
        for (std::thread& t : fThreads)
            t.join();
        fThreads.clear();
        return std::move(fOutcome);
    }

private:
    void work()
    {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(fPdf);
        if (doc)
            doc->setRenderBackend(Poppler::Document::QPainterBackend);
        for (int i = fNext++; i < int(fOutcome.size()) && !fStop; i = fNext++) {
            TPageOutcome o = doc ? fDraw(*doc, i)
                                 : TPageOutcome{TSpoolError::Damaged,
                                                QStringLiteral("the PDF document cannot be read")};
            if (o.Error != TSpoolError::None)
                fStop = true;
            o.Done = true;
            {
                std::lock_guard guard(fLock);
                fOutcome[size_t(i)] = std::move(o);
            }
            fChanged.notify_all();
        }
        {
            std::lock_guard guard(fLock);
            --fRunning;
        }
        fChanged.notify_all();
    }

    const QByteArray fPdf;
    std::vector<TPageOutcome> fOutcome; // guarded by fLock until the threads are joined
    TDraw fDraw;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::atomic<int> fNext{0};
    std::atomic<bool> fStop{false};
    int fRunning; // guarded by fLock
    std::vector<std::thread> fThreads;
};

} // namespace

int SpoolThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, TW_MAX_SPOOL_THREADS);
}

QByteArray JobFileText(const TSpoolJob& job)
{
    QString t;
    auto line = [&t](const QString& s) { t += s + QStringLiteral("\r\n"); };
    auto kv = [&line](const char* key, const QString& value) {
        line(QString::fromLatin1(key) + u'=' + oneLine(value));
    };
    line(QStringLiteral("[Document]"));
    kv("Name", job.Name);
    kv("Pages", QString::number(job.EmfFiles.size()));
    kv("Orientation", QString::number(job.Orientation));
    kv("PaperWidth", QString::number(job.PaperWidth));
    kv("PaperLength", QString::number(job.PaperLength));
    kv("PaperSize", QString::number(job.PaperSize));
    kv("Bin", QString::number(job.Bin));
    kv("HorizontalResolution", QString::number(job.Resolution));
    kv("VerticalResolution", QString::number(job.Resolution));
    line(QString());
    line(QStringLiteral("[Spool]"));
    kv("Type", QStringLiteral("EMF"));
    line(QString());
    line(QStringLiteral("[EMF]"));
    kv("Count", QString::number(job.EmfFiles.size()));
    for (int i = 0; i < job.EmfFiles.size(); ++i)
        line(QStringLiteral("File%1=%2").arg(i).arg(oneLine(job.EmfFiles[i])));
    if (!job.PageOrientations.isEmpty()) {
        line(QString());
        line(QStringLiteral("[Extra]"));
        for (int i = 0; i < job.PageOrientations.size(); ++i)
            line(QStringLiteral("Page%1_Orientation=%2").arg(i + 1).arg(job.PageOrientations[i]));
    }
    if (!job.PdfFile.isEmpty()) {
        line(QString());
        line(QStringLiteral("[PDF]"));
        kv("File0", job.PdfFile);
    }
    return t.toUtf8();
}

bool WriteJobFile(const QString& path, const TSpoolJob& job, QString* error)
{
    QString why;
    if (!shell::WriteWholeFile(path, JobFileText(job), &why)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

TSpoolJobMark::TSpoolJobMark(const QString& folder, const QString& base)
{
    // Made and locked under a name of its own, then put in place: a sweep never sees a mark
    // that is not locked yet.
    path_ = QDir(folder).absoluteFilePath(base + QStringLiteral(".lock"));
    const QByteArray target = QFile::encodeName(path_);
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.constData(), target.constData()) != 0) {
        ::close(fd);
        ::unlink(temp.constData());
        return;
    }
    fd_ = fd;
}

TSpoolJobMark::~TSpoolJobMark()
{
    if (fd_ < 0)
        return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

QStringList RemoveDeadJobs(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& mark : dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString base = mark.chopped(5);
        if (base.isEmpty())
            continue;
        const QByteArray markPath = QFile::encodeName(dir.absoluteFilePath(mark));
        const int fd = ::open(markPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held by a living conversion, or no mark of ours: left alone.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (!QFileInfo(dir.absoluteFilePath(base + QStringLiteral(".ini"))).isFile()) {
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                const bool ofTheJob = name.startsWith(base + u'_') || name.startsWith(base + u'.');
                if (ofTheJob && name != mark)
                    ::unlink(QFile::encodeName(dir.absoluteFilePath(name)).constData());
            }
            removed << base;
        }
        ::unlink(markPath.constData());
        ::close(fd);
    }
    return removed;
}

int PaperSizeCode(int widthTenths, int lengthTenths)
{
    struct Paper {
        int code, w, l;
    };
    // DMPAPER codes of the papers programs print on most.
    static constexpr Paper papers[] = {
        {1, 2159, 2794},  // Letter
        {3, 2794, 4318},  // Tabloid
        {5, 2159, 3556},  // Legal
        {7, 1842, 2667},  // Executive
        {8, 2970, 4200},  // A3
        {9, 2100, 2970},  // A4
        {11, 1480, 2100}, // A5
        {13, 1820, 2570}, // B5 (JIS)
    };
    const int w = std::min(widthTenths, lengthTenths), l = std::max(widthTenths, lengthTenths);
    for (const Paper& p : papers) {
        if (std::abs(p.w - w) <= 20 && std::abs(p.l - l) <= 20)
            return p.code;
    }
    return 0;
}

TSpoolResult MakeSpoolJob(const QByteArray& pdf, const QString& folder, const QString& base,
                          const QString& title, int dpi,
                          const std::function<bool(int, int)>& progress,
                          const QString& namedFolder, const TSpoolLimits& limits)
{
    TSpoolResult r;
    QElapsedTimer systemClock;
    systemClock.start();
    std::mutex clockLock; // the pages are drawn on several threads; a clock handed in need not be
    const auto now = [&] {
        std::lock_guard guard(clockLock);
        return limits.NowMs ? limits.NowMs() : systemClock.elapsed();
    };
    const qint64 started = now();
    QStringList written;
    auto fail = [&](TSpoolError e, const QString& message) {
        for (const QString& f : written)
            QFile::remove(f);
        r.Error = e;
        r.Message = message;
        r.JobFile.clear();
        r.Job = TSpoolJob();
        return r;
    };

    if (pdf.isEmpty())
        return fail(TSpoolError::Empty, QStringLiteral("the job holds no data"));
    // Whatever this conversion leaves if it dies is found by the next sweep of the folder.
    const TSpoolJobMark mark(folder, base);
    // A PDF header must lie within the first kilobyte; anything else is not a PDF at all.
    if (pdf.left(1024).indexOf("%PDF-") < 0)
        return fail(TSpoolError::Damaged, QStringLiteral("the job is not a PDF document"));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc)
        return fail(TSpoolError::Damaged, QStringLiteral("the PDF document cannot be read"));
    if (doc->isLocked())
        return fail(TSpoolError::Encrypted, QStringLiteral("the PDF document needs a password"));
    const int pages = doc->numPages();
    if (pages <= 0)
        return fail(TSpoolError::Empty, QStringLiteral("the PDF document has no pages"));
    if (pages > TW_MAX_JOB_PAGES)
        return fail(TSpoolError::TooLarge,
                    QStringLiteral("the PDF document has %1 pages (at most %2 are taken)")
                        .arg(pages)
                        .arg(TW_MAX_JOB_PAGES));
    doc->setRenderBackend(Poppler::Document::QPainterBackend);

    const QDir dir(folder);
    const QDir named(namedFolder.isEmpty() ? folder : namedFolder);
    TSpoolJob& job = r.Job;
    job.Name = title;
    job.Resolution = dpi;
    const QString pdfFile = dir.absoluteFilePath(base + QStringLiteral(".pdf"));
    job.PdfFile = named.absoluteFilePath(base + QStringLiteral(".pdf"));
    {
        QString why;
        if (!shell::WriteWholeFile(pdfFile, pdf, &why))
            return fail(TSpoolError::Write, QStringLiteral("cannot write %1: %2").arg(pdfFile, why));
        written << pdfFile;
    }
    // Bytes of the job's files so far: the PDF and every page finished.
    std::atomic<qint64> jobBytes{pdf.size()};
    std::mutex cancelLock;
    const TPageStop stop = [&](int i, qint64 pageBytes, TSpoolError& AError, QString& AMessage) {
        bool cancelled = false;
        if (limits.Cancelled) {
            std::lock_guard guard(cancelLock);
            cancelled = limits.Cancelled();
        }
        if (cancelled) {
            AError = TSpoolError::Cancelled;
            AMessage = QStringLiteral("the job was cancelled");
        } else if (now() - started > limits.MaxMs) {
            AError = TSpoolError::TooLong;
            AMessage = QStringLiteral("the job took longer than %1 s to convert (at page %2)")
                           .arg(limits.MaxMs / 1000)
                           .arg(i + 1);
        } else if (pageBytes > limits.MaxPageBytes) {
            AError = TSpoolError::TooLarge;
            AMessage = QStringLiteral("page %1 is larger than %2").arg(i + 1).arg(SizeText(limits.MaxPageBytes));
        } else if (jobBytes + pageBytes > limits.MaxBytes) {
            AError = TSpoolError::TooLarge;
            AMessage = QStringLiteral("the job is larger than %1 (at page %2)").arg(SizeText(limits.MaxBytes)).arg(i + 1);
        }
        return AError != TSpoolError::None;
    };
    const QString description = QStringLiteral("Tallowick Printer") + QChar(0) + oneLine(title) +
                                QChar(0) + QChar(0);
    TSpoolError pageError = TSpoolError::None;
    QString message;
    std::vector<TPageOutcome> drawn;
    {
        TPagePool pool(pdf, pages, std::clamp(SpoolThreads(), 1, pages),
                       [&](Poppler::Document& d, int i) {
                           TPageOutcome o = renderPage(d, i, dir, base, dpi, description, stop);
                           if (o.Error == TSpoolError::None && !o.File.isEmpty()) {
                               jobBytes += QFileInfo(o.File).size();
                               if (jobBytes > limits.MaxBytes) {
                                   o.Error = TSpoolError::TooLarge;
                                   o.Message = QStringLiteral("the job is larger than %1 (at page %2)")
                                                   .arg(SizeText(limits.MaxBytes))
                                                   .arg(i + 1);
                               }
                           }
                           return o;
                       });
        // Reported in page order, whichever worker finished a page first.
        for (int i = 0; i < pages && pageError == TSpoolError::None; ++i) {
            const TPageOutcome o = pool.Wait(i);
            if (o.Error != TSpoolError::None) {
                pageError = o.Error;
                message = o.Message;
                break;
            }
            if (i == 0) {
                job.Orientation = o.Landscape ? 2 : 1;
                const int w = tenthsOfMm(o.Size.width()), h = tenthsOfMm(o.Size.height());
                job.PaperWidth = std::min(w, h);
                job.PaperLength = std::max(w, h);
                job.PaperSize = PaperSizeCode(w, h);
            }
            job.EmfFiles << named.absoluteFilePath(QFileInfo(o.File).fileName());
            job.PageOrientations << (o.Landscape ? 2 : 1);
            if (progress && !progress(i + 1, pages)) {
                pageError = TSpoolError::Cancelled;
                message = QStringLiteral("the job was cancelled");
            }
        }
        drawn = pool.Finish();
    }
    // Every file a worker wrote, also of pages drawn ahead of a failure, goes with the job.
    for (const TPageOutcome& o : drawn)
        if (!o.File.isEmpty())
            written << o.File;
    if (pageError != TSpoolError::None)
        return fail(pageError, message);
    r.JobFile = dir.absoluteFilePath(base + QStringLiteral(".ini"));
    QString error;
    if (!WriteJobFile(r.JobFile, job, &error))
        return fail(TSpoolError::Write, error);
    return r;
}
