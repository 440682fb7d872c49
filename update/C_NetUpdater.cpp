#include "update/C_NetUpdater.h"

#include "foundation/U_Clock.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "foundation/U_Text.h"
#include "update/U_UpdateMessage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

QString AppTitle()
{
    const QString t = QApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Tallowick Printer") : t;
}

// The save key as the registry routines take it: no trailing separator.
QString KeyPath(const QString& ASaveKey)
{
    QString k = ASaveKey;
    while (k.endsWith(QLatin1Char('\\')) || k.endsWith(QLatin1Char('/')))
        k.chop(1);
    return k;
}

int FixedNumber(const QString& S, int From, int Len)
{
    bool ok = false;
    const int v = S.mid(From, Len).toInt(&ok);
    return ok ? v : 0;
}

bool IsGroupChar(QChar C)
{
    return C.isDigit() || C == QLatin1Char(' ') || C == QLatin1Char('\t');
}

// One group of a version text from Pos on: leading other characters are passed over, then the
// run of digits, blanks and TABs is taken (blanks left out) as a decimal number.
qint64 ReadGroup(const QString& S, qsizetype& Pos)
{
    while (Pos < S.size() && !IsGroupChar(S[Pos]))
        ++Pos;
    QString digits;
    while (Pos < S.size() && IsGroupChar(S[Pos])) {
        if (S[Pos] != QLatin1Char(' '))
            digits += S[Pos];
        ++Pos;
    }
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok && v >= 0 && v <= 0x7FFFFFFF ? v : 0;
}

} // namespace

QString VersionIntToStr(quint32 V)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((V >> 24) & 0xFF)
        .arg((V >> 16) & 0xFF)
        .arg((V >> 10) & 0x3F)
        .arg(V & 0x3FF);
}

int CompareVersions(const QString& A, const QString& B)
{
    auto cut = [](QString s) {
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            s = s.left(blank).trimmed();
        return s;
    };
    const QString a = cut(A), b = cut(B);
    qsizetype pa = 0, pb = 0;
    do {
        const qint64 d = ReadGroup(a, pa) - ReadGroup(b, pb);
        if (d != 0)
            return d > 0 ? 1 : -1;
    } while (pa < a.size() || pb < b.size());
    return 0;
}

QStringList ControlFileLines(const QByteArray& Bytes)
{
    QString text;
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(Bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                    : QStringDecoder::Utf16BE);
        text = decoder(Bytes.mid(2));
    } else {
        text = QString::fromUtf8(Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

void ParseControlFile(const QStringList& ALines, QString& AVersion, QDateTime& ADate)
{
    AVersion.clear();
    for (const QString& raw : ALines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            bool ok = false;
            const QString hex = line.left(eq).trimmed();
            quint32 packed = hex.size() <= 8 ? hex.toUInt(&ok, 16) : 0;
            if (!ok)
                packed = 0;
            AVersion = VersionIntToStr(packed);
            ADate = QDateTime();
            return;
        }
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0) {
            AVersion = line.left(tab).trimmed();
            const QString d = line.mid(tab + 1).trimmed().left(20);
            const QDate date(FixedNumber(d, 0, 4), FixedNumber(d, 5, 2), FixedNumber(d, 8, 2));
            const QTime time(FixedNumber(d, 11, 2), FixedNumber(d, 14, 2), FixedNumber(d, 17, 2));
            ADate = date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
            return;
        }
        AVersion = line;
        return;
    }
}

