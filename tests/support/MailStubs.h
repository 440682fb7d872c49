#pragma once
// Stand-ins for the desktop's mail programs: xdg-email, thunderbird and xdg-mime as small
// scripts in a folder of their own that becomes the whole PATH, each writing the arguments it
// was started with (NUL-separated) to a file the test reads back.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace tw::test {

class MailStubs {
public:
    MailStubs() : fSavedPath(qgetenv("PATH")) { qputenv("PATH", fDir.path().toUtf8()); }
    ~MailStubs()
    {
        qputenv("PATH", fSavedPath);
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                      + "/thunderbird.desktop");
    }

    /// A program of that name that records its arguments and exits with AExitCode.
    void add(const QString& AName, int AExitCode = 0)
    {
        // Written aside and moved into place, so a reader never sees half a list (a program
        // started detached may still be writing when the test looks).
        write(AName, QStringLiteral("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1.part'\n"
                                    "/bin/mv '%1.part' '%1.args'\n"
                                    "exit %2\n")
                         .arg(path(AName))
                         .arg(AExitCode));
    }

    /// xdg-mime answering AHandler for the mailto: handler, and that handler's desktop entry
    /// starting AExec.
    void setMailHandler(const QString& AHandler, const QString& AExec)
    {
        write(QStringLiteral("xdg-mime"), QStringLiteral("echo '%1'\n").arg(AHandler));
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir().mkpath(apps);
        QFile f(apps + "/" + AHandler);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Mail\nExec=%1\n")
                        .arg(AExec)
                        .toUtf8());
    }

    QString path(const QString& AName) const { return fDir.filePath(AName); }

    /// The arguments AName was last started with; waits for a program started detached.
    /// Empty when it never ran.
    QStringList args(const QString& AName, int AWaitMs = 60000) const
    {
        const QString file = path(AName) + ".args";
        (void)QTest::qWaitFor([&] { return QFile::exists(file); }, AWaitMs);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& a : f.readAll().split('\0'))
            out << QString::fromUtf8(a);
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    bool ran(const QString& AName) const { return QFile::exists(path(AName) + ".args"); }

private:
    void write(const QString& AName, const QString& ABody)
    {
        QFile f(path(AName));
        if (f.open(QIODevice::WriteOnly))
            f.write(("#!/bin/sh\n" + ABody).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir fDir;
    QByteArray fSavedPath;
};

} // namespace tw::test
