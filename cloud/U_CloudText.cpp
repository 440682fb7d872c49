#include "cloud/U_CloudText.h"

#include <libintl.h>

QString CloudText(const char* Msg)
{
    return QString::fromUtf8(dgettext("twprinter", Msg));
}

QString CloudFormat(const QString& Fmt, const QStringList& Args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < Fmt.size(); ++i) {
        const QChar c = Fmt[i];
        if (c == '%' && i + 1 < Fmt.size()) {
            const QChar k = Fmt[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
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
