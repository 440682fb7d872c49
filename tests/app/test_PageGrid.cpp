// The page grid on Qt's offscreen platform: layout and zoom fit, key and mouse sequences against
// the selection and removal state, the popup menu, the hover buttons, and screenshots of a
// 2-up and a 4-up grid (written to the test's folder, named in the output).

#include "app/U_PageGrid.h"
#include "spool/U_LumePage.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

// A thumbnail with its page number, as the loader would deliver it.
QImage thumbnail(int No, bool Landscape = false)
{
    QImage img(Landscape ? 297 : 210, Landscape ? 210 : 297, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont f;
    f.setPixelSize(90);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QString::number(No));
    for (int y = 20; y < 80; y += 12)
        p.drawLine(20, y, img.width() - 20, y);
    return img;
}

// The grid's controls in a small window of their own, and a list of Pages pages.
struct GridFixture {
    explicit GridFixture(int Pages, QSize Size = QSize(900, 700))
    {
        window.resize(Size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(&window);
        grid = new QWidget;
        grid->setFocusPolicy(Qt::StrongFocus);
        scroll->setWidget(grid);
        layout->addWidget(scroll);
        zoomBar = new QWidget(&window);
        zoomBar->hide();
        zoom = new QSlider(Qt::Horizontal, zoomBar);
        zoom->setRange(30, 250);
        zoom->setValue(100);
        zoomIn = new QLabel(zoomBar);
        zoomOut = new QLabel(zoomBar);
        for (QToolButton** b : {&bt1, &bt2, &bt4}) {
            *b = new QToolButton(&window);
            (*b)->setCheckable(true);
            (*b)->setAutoExclusive(true);
        }
        bt1->setChecked(true);
        remove = new QLabel(&window);
        reset = new QLabel(&window);
        for (QLabel* l : {remove, reset}) {
            l->resize(50, 50);
            l->setStyleSheet("background: rgba(200,0,0,120)");
        }
        menu = new QMenu(&window);
        mnuRemove = menu->addAction("Don't print selection");
        mnuReset = menu->addAction("Print selection");
        mnuPrintNone = menu->addAction("Print none");
        mnuPrintAll = menu->addAction("Print all");
        menu->addSeparator();
        mnuSelectAll = menu->addAction("Select All");

        list = std::make_unique<TLumePageList>();
        list->SetPaperWidth(2100);
        list->SetPaperLength(2970);
        list->SetInputOrientation(poPortrait);
        for (int i = 0; i < Pages; ++i)
            list->Add(poPortrait, 600, 600)->SetThumbnail(thumbnail(i + 1), true);

        TPageGridControls c;
        c.ScrollBox1 = scroll;
        c.GridLayout1 = grid;
        c.LayoutZoom = zoomBar;
        c.tbZoom = zoom;
        c.imZoomIn = zoomIn;
        c.imZoomOut = zoomOut;
        c.bt1Page = bt1;
        c.bt2Pages = bt2;
        c.bt4Pages = bt4;
        c.imRemovePage = remove;
        c.imResetPage = reset;
        c.PopupMenu1 = menu;
        c.mnuRemove = mnuRemove;
        c.mnuReset = mnuReset;
        c.mnuPrintNone = mnuPrintNone;
        c.mnuPrintAll = mnuPrintAll;
        c.mnuSelectAll = mnuSelectAll;
        TPageGridHost h;
        h.CloseEditors = [this] { ++closeEditors; };
        h.UpdateStatusTexts = [this] { ++statusUpdates; };
        h.ShowNotification = [this](const QString& t) { notes << t; };
        h.PrintEnabled = [this] { return printEnabled; };
        h.Print = [this] { ++prints; };
        h.SettingsPanelVisible = [this] { return settingsVisible; };
        pageGrid = std::make_unique<TPageGrid>(list.get(), c, h);

        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        list->Display();
        pageGrid->FilesLoaded(true, 0);
        grid->setFocus();
    }

    QString selection() const
    {
        QString s;
        for (int i = 0; i < list->Count(); ++i)
            s += list->GetPage(i)->Selected() ? QLatin1Char('x') : QLatin1Char('.');
        return s;
    }
    QString removed() const
    {
        QString s;
        for (int i = 0; i < list->Count(); ++i)
            s += list->GetPage(i)->Deleted() ? QLatin1Char('r') : QLatin1Char('.');
        return s;
    }
    QPoint centre(int Index) const { return pageGrid->PageRect(list->GetPage(Index)).center(); }
    QWidget* view() const { return grid->childAt(centre(0)); }

    QWidget window;
    QScrollArea* scroll;
    QWidget* grid;
    QWidget* zoomBar;
    QSlider* zoom;
    QLabel *zoomIn, *zoomOut, *remove, *reset;
    QToolButton *bt1, *bt2, *bt4;
    QMenu* menu;
    QAction *mnuRemove, *mnuReset, *mnuPrintNone, *mnuPrintAll, *mnuSelectAll;
    std::unique_ptr<TLumePageList> list;
    std::unique_ptr<TPageGrid> pageGrid;
    int closeEditors = 0, statusUpdates = 0, prints = 0;
    bool printEnabled = true, settingsVisible = false;
    QStringList notes;
};

} // namespace

