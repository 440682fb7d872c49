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

TNow SetNow(TNow ANow)
{
    const std::lock_guard<std::mutex> lock(ClockMutex());
    TNow previous = std::move(Clock());
    Clock() = std::move(ANow);
    return previous;
}

} // namespace tw
