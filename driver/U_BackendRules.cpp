#include "driver/U_BackendRules.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cups/cups.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

std::optional<TLocalUser> LookupLocalUser(const QString& name)
{
    const QByteArray n = name.toUtf8();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwnam_r(n.constData(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return std::nullopt;
    TLocalUser u;
    u.Name = QString::fromUtf8(found->pw_name);
    u.Uid = found->pw_uid;
    u.Gid = found->pw_gid;
    u.Home = QString::fromUtf8(found->pw_dir ? found->pw_dir : "");
    return u;
}

QString BackendOption(const QString& options, const QString& name)
{
    const QByteArray text = options.toUtf8();
    cups_option_t* opts = nullptr;
    const int n = cupsParseOptions(text.constData(), 0, &opts);
    const char* v = cupsGetOption(name.toUtf8().constData(), n, opts);
    const QString value = v ? QString::fromUtf8(v) : QString();
    cupsFreeOptions(n, opts);
    return value;
}

bool IsLocalOrigin(const QString& host)
{
    const QString h = host.trimmed().toLower();
    // cupsd names jobs from its local socket "localhost"; loopback addresses are this machine.
    static const QRegularExpression loop4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return h == QLatin1String("localhost") || h == QLatin1String("::1") ||
           h == QLatin1String("[::1]") || h == QLatin1String("localhost.localdomain") ||
           loop4.match(h).hasMatch();
}

TBackendAuth BackendAuthFromEnvironment()
{
    TBackendAuth auth;
    auth.User = qEnvironmentVariable("AUTH_USERNAME");
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    const QString uid = qEnvironmentVariable("AUTH_UID");
    if (digits.match(uid).hasMatch()) {
        bool ok = false;
        const qulonglong v = uid.toULongLong(&ok);
        if (ok && v <= qulonglong(uid_t(-1)))
            auth.Uid = uid_t(v);
    } else if (!uid.isEmpty()) {
        // Present but unreadable: no user id can match it.
        auth.Uid = uid_t(-1);
    }
    return auth;
}

TBackendDecision DecideBackendJob(const QStringList& args, const TBackendAuth& auth,
                                  const TUserLookup& lookup)
{
    TBackendDecision d;
    auto refuse = [&d](TBackendStatus status, const QString& reason) {
        d.Status = status;
        d.Reason = reason;
        return d;
    };
    if (args.size() != 5 && args.size() != 6)
        return refuse(TBackendStatus::Failed,
                      QStringLiteral("usage: tallowick job-id user title copies options [file]"));
    TBackendJob& job = d.Job;
    job.JobId = args[0];
    job.User = args[1];
    job.Title = args[2];
    job.Options = args[4];
    if (args.size() == 6)
        job.File = args[5];
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,9}$"));
    if (!digits.match(job.JobId).hasMatch())
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("invalid job id \"%1\"").arg(job.JobId.left(40)));
    bool ok = false;
    job.Copies = args[3].toInt(&ok);
    if (!ok || job.Copies < 1)
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("invalid number of copies \"%1\"").arg(args[3].left(40)));
    if (job.User.isEmpty())
        return refuse(TBackendStatus::Cancel, QStringLiteral("the job names no user"));
    const QString origin = BackendOption(job.Options, QStringLiteral("job-originating-host-name"));
    if (!IsLocalOrigin(origin)) {
        return refuse(TBackendStatus::Cancel,
                      origin.isEmpty()
                          ? QStringLiteral("the job does not say where it came from; only jobs "
                                           "of this machine's users are taken")
                          : QStringLiteral("job of \"%1\" came from %2; only jobs of this "
                                           "machine's users are taken")
                                .arg(job.User.left(64), origin.left(128)));
    }
    // Without authentication the user name is what the client put into its request: anybody
    // could have a job written into anybody's folder. The queue is made so that cupsd
    // authenticates every submission (local clients by their socket's peer credentials).
    if (auth.User.isEmpty())
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("the job of \"%1\" was not authenticated; the queue must "
                                     "require authentication (lpadmin -o "
                                     "printer-op-policy=authenticated)")
                          .arg(job.User.left(64)));
    if (auth.User != job.User)
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("the job names \"%1\" but was submitted by \"%2\"")
                          .arg(job.User.left(64), auth.User.left(64)));
    const std::optional<TLocalUser> user = lookup ? lookup(job.User) : std::nullopt;
    if (!user)
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("\"%1\" is no user of this machine").arg(job.User.left(64)));
    if (auth.Uid && *auth.Uid != user->Uid)
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("the job of \"%1\" came from user id %2, not from %3")
                          .arg(job.User.left(64))
                          .arg(qulonglong(*auth.Uid))
                          .arg(qulonglong(user->Uid)));
    // Root prints from its own desktop too; other ids below the first login id are services.
    if (user->Uid != 0 && (user->Uid < TW_FIRST_LOGIN_UID || user->Uid == TW_NOBODY_UID))
        return refuse(TBackendStatus::Cancel,
                      QStringLiteral("\"%1\" is a system account, not a login user")
                          .arg(user->Name.left(64)));
    d.User = *user;
    return d;
}

QString SpoolRoot()
{
    const QString env = qEnvironmentVariable("TALLOWICK_SPOOL_DIR");
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return QDir::cleanPath(env);
    return QStringLiteral("/var/spool/tallowick");
}

QString UserSpoolFolder(const QString& root, uid_t uid)
{
    return QDir::cleanPath(root) + u'/' + QString::number(uid);
}

QString JobBaseName(const QString& jobId)
{
    return QStringLiteral("job-%1-%2")
        .arg(jobId)
        .arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
}
