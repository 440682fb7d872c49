#pragma once
// The printer's side of a print job: a PDF as any program prints it becomes what the program
// reads - one EMF page file per page, drawn by our own paint engine from poppler's rendering,
// the original PDF kept as the job's ready-made PDF, and the job description file naming them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// Resolution of the spooled pages (device pixels per inch of their reference device).
inline constexpr int TW_SPOOL_DPI = 600;

/// What a job description file holds, as the program's job reader takes it.
struct TSpoolJob {
    QString Name;               ///< document title (control characters become blanks when written)
    int Orientation = 1;        ///< of the whole document (its first page): 1 portrait, 2 landscape
    int PaperWidth = 0;         ///< tenths of a millimetre, the shorter side; 0 unknown
    int PaperLength = 0;        ///< tenths of a millimetre, the longer side; 0 unknown
    int PaperSize = 0;          ///< Windows paper size code of a standard size, 0 none
    int Bin = 0;                ///< paper source code; 0 and 15 (the form's source) are automatic
    int Resolution = TW_SPOOL_DPI;
    QStringList EmfFiles;       ///< full paths, one per page
    QList<int> PageOrientations; ///< one per page: 1 portrait, 2 landscape
    QString PdfFile;            ///< full path of the ready-made PDF, may be empty
};

/// The job file's text (UTF-8, CR LF line ends). A title can never add a line or a section.
QByteArray JobFileText(const TSpoolJob& job);
/// Writes the job file in one step (a reader never sees half a file). False with the reason.
bool WriteJobFile(const QString& path, const TSpoolJob& job, QString* error);

/// The Windows paper size code of a standard paper (tenths of a millimetre, either way round,
/// within 2 mm), 0 when it is none of them.
int PaperSizeCode(int widthTenths, int lengthTenths);

/// Why a PDF could not become a job.
enum class TSpoolError {
    None,
    Empty,      ///< no data, or a document without pages
    Damaged,    ///< not a PDF, or one poppler cannot read
    Encrypted,  ///< needs a password to open
    TooLarge,   ///< more pages than a job may have, or its files past their bound
    TooLong,    ///< its conversion took longer than a job may
    Write,      ///< a page, the PDF copy or the job file could not be written
    Cancelled,  ///< the progress callback asked to stop
};

struct TSpoolResult {
    TSpoolError Error = TSpoolError::None;
    QString Message;   ///< the reason, for the log (not translated)
    QString JobFile;   ///< full path of the job file written
    TSpoolJob Job;
    bool Ok() const { return Error == TSpoolError::None; }
};

/// At most this many threads draw the pages of one job: a job never takes more of the machine
/// than a few cores, whatever it holds.
inline constexpr int TW_MAX_SPOOL_THREADS = 4;
/// The threads a job's pages are drawn on: the machine's cores, 1 to TW_MAX_SPOOL_THREADS.
int SpoolThreads();

/// Page limit of one job: far beyond any real document, well below a disk full of pages.
inline constexpr int TW_MAX_JOB_PAGES = 5000;

/// The bounds of one job's conversion, far beyond any real document; a job past one is refused
/// with a reason that names it, and its files are removed.
struct TSpoolLimits {
    qint64 MaxBytes = qint64(2) << 30;       ///< all its files together (the PDF included)
    qint64 MaxPageBytes = qint64(256) << 20; ///< one page file
    qint64 MaxMs = 30 * 60 * 1000;          ///< the whole conversion
    std::function<qint64()> NowMs;           ///< a monotonic clock in ms; empty: the system's
    std::function<bool()> Cancelled;         ///< asked between drawings, inside a page too
};

/// The mark of a conversion in progress: `<base>.lock` in the job's folder, locked for as long
/// as the converting process lives (the system drops the lock of a process that dies, even by
/// SIGKILL). MakeSpoolJob keeps one while it writes a job.
class TSpoolJobMark {
public:
    TSpoolJobMark(const QString& folder, const QString& base);
    ~TSpoolJobMark();
    TSpoolJobMark(const TSpoolJobMark&) = delete;
    TSpoolJobMark& operator=(const TSpoolJobMark&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    QString path_;
    int fd_ = -1;
};

/// Removes what conversions that died left in `folder`: for each `<base>.lock` that no living
/// process holds, the job's pages, its PDF and their side files, unless the job's file exists
/// (the job is complete and keeps its files; only the stale mark goes). Links are never
/// followed. Returns the bases of the jobs removed.
QStringList RemoveDeadJobs(const QString& folder);

/// Turns `pdf` into a job in `folder` (which must exist): `<base>.pdf` (the PDF as given),
/// `<base>_0001.emf`... and, last, `<base>.ini`. `base` must be a plain file name made by the
/// caller (never from the title). On failure every file written so far is removed again.
/// `progress` (may be empty) is called after each page with (done, total); when it returns
/// false the job stops (Cancelled) and its files are removed. `namedFolder` (empty: `folder`)
/// is the folder the job file names its files in, for files that are moved there afterwards.
TSpoolResult MakeSpoolJob(const QByteArray& pdf, const QString& folder, const QString& base,
                          const QString& title, int dpi = TW_SPOOL_DPI,
                          const std::function<bool(int, int)>& progress = {},
                          const QString& namedFolder = {}, const TSpoolLimits& limits = {});
