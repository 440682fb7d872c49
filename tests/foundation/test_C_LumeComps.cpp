// The program's own controls on Qt's offscreen platform: the switch's label geometry, its mouse,
// drag and keyboard handling, and the calendar box's drop-down and change event.
#include "foundation/C_LumeComps.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct GeometryCase {
    int W, H;
    double Value;
    int OnX, OffX, LabelWidth;
};

// Drags the thumb of ASwitch by ADx pixels from its current place and lets it go.
void DragThumb(TLumeSwitch& ASwitch, int ADx)
{
    const int H = ASwitch.height();
    const int thumbX = int((ASwitch.width() - H) * ASwitch.Value() / 100.0) + H / 2;
    const QPoint from(thumbX, H / 2);
    QTest::mousePress(&ASwitch, Qt::LeftButton, {}, from);
    // In small steps, as a hand would: the first moves past the drag distance.
    const int steps = 4;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(&ASwitch, from + QPoint(ADx * i / steps, 0));
    QTest::mouseRelease(&ASwitch, Qt::LeftButton, {}, from + QPoint(ADx, 0));
}

} // namespace

TEST(LumeSwitch, LabelGeometryFollowsTheValue)
{
    // At 0 the "OFF" text fills the track right of the thumb and "ON" lies outside on the left;
    // at 100 "ON" fills the track left of the thumb and "OFF" lies outside on the right.
    const GeometryCase cases[] = {
        {60, 22, 0, -38, 22, 38},   {60, 22, 100, 0, 60, 38},  {60, 22, 25, -29, 32, 38},
        {60, 22, 51, -19, 41, 38},  {80, 20, 0, -60, 20, 60},  {80, 20, 100, 0, 80, 60},
        {40, 40, 100, 0, 40, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.Value);
        TLumeSwitch sw;
        sw.resize(c.W, c.H);
        sw.SetValue(c.Value);
        EXPECT_EQ(sw.OnLabel()->x(), c.OnX);
        EXPECT_EQ(sw.OffLabel()->x(), c.OffX);
        EXPECT_EQ(sw.OnLabel()->width(), c.LabelWidth);
        EXPECT_EQ(sw.OffLabel()->width(), c.LabelWidth);
        EXPECT_EQ(sw.OnLabel()->height(), c.H);
        EXPECT_EQ(sw.OnX(), -(c.W - c.H));
        EXPECT_EQ(sw.OffX(), c.H);
    }
}

TEST(LumeSwitch, TextsAndHalfwayRule)
{
    TLumeSwitch sw;
    sw.resize(60, 22);
    EXPECT_EQ(sw.OnLabel()->text(), QStringLiteral("ON"));
    EXPECT_EQ(sw.OffLabel()->text(), QStringLiteral("OFF"));
    sw.SetValue(50);
    EXPECT_EQ(sw.Value(), 49); // off: leans off
    sw.setChecked(true);
    sw.SetValue(50);
    EXPECT_EQ(sw.Value(), 51); // on: leans on
    EXPECT_TRUE(sw.IsChecked()); // moving the thumb alone changes no state
    sw.SetValue(-10);
    EXPECT_EQ(sw.Value(), 0);
    sw.SetValue(140);
    EXPECT_EQ(sw.Value(), 100);
}

