#include "foundation/U_Text.h"

#include <QLocale>

#include <libintl.h>

QString TranslateText(const char* Msg)
{
    return QString::fromUtf8(dgettext(TW_TEXT_DOMAIN, Msg));
}

QString TranslatePlural(const char* Singular, const char* Plural, long N)
{
    return QString::fromUtf8(dngettext(TW_TEXT_DOMAIN, Singular, Plural, static_cast<unsigned long>(N)));
}

QString FormatText(const QString& Fmt, const QStringList& Args)
{
    QString out;
    int arg = 0;
    for (int i = 0; i < Fmt.size(); ++i) {
        const QChar c = Fmt.at(i);
        if (c != QLatin1Char('%') || i + 1 >= Fmt.size()) {
            out += c;
            continue;
        }
        int j = i + 1;
        if (Fmt.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        int precision = -1;
        if (Fmt.at(j) == QLatin1Char('.')) {
            int k = j + 1;
            int p = 0;
            while (k < Fmt.size() && Fmt.at(k).isDigit())
                p = p * 10 + Fmt.at(k++).digitValue();
            precision = p;
            j = k;
        }
        if (j < Fmt.size()
            && (Fmt.at(j) == QLatin1Char('s') || Fmt.at(j) == QLatin1Char('d')
                || Fmt.at(j) == QLatin1Char('f'))) {
            QString value = arg < Args.size() ? Args.at(arg) : QString();
            ++arg;
            if (Fmt.at(j) == QLatin1Char('f')) {
                bool ok = false;
                const double d = value.toDouble(&ok);
                if (ok) {
                    // As Delphi's Format: the decimal separator of the user's language, no
                    // thousands separator.
                    QLocale locale;
                    locale.setNumberOptions(QLocale::OmitGroupSeparator);
                    value = locale.toString(d, 'f', precision < 0 ? 2 : precision);
                }
            }
            out += value;
            i = j;
            continue;
        }
        out += c;
    }
    return out;
}
