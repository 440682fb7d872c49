#pragma once
// The main window: for now it opens, polls for handed-over jobs and keeps the list of job files
// it received; the page grid, job reading and settings build on ReadJobFile and LoadFiles.
// Main thread only.

#include <QDateTime>
#include <QMainWindow>
#include <QSet>
#include <QStringList>

class QTimer;

namespace Ui {
class TfrmTWMain;
}

class TfrmTWMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmTWMain(QWidget* parent = nullptr);
    ~TfrmTWMain() override;

    /// Reads one job file; ALoadNow starts loading its pages. True when the job was accepted.
    /// The job reader replaces this first form, which only records the file.
    virtual bool ReadJobFile(const QString& AFileName, bool ALoadNow);

    /// Starts loading the pages of the jobs read so far (the page list's loader).
    virtual void LoadFiles();

    /// Busy state of every output and of job loading. Hand-overs that arrive while it is on are
    /// held and read when EndWork ends it.
    void BeginWork(bool APrinting, const QString& AText, bool ACancelable);
    void EndWork();
    bool Working() const { return fWorking; }

    /// Flashes the taskbar entry; brings the window to the front.
    void FlashThisWindow();
    void BringToFront();

    /// Job files accepted in this run, in order.
    const QStringList& JobList() const { return fJobList; }
    /// Handed-over job files waiting for the running output to end.
    const QStringList& HeldJobs() const { return fHeldJobs; }
    /// fLaunchTime less 20 s, as days since 1899-12-30: older values are stale.
    double HandOverCutOff() const;
    /// JobList values present at creation (lower-case names), until the first poll.
    QSet<QString>& JobListAtLaunch() { return fJobListAtLaunch; }

public slots:
    /// The hand-over poll, every 500 ms.
    void AtomTimerTimer();
    /// Runs once, 100 ms after creation: takes the job named on the command line.
    void StartTimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ReadHeldJobs();

    Ui::TfrmTWMain* ui;
    QTimer* AtomTimer = nullptr;
    QTimer* StartTimer = nullptr;

    QDateTime fLaunchTime;
    QSet<QString> fJobListAtLaunch;
    bool fHandlingAtom = false;
    bool fRestoreWindowOnLoad = false;
    bool fWorking = false;
    bool fCancel = false;
    bool fClosing = false;
    bool fFirstJob = false;
    int fJobsRead = 0;
    QString fJobFile;
    QStringList fJobList;
    QStringList fHeldJobs;
};
