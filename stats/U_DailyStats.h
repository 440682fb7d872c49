#pragma once
// The page counters of every output: all-time totals, totals since the last reset and one pair
// per calendar day, kept in the registry under the product key's "Stats" subkey.
//
// Several instances of the program may count at once: each read-modify-write of the stored
// counters runs under a lock shared by the user's processes, so no page is lost.
//
// Threads: main thread (one TDailyStats per main window).

#include "foundation/U_Clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <utility>

/// The current local time; tests replace it to count "across midnight".
using TStatsClock = std::function<QDateTime()>;

/// Registry layout under the product key (current user).
inline constexpr const char* STATS_KEY = "Stats";
inline constexpr const char* STATS_LAST_KEY = "Stats\\Last";

class TDailyStats {
public:
    /// Clock empty = the system's local time.
    explicit TDailyStats(TStatsClock Clock = {});

    /// Mirrors of the stored totals; zero until loaded.
    int fGlobalPrinted = 0; // Stats\Printed
    int fGlobalSaved = 0;   // Stats\Saved
    int fLastPrinted = 0;   // Stats\Last\Printed
    int fLastSaved = 0;     // Stats\Last\Saved

    /// Called by ShowTotals; the main window sets its bottom-bar texts and colour from
    /// TotalPrintedText, TotalSavedText and SavingRate. May be empty.
    std::function<void()> OnShowTotals;

    /// Adds the counts to the all-time, since-reset and today's counters (today from the clock),
    /// re-reading the stored totals first so that another instance's counts are kept; then
    /// ShowTotals. A stored value of the wrong type counts as 0 (the registry readers log it).
    void AddDailyStats(int APrinted, int ASaved);

    /// After a print: logs "UpdateTotalStats" and adds the page list's PrintCount as printed
    /// and its SaveCount as saved pages.
    void UpdateTotalStats(int PrintCount, int SaveCount);

    /// Stats\StartDate, written with ANow (or the clock's now when ANow is invalid) when it is
    /// still 0; returns the value in effect.
    QDateTime WriteStartDate(const QDateTime& ANow = {});

    /// Reads the four totals into the fields; ShowTotals when AShow.
    void LoadTotalStats(bool AShow);

    void ShowTotals();

    /// The saving rate since the last reset, 0..100: the saved share of printed plus saved pages
    /// rounded to the nearest integer, halves to the even neighbour (100 when pages were saved
    /// and none printed); 0 when nothing was counted.
    int SavingRate() const;
    /// "Printed: %d" and "Saved: %d (%d%%)" (translated parts) for the bottom bar.
    QString TotalPrintedText() const;
    QString TotalSavedText() const;

    /// The reset the user confirmed: deletes Stats\Last with its values. Only when that worked
    /// are the since-reset fields zeroed and ShowTotals run; returns whether it worked.
    bool ResetStats();

    /// "Stats\yyyy_mm_dd" for a day (underscores, always two-digit month and day).
    static QString DayKey(const QDate& Day);

    QDateTime Now() const { return fClock ? fClock() : tw::Now(); }
    /// Replaces the clock (empty = the system's local time again).
    void SetClock(TStatsClock AClock) { fClock = std::move(AClock); }

private:
    TStatsClock fClock;
};

/// The installation identifier under the product key's "UUID" value, created once (upper-case
/// GUID text without braces); an existing value is used trimmed and not rewritten. When one is
/// at hand, queues the usage event "UUID" (label the identifier, value PageCount) and flushes
/// the queue. Returns the identifier, empty when none could be made.
QString CreateUuid(int PageCount);

/// The GUID text form of the identifier: 8-4-4-4-12 upper-case hex digits, no braces.
QString FormatUuid(quint32 Data1, quint16 Data2, quint16 Data3, const quint8 (&Data4)[8]);