QString ControlFileLine(const QString& AVersion, const QDateTime& ATime)
{
    const QLocale loc = QLocale::system();
    // The user's separators, as the short formats of the locale show them.
    auto separator = [](const QString& Format, const QString& Fallback) {
        for (const QChar c : Format)
            if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
                return QString(c);
        return Fallback;
    };
    const QString ds = separator(loc.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
    const QString ts = separator(loc.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
    const QDate d = ATime.date();
    const QTime t = ATime.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return AVersion + QLatin1Char('\t')
           + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + ds + two(d.month()) + ds
           + two(d.day()) + QLatin1Char(' ') + two(t.hour()) + ts + two(t.minute()) + ts
           + two(t.second());
}

QString UpdateFileUrl(const QString& ABase, const QString& AName)
{
    QString url = ABase;
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    url += AName;
    if (!url.contains(QLatin1String("://")))
        url.prepend(QStringLiteral("https://"));
    return url;
}

// ---- the worker ---------------------------------------------------------------------------------

class TWebUpdateRequester : public QThread {
public:
    explicit TWebUpdateRequester(TNetUpdater* AParent)
        : Parent(AParent)
        , fSaveKey(KeyPath(AParent->FSaveKey))
        , fUrl(UpdateFileUrl(AParent->FWebBaseForUpdateFiles, AParent->FControlFile))
        , fCurrentVersion(AParent->FCurrentVersion)
        , fDays(AParent->FDaysBetweenCheck)
        , fCheckOnFirstLaunch(AParent->FCheckOnFirstLaunch)
        , fCheckIfVersionChange(AParent->FCheckIfVersionChange)
        , fForceCheck(AParent->FForceCheck)
        , fStartDelayMs(AParent->FStartDelayMs)
    {
    }

    TNetUpdater* Parent;

protected:
    void run() override
    {
        setPriority(QThread::IdlePriority);
        if (!Pause(fStartDelayMs))
            return;

        reg::Key key;
        if (key.create(reg::HKEY_CURRENT_USER, fSaveKey, TW_KEY_ALL_ACCESS) != reg::ERROR_SUCCESS)
            return;
        key.close();
        if (!IsDue() && !fForceCheck)
            return;

        if (!DoCheckRequest())
            return;
        if (!fUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            // An update site over plain http could name any installer.
            fReasonPhrase = QStringLiteral("The update site is not an https address: ") + fUrl;
            fReasonCode = 0;
            NotifyCheckUpdateFailed();
            return;
        }

        THttpClient http;
        // What the control file says leads to an installer being downloaded and started.
        PrepareHttpsClient(http, fUrl, 30000, UserAgent);
        http.SetProgress([this](qint64, qint64, qint64, qint64) { return !isInterruptionRequested(); });
        const THttpResponse r = http.Get(fUrl);
        if (isInterruptionRequested())
            return;
        if (!r.Transferred) {
            fReasonPhrase = r.Error;
            fReasonCode = 0;
            NotifyCheckUpdateFailed();
        } else if (r.StatusCode == 200) {
            QString version;
            QDateTime date = Parent->FWebUpdateDate;
            ParseControlFile(ControlFileLines(r.Body), version, date);
            if (version.isEmpty()) {
                fReasonPhrase = QStringLiteral("Tx error: Irrelevant update data");
                fReasonCode = 100;
                NotifyCheckUpdateFailed();
            } else {
                RegWriteDateTime(reg::HKEY_CURRENT_USER, fSaveKey, QStringLiteral("NetUpdate_LastCheck"),
                                 tw::Now());
                RegWriteString(reg::HKEY_CURRENT_USER, fSaveKey, QStringLiteral("NetUpdate_LastVersion"),
                               fCurrentVersion);
                NotifyUpdateAvailable(version, date, CompareVersions(version, fCurrentVersion) > 0);
            }
        } else {
            // As the status line gives it: "HTTP 404 Not Found".
            fReasonPhrase = r.StatusText.isEmpty() ? r.Describe()
                                                   : r.Describe() + QLatin1Char(' ') + r.StatusText;
            fReasonCode = int(r.StatusCode);
            NotifyCheckUpdateFailed();
        }
    }

private:
    // Sleeps, waking early when the check is to end; false then.
    bool Pause(int Ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
        while (std::chrono::steady_clock::now() < until) {
            if (isInterruptionRequested())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !isInterruptionRequested();
    }

    bool IsDue() const
    {
        reg::Key key;
        if (key.open(reg::HKEY_CURRENT_USER, fSaveKey, TW_KEY_READ) != reg::ERROR_SUCCESS)
            return fCheckOnFirstLaunch;
        if (!key.valueExists(QStringLiteral("NetUpdate_LastCheck")))
            return fCheckOnFirstLaunch;
        key.close();
        const QDateTime last = RegReadDateTime(reg::HKEY_CURRENT_USER, fSaveKey,
                                               QStringLiteral("NetUpdate_LastCheck"), QDateTime());
        const QString lastVersion = RegReadString(reg::HKEY_CURRENT_USER, fSaveKey,
                                                  QStringLiteral("NetUpdate_LastVersion"), QString());
        // A value that cannot be read as a date counts as long ago.
        const qint64 periods = last.isValid()
                                   ? qAbs(last.secsTo(tw::Now())) / 86400
                                   : std::numeric_limits<int>::max();
        return periods >= fDays || (fCheckIfVersionChange && lastVersion != fCurrentVersion);
    }

    // Runs AStep on the main thread and waits for it; gives up (false) when the check is to end,
    // so that a main thread waiting for this worker never waits for itself. The step's results
    // travel in shared state, never in this frame.
    bool CallOnMain(std::function<void()> AStep)
    {
        if (isInterruptionRequested())
            return false;
        auto done = std::make_shared<QSemaphore>(0);
        auto dropped = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            Parent,
            [AStep, done, dropped] {
                if (!dropped->load())
                    AStep();
                done->release();
            },
            Qt::QueuedConnection);
        while (!done->tryAcquire(1, 20)) {
            if (isInterruptionRequested()) {
                dropped->store(true);
                return false;
            }
        }
        return true;
    }

    bool DoCheckRequest()
    {
        auto ok = std::make_shared<bool>(false);
        TNetUpdater* parent = Parent;
        return CallOnMain([parent, ok] { *ok = parent->DoUpdateCheckRequest(); }) && *ok
               && !isInterruptionRequested();
    }

    void NotifyCheckUpdateFailed()
    {
        TNetUpdater* parent = Parent;
        CallOnMain([parent, reason = fReasonPhrase, code = fReasonCode] {
            parent->DoUpdateCheckFailure(reason, code);
        });
    }

    void NotifyUpdateAvailable(const QString& AVersion, const QDateTime& ADate, bool AAvailable)
    {
        // The results are handed over on the main thread, where the handlers read them.
        TNetUpdater* parent = Parent;
        CallOnMain([parent, AVersion, ADate, AAvailable] {
            parent->FAvailableWebVersion = AVersion;
            parent->FWebUpdateDate = ADate;
            parent->FUpdateAvailable = AAvailable;
            parent->DoUpdateCheckReport();
        });
    }

    const QString fSaveKey;
    const QString fUrl;
    const QString fCurrentVersion;
    const int fDays;
    const bool fCheckOnFirstLaunch;
    const bool fCheckIfVersionChange;
    const bool fForceCheck;
    const int fStartDelayMs;
    QString fReasonPhrase;
    int fReasonCode = 0;
};

// ---- the component ------------------------------------------------------------------------------

TNetUpdater::TNetUpdater(QObject* AOwner)
    : QObject(AOwner)
    , SiteUnreachable(QStringLiteral("Unable to reach the Internet update site."))
    , UpdateConfirmation(QStringLiteral("Do you want to check Internet for an updated version ?"))
    , UpdatAvaible(QStringLiteral("An updated version is available on Internet."))
    , OpenSiteQuestion(QStringLiteral("Do you want to open the download page ?"))
    , VersionIsUpToDate(QStringLiteral("Current version (%s) is lower or equal to the latest version "
                                       "stored in the update file (%s) - Update file not modified"))
{
    FControlFile = QStringLiteral("appname.htm");
    FSaveKey = QStringLiteral("Software\\Lumenvale\\appname\\");
    FDownloadPage = QStringLiteral("https://www.tallowick.example/");
    FWebBaseForUpdateFiles = QStringLiteral("https://download.tallowick.example/update");
    FDaysBetweenCheck = 3;
    FProgramFolder = QCoreApplication::applicationDirPath();
    SetVersionFileName(QString());
}

TNetUpdater::~TNetUpdater()
{
    FDestroying = true;
    if (FWUR) {
        // The worker gives up its pause, its transfer and any call it waits to make on this
        // thread as soon as it sees the request, so a plain wait ends promptly.
        FWUR->requestInterruption();
        FWUR->wait();
        delete FWUR;
        FWUR = nullptr;
    }
}

void TNetUpdater::SetVersionFileName(const QString& Value)
{
    FVersionFileName = Value;
    if (!FVersionFileName.isEmpty() && !QFileInfo::exists(FVersionFileName))
        FVersionFileName = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QFileInfo(FVersionFileName).fileName());
    QString version;
    FCurrentVersion = GetFileVersion(FVersionFileName, version) ? version : QString();
}

void TNetUpdater::CheckUpdate(bool ForceCheck)
{
    if (FWebBaseForUpdateFiles.isEmpty() || FControlFile.isEmpty() || FSaveKey.isEmpty() || FWUR
        || FDestroying)
        return;
    FForceCheck = ForceCheck;
    FWUR = new TWebUpdateRequester(this);
    TWebUpdateRequester* worker = FWUR;
    connect(worker, &QThread::finished, this, [this, worker] { RequesterTerminated(worker); },
            Qt::QueuedConnection);
    worker->start();
}

void TNetUpdater::RequesterTerminated(QObject* Sender)
{
    auto* worker = static_cast<TWebUpdateRequester*>(Sender);
    if (worker != FWUR)
        return;
    FWUR = nullptr;
    worker->wait();
    worker->deleteLater();
    if (!FDestroying)
        emit CheckFinished();
}

bool TNetUpdater::DoUpdateCheckRequest()
{
    if (FDestroying)
        return false;
    if (OnUpdateCheckRequest) {
        bool canUpdate = true;
        OnUpdateCheckRequest(this, canUpdate);
        return canUpdate;
    }
    return DefaultUpdateCheckRequest();
}

void TNetUpdater::DoUpdateCheckReport()
{
    if (FDestroying)
        return;
    if (OnUpdateCheckReport)
        OnUpdateCheckReport(this, FUpdateAvailable);
    else
        DefaultUpdateCheckReport();
}

void TNetUpdater::DoUpdateCheckFailure(const QString& Reason, int Code)
{
    if (FDestroying)
        return;
    if (OnUpdateCheckFailure)
        OnUpdateCheckFailure(this, Reason, Code);
    else
        DefaultUpdateCheckFailure(Reason, Code);
}

bool TNetUpdater::DefaultUpdateCheckRequest()
{
    return UpdateMessageBox(nullptr, AppTitle(), UpdateConfirmation, QMessageBox::Question,
                            QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void TNetUpdater::DefaultUpdateCheckReport()
{
    if (!FUpdateAvailable)
        return;
    if (UpdateMessageBox(nullptr, AppTitle(), UpdatAvaible + QStringLiteral("\r\n") + OpenSiteQuestion,
                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        JumpToUpdateSite();
}

void TNetUpdater::DefaultUpdateCheckFailure(const QString& Reason, int Code)
{
    UpdateMessageBox(nullptr, AppTitle(),
                     SiteUnreachable + QStringLiteral("\r\n")
                         + FormatText(QStringLiteral("%d : %s"), {QString::number(Code), Reason}),
                     QMessageBox::Warning, QMessageBox::Ok);
}

bool TNetUpdater::JumpToUpdateSite()
{
    return OpenUrl(FDownloadPage);
}

bool TNetUpdater::OpenUrl(const QString& AUrl)
{
    return shell::OpenDocument(AUrl);
}

bool TNetUpdater::WriteUpdateFile()
{
    const QString file = QDir(FProgramFolder).filePath(FControlFile);
    QStringList lines;
    QString stored;
    QFile in(file);
    if (in.exists() && in.open(QIODevice::ReadOnly)) {
        lines = ControlFileLines(in.readAll());
        in.close();
        // A file that ended with a line break splits into a last empty piece; it is not a line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QDateTime date;
        ParseControlFile(lines, stored, date);
    }
    if (CompareVersions(FCurrentVersion, stored) <= 0) {
        UpdateMessageBox(nullptr, AppTitle(), FormatText(VersionIsUpToDate, {FCurrentVersion, stored}),
                         QMessageBox::Information, QMessageBox::Ok);
        return true;
    }
    lines.prepend(ControlFileLine(FCurrentVersion, tw::Now()));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        out.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        ok = out.commit();
    }
    if (!ok) {
        WriteDebugLog(QStringLiteral("Update file not written: ") + file + QStringLiteral(": ")
                      + out.errorString());
        UpdateMessageBox(nullptr, AppTitle(),
                         FormatText(_("Unable to write the update file %s: %s"),
                                      {QDir::toNativeSeparators(file), out.errorString()}),
                         QMessageBox::Warning, QMessageBox::Ok);
    }
    return ok;
}
