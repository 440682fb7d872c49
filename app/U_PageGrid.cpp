#include "app/U_PageGrid.h"

#include "app/U_Translate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// How many items of AItem fit into ASpace, a whole-pixel space that was made for a whole number
// of fractional items: half a pixel of slack takes the rounding back.
int ItemsIn(double ASpace, double AItem)
{
    if (AItem <= 0)
        return 1;
    return std::max(1, int(std::floor((ASpace + 0.5) / AItem)));
}

const QColor kVeil(255, 0, 0);
const QColor kFrame(0x33, 0x99, 0xFF);

} // namespace

// ---------------------------------------------------------------------------------------------
// TPageImage

TPageImage::TPageImage(TLumePage* APage, TPageGrid* AGrid)
    : fPage(APage), fGrid(AGrid)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(false);
}

bool TPageImage::OnButton(const QPoint& APos) const
{
    return fGrid->IsHoverButton(childAt(APos));
}

void TPageImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The thumbnail fills the image, stretched, inside a padding of 1.
    const QRect area = rect().adjusted(1, 1, -1, -1);
    const QImage& thumb = fPage->Thumbnail();
    if (!thumb.isNull()) {
        if (fScaled.size() != area.size() || fScaledKey != thumb.cacheKey()) {
            fScaled = QPixmap::fromImage(
                thumb.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            fScaledKey = thumb.cacheKey();
        }
        p.drawPixmap(area.topLeft(), fScaled);
    } else {
        p.fillRect(area, Qt::white);
        const TLumePageList* list = fPage->Pages();
        if (!fPage->Loaded() && list && !list->isLoading()) {
            // Drawing the page failed: say so instead of showing an empty sheet.
            p.fillRect(area, QColor(0xf2, 0xf2, 0xf2));
            p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DashLine));
            p.drawRect(area.adjusted(0, 0, -1, -1));
            p.setPen(QColor(0x70, 0x70, 0x70));
            p.drawText(area.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
                       _("This page cannot be shown."));
        }
    }
    if (fPage->Deleted()) {
        p.setOpacity(0.3);
        p.fillRect(rect(), kVeil);
        p.setOpacity(1.0);
    }
    if (fPage->Selected()) {
        p.setPen(QPen(kFrame, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void TPageImage::mousePressEvent(QMouseEvent* AEvent)
{
    if (OnButton(AEvent->position().toPoint())) {
        AEvent->ignore();
        return;
    }
    fPressed = AEvent->button() == Qt::LeftButton;
    fPage->PageImageMouseDown(AEvent->button() == Qt::RightButton);
    AEvent->accept();
}

void TPageImage::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const bool click = fPressed && AEvent->button() == Qt::LeftButton
                       && rect().contains(AEvent->position().toPoint());
    fPressed = false;
    AEvent->accept();
    if (!click)
        return;
    if (std::exchange(fSkipClick, false))
        return;
    const Qt::KeyboardModifiers m = AEvent->modifiers();
    fPage->PageImageClick(m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier));
}

void TPageImage::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
    if (AEvent->button() != Qt::LeftButton || OnButton(AEvent->position().toPoint()))
        return;
    fPressed = true;
    fSkipClick = true;
    // The page may be removed under the pointer: this image stays, only its look changes.
    fPage->PageImageDblClick();
}

void TPageImage::contextMenuEvent(QContextMenuEvent* AEvent)
{
    AEvent->accept();
    if (QMenu* menu = fGrid->PopupMenu())
        menu->popup(AEvent->globalPos());
}

// ---------------------------------------------------------------------------------------------
// TSheetCell

TSheetCell::TSheetCell(QWidget* AParent)
    : QWidget(AParent)
{
}

