#pragma once
// Anonymous usage events: a queue filled on the main thread, handed in batches to short-lived
// sender threads, each event one signed GET request to the event endpoint.
//
// Threads: TrackEvent, FlushStats and the setters belong to the main thread (the queue is not
// locked). Sender threads and TrackEventNow (any thread) share only atomic flags and counters.
// End-of-thread handlers run on the main thread, through its event loop.

#include <QDateTime>
#include "foundation/U_Clock.h"

#include <QList>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class THttpClient;

/// One usage event.
struct TStatsEvent {
    TStatsEvent() : tTime(tw::Now()) {}
    QDateTime tTime; // moment of creation; not sent
    QString sCategory;
    QString sAction;
    QString sLabel;
    qint32 iValue = 0;
};

/// The queue of events, in the order added.
class TStatsList {
public:
    void AddEvent(const QString& ACategory, const QString& AAction, const QString& ALabel,
                  qint32 AValue);
    int Count() const { return int(fItems.size()); }
    bool IsEmpty() const { return fItems.isEmpty(); }
    const TStatsEvent& GetEvents(int Index) const { return fItems.at(Index); }
    void SetEvents(int Index, const TStatsEvent& Event) { fItems[Index] = Event; }
    /// Drops the Count oldest events.
    void RemoveFirst(int Count) { fItems.remove(0, qMin(Count, int(fItems.size()))); }
    /// One line "category,action,label,value" per event; after the file's lines when Append is
    /// set and the file exists. Nothing is written for an empty list. False when the file could
    /// not be written.
    bool SaveToFile(const QString& Filename, bool Append) const;

private:
    QList<TStatsEvent> fItems;
};

/// End-of-thread handler; Sender is the finished sender thread (valid during the call only).
using TNotifyEvent = std::function<void(QObject* Sender)>;

/// Where and how events are sent; read from the settings when a batch or event is sent.
struct TStatsEndpoint {
    QString Host;          // host[:port] of the event endpoint, plain HTTP
    QString Key;           // program key appended to the query for the check value
    int ConnectTimeoutMs = 0;
    int TimeoutMs = 0;     // whole request
};

/// Sender of one batch: sends each event in order with its own client, then ends.
/// Created by FlushStats; deletes itself (with its batch) after its end-of-thread handler ran.
class TStatsThread : public QThread {
    Q_OBJECT
public:
    TStatsThread(TStatsList Batch, TStatsEndpoint Endpoint);
    ~TStatsThread() override;
    const TStatsList& StatsList() const { return fStatsList; }

protected:
    void run() override; // Execute

private:
    TStatsList fStatsList;
    TStatsEndpoint fEndpoint;
    std::unique_ptr<THttpClient> fIdHttp;
};

/// Registry values (under the product key, current user) that move the endpoint; the defaults
/// are used when a value is missing or empty.
inline constexpr const char* STATS_EVENT_HOST_VALUE = "UsageEventsHost";
inline constexpr const char* STATS_EVENT_KEY_VALUE = "UsageEventsKey";
inline constexpr const char* STATS_EVENT_TIMEOUT_VALUE = "UsageEventsTimeout"; // ms, whole request
inline constexpr const char* DEFAULT_STATS_EVENT_HOST = "events.tallowick.example";
inline constexpr const char* DEFAULT_STATS_EVENT_KEY = "Tw7rEv3ntK3y-2f8c1d9"; // 20 characters
inline constexpr int DEFAULT_STATS_EVENT_TIMEOUT_MS = 20000;
/// Events kept at most in the queue; the oldest go first (the queue grows while sending is off).
inline constexpr int MAX_PENDING_STATS = 1000;

void SetStatsEnabled(bool AEnabled);
bool GetStatsEnabled();
/// Category of every event queued or sent from now on ("TWPrinter" for the program).
void SetStatsCategory(const QString& ACategory);
/// ISO 639 language sent as "lng"; empty sends no "lng". Set at start-up from the user's locale.
void SetStatsLanguage(const QString& ALanguage);
QString GetStatsLanguage();

/// Queues one event (the current category, now). Sends nothing; ignores the on/off switch.
void TrackEvent(const QString& AAction, const QString& ALabel, qint32 AValue);
/// When sending is on and events are queued: hands the queue to a new sender thread and starts
/// it, never waiting for it. Otherwise nothing happens.
void FlushStats();
/// Sends one event at once on the calling thread (short time-outs). True only for "OK".
bool TrackEventNow(const QString& AAction, const QString& ALabel, qint32 AValue);
/// Handler given to every sender thread created afterwards; empty for none.
void SetStatsOnTerminate(TNotifyEvent AEvent);

/// State of the run, for callers that need to know (and tests).
int PendingStatsCount();
bool GetStatsStopped();
int GetStatsFailures();
/// Sender threads created and not yet finished.
int RunningStatsThreads();

/// The endpoint as the settings give it now.
TStatsEndpoint ReadStatsEndpoint();
/// Lower-case hexadecimal MD5 of the UTF-8 bytes of Text.
QString StatsMD5Hex(const QString& Text);
/// The unencoded query of an event ("cat=..&act=..&lbl=..&val=..[&lng=..]"), the text the
/// check value covers.
QString StatsQueryText(const TStatsEvent& Event, const QString& Language);
/// The request address of an event: each value percent-encoded on its own, then "&sig=".
QByteArray StatsEventUrl(const TStatsEvent& Event, const QString& Language,
                         const TStatsEndpoint& Endpoint);
/// Sends one event with the given client; false when not sent or not answered "OK".
bool SendStatsEvent(const TStatsEvent& Event, THttpClient* Http, const TStatsEndpoint& Endpoint);

/// Start-up: empty queue, sending on, category "Category", flags of the run cleared, language
/// from the user's default locale. End: drops the queue unsent, clears category and language.
void U_StatsTracking_Initialize();
void U_StatsTracking_Finalize();
