#pragma once
// The periodic statistics upload: at a start three weeks or more after the last accepted upload,
// the day counters not sent yet go to the maker's statistics endpoint as a JSON file inside a
// multipart form, with two MD5 check values. Nothing is shown to the user; every attempt is kept
// in "stats.log" in the application-data folder.
//
// Threads: SendStatsIfDue and the finalize step belong to the main thread. The upload thread
// reads the registry, writes LastSync once and appends to "stats.log"; it shares only atomics
// with the rest of the program.

#include "stats/U_DailyStats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThread>

#include <memory>

class THttpClient;

/// Registry values (product key, current user) that move the endpoint; a missing or empty
/// value gives the default.
inline constexpr const char* STATS_UPLOAD_HOST_VALUE = "StatsUploadHost";
inline constexpr const char* STATS_UPLOAD_KEY_VALUE = "StatsUploadKey";
inline constexpr const char* DEFAULT_STATS_UPLOAD_HOST = "support.tallowick.example";
inline constexpr const char* DEFAULT_STATS_UPLOAD_KEY = "Tw5tAt8Upl0adK3y9q"; // 18 characters
inline constexpr const char* STATS_UPLOAD_PATH = "/tallowick/send_stats.php";
/// Boundary of the form; the endpoint does not care, but the bytes on the wire are fixed.
inline constexpr const char* STATS_BOUNDARY = "Tallowick68164";
/// Whole days since the last accepted upload after which the next start uploads (21 or more).
inline constexpr int STATS_UPLOAD_DAYS = 20;

/// The endpoint answers "OK" or a short refusal: a longer answer fails the upload, and a
/// refusal is logged up to STATS_LOGGED_ANSWER characters.
inline constexpr qint64 STATS_MAX_ANSWER_BYTES = 4096;
inline constexpr int STATS_LOGGED_ANSWER = 200;
/// "stats.log" past this size keeps only its newest STATS_LOG_KEEP_BYTES before the next line.
inline constexpr qint64 STATS_LOG_MAX_BYTES = 256 * 1024;
inline constexpr qint64 STATS_LOG_KEEP_BYTES = 128 * 1024;

/// Where the upload goes; read from the settings when the upload starts.
struct TStatsUploadEndpoint {
    QString Host; // host[:port] (sent over https), or an address with its scheme
    QString Key;  // program key appended to "hash" for "sig"
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 60000;
};
TStatsUploadEndpoint ReadStatsUploadEndpoint();
/// The upload's address for a host setting: https://<host>/tallowick/send_stats.php, or the
/// setting's own scheme when it names one ("http://intranet.example").
QString StatsUploadUrl(const QString& AHost);

/// The upload thread: built suspended by SendStatsIfDue, deletes itself (through the main
/// thread's event loop) once it has ended.
class TTWStatsThread : public QThread {
    Q_OBJECT
public:
    /// Clock empty = the program's clock (tw::Now).
    TTWStatsThread(const QDateTime& ALastSync, TStatsUploadEndpoint AEndpoint,
                   TStatsClock AClock = {});
    ~TTWStatsThread() override;

    /// Builds FJson from the day keys sent since the day of FLastSync up to yesterday. False
    /// without an installation identifier, without the Stats key or without any day entry.
    bool LoadStats();
    const QString& Json() const { return FJson; }

protected:
    void run() override; // Execute

private:
    /// Appends one message to "stats.log" (a blank line before the thread's first one).
    bool WriteStatsLog(const QString& AMsg);
    void AddFormField(const QString& AName, const QByteArray& AValue);
    void AddFormFile(const QString& AName, const QString& AFileName, const QByteArray& AData);

    /// The handed-in clock, else the program's.
    QDateTime Now() const { return FClock ? FClock() : tw::Now(); }

    std::unique_ptr<THttpClient> FIdHttp;
    QDateTime FLastSync; // invalid = never
    QString FJson;
    int FLogCount = 0;
    QByteArray FBody;
    TStatsUploadEndpoint FEndpoint;
    TStatsClock FClock;
};

/// Starts the upload when the whole days since Stats\LastSync are more than 20 (always when
/// there is no LastSync). Never waits for it. Clock empty = the program's clock (tw::Now).
void SendStatsIfDue(TStatsClock AClock = {});

/// Upload threads started and not yet ended (tests wait on it).
int RunningStatsUploads();

/// Lower-case hex MD5 of Text's UTF-8 bytes, as the two check values use it.
QString StatsUploadMD5(const QByteArray& Utf8);
/// "TWPrinter/<version> (<system> <major>.<minor>)": the system is the kernel here.
QString StatsUploadUserAgent();
/// The user's locale as "language-COUNTRY" ("en-US"); "en-US" for the C locale.
QString StatsAcceptLanguage();
/// The path of "stats.log".
QString StatsLogFileName();

/// End step: aborts a running upload and waits for it (bounded), so the program's end never
/// pulls the registry from under it.
void U_TWSendStats_Finalize();