TEST(PageGrid, LayoutAndZoomFit)
{
    GridFixture one(1);
    EXPECT_EQ(one.pageGrid->Rows(), 1);
    EXPECT_EQ(one.grid->height(), int(std::ceil(one.list->PageHeight() + 20)));
    EXPECT_FALSE(one.zoomBar->isHidden()) << "the first load shows the zoom bar";

    GridFixture many(12);
    const int cols = many.pageGrid->Cols();
    ASSERT_GE(cols, 1);
    EXPECT_EQ(cols, int((many.scroll->viewport()->width() - 20) / many.list->PageWidth()));
    EXPECT_EQ(many.pageGrid->Rows(), (12 + cols - 1) / cols);
    // The fit lets four cells stand side by side at 1 page per sheet.
    const double z = many.zoom->value() / 100.0;
    EXPECT_GE(int((many.scroll->width() - 25) / ((many.list->PageWidth() / many.list->Zoom() + 10) * z)), 4);
    EXPECT_DOUBLE_EQ(many.list->Zoom(), z);

    // Two pages per sheet, six pages: three cells, the fit looks for two side by side.
    many.bt2->click();
    EXPECT_EQ(many.list->PagesPerSheet(), 2);
    EXPECT_TRUE(many.bt2->isChecked());
    EXPECT_FALSE(many.bt1->isChecked());
    EXPECT_EQ(many.list->DisplayCount(), 6);
    const double z2 = many.zoom->value() / 100.0;
    EXPECT_GE(int((many.scroll->width() - 25) / ((many.list->PageWidth() / many.list->Zoom() + 10) * z2)), 2);

    // A window too small for one cell: the fit stops at 0.4.
    GridFixture tiny(3, QSize(120, 90));
    EXPECT_EQ(tiny.zoom->value(), 40);

    // Zoom keys and the slider's limits.
    many.zoom->setValue(245);
    QTest::keyClick(many.grid, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_EQ(many.zoom->value(), 250);
    QTest::keyClick(many.grid, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(many.zoom->value(), 240);
    EXPECT_DOUBLE_EQ(many.list->Zoom(), 2.4);
}

TEST(PageGrid, KeysMoveAndExtendTheSelection)
{
    GridFixture f(20);
    const int cols = f.pageGrid->Cols();
    ASSERT_GE(cols, 2);
    // Pages 3..5 selected (0-based 2..4), the focus on 5.
    f.list->SetSelectedIndex(2);
    QTest::keyClick(f.grid, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(f.grid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.selection(), "..xxx...............");
    QTest::keyClick(f.grid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.selection(), "..xxxx..............") << "anchor: the first selected page";
    QTest::keyClick(f.grid, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(f.selection(), "....xx..............") << "anchor: the last selected page";

    QTest::keyClick(f.grid, Qt::Key_Home);
    EXPECT_EQ(f.list->SelectedIndex(), 0);
    QTest::keyClick(f.grid, Qt::Key_Right);
    EXPECT_EQ(f.selection(), ".x..................");
    QTest::keyClick(f.grid, Qt::Key_Down);
    EXPECT_EQ(f.list->SelectedIndex(), 1 + cols) << "a whole row of cells";
    QTest::keyClick(f.grid, Qt::Key_Up);
    EXPECT_EQ(f.list->SelectedIndex(), 1);
    QTest::keyClick(f.grid, Qt::Key_End);
    EXPECT_EQ(f.list->SelectedIndex(), 19);
    QTest::keyClick(f.grid, Qt::Key_PageDown);
    EXPECT_EQ(f.list->SelectedIndex(), 19) << "clamped to the last page";
    QTest::keyClick(f.grid, Qt::Key_PageUp);
    EXPECT_EQ(f.list->SelectedIndex(), std::max(0, 19 - 2 * cols));

    // Four pages per sheet: a row of cells holds cols x 4 pages.
    f.bt4->click();
    const int cols4 = f.pageGrid->Cols();
    QTest::keyClick(f.grid, Qt::Key_Home);
    QTest::keyClick(f.grid, Qt::Key_Down);
    EXPECT_EQ(f.list->SelectedIndex(), std::min(19, cols4 * 4));

    // Removal and reset, select all.
    QTest::keyClick(f.grid, Qt::Key_Home);
    QTest::keyClick(f.grid, Qt::Key_Delete);
    EXPECT_EQ(f.removed(), "r...................");
    QTest::keyClick(f.grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.selection(), QString(20, QLatin1Char('x')));
    QTest::keyClick(f.grid, Qt::Key_Delete);
    EXPECT_EQ(f.removed(), QString(20, QLatin1Char('r')));
    QTest::keyClick(f.grid, Qt::Key_Insert);
    EXPECT_EQ(f.removed(), QString(20, QLatin1Char('.')));

    // Enter prints, unless the settings panel is open or printing is not possible.
    QTest::keyClick(f.grid, Qt::Key_Return);
    EXPECT_EQ(f.prints, 1);
    f.settingsVisible = true;
    QTest::keyClick(f.grid, Qt::Key_Return);
    EXPECT_EQ(f.prints, 1);
    f.settingsVisible = false;
    f.printEnabled = false;
    QTest::keyClick(f.grid, Qt::Key_Enter);
    EXPECT_EQ(f.prints, 1);
    // Keys meant for another control are not the grid's.
    QLabel other;
    EXPECT_FALSE(f.pageGrid->KeyDown(Qt::Key_Right, Qt::NoModifier, QString(), &other));
}

TEST(PageGrid, ScrollingBringsTheFocusedRowIntoView)
{
    GridFixture f(60, QSize(700, 500));
    QScrollBar* bar = f.scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(f.grid, Qt::Key_End);
    EXPECT_GT(bar->value(), 0);
    const int atEnd = bar->value();
    QTest::keyClick(f.grid, Qt::Key_Left); // same row: no scrolling
    EXPECT_EQ(bar->value(), atEnd);
    QTest::keyClick(f.grid, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
}

TEST(PageGrid, MouseSelectsTogglesAndOpensTheMenu)
{
    GridFixture f(8);
    QWidget* view = f.view();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, f.centre(1));
    EXPECT_EQ(f.selection(), ".x......");
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, f.centre(3));
    EXPECT_EQ(f.selection(), ".x.x....");
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, f.centre(1));
    EXPECT_EQ(f.selection(), "...x....");
    // The focus went with the last click (page 2, now unselected): Shift extends from there.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, f.centre(5));
    EXPECT_EQ(f.selection(), ".xxxxx..");

    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, f.centre(6));
    EXPECT_EQ(f.removed(), "......r.");
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, f.centre(6));
    EXPECT_EQ(f.removed(), "........");

    // A right click on an unselected page selects it alone and opens the menu.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, f.centre(0));
    EXPECT_EQ(f.selection(), "x.......");
    EXPECT_TRUE(f.menu->isVisible());
    f.mnuRemove->trigger();
    f.menu->hide();
    EXPECT_EQ(f.removed(), "r.......");
    f.mnuPrintNone->trigger();
    EXPECT_EQ(f.removed(), "rrrrrrrr");
    f.mnuReset->trigger();
    EXPECT_EQ(f.removed(), ".rrrrrrr");
    f.mnuPrintAll->trigger();
    EXPECT_EQ(f.removed(), "........");
    f.mnuSelectAll->trigger();
    EXPECT_EQ(f.selection(), "xxxxxxxx");

    // A click beside the pages selects none.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(f.selection(), "........");
    EXPECT_GE(f.closeEditors, 1);
}

