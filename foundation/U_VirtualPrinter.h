#pragma once
// What the program relies on from the virtual printer's own side (the driver that spools each
// print job into a job file and EMF pages and starts the program), and what it gives back.

#include <QString>

/// The name under which the virtual printer is installed.
inline constexpr const char* TW_PRINTER_NAME = "Tallowick";

/// The instance mutex every process of the program creates (the single-instance rule); the
/// printer's side looks at it to know whether a window takes hand-overs.
inline constexpr const char* TW_INSTANCE_MUTEX = "LUME_TallowickPrinter";

/// Whether PrinterName is the program's own printer: exactly "Tallowick" (any case), or a name
/// containing "\Tallowick" (the same printer reached through the network). Such a printer is
/// never offered as an output target.
bool IsOwnPrinterName(const QString& PrinterName);

/// The folder of the spooled job and page files, from the environment variable VPD_TEMP the
/// driver's side sets for the program; empty when it is not set.
QString GetSpoolTempFolder();

/// Whether Path lies inside Folder (both made absolute and cleaned; links of existing parts
/// resolved), so that "/spool/../etc/x" or "/spool2/x" never count as inside "/spool".
/// Compared case-sensitively, as Linux file names are. False when either is empty.
bool IsPathInsideFolder(const QString& Path, const QString& Folder);

/// The answer to the driver's side after a job whose page count and EMF count disagree: the
/// current user's "EMF: Enabled" is set on when it reads as off.
void ReportEmfCountMismatch();
