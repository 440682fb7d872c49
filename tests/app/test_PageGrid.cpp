// The page grid of the main window on Qt's offscreen platform, with generated jobs whose
// thumbnails the real loader thread renders: the first fit, key and mouse sequences against the
// selection and removal state, the popup menu, the hover buttons, the pages-per-sheet buttons
// with screenshots of a 2-up and a 4-up grid, and a page that cannot be drawn.
#include "app/F_TWMain.h"
#include "app/U_PageGrid.h"
#include "app/U_Translate.h"

#include "JobMaker.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfHelper.h"
#include "support/TestEnv.h"

#include "ui_F_TWMain.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

void StartModules()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // No print server: the window must behave the same on a machine that has one.
    qputenv("CUPS_SERVER", (tw::test::TestHome::root() + QStringLiteral("/no-cups.sock")).toUtf8());
    U_TWFolders_Initialize();
    U_TWPrinterCommon_Initialize();
    InitTranslation(tw::test::binPath(QStringLiteral("locale")));
    TfrmTWMain::SetMessageBoxHook([](const QString&, TMsgIcon, TMsgButtons) { return TMsgResult::Ok; });
}

std::set<int> Selected(const TLumePageList* APages)
{
    std::set<int> s;
    for (int i = 0; i < APages->Count(); ++i)
        if (APages->GetPage(i)->Selected())
            s.insert(i);
    return s;
}

std::set<int> Range(int AFrom, int ATo)
{
    std::set<int> s;
    for (int i = AFrom; i <= ATo; ++i)
        s.insert(i);
    return s;
}

// A window showing a generated job once its thumbnails are in.
class PageGrid : public testing::Test {
protected:
    void SetUp() override
    {
        StartModules();
        UseLanguage(QStringLiteral("en"));
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("RemoveEmptyPages"));
        for (const char* n : {"WinLeft", "WinTop", "WinWidth", "WinHeight", "WinMaximized"})
            RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(n));
    }

    // Opens a job of APages pages (blank and landscape pages 1-based) in a window of ASize.
    void Open(int APages, QSet<int> ABlank = {}, QSet<int> ALandscape = {}, QSize ASize = {1200, 800},
              std::function<void(const twp::JobResult&)> ABreak = {})
    {
        twp::JobOptions o;
        o.Dir = fDir.path();
        o.Pages = APages;
        o.Blank = ABlank;
        o.Landscape = ALandscape;
        fJob = twp::MakeJob(o);
        ASSERT_TRUE(fJob.Ok) << fJob.Error.toStdString();
        if (ABreak)
            ABreak(fJob);
        w = std::make_unique<TfrmTWMain>();
        w->resize(ASize);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // The start without a job has shown its quick guide; the job read afterwards hides it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return w->ui->RectInstructions->isVisible(); }));
        ASSERT_TRUE(w->ReadJobFile(fJob.JobFile, true));
        ASSERT_TRUE(QTest::qWaitFor([this] { return w->JobsLoaded() >= 1; }, 60000));
        // The idle look gives the grid and the options back to the user.
        ASSERT_TRUE(QTest::qWaitFor([this] { return w->ui->ScrollBox1->isEnabled()
                                                    && w->ui->LayoutOptions->isEnabled(); }, 10000));
        pages = w->Pages();
        grid = w->PageGrid();
        w->ui->GridLayout1->setFocus();
        QCoreApplication::processEvents();
    }

    TPageImage* Image(int AIndex) const { return grid->ImageOf(pages->GetPage(AIndex)); }

    void Key(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
    {
        QTest::keyClick(w->ui->GridLayout1, Qt::Key(AKey), AMods);
    }

    void Click(int AIndex, Qt::KeyboardModifiers AMods = Qt::NoModifier,
               Qt::MouseButton AButton = Qt::LeftButton)
    {
        TPageImage* img = Image(AIndex);
        ASSERT_TRUE(img);
        QTest::mouseClick(img, AButton, AMods, img->rect().center());
        if (AButton == Qt::RightButton) {
            // The platform follows a right click with a context-menu request; QTest does not.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, img->rect().center(),
                                   img->mapToGlobal(img->rect().center()), AMods);
            QApplication::sendEvent(img, &menu);
        }
    }

    QTemporaryDir fDir;
    twp::JobResult fJob;
    std::unique_ptr<TfrmTWMain> w;
    TLumePageList* pages = nullptr;
    TPageGrid* grid = nullptr;
};

} // namespace

