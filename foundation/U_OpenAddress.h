#pragma once
// Opening web addresses, files and folders with the desktop, and saying so when nothing opened
// them: xdg-open ends with an error when no browser or file manager is installed, and a click
// that ends in silence leaves the user waiting for a window that never comes.
// Main thread: the reports arrive from the event loop (or at once when nothing could start).

#include <QString>

#include <functional>

/// What a report is handed: a translated text that says what could not be opened and shows
/// the address itself, so the user can open it by hand.
using TOpenReport = std::function<void(const QString& AText)>;

/// The text said when no program opened AAddress (a web address, a file or a folder).
QString OpenFailedText(const QString& AAddress);

/// Opens AAddress with the desktop's handler; AReport gets OpenFailedText when no program
/// opened it. Only http(s) addresses and local paths are opened; anything else is reported.
void OpenAddressOrReport(const QString& AAddress, TOpenReport AReport);

/// Shows AFileName selected in the file manager, else its folder; AReport when neither opened.
void ShowInFileManagerOrReport(const QString& AFileName, TOpenReport AReport);

/// The desktop's printer settings (system-config-printer, GNOME's or KDE's printer panel), else
/// the print server's own web page; AReport when none of them opened.
void OpenPrinterSettingsOrReport(TOpenReport AReport);

/// The address of the print server's own web page ("http://localhost:631/printers/").
QString CupsWebAddress();
