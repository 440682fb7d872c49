#include "stats/U_TWSendStats.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_HttpClient.h"
#include "foundation/U_IEProxy.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>

#include <atomic>

namespace {

std::atomic<int> UploadThreads{0};
std::atomic<bool> UploadAbort{false};

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const QString kStatsKey = kRoot + QStringLiteral("\\") + QString::fromLatin1(STATS_KEY);

constexpr const char* kCrLf = "\r\n";

// The value as a JSON string literal, quotes included. The document keeps its fixed line
// layout, but a computer name with a quote or a backslash must not break it.
QString JsonString(const QString& Value)
{
    const QByteArray a = QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// A decimal number made of ASCII digits only; -1 otherwise.
int DigitsValue(const QString& Text)
{
    if (Text.isEmpty())
        return -1;
    int v = 0;
    for (QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

// A diary that only grows would fill the disk over the years: past its limit it keeps its
// newest lines, starting at a line of its own.
void TrimStatsLog(const QString& AFileName)
{
    QFile f(AFileName);
    if (f.size() < STATS_LOG_MAX_BYTES || !f.open(QIODevice::ReadOnly))
        return;
    if (!f.seek(f.size() - STATS_LOG_KEEP_BYTES))
        return;
    QByteArray tail = f.read(STATS_LOG_KEEP_BYTES);
    f.close();
    const qsizetype lineStart = tail.indexOf('\n');
    tail = lineStart < 0 ? QByteArray() : tail.mid(lineStart + 1);
    QSaveFile out(AFileName);
    if (out.open(QIODevice::WriteOnly) && out.write(tail) == tail.size())
        out.commit();
}

bool NeverSynced(const QDateTime& LastSync)
{
    // 0 is the stored form of "never" (1899-12-30).
    return !LastSync.isValid() || LastSync.date() <= QDate(1899, 12, 30);
}

} // namespace

QString StatsUploadUrl(const QString& AHost)
{
    // The document names the user's printers and counts: it goes encrypted unless a
    // deployment's setting says otherwise.
    const QString base = AHost.contains(QLatin1String("://")) ? AHost : QStringLiteral("https://") + AHost;
    return base + QLatin1String(STATS_UPLOAD_PATH);
}

TStatsUploadEndpoint ReadStatsUploadEndpoint()
{
    TStatsUploadEndpoint ep;
    ep.Host = RegReadString(reg::HKEY_CURRENT_USER, kRoot, STATS_UPLOAD_HOST_VALUE, {}).trimmed();
    if (ep.Host.isEmpty())
        ep.Host = DEFAULT_STATS_UPLOAD_HOST;
    ep.Key = RegReadString(reg::HKEY_CURRENT_USER, kRoot, STATS_UPLOAD_KEY_VALUE, {});
    if (ep.Key.isEmpty())
        ep.Key = DEFAULT_STATS_UPLOAD_KEY;
    return ep;
}

QString StatsUploadMD5(const QByteArray& Utf8)
{
    return QString::fromLatin1(QCryptographicHash::hash(Utf8, QCryptographicHash::Md5).toHex());
}

QString StatsUploadUserAgent()
{
    QString version;
    GetFileVersion(QString(), version);
    // The endpoint reads "<system> <major>.<minor>"; here the system is the kernel.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    const int major = parts.size() > 0 ? DigitsValue(parts.at(0)) : 0;
    QString minorText = parts.size() > 1 ? parts.at(1) : QString();
    int cut = 0;
    while (cut < minorText.size() && minorText.at(cut).isDigit())
        ++cut;
    const int minor = DigitsValue(minorText.left(cut));
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty())
        kernel[0] = kernel.at(0).toUpper();
    QString system = QStringLiteral("%1 %2.%3").arg(kernel).arg(qMax(major, 0)).arg(qMax(minor, 0));
    if (RunningOnWow64)
        system += QStringLiteral("; WOW64");
    return QStringLiteral("%1/%2 (%3)").arg(QStringLiteral("TWPrinter"), version, system);
}

QString StatsAcceptLanguage()
{
    const QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
        return QStringLiteral("en-US");
    QString lang = QLocale::languageToCode(loc.language(), QLocale::ISO639Part1);
    const QString country = QLocale::territoryToCode(loc.territory());
    if (!country.isEmpty())
        lang += QLatin1Char('-') + country;
    return lang;
}

QString StatsLogFileName() { return GetAppDataFolder() + QStringLiteral("/stats.log"); }

TTWStatsThread::TTWStatsThread(const QDateTime& ALastSync, TStatsUploadEndpoint AEndpoint,
                               TStatsClock AClock)
    : FLastSync(ALastSync), FEndpoint(std::move(AEndpoint)), FClock(std::move(AClock))
{
    try {
        FIdHttp = std::make_unique<THttpClient>();
        FIdHttp->SetConnectTimeout(FEndpoint.ConnectTimeoutMs);
        FIdHttp->SetTimeout(FEndpoint.TimeoutMs);
        FIdHttp->SetMaxBodySize(STATS_MAX_ANSWER_BYTES);
    } catch (...) {
        FIdHttp.reset(); // without a client the thread does nothing
    }
}

TTWStatsThread::~TTWStatsThread() { wait(); }

bool TTWStatsThread::WriteStatsLog(const QString& AMsg)
{
    // Appending leaves the file as reading, extending and writing it back would.
    QDir().mkpath(GetAppDataFolder());
    TrimStatsLog(StatsLogFileName());
    QFile f(StatsLogFileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray line;
    if (FLogCount == 0)
        line += kCrLf; // each attempt forms a block
    const QDateTime now = Now();
    line += QStringLiteral("%1 - %2").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), AMsg)
                .toUtf8();
    line += kCrLf;
    if (f.write(line) != line.size())
        return false;
    ++FLogCount;
    return true;
}

bool TTWStatsThread::LoadStats()
{
    QString json = QStringLiteral("{") + kCrLf;
    const QString uuid = RegReadString(reg::HKEY_CURRENT_USER, kRoot, QStringLiteral("UUID"), {})
                             .trimmed();
    if (uuid.isEmpty()) {
        WriteStatsLog(QStringLiteral("UUID is empty"));
        return false;
    }
    json += QStringLiteral("\"uuid\": ") + JsonString(uuid) + QLatin1Char(',') + kCrLf;
    json += QStringLiteral("\"computerName\": ") + JsonString(GetComputerNameStr())
            + QLatin1Char(',') + kCrLf;
    const int countAt = json.size();
    json += QStringLiteral("\"stats\": [") + kCrLf;

    reg::Key stats;
    if (stats.open(reg::HKEY_CURRENT_USER, kStatsKey, TW_KEY_READ) != 0)
        return false;
    QStringList names = stats.subKeyNames();
    stats.close();
    names.removeIf([](const QString& n) { return n.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0; });

    const QDateTime now = Now();
    const QDate today = now.date();
    const QDate firstDay = NeverSynced(FLastSync) ? QDate() : FLastSync.date();
    int count = 0;
    for (const QString& name : names) {
        const QString path = kStatsKey + QLatin1Char('\\') + name;
        reg::Key day;
        if (day.open(reg::HKEY_CURRENT_USER, path, TW_KEY_READ) != 0)
            continue;
        const int y = DigitsValue(name.mid(0, 4));
        const int m = DigitsValue(name.mid(5, 2));
        const int d = DigitsValue(name.mid(8, 2));
        if (y < 0 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
            continue;
        const QDate date(y, m, d);
        if ((firstDay.isValid() && date < firstDay) || date >= today)
            continue;
        // A day that lost a counter is left out; the others still go, or one damaged key
        // would stop every later upload.
        if (!day.valueExists(QStringLiteral("Printed")) || !day.valueExists(QStringLiteral("Saved"))) {
            WriteStatsLog(QStringLiteral("LoadStats: skipped %1 (no Printed or Saved)").arg(name));
            continue;
        }
        day.close();
        const int printed = RegReadInteger(reg::HKEY_CURRENT_USER, path, QStringLiteral("Printed"), 0);
        const int saved = RegReadInteger(reg::HKEY_CURRENT_USER, path, QStringLiteral("Saved"), 0);
        if (count > 0)
            json += QLatin1Char(',');
        json += QStringLiteral("{\"date\": \"%1\",\"printed\": \"%2\",\"saved\": \"%3\"}")
                    .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
                    .arg(printed)
                    .arg(saved);
        ++count;
    }
    json.insert(countAt, QStringLiteral("\"count\": %1,").arg(count) + kCrLf);
    json += QStringLiteral("]") + kCrLf + QStringLiteral("}") + kCrLf;
    FJson = json;
    WriteStatsLog(QStringLiteral("LoadStats: found %1 item(s)").arg(count));
    return count > 0;
}

void TTWStatsThread::AddFormFile(const QString& AName, const QString& AFileName,
                                 const QByteArray& AData)
{
    FBody += kCrLf;
    FBody += QByteArray("--") + STATS_BOUNDARY + kCrLf;
    FBody += QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"")
                 .arg(AName, AFileName)
                 .toUtf8()
             + kCrLf;
    FBody += QByteArray("Content-Type: application/octet-stream") + kCrLf + kCrLf;
    FBody += AData;
}

void TTWStatsThread::AddFormField(const QString& AName, const QByteArray& AValue)
{
    if (!FBody.isEmpty())
        FBody += kCrLf;
    FBody += QByteArray("--") + STATS_BOUNDARY + kCrLf;
    FBody += QStringLiteral("Content-Disposition: form-data; name=\"%1\"; charset=\"UTF-8\"")
                 .arg(AName)
                 .toUtf8()
             + kCrLf + kCrLf;
    FBody += AValue;
}

void TTWStatsThread::run()
{
    struct Count {
        ~Count() { --UploadThreads; }
    } ended;
    if (!FIdHttp)
        return;
    try {
        bool loaded = false;
        try {
            loaded = LoadStats();
        } catch (const std::exception& e) {
            WriteStatsLog(QStringLiteral("LoadStats Error: ") + QString::fromUtf8(e.what()));
            return;
        }
        if (!loaded) {
            WriteStatsLog(QStringLiteral("LoadStats = False"));
            return;
        }
        if (FJson.isEmpty())
            return;

        // The file goes out in UTF-8, the bytes "hash" covers: the system's code page here.
        const QByteArray document = FJson.toUtf8();
        const QString hash = StatsUploadMD5(document);
        const QString sig = StatsUploadMD5((hash + FEndpoint.Key).toUtf8());
        FBody.clear();
        AddFormFile(QStringLiteral("file"), QStringLiteral("data.json"), document);
        AddFormField(QStringLiteral("hash"), hash.toUtf8());
        AddFormField(QStringLiteral("sig"), sig.toUtf8());
        FBody += kCrLf;
        FBody += QByteArray("--") + STATS_BOUNDARY + "--";

        const QString url = StatsUploadUrl(FEndpoint.Host);
        SetIEProxy(url, &FIdHttp->ProxyParams);
        FIdHttp->SetUserAgent(StatsUploadUserAgent());
        FIdHttp->SetProgress([](qint64, qint64, qint64, qint64) { return !UploadAbort.load(); });
        const QByteArray contentType =
            QStringLiteral("multipart/form-data; boundary=\"%1\"").arg(QLatin1String(STATS_BOUNDARY)).toLatin1();
        const THttpResponse r = FIdHttp->Post(
            url, FBody, contentType,
            {{QByteArrayLiteral("Accept-Language"), StatsAcceptLanguage().toLatin1()}});
        FBody.clear();
        if (!r.Ok()) {
            WriteStatsLog(QStringLiteral("Post Error: ") + r.Describe());
            return;
        }
        const QString answer = QString::fromUtf8(r.Body);
        if (answer.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) {
            // Stored before the diary line: a diary that cannot be written must not make the
            // next start send the same days again.
            RegWriteDateTime(reg::HKEY_CURRENT_USER, kStatsKey, QStringLiteral("LastSync"),
                             Now());
            WriteStatsLog(QStringLiteral("Post OK"));
        } else {
            WriteStatsLog(QStringLiteral("Post Respose: ")
                          + (answer.size() > STATS_LOGGED_ANSWER
                                 ? answer.left(STATS_LOGGED_ANSWER) + QStringLiteral("...")
                                 : answer));
        }
    } catch (...) {
        // Nothing of an upload may reach the user or end the program.
    }
}

void SendStatsIfDue(TStatsClock AClock)
{
    try {
        const QDateTime lastSync =
            RegReadDateTime(reg::HKEY_CURRENT_USER, kStatsKey, QStringLiteral("LastSync"), {});
        const QDateTime now = AClock ? AClock() : tw::Now();
        if (!NeverSynced(lastSync)) {
            // Whole days between the two moments on the wall clock, as the stored day counts
            // differ: a daylight-saving change in between neither adds nor takes a day.
            const qint64 days = tw::WallClockMSecsTo(lastSync, now) / (24LL * 3600 * 1000);
            if (qAbs(days) <= STATS_UPLOAD_DAYS)
                return;
        }
        UploadAbort = false;
        auto* thread = new TTWStatsThread(lastSync, ReadStatsUploadEndpoint(), std::move(AClock));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater,
                         Qt::QueuedConnection);
        ++UploadThreads;
        thread->start();
    } catch (...) {
        // Starting the upload must never stop the window from opening.
    }
}

int RunningStatsUploads() { return UploadThreads; }

void U_TWSendStats_Finalize()
{
    UploadAbort = true;
    QDeadlineTimer deadline(5000);
    while (UploadThreads > 0 && !deadline.hasExpired())
        QThread::msleep(5);
}
