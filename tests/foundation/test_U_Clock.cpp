// The program's clock: handed-in clocks nest and are put back, and wall-clock differences count
// a day with a daylight-saving change as a whole day.
#include "foundation/U_Clock.h"
#include "support/Guards.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr qint64 kDay = 24LL * 3600 * 1000;

// The process runs in Berlin's zone while it lives (local times below are Berlin's).
struct BerlinZone {
    struct ReadZone {
        ~ReadZone() { ::tzset(); } // after TZ is put back
    } readZone;
    tw::test::TEnvGuard zone{"TZ", QByteArray("Europe/Berlin")};
    BerlinZone() { ::tzset(); }
};

} // namespace

TEST(Clock, HandedInClocksNestAndArePutBack)
{
    const QDateTime a(QDate(2027, 1, 1), QTime(0, 0, 30)), b(QDate(2028, 2, 29), QTime(12, 0));
    const QDateTime before = tw::Now();
    {
        const tw::TClockOverride outer(a);
        EXPECT_EQ(tw::Now(), a);
        EXPECT_EQ(tw::Today(), QDate(2027, 1, 1));
        {
            const tw::TClockOverride inner(b);
            EXPECT_EQ(tw::Today(), QDate(2028, 2, 29));
        }
        EXPECT_EQ(tw::Now(), a);
    }
    // The system's clock again: no later than now, no earlier than before the handed-in ones.
    const QDateTime after = tw::Now();
    EXPECT_GE(after, before);
    EXPECT_LE(after, QDateTime::currentDateTime());
}

TEST(Clock, WallClockDifferencesCountWholeDaysAcrossSummerTime)
{
    const BerlinZone berlin;
    ASSERT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200)
        << "the local zone did not follow TZ";
    const struct {
        QDateTime from, to;
        qint64 msecs; // on the wall clock
        qint64 real;  // as the clock on the wall of UTC runs
    } rows[] = {
        // Clocks go forward at 2:00 on 29 March 2026: that day has 23 hours.
        {{QDate(2026, 3, 28), QTime(12, 0)}, {QDate(2026, 3, 29), QTime(12, 0)}, kDay, kDay - 3600000},
        {{QDate(2026, 3, 20), QTime(12, 0)}, {QDate(2026, 4, 10), QTime(12, 0)}, 21 * kDay,
         21 * kDay - 3600000},
        // Back at 3:00 on 25 October 2026: 25 hours.
        {{QDate(2026, 10, 24), QTime(12, 0)}, {QDate(2026, 10, 25), QTime(12, 0)}, kDay, kDay + 3600000},
        {{QDate(2026, 10, 25), QTime(12, 0)}, {QDate(2026, 10, 24), QTime(12, 0)}, -kDay, -kDay - 3600000},
        // No change between: both counts agree.
        {{QDate(2027, 2, 28), QTime(23, 59)}, {QDate(2027, 3, 1), QTime(0, 1)}, 120000, 120000},
        {{QDate(2026, 12, 31), QTime(23, 59)}, {QDate(2027, 1, 1), QTime(0, 0)}, 60000, 60000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.from.toString(Qt::ISODate).toStdString() + " to "
                     + r.to.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(r.from.msecsTo(r.to), r.real);
        EXPECT_EQ(tw::WallClockMSecsTo(r.from, r.to), r.msecs);
    }
    // The same moment given in another zone is read on the local wall clock.
    const QDateTime utc(QDate(2026, 3, 29), QTime(10, 0), QTimeZone::utc()); // 12:00 in Berlin
    EXPECT_EQ(tw::WallClockMSecsTo(QDateTime(QDate(2026, 3, 28), QTime(12, 0)), utc), kDay);
    EXPECT_EQ(tw::WallClockMSecsTo(QDateTime(), utc), 0);
}
