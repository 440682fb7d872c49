// The statistics window: the figures' formulas, the bars of each period by day, ISO week and
// month, the day keys read through the registry layer (broken names skipped), and the window on
// Qt's offscreen platform over 60 seeded days.
#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "platform/registry/Registry.h"
#include "stats/F_PrintStats.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsChart.h"
#include "ui_F_PrintStats.h"

#include <QBarSet>
#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include "foundation/C_LumeComps.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QString kRoot = QString::fromLatin1(TWPRINTER_KEY);
const reg::HKEY CU = reg::HKEY_CURRENT_USER;
const QLocale En(QLocale::English, QLocale::UnitedStates);

void DeleteStats()
{
    const QString path = kRoot + "\\Stats";
    reg::RegDeleteTreeW(CU, reinterpret_cast<reg::LPCWSTR>(path.utf16()));
}

void SeedDay(const QString& AName, int APrinted, int ASaved)
{
    const QString key = kRoot + "\\Stats\\" + AName;
    RegWriteInteger(CU, key, "Printed", APrinted);
    RegWriteInteger(CU, key, "Saved", ASaved);
}

void SeedDay(const QDate& ADay, int APrinted, int ASaved)
{
    SeedDay(TDailyStats::DayKey(ADay).mid(6), APrinted, ASaved);
}

bool WaitFor(const std::function<bool()>& Cond)
{
    QDeadlineTimer deadline(30000);
    while (!Cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Cond();
}

QStringList Labels(const TStatsChartData& D)
{
    QStringList out;
    for (const TStatsBar& b : D.Bars)
        out << b.Label;
    return out;
}

// A collection with one counter pair on every day of 2025 and 2026: printed = day of month,
// saved = 1.
TStatsCollection EveryDay()
{
    TStatsCollection c;
    for (int y : {2026, 2025}) { // met out of order
        TStatsCollectionItem& item = c.GetYear(y);
        for (QDate d(y, 1, 1); d.year() == y; d = d.addDays(1)) {
            item.fPrinted.At(d.month(), d.day()) = d.day();
            item.fSaved.At(d.month(), d.day()) = 1;
        }
    }
    return c;
}

} // namespace

