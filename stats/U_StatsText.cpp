#include "stats/U_StatsText.h"

#include <libintl.h>

QString StatsText(const char* Msg)
{
    return QString::fromUtf8(dgettext("twprinter", Msg));
}

QString StatsFormat(const QString& Fmt, const QStringList& Args)
{
    QString out;
    int next = 0;
    for (int i = 0; i < Fmt.size(); ++i) {
        const QChar c = Fmt[i];
        if (c == QLatin1Char('%') && i + 1 < Fmt.size()) {
            const QChar k = Fmt[i + 1];
            if (k == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (k == QLatin1Char('s') || k == QLatin1Char('d')) {
                out += next < Args.size() ? Args[next] : QString();
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
