#pragma once
// The update checker: finds out whether a newer version of the program has been published.
//
// The publisher puts a small text file, the update control file, into a web folder; its first
// non-empty line names the newest version. A check runs on a worker thread (one pass per check)
// only when one is due - DaysBetweenCheck days after the last successful check, after the
// program's version changed, on the first run - or when forced, and reports through three
// handlers that run on the main thread. Without handlers the checker shows message boxes of its
// own. It also writes the control file for the publisher (WriteUpdateFile).
//
// Bookkeeping under HKEY_CURRENT_USER\<SaveKey>: NetUpdate_LastCheck (date-time) and
// NetUpdate_LastVersion (string), written only after a control file with a version was read, so
// a failed check is repeated at the next start.
//
// Main thread only, except the worker, which reads a copy of the settings taken when the check
// starts.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TWebUpdateRequester;

/// Packed version: bits 31-24 major, 23-16 minor, 15-10 release, 9-0 build, as "1.2.3.5".
QString VersionIntToStr(quint32 V);

/// Positive when A is newer than B, negative when older, 0 when equal. Each text is cut at its
/// first blank; groups of digits are compared as numbers, a missing group counts as 0
/// (1.2 equals 1.2.0, 1.10 is newer than 1.9, "2.0 beta" equals "2.0").
int CompareVersions(const QString& A, const QString& B);

/// The lines of a control file's bytes: a byte-order mark is honoured, otherwise UTF-8.
QStringList ControlFileLines(const QByteArray& Bytes);

/// Reads the version (and, when the line gives one, the date) from a control file's lines.
/// Only the first line that is not empty after trimming counts:
///  - "HEX=..."       a packed version in hexadecimal before the "=" (0 when not a number);
///                    ADate becomes invalid (no date);
///  - "VERSION<TAB>YYYY/MM/DD HH:NN:SS"  the version and that date (the separators may be any
///                    character; invalid when the numbers do not form a date and time);
///  - anything else   the whole line is the version; ADate is left as it was.
/// AVersion is empty when there is no such line.
void ParseControlFile(const QStringList& ALines, QString& AVersion, QDateTime& ADate);

/// The control file's first line for AVersion written at ATime: version, TAB,
/// "YYYY/MM/DD HH:NN:SS" with the user's date and time separators.
QString ControlFileLine(const QString& AVersion, const QDateTime& ATime);

/// The address of AName in the web folder ABase: "/" between them, and "https://" in front
/// when ABase names no scheme (one it names is kept).
QString UpdateFileUrl(const QString& ABase, const QString& AName);

class TNetUpdater : public QObject {
    Q_OBJECT

public:
    explicit TNetUpdater(QObject* AOwner = nullptr);
    /// Stops a running check and waits for its worker (which then reaches no handler any more).
    ~TNetUpdater() override;

    /// Handlers, called on the main thread. The request handler decides whether a due (or forced)
    /// check may go on; CanUpdate comes in as true.
    std::function<void(QObject* Sender, bool& CanUpdate)> OnUpdateCheckRequest;
    std::function<void(QObject* Sender, bool UpdateAvail)> OnUpdateCheckReport;
    std::function<void(QObject* Sender, const QString& Reason, int Code)> OnUpdateCheckFailure;

    bool CheckOnFirstLaunch() const { return FCheckOnFirstLaunch; }
    bool CheckIfVersionChange() const { return FCheckIfVersionChange; }
    int DaysBetweenCheck() const { return FDaysBetweenCheck; }
    void SetDaysBetweenCheck(int Value) { FDaysBetweenCheck = Value; }
    QString DownloadPage() const { return FDownloadPage; }
    void SetDownloadPage(const QString& Value) { FDownloadPage = Value; }
    QString WebBaseForUpdateFiles() const { return FWebBaseForUpdateFiles; }
    void SetWebBaseForUpdateFiles(const QString& Value) { FWebBaseForUpdateFiles = Value; }
    QString ControlFile() const { return FControlFile; }
    void SetControlFile(const QString& Value) { FControlFile = Value; }
    QString SaveKey() const { return FSaveKey; }
    void SetSaveKey(const QString& Value) { FSaveKey = Value; }
    QString VersionFileName() const { return FVersionFileName; }
    /// Stores the name and reads its version (empty: the program's own version). A name that
    /// does not exist is looked for in the program's folder.
    void SetVersionFileName(const QString& Value);
    /// The version the checks compare with (that of VersionFileName).
    QString CurrentVersion() const { return FCurrentVersion; }
    /// Folder of the control file that WriteUpdateFile writes; the program's folder by default.
    QString ProgramFolder() const { return FProgramFolder; }
    void SetProgramFolder(const QString& Value) { FProgramFolder = Value; }

    /// Results of the last check, for the handlers.
    QDateTime WebUpdateDate() const { return FWebUpdateDate; }
    bool UpdateAvailable() const { return FUpdateAvailable; }
    QString AvailableWebVersion() const { return FAvailableWebVersion; }

    /// Free for the owner's use (the main window marks a check the user asked for).
    int Tag = 0;

    /// Texts of the default handlers and of the writer.
    QString SiteUnreachable;
    QString UpdateConfirmation;
    QString UpdatAvaible;
    QString OpenSiteQuestion;
    QString VersionIsUpToDate;

    /// Starts a check on a worker. Nothing happens while one runs, or when the web folder, the
    /// control file or the save key is empty. ForceCheck ignores the due rules (the request
    /// handler is still asked).
    void CheckUpdate(bool ForceCheck);
    /// A check is running (from CheckUpdate until its worker ended).
    bool Checking() const { return FWUR != nullptr; }
    /// The pause of a worker before it looks whether a check is due (1500 ms; tests shorten it).
    void SetStartDelay(int Ms) { FStartDelayMs = Ms; }

    /// Publisher tool: puts CurrentVersion with the current time as the new first line of the
    /// control file in ProgramFolder, unless that file already names the same or a newer version
    /// (then it says so in a message box and leaves the file alone). False when the file could
    /// not be written (also said in a message box).
    bool WriteUpdateFile();

    /// Opens DownloadPage in the desktop's browser.
    bool JumpToUpdateSite();
    /// Opens an address with the desktop's handler; true when that was started.
    static bool OpenUrl(const QString& AUrl);

signals:
    /// The worker of a check has ended (after its handlers ran).
    void CheckFinished();

protected:
    virtual void DefaultUpdateCheckReport();
    virtual bool DefaultUpdateCheckRequest();
    virtual void DefaultUpdateCheckFailure(const QString& Reason, int Code);
    virtual void RequesterTerminated(QObject* Sender);

private:
    friend class TWebUpdateRequester;
    bool DoUpdateCheckRequest();
    void DoUpdateCheckReport();
    void DoUpdateCheckFailure(const QString& Reason, int Code);

    int FDaysBetweenCheck = 3;
    QString FVersionFileName;
    QString FControlFile;
    QString FSaveKey;
    QString FWebBaseForUpdateFiles;
    QString FDownloadPage;
    QString FCurrentVersion;
    QString FProgramFolder;
    QDateTime FWebUpdateDate;
    TWebUpdateRequester* FWUR = nullptr;
    bool FCheckOnFirstLaunch = true;
    bool FCheckIfVersionChange = true;
    bool FUpdateAvailable = false;
    bool FForceCheck = false;
    bool FDestroying = false;
    QString FAvailableWebVersion;
    int FStartDelayMs = 1500;
};