TEST(PageGrid, HoverButtonsSwitchThePageUnderThePointer)
{
    GridFixture f(4);
    TLumePage* page = f.list->GetPage(2);
    f.list->OverlayTimerTimer(page, false);
    ASSERT_TRUE(f.list->RemoveButtonVisible());
    EXPECT_TRUE(f.remove->isVisible());
    EXPECT_TRUE(f.pageGrid->PageRect(page).contains(f.remove->geometry().center()));
    QTest::mouseClick(f.remove, Qt::LeftButton);
    EXPECT_EQ(f.removed(), "..r.");
    f.list->OverlayTimerTimer(nullptr, false); // the pointer left
    f.list->OverlayTimerTimer(page, false);    // and came back
    EXPECT_TRUE(f.reset->isVisible());
    QTest::mouseClick(f.reset, Qt::LeftButton);
    EXPECT_EQ(f.removed(), "....");
}

TEST(PageGrid, NotificationAfterPagesWereSwitchedOff)
{
    GridFixture f(5);
    EXPECT_TRUE(f.notes.isEmpty());
    f.list->GetPage(1)->SetDeleted(true);
    f.pageGrid->FilesLoaded(false, 0);
    ASSERT_EQ(f.notes.size(), 1);
    EXPECT_TRUE(f.notes[0].startsWith("Some pages with little content have been removed"));
    f.list->GetPage(2)->SetDeleted(true);
    f.pageGrid->FilesLoaded(false, 1);
    EXPECT_EQ(f.notes.size(), 1) << "once per run";
}

