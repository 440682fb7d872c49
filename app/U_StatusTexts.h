#pragma once
// The job and savings texts of the main window's bottom bar, computed from the page counts.

#include <QColor>
#include <QString>

struct TStatusTexts {
    int Sheets = 0;   ///< sheets one copy takes (two sides per sheet with duplex)
    int Percent = 0;  ///< share of the spooled pages saved
    int Printed = 0;  ///< sheets printed over all copies
    int Saved = 0;    ///< sheets saved over all copies
    QString Header;   ///< "Current Print Job: 12 pages (2 removed)"
    QString Status1;  ///< "Printing: 3 sheets of paper"
    QString Status2;  ///< "You save: 9 sheets (75%)"
    QString TreeResource; ///< "JpgTree1" .. "JpgTree3"
    QColor SavingColor;
};

/// Texts for APages spooled pages of which AActivePages are switched on, APrintSheets sheets at
/// the current pages per sheet, ACopies copies, two-sided when ADuplex. Translated.
TStatusTexts ComputeStatusTexts(int APages, int AActivePages, int APrintSheets, int ACopies,
                                bool ADuplex);

/// Green from 30 % saved, goldenrod from 15 %, indian red below.
QColor SavingColorFor(int APercent);
