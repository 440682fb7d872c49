#include "app/U_PageGrid.h"

#include "app/U_Translate.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_LumePage.h"

#include <QAbstractButton>
#include <QAction>
#include <QCache>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Margin of the grid around its cells and the gap between a cell and the sheet drawn in it.
constexpr double kGridMargin = 10;
constexpr double kSheetInset = 4;
// Sub-pages start this far inside their cell (the page list's sub-page sizes leave 16).
constexpr double kSubPageInset = 8;

// The selection frame ($FF3399FF, 2 wide) and the red veil of a removed page (red at 0.3).
const QColor kSelection(0x33, 0x99, 0xFF);
const QColor kRemovedVeil(255, 0, 0, 77);

} // namespace

// The widget the cells are drawn on; it fills GridLayout1 and forwards the mouse to the grid.
class TPageGrid::TGridView : public QWidget {
public:
    TGridView(TPageGrid* AGrid, QWidget* AParent) : QWidget(AParent), fGrid(AGrid)
    {
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus); // the focus stays on GridLayout1, as the key table expects
    }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct TUnpacked {
        quint32 Serial;
        QImage Image;
    };
    QImage Unpacked(const TLumePage* APage);

    TPageGrid* fGrid;
    QCache<quint64, TUnpacked> fUnpacked{64 * 1024}; // cost in kilobytes
};

void TPageGrid::TGridView::paintEvent(QPaintEvent* e)
{
    TLumePageList* pages = fGrid->fPages;
    if (!pages)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int cols = std::max(1, fGrid->fCols);
    const double w = pages->PageWidth(), h = pages->PageHeight();
    const auto& cells = pages->DisplayPages();
    if (w <= 0 || h <= 0)
        return;
    // Only the rows in view: a job of thousands of pages costs what the screen shows.
    const QRect exposed = e->rect();
    const int firstRow = std::max(0, int(std::floor((exposed.top() - kGridMargin) / h)));
    const int lastRow = std::max(0, int(std::floor((exposed.bottom() - kGridMargin) / h)));
    const int first = std::min(int(cells.size()), firstRow * cols);
    const int last = std::min(int(cells.size()), (lastRow + 1) * cols);
    for (int i = first; i < last; ++i) {
        const QRectF slot(kGridMargin + (i % cols) * w, kGridMargin + (i / cols) * h, w, h);
        const QRectF sheet = slot.adjusted(kSheetInset, kSheetInset, -kSheetInset, -kSheetInset);
        if (pages->Shadow())
            p.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 40));
        p.fillRect(sheet, Qt::white);
        p.setPen(QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(sheet);
        for (const TLumePage* page : cells[size_t(i)].SubPages) {
            const QRectF r = fGrid->PageRect(page);
            const QImage thumb = Unpacked(page);
            // The thumbnail is stretched over the sub-page, inside a padding of 1: its bitmap has
            // the job's paper shape, which is not always the cell's (a job whose orientation
            // differs from the shape of its paper size).
            const QRectF drawn = QRectF(r).adjusted(1, 1, -1, -1);
            if (!thumb.isNull()) {
                p.drawImage(drawn, thumb);
            } else {
                p.fillRect(r, QColor(0xEE, 0xEE, 0xEE));
                if (!pages->isLoading() && !page->Loaded()) {
                    // A page that could not be drawn.
                    p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 2));
                    p.drawLine(r.topLeft() + QPointF(12, 12), r.bottomRight() - QPointF(12, 12));
                    p.drawLine(r.topRight() + QPointF(-12, 12), r.bottomLeft() + QPointF(12, -12));
                }
            }
            if (page->Deleted())
                p.fillRect(drawn, kRemovedVeil);
            if (page->Selected()) {
                p.setPen(QPen(kSelection, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(drawn.adjusted(-1, -1, 1, 1));
            }
        }
    }
}

