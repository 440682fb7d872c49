#include "output/U_PdfOutput.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/U_ConverterJob.h"
#include "output/U_PdfImpose.h"
#include "foundation/U_Text.h"
#include "platform/shell/Shell.h"
#include "platform/spooler/Printers.h"
#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_EmfGlyphs.h"
#include "spool/U_EmfSheets.h"
#include "spool/U_SpoolPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file creation mask, read without setting it: umask(0) and back would let the
// files other threads create meanwhile be made 0666. Unknown: the strictest one.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 077;
}

const char* const kCaption = "Tallowick Printer";

TSysError errnoError(int ACode)
{
    return TSysError{ACode, qt_error_string(ACode)};
}

TSysError sharingViolation()
{
    // The text users know from the Windows program for a file another program keeps open.
    return TSysError{ERROR_SHARING_VIOLATION,
                     QStringLiteral("The process cannot access the file because it is being used "
                                    "by another process.")};
}

void setError(TSysError* AError, const TSysError& AValue)
{
    if (AError)
        *AError = AValue;
}

// Another program's lock on an open file: flock() locks (whole-file locks most desktop programs
// take) and POSIX / open-file-description record locks.
bool lockedByOther(int AFd)
{
    if (::flock(AFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return true;
    } else {
        ::flock(AFd, LOCK_UN);
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(AFd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        return true;
    fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(AFd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

QByteArray nativePath(const QString& APath)
{
    return QFile::encodeName(APath);
}

/// Deletes a file, up to AAttempts times 200 ms apart; true when it is gone.
bool removeWithRetries(const QString& AFileName, int AAttempts)
{
    for (int i = 0; i < AAttempts; ++i) {
        if (!QFileInfo::exists(AFileName) || QFile::remove(AFileName))
            return true;
        QThread::msleep(200);
    }
    return !QFileInfo::exists(AFileName);
}

/// A temporary file of the save that could not be deleted now is deleted when the program ends.
void removeOrRegister(const QString& AFileName)
{
    if (AFileName.isEmpty() || removeWithRetries(AFileName, 1))
        return;
    WriteDebugLog(QStringLiteral("Temporary file kept until exit: ") + AFileName);
    if (!TempFiles.contains(AFileName))
        TempFiles << AFileName;
}

// Characters that Windows-1252 holds besides Latin-1's printable range.
bool inWindows1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    static const char16_t extra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                     0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                     0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    for (char16_t e : extra)
        if (e == c)
            return true;
    return false;
}

// File systems take at most 255 bytes a name.
QString fitFileName(const QString& AName)
{
    constexpr int kMaxBytes = 255;
    if (AName.toUtf8().size() <= kMaxBytes)
        return AName;
    const int dot = AName.lastIndexOf(u'.');
    const QString ext = dot > 0 && AName.size() - dot <= 16 ? AName.mid(dot) : QString();
    QString base = AName.left(AName.size() - ext.size());
    while (!base.isEmpty() && (base + ext).toUtf8().size() > kMaxBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + ext;
}

/// Why a page's metafile does not open, for the page's box.
QString unreadableReason(const QString& AFile)
{
    const QString why = gdi::GetLastEmfError();
    return why.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(AFile)
                         : QStringLiteral("Cannot open \"%1\": %2").arg(AFile, why);
}

} // namespace

// ---- files ------------------------------------------------------------------------------------

bool IsFileInUse(const QString& AFileName, TSysError* AError)
{
    setError(AError, {});
    struct stat st {};
    if (::stat(nativePath(AFileName).constData(), &st) != 0)
        return false;
    // A program that has just written the file may still be closing it.
    QThread::msleep(100);
    const int fd = ::open(nativePath(AFileName).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY |
                                                                 O_NONBLOCK);
    if (fd < 0) {
        setError(AError, errnoError(errno));
        return true;
    }
    const bool locked = lockedByOther(fd);
    ::close(fd);
    if (locked)
        setError(AError, sharingViolation());
    return locked;
}

bool CopyFileReplacing(const QString& ASource, const QString& ATarget, TSysError* AError)
{
    setError(AError, {});
    const int in = ::open(nativePath(ASource).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(AError, errnoError(errno));
        return false;
    }
    mode_t mode = 0666 & ~processUmask();
    struct stat st {};
    if (::stat(nativePath(ATarget).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(in);
            setError(AError, errnoError(EISDIR));
            return false;
        }
        mode = st.st_mode & 07777;
        const int t = ::open(nativePath(ATarget).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const bool locked = t >= 0 && lockedByOther(t);
        if (t >= 0)
            ::close(t);
        if (locked) {
            ::close(in);
            setError(AError, sharingViolation());
            return false;
        }
    }

    const QFileInfo target(ATarget);
    QByteArray temp = nativePath(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                 QStringLiteral(".XXXXXX"));
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        setError(AError, errnoError(code));
        return false;
    }
    int code = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                code = errno;
                break;
            }
            done += w;
        }
        if (code)
            break;
    }
    ::close(in);
    if (!code && ::fchmod(out, mode) != 0)
        code = errno;
    if (!code && ::fsync(out) != 0)
        code = errno;
    if (::close(out) != 0 && !code)
        code = errno;
    if (!code && ::rename(temp.constData(), nativePath(ATarget).constData()) != 0)
        code = errno;
    if (code) {
        ::unlink(temp.constData());
        setError(AError, errnoError(code));
        return false;
    }
    return true;
}

QString MakePdfFileName(const QString& ATitle, const QString& AFolder, bool AAllowUnicode)
{
    QString name = CleanFileName(ATitle);
    // Control characters (line breaks, tabs, NUL) have no place in a file name either.
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';

    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? name.mid(dot).toLower() : QString();
    if (!ext.contains(u' '))
        name = (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".pdf");

    // Nothing but ".pdf" (an empty title, or one of dots and blanks) would be a hidden file
    // without a name.
    QString base = name.endsWith(QLatin1String(".pdf")) ? name.left(name.size() - 4) : name;
    base.remove(u'.');
    if (base.trimmed().isEmpty())
        name = _("Untitled") + QStringLiteral(".pdf");

    if (!AAllowUnicode) {
        QString converted;
        converted.reserve(name.size());
        for (int i = 0; i < name.size(); ++i) {
            const QChar c = name[i];
            if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
                ++i;
            converted += inWindows1252(c.unicode()) ? c : QChar(u'?');
        }
        name = converted;
    }
    name = fitFileName(name);
    if (AFolder.isEmpty())
        return name;
    return AFolder.endsWith(u'/') ? AFolder + name : AFolder + u'/' + name;
}

// ---- TPdfOutput -------------------------------------------------------------------------------

TPdfOutput::TPdfOutput(TPdfOutputHost& AHost, TLumePageList& APages, const QString& APdfFile)
    : fHost(AHost),
      fPages(APages),
      fPdfFile(APdfFile),
      fConverterPath(QCoreApplication::applicationDirPath() + QStringLiteral("/riruro"))
{
}

void TPdfOutput::MakePdfFileName(const QString& AFolder, bool AAllowUnicode,
                                 QString& AFileName) const
{
    AFileName = ::MakePdfFileName(fHost.DocumentTitle(), AFolder, AAllowUnicode);
}

void TPdfOutput::lbSavePDFClick()
{
    fHost.CloseEditors();
    if (!fHost.CheckActivePages())
        return;
    QString fileName;
    MakePdfFileName(QString(), true, fileName);
    int filterIndex = 0;
    QStringList files;
    TOpenOptions options = ofOverwritePrompt;
    if (SaveFileDialog(fHost.DialogOwner(), fileName, QString(), QStringLiteral(".pdf"),
                       _("PDF Document") + QStringLiteral(" (*.pdf)|*.pdf"), _("Save PDF"),
                       filterIndex, files, options))
        SavePDF(fileName, true);
}

bool TPdfOutput::FindMsPdfPrinter() const
{
    return fHost.PrinterNames().contains(QString::fromLatin1(spooler::PdfPrinterName),
                                         Qt::CaseSensitive);
}

void TPdfOutput::ErrorBox(const QString& AText)
{
    fHost.ShowMessageBox(AText, QString(), TPdfMsgIcon::Error, TPdfMsgButtons::Ok);
}

void TPdfOutput::ShowInUse(const QString& AFileName, const TSysError& AError)
{
    const TSysError e = AError.Code ? AError : sharingViolation();
    fHost.ShowMessageBox(u'"' + AFileName + QStringLiteral("\"\r\n") + e.Message, _("Save PDF"),
                         TPdfMsgIcon::Warning, TPdfMsgButtons::Ok);
}

void TPdfOutput::WarnPagesLeftOut()
{
    // A PDF that lacks pages is no complete copy of the job: the user hears what is missing
    // before being told it has been made.
    if (fPagesLeftOut <= 0)
        return;
    fHost.ShowMessageBox(
        FormatText(_("Pages left out of the PDF because they could not be read: %d"),
                     {QString::number(fPagesLeftOut)}),
        QString(), TPdfMsgIcon::Warning, TPdfMsgButtons::Ok);
}

void TPdfOutput::SetConverterSwitch(bool AOn)
{
    const QString key = QString::fromLatin1(TWPRINTER_KEY);
    if (AgentVersion >= 5000)
        RegWriteBool(reg::HKEY_CURRENT_USER, key + QStringLiteral("\\Converter\\PDF"),
                     QStringLiteral("Enabled"), AOn);
    else
        RegWriteBool(reg::HKEY_CURRENT_USER, key, QStringLiteral("PDF: Enabled"), AOn);
}

bool TPdfOutput::SavePDF(const QString& AFileName, bool AShowDialog, TPdfSavedProc AOnSaved)
{
    WriteDebugLog(QStringLiteral("[Begin] SavePDF(%1)").arg(AFileName));
    // The caller hears of the outcome last, once the busy state has ended, so that what it
    // starts next (a mail, an upload with a busy state of its own) is not cut short by it.
    bool outcome = false;
    fPagesLeftOut = 0;
    fSheetCount = fPages.PrintCount();
    TPdfSavedProc finish = [this, AShowDialog, &outcome](bool ASuccess) {
        outcome = ASuccess;
        if (ASuccess)
            WarnPagesLeftOut();
        if (AShowDialog)
            fHost.ShowPdfCreated(ASuccess);
        else
            fHost.TrackPdfOutput(ASuccess);
    };
    bool result = false;
    bool endWork = true;
    fHost.BeginWork();

    const QString key = QString::fromLatin1(TWPRINTER_KEY);
    if (RegReadBool(reg::HKEY_CURRENT_USER, key, QStringLiteral("UseMSPDF"), false) &&
        FindMsPdfPrinter()) {
        WriteDebugLog(QStringLiteral("PDF through the printer \"%1\"")
                          .arg(QString::fromLatin1(spooler::PdfPrinterName)));
        fSavedPdfFn = AFileName;
        TSysError error;
        if (IsFileInUse(AFileName, &error)) {
            ShowInUse(AFileName, error);
        } else {
            // Written means changed since now, told by the file's own times: the folder's file
            // system keeps them by its clock (a server's, for a network folder), which need not
            // agree with this computer's.
            const QDateTime before = QFileInfo(AFileName).lastModified();
            auto printed = [this, AShowDialog, AOnSaved, AFileName, before](bool ACompleted) {
                const QFileInfo fi(AFileName);
                const bool ok = ACompleted && fi.exists() && fi.size() > 0
                                && (!before.isValid() || fi.lastModified() != before);
                int sheets = fSheetCount, leftOut = 0;
                fHost.PrintedPages(sheets, leftOut);
                fSheetCount = sheets;
                fPagesLeftOut = leftOut;
                if (ok)
                    WarnPagesLeftOut();
                if (AShowDialog)
                    fHost.ShowPdfCreated(ok);
                else
                    fHost.TrackPdfOutput(ok);
                // The print thread ends the busy state right after this step.
                if (AOnSaved)
                    QTimer::singleShot(0, qApp, [AOnSaved, ok] { AOnSaved(ok); });
            };
            // The print thread writes the file later and ends the busy state when it is done.
            if (fHost.PrintDocument(printed, QString::fromLatin1(spooler::PdfPrinterName),
                                    AFileName)) {
                endWork = false;
                AOnSaved = nullptr;
            }
        }
    } else if (SaveFromOwnPdf(AFileName, finish, result)) {
        // made from the job's own PDF
    } else if (fPages.PagesPerSheet() == 1 && fPages.PrintCount() == fPages.Count() &&
               !fPdfFile.isEmpty() && QFileInfo(fPdfFile).isFile() && !FontFixNeeded() &&
               !fPages.EmfNeedProcessing() && !NeedsColorTransform(fHost.OutputColors())) {
        WriteDebugLog(QStringLiteral("Copying the job's PDF ") + fPdfFile);
        TSysError error;
        result = CopyFileReplacing(fPdfFile, AFileName, &error);
        fSavedPdfFn = AFileName;
        if (!result) {
            WriteDebugLog(QStringLiteral("Error copying PDF: ") + error.Message);
            ErrorBox(FormatText(_("Error saving PDF (%d)"), {QString::number(error.Code)}) +
                     QStringLiteral("\r\n") + error.Message);
        }
        finish(result);
    } else {
        bool finished = false;
        result = ConvertToPdf(AFileName, finish, finished);
    }

    if (endWork)
        fHost.EndWork();
    WriteDebugLog(QStringLiteral("[End] SavePDF"));
    if (AOnSaved)
        AOnSaved(outcome);
    return result;
}

bool TPdfOutput::SaveFromOwnPdf(const QString& AFileName, TPdfSavedProc& AFinish, bool& AResult)
{
    AResult = false;
    if (fPdfFile.isEmpty() || !QFileInfo(fPdfFile).isFile())
        return false;
    const TColorSettings colors = fHost.OutputColors();
    const bool changed = fPages.PagesPerSheet() > 1 || fPages.PrintCount() != fPages.Count() ||
                         NeedsColorTransform(colors);
    // An unchanged job is the PDF itself (the copy route); pages that do not match the PDF's
    // one for one (jobs put together) are the page engine's.
    if (!changed)
        return false;
    QString why;
    const int count = PdfPageCount(fPdfFile, &why);
    if (count != fPages.Count()) {
        WriteDebugLog(QStringLiteral("Job PDF not used (%1 pages for %2): %3")
                          .arg(count)
                          .arg(fPages.Count())
                          .arg(why));
        return false;
    }
    TSysError error;
    if (IsFileInUse(AFileName, &error)) {
        ShowInUse(AFileName, error);
        return true;
    }
    QList<int> active;
    for (int i = 0; i < fPages.Count(); ++i)
        if (!fPages.GetPage(i)->Deleted())
            active << i;
    TImposeLayout layout;
    layout.PagesPerSheet = RegReadBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                       QStringLiteral("PdfNup"), true)
                               ? fPages.PagesPerSheet()
                               : 1;
    layout.PaperWidth = fPages.PaperWidth();
    layout.PaperLength = fPages.PaperLength();
    layout.Colors = colors;
    WriteDebugLog(QStringLiteral("Sheets from the job's PDF %1").arg(fPdfFile));
    fSavedPdfFn = AFileName;
    fSheetCount = (int(active.size()) + layout.PagesPerSheet - 1) / layout.PagesPerSheet;
    if (ImposePdf(fPdfFile, AFileName, active, layout, &why)) {
        AResult = true;
        AFinish(true);
        return true;
    }
    // A PDF that cannot be read still has its EMF pages; one that cannot be written is an
    // error of the target.
    if (PdfPageCount(fPdfFile) != fPages.Count()) {
        WriteDebugLog(QStringLiteral("Job PDF cannot be read: ") + why);
        return false;
    }
    WriteDebugLog(QStringLiteral("Error writing PDF: ") + why);
    ErrorBox(FormatText(_("Error saving PDF (%d)"), {QStringLiteral("22")}) +
             QStringLiteral("\r\n") + why);
    AFinish(false);
    return true;
}

