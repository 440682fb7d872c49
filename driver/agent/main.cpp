// twp-session-agent: started in the user's desktop session by its XDG autostart entry; opens
// every job printed to "Tallowick" in Tallowick Printer. One agent per session.
//
// TALLOWICK_SPOOL_DIR moves the spool folders (as for the backend); TALLOWICK_PROGRAM names the
// program to start (default: twprinter beside the agent).

#include "driver/U_BackendRules.h"
#include "driver/U_SessionAgent.h"

#include "platform/shell/Shell.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const shell::HANDLE mutex = shell::CreateMutex(QStringLiteral("TallowickPrinter.SessionAgent"));
    if (mutex != shell::INVALID_HANDLE_VALUE && shell::GetLastError() == shell::ERROR_ALREADY_EXISTS)
        return 0; // the session has its agent
    QString program = qEnvironmentVariable("TALLOWICK_PROGRAM");
    if (program.isEmpty())
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("twprinter"));
    const QString folder = UserSpoolFolder(SpoolRoot(), ::getuid());
    TSessionAgent agent(folder, program);
    agent.Scan();
    return app.exec();
}
