// The page model: counts, cell sizes, selection, removal, hover buttons and the font-name patch.
#include "spool/U_LumePage.h"
#include "spool/U_SpoolPaths.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void AddPages(TLumePageList& list, int n, TPrinterOrientation o = poPortrait)
{
    for (int i = 0; i < n; ++i)
        list.Add(o, 600, 600)->SetEmfFile(QStringLiteral("/nonexistent/p%1.emf").arg(i));
}

std::vector<int> Selected(const TLumePageList& list)
{
    std::vector<int> s;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i]->Selected())
            s.push_back(i);
    return s;
}

} // namespace

struct CountCase {
    int pages;
    int perSheet;
    std::vector<int> removed;
    int active, print, save, display;
};

TEST(LumePageList, CountsFollowRemovalAndPagesPerSheet)
{
    const CountCase cases[] = {
        {5, 2, {1}, 4, 2, 3, 3},             // removed pages keep their place in the grid
        {5, 1, {}, 5, 5, 0, 5},
        {4, 2, {0, 1, 2, 3}, 0, 0, 4, 2},    // all removed: nothing printed, everything saved
        {0, 1, {}, 0, 0, 0, 0},              // empty list
        {10, 4, {}, 10, 3, 7, 3},
        {7, 4, {6}, 6, 2, 5, 2},
        {1, 4, {}, 1, 1, 0, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.perSheet << " per sheet");
        TLumePageList list;
        list.SetPaperWidth(2100);
        list.SetPaperLength(2970);
        AddPages(list, c.pages);
        for (int r : c.removed)
            list[r]->SetDeleted(true);
        EXPECT_EQ(list.DisplayCount(), 0); // before the first Display
        list.SetPagesPerSheet(c.perSheet);
        EXPECT_EQ(list.ActivePages(), c.active);
        EXPECT_EQ(list.PrintCount(), c.print);
        EXPECT_EQ(list.SaveCount(), c.save);
        EXPECT_EQ(list.DisplayCount(), c.display);
        int shown = 0;
        for (const auto& cell : list.DisplayPages())
            shown += int(cell.SubPages.size());
        EXPECT_EQ(shown, c.pages);
    }
}

struct SizeCase {
    int paperW, paperL;
    TPrinterOrientation input;
    int perSheet;
    double zoom;
    TPrinterOrientation output;
    double cellW, cellH, subW, subH;
};

TEST(LumePageList, CellAndSubPageSizes)
{
    const SizeCase cases[] = {
        // A4 portrait: two grid pixels per millimetre at zoom 1
        {2100, 2970, poPortrait, 1, 1.0, poPortrait, 420, 594, 404, 578},
        // two per sheet turn the cell; the halves are not reduced by 1
        {2100, 2970, poPortrait, 2, 1.0, poLandscape, 594, 420, 289, 404},
        {2100, 2970, poPortrait, 4, 1.0, poPortrait, 420, 594, 201, 288},
        {2100, 2970, poLandscape, 1, 1.0, poLandscape, 594, 420, 578, 404},
        {2100, 2970, poLandscape, 2, 1.0, poPortrait, 420, 594, 404, 289},
        {2100, 2970, poPortrait, 6, 1.0, poLandscape, 594, 420, 578.0 / 3 - 1, 201},
        {2100, 2970, poPortrait, 9, 1.0, poPortrait, 420, 594, 404.0 / 3 - 1, 578.0 / 3 - 1},
        {2100, 2970, poPortrait, 16, 1.0, poPortrait, 420, 594, 100, 143.5},
        // whole millimetres first: 2159 tenths count as 215 mm
        {2159, 2794, poPortrait, 1, 0.5, poPortrait, 215, 279, 199, 263},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.perSheet << " per sheet, zoom " << c.zoom);
        TLumePageList list;
        list.SetPaperWidth(c.paperW);
        list.SetPaperLength(c.paperL);
        list.SetInputOrientation(c.input);
        list.SetZoom(c.zoom);
        list.SetPagesPerSheet(c.perSheet);
        EXPECT_EQ(list.OutputOrientation(), c.output);
        EXPECT_DOUBLE_EQ(list.PageWidth(), c.cellW);
        EXPECT_DOUBLE_EQ(list.PageHeight(), c.cellH);
        EXPECT_DOUBLE_EQ(list.SubPageWidth(), c.subW);
        EXPECT_DOUBLE_EQ(list.SubPageHeight(), c.subH);
    }
}

