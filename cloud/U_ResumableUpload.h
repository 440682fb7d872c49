#pragma once
// Google Drive's resumable upload: one POST opens an upload session, then the data goes up in
// PUTs of at most 256 KiB, each answered 308 ("resume incomplete", with the range the server
// holds) until the last one is answered 200 or 201 with the file's description.
//
// Byte counts are 64-bit. Every request goes through the program's HTTP client (TLS verified,
// time-outs, the user's proxy). The access token is never written to the log.
//
// Threads: an instance belongs to the thread that calls UploadFile (the upload thread); Abort
// may be called from any thread.

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>

class THttpClient;

/// The outcome of one chunk.
enum TStatus { teUnknown = 0, teWork = 1, teAbortByUser = 2, teAbortByServer = 3, teDone = 4 };

/// The upload's parameters and results.
struct TUploadParams {
    QString FileName;   // the name the uploaded file gets
    QString MimeType;
    QString FileURL;    // the session's address (filled by the upload)
    QString XMLContent; // the text of the final answer
};

/// Total bytes and bytes the server has confirmed so far.
using TOnProgress = std::function<void(qint64 TotalBytes, qint64 SendBytes)>;
using TOnUploadStatus = std::function<void(TStatus Status, const TUploadParams& ResponseParams)>;
/// Asked once when the service answers 401: a fresh access token, or '' when none can be had.
using TOnRefreshToken = std::function<QString()>;

class TResumableUpload {
public:
    /// Bytes per PUT (the protocol wants multiples of 256 KiB except for the last chunk).
    static constexpr qint64 ChunkSize = 262144;
    /// A server that answers this many 308s in a row without taking a byte more ends the upload.
    static constexpr int MaxStalledTries = 5;

    TResumableUpload();
    ~TResumableUpload();
    TResumableUpload(const TResumableUpload&) = delete;
    TResumableUpload& operator=(const TResumableUpload&) = delete;

    QString AuthToken() const { return FAuthToken; }
    void SetAuthToken(const QString& V) { FAuthToken = V; }
    /// Base address of the API host ("https://www.googleapis.com"); the setting by default.
    QString ApiHost() const { return fApiHost; }
    void SetApiHost(const QString& V) { fApiHost = V; }
    QString UserAgent() const { return fUserAgent; }
    void SetUserAgent(const QString& V) { fUserAgent = V; }
    /// Time-out of each request, in ms (the CloudRequestTimeout setting by default).
    int TimeoutMs() const { return fTimeoutMs; }
    void SetTimeoutMs(int V) { fTimeoutMs = V > 0 ? V : fTimeoutMs; }
    void SetOnProgress(TOnProgress V) { FOnProgress = std::move(V); }
    void SetOnThreadStatus(TOnUploadStatus V) { FOnThreadStatus = std::move(V); }
    void SetOnRefreshToken(TOnRefreshToken V) { fOnRefreshToken = std::move(V); }
    /// Asked during every transfer (on the uploading thread): true breaks the request under way
    /// off as Abort does (the upload thread's cancel, which must not wait for a chunk to end).
    void SetStopCheck(std::function<bool()> V) { fStopCheck = std::move(V); }

    /// True when the server confirmed the whole file with a readable answer.
    bool Success() const { return fSuccess; }
    /// The file's web link from the final answer ("alternateLink"); '' when it named none.
    QString FileUrl() const { return fFileUrl; }
    /// Bytes the server has confirmed.
    qint64 Transmitted() const { return FTransmitted; }
    /// The last chunk's answer ("HTTP 500 Internal Server Error" and its body), for the message
    /// of an upload the server refused; empty before the first chunk.
    QString LastAnswer() const { return fLastAnswer; }

    /// Uploads Stream (not owned; read from position 0 to its size) under UploadParams'
    /// FileName and MimeType; the session address and the final answer come back in
    /// UploadParams. Throws ECloudError when the session cannot be opened or the transfer breaks
    /// off in a way the protocol does not allow; a refusal by the server (404, 500, ...) and an
    /// abort end without a throw and with Success() false.
    void UploadFile(TUploadParams& UploadParams, QIODevice* Stream);
    void UploadFile(const QString& FileName, const QString& MimeType, QIODevice* Stream);
    /// Ends the upload: the request under way is broken off.
    void Abort() { FTerminate = true; }

private:
    QString OpenSession();
    void SendChunks();
    bool Stopped() const { return FTerminate || (fStopCheck && fStopCheck()); }
    void PrepareClient(THttpClient& AHttp, const QString& AUrl);

    QString FAuthToken;
    QIODevice* FStream = nullptr;
    std::atomic<bool> FTerminate{false};
    qint64 FTransmitted = 0;
    TUploadParams FParams;
    TOnProgress FOnProgress;
    TOnUploadStatus FOnThreadStatus;
    TOnRefreshToken fOnRefreshToken;
    std::function<bool()> fStopCheck;
    QString fUserAgent;
    QString fApiHost;
    QString fLastAnswer;
    int fTimeoutMs;
    bool fSuccess = false;
    QString fFileUrl;
};

/// Text as a JSON string literal (with its quotes) in plain ASCII: quote, backslash and control
/// characters escaped, every character from 0x7F up written as \uXXXX (UTF-16 units, so a
/// character outside the BMP becomes its surrogate pair). HTTP header values must be ASCII, and
/// Dropbox wants its argument header in exactly this form.
QByteArray JsonAsciiString(const QString& AText);
