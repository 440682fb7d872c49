#pragma once
// Start-up shared by the fuzz targets: a private home (registry, temporary and data folders in
// a fresh folder under /dev/shm, so the settings writes of the job reader cost no disk sync),
// Qt's offscreen platform and one application object for the whole run.

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace twfuzz {

inline void SetUpProcess(int* argc, char*** argv)
{
    static QTemporaryDir home(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/twfuzz-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/twfuzz-XXXXXX"));
    const QString root = home.path();
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "registry"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    const auto put = [&](const char* name, const char* sub) {
        ::setenv(name, (root + QLatin1Char('/') + QLatin1String(sub)).toLocal8Bit().constData(), 1);
    };
    put("HOME", "home");
    put("XDG_CONFIG_HOME", "config");
    put("XDG_DATA_HOME", "data");
    put("XDG_CACHE_HOME", "cache");
    put("XDG_RUNTIME_DIR", "runtime");
    put("TMPDIR", "tmp");
    put("TALLOWICK_REGISTRY_DIR", "registry");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's own warnings about odd input would flood the fuzzer's output.
    ::setenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false", 1);
    static QGuiApplication app(*argc, *argv);
}

} // namespace twfuzz