void TSheetCell::LayoutSubPages(const std::vector<TPageImage*>& AImages, double ASubWidth,
                                double ASubHeight)
{
    constexpr int pad = 8;
    const int cols = ItemsIn(width() - 2 * pad, ASubWidth);
    for (size_t k = 0; k < AImages.size(); ++k) {
        const int c = int(k) % cols, r = int(k) / cols;
        const int x0 = pad + int(std::lround(c * ASubWidth));
        const int y0 = pad + int(std::lround(r * ASubHeight));
        const int x1 = pad + int(std::lround((c + 1) * ASubWidth));
        const int y1 = pad + int(std::lround((r + 1) * ASubHeight));
        AImages[k]->setGeometry(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
    }
}

void TSheetCell::paintEvent(QPaintEvent*)
{
    // The sheet: a white panel with a soft edge, a little inside the cell so that neighbours
    // stand apart.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sheet = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
    p.setPen(QPen(QColor(0xc4, 0xcc, 0xc4), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, 3, 3);
}

void TSheetCell::mousePressEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
}

void TSheetCell::mouseReleaseEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// TPageGrid

TPageGrid::TPageGrid(TLumePageList* APages, QWidget* AGrid, QScrollArea* AScrollBox,
                     QLabel* ARemove, QLabel* AReset, QMenu* APopupMenu, QObject* AParent)
    : QObject(AParent), fPages(APages), fGrid(AGrid), fScrollBox(AScrollBox), fImgRemove(ARemove),
      fImgReset(AReset), fButtonHome(ARemove ? ARemove->parentWidget() : nullptr),
      fPopupMenu(APopupMenu), fHoverTimer(new QTimer(this))
{
    fRemoveAnim = MakeFade(ARemove, true);
    fResetAnim = MakeFade(AReset, false);
    if (fGrid)
        fGrid->installEventFilter(this);
    if (fPages) {
        connect(fPages, &TLumePageList::DisplayRebuilt, this, &TPageGrid::Rebuild);
        connect(fPages, &TLumePageList::LayoutChanged, this, &TPageGrid::Relayout);
        connect(fPages, &TLumePageList::PageStateChanged, this, &TPageGrid::PageStateChanged);
        connect(fPages, &TLumePageList::OverlayChanged, this, &TPageGrid::OverlayChanged);
        connect(fPages, &TLumePageList::OverlayFadeRequested, this, &TPageGrid::FadeOut);
    }
    fHoverTimer->setInterval(100);
    connect(fHoverTimer, &QTimer::timeout, this, [this] { HoverStep(QCursor::pos()); });
    fHoverTimer->start();
}

TPageGrid::~TPageGrid()
{
    fHoverTimer->stop();
    for (QPropertyAnimation* a : {fRemoveAnim, fResetAnim})
        if (a)
            a->stop();
    ParkButtons();
    if (fGrid)
        fGrid->removeEventFilter(this);
    qDeleteAll(fImages);
    qDeleteAll(fCells);
}

QPropertyAnimation* TPageGrid::MakeFade(QLabel* AButton, bool ARemove)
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
        if (ARemove)
            fPages->RemoveAnimFinish();
        else
            fPages->ResetAnimFinish();
    });
    return anim;
}

bool TPageGrid::IsHoverButton(const QWidget* AWidget) const
{
    return AWidget && (AWidget == fImgRemove || AWidget == fImgReset);
}

void TPageGrid::ParkButtons()
{
    for (QLabel* b : {fImgRemove.data(), fImgReset.data()}) {
        if (!b)
            continue;
        b->hide();
        if (fButtonHome && b->parentWidget() != fButtonHome)
            b->setParent(fButtonHome);
    }
}

int TPageGrid::Columns() const
{
    if (!fGrid || !fPages)
        return 1;
    return ItemsIn(fGrid->width() - 2 * kPadding, fPages->PageWidth());
}

QPoint TPageGrid::CellOrigin(int AIndex) const
{
    const int cols = Columns();
    const double w = fPages ? fPages->PageWidth() : 0, h = fPages ? fPages->PageHeight() : 0;
    return {kPadding + int(std::lround((AIndex % cols) * w)),
            kPadding + int(std::lround((AIndex / cols) * h))};
}

void TPageGrid::Rebuild()
{
    if (!fPages || !fGrid)
        return;
    // The buttons live inside a page image while shown; they must not go with an old cell.
    ParkButtons();
    for (TPageImage* img : std::as_const(fImages)) {
        img->hide();
        img->setParent(fGrid);
    }
    qDeleteAll(fCells);
    fCells.clear();
    fCellImages.clear();

    // Images of pages that left the list go too (the list never drops pages today, but a
    // stale pointer here would be fatal).
    QHash<const TLumePage*, TPageImage*> keep;
    for (int i = 0; i < fPages->Count(); ++i)
        if (TPageImage* img = fImages.take(fPages->GetPage(i)))
            keep.insert(fPages->GetPage(i), img);
    qDeleteAll(fImages);
    fImages = std::move(keep);

    for (const TLumeDisplayPage& sheet : fPages->DisplayPages()) {
        auto* cell = new TSheetCell(fGrid);
        std::vector<TPageImage*> images;
        for (TLumePage* page : sheet.SubPages) {
            TPageImage*& img = fImages[page];
            if (!img)
                img = new TPageImage(page, this);
            img->setParent(cell);
            images.push_back(img);
        }
        fCells.push_back(cell);
        fCellImages.push_back(std::move(images));
    }
    Relayout();
    for (size_t k = 0; k < fCells.size(); ++k) {
        for (TPageImage* img : fCellImages[k])
            img->show();
        fCells[k]->show();
    }
    OverlayChanged();
}

