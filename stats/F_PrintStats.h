#pragma once
// The statistics window: printed and saved pages of a period as stacked bars by day, ISO week
// or month, with the period's totals, shares, averages per bar, the money saved and the CO2,
// paper and tree figures. Reads the registry once per opening and never writes.
//
// Threads: main thread.

#include "stats/U_StatsChart.h"

#include <QWidget>

#include <functional>

class QTimer;
class QChart;
class QChartView;
class QBarSet;
class QStackedBarSeries;
class QBarCategoryAxis;
class QValueAxis;

namespace Ui {
class TfrmPrintStats;
}

/// What the window reads from the main window when it refreshes.
struct TPrintStatsHost {
    /// The cost per page (settings panel); empty: 0.
    std::function<double()> CostPerPage;
    /// The euro item of the currency box is selected.
    std::function<bool()> Euro;
};

class TfrmPrintStats : public QWidget {
    Q_OBJECT

public:
    /// AMainWindow (may be null) gives the size (0.6 of its width, 0.7 of its height), its
    /// style and its top-most state.
    TfrmPrintStats(QWidget* AMainWindow, TPrintStatsHost AHost, bool ATopMost = false);
    ~TfrmPrintStats() override;

    Ui::TfrmPrintStats* ui;
    TStatsCollection Stats;

    /// Shows the window with "Loading..." and loads the counters 100 ms later.
    void Execute();
    /// Loads the day keys into Stats (and their years into cbYear); false when there are none.
    bool ReadDailyStats();
    /// Rebuilds the bars and figures from Stats and the controls.
    void RefreshChart();

    /// The bars now shown (in order) and whether a series is hidden by its legend marker.
    const TStatsChartData& ChartData() const { return fData; }
    QChart* Chart() const { return fChart; }
    QBarSet* SavedSet() const { return Series1; }
    QBarSet* PrintedSet() const { return Series2; }
    void SetSeriesVisible(QBarSet* ASet, bool AVisible);

    void Timer1Timer();
    void Timer2Timer();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    /// A language chosen in the main window: the form's texts again, then the bars and figures.
    void changeEvent(QEvent* AEvent) override;

private:
    void ApplyBars();
    void FormResize();

    TPrintStatsHost fHost;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QChart* fChart = nullptr;
    QChartView* Chart1 = nullptr;
    QStackedBarSeries* fSeries = nullptr;
    QBarSet* Series1 = nullptr; // saved
    QBarSet* Series2 = nullptr; // printed
    QBarCategoryAxis* fAxisX = nullptr;
    QValueAxis* fAxisY = nullptr;
    bool fSavedHidden = false;
    bool fPrintedHidden = false;
    TStatsChartData fData;
};
