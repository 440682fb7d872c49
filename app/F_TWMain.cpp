#include "app/F_TWMain.h"

#include "app/U_SingleInstance.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/shell/Shell.h"

#include "ui_F_TWMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>

#include <libintl.h>

namespace {

QString tr_(const char* text) { return QString::fromUtf8(dgettext("twprinter", text)); }

const char* boolText(bool b) { return b ? "True" : "False"; }

} // namespace

TfrmTWMain::TfrmTWMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TfrmTWMain)
{
    ui->setupUi(this);
    AtomTimer = new QTimer(this);
    AtomTimer->setInterval(500);
    connect(AtomTimer, &QTimer::timeout, this, &TfrmTWMain::AtomTimerTimer);
    StartTimer = new QTimer(this);
    StartTimer->setInterval(100);
    connect(StartTimer, &QTimer::timeout, this, &TfrmTWMain::StartTimerTimer);
    FormCreate();
}

TfrmTWMain::~TfrmTWMain() { delete ui; }

void TfrmTWMain::FormCreate()
{
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.FormCreate"));
    setWindowTitle(QStringLiteral("Tallowick Printer"));
    fJobsRead = 0;
    fLaunchTime = QDateTime::currentDateTime();
    // Which hand-overs were already waiting: only those can be stale leftovers of an earlier run.
    fJobListAtLaunch = SnapshotJobListNames();
    QString version;
    GetFileVersion(QString(), version);
    WriteDebugLog(QStringLiteral("Version ") + version, true);
    fRestoreWindowOnLoad = RegReadBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                       QStringLiteral("RestoreWindowOnLoad"), false);
    AtomTimer->start();
    StartTimer->start();
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.FormCreate"));
}

double TfrmTWMain::HandOverCutOff() const
{
    return DateTimeToDouble(fLaunchTime.addMSecs(-20000));
}

void TfrmTWMain::StartTimerTimer()
{
    StartTimer->stop();
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.StartTimerTimer"));
    BringToFront();
    const QStringList args = QCoreApplication::arguments();
    bool anyRead = false;
    if (args.size() > 1) {
        anyRead = ReadJobFile(args.at(1), true);
        if (!anyRead)
            WriteDebugLog(QStringLiteral("Error reading job file"));
    }
    if (!anyRead)
        ui->RectInstructions->show();

    // Demo and screenshot hook: the window shows itself, saves a picture of itself and closes.
    const QString shot = qEnvironmentVariable("TW_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTimer::singleShot(1000, this, [this, shot] {
            const bool saved = grab().save(shot, "PNG");
            WriteDebugLog(QStringLiteral("Screenshot %1: %2").arg(shot, saved ? "saved" : "failed"));
            close();
        });
    }
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.StartTimerTimer"));
}

bool TfrmTWMain::ReadJobFile(const QString& AFileName, bool ALoadNow)
{
    const bool first = !fFirstJob;
    WriteDebugLog(QStringLiteral("ReadJobFile(%1, %2)").arg(AFileName, boolText(ALoadNow)));
    WriteDebugLog(QStringLiteral("First = %1").arg(boolText(first)));
    if (!QFileInfo::exists(AFileName)) {
        WriteDebugLog(QStringLiteral("Msg: job file not found: ") + AFileName);
        ui->txtStatus1->setText(tr_("Job file not found:") + ' ' + AFileName);
        return false;
    }
    if (first) {
        fFirstJob = true;
        fJobFile = AFileName;
        ui->RectInstructions->hide();
    }
    fJobList.append(AFileName);
    ui->lbJobFiles->addItem(AFileName);
    ++fJobsRead;
    if (ALoadNow) {
        BeginWork(false, tr_("Loading..."), false);
        LoadFiles();
    }
    return true;
}

void TfrmTWMain::LoadFiles()
{
    // No pages to render yet: the load ends at once.
    EndWork();
}

void TfrmTWMain::BeginWork(bool APrinting, const QString& AText, bool ACancelable)
{
    Q_UNUSED(APrinting);
    Q_UNUSED(ACancelable);
    fWorking = true;
    fCancel = false;
    ui->txtStatus1->setText(AText);
}

void TfrmTWMain::EndWork()
{
    if (!fWorking)
        return;
    fWorking = false;
    ui->txtStatus1->clear();
    if (!fHeldJobs.isEmpty() && !fClosing)
        QTimer::singleShot(0, this, &TfrmTWMain::ReadHeldJobs);
}

void TfrmTWMain::ReadHeldJobs()
{
    if (fWorking || fClosing || fHandlingAtom || fHeldJobs.isEmpty())
        return;
    fHandlingAtom = true;
    auto done = qScopeGuard([this] { fHandlingAtom = false; });
    const QStringList jobs = std::exchange(fHeldJobs, {});
    WriteDebugLog(QStringLiteral("Reading %1 held job(s)").arg(jobs.size()));
    for (const QString& job : jobs)
        ReadJobFile(job, false);
    BeginWork(false, tr_("Loading..."), false);
    LoadFiles();
}

void TfrmTWMain::AtomTimerTimer()
{
    if (fClosing)
        return;
    const shell::ATOM atom = shell::GlobalFindAtom(QString::fromLatin1(TW_NEWINST_ATOM));
    if (atom == 0 || fHandlingAtom)
        return;
    fHandlingAtom = true;
    auto done = qScopeGuard([this] {
        fHandlingAtom = false;
        if (isMinimized()) {
            if (fRestoreWindowOnLoad)
                showNormal();
            FlashThisWindow();
        } else {
            BringToFront();
        }
    });
    const TTakenJobs taken = TakeHandedOverJobs(HandOverCutOff(), fJobListAtLaunch);
    // One reference per job taken, or one for a hand-over that brought none.
    const qsizetype refs = qMax<qsizetype>(1, taken.Jobs.size());
    for (qsizetype i = 0; i < refs; ++i)
        shell::GlobalDeleteAtom(atom);
    if (taken.Jobs.isEmpty())
        return;
    if (fWorking) {
        // An output is running: its pages must not change under it.
        WriteDebugLog(QStringLiteral("Holding %1 job(s) until the work ends").arg(taken.Jobs.size()));
        fHeldJobs += taken.Jobs;
        return;
    }
    for (const QString& job : taken.Jobs)
        ReadJobFile(job, false);
    BeginWork(false, tr_("Loading..."), false);
    LoadFiles();
}

void TfrmTWMain::FlashThisWindow() { QApplication::alert(this); }

void TfrmTWMain::BringToFront()
{
    // The offscreen platform (tests, screenshots) has no window stack to change.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    raise();
    activateWindow();
}

void TfrmTWMain::closeEvent(QCloseEvent* event)
{
    // From here on no poll takes a job: what arrives now is passed on by the program's end.
    fClosing = true;
    AtomTimer->stop();
    StartTimer->stop();
    event->accept();
}
