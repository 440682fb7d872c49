#include "stats/U_AfterPrint.h"

#include "foundation/U_TWPrinterCommon.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include <cmath>

QList<TPrintEvent> PrintEvents(const TPrintOutcome& P)
{
    const QString duplex = !P.DuplexAvailable ? QStringLiteral("unsupported")
                           : P.DuplexOn       ? QStringLiteral("on")
                                              : QStringLiteral("off");
    return {
        {"OutputKind", "Printer", P.PrintCount},
        {"PrinterName", P.PrinterName, P.PrintCount},
        {"PagesPerSheet", QString::number(P.PagesPerSheet), P.PagesPerSheet},
        {"InputPages", QString::number(P.PageCount), P.PageCount},
        {"SavedPages", QString::number(P.SaveCount), P.SaveCount},
        {"UsageStats", "TotalPages", P.PageCount},
        {"UsageStats", "SavedPages", P.SaveCount},
        {"Duplex", duplex, P.PrintCount},
        {"InkUsage", QString::number(P.InkLevel) + QLatin1Char('%'), P.PrintCount},
        {"Grayscale", P.Grayscale ? QStringLiteral("on") : QStringLiteral("off"), P.PrintCount},
    };
}

bool MoneySavedAtLeast(int SavedPages, double CostPerPage, int Amount)
{
    // The price is entered in steps of a cent; as a binary fraction 0.08 is slightly less
    // than 8 cents, and 125 x 0.08 would fall short of 10.
    const qint64 cents = std::llround(CostPerPage * 100.0);
    return qint64(SavedPages) * cents >= qint64(Amount) * 100;
}

QList<EBadge> PrintBadgesDue(const TPrintOutcome& P, int GlobalSaved, const QDate& Today)
{
    QList<EBadge> due;
    if (P.PrintCount < P.PageCount)
        due << BADGE_FIRST_PAGE;
    if (GlobalSaved >= 50)
        due << BADGE_50_PAGES;
    if (GlobalSaved >= 100)
        due << BADGE_100_PAGES;
    if (GlobalSaved >= 200)
        due << BADGE_200_PAGES;
    if (GlobalSaved >= 500)
        due << BADGE_500_PAGES;
    if (P.DuplexAvailable && P.DuplexOn && P.PrintCount > 1)
        due << BADGE_DUPLEX;
    const QString mmdd = Today.toString(QStringLiteral("MM-dd"));
    if (P.BadgeXmas && (mmdd == QLatin1String("12-24") || mmdd == QLatin1String("12-25")))
        due << BADGE_XMAS;
    if (mmdd == QLatin1String("01-01"))
        due << BADGE_NEWYEAR;
    if (MoneySavedAtLeast(GlobalSaved, P.CostPerPage, 10))
        due << BADGE_SAVER_10;
    if (MoneySavedAtLeast(GlobalSaved, P.CostPerPage, 25))
        due << BADGE_SAVER_25;
    if (MoneySavedAtLeast(GlobalSaved, P.CostPerPage, 50))
        due << BADGE_SAVER_50;
    return due;
}

TAfterPrint::TAfterPrint(TDailyStats& Stats, TBadgeAwards& Badges)
    : fStats(Stats), fBadges(Badges), fAlive(std::make_shared<int>(0))
{
}

TAfterPrint::~TAfterPrint() = default;

bool TAfterPrint::CollectPrintStats(const TPrintOutcome& Print)
{
    if (!Print.Completed || Print.Cancelled) {
        // Nothing reached the paper as asked: counting it would credit savings that were never
        // made and award badges for them.
        WriteDebugLog(QStringLiteral("Collect stats: print not completed, not counted"));
        fAutoClose = false;
        if (UpdateStatusTexts)
            UpdateStatusTexts();
        return false;
    }

    fStats.UpdateTotalStats(Print.PrintCount, Print.SaveCount);

    WriteDebugLog(QStringLiteral("Collect stats"));
    for (const TPrintEvent& e : PrintEvents(Print))
        TrackEvent(e.Action, e.Label, e.Value);

    for (EBadge b : PrintBadgesDue(Print, fStats.fGlobalSaved, fStats.Now().date()))
        fBadges.AwardBadge(b);

    CloseAfterPrint(Print.CloseAfterPrint);
    if (!Print.CloseAfterPrint && UpdateStatusTexts)
        UpdateStatusTexts();
    return true;
}

void TAfterPrint::CloseAfterPrint(bool CloseTicked)
{
    fAutoClose = CloseTicked;
    if (!fAutoClose)
        return;
    // Without queued events FlushStats starts no sender, whose end would never come: close now.
    if (GetStatsEnabled() && PendingStatsCount() > 0) {
        // The handler outlives this call (it stays set for later senders); it must neither
        // touch a destroyed object nor close a window that a later print asked to keep.
        std::weak_ptr<int> alive = fAlive;
        SetStatsOnTerminate([this, alive](QObject*) {
            if (alive.lock() && fAutoClose && CloseOrHide)
                CloseOrHide();
        });
        FlushStats();
    } else if (CloseOrHide) {
        CloseOrHide();
    }
}