TEST_F(PageGrid, FirstLoadShowsEveryPageFitsTheZoomAndVeilsTheBlankOnes)
{
    Open(10, {4, 9});
    EXPECT_EQ(pages->DisplayCount(), 10);
    EXPECT_EQ(grid->Cells().size(), 10u);
    EXPECT_FALSE(w->ui->LayoutZoom->isHidden());
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(pages->GetPage(i)->Loaded()) << i;
        EXPECT_EQ(pages->GetPage(i)->Deleted(), i == 3 || i == 8) << i;
        ASSERT_TRUE(Image(i)) << i;
        EXPECT_TRUE(Image(i)->isVisible()) << i;
    }
    // The fit shows four cells side by side, and the grid's columns follow the zoom.
    EXPECT_GE(w->Cols(), 4);
    EXPECT_EQ(w->Cols(), grid->Columns());
    const double zoom = w->ui->tbZoom->value() / 100.0;
    EXPECT_DOUBLE_EQ(pages->Zoom(), zoom);
    EXPECT_GE(zoom, 0.4);
    EXPECT_EQ(w->Rows(), (10 + w->Cols() - 1) / w->Cols());
    EXPECT_EQ(w->ui->GridLayout1->height(), int(std::lround(w->Rows() * pages->PageHeight())) + 20);
    // The veil of a switched-off page is red over the thumbnail.
    const QImage veiled = Image(3)->grab().toImage();
    const QColor c = veiled.pixelColor(veiled.width() / 2, veiled.height() / 2);
    EXPECT_GT(c.red(), c.green() + 60) << c.name().toStdString();
    const QImage plain = Image(0)->grab().toImage();
    const QColor p = plain.pixelColor(plain.width() / 2, plain.height() - 4);
    EXPECT_LT(std::abs(p.red() - p.green()), 30) << p.name().toStdString();
    // Two pages were switched off: the notification says so, once.
    EXPECT_TRUE(w->RemovedPagesNotificationShown());
    EXPECT_TRUE(w->ui->RectangleNotification->isVisible());
    EXPECT_TRUE(w->ui->lbNotification->text().startsWith(QStringLiteral("Some pages with little content")));
    // The page counts follow.
    EXPECT_EQ(pages->ActivePages(), 8);
}

TEST_F(PageGrid, OnePageJobAndATooSmallWindow)
{
    // One page: one row, one item high plus the padding, never switched off however blank.
    Open(1, {1}, {}, {620, 460});
    EXPECT_EQ(w->Rows(), 1);
    EXPECT_FALSE(pages->GetPage(0)->Deleted());
    EXPECT_EQ(w->ui->GridLayout1->height(), int(std::lround(pages->PageHeight())) + 20);
    // The window cannot be made smaller than its least size.
    w->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(w->width(), 620);
    EXPECT_GE(w->height(), 460);
}

