#pragma once
// The page grid's widgets: one TPageImage per page (its thumbnail, the red veil of a switched-off
// page, the selection frame, the mouse handlers), one TSheetCell per sheet (the pages that share
// a sheet, laid out in the cell's sub-grid), and TPageGrid, which keeps them in step with the
// page list: it rebuilds the cells on every Display, lays them out as a wrapping grid in the
// main window's grid widget, places the hover buttons and fades them out.
//
// Main thread only. The grid does not own the page list, the grid widget, the scroll box, the
// hover buttons or the popup menu; it owns its cells and page images (children of the grid
// widget) and must be destroyed before the page list.

#include "spool/U_LumePage.h"

#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class QPropertyAnimation;
class QTimer;
class TPageGrid;

/// One page's thumbnail inside a sheet cell. Clicks, double clicks and right clicks go to the
/// page's own handlers (TLumePage::PageImage...); a right click opens the grid's popup menu.
class TPageImage : public QWidget {
    Q_OBJECT
public:
    TPageImage(TLumePage* APage, TPageGrid* AGrid);
    TLumePage* Page() const { return fPage; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    bool OnButton(const QPoint& APos) const;

    TLumePage* fPage;
    TPageGrid* fGrid;
    QPixmap fScaled;       // the thumbnail at the widget's size
    qint64 fScaledKey = 0; // cache key of the thumbnail it was made from
    bool fPressed = false;
    bool fSkipClick = false; // the release that ends a double click is no further click
};

/// One sheet cell: a panel whose sub-grid shows the pages of one sheet in index order.
class TSheetCell : public QWidget {
    Q_OBJECT
public:
    explicit TSheetCell(QWidget* AParent);
    /// Places the page images in rows of sub-pages of ASubWidth x ASubHeight, inside a padding
    /// of 8 on each side.
    void LayoutSubPages(const std::vector<TPageImage*>& AImages, double ASubWidth, double ASubHeight);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    // A click on the cell's padding is neither a page click nor a click beside the pages.
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
};

class TPageGrid : public QObject {
    Q_OBJECT
public:
    /// Outer padding of the grid widget around the cells (the 20 of the grid's width and height
    /// is this on both sides).
    static constexpr int kPadding = 10;

    /// AGrid is the widget inside AScrollBox that holds the cells; ARemove and AReset are the
    /// hover buttons (moved into the hovered page while shown, back to their parent otherwise).
    TPageGrid(TLumePageList* APages, QWidget* AGrid, QScrollArea* AScrollBox, QLabel* ARemove,
              QLabel* AReset, QMenu* APopupMenu, QObject* AParent = nullptr);
    ~TPageGrid() override;

    QMenu* PopupMenu() const { return fPopupMenu; }
    TLumePageList* Pages() const { return fPages; }
    /// The image of a page, null before the page is first displayed.
    TPageImage* ImageOf(const TLumePage* APage) const { return fImages.value(APage); }
    const std::vector<TSheetCell*>& Cells() const { return fCells; }
    /// Columns of cells as the grid widget's width now allows.
    int Columns() const;
    /// Top-left of cell AIndex in the grid widget.
    QPoint CellOrigin(int AIndex) const;
    bool IsHoverButton(const QWidget* AWidget) const;

    /// One step of the hover timer for a pointer at AGlobalPos (the timer passes QCursor::pos()).
    void HoverStep(const QPoint& AGlobalPos);
    /// The hover timer runs every 100 ms from construction.
    QTimer* HoverTimer() const { return fHoverTimer; }

    /// Rebuilds the cells from the page list's sheet cells.
    void Rebuild();
    /// Positions every cell and page image after a size change.
    void Relayout();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void PageStateChanged(int AIndex);
    void OverlayChanged();
    void FadeOut();
    void ParkButtons();
    QPropertyAnimation* MakeFade(QLabel* AButton, bool ARemove);

    QPointer<TLumePageList> fPages;
    QPointer<QWidget> fGrid;
    QPointer<QScrollArea> fScrollBox;
    QPointer<QLabel> fImgRemove;
    QPointer<QLabel> fImgReset;
    QPointer<QWidget> fButtonHome; // where the hover buttons live while not shown on a page
    QPointer<QMenu> fPopupMenu;
    QTimer* fHoverTimer;
    QPropertyAnimation* fRemoveAnim;
    QPropertyAnimation* fResetAnim;
    std::vector<TSheetCell*> fCells;
    std::vector<std::vector<TPageImage*>> fCellImages;
    QHash<const TLumePage*, TPageImage*> fImages;
};
