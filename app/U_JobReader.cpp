#include "app/U_JobReader.h"

#include "foundation/U_IniProfile.h"
#include "app/U_Translate.h"
#include "foundation/U_Clock.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_VirtualPrinter.h"
#include "spool/U_EmfHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>

namespace {

QString BoolStr(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// A page path is taken only when it names an existing regular file by a full path: a relative
// path would be resolved against whatever folder the program happens to run in.
bool PagePathUsable(const QString& APath)
{
    if (APath.isEmpty() || QDir::isRelativePath(APath))
        return false;
    return QFileInfo(APath).isFile();
}

} // namespace

/// One page a job adds: its orientation and EMF file.
struct TPendingPage {
    TPrinterOrientation Orientation;
    QString Path;
};

/// What a job file says, read once: the values job intake uses, nothing decided yet.
struct TJobFileData {
    QString JobFile;     ///< full path; empty when the file does not exist
    bool Readable = false;
    QString SpoolType;
    QString Title;
    int PageCount = 0;
    int EmfCount = 0;
    int Orientation = 1; ///< Document.Orientation: 1 portrait, anything else landscape
    int PaperWidth = 0;  ///< 0.1 mm
    int PaperLength = 0;
    int PaperSize = 0;
    int Bin = 0;
    int HorizontalResolution = 0;
    int VerticalResolution = 0;
    std::map<int, QString> Files;     ///< EMF.File<N> that exist, N below the page count
    std::map<int, int> Orientations;  ///< Extra.Page<N>_Orientation that exist, by page index
    QString PdfFile;                  ///< PDF.File0
    bool Landscape() const { return Orientation != 1; }
    int NewPages() const { return std::max(0, PageCount); }
};

/// The pages a job adds, in order, and the first page it names but cannot deliver.
struct TPageWalk {
    std::vector<TPendingPage> Pages;
    int FirstMissing = -1;
    QString FirstMissingPath;
};

namespace {

TJobFileData ParseJobFile(const QString& AFileName)
{
    TJobFileData job;
    const QFileInfo info(AFileName);
    if (AFileName.isEmpty() || !info.isFile())
        return job;
    // Stored in full, so that "/restore" finds the job from any working folder.
    job.JobFile = info.absoluteFilePath();
    TIniProfile ini;
    job.Readable = ini.LoadFromFile(job.JobFile);
    if (!job.Readable)
        return job;
    const QString doc = QStringLiteral("Document");
    job.SpoolType = ini.ReadString(QStringLiteral("Spool"), QStringLiteral("Type"),
                                   QStringLiteral("unknown"));
    job.Title = ini.ReadString(doc, QStringLiteral("Name"), QString());
    job.Title.replace(QChar(0x00A0), QLatin1Char(' '));
    job.PageCount = ini.ReadInteger(doc, QStringLiteral("Pages"), 0);
    job.EmfCount = ini.ReadInteger(QStringLiteral("EMF"), QStringLiteral("Count"), 0);
    job.Orientation = ini.ReadInteger(doc, QStringLiteral("Orientation"), 1);
    job.PaperWidth = ini.ReadInteger(doc, QStringLiteral("PaperWidth"), 0);
    job.PaperLength = ini.ReadInteger(doc, QStringLiteral("PaperLength"), 0);
    job.PaperSize = ini.ReadInteger(doc, QStringLiteral("PaperSize"), 0);
    job.Bin = ini.ReadInteger(doc, QStringLiteral("Bin"), 0);
    job.HorizontalResolution = ini.ReadInteger(doc, QStringLiteral("HorizontalResolution"), 0);
    job.VerticalResolution = ini.ReadInteger(doc, QStringLiteral("VerticalResolution"), 0);
    // The page count comes from the file and may be anything up to 2^31: only the File<N> and
    // Page<N>_Orientation keys that exist are kept, so a huge count with a handful of keys
    // costs nothing.
    const int pages = job.NewPages();
    for (const auto& [key, value] : ini.ReadSectionValues(QStringLiteral("EMF"))) {
        const int n = TIniProfile::IndexedKey(key, QLatin1String("File"), QLatin1String(""));
        if (n >= 0 && n < pages)
            job.Files.emplace(n, value); // the first key of a name wins
    }
    for (const auto& [key, value] : ini.ReadSectionValues(QStringLiteral("Extra"))) {
        const int n = TIniProfile::IndexedKey(key, QLatin1String("Page"), QLatin1String("_Orientation"));
        if (n >= 1 && n <= pages)
            job.Orientations.emplace(n - 1, TIniProfile::ParseInteger(value, -1));
    }
    job.PdfFile = ini.ReadString(QStringLiteral("PDF"), QStringLiteral("File0"), QString());
    return job;
}

void LogJobFile(const TJobFileData& AJob)
{
    WriteDebugLog(QStringLiteral("PageCount: %1").arg(AJob.PageCount));
    WriteDebugLog(QStringLiteral("EmfCount: %1").arg(AJob.EmfCount));
    WriteDebugLog(QStringLiteral("SpoolType: ") + AJob.SpoolType);
    WriteDebugLog(QStringLiteral("DocTitle: ") + AJob.Title);
}

TJobRefusal CheckJob(const TJobFileData& AJob)
{
    if (AJob.JobFile.isEmpty())
        return TJobRefusal::NotFound;
    if (!AJob.Readable)
        return TJobRefusal::Unreadable;
    if (AJob.SpoolType.compare(QLatin1String("EMF"), Qt::CaseInsensitive) != 0)
        return TJobRefusal::SpoolType;
    if (AJob.PageCount != AJob.EmfCount)
        return TJobRefusal::PageCountMismatch;
    return TJobRefusal::None;
}

// Walks the named pages in page order; between two keys nothing changes but the start-of-job
// rule (pages before the first explicit orientation take the document's).
TPageWalk WalkPages(const TJobFileData& AJob)
{
    TPageWalk walk;
    bool pageLandscape = false;
    bool explicitSeen = false;
    const auto applyOrientation = [&](int o) {
        if (o == 1) {
            pageLandscape = false;
            explicitSeen = true;
        } else if (o == 2) {
            pageLandscape = true;
            explicitSeen = true;
        } else if (o == -1 && !explicitSeen) {
            pageLandscape = AJob.Landscape();
        }
    };
    const auto missing = [&](int APage, const QString& APath) {
        if (walk.FirstMissing < 0) {
            walk.FirstMissing = APage;
            walk.FirstMissingPath = APath;
        }
    };
    int next = 0; // the first page not walked yet
    auto orientationIt = AJob.Orientations.begin();
    for (const auto& [n, path] : AJob.Files) {
        // Pages before this one: only their orientation keys (or their absence) count.
        if (next < n) {
            missing(next, QString());
            for (; orientationIt != AJob.Orientations.end() && orientationIt->first < n;
                 ++orientationIt) {
                if (next < orientationIt->first)
                    applyOrientation(-1);
                applyOrientation(orientationIt->second);
                next = orientationIt->first + 1;
            }
            if (next < n)
                applyOrientation(-1);
        }
        if (orientationIt != AJob.Orientations.end() && orientationIt->first == n) {
            applyOrientation(orientationIt->second);
            ++orientationIt;
        } else {
            applyOrientation(-1);
        }
        next = n + 1;
        if (PagePathUsable(path))
            walk.Pages.push_back({pageLandscape ? poLandscape : poPortrait, path});
        else
            missing(n, path);
    }
    if (next < AJob.NewPages())
        missing(next, QString());
    return walk;
}

} // namespace

TJobReader::TJobReader(TLumePageList& APages, TJobRunState& AState, TJobReaderHost& AHost)
    : fPages(APages)
    , fState(AState)
    , fHost(AHost)
{
}

bool TJobReader::ReadJobFile(const QString& AFileName, bool ALoadNow)
{
    return ReadJob(AFileName, ALoadNow).Accepted();
}

TJobReadResult TJobReader::ReadJob(const QString& AFileName, bool ALoadNow)
{
    WriteDebugLog(QStringLiteral("ReadJobFile(%1, %2)").arg(AFileName, BoolStr(ALoadNow)));
    const bool first = !fState.fFirstJob;
    WriteDebugLog(QStringLiteral("First = ") + BoolStr(first));

    const TJobFileData job = ParseJobFile(AFileName);
    TJobReadResult result;
    if (!job.JobFile.isEmpty()) {
        // A refused job's files are still the spool side's: they go at close like any other.
        JobTempFiles.append(job.JobFile);
        fHost.SetBusyCursor();
        LogJobFile(job);
    }
    result.Refusal = CheckJob(job);
    if (!result.Accepted() && !job.JobFile.isEmpty() && QFileInfo(job.JobFile).isFile())
        fState.fRefusedJobFile = job.JobFile;
    if (result.Accepted()) {
        const TPageWalk walk = ApplyJob(job, first);
        result.PagesAdded = int(walk.Pages.size());
        result.FirstMissingPage = walk.FirstMissing;
        result.FirstMissingPath = walk.FirstMissingPath;
    }
    ShowMessages(AFileName, job, result);
    if (result.Accepted() && ALoadNow) {
        fHost.BeginLoading();
        fPages.LoadFiles();
    }
    return result;
}

TPageWalk TJobReader::ApplyJob(const TJobFileData& AJob, bool AFirst)
{
    // The job is accepted: the run state changes only now.
    fState.fPrevRemovedPages = fPages.Count() - fPages.ActivePages();
    WriteDebugLog(QStringLiteral("Orientation: %1").arg(AJob.Orientation));
    if (AFirst) {
        fState.fFirstJob = true;
        fState.fJobFile = AJob.JobFile;
        fHost.HideInstructions();
        fPages.SetDocumentTitle(AJob.Title.size() > 255 ? AJob.Title.left(252) + QStringLiteral("...")
                                                        : AJob.Title);
        fPages.SetInputOrientation(AJob.Landscape() ? poLandscape : poPortrait);
        fPages.SetPaperWidth(AJob.PaperWidth);
        fPages.SetPaperLength(AJob.PaperLength);
        fState.fPaperSize = qint16(AJob.PaperSize);
        // Bin 15 is the driver's "form source": the printer chooses, as with 0.
        fState.fDefaultSource = AJob.Bin == 15 ? 0 : qint16(AJob.Bin);
        WriteDebugLog(QStringLiteral("PaperWidth: %1").arg(AJob.PaperWidth));
        WriteDebugLog(QStringLiteral("PaperLength: %1").arg(AJob.PaperLength));
        WriteDebugLog(QStringLiteral("PaperSize: %1").arg(AJob.PaperSize));
        WriteDebugLog(QStringLiteral("Bin: %1").arg(AJob.Bin));
        if (AJob.Bin == 15)
            WriteDebugLog(QStringLiteral("Bin set to 0 (automatic)"));
    }
    const int total = fPages.Count() + AJob.NewPages();
    fPages.SetLoadQuality(total > 100 ? 0.3 : total > 40 ? 0.35 : total > 10 ? 0.4 : 0.5);

    WriteDebugLog(QStringLiteral("Adding pages"));
    WriteDebugLog(QStringLiteral("HorizontalResolution: %1").arg(AJob.HorizontalResolution));
    WriteDebugLog(QStringLiteral("VerticalResolution: %1").arg(AJob.VerticalResolution));
    // A job that names no paper takes the first page's.
    if (fPages.PaperWidth() == 0 || fPages.PaperLength() == 0) {
        const auto firstPage = AJob.Files.find(0);
        int cx = 0, cy = 0;
        if (firstPage != AJob.Files.end() && PagePathUsable(firstPage->second)
            && GetEmfMillimeters(firstPage->second, cx, cy)) {
            fPages.SetPaperWidth((AJob.Landscape() ? cy : cx) * 10);
            fPages.SetPaperLength((AJob.Landscape() ? cx : cy) * 10);
        }
    }
    const TPageWalk walk = WalkPages(AJob);
    for (const TPendingPage& p : walk.Pages)
        fPages.Add(p.Orientation, AJob.HorizontalResolution, AJob.VerticalResolution)
            ->SetEmfFile(p.Path);

    fState.fPdfFile = AFirst ? AJob.PdfFile : QString();
    if (!AJob.PdfFile.isEmpty())
        JobTempFiles.append(AJob.PdfFile);
    fState.fJobList.append(AJob.JobFile);
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("LastJob"),
                   JoinDelimitedText(fState.fJobList));
    WriteDebugLog(fPages.InputOrientation() == poLandscape
                      ? QStringLiteral("InputOrientation: Landscape")
                      : QStringLiteral("InputOrientation: Portrait"));
    WriteDebugLog(QStringLiteral("PageWidth: %1").arg(fPages.PageWidth(), 0, 'f', 2));
    WriteDebugLog(QStringLiteral("PageHeight: %1").arg(fPages.PageHeight(), 0, 'f', 2));
    ++fState.fJobsRead;
    return walk;
}

