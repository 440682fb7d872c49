#include "platform/shell/Modules.h"

#include <QFile>

namespace shell {

QStringList EnumProcessModules()
{
    QStringList modules;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return modules;
    // Lines: address perms offset dev inode [path]; only mapped files carry a path.
    while (!maps.atEnd()) {
        const QString line = QString::fromLocal8Bit(maps.readLine()).trimmed();
        const int slash = line.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString path = line.mid(slash);
        const QString name = path.section(QLatin1Char('/'), -1);
        if (!name.isEmpty() && !modules.contains(name))
            modules << name;
    }
    return modules;
}

bool IsModuleLoaded(const QString& ModuleName)
{
    for (const QString& m : EnumProcessModules())
        if (m.compare(ModuleName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace shell
