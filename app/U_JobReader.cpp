#include "app/U_JobReader.h"

#include "app/U_IniProfile.h"
#include "app/U_Translate.h"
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

// The number in a key of the form <APrefix><N><ASuffix> (any case), N written plainly in
// decimal as the key a lookup of that page would build; -1 for any other key.
int IndexedKey(const QString& AKey, QLatin1String APrefix, QLatin1String ASuffix)
{
    if (AKey.size() <= APrefix.size() + ASuffix.size()
        || !AKey.startsWith(APrefix, Qt::CaseInsensitive)
        || !AKey.endsWith(ASuffix, Qt::CaseInsensitive))
        return -1;
    const QStringView digits =
        QStringView(AKey).mid(APrefix.size(), AKey.size() - APrefix.size() - ASuffix.size());
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n < 0 || digits != QString::number(n))
        return -1;
    return n;
}

struct TPendingPage {
    TPrinterOrientation Orientation;
    QString Path;
};

} // namespace

TJobReader::TJobReader(TLumePageList& APages, TJobRunState& AState, TJobReaderHost& AHost)
    : fPages(APages)
    , fState(AState)
    , fHost(AHost)
{
}

bool TJobReader::ReadJobFile(const QString& AFileName, bool ALoadNow)
{
    WriteDebugLog(QStringLiteral("ReadJobFile(%1, %2)").arg(AFileName, BoolStr(ALoadNow)));
    const bool first = !fState.fFirstJob;
    const int prevRemoved = fPages.Count() - fPages.ActivePages();
    WriteDebugLog(QStringLiteral("First = ") + BoolStr(first));

    const QFileInfo jobInfo(AFileName);
    if (AFileName.isEmpty() || !jobInfo.isFile()) {
        WriteDebugLog(QStringLiteral("Msg: job file not found: ") + AFileName);
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(_("Job file not found:") + QLatin1Char('\n')
                                 + ShortenForMessage(AFileName),
                             TMsgIcon::Error, TMsgButtons::Ok);
        return false;
    }
    // Stored in full, so that "/restore" finds the job from any working folder.
    const QString jobFile = jobInfo.absoluteFilePath();
    JobTempFiles.append(jobFile);

    TIniProfile ini;
    ini.LoadFromFile(jobFile);
    fHost.SetBusyCursor();
    const int pageCount = ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("Pages"), 0);
    const QString spoolType =
        ini.ReadString(QStringLiteral("Spool"), QStringLiteral("Type"), QStringLiteral("unknown"));
    QString title = ini.ReadString(QStringLiteral("Document"), QStringLiteral("Name"), QString());
    const int emfCount = ini.ReadInteger(QStringLiteral("EMF"), QStringLiteral("Count"), 0);
    WriteDebugLog(QStringLiteral("PageCount: %1").arg(pageCount));
    WriteDebugLog(QStringLiteral("EmfCount: %1").arg(emfCount));
    WriteDebugLog(QStringLiteral("SpoolType: ") + spoolType);
    title.replace(QChar(0x00A0), QLatin1Char(' '));
    WriteDebugLog(QStringLiteral("DocTitle: ") + title);

    if (spoolType.compare(QLatin1String("EMF"), Qt::CaseInsensitive) != 0) {
        WriteDebugLog(QStringLiteral("SpoolType not supported"));
        QString msg = FormatText(_("Unable to process print job \"%s\" with spool type \"%s\"."),
                                 {ShortenForMessage(title), ShortenForMessage(spoolType)});
        const QDateTime last = RegReadDateTime(reg::HKEY_CURRENT_USER, TWPRINTER_KEY,
                                               QStringLiteral("LastDiagnostics"), QDateTime());
        const qint64 hours = last.isValid()
                                 ? last.secsTo(QDateTime::currentDateTime()) / 3600
                                 : std::numeric_limits<qint64>::max();
        fHost.FlashThisWindow();
        if (spoolType.compare(QLatin1String("RAW"), Qt::CaseInsensitive) == 0
            && fHost.ControlPanelVisible() && hours > 1) {
            msg += QStringLiteral("\n\n") + _("Click OK to run diagnostics.");
            if (fHost.ShowMessageBox(msg, TMsgIcon::Warning, TMsgButtons::OkCancel)
                == TMsgResult::Ok)
                fHost.RunDiagnostics();
        } else {
            fHost.ShowMessageBox(msg, TMsgIcon::Warning, TMsgButtons::Ok);
        }
        return false;
    }

    const int docOrientation =
        ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("Orientation"), 1);
    const bool landscape = docOrientation != 1;
    WriteDebugLog(QStringLiteral("Orientation: %1").arg(docOrientation));

    if (pageCount != emfCount) {
        WriteDebugLog(QStringLiteral("Page count doesn't match (PageCount:%1 EmfCount:%2)")
                          .arg(pageCount)
                          .arg(emfCount));
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(_("Error reading job file: Page count doesn't match")
                                 + QLatin1Char('\n')
                                 + QStringLiteral("C:%1 E:%2").arg(pageCount).arg(emfCount),
                             TMsgIcon::Warning, TMsgButtons::Ok);
        ReportEmfCountMismatch();
        return false;
    }

    // The job is accepted from here on; the run state changes only now.
    fState.fPrevRemovedPages = prevRemoved;
    if (first) {
        fState.fFirstJob = true;
        fState.fJobFile = jobFile;
        fHost.HideInstructions();
        if (title.size() > 255)
            title = title.left(252) + QStringLiteral("...");
        fPages.SetDocumentTitle(title);
        fPages.SetInputOrientation(landscape ? poLandscape : poPortrait);
        fPages.SetPaperWidth(ini.ReadInteger(QStringLiteral("Document"),
                                             QStringLiteral("PaperWidth"), 0));
        fPages.SetPaperLength(ini.ReadInteger(QStringLiteral("Document"),
                                              QStringLiteral("PaperLength"), 0));
        WriteDebugLog(QStringLiteral("PaperWidth: %1").arg(fPages.PaperWidth()));
        WriteDebugLog(QStringLiteral("PaperLength: %1").arg(fPages.PaperLength()));
        fState.fPaperSize =
            qint16(ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("PaperSize"), 0));
        WriteDebugLog(QStringLiteral("PaperSize: %1").arg(fState.fPaperSize));
        fState.fDefaultSource =
            qint16(ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("Bin"), 0));
        WriteDebugLog(QStringLiteral("Bin: %1").arg(fState.fDefaultSource));
        if (fState.fDefaultSource == 15) {
            fState.fDefaultSource = 0;
            WriteDebugLog(QStringLiteral("Bin set to 0 (automatic)"));
        }
    }

    const int newPages = std::max(0, pageCount);
    const int total = fPages.Count() + newPages;
    fPages.SetLoadQuality(total > 100 ? 0.3 : total > 40 ? 0.35 : total > 10 ? 0.4 : 0.5);

    WriteDebugLog(QStringLiteral("Adding pages"));
    const int hres =
        ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("HorizontalResolution"), 0);
    const int vres =
        ini.ReadInteger(QStringLiteral("Document"), QStringLiteral("VerticalResolution"), 0);
    WriteDebugLog(QStringLiteral("HorizontalResolution: %1").arg(hres));
    WriteDebugLog(QStringLiteral("VerticalResolution: %1").arg(vres));

    // The page count comes from the file and may be anything up to 2^31: only the File<N> and
    // Page<N>_Orientation keys that exist are walked, in page order, so a huge count with a
    // handful of keys costs nothing. Between two keys nothing changes but the start-of-job
    // rule (pages before the first explicit orientation take the document's).
    std::map<int, QString> files;
    for (const auto& [key, value] : ini.ReadSectionValues(QStringLiteral("EMF"))) {
        const int n = IndexedKey(key, QLatin1String("File"), QLatin1String(""));
        if (n >= 0 && n < newPages)
            files.emplace(n, value); // the first key of a name wins
    }
    std::map<int, int> orientations;
    for (const auto& [key, value] : ini.ReadSectionValues(QStringLiteral("Extra"))) {
        const int n = IndexedKey(key, QLatin1String("Page"), QLatin1String("_Orientation"));
        if (n >= 1 && n <= newPages)
            orientations.emplace(n - 1, TIniProfile::ParseInteger(value, -1));
    }

    bool pageLandscape = false;
    bool explicitSeen = false;
    int firstMissing = -1;
    QString firstMissingPath;
    std::vector<TPendingPage> pending;
    int next = 0; // the first page not walked yet
    const auto applyOrientation = [&](int o) {
        if (o == 1) {
            pageLandscape = false;
            explicitSeen = true;
        } else if (o == 2) {
            pageLandscape = true;
            explicitSeen = true;
        } else if (o == -1 && !explicitSeen) {
            pageLandscape = landscape;
        }
    };
    auto orientationIt = orientations.begin();
    for (const auto& [n, path] : files) {
        // Pages before this one: only their orientation keys (or their absence) count.
        if (next < n) {
            if (firstMissing < 0) {
                firstMissing = next;
                firstMissingPath.clear();
            }
            for (; orientationIt != orientations.end() && orientationIt->first < n;
                 ++orientationIt) {
                if (next < orientationIt->first)
                    applyOrientation(-1);
                applyOrientation(orientationIt->second);
                next = orientationIt->first + 1;
            }
            if (next < n)
                applyOrientation(-1);
        }
        if (orientationIt != orientations.end() && orientationIt->first == n) {
            applyOrientation(orientationIt->second);
            ++orientationIt;
        } else {
            applyOrientation(-1);
        }
        next = n + 1;
        if (n == 0 && (fPages.PaperWidth() == 0 || fPages.PaperLength() == 0)) {
            int cx = 0;
            int cy = 0;
            if (PagePathUsable(path) && GetEmfMillimeters(path, cx, cy)) {
                fPages.SetPaperWidth((landscape ? cy : cx) * 10);
                fPages.SetPaperLength((landscape ? cx : cy) * 10);
            }
        }
        if (PagePathUsable(path)) {
            pending.push_back({pageLandscape ? poLandscape : poPortrait, path});
        } else if (firstMissing < 0) {
            firstMissing = n;
            firstMissingPath = path;
        }
    }
    if (firstMissing < 0 && next < newPages) {
        firstMissing = next;
        firstMissingPath.clear();
    }
    for (const TPendingPage& p : pending) {
        TLumePage* page = fPages.Add(p.Orientation, hres, vres);
        page->SetEmfFile(p.Path);
    }

    const QString pdf = ini.ReadString(QStringLiteral("PDF"), QStringLiteral("File0"), QString());
    fState.fPdfFile = first ? pdf : QString();
    if (!pdf.isEmpty())
        JobTempFiles.append(pdf);

    fState.fJobList.append(jobFile);
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("LastJob"),
                   JoinDelimitedText(fState.fJobList));
    if (firstMissing >= 0) {
        fHost.FlashThisWindow();
        fHost.ShowMessageBox(QStringLiteral("Unable to load page #%1. File not found: %2")
                                 .arg(firstMissing)
                                 .arg(ShortenForMessage(firstMissingPath)),
                             TMsgIcon::Error, TMsgButtons::Ok);
    }
    WriteDebugLog(fPages.InputOrientation() == poLandscape
                      ? QStringLiteral("InputOrientation: Landscape")
                      : QStringLiteral("InputOrientation: Portrait"));
    WriteDebugLog(QStringLiteral("PageWidth: %1").arg(fPages.PageWidth(), 0, 'f', 2));
    WriteDebugLog(QStringLiteral("PageHeight: %1").arg(fPages.PageHeight(), 0, 'f', 2));
    ++fState.fJobsRead;
    if (ALoadNow) {
        fHost.BeginLoading();
        fPages.LoadFiles();
    }
    return true;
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