TEST(PageGrid, ScreenshotsOfTwoUpAndFourUp)
{
    GridFixture f(10, QSize(1000, 760));
    f.list->GetPage(3)->SetDeleted(true);
    f.list->SetSelectedIndex(1);
    const QString dir = tw::test::TestHome::root() + "/screens";
    QDir().mkpath(dir);
    for (int n : {2, 4}) {
        (n == 2 ? f.bt2 : f.bt4)->click();
        QTest::qWait(10);
        const QImage shot = f.window.grab().toImage();
        const QString file = QStringLiteral("%1/grid-%2up.png").arg(dir).arg(n);
        ASSERT_TRUE(shot.save(file));
        std::cout << "screenshot: " << file.toStdString() << std::endl;
        // Something was drawn: the sheets are white on the window's background.
        EXPECT_EQ(f.list->DisplayCount(), (10 + n - 1) / n);
        const QPoint p = f.grid->mapTo(&f.window, f.centre(0));
        EXPECT_NE(shot.pixelColor(p), f.window.palette().window().color());
    }
    if (qEnvironmentVariableIsSet("TW_KEEP_SCREENSHOTS"))
        for (int n : {2, 4})
            QFile::copy(QStringLiteral("%1/grid-%2up.png").arg(dir).arg(n),
                        qEnvironmentVariable("TW_KEEP_SCREENSHOTS") + QStringLiteral("/grid-%1up.png").arg(n));
}