TEST(LumePageList, InvalidPagesPerSheetRaises)
{
    TLumePageList list;
    AddPages(list, 3);
    try {
        list.SetPagesPerSheet(3);
        FAIL() << "no assertion failure";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Invalid PagesPerSheet value");
    }
    EXPECT_EQ(list.DisplayCount(), 0); // nothing laid out
}

TEST(LumePageList, ZoomRebuildsOnlyOnChangePagesPerSheetAlways)
{
    TLumePageList list;
    list.SetPaperWidth(2100);
    list.SetPaperLength(2970);
    AddPages(list, 3);
    QSignalSpy rebuilt(&list, &TLumePageList::DisplayRebuilt);
    list.SetZoom(1.0);
    EXPECT_EQ(rebuilt.count(), 0);
    list.SetZoom(1.5);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_DOUBLE_EQ(list.PageWidth(), 630);
    list.SetPagesPerSheet(1);
    EXPECT_EQ(rebuilt.count(), 2);
}

TEST(LumePageList, SelectionByClicks)
{
    struct Click {
        int page;
        bool shift, ctrl;
    };
    struct Case {
        const char* name;
        int focusedBefore;
        std::vector<int> selectedBefore;
        Click click;
        std::vector<int> selected;
        int focusedAfter;
    };
    const Case cases[] = {
        {"shift-click extends from the anchor", 3, {3}, {7, true, false}, {3, 4, 5, 6, 7}, 3},
        {"shift-click backwards", 6, {6}, {2, true, false}, {2, 3, 4, 5, 6}, 6},
        {"plain click selects one and anchors", 3, {1, 2, 3}, {5, false, false}, {5}, 5},
        {"ctrl-click toggles one on", 0, {1, 2}, {5, false, true}, {1, 2, 5}, 0},
        {"ctrl-click toggles one off", 0, {1, 2}, {2, false, true}, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLumePageList list;
        AddPages(list, 10);
        for (int s : c.selectedBefore)
            list[s]->SetSelected(true);
        list.SetFocusedIndex(c.focusedBefore);
        QSignalSpy clicked(&list, &TLumePageList::PageClicked);
        list[c.click.page]->PageImageClick(c.click.shift, c.click.ctrl);
        EXPECT_EQ(Selected(list), c.selected);
        EXPECT_EQ(list.FocusedIndex(), c.focusedAfter);
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.at(0).at(0).value<TLumePage*>(), list[c.click.page]);
    }
}

TEST(LumePageList, SelectionQueriesAndRightClick)
{
    TLumePageList list;
    AddPages(list, 6);
    EXPECT_EQ(list.SelectedIndex(), -1);
    EXPECT_EQ(list.GetLastSelected(), -1);
    list.SelectAll();
    EXPECT_EQ(list.SelectionCount(), 6);
    // a right click on a selected page keeps the selection
    list[2]->PageImageMouseDown(true);
    EXPECT_EQ(list.SelectionCount(), 6);
    list.SelectNone();
    list[1]->SetSelected(true);
    list[4]->SetSelected(true);
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_EQ(list.GetLastSelected(), 4);
    // on an unselected page it selects that page alone
    list[3]->PageImageMouseDown(true);
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    list[5]->PageImageMouseDown(false);
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    list.SetSelectedIndex(0);
    EXPECT_EQ(Selected(list), std::vector<int>{0});
    EXPECT_EQ(list.FocusedIndex(), 0);
    list.SetSelectedIndex(6); // out of range: nothing changes
    EXPECT_EQ(Selected(list), std::vector<int>{0});
    EXPECT_EQ(list.GetPage(6), nullptr);
    EXPECT_EQ(list.GetPage(-1), nullptr);
}