TEST(LumeSwitch, SettingFromCodeMovesThumbAndLabelsAndSignals)
{
    TLumeSwitch sw;
    sw.resize(60, 22);
    QSignalSpy spy(&sw, &TLumeSwitch::OnSwitch);
    sw.SetIsChecked(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(sw.Value(), 100);
    EXPECT_EQ(sw.OnLabel()->x(), 0);
    EXPECT_EQ(sw.OffLabel()->x(), 60);
    sw.SetIsChecked(true); // no change, no signal
    EXPECT_EQ(spy.count(), 1);
    {
        // A stored value loaded with signals blocked still shows on the right side.
        const QSignalBlocker block(&sw);
        sw.setChecked(false);
    }
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(sw.Value(), 0);
    EXPECT_EQ(sw.OffLabel()->x(), 22);
}

TEST(LumeSwitch, LaidOutAfterLoadingShowsTheLoadedSide)
{
    // The form loads the stored state before the layout gives the switch its size.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* sw = new TLumeSwitch;
    sw->setFixedSize(60, 22);
    sw->setChecked(true);
    layout->addWidget(sw);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(sw->OnLabel()->geometry(), QRect(0, 0, 38, 22));
    EXPECT_EQ(sw->OffLabel()->x(), 60);
}

TEST(LumeSwitch, ClickSpaceAndDrag)
{
    QWidget form;
    auto* sw = new TLumeSwitch(&form);
    sw->setGeometry(10, 10, 60, 22);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSignalSpy spy(sw, &TLumeSwitch::OnSwitch);

    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(40, 11));
    EXPECT_TRUE(sw->IsChecked());
    EXPECT_EQ(sw->Value(), 100);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 11)); // a click anywhere toggles
    EXPECT_FALSE(sw->IsChecked());

    sw->setFocus();
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_TRUE(sw->IsChecked());
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_FALSE(sw->IsChecked());
    EXPECT_EQ(spy.count(), 4);

    // Dragged past the middle and let go: on. The labels followed the thumb meanwhile.
    DragThumb(*sw, 30);
    EXPECT_TRUE(sw->IsChecked());
    EXPECT_EQ(sw->Value(), 100);
    EXPECT_EQ(sw->OnLabel()->x(), 0);
    // Dragged back only a little: it springs back on, no change.
    DragThumb(*sw, -10);
    EXPECT_TRUE(sw->IsChecked());
    EXPECT_EQ(sw->Value(), 100);
    // Dragged exactly to the middle (16 px of the 38 px travel = 57.9 .. still on; 19 px = 50):
    // the switch keeps its state.
    DragThumb(*sw, -19);
    EXPECT_TRUE(sw->IsChecked());
    EXPECT_EQ(sw->Value(), 100);
    DragThumb(*sw, -30);
    EXPECT_FALSE(sw->IsChecked());
    EXPECT_EQ(sw->Value(), 0);
    DragThumb(*sw, 19);
    EXPECT_FALSE(sw->IsChecked());
    EXPECT_EQ(spy.count(), 6);
}

TEST(LumeSwitch, DisabledSwitchIgnoresTheUser)
{
    QWidget form;
    auto* sw = new TLumeSwitch(&form);
    sw->setGeometry(10, 10, 60, 22);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    sw->setEnabled(false);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(30, 11));
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_FALSE(sw->IsChecked());
    // Looks different: the picture of a disabled switch is not the enabled one's.
    const QImage disabled = sw->grab().toImage();
    sw->setEnabled(true);
    EXPECT_NE(sw->grab().toImage(), disabled);
}

TEST(LumeCalendarBox, DateFromCodeShowsTextAndFiresNothing)
{
    TLumeCalendarBox box;
    QSignalSpy spy(&box, &TLumeCalendarBox::OnChange);
    const QDate d(2026, 3, 14);
    box.SetDate(d);
    EXPECT_EQ(box.Date(), d);
    EXPECT_EQ(box.Text(), QLocale().toString(d, QLocale::ShortFormat));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(box.DroppedDown());
}

TEST(LumeCalendarBox, PickingADayClosesTheDropDownAndFiresOnce)
{
    QWidget form;
    auto* box = new TLumeCalendarBox(&form);
    box->setGeometry(10, 10, 89, 22);
    auto* other = new QWidget(&form);
    other->setGeometry(10, 200, 100, 40);
    form.resize(300, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    box->SetDate(QDate(2026, 3, 14));
    QSignalSpy spy(box, &TLumeCalendarBox::OnChange);

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 11));
    ASSERT_TRUE(box->DroppedDown());
    EXPECT_GE(box->Popup()->width(), 186);
    EXPECT_GE(box->Popup()->height(), 166);
    // Below the box.
    EXPECT_EQ(box->Popup()->geometry().top(), box->mapToGlobal(QPoint(0, box->height())).y());
    // The user picks the 20th: the calendar's day click.
    box->Calendar()->setSelectedDate(QDate(2026, 3, 20));
    emit box->Calendar()->clicked(QDate(2026, 3, 20));
    EXPECT_FALSE(box->DroppedDown());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(box->Date(), QDate(2026, 3, 20));
    EXPECT_EQ(box->Text(), QLocale().toString(QDate(2026, 3, 20), QLocale::ShortFormat));

    // Opened and closed by a click elsewhere: OnChange fires too, the date stays.
    box->DropDown();
    ASSERT_TRUE(box->DroppedDown());
    // Through the window system, as a real click: the open popup sees it first.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([box] { return !box->DroppedDown(); }));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(box->Date(), QDate(2026, 3, 20));

    // The keyboard opens it; DropDown on an open box closes it.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    ASSERT_TRUE(box->DroppedDown());
    box->DropDown();
    EXPECT_FALSE(box->DroppedDown());
    EXPECT_EQ(spy.count(), 3);
}
