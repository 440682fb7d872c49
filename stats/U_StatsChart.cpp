#include "stats/U_StatsChart.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/registry/Registry.h"
#include "stats/U_DailyStats.h"
#include "foundation/U_Text.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// The decimal number at [AFrom, AFrom + ALen) of AName; -1 unless every character is a digit.
int DigitsAt(const QString& AName, int AFrom, int ALen)
{
    int v = 0;
    for (int i = AFrom; i < AFrom + ALen; ++i) {
        if (i >= AName.size() || !AName[i].isDigit() || AName[i].unicode() > 0x7f)
            return -1;
        v = v * 10 + AName[i].digitValue();
    }
    return v;
}

QString Fixed2(double AValue, const QLocale& ALocale)
{
    QLocale l = ALocale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(AValue, 'f', 2);
}

int RoundHalfEven(double AValue) { return int(std::nearbyint(AValue)); }

} // namespace

TStatsCollectionItem& TStatsCollection::GetYear(int AYear)
{
    for (TStatsCollectionItem& item : fItems)
        if (item.fYear == AYear)
            return item;
    fItems.append(TStatsCollectionItem{});
    fItems.last().fYear = AYear;
    return fItems.last();
}

bool ReadDailyStats(TStatsCollection& AStats, QStringList& AYears)
{
    const reg::HKEY cu = reg::HKEY_CURRENT_USER;
    const QString root = QString::fromLatin1(TWPRINTER_KEY) + QLatin1Char('\\')
                         + QLatin1String(STATS_KEY);
    QStringList names;
    {
        reg::Key key;
        if (key.open(cu, root, reg::KEY_READ) != reg::ERROR_SUCCESS)
            return false;
        names = key.subKeyNames();
    }
    names.removeIf([](const QString& n) { return n.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0; });

    for (const QString& name : names) {
        const QString path = root + QLatin1Char('\\') + name;
        {
            reg::Key day;
            if (day.open(cu, path, reg::KEY_READ) != reg::ERROR_SUCCESS)
                continue;
        }
        // yyyy?mm?dd: the separators are not looked at, the numbers must be whole.
        const int year = name.size() == 10 ? DigitsAt(name, 0, 4) : -1;
        const int month = DigitsAt(name, 5, 2);
        const int dayNo = DigitsAt(name, 8, 2);
        if (year < 0 || month < 1 || month > 12 || dayNo < 1 || dayNo > 31) {
            WriteDebugLog(QStringLiteral("ReadDailyStats: key %1 skipped").arg(name));
            continue;
        }
        const QString y = QString::number(year);
        if (!AYears.contains(y))
            AYears << y;
        TStatsCollectionItem& item = AStats.GetYear(year);
        item.fPrinted.At(month, dayNo) = RegReadInteger(cu, path, QStringLiteral("Printed"), 0);
        item.fSaved.At(month, dayNo) = RegReadInteger(cu, path, QStringLiteral("Saved"), 0);
    }
    return true;
}

TStatsChartData BuildStatsChart(const TStatsCollection& AStats, const QDate& AFrom,
                                const QDate& ATo, TStatsViewMode AMode, const QLocale& ALocale)
{
    TStatsChartData out;
    if (!AFrom.isValid() || !ATo.isValid() || AFrom > ATo)
        return out;

    // Every day of the period has its bar (or its share of a week or month bar), whether or not
    // its year holds any day key: a year without keys counts as a year of zeros.
    QHash<int, const TStatsCollectionItem*> years;
    for (const TStatsCollectionItem& item : AStats.Items())
        if (!years.contains(item.fYear))
            years.insert(item.fYear, &item);

    const QString dayPattern = _("%m %d");
    const QString cw = _("CW");
    qint64 p = 0, s = 0;
    int w = 0;
    const auto weekBar = [&] {
        out.Bars.append({cw + QLatin1Char(' ') + QString::number(w) + QLatin1Char(' '), p, s});
        p = 0;
        s = 0;
    };
    const auto monthBar = [&](int AMonth) {
        out.Bars.append({ALocale.monthName(AMonth, QLocale::ShortFormat) + QLatin1Char(' '), p, s});
        p = 0;
        s = 0;
    };

    for (QDate date = AFrom; date <= ATo; date = date.addDays(1)) {
        const int m = date.month();
        const int d = date.day();
        const TStatsCollectionItem* item = years.value(date.year(), nullptr);
        const qint64 printed = item ? item->fPrinted.At(m, d) : 0;
        const qint64 saved = item ? item->fSaved.At(m, d) : 0;
        out.Printed += printed;
        out.Saved += saved;
        switch (AMode) {
        case STATS_DAILY: {
            QString label = dayPattern;
            label.replace(QLatin1String("%m"), ALocale.monthName(m, QLocale::ShortFormat),
                          Qt::CaseInsensitive);
            label.replace(QLatin1String("%d"), QString::number(d), Qt::CaseInsensitive);
            out.Bars.append({label + QLatin1Char(' '), printed, saved});
            break;
        }
        case STATS_WEEKLY: {
            const int week = date.weekNumber();
            if (w == 0)
                w = week;
            if (week != w) {
                weekBar();
                w = week;
            }
            p += printed;
            s += saved;
            break;
        }
        case STATS_MONTHLY:
            p += printed;
            s += saved;
            if (date == ATo || date.addDays(1).month() != m)
                monthBar(m);
            break;
        }
    }
    // The period's last, possibly partial, week.
    if (AMode == STATS_WEEKLY && w != 0)
        weekBar();
    return out;
}

TStatsFigures StatsFigures(qint64 APrinted, qint64 ASaved, int ABars, double ACostPerPage,
                           const QString& ACurrency, const QLocale& ALocale)
{
    TStatsFigures f;
    const qint64 total = APrinted + ASaved;
    f.PrintedVal = QString::number(APrinted);
    f.SavedVal = QString::number(ASaved);
    f.SumVal = QString::number(total);
    f.SumPct = QStringLiteral("(100%)");
    if (total > 0) {
        f.PrintedPct = QStringLiteral("(%1%)").arg(RoundHalfEven(double(APrinted) / double(total) * 100.0));
        f.SavedPct = QStringLiteral("(%1%)").arg(RoundHalfEven(double(ASaved) / double(total) * 100.0));
    }
    // The price is entered in cents; as a binary fraction 0.05 is not quite five cents.
    const double cost = double(std::llround(ACostPerPage * 100.0)) / 100.0;
    const QString sign = QLatin1Char(' ') + ACurrency;
    f.CostSavedVal = Fixed2(double(ASaved) * cost, ALocale) + sign;
    if (ABars > 0) {
        f.PrintedAvgVal = Fixed2(double(APrinted) / ABars, ALocale);
        f.SavedAvgVal = Fixed2(double(ASaved) / ABars, ALocale);
        f.SumAvgVal = Fixed2(double(total) / ABars, ALocale);
        f.CostSavedAvgVal = Fixed2(double(ASaved) / ABars * cost, ALocale) + sign;
    }
    const double grams = double(ASaved) * 10.46;
    f.CO2Val = grams > 1000 ? Fixed2(grams / 1000, ALocale) + QStringLiteral(" kg")
                            : Fixed2(grams, ALocale) + QStringLiteral(" g");
    f.KilogramVal = Fixed2(double(ASaved) * 0.005, ALocale);
    double trees = 0;
    if (ASaved > 0)
        trees = std::max(double(ASaved) / 8333.0, 0.01);
    f.TreesVal = Fixed2(trees, ALocale);
    return f;
}