TEST_F(PageGrid, KeysMoveTheSelectionAndSwitchPages)
{
    Open(24);
    const int cols = w->Cols();
    ASSERT_GE(cols, 2);
    const int last = pages->Count() - 1;
    struct Step {
        const char* What;
        int Key;
        Qt::KeyboardModifiers Mods;
        std::function<std::set<int>()> Selection;
        std::function<int()> Focus;
    };
    const auto at = [](int i) { return [i] { return i; }; };
    const auto only = [](int i) { return [i] { return std::set<int>{i}; }; };
    const Step steps[] = {
        {"Home", Qt::Key_Home, {}, only(0), at(0)},
        {"Right", Qt::Key_Right, {}, only(1), at(1)},
        {"Right", Qt::Key_Right, {}, only(2), at(2)},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, [] { return Range(2, 3); }, at(3)},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, [] { return Range(2, 4); }, at(4)},
        // The anchor is the last selected page when moving back.
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, [] { return Range(3, 4); }, at(3)},
        {"Down", Qt::Key_Down, {}, only(3 + cols), at(3 + cols)},
        {"Up", Qt::Key_Up, {}, only(3), at(3)},
        {"Up at the top", Qt::Key_Up, {}, only(0), at(0)},
        {"Page Down", Qt::Key_PageDown, {}, only(2 * cols), at(2 * cols)},
        {"End", Qt::Key_End, {}, only(last), at(last)},
        {"Page Down on the last row", Qt::Key_PageDown, {}, only(last), at(last)},
        {"Right at the end", Qt::Key_Right, {}, only(last), at(last)},
        {"Page Up", Qt::Key_PageUp, {}, only(last - 2 * cols), at(last - 2 * cols)},
        {"Left", Qt::Key_Left, {}, only(last - 2 * cols - 1), at(last - 2 * cols - 1)},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, [&] { return Range(0, last); }, at(last - 2 * cols - 1)},
    };
    for (const Step& s : steps) {
        Key(s.Key, s.Mods);
        EXPECT_EQ(Selected(pages), s.Selection()) << s.What;
        EXPECT_EQ(pages->FocusedIndex(), s.Focus()) << s.What;
    }

    // Delete switches the selection off, Insert on again.
    Key(Qt::Key_Home);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(pages->GetPage(0)->Deleted());
    EXPECT_TRUE(pages->GetPage(1)->Deleted());
    EXPECT_FALSE(pages->GetPage(2)->Deleted());
    EXPECT_EQ(w->ui->Text3->text(), QStringLiteral("Current Print Job: 24 pages (2 removed)"));
    Key(Qt::Key_Insert);
    EXPECT_EQ(pages->ActivePages(), 24);

    // Plus and minus zoom by a tenth.
    const int zoom = w->ui->tbZoom->value();
    QTest::keyClick(w->ui->GridLayout1, '-');
    EXPECT_EQ(w->ui->tbZoom->value(), std::max(30, zoom - 10));
    QTest::keyClick(w->ui->GridLayout1, '+');
    QTest::keyClick(w->ui->GridLayout1, '+');
    EXPECT_EQ(w->ui->tbZoom->value(), std::max(30, zoom - 10) + 20);
    EXPECT_DOUBLE_EQ(pages->Zoom(), w->ui->tbZoom->value() / 100.0);

    // A button with the focus leaves the grid's keys to the grid.
    Key(Qt::Key_Home);
    w->ui->bt1Page->setFocus();
    QTest::keyClick(w->ui->bt1Page, Qt::Key_Right);
    EXPECT_EQ(Selected(pages), std::set<int>{1});
    EXPECT_EQ(QApplication::focusWidget(), w->ui->bt1Page);

    // With the focus in a combo box of the left panel the grid's keys do nothing.
    w->ui->cbInkSaving->setFocus();
    Key(Qt::Key_Home);
    const auto before = Selected(pages);
    QTest::keyClick(w->ui->cbInkSaving, Qt::Key_Delete);
    EXPECT_EQ(Selected(pages), before);
    EXPECT_EQ(pages->ActivePages(), 24);
}