TEST(LumePageList, RemovalNotifiesExceptDuringALoadingPass)
{
    struct FakeLoader : TLumePageLoader {
        bool loading = false;
        int loads = 0;
        void Load() override { ++loads; }
        bool Loading() const override { return loading; }
    };
    TLumePageList list;
    AddPages(list, 4);
    auto loader = std::make_unique<FakeLoader>();
    FakeLoader* fake = loader.get();
    list.SetLoader(std::move(loader));
    QSignalSpy changed(&list, &TLumePageList::Changed);

    list[0]->PageImageDblClick();
    EXPECT_TRUE(list[0]->Deleted());
    EXPECT_EQ(changed.count(), 1);
    list[0]->SetDeleted(true); // no change, no notification
    EXPECT_EQ(changed.count(), 1);

    fake->loading = true; // automatic removal inside a pass stays quiet
    list[1]->SetDeleted(true);
    EXPECT_EQ(changed.count(), 1);
    fake->loading = false;

    list[2]->SetSelected(true);
    list[3]->SetSelected(true);
    list.DeleteSelected();
    EXPECT_EQ(list.ActivePages(), 0);
    list.ResetSelected();
    EXPECT_EQ(list.ActivePages(), 2);
    list.ApplyToAll(false);
    EXPECT_EQ(list.ActivePages(), 4);

    list.ReloadFiles();
    EXPECT_TRUE(list.Reload());
    EXPECT_EQ(fake->loads, 1);
    QSignalSpy loaded(&list, &TLumePageList::FilesLoaded);
    list.LoaderLoaded();
    EXPECT_FALSE(list.Reload());
    EXPECT_EQ(loaded.count(), 1);
}

TEST(LumePageList, RemovingTheHoveredPageHidesItsButtonsUntilThePointerLeaves)
{
    TLumePageList list;
    AddPages(list, 3);
    list.OverlayTimerTimer(list[1], false);
    EXPECT_EQ(list.OverlayPage(), list[1]);
    EXPECT_TRUE(list.RemoveButtonVisible());
    EXPECT_FALSE(list.ResetButtonVisible());

    list.SetOverlayPageDeleted(true);
    EXPECT_TRUE(list[1]->Deleted());
    EXPECT_EQ(list.NoOverlayPage(), list[1]);
    EXPECT_FALSE(list.RemoveButtonVisible());
    EXPECT_FALSE(list.ResetButtonVisible());

    list.OverlayTimerTimer(list[1], false); // still over it: still hidden
    EXPECT_FALSE(list.ResetButtonVisible());

    QSignalSpy fade(&list, &TLumePageList::OverlayFadeRequested);
    list.OverlayTimerTimer(nullptr, false); // left the page
    EXPECT_EQ(list.OverlayPage(), nullptr);
    EXPECT_EQ(list.NoOverlayPage(), nullptr);

    list.OverlayTimerTimer(list[1], false); // back on it: the reset button shows
    EXPECT_TRUE(list.ResetButtonVisible());
    EXPECT_FALSE(list.RemoveButtonVisible());
    list.OverlayTimerTimer(nullptr, true); // resting on the button keeps it
    EXPECT_EQ(list.OverlayPage(), list[1]);
    list.OverlayTimerTimer(nullptr, false);
    EXPECT_EQ(fade.count(), 1);
    list.ResetAnimFinish();
    EXPECT_FALSE(list.ResetButtonVisible());
}

// ---------------------------------------------------------------------------------------------
// Font-name patch