void TJobReader::ShowMessages(const QString& AFileName, const TJobFileData& AJob,
                              const TJobReadResult& AResult)
{
    switch (AResult.Refusal) {
    case TJobRefusal::None:
        if (AResult.FirstMissingPage >= 0) {
            fHost.FlashThisWindow();
            fHost.ShowMessageBox(FormatText(_("Unable to load page #%d. File not found: %s"),
                                            {QString::number(AResult.FirstMissingPage),
                                             ShortenForMessage(AResult.FirstMissingPath)}),
                                 TMsgIcon::Error, TMsgButtons::Ok);
        }
        return;
    case TJobRefusal::NotFound:
        WriteDebugLog(QStringLiteral("Msg: job file not found: ") + AFileName);
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(_("Job file not found:") + QLatin1Char('\n')
                                 + ShortenForMessage(AFileName),
                             TMsgIcon::Error, TMsgButtons::Ok);
        return;
    case TJobRefusal::Unreadable:
        WriteDebugLog(QStringLiteral("Msg: job file cannot be read: ") + AJob.JobFile);
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(_("Unable to read job file:") + QLatin1Char('\n')
                                 + ShortenForMessage(AJob.JobFile),
                             TMsgIcon::Error, TMsgButtons::Ok);
        return;
    case TJobRefusal::SpoolType: {
        WriteDebugLog(QStringLiteral("SpoolType not supported"));
        QString msg = FormatText(_("Unable to process print job \"%s\" with spool type \"%s\"."),
                                 {ShortenForMessage(AJob.Title), ShortenForMessage(AJob.SpoolType)});
        const QDateTime last = RegReadDateTime(reg::HKEY_CURRENT_USER, TWPRINTER_KEY,
                                               QStringLiteral("LastDiagnostics"), QDateTime());
        const qint64 hours = last.isValid() ? last.secsTo(tw::Now()) / 3600
                                            : std::numeric_limits<qint64>::max();
        fHost.FlashThisWindow();
        // A raw job usually means the printer's settings send raw data: the control panel's
        // diagnostics can put that right, offered at most once an hour.
        if (AJob.SpoolType.compare(QLatin1String("RAW"), Qt::CaseInsensitive) == 0
            && fHost.ControlPanelVisible() && hours > 1) {
            msg += QStringLiteral("\n\n") + _("Click OK to run diagnostics.");
            if (fHost.ShowMessageBox(msg, TMsgIcon::Warning, TMsgButtons::OkCancel)
                == TMsgResult::Ok)
                fHost.RunDiagnostics();
        } else {
            fHost.ShowMessageBox(msg, TMsgIcon::Warning, TMsgButtons::Ok);
        }
        return;
    }
    case TJobRefusal::PageCountMismatch:
        WriteDebugLog(QStringLiteral("Page count doesn't match (PageCount:%1 EmfCount:%2)")
                          .arg(AJob.PageCount)
                          .arg(AJob.EmfCount));
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(_("Error reading job file: Page count doesn't match")
                                 + QLatin1Char('\n')
                                 + QStringLiteral("C:%1 E:%2").arg(AJob.PageCount).arg(AJob.EmfCount),
                             TMsgIcon::Warning, TMsgButtons::Ok);
        ReportEmfCountMismatch();
        return;
    }
}

