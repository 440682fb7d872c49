#pragma once
// The main window's page grid: the sheet cells of the page list drawn with their thumbnails,
// the column and row count from the zoom and the pages per sheet, the zoom bar with its fit
// after the first load, selection by mouse and keys, the page popup menu, the hover buttons
// that switch the page under the pointer off or on, and the 1/2/4 pages-per-sheet buttons.
//
// TfrmTWMain keeps the named methods (AdjustPageGrid, AdjustZoom, ...) and calls this class,
// which works on the controls it is given, so tests can drive it without the whole window.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAction;
class QMenu;
class QPropertyAnimation;
class QScrollArea;
class QSlider;
class QTimer;
class TLumePage;
class TLumePageList;

/// The controls of the form that the grid works with (not owned).
struct TPageGridControls {
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* GridLayout1 = nullptr;  ///< the scroll box's content: the grid is drawn here
    QWidget* LayoutZoom = nullptr;
    QSlider* tbZoom = nullptr;       ///< zoom x 100, 30 .. 250
    QWidget* imZoomIn = nullptr;
    QWidget* imZoomOut = nullptr;
    QAbstractButton* bt1Page = nullptr;
    QAbstractButton* bt2Pages = nullptr;
    QAbstractButton* bt4Pages = nullptr;
    QWidget* imRemovePage = nullptr; ///< the hover buttons, placed over the page under the pointer
    QWidget* imResetPage = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* mnuRemove = nullptr;
    QAction* mnuReset = nullptr;
    QAction* mnuPrintNone = nullptr;
    QAction* mnuPrintAll = nullptr;
    QAction* mnuSelectAll = nullptr;
};

/// What the grid asks of its window; every member may be empty.
struct TPageGridHost {
    std::function<void()> CloseEditors;
    std::function<void()> UpdateStatusTexts;
    std::function<void(const QString&)> ShowNotification;
    std::function<bool()> PrintEnabled;         ///< btPrint is enabled
    std::function<void()> Print;                ///< btPrintClick
    std::function<bool()> SettingsPanelVisible;
    std::function<bool()> Working;              ///< an output is running
};

class TPageGrid : public QObject {
    Q_OBJECT
public:
    TPageGrid(TLumePageList* APages, const TPageGridControls& AControls, TPageGridHost AHost,
              QObject* AParent = nullptr);
    ~TPageGrid() override;

    /// Lays the grid out: columns (when AFitColumns) from the scroll box's width and the cell
    /// width, rows from the sheet cells; sizes the grid; refreshes the status texts.
    void AdjustPageGrid(bool AFitColumns);
    /// Chooses the largest zoom (down to 0.4) at which the cells that should stand side by side
    /// fit the scroll box, and sets the zoom bar to it.
    void AdjustZoom();
    /// A job's pages start loading: pages without a cell get one at once (the first job is
    /// zoomed to fit), so that they show while they are drawn.
    void LoadingStarted();
    /// The window's part of a finished loading pass (after EndWork and Display): the first job
    /// with pages is zoomed to fit and shows the zoom bar; later ones keep the user's zoom.
    /// APrevRemovedPages: pages already switched off when the latest job started to be read.
    void FilesLoaded(bool AFirst, int APrevRemovedPages);
    bool RemovedPagesIncreased(int APrevRemovedPages) const;
    void ShowPageNotifications();
    /// The removed-pages notice in the current language.
    static QString PageNotificationText();
    bool RemovedPagesNotificationShown() const { return fRemovedPagesNotificationShown; }

    void StepSelection(int ADelta, bool AExtend);
    void JumpToPage(int AIndex);
    void ScrollPageIntoView(int AIndex, int ADirection);
    /// The grid rows of the key table. AFocus is the widget with the keyboard focus (may be
    /// null). True when a row ran; Enter then counts as used.
    bool KeyDown(int AKey, Qt::KeyboardModifiers AShift, const QString& AKeyChar, const QWidget* AFocus);

    int Cols() const { return fCols; }
    int Rows() const { return fRows; }

    // Handlers of the form's controls.
    void tbZoomChange();
    void imZoomInClick();
    void imZoomOutClick();
    void PagesPerSheetClick(int AValue);
    void ScrollBox1Click();

    /// The page under a point of the grid widget, null when none; AOverButtons tells whether the
    /// point lies on a visible hover button.
    TLumePage* PageAt(const QPoint& APos) const;
    /// Where a page is drawn in the grid widget (empty when it is in no cell).
    QRect PageRect(const TLumePage* APage) const;

    /// One step of the hover timer (every 100 ms; tests call it directly).
    void OverlayTimerTimer();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    class TGridView;
    /// Tells the page list the size a page is drawn at, so its thumbnails are kept at that size.
    void UpdateThumbnailLimit();
    void UpdateOverlayButtons();
    /// The pointer has left the pages: the visible hover button fades out in 0.3 s.
    void FadeOverlayButton();
    QPropertyAnimation* MakeFade(QWidget* AButton, bool ARemove);
    void Popup(const QPoint& AGlobalPos);

    TLumePageList* fPages;
    TPageGridControls fUi;
    TPageGridHost fHost;
    TGridView* fView = nullptr;
    QTimer* fOverlayTimer = nullptr;
    QPropertyAnimation* fRemoveAnim = nullptr; // the fades of the two hover buttons
    QPropertyAnimation* fResetAnim = nullptr;
    int fCols = 0;
    int fRows = 0;
    bool fRemovedPagesNotificationShown = false;
    bool fFitted = false; // the first job with pages has been zoomed to fit
};
