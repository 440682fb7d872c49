// The page grid inside the whole main window on Qt's offscreen platform, with generated jobs
// whose thumbnails the real loader thread renders: the first fit, key and mouse sequences against
// the selection and removal state, the popup menu, the hover buttons, the pages-per-sheet buttons
// with screenshots of a 2-up and a 4-up grid, and a page that cannot be drawn.
#include "app/F_TWMain.h"
#include "app/U_PageGrid.h"
#include "app/U_Translate.h"

#include "JobMaker.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfHelper.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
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
    tw::test::StartWindowModulesWithoutCups();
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
class PageGridWindow : public testing::Test {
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

    // Where page AIndex is drawn, in the grid widget's coordinates.
    QRect PageRect(int AIndex) const { return grid->PageRect(pages->GetPage(AIndex)); }
    // A point on the page away from its centre, where the hover buttons never are.
    QPoint OnPage(int AIndex) const { return PageRect(AIndex).topLeft() + QPoint(12, 12); }
    QWidget* At(const QPoint& APos) const { return w->ui->GridLayout1->childAt(APos); }
    // The colour of the grid at a point, as drawn.
    QColor ColourAt(const QPoint& APos) const
    {
        return w->ui->GridLayout1->grab(QRect(APos, QSize(1, 1))).toImage().pixelColor(0, 0);
    }
    void Hover(const QPoint& AGridPos)
    {
        QCursor::setPos(w->ui->GridLayout1->mapToGlobal(AGridPos));
        grid->OverlayTimerTimer();
    }

    void Key(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
    {
        QTest::keyClick(w->ui->GridLayout1, Qt::Key(AKey), AMods);
    }

    void Click(int AIndex, Qt::KeyboardModifiers AMods = Qt::NoModifier,
               Qt::MouseButton AButton = Qt::LeftButton)
    {
        QWidget* view = At(OnPage(AIndex));
        ASSERT_TRUE(view);
        QTest::mouseClick(view, AButton, AMods, view->mapFrom(w->ui->GridLayout1, OnPage(AIndex)));
    }

    QTemporaryDir fDir;
    twp::JobResult fJob;
    std::unique_ptr<TfrmTWMain> w;
    TLumePageList* pages = nullptr;
    TPageGrid* grid = nullptr;
};

} // namespace

TEST_F(PageGridWindow, FirstLoadShowsEveryPageFitsTheZoomAndVeilsTheBlankOnes)
{
    Open(10, {4, 9});
    EXPECT_EQ(pages->DisplayCount(), 10);
    EXPECT_FALSE(w->ui->LayoutZoom->isHidden());
    // The zoom bar lies over the grid, inside the client area.
    QWidget* zoomBar = w->ui->LayoutZoom;
    QWidget* onTop = w->ui->ClientArea->childAt(zoomBar->geometry().center());
    EXPECT_TRUE(onTop == zoomBar || zoomBar->isAncestorOf(onTop));
    EXPECT_TRUE(w->ui->ClientArea->rect().contains(zoomBar->geometry()));
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(pages->GetPage(i)->Loaded()) << i;
        EXPECT_EQ(pages->GetPage(i)->Deleted(), i == 3 || i == 8) << i;
        EXPECT_TRUE(w->ui->GridLayout1->rect().contains(PageRect(i))) << i;
    }
    // The fit shows four cells side by side.
    EXPECT_GE(grid->Cols(), 4);
    const double zoom = w->ui->tbZoom->value() / 100.0;
    EXPECT_DOUBLE_EQ(pages->Zoom(), zoom);
    EXPECT_GE(zoom, 0.4);
    EXPECT_EQ(grid->Rows(), (10 + grid->Cols() - 1) / grid->Cols());
    EXPECT_NEAR(w->ui->GridLayout1->height(), grid->Rows() * pages->PageHeight() + 20, 1.0);
    // The veil of a switched-off page is red over the thumbnail; a page that is on has none.
    const QColor veiled = ColourAt(PageRect(3).center());
    EXPECT_GT(veiled.red(), veiled.green() + 50) << veiled.name().toStdString();
    const QColor plain = ColourAt(PageRect(0).bottomLeft() + QPoint(3, -3));
    EXPECT_LT(std::abs(plain.red() - plain.green()), 30) << plain.name().toStdString();
    // Two pages were switched off: the notification says so.
    EXPECT_TRUE(grid->RemovedPagesNotificationShown());
    EXPECT_TRUE(w->ui->RectangleNotification->isVisible());
    EXPECT_TRUE(w->ui->lbNotification->text().startsWith(QStringLiteral("Some pages with little content")));
    EXPECT_EQ(pages->ActivePages(), 8);
    // The caption refresh after a language change writes the notice again.
    w->ui->lbNotification->setText(QStringLiteral("stale"));
    w->RefreshCaptions();
    EXPECT_TRUE(w->ui->lbNotification->text().startsWith(QStringLiteral("Some pages with little content")));
}

