#include "output/U_PrintJob.h"

#include "foundation/U_TWPrinterCommon.h"
#include "output/U_OutputEvents.h"
#include "foundation/U_Text.h"
#include "output/U_PrinterList.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfSheets.h"
#include "spool/U_LumePage.h"

#include <QMetaObject>
#include <QPointer>

using namespace spooler;

std::atomic<bool> PrintCompleted{true};

namespace {

constexpr unsigned ERROR_INVALID_DATA = 13;
constexpr unsigned ERROR_NOT_LOCKED = 158;

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

QString tryLater()
{
    return QStringLiteral("\r\n") + _("Try again later or use a different printer.");
}

} // namespace

int InkLevelFor(TInkSaving AInkSaving)
{
    switch (AInkSaving) {
    case isSmall: return 90;
    case isMedium: return 75;
    case isHigh: return 50;
    default: return 100;
    }
}

int TPrintPageList::ActivePages() const
{
    int n = 0;
    for (const TPrintPage& p : Pages)
        if (!p.Deleted)
            ++n;
    return n;
}

int TPrintPageList::PrintCount() const
{
    const int per = PagesPerSheet < 1 ? 1 : PagesPerSheet;
    return (ActivePages() + per - 1) / per;
}

TPrintPageList PrintPagesOf(const TLumePageList& APages)
{
    TPrintPageList list;
    for (int i = 0; i < APages.Count(); ++i) {
        const TLumePage* page = APages.GetPage(i);
        TPrintPage p;
        p.EmfFile = page->EmfFile();
        p.Deleted = page->Deleted();
        p.Landscape = page->Orientation() == poLandscape;
        p.NeedFontFix = page->NeedFontFix();
        p.FontList = page->FontList();
        list.Pages.push_back(p);
    }
    list.PagesPerSheet = APages.PagesPerSheet();
    list.InputLandscape = APages.InputOrientation() == poLandscape;
    list.OutputLandscape = APages.OutputOrientation() == poLandscape;
    list.PaperWidth = APages.PaperWidth();
    list.PaperLength = APages.PaperLength();
    return list;
}

// ---------------------------------------------------------------------------------------------

TPrintJob::TPrintJob(TMyPrinter& APrinter, const TPrintSettings& ASettings,
                     const TPrintPageList& APages, TPrintFinishProc AFinishAction,
                     const QString& AOutputFile, int AOldPrinterIdx, TPrintHost AHost,
                     QObject* AParent)
    : QObject(AParent), fPrinter(APrinter), fSettings(ASettings), fPages(APages),
      fFinishAction(std::move(AFinishAction)), fOutputFile(AOutputFile),
      fOldPrinterIdx(AOldPrinterIdx), fHost(std::move(AHost))
{
    fColors.InkLevel = InkLevelFor(fSettings.InkSaving);
    fColors.Grayscale = fSettings.Grayscale;
}

TPrintJob::~TPrintJob()
{
    {
        std::lock_guard guard(fLock);
        fShutdown = true;
    }
    fCancel = true;
    fAnswerCv.notify_all();
    if (fThread.joinable())
        fThread.join();
}

void TPrintJob::Start()
{
    if (fThread.joinable())
        return;
    fRunning = true;
    fThread = std::thread([this] { PrintThreadProc(); });
}

void TPrintJob::Cancel()
{
    fCancel = true;
}

spooler::DEVMODE TPrintJob::PrintedDevMode() const
{
    std::lock_guard guard(fLock);
    return fPrintedDevMode;
}

void TPrintJob::post(std::function<void()> AFunc)
{
    // Queued to the job's own thread (the main thread): a job destroyed in the meantime drops
    // the call, so nothing runs on a window that is gone, and the print thread never blocks.
    QMetaObject::invokeMethod(this, std::move(AFunc), Qt::QueuedConnection);
}

bool TPrintJob::askPageError(const QString& AText)
{
    {
        std::lock_guard guard(fLock);
        fAnswered = false;
    }
    post([this, AText] {
        const bool ok = fHost.PageError ? fHost.PageError(AText) : false;
        {
            std::lock_guard guard(fLock);
            fAnswer = ok;
            fAnswered = true;
        }
        fAnswerCv.notify_all();
    });
    std::unique_lock lock(fLock);
    fAnswerCv.wait(lock, [this] { return fAnswered || fShutdown; });
    return fAnswered && fAnswer;
}