TEST(StatsFigures, Formulas)
{
    const QString euro = QString::fromUtf8("\u20ac");
    const struct {
        const char* Name;
        qint64 P, S;
        int Bars;
        double Cost;
        QString Currency;
        QLocale Locale;
        TStatsFigures Want;
    } cases[] = {
        {"nothing counted", 0, 0, 0, 0.05, "$", En,
         {"0", "0", "0", "", "", "(100%)", "", "", "", "0.00 $", "", "0.00 g", "0.00", "0.00"}},
        {"100 saved", 0, 100, 4, 0.0, "$", En,
         {"0", "100", "100", "(0%)", "(100%)", "(100%)", "0.00", "25.00", "25.00", "0.00 $", "0.00 $",
          "1.05 kg", "0.50", "0.01"}},
        {"8333 saved", 0, 8333, 1, 0.0, "$", En,
         {"0", "8333", "8333", "(0%)", "(100%)", "(100%)", "0.00", "8333.00", "8333.00", "0.00 $",
          "0.00 $", "87.16 kg", "41.66", "1.00"}},
        {"10 saved, raised to a hundredth of a tree", 30, 10, 2, 0.0, "$", En,
         {"30", "10", "40", "(75%)", "(25%)", "(100%)", "15.00", "5.00", "20.00", "0.00 $", "0.00 $",
          "104.60 g", "0.05", "0.01"}},
        {"40 saved at 0.05", 60, 40, 3, 0.05, euro, En,
         {"60", "40", "100", "(60%)", "(40%)", "(100%)", "20.00", "13.33", "33.33", "2.00 " + euro,
          "0.67 " + euro, "418.40 g", "0.20", "0.01"}},
        {"halves to even", 1, 7, 1, 0.0, "$", En,
         {"1", "7", "8", "(12%)", "(88%)", "(100%)", "1.00", "7.00", "8.00", "0.00 $", "0.00 $",
          "73.22 g", "0.04", "0.01"}},
        {"German decimal comma", 0, 100, 1, 0.1, euro, QLocale(QLocale::German, QLocale::Germany),
         {"0", "100", "100", "(0%)", "(100%)", "(100%)", "0,00", "100,00", "100,00", "10,00 " + euro,
          "10,00 " + euro, "1,05 kg", "0,50", "0,01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TStatsFigures f = StatsFigures(c.P, c.S, c.Bars, c.Cost, c.Currency, c.Locale);
        const TStatsFigures& w = c.Want;
        EXPECT_EQ(f.PrintedVal, w.PrintedVal);
        EXPECT_EQ(f.SavedVal, w.SavedVal);
        EXPECT_EQ(f.SumVal, w.SumVal);
        EXPECT_EQ(f.PrintedPct, w.PrintedPct);
        EXPECT_EQ(f.SavedPct, w.SavedPct);
        EXPECT_EQ(f.SumPct, w.SumPct);
        EXPECT_EQ(f.PrintedAvgVal, w.PrintedAvgVal);
        EXPECT_EQ(f.SavedAvgVal, w.SavedAvgVal);
        EXPECT_EQ(f.SumAvgVal, w.SumAvgVal);
        EXPECT_EQ(f.CostSavedVal, w.CostSavedVal);
        EXPECT_EQ(f.CostSavedAvgVal, w.CostSavedAvgVal);
        EXPECT_EQ(f.CO2Val, w.CO2Val);
        EXPECT_EQ(f.KilogramVal, w.KilogramVal);
        EXPECT_EQ(f.TreesVal, w.TreesVal);
    }
}

TEST(StatsChart, Periods)
{
    const TStatsCollection c = EveryDay();
    const struct {
        const char* Name;
        QDate From, To;
        TStatsViewMode Mode;
        QStringList Labels; // empty: only the count is checked
        int Bars;
        qint64 P, S;
    } cases[] = {
        {"February of a common year", {2025, 2, 1}, {2025, 2, 28}, STATS_DAILY, {}, 28, 406, 28},
        {"three days of one week", {2026, 3, 10}, {2026, 3, 12}, STATS_WEEKLY, {"CW 11 "}, 1, 33, 3},
        {"1 to 14 January", {2026, 1, 1}, {2026, 1, 14}, STATS_WEEKLY, {"CW 1 ", "CW 2 ", "CW 3 "}, 3, 105, 14},
        {"15 March to 10 May", {2025, 3, 15}, {2025, 5, 10}, STATS_MONTHLY, {"Mar ", "Apr ", "May "}, 3,
         (15 + 31) * 17 / 2 + 465 + 55, 17 + 30 + 10},
        {"across the new year by week", {2025, 12, 22}, {2026, 1, 6}, STATS_WEEKLY,
         {"CW 52 ", "CW 1 ", "CW 2 "}, 3, (22 + 31) * 10 / 2 + 21, 16},
        {"a year and a month, by month", {2025, 1, 1}, {2026, 1, 31}, STATS_MONTHLY, {}, 13, -1, 365 + 31},
        {"daily labels", {2025, 12, 31}, {2026, 1, 2}, STATS_DAILY, {"Dec 31 ", "Jan 1 ", "Jan 2 "}, 3, 34, 3},
        {"From after To", {2025, 5, 10}, {2025, 3, 15}, STATS_MONTHLY, {}, 0, 0, 0},
        {"a year without day keys", {2024, 12, 30}, {2025, 1, 2}, STATS_DAILY,
         {"Dec 30 ", "Dec 31 ", "Jan 1 ", "Jan 2 "}, 4, 3, 2},
        {"a year without day keys by week", {2024, 12, 16}, {2025, 1, 2}, STATS_WEEKLY,
         {"CW 51 ", "CW 52 ", "CW 1 "}, 3, 3, 2},
        {"a year without day keys by month", {2024, 11, 20}, {2025, 1, 2}, STATS_MONTHLY,
         {"Nov ", "Dec ", "Jan "}, 3, 3, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        const TStatsChartData d = BuildStatsChart(c, k.From, k.To, k.Mode, En);
        EXPECT_EQ(d.Bars.size(), k.Bars);
        if (!k.Labels.isEmpty()) {
            EXPECT_EQ(Labels(d), k.Labels);
        }
        if (k.P >= 0) {
            EXPECT_EQ(d.Printed, k.P);
        }
        EXPECT_EQ(d.Saved, k.S);
        qint64 p = 0, s = 0;
        for (const TStatsBar& b : d.Bars) {
            p += b.Printed;
            s += b.Saved;
        }
        EXPECT_EQ(p, d.Printed);
        EXPECT_EQ(s, d.Saved);
    }
    // Years in calendar order although 2026 was met first.
    const TStatsChartData y = BuildStatsChart(c, {2025, 12, 1}, {2026, 1, 31}, STATS_MONTHLY, En);
    EXPECT_EQ(Labels(y), (QStringList{"Dec ", "Jan "}));
}

class StatsRegistry : public ::testing::Test {
protected:
    void SetUp() override { DeleteStats(); }
    void TearDown() override { DeleteStats(); }
};

// Broken day keys are skipped, the rest is read; "Last" is no day.
TEST_F(StatsRegistry, ReadsDayKeysAndSkipsBrokenOnes)
{
    SeedDay("2026_03_05", 4, 2);
    SeedDay("2025-12-31", 7, 1); // other separators
    SeedDay("2026_xx_01", 100, 100);
    SeedDay("notadate", 100, 100);
    SeedDay("2026_13_01", 100, 100);
    SeedDay("2026_00_10", 100, 100);
    SeedDay("2026_01_32", 100, 100);
    SeedDay("+026_01_05", 100, 100);
    SeedDay("2026_02_30", 100, 100); // read, but no such day to show
    SeedDay("2026_04_011", 100, 100);
    RegWriteInteger(CU, kRoot + "\\Stats\\2026_04_02", "Printed", 9); // no Saved: 0
    SeedDay("Last", 50, 50);
    RegWriteInteger(CU, kRoot + "\\Stats", "Printed", 999);

    TStatsCollection c;
    QStringList years;
    ASSERT_TRUE(ReadDailyStats(c, years));
    years.sort();
    EXPECT_EQ(years, (QStringList{"2025", "2026"}));
    ASSERT_EQ(c.Count(), 2);
    const TStatsCollectionItem& y26 = c.GetYear(2026);
    EXPECT_EQ(y26.fPrinted.At(3, 5), 4);
    EXPECT_EQ(y26.fSaved.At(3, 5), 2);
    EXPECT_EQ(y26.fPrinted.At(4, 2), 9);
    EXPECT_EQ(y26.fSaved.At(4, 2), 0);
    EXPECT_EQ(c.GetYear(2025).fPrinted.At(12, 31), 7);
    const TStatsChartData all = BuildStatsChart(c, {2025, 1, 1}, {2026, 12, 31}, STATS_MONTHLY, En);
    EXPECT_EQ(all.Printed, 4 + 7 + 9);
    EXPECT_EQ(all.Saved, 2 + 1);
}

TEST_F(StatsRegistry, NothingCountedIsAnError)
{
    TStatsCollection c;
    QStringList years;
    EXPECT_FALSE(ReadDailyStats(c, years));
    EXPECT_EQ(c.Count(), 0);

    QPointer<TfrmPrintStats> w = new TfrmPrintStats(nullptr, {});
    w->Execute();
    EXPECT_EQ(w->ui->txtStatus->text(), "Loading...");
    ASSERT_TRUE(WaitFor([&] { return w->ui->txtStatus->text() != "Loading..."; }));
    EXPECT_EQ(w->ui->txtStatus->text(), "Error loading stats");
    EXPECT_TRUE(w->ui->txtStatus->isVisible());
    EXPECT_FALSE(w->ui->Panel1->isVisible());
    EXPECT_FALSE(w->ui->LayoutBottom->isVisible());
    EXPECT_EQ(w->ui->lbCO2Val->text(), "N/A");
    w->close();
    EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
}

// 60 seeded days up to today: the window's bars and figures in all three periods.
TEST_F(StatsRegistry, WindowShowsTheSeededDays)
{
    const QDate today(2026, 11, 3);
    const tw::TClockOverride clock(QDateTime(today, QTime(9, 30)));
    qint64 printed = 0, saved = 0;
    for (int i = 0; i < 60; ++i) {
        const int p = i % 7 + 1, s = i % 5;
        SeedDay(today.addDays(-i), p, s);
        printed += p;
        saved += s;
    }
    SeedDay(today.addDays(-200), 1000, 1000); // outside the default period
    SeedDay("2026_xx_01", 1000, 1000);

    QWidget main;
    main.resize(1200, 800);
    bool euro = true;
    QPointer<TfrmPrintStats> w =
        new TfrmPrintStats(&main, {[] { return 0.05; }, [&] { return euro; }});
    EXPECT_EQ(w->size(), QSize(720, 560));
    w->Execute();
    ASSERT_TRUE(WaitFor([&] { return w->ui->Panel1->isVisible(); }));
    EXPECT_FALSE(w->ui->txtStatus->isVisible());
    EXPECT_EQ(w->ui->calFrom->Date(), today.addDays(-60));
    EXPECT_EQ(w->ui->calTo->Date(), today);
    EXPECT_EQ(w->ui->cbViewMode->currentIndex(), 0);

    const QString shots = qEnvironmentVariable("TW_SHOT_DIR");
    const char* modes[] = {"daily", "weekly", "monthly"};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(modes[mode]);
        w->ui->cbViewMode->setCurrentIndex(mode);
        QCoreApplication::processEvents();
        const TStatsChartData want = BuildStatsChart(w->Stats, today.addDays(-60), today,
                                                     TStatsViewMode(mode));
        const TStatsChartData& got = w->ChartData();
        ASSERT_EQ(got.Bars.size(), want.Bars.size());
        if (mode == 0) {
            EXPECT_EQ(got.Bars.size(), 61);
        }
        ASSERT_EQ(w->PrintedSet()->count(), got.Bars.size());
        ASSERT_EQ(w->SavedSet()->count(), got.Bars.size());
        for (int i = 0; i < got.Bars.size(); ++i) {
            EXPECT_EQ(got.Bars[i].Label, want.Bars[i].Label);
            EXPECT_EQ(w->PrintedSet()->at(i), got.Bars[i].Printed);
            EXPECT_EQ(w->SavedSet()->at(i), got.Bars[i].Saved);
        }
        EXPECT_EQ(w->ui->lbPrintedVal->text(), QString::number(printed));
        EXPECT_EQ(w->ui->lbSavedVal->text(), QString::number(saved));
        EXPECT_EQ(w->ui->lbSumVal->text(), QString::number(printed + saved));
        const TStatsFigures f = StatsFigures(printed, saved, int(got.Bars.size()), 0.05,
                                             QString::fromUtf8("\u20ac"));
        EXPECT_EQ(w->ui->lbSavedPct->text(), f.SavedPct);
        EXPECT_EQ(w->ui->lbSumAvgVal->text(), f.SumAvgVal);
        EXPECT_EQ(w->ui->lbCostSavedVal->text(), f.CostSavedVal);
        EXPECT_EQ(w->ui->lbCO2Val->text(), f.CO2Val);
        EXPECT_EQ(w->ui->lbTreesVal->text(), f.TreesVal);
        if (!shots.isEmpty())
            w->grab().save(QDir(shots).filePath(QStringLiteral("issue15-stats-%1.png").arg(modes[mode])));
    }
    EXPECT_EQ(w->PrintedSet()->label(), "Printed ");
    EXPECT_EQ(w->SavedSet()->label(), "Saved ");

    // The legend hides a series; the figures stay.
    w->SetSeriesVisible(w->PrintedSet(), false);
    for (int i = 0; i < w->PrintedSet()->count(); ++i)
        EXPECT_EQ(w->PrintedSet()->at(i), 0);
    EXPECT_EQ(w->ui->lbPrintedVal->text(), QString::number(printed));
    w->SetSeriesVisible(w->PrintedSet(), true);
    EXPECT_GT(w->PrintedSet()->at(0), 0);

    // A period without counts: zero totals, the sum's 100 %, nothing saved.
    // Picked in the drop-down calendars: the box's change comes when it closes.
    for (auto [box, day] : {std::pair{w->ui->calFrom, today.addDays(-100)},
                            std::pair{w->ui->calTo, today.addDays(-90)}}) {
        box->DropDown();
        ASSERT_TRUE(box->DroppedDown());
        box->Calendar()->setSelectedDate(day);
        if (box->DroppedDown())
            box->DropDown();
        QCoreApplication::processEvents();
        EXPECT_EQ(box->Date(), day);
    }
    EXPECT_EQ(w->ui->lbSumVal->text(), "0");
    EXPECT_EQ(w->ui->lbSumPct->text(), "(100%)");
    EXPECT_EQ(w->ui->lbCostSavedVal->text(), QLocale().toString(0.0, 'f', 2) + QString::fromUtf8(" \u20ac"));
    w->close();
    EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
}

// The default period on the days of the year that break date arithmetic: 61 daily bars from the
// day 60 days back, every ISO week and month it touches, and averages over the period's bars,
// with counts only in today's year (and a new year's day key-less year before it).
TEST_F(StatsRegistry, DefaultPeriodOnAwkwardDays)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const struct {
        const char* Name;
        QDateTime Now;
        int Weeks, Months;
    } cases[] = {
        {"new year's day", QDateTime(QDate(2027, 1, 1), QTime(8, 0)), 9, 3},
        {"2 January", QDateTime(QDate(2027, 1, 2), QTime(17, 30)), 9, 3},
        {"1 March of a common year", QDateTime(QDate(2027, 3, 1), QTime(0, 5)), 10, 4},
        {"29 February of a leap year", QDateTime(QDate(2028, 2, 29), QTime(12, 0)), 10, 3},
        {"31 December 23:59 of a year with week 53", QDateTime(QDate(2026, 12, 31), QTime(23, 59)), 10, 2},
        {"spring clock change in Berlin", QDateTime(QDate(2027, 3, 28), QTime(3, 30), berlin), 9, 3},
        {"1 May 00:30 in Berlin", QDateTime(QDate(2027, 5, 1), QTime(0, 30), berlin), 9, 3},
        {"autumn clock change in Berlin", QDateTime(QDate(2027, 10, 31), QTime(2, 30), berlin), 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteStats();
        const tw::TClockOverride clock(c.Now);
        const QDate today = c.Now.date();
        const QDate newYear(today.year(), 1, 1);
        SeedDay(today, 5, 4);
        const bool newYearCounts = newYear != today && newYear >= today.addDays(-60);
        if (newYear != today)
            SeedDay(newYear, 1, 1); // inside the period or just before it
        const qint64 printed = 5 + (newYearCounts ? 1 : 0);
        const qint64 saved = 4 + (newYearCounts ? 1 : 0);

        QPointer<TfrmPrintStats> w = new TfrmPrintStats(nullptr, {[] { return 0.0; }, [] { return true; }});
        w->Execute();
        ASSERT_TRUE(WaitFor([&] { return w->ui->Panel1->isVisible(); }));
        EXPECT_EQ(w->ui->calFrom->Date(), today.addDays(-60));
        EXPECT_EQ(w->ui->calTo->Date(), today);
        const struct {
            int Mode, Bars;
        } modes[] = {{STATS_DAILY, 61}, {STATS_WEEKLY, c.Weeks}, {STATS_MONTHLY, c.Months}};
        for (const auto& m : modes) {
            SCOPED_TRACE(m.Mode);
            w->ui->cbViewMode->setCurrentIndex(m.Mode);
            QCoreApplication::processEvents();
            const TStatsChartData& got = w->ChartData();
            ASSERT_EQ(got.Bars.size(), m.Bars);
            EXPECT_EQ(got.Printed, printed);
            EXPECT_EQ(got.Saved, saved);
            EXPECT_EQ(w->ui->lbSumAvgVal->text(),
                      QLocale().toString(double(printed + saved) / m.Bars, 'f', 2));
        }
        w->ui->cbViewMode->setCurrentIndex(STATS_DAILY);
        QCoreApplication::processEvents();
        EXPECT_EQ(w->ChartData().Bars.last().Printed, 5);
        EXPECT_EQ(w->ChartData().Bars.first().Label,
                  QLocale().monthName(today.addDays(-60).month(), QLocale::ShortFormat) + ' '
                      + QString::number(today.addDays(-60).day()) + ' ');
        w->close();
        EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
    }
}
