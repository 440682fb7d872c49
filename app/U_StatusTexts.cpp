#include "app/U_StatusTexts.h"

#include "app/U_Translate.h"

#include <cmath>
#include <cstdlib>

QColor SavingColorFor(int APercent)
{
    if (APercent >= 30)
        return QColor::fromRgba(0xFF008000);
    if (APercent >= 15)
        return QColor::fromRgba(0xFFDAA520);
    return QColor::fromRgba(0xFFCD5C5C);
}

TStatusTexts ComputeStatusTexts(int APages, int AActivePages, int APrintSheets, int ACopies,
                                bool ADuplex)
{
    TStatusTexts t;
    t.Sheets = ADuplex ? APrintSheets / 2 + APrintSheets % 2 : APrintSheets;
    if (APages > 0)
        // Halves round to even, as the counters always did.
        t.Percent = 100 - int(std::nearbyint(double(t.Sheets) / APages * 100.0));
    t.Printed = ACopies * t.Sheets;
    t.Saved = ACopies * std::abs(APages - t.Sheets);

    t.Header = _("Current Print Job") + QStringLiteral(": ")
               + FormatText(_n("%d page", "%d pages", APages), {QString::number(APages)});
    if (AActivePages < APages)
        t.Header += QStringLiteral(" (")
                    + FormatText(_("%d removed"), {QString::number(APages - AActivePages)})
                    + QLatin1Char(')');
    t.Status1 = _("Printing:") + QLatin1Char(' ')
                + FormatText(_n("%d sheet of paper", "%d sheets of paper", t.Printed),
                             {QString::number(t.Printed)});
    t.Status2 = _("You save:") + QLatin1Char(' ')
                + FormatText(_n("%d sheet", "%d sheets", t.Saved) + QStringLiteral(" (%d%%)"),
                             {QString::number(t.Saved), QString::number(t.Percent)});
    t.TreeResource = t.Percent >= 30   ? QStringLiteral("JpgTree3")
                     : t.Percent < 15 ? QStringLiteral("JpgTree1")
                                      : QStringLiteral("JpgTree2");
    t.SavingColor = SavingColorFor(t.Percent);
    return t;
}
