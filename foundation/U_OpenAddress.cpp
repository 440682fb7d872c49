#include "foundation/U_OpenAddress.h"

#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_Text.h"
#include "platform/shell/FileManager.h"
#include "platform/shell/Shell.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

bool isWebAddress(const QString& AAddress)
{
    return AAddress.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
           || AAddress.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

bool desktopIs(const char* AName)
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String(AName), Qt::CaseInsensitive);
}

} // namespace

QString OpenFailedText(const QString& AAddress)
{
    if (isWebAddress(AAddress))
        return FormatText(_("No web browser could be opened.\n\nOpen this address in your "
                            "browser:\n%s"),
                          {AAddress});
    if (QFileInfo(AAddress).isDir())
        return FormatText(_("No file manager could be opened.\n\nThe folder is:\n%s"),
                          {AAddress});
    return FormatText(_("No program could be found to open \"%s\"."), {AAddress});
}

void OpenAddressOrReport(const QString& AAddress, TOpenReport AReport)
{
    auto report = [AAddress, AReport] {
        WriteDebugLog(QStringLiteral("Nothing opened ") + AAddress);
        if (AReport)
            AReport(OpenFailedText(AAddress));
    };
    // A link's host may come from a setting: only web addresses and our own files are opened.
    if (!isWebAddress(AAddress) && !AAddress.startsWith(QLatin1Char('/'))) {
        report();
        return;
    }
    shell::OpenDocumentOrReport(AAddress, report);
}

void ShowInFileManagerOrReport(const QString& AFileName, TOpenReport AReport)
{
    const bool asked = shell::ShowItemInFolder(AFileName, [AReport](const QString& AFolder) {
        OpenAddressOrReport(AFolder, AReport);
        return true;
    });
    if (!asked)
        OpenAddressOrReport(QFileInfo(AFileName).absolutePath(), AReport);
}

QString CupsWebAddress()
{
    // The local server's page; a remote CUPS_SERVER is administered where it runs.
    return QStringLiteral("http://localhost:631/printers/");
}

void OpenPrinterSettingsOrReport(TOpenReport AReport)
{
    struct TTool {
        const char* Program;
        QStringList Args;
        const char* Desktop; // nullptr: any desktop
    };
    const TTool tools[] = {
        {"system-config-printer", {}, nullptr},
        {"gnome-control-center", {QStringLiteral("printers")}, "GNOME"},
        {"kcmshell6", {QStringLiteral("kcm_printer_manager")}, "KDE"},
        {"kcmshell5", {QStringLiteral("kcm_printer_manager")}, "KDE"},
    };
    for (const TTool& t : tools) {
        if (t.Desktop && !desktopIs(t.Desktop))
            continue;
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(t.Program));
        if (!program.isEmpty() && shell::StartProgram(program, t.Args)) {
            WriteDebugLog(QStringLiteral("Printer settings: ") + program);
            return;
        }
    }
    OpenAddressOrReport(CupsWebAddress(), AReport);
}