TEST_F(PageGridWindow, OnePageJobAndATooSmallWindow)
{
    // One page: one row, one item high plus the padding, never switched off however blank.
    Open(1, {1}, {}, {620, 460});
    EXPECT_EQ(grid->Rows(), 1);
    EXPECT_FALSE(pages->GetPage(0)->Deleted());
    EXPECT_NEAR(w->ui->GridLayout1->height(), pages->PageHeight() + 20, 1.0);
    // The window cannot be made smaller than its least size.
    w->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(w->width(), 620);
    EXPECT_GE(w->height(), 460);
}

TEST_F(PageGridWindow, KeysMoveTheSelectionAndSwitchPages)
{
    Open(24);
    const int cols = grid->Cols();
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

    // A button with the focus leaves the grid's keys to the grid: the arrows step the selection
    // and do not move to (and press) the next pages-per-sheet button.
    Key(Qt::Key_Home);
    w->ui->bt1Page->setFocus();
    QTest::keyClick(w->ui->bt1Page, Qt::Key_Right);
    EXPECT_EQ(Selected(pages), std::set<int>{1});
    EXPECT_EQ(pages->PagesPerSheet(), 1);
    EXPECT_EQ(QApplication::focusWidget(), w->ui->bt1Page);

    // With the focus in a combo box of the left panel the grid's keys do nothing.
    w->ui->cbInkSaving->setFocus();
    Key(Qt::Key_Home);
    const auto before = Selected(pages);
    QTest::keyClick(w->ui->cbInkSaving, Qt::Key_Delete);
    EXPECT_EQ(Selected(pages), before);
    EXPECT_EQ(pages->ActivePages(), 24);
}

TEST_F(PageGridWindow, RowKeysMoveByAWholeRowOfSheetCellsAndScrollTheRowIntoView)
{
    Open(40, {}, {}, {1000, 700});
    QTest::mouseClick(w->ui->bt2Pages, Qt::LeftButton);
    ASSERT_EQ(pages->PagesPerSheet(), 2);
    w->ui->GridLayout1->setFocus();
    const int cols = grid->Cols();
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
        const QRect r = PageRect(pages->FocusedIndex());
        return r.top() >= bar->value() && r.bottom() <= bar->value() + w->ui->ScrollBox1->viewport()->height();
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

TEST_F(PageGridWindow, MouseSelectionMenuAndDoubleClick)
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
    QWidget* view = At(OnPage(4));
    const QPoint p4 = view->mapFrom(w->ui->GridLayout1, OnPage(4));
    QTest::mouseDClick(view, Qt::LeftButton, {}, p4);
    EXPECT_TRUE(pages->GetPage(4)->Deleted());
    QTest::mouseDClick(view, Qt::LeftButton, {}, p4);
    EXPECT_FALSE(pages->GetPage(4)->Deleted());

    // A click beside the pages selects none.
    const QPoint beside(w->ui->GridLayout1->width() - 3, w->ui->GridLayout1->height() - 3);
    QWidget* free = At(beside) ? At(beside) : w->ui->GridLayout1;
    QTest::mouseClick(free, Qt::LeftButton, {}, free->mapFrom(w->ui->GridLayout1, beside));
    EXPECT_TRUE(Selected(pages).empty());
    // Also on the scroll box beside the grid.
    Click(3);
    QWidget* viewport = w->ui->ScrollBox1->viewport();
    ASSERT_LT(w->ui->GridLayout1->geometry().right() + 5, viewport->width());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 3, 5));
    EXPECT_TRUE(Selected(pages).empty());
}

