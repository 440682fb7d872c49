#include "foundation/C_LumeComps.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The track's colours: the filled side left of the thumb, the empty side right of it.
const QColor kOnTrack(0x2D, 0x7D, 0xD2);
const QColor kOffTrack(0xEE, 0xEE, 0xEE);
const QColor kBorder(0x9A, 0x9A, 0x9A);
const QColor kThumb(0xFF, 0xFF, 0xFF);

QLabel* MakeSwitchLabel(QWidget* AOwner, const QString& AText)
{
    auto* label = new QLabel(AText, AOwner);
    // The labels are only drawn: clicks and drags reach the switch beneath them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    QFont font = AOwner->font();
    font.setPixelSize(11);
    label->setFont(font);
    return label;
}

// The calendar's drop-down: a popup window that reports when it closes, however it closes.
class TCalendarPopup : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> OnClosePopup;

protected:
    void hideEvent(QHideEvent* AEvent) override
    {
        QFrame::hideEvent(AEvent);
        if (OnClosePopup)
            OnClosePopup();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TLumeSwitch

TLumeSwitch::TLumeSwitch(QWidget* AOwner)
    : QAbstractButton(AOwner)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(60, 22);
    FOnLabel = MakeSwitchLabel(this, QStringLiteral("ON"));
    FOnLabel->setObjectName(QStringLiteral("OnLabel"));
    FOnLabel->setGeometry(-40, 0, 43, height());
    FOffLabel = MakeSwitchLabel(this, QStringLiteral("OFF"));
    FOffLabel->setObjectName(QStringLiteral("OffLabel"));
    FOffLabel->setGeometry(height(), 0, 43, height());
    ColorLabels();
    connect(this, &QAbstractButton::toggled, this, &TLumeSwitch::OnSwitch);
    Realign();
    UpdateLabels();
}

void TLumeSwitch::Realign()
{
    // Unlike a layout pass that puts the labels back to their rest places, the labels always
    // follow the current value: a switch sized by its layout after its state was loaded (every
    // switch of a form) must not show the wrong side.
    const int W = width();
    const int H = height();
    FOnX = -(W - H);
    FOffX = H;
    for (QLabel* label : {FOnLabel, FOffLabel})
        if (label)
            label->resize(std::max(0, W - H), H);
    fLaidOutSize = size();
}

void TLumeSwitch::UpdateLabels()
{
    // A hidden switch gets its resize event only when shown; its geometry counts already.
    if (size() != fLaidOutSize)
        Realign();
    const double travel = (width() - height()) * FValue / 100.0;
    if (FOnLabel)
        FOnLabel->move(int(std::lround(travel + FOnX)), 0);
    if (FOffLabel)
        FOffLabel->move(int(std::lround(travel + FOffX)), 0);
    update();
}

void TLumeSwitch::SetValue(double AValue)
{
    double v = std::clamp(AValue, 0.0, 100.0);
    // Exactly halfway would leave the end of a drag undecided: it leans to the current side.
    if (v == 50.0)
        v = isChecked() ? 51.0 : 49.0;
    FValue = v;
    UpdateLabels();
}

void TLumeSwitch::checkStateSet()
{
    // Called for every setChecked, also with signals blocked (stored values being loaded).
    FValue = isChecked() ? 100.0 : 0.0;
    UpdateLabels();
}

void TLumeSwitch::nextCheckState()
{
    setChecked(!isChecked());
}

void TLumeSwitch::EndDrag()
{
    if (FValue > 50.0)
        setChecked(true);
    else if (FValue < 50.0)
        setChecked(false);
    // setChecked moves the thumb to its end also when the state stays.
    checkStateSet();
}

void TLumeSwitch::ColorLabels()
{
    const bool enabled = isEnabled();
    if (FOnLabel)
        FOnLabel->setStyleSheet(enabled ? QStringLiteral("color: #FFFFFF; background: transparent;")
                                        : QStringLiteral("color: rgba(255,255,255,170); background: transparent;"));
    if (FOffLabel)
        FOffLabel->setStyleSheet(enabled ? QStringLiteral("color: #808080; background: transparent;")
                                         : QStringLiteral("color: #B8B8B8; background: transparent;"));
}

void TLumeSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int W = width();
    const int H = height();
    const double thumbX = (W - H) * FValue / 100.0;
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF track(0.5, 0.5, W - 1.0, H - 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kOffTrack);
    p.drawRoundedRect(track, 3, 3);
    p.save();
    p.setClipRect(QRectF(0, 0, thumbX + H / 2.0, H));
    p.setBrush(kOnTrack);
    p.drawRoundedRect(track, 3, 3);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hasFocus() ? kOnTrack.darker(130) : kBorder, 1));
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(isDown() || fDragging ? kThumb.darker(108) : kThumb);
    p.setPen(QPen(kBorder, 1));
    p.drawRoundedRect(QRectF(thumbX + 1.5, 1.5, H - 3.0, H - 3.0), 2, 2);
}

void TLumeSwitch::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractButton::resizeEvent(AEvent);
    Realign();
    UpdateLabels();
}

void TLumeSwitch::changeEvent(QEvent* AEvent)
{
    QAbstractButton::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange) {
        ColorLabels();
        update();
    } else if (AEvent->type() == QEvent::FontChange) {
        for (QLabel* label : {FOnLabel, FOffLabel}) {
            if (!label)
                continue;
            QFont font = this->font();
            font.setPixelSize(11);
            label->setFont(font);
        }
    }
}

