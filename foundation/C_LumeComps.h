#pragma once
// The program's own controls, shared by its windows and created by the forms by class name:
// TLumeSwitch, an on/off switch whose "ON" and "OFF" texts slide with its thumb, and
// TLumeCalendarBox, a date box that drops down a calendar.
// Main thread only.

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QFrame>

class QCalendarWidget;
class QLabel;

/// A combo box that says when its list is about to open, so that a list that the system keeps
/// (the printers) can be read again at the moment the user looks at it.
class TLumeComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    /// Emitted before the list opens; its items may be replaced meanwhile.
    void aboutToShowPopup();
};

/// An on/off switch: a track with a value from 0 (off) to 100 (on) and a square thumb of the
/// switch's height. The two labels are children of the switch, each W - H wide, and move with
/// the value; the switch clips them at its edges, so at rest only the one beside the thumb shows.
/// A click or Space toggles it; dragging the thumb moves it, and releasing it past the middle
/// turns it over (exactly in the middle it stays as it was).
class TLumeSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)

public:
    explicit TLumeSwitch(QWidget* AOwner = nullptr);

    /// The "ON" and "OFF" labels; setting one only replaces the reference.
    QLabel* OnLabel() const { return FOnLabel; }
    void SetOnLabel(QLabel* ALabel) { FOnLabel = ALabel; }
    QLabel* OffLabel() const { return FOffLabel; }
    void SetOffLabel(QLabel* ALabel) { FOffLabel = ALabel; }

    bool IsChecked() const { return isChecked(); }
    /// Moves the thumb to 100 or 0 and emits OnSwitch when the state changes.
    void SetIsChecked(bool AValue) { setChecked(AValue); }

    /// The thumb's position, 0..100.
    double Value() const { return FValue; }
    /// Moves the thumb; a value of exactly 50 becomes 51 while on and 49 while off, so that
    /// the end of a drag always knows which side it is on. Does not change the state.
    void SetValue(double AValue);

    /// Places both labels for the current value.
    void UpdateLabels();

    /// The labels' X offsets at value 0.
    double OnX() const { return FOnX; }
    double OffX() const { return FOffX; }

    QSize sizeHint() const override { return {60, 22}; }
    QSize minimumSizeHint() const override { return {30, 16}; }

signals:
    /// The switch changed its state (a click, the end of a drag, Space, or SetIsChecked).
    void OnSwitch();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void Realign();
    void ColorLabels();
    /// The end of a drag: above 50 the switch turns on, below 50 off.
    void EndDrag();

    QLabel* FOnLabel = nullptr;
    QLabel* FOffLabel = nullptr;
    double FOnX = 0;
    double FOffX = 0;
    double FValue = 0;
    QSize fLaidOutSize;

    bool fPressed = false;
    bool fDragging = false;
    int fPressX = 0;
    double fPressValue = 0;
};

/// A date box: shows its date as the user's short date and drops down a calendar when clicked
/// (or with F4, Alt+Down or Space). OnChange fires whenever the drop-down closes: a day picked
/// in it, a click elsewhere or Escape; setting Date from code fires nothing.
class TLumeCalendarBox : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QDate Date READ Date WRITE SetDate)

public:
    enum class TPlacement { Bottom, Top };

    explicit TLumeCalendarBox(QWidget* AOwner = nullptr);
    ~TLumeCalendarBox() override;

    /// The calendar's date.
    QDate Date() const;
    /// Sets the calendar's date and the box's text; OnChange does not fire.
    void SetDate(const QDate& AValue);

    QCalendarWidget* Calendar() const { return FCalendar; }
    /// The drop-down itself (a popup window).
    QFrame* Popup() const { return FPopup; }
    bool DroppedDown() const;
    /// Opens the drop-down when it is closed, closes it when it is open.
    void DropDown();

    /// The box's text: the date as the user's locale writes it, short form.
    QString Text() const { return fText; }
    Qt::Alignment TextAlign() const { return fTextAlign; }
    void SetTextAlign(Qt::Alignment AAlign);
    TPlacement Placement() const { return FPlacement; }
    void SetPlacement(TPlacement APlacement) { FPlacement = APlacement; }

    QSize sizeHint() const override { return {100, 22}; }

signals:
    /// The drop-down closed (also when the date did not change).
    void OnChange();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void CalendarChange();
    void DayChange();
    void ClosePopup();
    void UpdateText();

    QFrame* FPopup = nullptr;
    QCalendarWidget* FCalendar = nullptr;
    TPlacement FPlacement = TPlacement::Bottom;
    QString fText;
    Qt::Alignment fTextAlign = Qt::AlignLeading | Qt::AlignVCenter;
};