bool TPdfOutput::AskLeaveOut(int AIndex, const QString& AReason)
{
    WriteDebugLog(QStringLiteral("Page %1 cannot be read: %2").arg(AIndex + 1).arg(AReason));
    const QString text = FormatText(_("Page %d cannot be read:"), {QString::number(AIndex + 1)}) +
                         QStringLiteral("\r\n") + AReason + QStringLiteral("\r\n\r\n") +
                         _("Click OK to leave it out of the PDF, or Cancel to stop.");
    if (fHost.ShowMessageBox(text, QString(), TPdfMsgIcon::Warning, TPdfMsgButtons::OkCancel) !=
        TPdfMsgResult::Ok) {
        WriteDebugLog(QStringLiteral("PDF stopped at an unreadable page"));
        return false;
    }
    ++fPagesLeftOut;
    return true;
}

bool TPdfOutput::ComposeSheets(QStringList& AEmfFiles, QStringList& ASheetFiles, QString& AError,
                               bool& AStopped, const TColorSettings& AColors)
{
    AStopped = false;
    const QString folder = GetAppDataFolder();
    const QStringList fixList = FontFixList();
    const int perSheet =
        RegReadBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                    QStringLiteral("PdfNup"), true)
            ? fPages.PagesPerSheet()
            : 1;
    struct TPlaced {
        TLumePage* Page;
        TEmfStruct Emf;
    };
    std::vector<TPlaced> placed;
    auto closeAll = [&placed] {
        for (TPlaced& t : placed)
            CloseEmf(t.Emf);
        placed.clear();
    };
    const int count = fPages.Count();
    int i = 0;
    while (i < count) {
        // The sheet's pages: the next ones that are on and can be read. A page that cannot be
        // read is left out when the user lets it pass, so no sheet or cell of it stays blank.
        const int firstIndex = i;
        while (int(placed.size()) < perSheet && i < count) {
            TLumePage* page = fPages.GetPage(i++);
            if (page->Deleted())
                continue;
            page->PrepareForPdf(&fixList);
            TEmfStruct emf;
            if (OpenEmf(page->OutputEmf(), emf)) {
                placed.push_back({page, emf});
            } else if (!AskLeaveOut(i - 1, unreadableReason(page->OutputEmf()))) {
                closeAll();
                AStopped = true;
                return false;
            }
        }
        if (placed.empty())
            break;

        QString sheetFile;
        if (!GetUniqueFileName(folder, QStringLiteral("~DOC_"),
                               QString::asprintf("_%.4d", firstIndex + 1) + QStringLiteral(".EMF"),
                               4, sheetFile)) {
            closeAll();
            AError = QStringLiteral("cannot make a sheet file in ") + folder;
            return false;
        }
        ASheetFiles << sheetFile;
        const TLumePage* first = placed.front().Page;
        int o = first->Orientation() == poLandscape ? 2 : 1;
        if (perSheet == 2)
            o = 2 / o;
        QString why;
        // The job's own paper where it names one (a job printed on A4 gives A4 sheets whatever
        // the product's queue is set to), else the queue's.
        gdi::HDC dc = CreatePrinterEmf(sheetFile, QString(), o, first->HorizontalResolution(),
                                       first->VerticalResolution(), &why, fPages.PaperWidth(),
                                       fPages.PaperLength());
        if (!dc) {
            closeAll();
            AError = QStringLiteral("sheet %1 cannot be made: %2").arg(ASheetFiles.size()).arg(why);
            return false;
        }
        const gdi::RECT sheet{0, 0, gdi::GetDeviceCaps(dc, gdi::HORZRES),
                              gdi::GetDeviceCaps(dc, gdi::VERTRES)};
        for (int p = 1; p <= int(placed.size()); ++p) {
            TPlaced& t = placed[size_t(p - 1)];
            gdi::RECT cell{};
            GetSubPageRect(perSheet, o == 2, p, sheet, cell);
            // A page of the other orientation is turned as printing turns it, and every page
            // keeps its proportions, centred in its cell: never squashed one way.
            const bool cellLandscape = cell.right - cell.left > cell.bottom - cell.top;
            const bool turn = (t.Page->Orientation() == poLandscape) != cellLandscape;
            gdi::RECT play = cell;
            int oldMode = 0;
            if (turn) {
                oldMode = gdi::GetGraphicsMode(dc);
                SetRotation(dc, 0, cell.top + cell.bottom, -90);
                SwapRectAxes(cell, play);
            }
            play = FitCentred(play, PictureAspect(t.Emf.Header));
            // Glyph-index text comes back as characters, so the PDF can be searched.
            if (!PlayEmfConvertingGlyphs(dc, t.Emf, play, AColors))
                WriteDebugLog(QStringLiteral("Page %1 played with errors: %2")
                                  .arg(fPages.IndexOf(t.Page) + 1)
                                  .arg(gdi::GetLastEmfError()));
            if (turn) {
                SetRotation(dc, 0, 0, 0);
                gdi::SetGraphicsMode(dc, oldMode);
            }
        }
        fSheetCount += 1;
        closeAll();
        if (!FreePrinterEmf(dc)) {
            AError = QStringLiteral("sheet %1 cannot be written to %2")
                         .arg(ASheetFiles.size())
                         .arg(sheetFile);
            return false;
        }
        AEmfFiles << sheetFile;
    }
    return true;
}