bool TPrintJob::CheckCancel()
{
    if (!fCancel)
        return false;
    WriteDebugLog(QStringLiteral("Printing cancelled"));
    fPrinter.Abort();
    PrintCompleted = true; // a cancel is no error
    return true;
}

Result TPrintJob::editDevMode()
{
    QString dev, driver, port;
    DEVMODE dm;
    fPrinter.GetPrinter(dev, driver, port, dm);
    Result error;
    if (!GetPrinterCaps(dev, &error)) {
        WriteDebugLog(QStringLiteral("OpenPrinter failed: %1 (%2)").arg(error.message).arg(error.code));
        return error;
    }
    if (fSettings.DefaultSource != 0) {
        dm.dmDefaultSource = int16_t(fSettings.DefaultSource);
        dm.dmFields |= DM_DEFAULTSOURCE;
    }
    dm.dmPaperWidth = int16_t(fPages.PaperWidth);
    dm.dmPaperLength = int16_t(fPages.PaperLength);
    dm.dmPaperSize = int16_t(fSettings.PaperSize);
    dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    if (dm.dmFields & DM_COLLATE)
        dm.dmCollate = fSettings.Collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    if (dm.dmFields & DM_COLOR)
        dm.dmColor = fSettings.Grayscale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    if (fSettings.DuplexAvailable) {
        if (!fSettings.Duplex || (fSettings.NoDuplexOnePage && fPages.PrintCount() <= 1))
            dm.dmDuplex = DMDUP_SIMPLEX;
        else
            dm.dmDuplex = fSettings.FlipOnLongEdge ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
        dm.dmFields |= DM_DUPLEX;
    }
    fPrinter.SetDevMode(dm);
    return {};
}

void TPrintJob::logSettings(const QString& APrinter) const
{
    WriteDebugLog(QStringLiteral("PagesPerSheet: %1").arg(fPages.PagesPerSheet));
    WriteDebugLog(QStringLiteral("Printer: ") + APrinter);
    if (fSettings.DuplexAvailable)
        WriteDebugLog(QStringLiteral("Duplex: ") + boolText(fSettings.Duplex));
    else
        WriteDebugLog(QStringLiteral("Duplex: not supported"));
    WriteDebugLog(QStringLiteral("Ink usage: %1%").arg(fColors.InkLevel));
    WriteDebugLog(QStringLiteral("Grayscale: ") + boolText(fColors.Grayscale));
    WriteDebugLog(QStringLiteral("Document title: ") + fSettings.Title);
}

void TPrintJob::warn(const QString& AText)
{
    post([this, AText] {
        if (fHost.Warning)
            fHost.Warning(AText);
    });
}

