#include "services/LocalUser.h"

#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw::test {

namespace {

int spawnAndWait(const QStringList& args, QString* output, const QMap<QString, QString>& env = {})
{
    std::vector<QByteArray> storage;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStorage;
    for (char** e = environ; *e; ++e) {
        const QByteArray kv(*e);
        if (!env.contains(QString::fromLocal8Bit(kv.left(kv.indexOf('=')))))
            envStorage.push_back(kv);
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        envStorage.push_back((it.key() + u'=' + it.value()).toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& s : envStorage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    QTemporaryFile out;
    if (!out.open())
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out.handle(), 1);
    posix_spawn_file_actions_adddup2(&fa, out.handle(), 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) {
        out.seek(0);
        *output = QString::fromLocal8Bit(out.readAll());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool LocalUser::canCreate()
{
    return ::geteuid() == 0 && (::access("/usr/sbin/useradd", X_OK) == 0);
}

LocalUser::LocalUser(const QString& tag)
{
    name_ = QStringLiteral("tw%1%2").arg(tag).arg(::getpid());
    // A leftover of a killed run of the same pid would make useradd fail.
    spawnAndWait({"userdel", name_}, nullptr);
    QString out;
    if (spawnAndWait({"useradd", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin",
                      name_},
                     &out) != 0)
        throw std::runtime_error(("useradd " + name_ + " failed: " + out).toStdString());
    const QByteArray n = name_.toLocal8Bit();
    const passwd* pw = ::getpwnam(n.constData());
    if (!pw) {
        spawnAndWait({"userdel", name_}, nullptr);
        throw std::runtime_error(("useradd made no " + name_).toStdString());
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
}

LocalUser::~LocalUser()
{
    spawnAndWait({"userdel", name_}, nullptr);
}

int LocalUser::run(const QStringList& args, QString* output, const QMap<QString, QString>& env) const
{
    return spawnAndWait(QStringList{"setpriv", "--reuid", QString::number(uid_), "--regid",
                                    QString::number(gid_), "--init-groups", "--"} +
                            args,
                        output, env);
}

} // namespace tw::test