namespace {

void PutU32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

void PutUtf16Field(QByteArray& b, const QString& s, int units)
{
    for (int i = 0; i < units; ++i) {
        const ushort u = i < s.size() ? s.at(i).unicode() : 0;
        b.append(char(u & 0xFF));
        b.append(char(u >> 8));
    }
}

// A minimal EMF: header, one font record per face, a comment record holding the first face's
// text as UTF-16 (as a page's text would), and EOF.
QByteArray MakeEmf(const QStringList& faces)
{
    QByteArray body;
    for (int i = 0; i < faces.size(); ++i) {
        QByteArray r;
        PutU32(r, 82);
        PutU32(r, 0); // size, set below
        PutU32(r, quint32(i + 1));
        PutU32(r, quint32(-16)); // lfHeight
        for (int k = 0; k < 4; ++k)
            PutU32(r, 0);       // width, escapement, orientation, weight
        PutU32(r, 0);           // italic .. charset
        PutU32(r, 0);           // out precision .. pitch and family
        PutUtf16Field(r, faces[i], 32);
        const quint32 size = quint32(r.size());
        for (int k = 0; k < 4; ++k)
            r[4 + k] = char((size >> (8 * k)) & 0xFF);
        body += r;
    }
    QByteArray comment;
    PutU32(comment, 70); // EMR_GDICOMMENT
    QByteArray text;
    text.append("\x08\x00\x02\x00", 4);
    PutUtf16Field(text, faces.value(0), faces.value(0).size());
    PutU32(comment, quint32(12 + text.size()));
    PutU32(comment, quint32(text.size()));
    comment += text;
    body += comment;
    QByteArray eof;
    PutU32(eof, 14);
    PutU32(eof, 20);
    PutU32(eof, 0);
    PutU32(eof, 16);
    PutU32(eof, 20);

    QByteArray header;
    PutU32(header, 1);
    PutU32(header, 108);
    for (quint32 v : {0u, 0u, 100u, 100u, 0u, 0u, 21000u, 29700u}) // bounds, frame
        PutU32(header, v);
    PutU32(header, 0x464D4520);
    PutU32(header, 0x10000);
    PutU32(header, quint32(108 + body.size() + eof.size()));
    PutU32(header, quint32(faces.size() + 3));
    PutU32(header, quint32(faces.size() + 1)); // handles + reserved
    for (int k = 0; k < 3; ++k)
        PutU32(header, 0);
    PutU32(header, 1000);
    PutU32(header, 1000);
    PutU32(header, 210);
    PutU32(header, 297);
    while (header.size() < 108)
        header.append('\0');
    return header + body + eof;
}

QString FaceAt(const QByteArray& emf, int fontIndex)
{
    // each font record here is 104 bytes; the face starts 40 bytes into it
    const qsizetype off = 108 + fontIndex * 104 + 40;
    QString s;
    for (int i = 0; i < 32; ++i) {
        const ushort u = ushort(uchar(emf[off + 2 * i]) | (uchar(emf[off + 2 * i + 1]) << 8));
        if (!u)
            break;
        s += QChar(u);
    }
    return s;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class FontPatch : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(spool.isValid());
        ASSERT_TRUE(other.isValid());
        qputenv("VPD_TEMP", spool.path().toUtf8());
        TempFiles.clear();
        fixList = {QStringLiteral("10abcdef=Garamond"), QStringLiteral("11xyzzyq="),
                   QStringLiteral("12longname=Liberation Serif")};
    }
    void TearDown() override { qunsetenv("VPD_TEMP"); }

    TLumePage* PageFor(TLumePageList& list, const QString& path)
    {
        TLumePage* p = list.Add(poPortrait, 600, 600);
        p->SetEmfFile(path);
        p->SetFontFix(true, {QStringLiteral("10abcdef"), QStringLiteral("11xyzzyq"),
                             QStringLiteral("12longname")});
        return p;
    }

    QTemporaryDir spool;
    QTemporaryDir other;
    QStringList fixList;
};

TEST_F(FontPatch, PageOutsideTheSpoolFolderIsPatchedInACopy)
{
    const QString path = other.filePath(QStringLiteral("page0.emf"));
    const QByteArray original =
        MakeEmf({QStringLiteral("10abcdef"), QStringLiteral("11xyzzyq"),
                 QStringLiteral("12longname"), QStringLiteral("Arial")});
    WriteAll(path, original);
    TLumePageList list;
    TLumePage* page = PageFor(list, path);

    page->PrepareForPdf(&fixList);
    EXPECT_FALSE(page->NeedFontFix());
    EXPECT_EQ(ReadAll(path), original); // the user's file is untouched
    const QString copy = page->ModifiedEmf();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QDir(GetAppDataFolder()).absolutePath());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QLatin1String("~TEMP")));
    EXPECT_TRUE(QFileInfo(copy).fileName().endsWith(QLatin1String(".EMF")));
    EXPECT_TRUE(TempFiles.contains(copy));
    EXPECT_EQ(page->OutputEmf(), copy);

    const QByteArray patched = ReadAll(copy);
    ASSERT_EQ(patched.size(), original.size());
    EXPECT_EQ(FaceAt(patched, 0), QStringLiteral("Garamond"));  // shorter name: field cleared
    EXPECT_EQ(FaceAt(patched, 1), QStringLiteral("11xyzzyq"));  // no installed name known
    EXPECT_EQ(FaceAt(patched, 2), QStringLiteral("Liberation Serif")); // longer name fits
    EXPECT_EQ(FaceAt(patched, 3), QStringLiteral("Arial"));
    // only font records change: the same text elsewhere in the page stays
    EXPECT_EQ(patched.mid(108 + 4 * 104), original.mid(108 + 4 * 104));
}