bool TPdfOutput::ConvertToPdf(const QString& AFileName, TPdfSavedProc& AFinish, bool& AFinished)
{
    AFinished = false;
    fSavedPdfFn = AFileName;
    const QString reinstall =
        QStringLiteral("\r\n\r\n") +
        FormatText(_("Please try to re-install %s."), {QString::fromLatin1(kCaption)});

    // The converter program beside ours stands where the Windows program checks its COM
    // component and then the converter's file: missing is the one, not runnable the other.
    const QFileInfo converter(fConverterPath);
    if (!converter.exists()) {
        ErrorBox(QStringLiteral("Error: riruro.exe not found.") + reinstall);
        return false;
    }
    if (!converter.isFile() || !converter.isExecutable()) {
        const QString text = QStringLiteral("The PDF component is not installed correctly.");
        if (fHost.ControlPanelVisible()) {
            if (fHost.ShowMessageBox(text + u' ' + _("Click OK to run diagnostics."), QString(),
                                     TPdfMsgIcon::Warning,
                                     TPdfMsgButtons::OkCancel) == TPdfMsgResult::Ok)
                fHost.RunDiagnostics();
        } else {
            fHost.ShowMessageBox(text, QString(), TPdfMsgIcon::Warning, TPdfMsgButtons::Ok);
        }
        return false;
    }
    TSysError error;
    if (IsFileInUse(AFileName, &error)) {
        ShowInUse(AFileName, error);
        return false;
    }

    RegisterCopiedTempFonts();
    const QString folder = GetAppDataFolder();
    QDir().mkpath(folder);
    QString jobFile;
    GetUniqueFileName(folder, QStringLiteral("~TEMP"), QStringLiteral(".INI"), 4, jobFile);

    TConverterJob job;
    job.DocumentName = fHost.DocumentTitle();
    job.FontFiles = LoadedFonts;
    QStringList sheetFiles;
    QString composeError;
    bool prepared = true;
    bool stopped = false;
    fSheetCount = 0;
    // Grayscale and ink saving change the pages as they are played into sheets.
    const TColorSettings colors = fHost.OutputColors();
    if (fPages.PagesPerSheet() > 1 || fPages.EmfNeedProcessing() || NeedsColorTransform(colors)) {
        prepared = ComposeSheets(job.EmfFiles, sheetFiles, composeError, stopped, colors);
    } else {
        const QStringList fixList = FontFixList();
        for (int i = 0; i < fPages.Count() && !stopped; ++i) {
            TLumePage* page = fPages.GetPage(i);
            if (page->Deleted())
                continue;
            page->PrepareForPdf(&fixList);
            // The converter would make a blank page of a file it cannot read.
            TEmfStruct emf;
            if (OpenEmf(page->OutputEmf(), emf)) {
                CloseEmf(emf);
                job.EmfFiles << page->OutputEmf();
                ++fSheetCount;
            } else if (!AskLeaveOut(i, unreadableReason(page->OutputEmf()))) {
                stopped = true;
            }
        }
        prepared = !stopped;
    }
    if (prepared && job.EmfFiles.isEmpty()) {
        prepared = false;
        composeError = QStringLiteral("no page could be read");
    }

    if (stopped) {
        // The user stopped at an unreadable page: nothing is saved and nothing more is said.
        removeOrRegister(jobFile);
        for (const QString& sheet : sheetFiles)
            removeOrRegister(sheet);
        return false;
    }

    QString pdf;
    if (prepared) {
        QString writeError;
        if (jobFile.isEmpty()) {
            WriteDebugLog(QStringLiteral("Error: cannot make the converter's job file in ") +
                          folder);
        } else if (!WriteConverterJob(jobFile, job, &writeError)) {
            WriteDebugLog(QStringLiteral("Error writing the converter's job file: ") + writeError);
        } else {
            SetConverterSwitch(true);
            int exitCode = 0;
            RunPdfConverter(fConverterPath, {jobFile}, QString(), &exitCode);
            SetConverterSwitch(false);
            if (exitCode != 0)
                WriteDebugLog(QStringLiteral("Converter exit code: %1").arg(exitCode));
            pdf = ReadConverterAnswer(jobFile);
        }
    }

    bool result = false;
    if (!prepared && job.EmfFiles.isEmpty() && fPagesLeftOut > 0) {
        WriteDebugLog(QStringLiteral("Error: no page could be read"));
        ErrorBox(_("No page could be read; no PDF was made."));
    } else if (!prepared) {
        WriteDebugLog(QStringLiteral("Error: ") + composeError);
        ErrorBox(FormatText(_("Error saving PDF (%d)"), {QStringLiteral("21")}) +
                 QStringLiteral("\r\n") + composeError);
    } else if (pdf.isEmpty()) {
        WriteDebugLog(QStringLiteral("Error: No PDF generated"));
        ErrorBox(FormatText(_("Error saving PDF (%d)"), {QStringLiteral("19")}));
    } else {
        bool found = false;
        for (int i = 0; i < 3 && !found; ++i) {
            if (i > 0)
                QThread::msleep(500);
            found = QFileInfo::exists(pdf);
        }
        if (!found) {
            WriteDebugLog(QStringLiteral("Error: PDF not found: \"%1\"").arg(pdf));
            ErrorBox(FormatText(_("Error saving PDF (%d)"), {QStringLiteral("20")}));
        } else if (QFileInfo::exists(AFileName) && IsFileInUse(AFileName, &error)) {
            ShowInUse(AFileName, error);
        } else {
            for (int attempt = 0; attempt < 4 && !result; ++attempt) {
                result = CopyFileReplacing(pdf, AFileName, &error);
                if (!result)
                    QThread::msleep(200);
            }
            if (!result) {
                WriteDebugLog(QStringLiteral("Error moving PDF: ") + error.Message);
                ErrorBox(FormatText(_("Error saving PDF (%d)"), {QStringLiteral("22")}) +
                         QStringLiteral("\r\n") + error.Message);
            }
        }
        // The converter's PDF is ours to remove only where the converter was told to work.
        if (found && IsFileInsideFolder(pdf, folder)) {
            if (!removeWithRetries(pdf, result ? 4 : 1) && !TempFiles.contains(pdf))
                TempFiles << pdf;
        }
    }

    removeOrRegister(jobFile);
    for (const QString& sheet : sheetFiles)
        removeOrRegister(sheet);
    AFinish(result);
    AFinished = true;
    return result;
}

