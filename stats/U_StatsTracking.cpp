#include "stats/U_StatsTracking.h"

#include "foundation/U_HttpClient.h"
#include "foundation/U_IEProxy.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QTextStream>

#include <atomic>

namespace {

// Shared with sender threads: flags only go from false to true during a run, the counter only
// decides when to stop, so atomics are all they need.
std::atomic<bool> StatsEnabled{true};
std::atomic<bool> StatsStopped{false};
std::atomic<int> StatsFailures{0};
std::atomic<int> StatsThreads{0};

// Main thread only; set before any sender exists.
QString StatsCategory = QStringLiteral("Category");
QString StatsLanguage;
TStatsList PendingStats;
TNotifyEvent StatsOnTerminate;

// The short-lived client of TrackEventNow: it may run on the print thread, which must not
// wait long for a server that does not answer.
constexpr int NOW_CONNECT_TIMEOUT_MS = 500;
constexpr int NOW_READ_TIMEOUT_MS = 100;

constexpr int FAILURE_LIMIT = 5;

QString SystemLanguage()
{
    const QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(loc.language(), QLocale::ISO639Part1 | QLocale::ISO639Part2);
}

void CountFailure(const QString& Why)
{
    const int n = ++StatsFailures;
    if (n > FAILURE_LIMIT) {
        StatsStopped = true;
        WriteDebugLog(QStringLiteral("Usage events: %1 failed requests, sending stopped (%2)")
                          .arg(n)
                          .arg(Why));
    } else {
        WriteDebugLog(QStringLiteral("Usage events: request failed (%1)").arg(Why));
    }
}

} // namespace

void TStatsList::AddEvent(const QString& ACategory, const QString& AAction, const QString& ALabel,
                          qint32 AValue)
{
    TStatsEvent e;
    e.sCategory = ACategory;
    e.sAction = AAction;
    e.sLabel = ALabel;
    e.iValue = AValue;
    fItems.append(std::move(e));
}

bool TStatsList::SaveToFile(const QString& Filename, bool Append) const
{
    if (fItems.isEmpty())
        return true;
    QFile f(Filename);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (Append ? QIODevice::Append : QIODevice::Truncate);
    if (!f.open(mode))
        return false;
    QTextStream out(&f);
    for (const TStatsEvent& e : fItems)
        out << QString::asprintf("%s,%s,%s,%d\n", qUtf8Printable(e.sCategory),
                                 qUtf8Printable(e.sAction), qUtf8Printable(e.sLabel), e.iValue);
    out.flush();
    return f.error() == QFile::NoError;
}

TStatsThread::TStatsThread(TStatsList Batch, TStatsEndpoint Endpoint)
    : fStatsList(std::move(Batch)), fEndpoint(std::move(Endpoint))
{
    fIdHttp = std::make_unique<THttpClient>();
    fIdHttp->SetConnectTimeout(fEndpoint.ConnectTimeoutMs);
    fIdHttp->SetTimeout(fEndpoint.TimeoutMs);
}

TStatsThread::~TStatsThread() { wait(); }

void TStatsThread::run()
{
    for (int i = 0; i < fStatsList.Count(); ++i)
        (void)SendStatsEvent(fStatsList.GetEvents(i), fIdHttp.get(), fEndpoint);
}

void SetStatsEnabled(bool AEnabled) { StatsEnabled = AEnabled; }
bool GetStatsEnabled() { return StatsEnabled; }
void SetStatsCategory(const QString& ACategory) { StatsCategory = ACategory; }
void SetStatsLanguage(const QString& ALanguage) { StatsLanguage = ALanguage; }
QString GetStatsLanguage() { return StatsLanguage; }
int PendingStatsCount() { return PendingStats.Count(); }
bool GetStatsStopped() { return StatsStopped; }
int GetStatsFailures() { return StatsFailures; }
int RunningStatsThreads() { return StatsThreads; }
void SetStatsOnTerminate(TNotifyEvent AEvent) { StatsOnTerminate = std::move(AEvent); }

void TrackEvent(const QString& AAction, const QString& ALabel, qint32 AValue)
{
    PendingStats.AddEvent(StatsCategory, AAction, ALabel, AValue);
    // While sending is off nothing empties the queue: keep it from growing without end.
    if (PendingStats.Count() > MAX_PENDING_STATS)
        PendingStats.RemoveFirst(PendingStats.Count() - MAX_PENDING_STATS);
}

void FlushStats()
{
    if (!StatsEnabled || PendingStats.IsEmpty())
        return;
    TStatsList batch;
    std::swap(batch, PendingStats);
    auto* thread = new TStatsThread(std::move(batch), ReadStatsEndpoint());
    ++StatsThreads;
    // The thread object lives on the main thread, so a queued connection with it as context
    // runs the handler there after the thread body has ended.
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread, handler = StatsOnTerminate] {
            --StatsThreads;
            if (handler)
                handler(thread);
            thread->deleteLater();
        },
        Qt::QueuedConnection);
    thread->start();
}