void TPageGrid::Relayout()
{
    if (!fPages || !fGrid)
        return;
    const int w = int(std::lround(fPages->PageWidth()));
    const int h = int(std::lround(fPages->PageHeight()));
    for (size_t k = 0; k < fCells.size(); ++k) {
        fCells[k]->setGeometry(QRect(CellOrigin(int(k)), QSize(std::max(1, w), std::max(1, h))));
        fCells[k]->LayoutSubPages(fCellImages[k], fPages->SubPageWidth(), fPages->SubPageHeight());
    }
    OverlayChanged();
}

void TPageGrid::PageStateChanged(int AIndex)
{
    if (!fPages)
        return;
    if (TPageImage* img = fImages.value(fPages->GetPage(AIndex)))
        img->update();
}

void TPageGrid::HoverStep(const QPoint& AGlobalPos)
{
    if (!fPages || !fGrid)
        return;
    TLumePage* found = nullptr;
    bool overButtons = false;
    if (fGrid->isVisible()) {
        QWidget* under = QApplication::widgetAt(AGlobalPos);
        overButtons = IsHoverButton(under);
        for (QWidget* w = under; w; w = w->parentWidget())
            if (auto* img = qobject_cast<TPageImage*>(w)) {
                found = img->Page();
                break;
            }
    }
    fPages->OverlayTimerTimer(found, overButtons);
}

void TPageGrid::OverlayChanged()
{
    if (!fPages)
        return;
    TLumePage* page = fPages->OverlayPage();
    TPageImage* img = page ? fImages.value(page) : nullptr;
    const bool hidden = page && page == fPages->NoOverlayPage();
    const struct {
        QLabel* Button;
        QPropertyAnimation* Anim;
        bool Visible;
    } buttons[] = {{fImgRemove, fRemoveAnim, fPages->RemoveButtonVisible()},
                   {fImgReset, fResetAnim, fPages->ResetButtonVisible()}};
    for (const auto& b : buttons) {
        if (!b.Button)
            continue;
        if (!b.Visible) {
            if (b.Anim)
                b.Anim->stop();
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(b.Button->graphicsEffect()))
                e->setOpacity(1.0);
            b.Button->hide();
            continue;
        }
        if (!img || hidden || !img->isVisible()) {
            // The pointer has left the pages: the button keeps its place while it fades.
            if (!b.Anim || b.Anim->state() != QAbstractAnimation::Running)
                b.Button->hide();
            continue;
        }
        // A page under the pointer again: a running fade stops, the button shows in full.
        if (b.Anim && b.Anim->state() == QAbstractAnimation::Running) {
            b.Anim->stop();
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(b.Button->graphicsEffect()))
                e->setOpacity(1.0);
        }
        if (b.Button->parentWidget() != img)
            b.Button->setParent(img);
        b.Button->move(img->width() - b.Button->width() - 2, 2);
        b.Button->show();
        b.Button->raise();
    }
}

void TPageGrid::FadeOut()
{
    if (fImgRemove && fImgRemove->isVisible()) {
        if (fRemoveAnim && fRemoveAnim->state() != QAbstractAnimation::Running)
            fRemoveAnim->start();
    } else if (fImgReset && fImgReset->isVisible()) {
        if (fResetAnim && fResetAnim->state() != QAbstractAnimation::Running)
            fResetAnim->start();
    } else if (fPages) {
        // Nothing on screen to fade (the page went out of view): hide at once.
        if (fPages->RemoveButtonVisible())
            fPages->RemoveAnimFinish();
        if (fPages->ResetButtonVisible())
            fPages->ResetAnimFinish();
    }
}

bool TPageGrid::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == fGrid && AEvent->type() == QEvent::Resize)
        Relayout();
    return QObject::eventFilter(AWatched, AEvent);
}
