#pragma once
// A private cupsd for one test program: its configuration, spool, cache, state, logs and its Unix
// socket all live in one temporary folder, and CUPS_SERVER points every libcups call of the
// process at it. Queues are made with lpadmin; the queues with a file: device write their output
// into the folder, where a test reads it back.

#include <QMap>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tw::test {

class CupsServer {
public:
    /// Names of the standard queues made by startStandardQueues().
    static constexpr const char* OwnQueue = "Tallowick";      ///< file:///dev/null
    static constexpr const char* ColorQueue = "ColorLaser";   ///< duplex colour laser, trays, default
    static constexpr const char* MonoQueue = "MonoLaser";     ///< simplex monochrome laser

    /// The one server of this test program, started on first use with the standard queues.
    /// Throws std::runtime_error (with the tail of cupsd's error log) when cupsd cannot start;
    /// it is stopped when the program ends. Main thread only.
    static CupsServer& shared();

    /// What a test may change about its server before it starts.
    struct Options {
        /// A server folder of its own (<root>/serverbin: the system's filters and backends
        /// linked in), so that a test can add a backend of its own (installBackend).
        bool PrivateServerBin = false;
        /// Environment of cupsd's children (filters, backends): cups-files.conf SetEnv lines.
        QMap<QString, QString> ChildEnvironment;
        /// The Location and Policy blocks of Debian's stock cupsd.conf (with its "default" and
        /// "authenticated" policies and local clients authenticated by peer credentials) in
        /// place of the tests' own everybody-may-do-everything policy.
        bool StockPolicies = false;
    };

    /// Starts cupsd in a fresh temporary folder and waits until its socket answers. Sets
    /// CUPS_SERVER for the whole process (before any libcups call of the tests). Throws
    /// std::runtime_error when cupsd does not come up.
    CupsServer();
    explicit CupsServer(const Options& options);
    /// Stops cupsd and removes the folder.
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    QString root() const { return root_; }
    QString socketPath() const { return root_ + "/cups.sock"; }

    /// Makes the three standard queues and sets the colour laser as the default.
    void startStandardQueues();

    /// Adds an enabled queue. ppd: a file in tests/services/ (empty for a raw queue).
    /// outputName: file name under <root>/out for a file: device, or an absolute device URI.
    /// Throws std::runtime_error when lpadmin fails.
    void addQueue(const QString& name, const QString& ppd, const QString& outputName);
    void deleteQueue(const QString& name);
    /// Adds an enabled queue with a PPD given by its full path and any device URI; `options` are
    /// further lpadmin arguments ("-o", "printer-op-policy=authenticated", ...).
    void addQueueWithUri(const QString& name, const QString& ppdPath, const QString& uri,
                         const QStringList& options = {});
    /// Copies a backend program into the private server folder as <serverbin>/backend/<name>
    /// (needs Options::PrivateServerBin). With asRoot, mode 0700: cupsd runs it as root (when
    /// cupsd itself runs as root), as CUPS does for backends that are not world-executable.
    void installBackend(const QString& name, const QString& program, bool asRoot);
    /// Submits a file with lp; returns the job id, -1 when lp refuses (its output in `output`).
    int submit(const QString& queue, const QString& file, const QStringList& lpArgs = {},
               QString* output = nullptr) const;
    /// submit() as another local user (needs root): lp runs with that user's ids and groups, in
    /// a session of its own without a terminal, so that it can never ask for a password.
    int submitAs(const QString& user, const QString& queue, const QString& file,
                 const QStringList& lpArgs = {}, QString* output = nullptr) const;
    /// Sets a queue default, e.g. "copies-default=2" (lpadmin -o).
    void setQueueOption(const QString& name, const QString& option);
    void setDefault(const QString& name);

    /// Path of the file a queue made by addQueue(name, ..., outputName) writes.
    QString outputPath(const QString& outputName) const { return root_ + "/out/" + outputName; }

    /// Every attribute of a job as text (ippAttributeString), keyed by attribute name;
    /// empty when the job is unknown.
    QMap<QString, QString> jobAttributes(int jobId) const;
    /// Every attribute of a queue as text (ippAttributeString), keyed by attribute name, as
    /// Get-Printer-Attributes answers; empty when the queue is unknown.
    QMap<QString, QString> printerAttributes(const QString& queue) const;
    /// Waits until a job has stopped, completed, been cancelled or aborted and returns its
    /// job-state (IPP_JSTATE_*); 0 when the job is unknown or it did not finish in time.
    int waitForJob(int jobId) const;
    /// Ids of every job a queue has seen (active and completed).
    QList<int> jobIds(const QString& queue) const;

    /// The last lines of cupsd's error log, for messages of failed tests.
    QString errorLogTail(int lines = 40) const;
    /// Every line cupsd logged for one job ("[Job N] ..."), its children's messages among them.
    QStringList jobLog(int jobId) const;

private:
    void writeConfig();
    void makeServerBin();
    void waitUntilAnswering();
    void stop();
    int run(const QStringList& args, QString* output) const;

    QString root_;
    pid_t pid_ = -1;
    Options options_;
};

} // namespace tw::test
