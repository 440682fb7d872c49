#include "support/TestEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>

namespace tw::test {

namespace {
QString g_root;
QString g_registry;
int g_registryCount = 0;

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}
} // namespace

TestHome::TestHome() : dir_(QDir::tempPath() + "/tw-test-XXXXXX")
{
    g_root = dir_.path();
    const QStringList subs = {"home", "config", "data", "cache", "runtime", "tmp", "registry"};
    for (const QString& s : subs)
        QDir().mkpath(g_root + "/" + s);
    QFile::setPermissions(g_root + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", g_root + "/home");
    setEnv("XDG_CONFIG_HOME", g_root + "/config");
    setEnv("XDG_DATA_HOME", g_root + "/data");
    setEnv("XDG_CACHE_HOME", g_root + "/cache");
    setEnv("XDG_RUNTIME_DIR", g_root + "/runtime");
    setEnv("TMPDIR", g_root + "/tmp");
    freshRegistry();
}

void TestHome::freshRegistry()
{
    // A new folder rather than deleting the old files: the registry layer keeps one connection
    // per file and thread, and a new path is a new store for every one of them.
    g_registry = QStringLiteral("%1/registry/%2").arg(g_root).arg(++g_registryCount);
    QDir().mkpath(g_registry);
    setEnv("TALLOWICK_REGISTRY_DIR", g_registry);
}

QString TestHome::registryDir() { return g_registry; }

TestHome::~TestHome() = default;

QString TestHome::root() { return g_root; }

QString binPath(const QString& name)
{
    const QByteArray env = qgetenv("TW_BIN_DIR");
    const QString dir = env.isEmpty() ? QStringLiteral(TW_BIN_DIR) : QString::fromLocal8Bit(env);
    return dir + "/" + name;
}

QString corpusDir()
{
    const QByteArray env = qgetenv("TW_CORPUS_DIR");
    return env.isEmpty() ? QStringLiteral(TW_CORPUS_DIR) : QString::fromLocal8Bit(env);
}

QString sourceDir() { return QStringLiteral(TW_SOURCE_DIR); }

} // namespace tw::test
