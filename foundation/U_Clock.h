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
