#pragma once
// The program's one reading of the wall clock. What depends on the date (the day a page is
// counted on, badges, the statistics period, the daily update check, the window's launch time)
// asks here, so a test can hand in any day and time of the year instead of today's.
//
// Threads: any; the clock is meant to be set before the threads that read it start.

#include <QDate>
#include <QDateTime>

#include <functional>

namespace tw {

using TNow = std::function<QDateTime()>;

/// The current local date and time (the handed-in clock when one is set).
QDateTime Now();
/// Now()'s date.
QDate Today();

/// Milliseconds from AFrom to ATo on the local wall clock (negative when ATo is earlier), the
/// way the stored day-count dates (days since 1899-12-30) differ: the day of a daylight-saving
/// change counts 24 hours, not 23 or 25, so "21 days later" is 21 days whatever the season.
/// 0 when either is invalid.
qint64 WallClockMSecsTo(const QDateTime& AFrom, const QDateTime& ATo);

/// Replaces the clock (empty: the system's); returns the one it replaces.
TNow SetNow(TNow ANow);

/// Hands in a clock for as long as it lives, then puts the previous one back, so an early
/// return or a failed assertion cannot leave it set.
class TClockOverride {
public:
    explicit TClockOverride(TNow ANow) : fPrevious(SetNow(std::move(ANow))) {}
    /// A clock that stands still at AAt.
    explicit TClockOverride(const QDateTime& AAt) : TClockOverride(TNow([AAt] { return AAt; })) {}
    ~TClockOverride() { SetNow(std::move(fPrevious)); }
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;

private:
    TNow fPrevious;
};

} // namespace tw
