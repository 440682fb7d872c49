// The main window's debug aids: the debug archive (Ctrl+F5, the advanced tab's button) and the
// data the crash reporter writes about the window. Thin members over app/U_DebugFile,
// app/U_CrashData and platform/crash. Also the note service's command, which only says that it
// is not available.

#include "app/F_TWMain.h"
#include "app/U_CrashData.h"
#include "app/U_DebugFile.h"
#include "app/U_Startup.h"
#include "app/U_Translate.h"

#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_VirtualPrinter.h"
#include "platform/crash/Crash.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>

namespace {

QString CrashFolder() { return GetAppDataFolder() + QStringLiteral("/crash"); }

} // namespace

void TfrmTWMain::SetupDebugAids()
{
    // A shortcut of the window, so Ctrl+F5 works whichever control has the focus and whether
    // or not a job is open.
    auto* saveDebug = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5), this);
    saveDebug->setContext(Qt::WindowShortcut);
    connect(saveDebug, &QShortcut::activated, this, [this] { SaveDebugFile(); });
    connect(ui->btSaveDebugFile, &QPushButton::clicked, this, [this] { btSaveDebugFileClick(); });

    auto* crashData = new QTimer(this);
    crashData->setInterval(1000);
    connect(crashData, &QTimer::timeout, this, [this] { UpdateCrashData(); });
    crashData->start();
    UpdateCrashData();

    // The report of a crash is only mentioned at the next start: nothing can be asked while
    // the program is dying.
    const QStringList reports = crash::PendingReports(CrashFolder());
    if (!reports.isEmpty()) {
        for (const QString& r : reports)
            WriteDebugLog(QStringLiteral("Crash report of an earlier run: ") + r, true);
        crash::MarkReportsSeen(CrashFolder());
        const QString folder = QDir::toNativeSeparators(CrashFolder());
        QTimer::singleShot(0, this, [this, folder] {
            ShowTranslatedNotification([folder] {
                return QString(_("Tallowick Printer closed unexpectedly last time. A crash report was saved in %1."))
                    .arg(folder);
            });
        });
    }
}

QStringList TfrmTWMain::CrashDataLines() const
{
    TCrashState s;
    s.Checksum = fChecksum;
    s.Working = fWorking;
    s.Printer = ui->cbPrinter->currentIndex() >= 0 ? ui->cbPrinter->currentText() : QString();
    // A window without a job reports as one without a page list.
    s.HasPages = fPages && !fJob.fJobFile.isEmpty();
    if (s.HasPages) {
        s.JobsRead = fJob.fJobsRead;
        s.JobsLoaded = fJobsLoaded;
        s.Portrait = fPages->InputOrientation() == poPortrait;
        s.PageCount = fPages->Count();
        s.PaperWidth = fPages->PaperWidth();
        s.PaperLength = fPages->PaperLength();
        s.PagesRemoved = fPages->Count() - fPages->ActivePages();
        s.PagesPerSheet = fPages->PagesPerSheet();
    }
    s.CopiesEnabled = ui->sbCopies->isEnabled();
    s.Copies = ui->sbCopies->value();
    s.CollateEnabled = ui->swCollate->isEnabled();
    s.Collate = ui->swCollate->isChecked();
    s.InkSaving = ComboDescription(ui->cbInkSaving, kInkSavingItemNames);
    s.Grayscale = ui->swGrayscale->isChecked();
    // Hidden by the printer's capabilities, not by a hidden window.
    s.DuplexVisible = !ui->swDuplex->isHidden();
    s.Duplex = ui->swDuplex->isChecked();
    s.FlipOn = ComboDescription(ui->cbFlipOn, kFlipOnItemNames);
    s.AutoClose = ui->ckCloseAfterPrint->isChecked();
    s.SameWindow = ui->rbSameWindow->isChecked();
    s.Direct2D = GlobalUseDirect2D;
    s.DebugLog = ui->ckDebugLog->isChecked();
    s.FontEmbedding = fPdfFontEmbedding;
    // Windows counts GDI and USER handles; what leaks here is open files and widgets.
    s.GdiObjects = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    s.UserObjects = int(QApplication::allWidgets().size());
    return ::CrashDataLines(s);
}

void TfrmTWMain::UpdateCrashData()
{
    if (!crash::Installed())
        return;
    crash::SetCustomData(CrashDataLines().join(QLatin1Char('\n')).toUtf8() + '\n');
    // The file only holds the whole log while debug logging keeps it in step.
    QString attached;
    {
        std::lock_guard<std::mutex> guard(LogLock);
        if (DebugLogEnabled && LogSaveFailures == 0)
            attached = DebugLogFileName;
    }
    crash::SetAttachedFile(attached);
}

void TfrmTWMain::SaveDebugFile()
{
    // A job that was refused is what a debug file is most needed for; crash reports help too.
    const QString jobFile = !fJob.fJobFile.isEmpty() ? fJob.fJobFile : fJob.fRefusedJobFile;
    const QList<TDebugArchiveEntry> crashReports = CrashReportEntries(CrashFolder());
    if (jobFile.isEmpty() && crashReports.isEmpty()) {
        ShowMessageBox(_("No print job loaded."), TMsgIcon::Information, TMsgButtons::Ok);
        return;
    }
    if (!jobFile.isEmpty() && !QFileInfo::exists(jobFile)) {
        ShowMessageBox(_("Job file not found."), TMsgIcon::Warning, TMsgButtons::Ok);
        return;
    }
    QString fileName = QStringLiteral("Tallowick_DebugFile");
    QStringList files;
    int filterIndex = 0;
    TOpenOptions options = ofOverwritePrompt;
    if (!SaveFileDialog(this, fileName, QString(), QStringLiteral(".dat"), _("Debug File|*.dat"),
                        _("Save Debug File"), filterIndex, files, options))
        return;

    WriteDebugLog(QStringLiteral("Save debug file: ") + fileName);
    bool withLog = false;
    const QStringList log = DebugLogSnapshot(withLog);
    QString error;
    if (!WriteDebugArchive(fileName, jobFile, GetSpoolTempFolder(), withLog, log, error,
                           crashReports)) {
        WriteDebugLog(QStringLiteral("Save debug file failed: ") + error);
        ShowMessageBox(QString(_("Error: ")) + error, TMsgIcon::Warning, TMsgButtons::Ok);
    }
}

void TfrmTWMain::lbSendEvernoteClick()
{
    // The text stays untranslated, as the service was never offered to users.
    ShowMessageBox(_("Not yet implemented"), TMsgIcon::Information, TMsgButtons::Ok);
    TrackEvent(QStringLiteral("OutputKind"), QStringLiteral("Evernote"), fPages ? fPages->PrintCount() : 0);
    FlushStats();
}