TEST_F(PageGridWindow, HoverButtonsSwitchThePageUnderThePointer)
{
    Open(6, {}, {}, {800, 600});
    QWidget* remove = w->ui->imRemovePage;
    QWidget* reset = w->ui->imResetPage;
    const QRect page1 = PageRect(1);

    Hover(OnPage(1));
    EXPECT_EQ(pages->OverlayPage(), pages->GetPage(1));
    ASSERT_TRUE(remove->isVisible());
    EXPECT_FALSE(reset->isVisible());
    // At the top right of the page, 2 pixels inside.
    const QRect b = QRect(remove->parentWidget()->mapTo(w->ui->GridLayout1, remove->pos()), remove->size());
    EXPECT_EQ(b.top(), page1.top() + 2);
    EXPECT_EQ(b.right(), page1.right() - 2);

    Click(4);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    EXPECT_TRUE(pages->GetPage(1)->Deleted());
    EXPECT_EQ(Selected(pages), std::set<int>{4}) << "the button's click is no page click";
    // The buttons stay hidden on that page until the pointer has left it.
    EXPECT_FALSE(remove->isVisible());
    EXPECT_FALSE(reset->isVisible());
    Hover(OnPage(1));
    EXPECT_FALSE(reset->isVisible());

    const QPoint outside(w->ui->GridLayout1->width() - 2, w->ui->GridLayout1->height() - 2);
    Hover(outside);
    Hover(OnPage(1));
    ASSERT_TRUE(reset->isVisible());
    EXPECT_FALSE(remove->isVisible());
    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->rect().center());
    EXPECT_FALSE(pages->GetPage(1)->Deleted());

    // Another page under the pointer, then none: the button fades out, then it is hidden.
    Hover(OnPage(0));
    ASSERT_TRUE(remove->isVisible());
    Hover(outside);
    EXPECT_TRUE(remove->isVisible()) << "fading";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !remove->isVisible(); }, 5000));
    EXPECT_FALSE(pages->RemoveButtonVisible());
    // Back on a page, the button shows in full again.
    Hover(OnPage(0));
    ASSERT_TRUE(remove->isVisible());
    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(remove->graphicsEffect())) {
        EXPECT_DOUBLE_EQ(e->opacity(), 1.0);
    }

    // Rebuilding the grid keeps the buttons.
    QTest::mouseClick(w->ui->bt4Pages, Qt::LeftButton);
    QTest::mouseClick(w->ui->bt1Page, Qt::LeftButton);
    Hover(OnPage(0));
    EXPECT_TRUE(remove->isVisible());
}

TEST_F(PageGridWindow, PagesPerSheetButtonsShowTheSheetsCells)
{
    Open(7, {6}, {3}, {1100, 760});
    struct Case {
        QToolButton* Button;
        int PerSheet;
        int Cells;
        bool LandscapeCell;
        const char* Shot;
    };
    const Case cases[] = {
        {w->ui->bt2Pages, 2, 4, true, "/tmp/page-grid-window-2up.png"},
        {w->ui->bt4Pages, 4, 2, false, "/tmp/page-grid-window-4up.png"},
        {w->ui->bt1Page, 1, 7, false, "/tmp/page-grid-window-1up.png"},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(c.Button, Qt::LeftButton);
        EXPECT_EQ(pages->PagesPerSheet(), c.PerSheet);
        EXPECT_TRUE(c.Button->isChecked());
        EXPECT_EQ(pages->DisplayCount(), c.Cells);
        EXPECT_EQ(pages->PageWidth() > pages->PageHeight(), c.LandscapeCell) << c.PerSheet;
        // The first cell's pages in reading order: side by side, then the next row.
        const QRect a = PageRect(0), b = PageRect(1);
        if (c.PerSheet > 1) {
            EXPECT_EQ(a.y(), b.y());
            EXPECT_GE(b.x(), a.right());
            EXPECT_LE(b.right(), 10 + int(pages->PageWidth()) - 8) << "inside the first cell";
        } else {
            EXPECT_TRUE(b.x() > a.right() || b.y() > a.bottom());
        }
        if (c.PerSheet == 4) {
            EXPECT_GT(PageRect(2).y(), a.bottom() - 1);
            EXPECT_EQ(PageRect(2).x(), a.x());
        }
        // The fit after the change shows the cells that must fit side by side.
        EXPECT_GE(grid->Cols(), std::min(c.PerSheet == 2 ? 2 : 4, c.Cells)) << c.PerSheet;
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->grab().save(QString::fromLatin1(c.Shot)));
    }
}

