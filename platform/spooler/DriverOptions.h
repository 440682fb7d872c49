#pragma once
// The further options of a queue, beyond what the settings block has fields for: read from the
// queue's PPD (what `lpoptions -p QUEUE -l` lists), or from its IPP attributes when it has none.
// Internal to the spooler layer.

#include "platform/spooler/Printers.h"

#include <cups/cups.h>

namespace spooler {

/// Fills caps.driverOptions for the destination. Options that the block's own fields cover
/// (paper size and region, paper source, two-sided printing, colour, collation) are left out.
/// Any thread; uses the caller's connection.
void ReadDriverOptions(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, PrinterCaps& caps);

/// The block's driver part kept to what the printer offers: known options with known values,
/// each once, none that equals the default.
std::vector<std::pair<QString, QString>> ValidDriverExtra(
    const PrinterCaps& caps, const std::vector<std::pair<QString, QString>>& extra);

} // namespace spooler