void TLumeSwitch::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        AEvent->ignore();
        return;
    }
    fPressed = true;
    fDragging = false;
    fPressX = int(AEvent->position().x());
    fPressValue = FValue;
    setDown(true);
    AEvent->accept();
}

void TLumeSwitch::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!fPressed) {
        AEvent->ignore();
        return;
    }
    const int dx = int(AEvent->position().x()) - fPressX;
    if (!fDragging && std::abs(dx) >= QApplication::startDragDistance())
        fDragging = true;
    if (fDragging && width() > height())
        SetValue(fPressValue + dx * 100.0 / (width() - height()));
    AEvent->accept();
}

void TLumeSwitch::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (!fPressed || AEvent->button() != Qt::LeftButton) {
        AEvent->ignore();
        return;
    }
    fPressed = false;
    setDown(false);
    if (fDragging) {
        fDragging = false;
        EndDrag();
        emit released();
    } else if (rect().contains(AEvent->position().toPoint())) {
        click();
    }
    update();
    AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// TLumeCalendarBox

TLumeCalendarBox::TLumeCalendarBox(QWidget* AOwner)
    : QFrame(AOwner)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);

    auto* popup = new TCalendarPopup(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("CalendarPopup"));
    popup->setFrameShape(QFrame::StyledPanel);
    // A click on the box while the drop-down is open only closes it; it must not open it again.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->OnClosePopup = [this] { ClosePopup(); };
    FPopup = popup;

    FCalendar = new QCalendarWidget(FPopup);
    FCalendar->setObjectName(QStringLiteral("Calendar"));
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto* layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(FCalendar);
    connect(FCalendar, &QCalendarWidget::selectionChanged, this, &TLumeCalendarBox::CalendarChange);
    connect(FCalendar, &QCalendarWidget::clicked, this, &TLumeCalendarBox::DayChange);
    connect(FCalendar, &QCalendarWidget::activated, this, &TLumeCalendarBox::DayChange);

    UpdateText();
    resize(100, 22);
}

TLumeCalendarBox::~TLumeCalendarBox()
{
    // Closing the popup while the box goes away must not report a change to a half-gone owner.
    if (auto* popup = static_cast<TCalendarPopup*>(FPopup))
        popup->OnClosePopup = nullptr;
}

QDate TLumeCalendarBox::Date() const
{
    return FCalendar->selectedDate();
}

void TLumeCalendarBox::SetDate(const QDate& AValue)
{
    FCalendar->setSelectedDate(AValue);
    UpdateText();
}

bool TLumeCalendarBox::DroppedDown() const
{
    return FPopup->isVisible();
}

void TLumeCalendarBox::DropDown()
{
    if (FPopup->isVisible()) {
        FPopup->hide();
        return;
    }
    // At least the drop-down's designed size; more when the calendar of this style needs it.
    const QSize hint = FPopup->sizeHint();
    const QSize size(std::max(186, hint.width()), std::max(166, hint.height()));
    QPoint at = mapToGlobal(FPlacement == TPlacement::Top ? QPoint(0, -size.height())
                                                          : QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
        // No room below: open above the box instead.
        if (FPlacement == TPlacement::Bottom && at.y() + size.height() > avail.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    }
    FPopup->setGeometry(QRect(at, size));
    FCalendar->setCurrentPage(Date().year(), Date().month());
    FPopup->show();
    FCalendar->setFocus();
}

void TLumeCalendarBox::SetTextAlign(Qt::Alignment AAlign)
{
    fTextAlign = AAlign;
    update();
}

void TLumeCalendarBox::CalendarChange()
{
    UpdateText();
}

void TLumeCalendarBox::DayChange()
{
    if (FPopup->isVisible())
        DropDown();
}

void TLumeCalendarBox::ClosePopup()
{
    emit OnChange();
}

void TLumeCalendarBox::UpdateText()
{
    fText = QLocale().toString(Date(), QLocale::ShortFormat);
    update();
}

void TLumeCalendarBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    opt.frame = true;
    opt.currentText.clear();
    if (FPopup->isVisible())
        opt.state |= QStyle::State_On;
    style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                QStyle::SC_ComboBoxEditField, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                             QPalette::ButtonText));
    const Qt::Alignment horizontal = fTextAlign & Qt::AlignHorizontal_Mask;
    p.drawText(field.adjusted(2, 0, -2, 0), int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
               fontMetrics().elidedText(fText, Qt::ElideRight, std::max(0, field.width() - 4)));
}

void TLumeCalendarBox::mousePressEvent(QMouseEvent* AEvent)
{
    QFrame::mousePressEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton)
        DropDown();
}

void TLumeCalendarBox::keyPressEvent(QKeyEvent* AEvent)
{
    const bool open = AEvent->key() == Qt::Key_F4 || AEvent->key() == Qt::Key_Space
                      || (AEvent->key() == Qt::Key_Down && (AEvent->modifiers() & Qt::AltModifier));
    if (open) {
        DropDown();
        AEvent->accept();
        return;
    }
    QFrame::keyPressEvent(AEvent);
}

void TLumeCalendarBox::changeEvent(QEvent* AEvent)
{
    QFrame::changeEvent(AEvent);
    // The date's written form follows the user's locale, and the interface language's.
    if (AEvent->type() == QEvent::LocaleChange || AEvent->type() == QEvent::LanguageChange)
        UpdateText();
}

void TLumeComboBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}