bool TrackEventNow(const QString& AAction, const QString& ALabel, qint32 AValue)
{
    if (!StatsEnabled || StatsStopped)
        return false;
    TStatsEvent e;
    e.sCategory = StatsCategory;
    e.sAction = AAction;
    e.sLabel = ALabel;
    e.iValue = AValue;
    TStatsEndpoint ep = ReadStatsEndpoint();
    ep.ConnectTimeoutMs = NOW_CONNECT_TIMEOUT_MS;
    ep.TimeoutMs = NOW_CONNECT_TIMEOUT_MS + NOW_READ_TIMEOUT_MS;
    THttpClient http;
    http.SetConnectTimeout(ep.ConnectTimeoutMs);
    http.SetTimeout(ep.TimeoutMs);
    return SendStatsEvent(e, &http, ep);
}

TStatsEndpoint ReadStatsEndpoint()
{
    TStatsEndpoint ep;
    ep.Host = RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, STATS_EVENT_HOST_VALUE, {})
                  .trimmed();
    if (ep.Host.isEmpty())
        ep.Host = DEFAULT_STATS_EVENT_HOST;
    ep.Key = RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, STATS_EVENT_KEY_VALUE, {});
    if (ep.Key.isEmpty())
        ep.Key = DEFAULT_STATS_EVENT_KEY;
    int timeout = RegReadInteger(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, STATS_EVENT_TIMEOUT_VALUE,
                                 DEFAULT_STATS_EVENT_TIMEOUT_MS);
    // A request without a time-out could hang a sender for ever.
    if (timeout <= 0)
        timeout = DEFAULT_STATS_EVENT_TIMEOUT_MS;
    ep.TimeoutMs = timeout;
    ep.ConnectTimeoutMs = qMin(timeout, 10000);
    return ep;
}

QString StatsMD5Hex(const QString& Text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(Text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString StatsQueryText(const TStatsEvent& Event, const QString& Language)
{
    QString q = QStringLiteral("cat=") + Event.sCategory + QStringLiteral("&act=") + Event.sAction
                + QStringLiteral("&lbl=") + Event.sLabel + QStringLiteral("&val=")
                + QString::number(Event.iValue);
    if (!Language.isEmpty())
        q += QStringLiteral("&lng=") + Language;
    return q;
}

QByteArray StatsEventUrl(const TStatsEvent& Event, const QString& Language,
                         const TStatsEndpoint& Endpoint)
{
    // The check value covers the raw values; on the wire each value is encoded on its own so
    // that a '&', '=', '+' or '#' in a label (printer names have them) cannot split the query.
    const QString sig = StatsMD5Hex(StatsQueryText(Event, Language) + Endpoint.Key);
    QByteArray q = "cat=" + HttpEncodeComponent(Event.sCategory)
                   + "&act=" + HttpEncodeComponent(Event.sAction)
                   + "&lbl=" + HttpEncodeComponent(Event.sLabel)
                   + "&val=" + QByteArray::number(Event.iValue);
    if (!Language.isEmpty())
        q += "&lng=" + HttpEncodeComponent(Language);
    q += "&sig=" + sig.toLatin1();
    return "http://" + Endpoint.Host.toUtf8() + "/generateEvent.php?" + q;
}

bool SendStatsEvent(const TStatsEvent& Event, THttpClient* Http, const TStatsEndpoint& Endpoint)
{
    if (!StatsEnabled || !Http || StatsStopped)
        return false;
    const QString url = QString::fromUtf8(StatsEventUrl(Event, StatsLanguage, Endpoint));
    SetIEProxy(url, &Http->ProxyParams);
    const THttpResponse r = Http->Get(url);
    if (!r.Ok()) {
        // No answer, a time-out or an error status: the endpoint is not working for us.
        CountFailure(r.Describe());
        return false;
    }
    if (r.Body == "OK")
        return true;
    if (r.Body == "STOP" || r.Body == "KO") {
        if (!StatsStopped.exchange(true))
            WriteDebugLog(QStringLiteral("Usage events: server answered %1, sending stopped")
                              .arg(QString::fromLatin1(r.Body)));
    }
    return false;
}

void U_StatsTracking_Initialize()
{
    PendingStats = TStatsList();
    StatsEnabled = true;
    StatsStopped = false;
    StatsFailures = 0;
    StatsCategory = QStringLiteral("Category");
    StatsLanguage = SystemLanguage();
}

void U_StatsTracking_Finalize()
{
    PendingStats = TStatsList();
    StatsCategory.clear();
    StatsLanguage.clear();
}
