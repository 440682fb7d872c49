#pragma once
// What the CUPS backend "tallowick" decides about a job before it touches any file: whose job
// it is, whether that is a local user of this machine who may get it, and where it goes. Kept
// apart from the backend's program so that every rule can be tried with a table of cases.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

/// Exit codes of a CUPS backend (what cupsd makes of the job afterwards).
enum class TBackendStatus : int {
    Ok = 0,           ///< the job is done
    Failed = 1,       ///< the job failed; the queue's error policy decides what follows
    AuthRequired = 2,
    Hold = 3,
    Stop = 4,         ///< the queue is stopped (it is not set up right)
    Cancel = 5,       ///< the job is cancelled; it can never succeed
};

/// A user account as the password database gives it.
struct TLocalUser {
    QString Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    QString Home;
};

/// Looks a user up by name; empty when there is no such account.
using TUserLookup = std::function<std::optional<TLocalUser>(const QString& name)>;
/// The password database of this machine (getpwnam_r).
std::optional<TLocalUser> LookupLocalUser(const QString& name);

/// The lowest user id of a login account; system accounts (lp, daemon, nobody) lie below it.
inline constexpr uid_t TW_FIRST_LOGIN_UID = 1000;
/// The id of "nobody" on Debian, never a login account.
inline constexpr uid_t TW_NOBODY_UID = 65534;

/// One job as the backend's command line gives it: job-id user title copies options [file].
struct TBackendJob {
    QString JobId;
    QString User;
    QString Title;
    int Copies = 1;
    QString Options;    ///< "name=value name=value ..." as cupsd passes them
    QString File;       ///< empty: the job comes on standard input
};

struct TBackendDecision {
    TBackendStatus Status = TBackendStatus::Ok;
    QString Reason;     ///< why the job is refused, for cupsd's log (empty when accepted)
    TBackendJob Job;
    TLocalUser User;
    bool Accepted() const { return Reason.isEmpty(); }
};

/// The value of one option of the options argument ("" when absent). Values may be quoted.
QString BackendOption(const QString& options, const QString& name);

/// Whether a job-originating-host-name names this machine (a local socket or loopback).
bool IsLocalOrigin(const QString& host);

/// Who cupsd authenticated for the job's submission, as it tells the backend in its
/// environment: AUTH_USERNAME (empty when the job was not authenticated at all) and AUTH_UID
/// (the client's user id from its socket's peer credentials, when cupsd took them).
struct TBackendAuth {
    QString User;
    std::optional<uid_t> Uid;
};
/// The authentication of the running backend's job (AUTH_USERNAME, AUTH_UID).
TBackendAuth BackendAuthFromEnvironment();

/// Decides about a job from the backend's arguments (without the program name) and who cupsd
/// authenticated for it: refuses a malformed command line, a job nobody authenticated for or
/// whose user is not the authenticated one (the requesting user name is whatever the client
/// claims), an unknown user, a system account, and a job that came from another machine.
/// Nothing of the title or the options is ever used as a path.
TBackendDecision DecideBackendJob(const QStringList& args, const TBackendAuth& auth,
                                  const TUserLookup& lookup);

/// The root of the per-user spool folders: TALLOWICK_SPOOL_DIR when set (absolute), else
/// /var/spool/tallowick. Each user's folder is the root plus the user id.
QString SpoolRoot();
QString UserSpoolFolder(const QString& root, uid_t uid);

/// A file name for a job's files in a spool folder: "job-<id>-<random>", never from its title.
QString JobBaseName(const QString& jobId);