bool TPrintJob::openDocument()
{
    try {
        fPrinter.SetTitle(fSettings.Title);
        WriteDebugLog(QStringLiteral("Set orientation"));
        fPrinter.SetOrientation(fPages.OutputLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
        WriteDebugLog(fPrinter.Orientation() == DMORIENT_LANDSCAPE
                          ? QStringLiteral("Orientation: Landscape")
                          : QStringLiteral("Orientation: Portrait"));
        WriteDebugLog(QStringLiteral("Set copies"));
        fPrinter.SetCopies(fSettings.Copies);
        WriteDebugLog(QStringLiteral("---BeginDoc---"));
        fPrinter.BeginDoc();
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        WriteDebugLog(QStringLiteral("Exception: ") + msg);
        warn(FormatText(_("Printing failed: %s"), {msg}));
        return false;
    }
    std::lock_guard guard(fLock);
    fPrintedDevMode = fPrinter.DevMode();
    return !fPrinter.Aborted();
}

bool TPrintJob::printDocument()
{
    RegisterCopiedTempFonts();
    QString dev, driver, port;
    DEVMODE dm;
    fPrinter.GetPrinter(dev, driver, port, dm);
    if (!fOutputFile.isEmpty())
        fPrinter.SetPrinter(dev, driver, fOutputFile, dm);
    logSettings(dev);

    // Without the printer's capabilities the job's duplex, colour, collation and paper cannot
    // be asked for: a print made anyway would not be what the user chose.
    const Result edited = editDevMode();
    if (!edited.ok()) {
        warn(FormatText(_("Printing failed: %s"), {edited.message}));
        return false;
    }
    if (!openDocument())
        return false;
    if (printSheets() != TEnd::Done)
        return false;
    WriteDebugLog(QStringLiteral("EndDoc"));
    fPrinter.EndDoc();
    fJobId = fPrinter.LastJobId();
    WriteDebugLog(QStringLiteral("---EndDoc---"));
    PrintCompleted = true;
    return true;
}

void TPrintJob::PrintThreadProc()
{
    PrintCompleted = false;
    bool success = false;
    try {
        success = printDocument();
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        WriteDebugLog(QStringLiteral("Exception in print thread: ") + msg);
        warn(_("Exception in print thread:") + ' ' + msg);
    } catch (...) {
        WriteDebugLog(QStringLiteral("Exception in print thread: unknown"));
    }
    // Whatever ended the print, no half document stays open and nothing of it is submitted.
    if (fPrinter.Printing())
        fPrinter.Abort();
    post([this, success] { FinishPrintJob(success); });
}

bool TPrintJob::pageReadable(const TPrintPage& APage)
{
    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileW(APage.EmfFile);
    if (emf) {
        gdi::DeleteEnhMetaFile(emf);
        return true;
    }
    WriteDebugLog(QStringLiteral("MetaFile = 0 !!!"));
    OutputTrackEventNow(QStringLiteral("Error"), QStringLiteral("MetaFile_is_0"), 0);
    const QString why = gdi::GetLastEmfError();
    fLastErr = 0;
    fLastErrText = why.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(APage.EmfFile)
                                 : QStringLiteral("Cannot open \"%1\": %2").arg(APage.EmfFile, why);
    return false;
}

bool TPrintJob::reportPageError(int ASheet, int APos)
{
    WriteDebugLog(QStringLiteral("EmfToCanvas failed: %1").arg(fLastErrText));
    OutputTrackEventNow(QStringLiteral("Error"), QStringLiteral("EmfToCanvas_failed"), 0);
    OutputTrackEventNow(QStringLiteral("EmfToCanvas_failed_Printer"), fPrinter.ActivePrinter(), 0);
    const QString text = QStringLiteral("Error: EmfToCanvas failed (Page:%1, Pos:%2)\r\n%3")
                             .arg(ASheet)
                             .arg(APos)
                             .arg(fLastErrText);
    if (askPageError(text))
        return true;
    WriteDebugLog(QStringLiteral("Abort"));
    fPrinter.Abort();
    return false;
}

TPrintJob::TEnd TPrintJob::printSheets()
{
    const int count = int(fPages.Pages.size());
    const int per = std::max(1, fPages.PagesPerSheet);
    const int active = fPages.ActivePages();
    int S = 0; // sheets begun
    int P = 0;
    while (P < count) {
        if (CheckCancel())
            return TEnd::Cancelled;
        // A sheet is begun only for a page that can be read: a page whose file has gone is
        // reported and, when the user lets it pass, left out, so it never becomes a blank
        // sheet or a blank cell.
        bool begun = false;
        int N = 1;
        while (N <= per && P < count) {
            if (CheckCancel())
                return TEnd::Cancelled;
            const TPrintPage& page = fPages.Pages[size_t(P)];
            ++P;
            if (page.Deleted)
                continue;
            if (!pageReadable(page)) {
                if (!reportPageError(begun ? S : S + 1, N))
                    return TEnd::Failed;
                ++fPagesLeftOut;
                continue;
            }
            if (!begun) {
                begun = true;
                ++S;
                fSheetsPrinted = S;
                WriteDebugLog(QStringLiteral("iPage: %1").arg(S));
                if (S % 2 == 0) {
                    const int sheets = (active - fPagesLeftOut + per - 1) / per;
                    const QString text =
                        _("Printing") + QStringLiteral(" (%1/%2)...").arg(S).arg(sheets);
                    post([this, text] {
                        if (fHost.ShowPrintProgress)
                            fHost.ShowPrintProgress(text);
                    });
                }
                if (S > 1) {
                    WriteDebugLog(QStringLiteral("NewPage"));
                    fPrinter.NewPage();
                }
            }
            WriteDebugLog(QStringLiteral("iPos: %1").arg(N));
            // The page's generated font names go back to the font repair, which recreates
            // them while the page plays.
            if (page.NeedFontFix)
                SetPageFontList(page.FontList);
            const int pos = N++;
            if (!EmfToCanvas(page, pos, fPrinter.Handle())) {
                if (fLastErr == ERROR_NOT_LOCKED)
                    WriteDebugLog(QStringLiteral("EmfToCanvas failed: %1").arg(fLastErrText));
                else if (!reportPageError(S, pos))
                    return TEnd::Failed;
            }
        }
        if (CheckCancel())
            return TEnd::Cancelled;
    }
    if (S == 0) {
        // Every page was left out: there is nothing to hand to the printer.
        WriteDebugLog(QStringLiteral("No page could be read"));
        fPrinter.Abort();
        return TEnd::Failed;
    }
    return TEnd::Done;
}

bool TPrintJob::EmfToCanvas(const TPrintPage& APage, int APos, gdi::HDC ADC)
{
    using namespace gdi;
    WriteDebugLog(QStringLiteral("EmfToCanvas(%1)").arg(APage.EmfFile));
    bool result = false;
    fLastErr = 0;
    fLastErrText.clear();

    const PrintableArea area = fPrinter.Area();
    RECT sheet;
    if (!fSettings.AdjustPageSize) {
        // The whole sheet: it starts at the unprintable edge, left of and above the printable
        // area's origin, and ends at the sheet's far edges.
        sheet = RECT{-area.physicalOffsetX, -area.physicalOffsetY,
                     area.physicalWidth - area.physicalOffsetX,
                     area.physicalHeight - area.physicalOffsetY};
    } else {
        sheet = RECT{0, 0, area.horzRes, area.vertRes};
    }

    if (APos > fPages.PagesPerSheet)
        throw ESheetLayoutError(
            QStringLiteral("EmfToCanvas: Invalid Position (%1)").arg(APos).toStdString());

    WriteDebugLog(QStringLiteral("GetEnhMetaFile"));
    HENHMETAFILE emf = GetEnhMetaFileW(APage.EmfFile);
    if (!emf) {
        WriteDebugLog(QStringLiteral("MetaFile = 0 !!!"));
        OutputTrackEventNow(QStringLiteral("Error"), QStringLiteral("MetaFile_is_0"), 0);
        const QString why = GetLastEmfError();
        fLastErrText = why.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(APage.EmfFile)
                                     : QStringLiteral("Cannot open \"%1\": %2").arg(APage.EmfFile, why);
        return false;
    }
    struct MetafileGuard {
        HENHMETAFILE emf;
        ~MetafileGuard()
        {
            WriteDebugLog(QStringLiteral("DeleteEnhMetaFile"));
            DeleteEnhMetaFile(emf);
        }
    } guard{emf};

    RECT cell{};
    GetSubPageRect(fPages.PagesPerSheet, fPages.OutputLandscape, APos, sheet, cell);
    RECT play = cell;
    const bool turn = APage.Landscape != fPages.InputLandscape;
    int oldMode = 0;
    XFORM oldXf;
    if (turn) {
        WriteDebugLog(QStringLiteral("different orientation - rotating page"));
        oldMode = GetGraphicsMode(ADC);
        if (oldMode == GM_ADVANCED)
            GetWorldTransform(ADC, &oldXf);
        SetRotation(ADC, 0, cell.top + cell.bottom, -90);
        SwapRectAxes(cell, play);
    }
    // A page of another shape than its cell keeps its proportions, centred: stretched, its
    // letters would overlap or drift apart.
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(emf, sizeof header, &header))
        play = FitCentred(play, PictureAspect(header));

    try {
        BOOL played;
        if (fColors.InkLevel < 100 || fColors.Grayscale) {
            WriteDebugLog(QStringLiteral("EnumEnhMetafile"));
            // The colours of this print go with this playback only: thumbnails drawn at the
            // same time on the main thread keep theirs.
            played = EnumEnhMetaFile(ADC, emf, ColorTransformEnumProc,
                                     reinterpret_cast<LPARAM>(&fColors), &play);
        } else {
            WriteDebugLog(QStringLiteral("EnumEnhMetafile (Straight)"));
            played = EnumEnhMetaFile(ADC, emf, FontFixOnlyEnumProc, 0, &play);
        }
        result = played != 0;
    } catch (const std::exception& e) {
        fLastErrText = QString::fromUtf8(e.what());
        result = false;
    }
    if (!result) {
        if (fLastErrText.isEmpty())
            fLastErrText = GetLastEmfError();
        fLastErr = fLastErrText.isEmpty() ? 0 : ERROR_INVALID_DATA;
        WriteDebugLog(QStringLiteral("LastError (%1): %2").arg(fLastErr).arg(fLastErrText));
        // A playback that failed without a reason is not treated as a failure.
        if (fLastErr == 0)
            result = true;
    }

    if (turn) {
        SetRotation(ADC, 0, 0, 0);
        if (oldMode == GM_ADVANCED)
            SetWorldTransform(ADC, &oldXf);
        else
            SetGraphicsMode(ADC, oldMode);
    }
    return result;
}

