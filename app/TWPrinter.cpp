// The program's entry: module start-up, translation, the single-instance rule, then the main
// window and its message loop.

#include "app/F_TWMain.h"
#include "app/U_SingleInstance.h"
#include "app/U_Startup.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_CommonFuncs.h"
#include "platform/crash/Crash.h"
#include "platform/shell/Shell.h"
#include "spool/U_EmfHelper.h"
#include "stats/U_StatsTracking.h"
#include "stats/U_TWSendStats.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <libintl.h>
#include <memory>

int main(int argc, char** argv)
{
    // 1. Every module's start-up step, in dependency order.
    U_TWFolders_Initialize();
    U_TWPrinterCommon_Initialize();
    U_EmfHelper_Initialize();
    U_StatsTracking_Initialize();
    // The main window's module: every usage event of the program carries its category.
    SetStatsCategory(QStringLiteral("TWPrinter"));

    // 2. Translation: the catalogues live in "locale" beside the program.
    const QByteArray localeDir = QFile::encodeName(TranslationFolder());
    bindtextdomain("twprinter", localeDir.constData());
    bind_textdomain_codeset("twprinter", "UTF-8");
    textdomain("twprinter");

    // 3. Drawing back end: only when asked for and the hardware test passes (it cannot here).
    GlobalUseDirect2D = RegReadBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                    QStringLiteral("UseDirect2D"), false) &&
                        D3D10Available();

    // 4.-6. The instance mutex and the hand-over. The hand-over lock spans the mutex test and
    // the write, so a window that is closing either still gets this job or is already gone.
    auto handOverLock = std::make_unique<shell::NamedLock>(QString::fromLatin1(TW_HANDOVER_LOCK));
    const shell::HANDLE mutex = shell::CreateMutex(QString::fromLatin1(TW_INSTANCE_MUTEX));
    const bool otherInstance =
        mutex == shell::INVALID_HANDLE_VALUE || shell::GetLastError() == shell::ERROR_ALREADY_EXISTS;
    const bool singleInstance = RegReadBool(reg::HKEY_CURRENT_USER,
                                            QString::fromLatin1(TWPRINTER_KEY),
                                            QStringLiteral("SingleInstance"), true);
    const QString firstArg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // A hand-over that could not be stored would lose the job: then this process opens it.
    // The window that takes it runs in another working folder, so a relative name goes over
    // as the full path. A job file that is missing goes over too: the open window says so,
    // where a second, empty window would only hide it.
    if (singleInstance && otherInstance && IsHandOverArgument(firstArg) &&
        HandOverJob(QFileInfo(firstArg).absoluteFilePath())) {
        // The process ends at once; closing now keeps a finished sender from counting as an
        // instance for the next one.
        if (mutex != shell::INVALID_HANDLE_VALUE)
            shell::CloseHandle(mutex);
        handOverLock.reset();
        U_StatsTracking_Finalize();
        U_EmfHelper_Finalize();
        U_TWPrinterCommon_Finalize();
        U_TWFolders_Finalize();
        return 0;
    }
    handOverLock.reset();

    // 7. A window of its own.
    InitDebugLog();
    {
        // From here on a crash leaves a report; the lines logged so far go into it too.
        QString version;
        GetFileVersion(QString(), version);
        crash::Install(GetAppDataFolder() + QStringLiteral("/crash"), version);
        crash::SetIgnoredExceptionLog([](const QString& ALine) { WriteDebugLog(ALine, true); });
        for (const QString& line : CopyDebugLogList())
            crash::AppendLogLine(line.toUtf8());
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("twprinter"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tallowick Printer"));
        InstallTitleFit();
        TfrmTWMain frmTWMain;
        SetApplicationMainForm(&frmTWMain);
        frmTWMain.show();
        rc = app.exec();
        U_TWSendStats_Finalize();
        SetApplicationMainForm(nullptr);
        PassOnPendingJobs(mutex, frmTWMain.HeldJobs(), frmTWMain.HandOverCutOff(),
                          frmTWMain.JobListAtLaunch(), [](const QString& job) {
                              return shell::StartProgram(shell::GetModuleFileName(), {job});
                          });
    }
    U_StatsTracking_Finalize();
    U_EmfHelper_Finalize();
    U_TWPrinterCommon_Finalize();
    U_TWFolders_Finalize();
    return rc;
}
