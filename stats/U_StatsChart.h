#pragma once
// The statistics window's data: the day counters of every year read from the registry, and the
// bars and figures of a period by day, by ISO week or by month. Kept apart from the window so
// that the arithmetic can be checked without one.
//
// Threads: main thread.

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>

/// One counter per month and day (1-based through At); impossible days stay 0.
struct TPrintStats {
    std::array<std::array<qint32, 31>, 12> Days{};
    qint32& At(int AMonth, int ADay) { return Days[AMonth - 1][ADay - 1]; }
    qint32 At(int AMonth, int ADay) const { return Days[AMonth - 1][ADay - 1]; }
};

/// One year's counters.
struct TStatsCollectionItem {
    int fYear = 0;
    TPrintStats fPrinted;
    TPrintStats fSaved;
};

/// One item per year, in the order the years were first met.
class TStatsCollection {
public:
    /// The item of AYear; a new, empty one is added when there is none.
    TStatsCollectionItem& GetYear(int AYear);
    const QList<TStatsCollectionItem>& Items() const { return fItems; }
    int Count() const { return int(fItems.size()); }

private:
    QList<TStatsCollectionItem> fItems;
};

/// Reads every day key under Stats (Stats\yyyy_mm_dd with Printed and Saved) into AStats and
/// the years met into AYears (text, first-met order). A name that is not a date of digits with
/// two separators, or names an impossible month or day, is skipped. False when the Stats key
/// cannot be opened (nothing was ever counted).
bool ReadDailyStats(TStatsCollection& AStats, QStringList& AYears);

/// Chart modes, the positions of the view box.
enum TStatsViewMode { STATS_DAILY = 0, STATS_WEEKLY = 1, STATS_MONTHLY = 2 };

struct TStatsBar {
    QString Label;
    qint64 Printed = 0;
    qint64 Saved = 0;
};

/// The bars of a period and its sums.
struct TStatsChartData {
    QList<TStatsBar> Bars;
    qint64 Printed = 0; // P
    qint64 Saved = 0;   // S
};

/// The bars from AFrom to ATo (both days included) in AMode: one per day, ISO week or month
/// the period touches, zeros included, whether or not a year holds any day key.
TStatsChartData BuildStatsChart(const TStatsCollection& AStats, const QDate& AFrom,
                                const QDate& ATo, TStatsViewMode AMode,
                                const QLocale& ALocale = QLocale());

/// The figure texts under the chart. Empty texts are left as they are shown (the shares when
/// nothing was counted, the averages when there is no bar).
struct TStatsFigures {
    QString PrintedVal, SavedVal, SumVal;
    QString PrintedPct, SavedPct, SumPct;
    QString PrintedAvgVal, SavedAvgVal, SumAvgVal;
    QString CostSavedVal, CostSavedAvgVal;
    QString CO2Val, KilogramVal, TreesVal;
};

/// The figures of P printed and S saved pages over ABars bars at ACostPerPage in the currency
/// ACurrency ("€" or "$"); numbers with two decimals and ALocale's decimal separator.
TStatsFigures StatsFigures(qint64 APrinted, qint64 ASaved, int ABars, double ACostPerPage,
                           const QString& ACurrency, const QLocale& ALocale = QLocale());
