#include "stats/F_PrintStats.h"

#include "foundation/C_LumeComps.h"
#include "foundation/U_Clock.h"
#include "foundation/U_Text.h"

#include "ui_F_PrintStats.h"

#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLocale>
#include <QStackedBarSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>

TfrmPrintStats::TfrmPrintStats(QWidget* AMainWindow, TPrintStatsHost AHost, bool ATopMost)
    : QWidget(AMainWindow, Qt::Window)
    , ui(new Ui::TfrmPrintStats)
    , fHost(std::move(AHost))
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    if (ATopMost)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowTitle(_("Printing Statistics"));
    if (AMainWindow)
        resize(int(std::lround(0.6 * AMainWindow->width())),
               int(std::lround(0.7 * AMainWindow->height())));
    setMinimumSize(640, 480);

    fChart = new QChart();
    fChart->setBackgroundVisible(false);
    fChart->setAnimationOptions(QChart::NoAnimation);
    fChart->legend()->setAlignment(Qt::AlignTop);
    fChart->legend()->setBackgroundVisible(false);
    fSeries = new QStackedBarSeries();
    Series1 = new QBarSet(QString());
    Series1->setColor(QColor(0xBF, 0xD5, 0x14));
    Series1->setBorderColor(QColor(0xBF, 0xD5, 0x14).darker(115));
    Series2 = new QBarSet(QString());
    Series2->setColor(QColor(0xF1, 0x57, 0x48));
    Series2->setBorderColor(QColor(0xF1, 0x57, 0x48).darker(115));
    fSeries->append(Series1);
    fSeries->append(Series2);
    fSeries->setLabelsVisible(false);
    fChart->addSeries(fSeries);
    fAxisX = new QBarCategoryAxis();
    fAxisX->setLabelsAngle(-90);
    fAxisX->setTruncateLabels(false);
    // Sizes of the window's design are in pixels: ten pixels leave every day of two months its
    // label.
    QFont axisFont = fAxisX->labelsFont();
    axisFont.setPixelSize(10);
    fAxisX->setLabelsFont(axisFont);
    fAxisY = new QValueAxis();
    fAxisY->setLabelFormat(QStringLiteral("%d"));
    fChart->addAxis(fAxisX, Qt::AlignBottom);
    fChart->addAxis(fAxisY, Qt::AlignLeft);
    fSeries->attachAxis(fAxisX);
    fSeries->attachAxis(fAxisY);
    // The legend's marker works as the series' check box.
    for (QLegendMarker* marker : fChart->legend()->markers(fSeries)) {
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            auto* set = static_cast<QBarLegendMarker*>(marker)->barset();
            SetSeriesVisible(set, set == Series1 ? fSavedHidden : fPrintedHidden);
        });
    }
    Chart1 = new QChartView(fChart, ui->LayoutClient);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->setFrameShape(QFrame::NoFrame);
    Chart1->setStyleSheet(QStringLiteral("background: transparent;"));
    fChart->setMargins(QMargins(4, 0, 4, 0));
    ui->LayoutClient->layout()->addWidget(Chart1);

    const QLocale locale;
    const QDate today = tw::Today(); // the program clock, which tests hand in
    {
        const QSignalBlocker b1(ui->cbMonth);
        const QSignalBlocker b2(ui->cbYear);
        for (int m = 1; m <= 12; ++m)
            ui->cbMonth->addItem(locale.monthName(m, QLocale::LongFormat));
        ui->cbMonth->setCurrentIndex(today.month() - 1);
        ui->cbYear->addItem(QString::number(today.year()));
        ui->cbYear->setCurrentIndex(0);
    }
    // Setting a date runs no change handler.
    // Sixty calendar days back: counted in hours, a daylight-saving change would add or drop one.
    ui->calFrom->SetDate(today.addDays(-60));
    ui->calTo->SetDate(today);

    connect(ui->calFrom, &TLumeCalendarBox::OnChange, this, &TfrmPrintStats::RefreshChart);
    connect(ui->calTo, &TLumeCalendarBox::OnChange, this, &TfrmPrintStats::RefreshChart);
    connect(ui->cbViewMode, &QComboBox::currentIndexChanged, this, &TfrmPrintStats::RefreshChart);
    connect(ui->cbYear, &QComboBox::currentIndexChanged, this, &TfrmPrintStats::RefreshChart);
    connect(ui->cbMonth, &QComboBox::currentIndexChanged, this, &TfrmPrintStats::RefreshChart);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TfrmPrintStats::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    Timer2->setSingleShot(true);
    connect(Timer2, &QTimer::timeout, this, &TfrmPrintStats::Timer2Timer);
}

TfrmPrintStats::~TfrmPrintStats() { delete ui; }

void TfrmPrintStats::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() != QEvent::LanguageChange || !ui)
        return;
    ui->retranslateUi(this);
    {
        // The months are named by the locale of the language just chosen.
        const QSignalBlocker block(ui->cbMonth);
        const QLocale locale;
        for (int m = 1; m <= 12 && m <= ui->cbMonth->count(); ++m)
            ui->cbMonth->setItemText(m - 1, locale.monthName(m, QLocale::LongFormat));
    }
    // The form's translation puts the figures back to their designed texts.
    if (Chart1 && !Chart1->isHidden())
        RefreshChart();
}