TEST_F(PageGrid, RowKeysMoveByAWholeRowOfSheetCellsAndScrollTheRowIntoView)
{
    Open(40, {}, {}, {1000, 700});
    w->ui->bt2Pages->click();
    ASSERT_EQ(pages->PagesPerSheet(), 2);
    const int cols = w->Cols();
    ASSERT_GE(cols, 1);
    const int row = 2 * cols; // pages in one row of cells
    Key(Qt::Key_Home);
    Key(Qt::Key_Down);
    EXPECT_EQ(pages->FocusedIndex(), row);
    EXPECT_EQ(Selected(pages), std::set<int>{row});
    Key(Qt::Key_PageDown);
    EXPECT_EQ(pages->FocusedIndex(), 3 * row);

    // The focused page's row is always fully in view.
    const QScrollBar* bar = w->ui->ScrollBox1->verticalScrollBar();
    const auto rowInView = [&] {
        const int r = pages->FocusedIndex() / 2 / cols;
        const int top = TPageGrid::kPadding + int(std::lround(r * pages->PageHeight()));
        const int bottom = TPageGrid::kPadding + int(std::lround((r + 1) * pages->PageHeight()));
        return top >= bar->value() && bottom <= bar->value() + w->ui->ScrollBox1->viewport()->height();
    };
    for (int i = 0; i < 12; ++i) {
        Key(Qt::Key_Down);
        EXPECT_TRUE(rowInView()) << "down " << i << " focus " << pages->FocusedIndex();
    }
    EXPECT_EQ(pages->FocusedIndex(), 39);
    EXPECT_GT(bar->value(), 0);
    for (int i = 0; i < 12; ++i) {
        Key(Qt::Key_Up);
        EXPECT_TRUE(rowInView()) << "up " << i << " focus " << pages->FocusedIndex();
    }
    Key(Qt::Key_End);
    EXPECT_TRUE(rowInView());
    Key(Qt::Key_Home);
    EXPECT_TRUE(rowInView());
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(PageGrid, MouseSelectionMenuAndDoubleClick)
{
    Open(12);
    struct Step {
        const char* What;
        int Page;
        Qt::KeyboardModifiers Mods;
        Qt::MouseButton Button;
        std::set<int> Selection;
    };
    const Step steps[] = {
        {"click", 2, {}, Qt::LeftButton, {2}},
        {"Ctrl+click adds", 5, Qt::ControlModifier, Qt::LeftButton, {2, 5}},
        // The anchor stays at the page of the single click.
        {"Shift+click", 7, Qt::ShiftModifier, Qt::LeftButton, Range(2, 7)},
        {"Ctrl+click takes one out", 4, Qt::ControlModifier, Qt::LeftButton, {2, 3, 5, 6, 7}},
        {"right click on a selected page keeps the selection", 3, {}, Qt::RightButton, {2, 3, 5, 6, 7}},
        {"right click elsewhere selects that page alone", 10, {}, Qt::RightButton, {10}},
        {"click", 8, {}, Qt::LeftButton, {8}},
        {"Shift+click back", 6, Qt::ShiftModifier, Qt::LeftButton, Range(6, 8)},
    };
    for (const Step& s : steps) {
        Click(s.Page, s.Mods, s.Button);
        EXPECT_EQ(w->PopupMenu1->isVisible(), s.Button == Qt::RightButton) << s.What;
        w->PopupMenu1->hide();
        EXPECT_EQ(Selected(pages), s.Selection) << s.What;
    }
    EXPECT_EQ(QApplication::focusWidget(), w->ui->GridLayout1);

    // The popup menu acts on the selection.
    w->mnuRemove->trigger();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pages->GetPage(i)->Deleted(), i >= 6 && i <= 8) << i;
    w->mnuReset->trigger();
    EXPECT_EQ(pages->ActivePages(), 12);
    w->mnuPrintNone->trigger();
    EXPECT_EQ(pages->ActivePages(), 0);
    w->mnuPrintAll->trigger();
    EXPECT_EQ(pages->ActivePages(), 12);
    w->mnuSelectAll->trigger();
    EXPECT_EQ(Selected(pages), Range(0, 11));

    // A double click switches a page off and on again.
    TPageImage* img = Image(4);
    QTest::mouseDClick(img, Qt::LeftButton, {}, img->rect().center());
    EXPECT_TRUE(pages->GetPage(4)->Deleted());
    QTest::mouseDClick(img, Qt::LeftButton, {}, img->rect().center());
    EXPECT_FALSE(pages->GetPage(4)->Deleted());

    // A click beside the pages selects none.
    QWidget* gridArea = w->ui->GridLayout1;
    QTest::mouseClick(gridArea, Qt::LeftButton, {}, QPoint(gridArea->width() - 3, gridArea->height() - 3));
    EXPECT_TRUE(Selected(pages).empty());
}

