#pragma once
// A login account of this machine made for one test and removed with it, for what only a second
// local user can show: whose job reaches whose folder, who can read whose files. Making one
// needs root (useradd); tests skip where they cannot.

#include <QMap>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tw::test {

class LocalUser {
public:
    /// Whether this process may make accounts (it runs as root and useradd is there).
    static bool canCreate();

    /// Makes the account "tw<tag><pid>" (no home folder, no login shell) with a user group of its
    /// own. Throws std::runtime_error when useradd fails.
    explicit LocalUser(const QString& tag);
    /// Removes the account and its group (userdel).
    ~LocalUser();
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    QString name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    /// Runs a program as this user (its ids and groups, a session of its own without a terminal,
    /// standard input from /dev/null) with the caller's environment plus `env`, and waits for it.
    /// Returns its exit code (-1 when it could not start or was killed); its output goes into
    /// `output`.
    int run(const QStringList& args, QString* output = nullptr,
            const QMap<QString, QString>& env = {}) const;

private:
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace tw::test