void TPrintJob::FinishPrintJob(bool ASuccess)
{
    // A port file was for this print only.
    if (!fOutputFile.isEmpty() && fPrinter.OutputFile() == fOutputFile) {
        try {
            QString dev, driver, port;
            DEVMODE dm;
            fPrinter.GetPrinter(dev, driver, port, dm);
            fPrinter.SetPrinter(dev, driver, QString(), dm);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("FinishPrintJob: ") + QString::fromUtf8(e.what()));
        }
    }
    if (fOldPrinterIdx != -1) {
        try {
            fPrinter.SetPrinterIndex(fOldPrinterIdx);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("FinishPrintJob: ") + QString::fromUtf8(e.what()));
        }
    }
    if (fThread.joinable())
        fThread.join(); // its last step was to post this call
    fRunning = false;
    // The job may be destroyed by what follows (the owner reacts to the outcome).
    QPointer<TPrintJob> self(this);
    if (fFinishAction)
        fFinishAction(ASuccess);
    if (self && fHost.EndWork)
        fHost.EndWork();
    if (self)
        emit Finished(ASuccess);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TPrintJob> PrintDocument(TMyPrinter& APrinter, TPrintFinishProc AFinishAction,
                                         const QString& APrinterName, const QString& AOutputFile,
                                         const TPrintSettings& ASettings,
                                         const TPrintPageList& APages, TPrintHost AHost,
                                         QString* AError)
{
    int oldIdx = -1;
    if (!APrinterName.isEmpty()) {
        try {
            const int i = int(APrinter.Printers().indexOf(APrinterName));
            // A print meant for one printer never goes to another one.
            if (i < 0)
                throw EPrinter(QStringLiteral("Printer \"%1\" is not installed")
                                   .arg(APrinterName)
                                   .toStdString());
            oldIdx = APrinter.PrinterIndex();
            APrinter.SetPrinterIndex(i);
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            WriteDebugLog(
                QStringLiteral("Error selecting printer \"%1\": %2").arg(APrinterName, msg));
            if (AError)
                *AError = FormatText(_("Error selecting printer \"%s\": %s"), {APrinterName, msg}) +
                          tryLater();
            if (oldIdx != -1) {
                try {
                    APrinter.SetPrinterIndex(oldIdx);
                } catch (...) {
                }
            }
            return nullptr;
        }
    }
    if (APrinter.PrinterIndex() < 0) {
        if (AError)
            *AError = _("Please select a printer.");
        return nullptr;
    }
    // The module's defaults follow the last print, as the thumbnails expect; the print thread
    // itself plays with its own copy.
    InkLevel = InkLevelFor(ASettings.InkSaving);
    Grayscale = ASettings.Grayscale;

    auto job = std::make_unique<TPrintJob>(APrinter, ASettings, APages, std::move(AFinishAction),
                                           AOutputFile, oldIdx, std::move(AHost));
    job->Start();
    return job;
}