TEST_F(PageGrid, HoverButtonsSwitchThePageUnderThePointer)
{
    // Inside the offscreen screen (800 x 600), where the pointer can be.
    Open(6, {}, {}, {800, 600});
    // The test takes the hover timer's steps itself, with pointer positions of its own.
    grid->HoverTimer()->stop();
    QLabel* remove = w->ui->imRemovePage;
    QLabel* reset = w->ui->imResetPage;
    TPageImage* img = Image(1);
    const QPoint onPage = img->mapToGlobal(QPoint(img->width() / 3, img->height() / 2));

    grid->HoverStep(onPage);
    EXPECT_EQ(pages->OverlayPage(), pages->GetPage(1));
    ASSERT_TRUE(remove->isVisible());
    EXPECT_FALSE(reset->isVisible());
    EXPECT_EQ(remove->parentWidget(), img);
    EXPECT_EQ(remove->geometry().topRight(), QPoint(img->width() - 3, 2)); // 2 from the top right

    Click(4);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    EXPECT_TRUE(pages->GetPage(1)->Deleted());
    EXPECT_EQ(Selected(pages), std::set<int>{4}) << "the button's click is no page click";
    // The buttons stay hidden on that page until the pointer has left it.
    EXPECT_FALSE(remove->isVisible());
    EXPECT_FALSE(reset->isVisible());
    grid->HoverStep(onPage);
    EXPECT_FALSE(reset->isVisible());

    const QPoint outside = w->ui->ScrollBox1->mapToGlobal(QPoint(2, w->ui->ScrollBox1->height() - 2));
    grid->HoverStep(outside);
    grid->HoverStep(onPage);
    ASSERT_TRUE(reset->isVisible());
    EXPECT_FALSE(remove->isVisible());
    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->rect().center());
    EXPECT_FALSE(pages->GetPage(1)->Deleted());

    // Another page under the pointer, then none: the button fades and is hidden.
    TPageImage* other = Image(0);
    grid->HoverStep(other->mapToGlobal(other->rect().center()));
    ASSERT_TRUE(remove->isVisible());
    EXPECT_EQ(remove->parentWidget(), other);
    grid->HoverStep(outside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !remove->isVisible(); }, 5000));
    EXPECT_FALSE(pages->RemoveButtonVisible());

    // Rebuilding the grid never takes the buttons with the old cells.
    grid->HoverStep(other->mapToGlobal(other->rect().center()));
    w->ui->bt4Pages->click();
    EXPECT_NE(remove->parentWidget(), nullptr);
    w->ui->bt1Page->click();
    grid->HoverStep(Image(0)->mapToGlobal(Image(0)->rect().center()));
    EXPECT_TRUE(remove->isVisible());
}

TEST_F(PageGrid, PagesPerSheetButtonsShowTheSheetsCells)
{
    Open(7, {6}, {3}, {1100, 760});
    struct Case {
        QToolButton* Button;
        int PerSheet;
        int Cells;
        bool LandscapeCell;
        int Columns; // sub-pages side by side in a cell
        const char* Shot;
    };
    const Case cases[] = {
        {w->ui->bt2Pages, 2, 4, true, 2, "/tmp/page-grid-2up.png"},
        {w->ui->bt4Pages, 4, 2, false, 2, "/tmp/page-grid-4up.png"},
        {w->ui->bt1Page, 1, 7, false, 1, "/tmp/page-grid-1up.png"},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(c.Button, Qt::LeftButton);
        EXPECT_EQ(pages->PagesPerSheet(), c.PerSheet);
        EXPECT_TRUE(c.Button->isChecked());
        EXPECT_EQ(int(grid->Cells().size()), c.Cells);
        EXPECT_EQ(pages->DisplayCount(), c.Cells);
        const TSheetCell* cell = grid->Cells().front();
        EXPECT_EQ(cell->width() > cell->height(), c.LandscapeCell) << c.PerSheet;
        // The first cell's pages in reading order: side by side, then the next row.
        const TPageImage* a = Image(0);
        const TPageImage* b = Image(1);
        EXPECT_EQ(a->parentWidget(), cell);
        if (c.PerSheet > 1) {
            EXPECT_EQ(b->parentWidget(), cell);
            EXPECT_EQ(a->y(), b->y());
            EXPECT_GE(b->x(), a->x() + a->width() - 1);
            EXPECT_LE(b->geometry().right(), cell->width() - 8);
        }
        if (c.PerSheet == 4) {
            EXPECT_GT(Image(2)->y(), a->y());
            EXPECT_EQ(Image(2)->x(), a->x());
        }
        // The fit after the change shows the cells that must fit side by side.
        EXPECT_GE(w->Cols(), std::min(c.PerSheet == 2 ? 2 : 4, c.Cells)) << c.PerSheet;
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->grab().save(QString::fromLatin1(c.Shot)));
    }
}

TEST_F(PageGrid, APageThatCannotBeDrawnShowsAsFailedAndTheRestLoad)
{
    Open(5, {}, {}, {1100, 760}, [](const twp::JobResult& AJob) {
        QFile f(AJob.Pages[2]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(300, 'x'));
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pages->GetPage(i)->Loaded(), i != 2) << i;
    EXPECT_EQ(grid->Cells().size(), 5u);
    EXPECT_FALSE(pages->GetPage(2)->Deleted()) << "a failed page is not a blank one";
    // Not an empty white sheet: the failed page is marked.
    const QImage failed = Image(2)->grab().toImage();
    EXPECT_NE(failed.pixelColor(failed.width() / 2, 4), QColor(Qt::white));
    ASSERT_TRUE(w->grab().save(QStringLiteral("/tmp/page-grid-failed.png")));
}