QString JoinDelimitedText(const QStringList& AItems)
{
    QStringList parts;
    for (const QString& item : AItems) {
        bool quote = false;
        for (const QChar c : item)
            if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char('|')) {
                quote = true;
                break;
            }
        if (quote) {
            QString q = item;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            parts << item;
        }
    }
    return parts.join(QLatin1Char('|'));
}

QStringList SplitDelimitedText(const QString& AText)
{
    QStringList items;
    const auto blank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; };
    int i = 0;
    const int n = AText.size();
    while (i < n) {
        while (i < n && blank(AText.at(i)))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (AText.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AText.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && AText.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText.at(i++);
            }
        } else {
            while (i < n && !blank(AText.at(i)) && AText.at(i) != QLatin1Char('|'))
                item += AText.at(i++);
        }
        if (!item.isEmpty())
            items << item;
        while (i < n && blank(AText.at(i)))
            ++i;
        if (i < n && AText.at(i) == QLatin1Char('|'))
            ++i;
    }
    return items;
}

bool GetEmfMillimeters(const QString& AFileName, int& ACx, int& ACy)
{
    TEmfStruct emf;
    if (!OpenEmf(AFileName, emf))
        return false;
    ACx = emf.Header.szlMillimeters.cx;
    ACy = emf.Header.szlMillimeters.cy;
    CloseEmf(emf);
    return true;
}