void TfrmPrintStats::Execute()
{
    ui->Panel1->hide();
    Chart1->hide();
    ui->LayoutBottom->hide();
    ui->txtStatus->setText(_("Loading..."));
    ui->txtStatus->adjustSize();
    ui->txtStatus->show();
    ui->txtStatus->raise();
    Timer1->start();
    show();
    Timer2->start();
}

bool TfrmPrintStats::ReadDailyStats()
{
    QStringList years;
    for (int i = 0; i < ui->cbYear->count(); ++i)
        years << ui->cbYear->itemText(i);
    const int known = int(years.size());
    const bool ok = ::ReadDailyStats(Stats, years);
    const QSignalBlocker block(ui->cbYear);
    for (int i = known; i < years.size(); ++i)
        ui->cbYear->addItem(years[i]);
    return ok;
}

void TfrmPrintStats::RefreshChart()
{
    Series1->setLabel(_("Saved") + QLatin1Char(' '));
    Series2->setLabel(_("Printed") + QLatin1Char(' '));
    if (ui->cbYear->currentIndex() < 0)
        return;

    const double cost = fHost.CostPerPage ? fHost.CostPerPage() : 0.0;
    const auto mode = TStatsViewMode(std::clamp(ui->cbViewMode->currentIndex(), 0, 2));
    fData = BuildStatsChart(Stats, ui->calFrom->Date(), ui->calTo->Date(), mode);
    ApplyBars();
    // Two blank lines kept the title clear of the axis numbers; the title here has its own room.
    fAxisY->setTitleText(_("Pages"));

    const TStatsFigures f =
        StatsFigures(fData.Printed, fData.Saved, int(fData.Bars.size()), cost,
                     fHost.Euro && fHost.Euro() ? QString::fromUtf8("\u20ac") : QStringLiteral("$"));
    const auto put = [](QLabel* ALabel, const QString& AText) {
        if (!AText.isEmpty())
            ALabel->setText(AText);
    };
    put(ui->lbPrintedVal, f.PrintedVal);
    put(ui->lbSavedVal, f.SavedVal);
    put(ui->lbSumVal, f.SumVal);
    put(ui->lbSumPct, f.SumPct);
    put(ui->lbPrintedPct, f.PrintedPct);
    put(ui->lbSavedPct, f.SavedPct);
    put(ui->lbCostSavedVal, f.CostSavedVal);
    put(ui->lbPrintedAvgVal, f.PrintedAvgVal);
    put(ui->lbSavedAvgVal, f.SavedAvgVal);
    put(ui->lbSumAvgVal, f.SumAvgVal);
    put(ui->lbCostSavedAvgVal, f.CostSavedAvgVal);
    put(ui->lbCO2Val, f.CO2Val);
    put(ui->lbKilogramVal, f.KilogramVal);
    put(ui->lbTreesVal, f.TreesVal);
}

void TfrmPrintStats::ApplyBars()
{
    // A category axis keeps each label once: a label met again (the same month of another
    // year) gets invisible zero-width spaces so that every bar keeps its own slot.
    QStringList labels;
    QList<qreal> saved, printed;
    qint64 top = 0;
    for (const TStatsBar& b : fData.Bars) {
        QString label = b.Label;
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
        saved << (fSavedHidden ? 0 : qreal(b.Saved));
        printed << (fPrintedHidden ? 0 : qreal(b.Printed));
        top = std::max(top, (fSavedHidden ? 0 : b.Saved) + (fPrintedHidden ? 0 : b.Printed));
    }
    Series1->remove(0, Series1->count());
    Series2->remove(0, Series2->count());
    fAxisX->clear();
    fAxisX->append(labels);
    Series1->append(saved);
    Series2->append(printed);
    fAxisY->setRange(0, std::max<qint64>(top, 1));
    fAxisY->applyNiceNumbers();
    fAxisY->setMin(0);
}

void TfrmPrintStats::SetSeriesVisible(QBarSet* ASet, bool AVisible)
{
    (ASet == Series1 ? fSavedHidden : fPrintedHidden) = !AVisible;
    for (QLegendMarker* marker : fChart->legend()->markers(fSeries)) {
        if (static_cast<QBarLegendMarker*>(marker)->barset() != ASet)
            continue;
        QColor c = ASet->color();
        c.setAlphaF(AVisible ? 1.0 : 0.25);
        marker->setBrush(c);
        QColor t = fChart->legend()->labelColor();
        t.setAlphaF(AVisible ? 1.0 : 0.4);
        marker->setLabelBrush(t);
    }
    ApplyBars();
}

void TfrmPrintStats::Timer1Timer()
{
    Timer1->stop();
    if (ReadDailyStats()) {
        RefreshChart();
        ui->Panel1->show();
        Chart1->show();
        ui->LayoutBottom->show();
        ui->txtStatus->hide();
    } else {
        ui->txtStatus->setText(_("Error loading stats"));
        ui->txtStatus->adjustSize();
        FormResize();
    }
}

void TfrmPrintStats::Timer2Timer() { FormResize(); }

void TfrmPrintStats::FormResize()
{
    ui->txtStatus->move(width() / 2 - ui->txtStatus->width() / 2,
                        height() / 2 - ui->txtStatus->height() / 2);
}

void TfrmPrintStats::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    FormResize();
}