TEST_F(PageGridWindow, APageThatCannotBeDrawnShowsAsFailedAndTheRestLoad)
{
    Open(5, {}, {}, {1100, 760}, [](const twp::JobResult& AJob) {
        QFile f(AJob.Pages[2]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(300, 'x'));
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pages->GetPage(i)->Loaded(), i != 2) << i;
    EXPECT_EQ(pages->DisplayCount(), 5);
    EXPECT_FALSE(pages->GetPage(2)->Deleted()) << "a failed page is not a blank one";
    // Not an empty white sheet: the failed page is marked.
    EXPECT_NE(ColourAt(PageRect(2).topLeft() + QPoint(4, 4)), QColor(Qt::white));
    ASSERT_TRUE(w->grab().save(QStringLiteral("/tmp/page-grid-window-failed.png")));
}

// A long job: its cells are there, fitted, as soon as it starts loading, so the user can look and
// scroll while the pages are drawn; each thumbnail is kept at the size the grid draws it, and
// zooming in draws the pages again at the new size.
TEST_F(PageGridWindow, ALongJobShowsItsCellsWhileLoadingAndKeepsThumbnailsAtTheDrawnSize)
{
    twp::JobOptions o;
    o.Dir = fDir.path();
    o.Pages = 60;
    fJob = twp::MakeJob(o);
    ASSERT_TRUE(fJob.Ok) << fJob.Error.toStdString();
    w = std::make_unique<TfrmTWMain>();
    w->resize(1200, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->ui->RectInstructions->isVisible(); }));
    pages = w->Pages();
    grid = w->PageGrid();
    ASSERT_TRUE(w->ReadJobFile(fJob.JobFile, true));
    // Straight after the job is read, before its pass is over.
    EXPECT_EQ(pages->DisplayCount(), 60);
    EXPECT_GE(grid->Cols(), 1);
    const int zoomAtStart = w->ui->tbZoom->value();
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->JobsLoaded() >= 1; }, 60000));
    EXPECT_EQ(w->ui->tbZoom->value(), zoomAtStart) << "the fit made at the start holds";

    const qreal dpr = w->ui->GridLayout1->devicePixelRatioF();
    auto fits = [&](int I, double Slack) {
        const QSize drawn = PageRect(I).size() * dpr;
        const QSize kept = pages->GetPage(I)->ThumbnailSize();
        return kept.width() <= drawn.width() * Slack + 2 && kept.height() <= drawn.height() * Slack + 2
            && kept.width() >= drawn.width() / Slack - 2 && kept.height() >= drawn.height() / Slack - 2;
    };
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(pages->GetPage(i)->Loaded()) << i;
        EXPECT_TRUE(fits(i, 1.0)) << i << ": " << pages->GetPage(i)->ThumbnailSize().width() << " for "
                                  << PageRect(i).width();
    }
    w->ui->tbZoom->setValue(std::min(250, zoomAtStart * 2));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < 60; ++i)
            if (!fits(i, 1.15))
                return false;
        return true;
    }, 60000)) << "zoomed in, the thumbnails are drawn again at the new size";
}
