// riruro: the PDF converter of the program's "Save PDF" path. Usage: riruro JOBFILE
// See Converter.h for what it reads, writes and returns.

#include "Converter.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Text needs fonts, not a screen; the converter is always started hidden.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        std::fputs("usage: riruro JOBFILE\n", stderr);
        return ceUsage;
    }
    QString message;
    const TConverterExit code = ConvertJobFile(args.front(), message);
    if (!message.isEmpty())
        std::fprintf(stderr, "riruro: %s\n", qPrintable(message));
    return code;
}
