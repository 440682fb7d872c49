// tw-crash-child FOLDER MODE [ATTACH]: installs the crash reporter with reports in FOLDER, gives
// it custom data and log lines, and dies by MODE: abort, segv, throw, ignored, fpe.
#include "platform/crash/Crash.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

class EIdConnClosedGracefully : public std::runtime_error {
public:
    EIdConnClosedGracefully() : std::runtime_error("Connection Closed Gracefully.") {}
};

namespace {
volatile int* gNull = nullptr;
[[noreturn]] void Die(const char* Mode)
{
    if (!std::strcmp(Mode, "abort"))
        std::abort();
    if (!std::strcmp(Mode, "segv"))
        *gNull = 1;
    if (!std::strcmp(Mode, "throw"))
        throw std::runtime_error("page 3 could not be read");
    if (!std::strcmp(Mode, "ignored"))
        throw EIdConnClosedGracefully();
    std::raise(SIGFPE);
    std::exit(3);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    if (!crash::Install(QString::fromLocal8Bit(argv[1]), QStringLiteral("1.2.3")))
        return 4;
    crash::SetCustomData("Checksum=0000ABCD\nWorking=False\n");
    crash::SetCustomData("Checksum=1234ABCD\nWorking=True\nPrinter=Office\n"); // the newest counts
    crash::SetIgnoredExceptionLog([](const QString& Line) {
        std::fprintf(stdout, "%s\n", Line.toUtf8().constData());
        std::fflush(stdout);
    });
    if (argc > 3)
        crash::SetAttachedFile(QString::fromLocal8Bit(argv[3]));
    // More lines than the in-memory tail keeps: only the newest survive, whole.
    for (int i = 0; i < 3000; ++i)
        crash::AppendLogLine(QByteArray("2026-06-15 12:00:00,000\t\tline ") + QByteArray::number(i)
                             + QByteArray(20, 'x'));
    crash::AppendLogLine("2026-06-15 12:00:01,000\t\tlast line before the crash");
    Die(argv[2]);
}