bool CheckPrinterForPrint(TPrinterChooser& AChooser, QStringList& AWarnings, bool* APrinterGone)
{
    if (APrinterGone)
        *APrinterGone = false;
    if (AChooser.ItemIndex < 0 || AChooser.ItemIndex >= AChooser.Items.size()) {
        WriteDebugLog(QStringLiteral("Msg: Please select a printer"));
        AWarnings.append(_("Please select a printer."));
        return false;
    }
    try {
        const QString name = AChooser.Items[AChooser.ItemIndex];
        if (!AChooser.LoadPrinters(name, true)) {
            WriteDebugLog(QStringLiteral("Msg: printer is not available anymore"));
            // The list is fresh now and the caller chooses again from it (an empty box would
            // leave the user with other printers installed but none offered).
            if (APrinterGone)
                *APrinterGone = true;
            else
                AChooser.ItemIndex = -1;
            AWarnings.append(_("Selected printer is not available anymore."));
            return false;
        }
        if (!PrintCompleted) {
            WriteDebugLog(QStringLiteral("Msg: error occurred during last print operation"));
            AWarnings.append(_("An error occurred during the last print operation. If this "
                               "happens again, try updating your printer driver."));
        }
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        WriteDebugLog(QStringLiteral("Exception while trying to print: ") + msg);
        AWarnings.append(_("Error while trying to print:") + ' ' + msg);
    }
    return true;
}
