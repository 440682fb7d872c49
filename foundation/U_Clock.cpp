#include "foundation/U_Clock.h"

#include <mutex>

namespace tw {
namespace {

std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}

TNow& Clock()
{
    static TNow clock;
    return clock;
}

} // namespace

QDateTime Now()
{
    TNow clock;
    {
        const std::lock_guard<std::mutex> lock(ClockMutex());
        clock = Clock();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QDate Today() { return Now().date(); }

qint64 WallClockMSecsTo(const QDateTime& AFrom, const QDateTime& ATo)
{
    if (!AFrom.isValid() || !ATo.isValid())
        return 0;
    const QDateTime from = AFrom.toLocalTime(), to = ATo.toLocalTime();
    return from.date().daysTo(to.date()) * qint64(24 * 3600 * 1000)
           + (to.time().msecsSinceStartOfDay() - from.time().msecsSinceStartOfDay());
}

TNow SetNow(TNow ANow)
{
    const std::lock_guard<std::mutex> lock(ClockMutex());
    TNow previous = std::move(Clock());
    Clock() = std::move(ANow);
    return previous;
}

} // namespace tw