QImage TPageGrid::TGridView::Unpacked(const TLumePage* APage)
{
    if (APage->ThumbnailSize().isEmpty())
        return QImage();
    // Thumbnails are kept compressed; the ones in view stay unpacked while they are looked at.
    const quint64 key = quint64(quintptr(APage));
    if (TUnpacked* hit = fUnpacked.object(key); hit && hit->Serial == APage->ThumbnailSerial())
        return hit->Image;
    auto* entry = new TUnpacked{APage->ThumbnailSerial(), APage->Thumbnail()};
    const QImage image = entry->Image;
    fUnpacked.insert(key, entry, std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void TPageGrid::TGridView::mousePressEvent(QMouseEvent* e)
{
    TLumePage* page = fGrid->PageAt(e->position().toPoint());
    if (!page) {
        if (e->button() == Qt::LeftButton)
            fGrid->ScrollBox1Click();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        page->PageImageClick(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
    } else if (e->button() == Qt::RightButton) {
        page->PageImageMouseDown(true);
        fGrid->Popup(e->globalPosition().toPoint());
    }
}

void TPageGrid::TGridView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (TLumePage* page = fGrid->PageAt(e->position().toPoint()))
        page->PageImageDblClick();
}

// ---------------------------------------------------------------------------------------------

TPageGrid::TPageGrid(TLumePageList* APages, const TPageGridControls& AControls, TPageGridHost AHost,
                     QObject* AParent)
    : QObject(AParent), fPages(APages), fUi(AControls), fHost(std::move(AHost))
{
    if (fUi.ScrollBox1)
        fUi.ScrollBox1->setWidgetResizable(false); // the grid sets its own size
    if (fUi.GridLayout1) {
        fView = new TGridView(this, fUi.GridLayout1);
        fView->setGeometry(fUi.GridLayout1->rect());
        fView->show();
        fUi.GridLayout1->installEventFilter(this);
    }
    for (QWidget* button : {fUi.imRemovePage, fUi.imResetPage})
        if (button && fView) {
            button->setParent(fView);
            button->hide();
            button->installEventFilter(this);
        }
    for (QWidget* image : {fUi.imZoomIn, fUi.imZoomOut})
        if (image)
            image->installEventFilter(this);
    if (fUi.tbZoom) {
        connect(fUi.tbZoom, &QSlider::valueChanged, this, [this] { tbZoomChange(); });
        connect(fUi.tbZoom, &QSlider::sliderPressed, this, [this] {
            if (fHost.CloseEditors)
                fHost.CloseEditors();
        });
    }
    // A click on the scroll box beside the grid is a click beside the pages too.
    if (fUi.ScrollBox1)
        fUi.ScrollBox1->viewport()->installEventFilter(this);
    if (fUi.bt1Page)
        connect(fUi.bt1Page, &QAbstractButton::clicked, this, [this] { PagesPerSheetClick(1); });
    if (fUi.bt2Pages)
        connect(fUi.bt2Pages, &QAbstractButton::clicked, this, [this] { PagesPerSheetClick(2); });
    if (fUi.bt4Pages)
        connect(fUi.bt4Pages, &QAbstractButton::clicked, this, [this] { PagesPerSheetClick(4); });
    if (fPages) {
        auto act = [this](QAction* a, std::function<void()> f) {
            if (a)
                connect(a, &QAction::triggered, this, [this, f] {
                    if (fPages)
                        f();
                });
        };
        act(fUi.mnuRemove, [this] { fPages->DeleteSelected(); });
        act(fUi.mnuReset, [this] { fPages->ResetSelected(); });
        act(fUi.mnuPrintNone, [this] { fPages->ApplyToAll(true); });
        act(fUi.mnuPrintAll, [this] { fPages->ApplyToAll(false); });
        act(fUi.mnuSelectAll, [this] { fPages->SelectAll(); });
        auto repaint = [this] {
            if (fView)
                fView->update();
        };
        connect(fPages, &TLumePageList::PageStateChanged, this, repaint);
        connect(fPages, &TLumePageList::DisplayRebuilt, this, repaint);
        connect(fPages, &TLumePageList::LayoutChanged, this, [this, repaint] {
            UpdateThumbnailLimit();
            repaint();
        });
        connect(fPages, &TLumePageList::Changed, this, repaint);
        connect(fPages, &TLumePageList::OverlayChanged, this, [this] { UpdateOverlayButtons(); });
        connect(fPages, &TLumePageList::OverlayFadeRequested, this, [this] { FadeOverlayButton(); });
    }
    fRemoveAnim = MakeFade(fUi.imRemovePage, true);
    fResetAnim = MakeFade(fUi.imResetPage, false);
    fOverlayTimer = new QTimer(this);
    fOverlayTimer->setInterval(100);
    connect(fOverlayTimer, &QTimer::timeout, this, [this] { OverlayTimerTimer(); });
    fOverlayTimer->start();
}

TPageGrid::~TPageGrid() = default;

void TPageGrid::UpdateThumbnailLimit()
{
    if (!fPages || fPages->SubPageWidth() <= 2 || fPages->SubPageHeight() <= 2)
        return;
    // The drawn size of a page in device pixels: thumbnails are kept no larger than that.
    const double dpr = fView ? fView->devicePixelRatioF() : 1.0;
    fPages->SetThumbnailLimit(QSize(int(std::ceil((fPages->SubPageWidth() - 2) * dpr)),
                                    int(std::ceil((fPages->SubPageHeight() - 2) * dpr))));
}

void TPageGrid::AdjustPageGrid(bool AFitColumns)
{
    if (!fPages || !fUi.ScrollBox1 || !fUi.GridLayout1)
        return;
    WriteDebugLog(QStringLiteral("Adjust page grid"));
    const int width = fUi.ScrollBox1->viewport()->width();
    const double itemW = fPages->PageWidth(), itemH = fPages->PageHeight();
    if (AFitColumns) {
        fCols = itemW <= 0 ? 0 : int((width - 20) / itemW);
        if (fCols <= 0)
            fCols = 1;
    }
    fRows = 0;
    const int cells = fPages->DisplayCount();
    if (cells <= 1)
        fRows = fPages->Count() >= 1 ? 1 : 0;
    else {
        const int cols = std::max(1, fCols);
        fRows = cells / cols + (cells % cols ? 1 : 0);
    }
    const int height = fRows > 0 ? int(std::ceil(fRows * itemH + 20)) : 0;
    const int gridWidth = int(std::ceil(std::max(1, fCols) * itemW + 20));
    fUi.GridLayout1->resize(gridWidth, height);
    if (fView)
        fView->setGeometry(0, 0, gridWidth, height);
    if (QWidget* zoom = fUi.LayoutZoom; zoom && zoom->parentWidget()) {
        // Just above the bottom edge of the grid area, above its horizontal scroll bar if shown.
        const QScrollBar* bar = fUi.ScrollBox1->horizontalScrollBar();
        zoom->move(zoom->parentWidget()->width() - zoom->width() - 20,
                   zoom->parentWidget()->height() - zoom->height() - (bar->isVisible() ? bar->height() : 0));
    }
    UpdateOverlayButtons();
    if (fView)
        fView->update();
    if (fHost.UpdateStatusTexts)
        fHost.UpdateStatusTexts();
}

void TPageGrid::AdjustZoom()
{
    if (!fPages || !fUi.ScrollBox1 || !fUi.tbZoom)
        return;
    WriteDebugLog(QStringLiteral("Adjusting zoom"));
    double z = fUi.tbZoom->maximum() / 100.0;
    const int pps = fPages->PagesPerSheet();
    const int need = pps == 2 ? 2 : 4;
    const int m = std::min(need, fPages->DisplayCount());
    const double zoom = fPages->Zoom() > 0 ? fPages->Zoom() : 1.0;
    const double baseW = fPages->PageWidth() / zoom, baseH = fPages->PageHeight() / zoom;
    const int boxW = fUi.ScrollBox1->width(), boxH = fUi.ScrollBox1->height();
    while (z > 0.4) {
        const int cols = int((boxW - 25) / ((baseW + 10) * z));
        const int rows = int((boxH - 25) / ((baseH + 10) * z));
        if (cols >= m && rows >= 1)
            break;
        z -= 0.02;
    }
    fUi.tbZoom->setValue(int(std::lround((z > 0.4 ? z : 0.4) * 100)));
}

void TPageGrid::LoadingStarted()
{
    if (!fPages || fPages->Count() == 0)
        return;
    int shown = 0;
    for (const TLumeDisplayPage& cell : fPages->DisplayPages())
        shown += int(cell.SubPages.size());
    if (shown == fPages->Count())
        return;
    // The new pages get their cells now and fill in as they are drawn, so the user can look
    // and scroll while a long job loads. The first job is fitted now as well: the thumbnails
    // are then drawn at the size they are shown at.
    const bool first = !fFitted;
    fPages->Display();
    AdjustPageGrid(first);
    if (first) {
        AdjustZoom();
        fFitted = true;
    }
}

void TPageGrid::FilesLoaded(bool AFirst, int APrevRemovedPages)
{
    if (!fPages)
        return;
    if (AFirst) {
        AdjustPageGrid(true);
        AdjustZoom();
        fFitted = true;
        if (fUi.LayoutZoom && fUi.LayoutZoom->isHidden()) {
            fUi.LayoutZoom->show();
            // Over the grid, not behind the scroll box that shares its parent.
            fUi.LayoutZoom->raise();
        }
    } else {
        AdjustPageGrid(false);
    }
    if (RemovedPagesIncreased(APrevRemovedPages) && !fRemovedPagesNotificationShown)
        ShowPageNotifications();
}

bool TPageGrid::RemovedPagesIncreased(int APrevRemovedPages) const
{
    return fPages && fPages->Count() - fPages->ActivePages() > APrevRemovedPages;
}

void TPageGrid::ShowPageNotifications()
{
    if (fHost.ShowNotification)
        fHost.ShowNotification(PageNotificationText());
    fRemovedPagesNotificationShown = true;
}

QString TPageGrid::PageNotificationText()
{
    return _("Some pages with little content have been removed (see settings to disable this feature).") +
           QLatin1Char(' ') + _("Double-click pages to toggle their state, or right-click them for more options.");
}

void TPageGrid::StepSelection(int ADelta, bool AExtend)
{
    if (!fPages || fPages->Count() == 0)
        return;
    const int target = std::clamp(fPages->FocusedIndex() + ADelta, 0, fPages->Count() - 1);
    if (AExtend) {
        const int anchor = ADelta > 0 ? fPages->SelectedIndex() : fPages->GetLastSelected();
        // Without a selection the focused page is the anchor.
        if (anchor >= 0)
            fPages->SetFocusedIndex(anchor);
        fPages->SelectPagesTo(target);
        fPages->SetFocusedIndex(target);
    } else {
        fPages->SetSelectedIndex(target);
    }
    ScrollPageIntoView(fPages->FocusedIndex(), ADelta);
    if (fView)
        fView->update();
}

void TPageGrid::JumpToPage(int AIndex)
{
    if (!fPages || AIndex < 0 || AIndex >= fPages->Count())
        return;
    fPages->SetSelectedIndex(AIndex);
    ScrollPageIntoView(fPages->SelectedIndex(), 1);
    if (fView)
        fView->update();
}

void TPageGrid::ScrollPageIntoView(int AIndex, int ADirection)
{
    if (fCols == 0 || !fPages || !fUi.ScrollBox1)
        return;
    const int cell = AIndex / std::max(1, fPages->PagesPerSheet());
    const int row = (cell + 1) / fCols + ((cell + 1) % fCols ? 1 : 0);
    // The rows as the grid draws them (behind its margin) against the part of the grid that
    // the scroll box shows (its viewport, without frame and scroll bars): a row once brought
    // into view stays "visible", so stepping within it does not scroll.
    const double h = fPages->PageHeight();
    const double rowTop = kGridMargin + (row - 1) * h, rowBottom = kGridMargin + row * h;
    QScrollBar* bar = fUi.ScrollBox1->verticalScrollBar();
    const double viewTop = bar->value();
    const double viewBottom = viewTop + fUi.ScrollBox1->viewport()->height();
    if (rowTop >= viewTop && rowTop <= viewBottom && rowBottom >= viewTop && rowBottom <= viewBottom)
        return;
    if (ADirection < 0)
        bar->setValue(int(std::floor(rowTop - kGridMargin))); // the row to the top
    else
        bar->setValue(int(std::ceil(rowBottom + kGridMargin - fUi.ScrollBox1->viewport()->height())));
}

bool TPageGrid::KeyDown(int AKey, Qt::KeyboardModifiers AShift, const QString& AKeyChar, const QWidget* AFocus)
{
    if (!fPages || fPages->Count() < 1)
        return false;
    const bool gridFocus = !AFocus || AFocus == fUi.GridLayout1 || AFocus == fView
                           || qobject_cast<const QAbstractButton*>(AFocus);
    if (!gridFocus)
        return false;
    const bool ctrl = AShift & Qt::ControlModifier;
    const bool shift = AShift & Qt::ShiftModifier;
    // A row of the grid holds fCols cells of PagesPerSheet pages each: Up, Down, Page Up and
    // Page Down move by whole rows of cells.
    const int row = std::max(1, fCols) * std::max(1, fPages->PagesPerSheet());
    if (ctrl && AKey == Qt::Key_A) {
        fPages->SelectAll();
        return true;
    }
    if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
        const bool settings = fHost.SettingsPanelVisible && fHost.SettingsPanelVisible();
        if (fHost.PrintEnabled && fHost.PrintEnabled() && !settings) {
            if (fHost.Print)
                fHost.Print();
            return true;
        }
    }
    switch (AKey) {
    case Qt::Key_Home: JumpToPage(0); return true;
    case Qt::Key_End: JumpToPage(fPages->Count() - 1); return true;
    case Qt::Key_PageUp: StepSelection(-2 * row, false); return true;
    case Qt::Key_PageDown: StepSelection(2 * row, false); return true;
    case Qt::Key_Left: StepSelection(-1, shift); return true;
    case Qt::Key_Right: StepSelection(1, shift); return true;
    case Qt::Key_Up: StepSelection(-row, false); return true;
    case Qt::Key_Down: StepSelection(row, false); return true;
    case Qt::Key_Delete: fPages->DeleteSelected(); return true;
    case Qt::Key_Insert: fPages->ResetSelected(); return true;
    default: break;
    }
    if (AKeyChar == QLatin1String("-")) {
        imZoomOutClick();
        return true;
    }
    if (AKeyChar == QLatin1String("+")) {
        imZoomInClick();
        return true;
    }
    return false;
}

void TPageGrid::tbZoomChange()
{
    if (fPages && fUi.tbZoom)
        fPages->SetZoom(fUi.tbZoom->value() / 100.0);
    AdjustPageGrid(true);
}

void TPageGrid::imZoomInClick()
{
    if (fHost.CloseEditors)
        fHost.CloseEditors();
    if (fUi.tbZoom)
        fUi.tbZoom->setValue(fUi.tbZoom->value() + 10); // the slider keeps 30 .. 250
}

void TPageGrid::imZoomOutClick()
{
    if (fHost.CloseEditors)
        fHost.CloseEditors();
    if (fUi.tbZoom)
        fUi.tbZoom->setValue(fUi.tbZoom->value() - 10);
}

void TPageGrid::PagesPerSheetClick(int AValue)
{
    if (fHost.CloseEditors)
        fHost.CloseEditors();
    if (!fPages)
        return;
    QAbstractButton* pressed = AValue == 1 ? fUi.bt1Page : AValue == 2 ? fUi.bt2Pages : fUi.bt4Pages;
    for (QAbstractButton* b : {fUi.bt1Page, fUi.bt2Pages, fUi.bt4Pages})
        if (b)
            b->setChecked(b == pressed);
    fPages->SetPagesPerSheet(AValue);
    AdjustPageGrid(true);
    AdjustZoom();
}

void TPageGrid::ScrollBox1Click()
{
    if (fPages)
        fPages->SelectNone();
    if (fHost.CloseEditors)
        fHost.CloseEditors();
    if (fUi.GridLayout1)
        fUi.GridLayout1->setFocus();
    if (fView)
        fView->update();
}

QRect TPageGrid::PageRect(const TLumePage* APage) const
{
    if (!fPages || !APage)
        return QRect();
    const int index = fPages->IndexOf(APage);
    const int pps = std::max(1, fPages->PagesPerSheet());
    if (index < 0 || index / pps >= fPages->DisplayCount())
        return QRect();
    const int cell = index / pps, k = index % pps;
    const int cols = std::max(1, fCols);
    const double w = fPages->PageWidth(), h = fPages->PageHeight();
    const double sw = w - 2 * kSubPageInset, sh = h - 2 * kSubPageInset;
    const double subW = fPages->SubPageWidth(), subH = fPages->SubPageHeight();
    const int subCols = subW > 0 ? std::max(1, int(sw / subW + 1e-6)) : 1;
    const int subRows = subH > 0 ? std::max(1, int(sh / subH + 1e-6)) : 1;
    const double x = kGridMargin + (cell % cols) * w + kSubPageInset + (k % subCols) * (sw / subCols);
    const double y = kGridMargin + (cell / cols) * h + kSubPageInset + (k / subCols) * (sh / std::max(1, subRows));
    return QRectF(x, y, subW, subH).toRect();
}

TLumePage* TPageGrid::PageAt(const QPoint& APos) const
{
    if (!fPages)
        return nullptr;
    // The cell under the point first: the hover timer asks this ten times a second.
    const double w = fPages->PageWidth(), h = fPages->PageHeight();
    if (w <= 0 || h <= 0)
        return nullptr;
    const int cols = std::max(1, fCols);
    const int col = int(std::floor((APos.x() - kGridMargin) / w));
    const int row = int(std::floor((APos.y() - kGridMargin) / h));
    if (col < 0 || col >= cols || row < 0)
        return nullptr;
    const qint64 cell = qint64(row) * cols + col;
    if (cell >= fPages->DisplayCount())
        return nullptr;
    for (TLumePage* page : fPages->DisplayPages()[size_t(cell)].SubPages)
        if (PageRect(page).contains(APos))
            return page;
    return nullptr;
}

void TPageGrid::OverlayTimerTimer()
{
    if (!fPages || !fView || !fView->isVisible())
        return;
    const QPoint pos = fView->mapFromGlobal(QCursor::pos());
    bool overButtons = false;
    for (QWidget* b : {fUi.imRemovePage, fUi.imResetPage})
        if (b && b->isVisible() && b->geometry().contains(pos))
            overButtons = true;
    fPages->OverlayTimerTimer(fView->rect().contains(pos) ? PageAt(pos) : nullptr, overButtons);
}

QPropertyAnimation* TPageGrid::MakeFade(QWidget* AButton, bool ARemove)
{
    if (!AButton)
        return nullptr;
    auto* effect = new QGraphicsOpacityEffect(AButton);
    effect->setOpacity(1.0);
    AButton->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", this);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    anim->setDuration(300);
    connect(anim, &QPropertyAnimation::finished, this, [this, effect, ARemove] {
        effect->setOpacity(1.0);
        if (!fPages)
            return;
        // The model hides the button; its change notice hides the widget.
        if (ARemove)
            fPages->RemoveAnimFinish();
        else
            fPages->ResetAnimFinish();
    });
    return anim;
}

void TPageGrid::FadeOverlayButton()
{
    if (!fPages)
        return;
    const auto fade = [this](QWidget* AButton, QPropertyAnimation* AAnim, bool ARemove) {
        if (AButton && AButton->isVisible() && AAnim) {
            if (AAnim->state() != QAbstractAnimation::Running)
                AAnim->start();
            return;
        }
        // Nothing on screen to fade: hidden at once.
        if (ARemove)
            fPages->RemoveAnimFinish();
        else
            fPages->ResetAnimFinish();
    };
    if (fPages->RemoveButtonVisible())
        fade(fUi.imRemovePage, fRemoveAnim, true);
    else if (fPages->ResetButtonVisible())
        fade(fUi.imResetPage, fResetAnim, false);
}

void TPageGrid::UpdateOverlayButtons()
{
    if (!fPages)
        return;
    const QRect r = PageRect(fPages->OverlayPage());
    auto place = [&](QWidget* b, QPropertyAnimation* anim, bool visible) {
        if (!b)
            return;
        if (visible && r.isValid()) {
            // A page under the pointer again: a running fade stops and the button shows in full.
            if (anim && anim->state() == QAbstractAnimation::Running) {
                anim->stop();
                if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect()))
                    e->setOpacity(1.0);
            }
            // At the page's top right, 2 pixels inside.
            b->move(r.left() + r.width() - b->width() - 2, r.top() + 2);
            b->show();
            b->raise();
        } else if (!(visible && anim && anim->state() == QAbstractAnimation::Running)) {
            b->hide();
        }
    };
    place(fUi.imRemovePage, fRemoveAnim, fPages->RemoveButtonVisible());
    place(fUi.imResetPage, fResetAnim, fPages->ResetButtonVisible());
}

