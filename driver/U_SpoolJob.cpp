#include "driver/U_SpoolJob.h"

#include "driver/U_EmfPaintDevice.h"

#include "platform/shell/WholeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <poppler-qt6.h>

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>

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

} // namespace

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

namespace {

// A limit for a refusal: whole megabytes, or kilobytes below one.
QString SizeText(qint64 ABytes)
{
    return ABytes >= (qint64(1) << 20) ? QStringLiteral("%1 MB").arg(ABytes >> 20)
                                       : QStringLiteral("%1 KB").arg(ABytes >> 10);
}

} // namespace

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
    const auto now = [&] { return limits.NowMs ? limits.NowMs() : systemClock.elapsed(); };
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
    qint64 jobBytes = pdf.size();
    const QString description = QStringLiteral("Tallowick Printer") + QChar(0) + oneLine(title) +
                                QChar(0) + QChar(0);
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            return fail(TSpoolError::Damaged, QStringLiteral("page %1 cannot be read").arg(i + 1));
        const QSizeF size = page->pageSizeF();
        if (!(size.width() > 0 && size.height() > 0))
            return fail(TSpoolError::Damaged, QStringLiteral("page %1 has no size").arg(i + 1));
        const bool landscape = size.width() > size.height();
        if (i == 0) {
            job.Orientation = landscape ? 2 : 1;
            const int w = tenthsOfMm(size.width()), h = tenthsOfMm(size.height());
            job.PaperWidth = std::min(w, h);
            job.PaperLength = std::max(w, h);
            job.PaperSize = PaperSizeCode(w, h);
        }
        const QString fileName = base + QStringLiteral("_%1.emf").arg(i + 1, 4, 10, QChar(u'0'));
        const QString file = dir.absoluteFilePath(fileName);
        TEmfPaintDevice device(file, size, dpi, description);
        // Why the page was stopped inside, if it was.
        TSpoolError stop = TSpoolError::None;
        QString stopReason;
        device.SetStopRequested([&] {
            if (limits.Cancelled && limits.Cancelled()) {
                stop = TSpoolError::Cancelled;
                stopReason = QStringLiteral("the job was cancelled");
            } else if (now() - started > limits.MaxMs) {
                stop = TSpoolError::TooLong;
                stopReason = QStringLiteral("the job took longer than %1 s to convert (at page %2)")
                                 .arg(limits.MaxMs / 1000)
                                 .arg(i + 1);
            } else if (qint64(device.RecordedBytes()) > limits.MaxPageBytes) {
                stop = TSpoolError::TooLarge;
                stopReason = QStringLiteral("page %1 is larger than %2").arg(i + 1).arg(SizeText(limits.MaxPageBytes));
            } else if (jobBytes + qint64(device.RecordedBytes()) > limits.MaxBytes) {
                stop = TSpoolError::TooLarge;
                stopReason = QStringLiteral("the job is larger than %1 (at page %2)")
                                 .arg(SizeText(limits.MaxBytes))
                                 .arg(i + 1);
            }
            return stop != TSpoolError::None;
        });
        {
            QPainter painter(&device);
            if (!painter.isActive())
                return fail(TSpoolError::Write, QStringLiteral("cannot draw page %1").arg(i + 1));
            page->renderToPainter(&painter, dpi, dpi);
        }
        // The last drawing may have passed a bound with nothing drawn after it.
        if (stop == TSpoolError::None && qint64(device.RecordedBytes()) > limits.MaxPageBytes) {
            stop = TSpoolError::TooLarge;
            stopReason = QStringLiteral("page %1 is larger than %2").arg(i + 1).arg(SizeText(limits.MaxPageBytes));
        }
        QString error;
        const bool ok = device.Finish(&error);
        written << file;
        if (stop != TSpoolError::None)
            return fail(stop, stopReason);
        if (!ok)
            return fail(TSpoolError::Write, error);
        jobBytes += QFileInfo(file).size();
        if (jobBytes > limits.MaxBytes)
            return fail(TSpoolError::TooLarge, QStringLiteral("the job is larger than %1 (at page %2)")
                                                   .arg(SizeText(limits.MaxBytes))
                                                   .arg(i + 1));
        job.EmfFiles << named.absoluteFilePath(fileName);
        job.PageOrientations << (landscape ? 2 : 1);
        if (progress && !progress(i + 1, pages))
            return fail(TSpoolError::Cancelled, QStringLiteral("the job was cancelled"));
    }
    r.JobFile = dir.absoluteFilePath(base + QStringLiteral(".ini"));
    QString error;
    if (!WriteJobFile(r.JobFile, job, &error))
        return fail(TSpoolError::Write, error);
    return r;
}
