#pragma once
// Stands in for the virtual printer's driver side: writes a print job as the program receives
// it, one EMF file per page plus the job description INI file naming them. Used by the
// twp-make-job tool, the tests and the benchmarks.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace twp {

enum class Paper { A4, Letter };

/// Paper size in tenths of a millimetre and its Windows paper size code (portrait).
struct PaperInfo {
    int Width, Length;
    int Code;
};
PaperInfo PaperOf(Paper paper);

/// Device resolution of the generated pages (a typical laser printer's).
inline constexpr int kJobDpi = 600;

/// Records one test page with the recording device context: text in several Windows fonts and
/// sizes, lines, fills, a bitmap and the page number in large text; `blank` draws only a faint
/// small mark (a nearly blank page). False with `error` on failure.
bool DrawTestPage(const QString& path, int pageNo, int pageCount, bool landscape, bool blank,
                  Paper paper, QString* error);

/// Parses a page list such as "1,3,5-7" (1-based page numbers). False with `error` when the
/// text is not such a list.
bool ParsePageList(const QString& text, QSet<int>& pages, QString* error);

struct JobOptions {
    QString Dir;                 ///< created when missing
    int Pages = 3;               ///< generated pages (ignored with From)
    QSet<int> Landscape;         ///< 1-based
    QSet<int> Blank;             ///< 1-based
    Paper PaperKind = Paper::A4;
    QStringList From;            ///< EMF files copied as the pages, in order
    QString Title = QStringLiteral("Tallowick test job");
};

struct JobResult {
    bool Ok = false;
    QString Error;    ///< one line, when not Ok
    QString JobFile;  ///< full path of the INI file
    QStringList Pages;
};

/// Writes the pages and the job description file "job.ini" into options.Dir.
JobResult MakeJob(const JobOptions& options);

} // namespace twp
