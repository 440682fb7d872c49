#pragma once
// The badge gallery: one tile (picture, title, date) per obtained badge in a scrolling grid, the
// badge's description as the picture's tooltip.
//
// Threads: main thread.

#include "stats/U_Badges.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace Ui {
class TfrmBadges;
}

/// The grid's arithmetic for a scroll-box client width and a number of tiles: cells 160 x 185,
/// 5 pixels of margin all round.
struct TBadgeGridGeometry {
    int Columns = 1;
    int Rows = 0;
    int Width = 0;
    int Height = 0;
};
inline constexpr int BADGE_CELL_WIDTH = 160;
inline constexpr int BADGE_CELL_HEIGHT = 185;
TBadgeGridGeometry BadgeGridGeometry(int AClientWidth, int ABadgeCount);

class TfrmBadges : public QWidget {
    Q_OBJECT

public:
    /// ATopMost: stays on top like the main window.
    explicit TfrmBadges(QWidget* AParent = nullptr, bool ATopMost = false);
    ~TfrmBadges() override;

    Ui::TfrmBadges* ui;

    /// Fills the gallery from ABadges (obtained ones, in table order) and shows it without waiting.
    void Execute(const TBadgeTable& ABadges);

    int BadgeCount() const { return fBadgeCount; }
    /// The tiles' pictures, in order (each carries its badge's description as tooltip).
    const QList<QPointer<QLabel>>& BadgeImages() const { return fObjs; }
    /// The grid as last arranged.
    const TBadgeGridGeometry& Grid() const { return fGrid; }

    void AddBadgeTooltips();
    void RemoveBadgeTooltips();
    void RefreshBadgeTooltips();
    void ArrangeBadgeGrid();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Timer1Timer();
    void CentreNoBadges();

    QTimer* Timer1 = nullptr;
    int fBadgeCount = 0;
    QList<QPointer<QLabel>> fObjs;
    QList<QWidget*> fTiles;
    int fScrollBox1Value = 0;
    TBadgeGridGeometry fGrid;
};