void TPageGrid::Popup(const QPoint& AGlobalPos)
{
    if (fView)
        fView->update();
    if (fUi.PopupMenu1)
        fUi.PopupMenu1->popup(AGlobalPos);
}

bool TPageGrid::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == fUi.GridLayout1 && AEvent->type() == QEvent::Resize && fView)
        fView->setGeometry(fUi.GridLayout1->rect());
    if (AWatched == fUi.GridLayout1 && AEvent->type() == QEvent::KeyPress) {
        // Before the scroll box, which would take the arrows and page keys for scrolling.
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (KeyDown(key->key(), key->modifiers(), key->text(), fUi.GridLayout1))
            return true;
    }
    if (AEvent->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        if (fUi.ScrollBox1 && AWatched == fUi.ScrollBox1->viewport()) {
            ScrollBox1Click();
            return false;
        }
        if (AWatched == fUi.imRemovePage && fPages) {
            fPages->SetOverlayPageDeleted(true);
            return true;
        }
        if (AWatched == fUi.imResetPage && fPages) {
            fPages->SetOverlayPageDeleted(false);
            return true;
        }
        if (AWatched == fUi.imZoomIn) {
            imZoomInClick();
            return true;
        }
        if (AWatched == fUi.imZoomOut) {
            imZoomOutClick();
            return true;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}
