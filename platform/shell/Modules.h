#pragma once
// Modules loaded into the own process (Toolhelp's module snapshot in its place): the shared
// objects mapped into this process, from /proc/self/maps.

#include <QString>
#include <QStringList>

namespace shell {

/// File names (without folder) of the shared objects mapped into this process, each once.
/// Empty when the map cannot be read.
QStringList EnumProcessModules();

/// Whether a module of that file name is loaded (ASCII letters compared without regard to case).
bool IsModuleLoaded(const QString& ModuleName);

} // namespace shell