TEST_F(FontPatch, PageInsideTheSpoolFolderIsPatchedInPlace)
{
    const QString path = spool.filePath(QStringLiteral("page0.emf"));
    WriteAll(path, MakeEmf({QStringLiteral("10abcdef")}));
    TLumePageList list;
    TLumePage* page = PageFor(list, path);
    EXPECT_TRUE(page->PatchEmfFontNames(&fixList));
    EXPECT_TRUE(page->ModifiedEmf().isEmpty());
    EXPECT_TRUE(TempFiles.isEmpty());
    EXPECT_EQ(FaceAt(ReadAll(path), 0), QStringLiteral("Garamond"));
}

TEST_F(FontPatch, FailuresLeaveTheFlagForTheNextOutput)
{
    TLumePageList list;
    // no dictionary
    const QString good = spool.filePath(QStringLiteral("good.emf"));
    WriteAll(good, MakeEmf({QStringLiteral("10abcdef")}));
    EXPECT_FALSE(PageFor(list, good)->PatchEmfFontNames(nullptr));
    // a damaged record chain is left alone
    const QString damaged = spool.filePath(QStringLiteral("damaged.emf"));
    QByteArray bytes = MakeEmf({QStringLiteral("10abcdef")});
    bytes[108 + 4] = char(0xF0); // font record claims more bytes than the file holds
    bytes[108 + 5] = char(0x7F);
    WriteAll(damaged, bytes);
    TLumePage* page = PageFor(list, damaged);
    page->PrepareForPdf(&fixList);
    EXPECT_TRUE(page->NeedFontFix());
    EXPECT_EQ(ReadAll(damaged), bytes);
    // a missing page file
    TLumePage* missing = PageFor(list, spool.filePath(QStringLiteral("gone.emf")));
    missing->PrepareForPdf(&fixList);
    EXPECT_TRUE(missing->NeedFontFix());

    QStringList pageFonts;
    page->PrepareForPrint(&fixList, &pageFonts);
    EXPECT_EQ(pageFonts.size(), 3);
}

TEST(SpoolPaths, OnlyFilesInsideTheFoldersByWholeComponents)
{
    QTemporaryDir root;
    const QString spool = root.filePath(QStringLiteral("spool"));
    const QString spool2 = root.filePath(QStringLiteral("spool2"));
    QDir().mkpath(spool);
    QDir().mkpath(spool2);
    QDir().mkpath(spool + QStringLiteral("/sub"));
    const auto touch = [](const QString& p) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
    };
    touch(spool + QStringLiteral("/a.emf"));
    touch(spool + QStringLiteral("/sub/b.emf"));
    touch(spool2 + QStringLiteral("/c.emf"));
    touch(root.filePath(QStringLiteral("outside.emf")));
    QFile::link(root.filePath(QStringLiteral("outside.emf")), spool + QStringLiteral("/out-link.emf"));
    QFile::link(spool + QStringLiteral("/a.emf"), root.filePath(QStringLiteral("in-link.emf")));

    struct Case {
        QString path;
        QString folder;
        bool inside;
    };
    const Case cases[] = {
        {spool + "/a.emf", spool, true},
        {spool + "/sub/b.emf", spool, true},
        {spool + "/../spool/a.emf", spool, true},
        {spool2 + "/c.emf", spool, false},                 // shares the name's prefix only
        {spool + "/../outside.emf", spool, false},
        {spool + "/out-link.emf", spool, false},            // a link pointing out
        {root.filePath("in-link.emf"), spool, true},       // resolves into the folder
        {spool + "/sub", spool, false},                     // folders are not files
        {spool + "/missing.emf", spool, false},
        {spool + "/a.emf", QString(), false},               // unset folder matches nothing
        {spool + "/a.emf", QStringLiteral("  "), false},
        {spool + "/a.emf", spool + "/", true},
        {spool + "/a.emf", spool + "/sub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " in " + c.folder.toStdString());
        EXPECT_EQ(IsFileInsideFolder(c.path, c.folder), c.inside);
    }
    const QStringList picked = SelectFilesInsideFolders(
        {spool + "/a.emf", spool2 + "/c.emf", root.filePath("in-link.emf"), spool + "/out-link.emf"},
        {spool, QString()});
    EXPECT_EQ(picked, QStringList{QFileInfo(spool + "/a.emf").canonicalFilePath()});
}