bool TPdfOutput::RunPdfConverter(const QString& AFile, const QStringList& AParams,
                                 const QString& ADir, int* AExitCode)
{
    if (AExitCode)
        *AExitCode = -1;
    QProcess process;
    process.setProgram(AFile);
    process.setArguments(AParams);
    if (!ADir.isEmpty())
        process.setWorkingDirectory(ADir);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        WriteDebugLog(QStringLiteral("Converter did not start: ") + process.errorString());
        return false;
    }
    // The window keeps handling its events while the converter runs (the busy state is on).
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return true;
    }
    // What the converter had to say goes to the debug log, where a failed save is looked into.
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!said.isEmpty())
        WriteDebugLog(QStringLiteral("Converter: ") + said);
    if (AExitCode && process.exitStatus() == QProcess::NormalExit)
        *AExitCode = process.exitCode();
    return true;
}

void TPdfOutput::SharePdf()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) {
        fHost.ShowMessageBox(_("Share feature not available"), QString(),
                             TPdfMsgIcon::Warning, TPdfMsgButtons::Ok);
        return;
    }
    const QString folder = GetTempDir() + QString::fromLatin1(kCaption);
    if (!QDir().mkpath(folder)) {
        fHost.ShowMessageBox(_("Unable to create temporary folder."), QString(),
                             TPdfMsgIcon::Warning, TPdfMsgButtons::Ok);
        return;
    }
    QString fileName;
    MakePdfFileName(folder, true, fileName);
    // Shared once the file is really written, also when the printer route writes it later.
    SavePDF(fileName, false, [this, fileName](bool ASuccess) {
        if (ASuccess)
            ShareFiles(QFileInfo(fileName).fileName(), fileName);
    });
}

bool TPdfOutput::ShareFiles(const QString& ATitle, const QString& AFile)
{
    return shell::StartProgram(QStringLiteral("xdg-email"),
                               {QStringLiteral("--subject"), ATitle, QStringLiteral("--attach"),
                                QFileInfo(AFile).absoluteFilePath()});
}
