// The thumbnail loader over real generated jobs: every page of a 40-page job, nearly blank
// pages switched off only with the setting on, broken pages in the middle that do not stop the
// rest, requests made during a pass, a list destroyed while it loads; and the darkness score.

#include "FontFixtures.h"
#include "JobMaker.h"
#include "support/TestEnv.h"

#include "spool/U_EmfFontFix.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_LumePage.h"
#include "spool/U_MyLoader.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A job's pages in a list with its own loader, as the job reader sets them up.
struct Job {
    explicit Job(const twp::JobOptions& Options, int Workers = 0)
    {
        twp::JobOptions o = Options;
        o.Dir = fDir.path();
        Result = twp::MakeJob(o);
        const twp::PaperInfo paper = twp::PaperOf(o.PaperKind);
        List = std::make_unique<TLumePageList>();
        List->SetPaperWidth(paper.Width);
        List->SetPaperLength(paper.Length);
        List->SetLoadQuality(0.1);
        List->SetInputOrientation(poPortrait);
        for (int i = 0; i < Result.Pages.size(); ++i)
            List->Add(o.Landscape.contains(i + 1) ? poLandscape : poPortrait, twp::kJobDpi, twp::kJobDpi)
                ->SetEmfFile(Result.Pages[i]);
        List->SetLoader(std::make_unique<TMyLoader>(List.get(), Workers));
    }

    // Starts a pass and waits for its end (the time limit only guards against a hang).
    bool Load()
    {
        QSignalSpy done(List.get(), &TLumePageList::FilesLoaded);
        List->LoadFiles();
        return done.wait(120000);
    }

    QTemporaryDir fDir;
    twp::JobResult Result;
    std::unique_ptr<TLumePageList> List;
};

twp::JobOptions pages(int N, QSet<int> Blank = {}, QSet<int> Landscape = {})
{
    twp::JobOptions o;
    o.Pages = N;
    o.Blank = Blank;
    o.Landscape = Landscape;
    return o;
}

} // namespace

TEST(MyLoader, EveryPageOfALargeJobGetsItsThumbnail)
{
    Job job(pages(40, {}, {3, 17}));
    ASSERT_TRUE(job.Result.Ok) << job.Result.Error.toStdString();
    QSignalSpy changed(job.List.get(), &TLumePageList::Changed);
    bool loadingInHandler = true;
    QObject::connect(job.List.get(), &TLumePageList::FilesLoaded, job.List.get(),
                     [&] { loadingInHandler = job.List->isLoading(); });
    ASSERT_TRUE(job.Load());
    EXPECT_FALSE(loadingInHandler) << "the end-of-pass handler sees the list idle";
    // What the user does right after the pass is announced again.
    job.List->GetPage(0)->SetDeleted(true);
    EXPECT_EQ(changed.count(), 1);
    job.List->GetPage(0)->SetDeleted(false);
    changed.clear();
    for (int i = 0; i < job.List->Count(); ++i) {
        const TLumePage* page = job.List->GetPage(i);
        EXPECT_TRUE(page->Loaded()) << i;
        // A4 at 0.1 pixels per 0.1 mm; the landscape pages are turned into the same shape.
        EXPECT_EQ(page->Thumbnail().size(), QSize(210, 297)) << i;
        EXPECT_GE(InkScore(page), 200) << i;
        EXPECT_FALSE(page->Deleted()) << i;
    }
    EXPECT_FALSE(job.List->isLoading());
    EXPECT_EQ(changed.count(), 0);
}

TEST(MyLoader, NearlyBlankPagesAreSwitchedOffOnlyWithTheSetting)
{
    for (const bool remove : {true, false}) {
        Job job(pages(6, {2, 5}));
        ASSERT_TRUE(job.Result.Ok);
        job.List->SetRemoveEmptyPages(remove);
        QSignalSpy changed(job.List.get(), &TLumePageList::Changed);
        ASSERT_TRUE(job.Load());
        for (int i = 0; i < 6; ++i) {
            const bool blank = i == 1 || i == 4;
            EXPECT_TRUE(job.List->GetPage(i)->Loaded()) << i;
            EXPECT_EQ(job.List->GetPage(i)->Deleted(), remove && blank) << "remove " << remove << " page " << i;
            if (blank) {
                EXPECT_LT(InkScore(job.List->GetPage(i)), 200) << i;
            }
        }
        EXPECT_EQ(changed.count(), 0) << "removals during a pass do not fire the change event";
    }

    // A one-page job is never switched off, however blank.
    Job single(pages(1, {1}));
    single.List->SetRemoveEmptyPages(true);
    ASSERT_TRUE(single.Load());
    EXPECT_TRUE(single.List->GetPage(0)->Loaded());
    EXPECT_FALSE(single.List->GetPage(0)->Deleted());
}

TEST(MyLoader, BrokenPagesDoNotStopThePagesBehindThem)
{
    Job job(pages(8));
    ASSERT_TRUE(job.Result.Ok);
    QFile junk(job.Result.Pages[2]);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(500, 'j'));
    junk.close();
    ASSERT_TRUE(QFile::remove(job.Result.Pages[4]));
    job.List->GetPage(6)->SetEmfFile(QString()); // a page without file
    job.List->SetRemoveEmptyPages(true);

    ASSERT_TRUE(job.Load());
    for (int i = 0; i < 8; ++i) {
        const bool broken = i == 2 || i == 4 || i == 6;
        EXPECT_EQ(job.List->GetPage(i)->Loaded(), !broken) << i;
        EXPECT_EQ(job.List->GetPage(i)->Thumbnail().isNull(), broken) << i;
        EXPECT_FALSE(job.List->GetPage(i)->Deleted()) << "a failed page is not a blank one " << i;
    }

    // Mended, the next pass draws it.
    ASSERT_TRUE(QFile::copy(job.Result.Pages[0], job.Result.Pages[4]));
    ASSERT_TRUE(job.Load());
    EXPECT_TRUE(job.List->GetPage(4)->Loaded());
}

TEST(MyLoader, ReloadDrawsEveryPageAgainAndRemovesNone)
{
    Job job(pages(4, {3}));
    ASSERT_TRUE(job.Result.Ok);
    job.List->SetRemoveEmptyPages(false);
    ASSERT_TRUE(job.Load());
    const QImage colour = job.List->GetPage(0)->Thumbnail();

    job.List->SetRemoveEmptyPages(true);
    Grayscale = true;
    QSignalSpy done(job.List.get(), &TLumePageList::FilesLoaded);
    job.List->ReloadFiles();
    ASSERT_TRUE(done.wait(120000));
    Grayscale = false;
    EXPECT_FALSE(job.List->Reload());
    EXPECT_NE(job.List->GetPage(0)->Thumbnail(), colour);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(job.List->GetPage(i)->Loaded()) << i;
        EXPECT_FALSE(job.List->GetPage(i)->Deleted()) << i;
        const QImage t = job.List->GetPage(i)->Thumbnail().convertToFormat(QImage::Format_RGB32);
        bool gray = true;
        for (int y = 0; y < t.height(); y += 7)
            for (int x = 0; x < t.width(); x += 7)
                gray &= qRed(t.pixel(x, y)) == qGreen(t.pixel(x, y)) && qGreen(t.pixel(x, y)) == qBlue(t.pixel(x, y));
        EXPECT_TRUE(gray) << i;
    }
}

TEST(MyLoader, RequestsDuringAPassAreNeverLost)
{
    Job job(pages(12));
    ASSERT_TRUE(job.Result.Ok);
    // More pages arrive while the first pass runs (a second job handed over).
    twp::JobOptions more = pages(5);
    QTemporaryDir moreDir;
    more.Dir = moreDir.path();
    const twp::JobResult second = twp::MakeJob(more);
    ASSERT_TRUE(second.Ok);

    QSignalSpy loaded(job.List.get(), &TLumePageList::FilesLoaded);
    QSignalSpy page(job.List.get(), &TLumePageList::PageStateChanged);
    job.List->LoadFiles();
    ASSERT_TRUE(page.wait(120000)); // the pass is under way
    for (const QString& f : second.Pages)
        job.List->Add(poPortrait, twp::kJobDpi, twp::kJobDpi)->SetEmfFile(f);
    job.List->LoadFiles();
    // The second request came during the first pass: a second pass follows it.
    while (loaded.count() < 2 && loaded.wait(120000)) {
    }
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(job.List->Count(), 17);
    for (int i = 0; i < job.List->Count(); ++i)
        EXPECT_TRUE(job.List->GetPage(i)->Loaded()) << i;
}

TEST(MyLoader, AListDestroyedWhileLoadingEndsItsLoader)
{
    // Enough pages that the first page's event comes long before the end of the pass.
    Job job(pages(150));
    ASSERT_TRUE(job.Result.Ok);
    // An observer that outlives the list counts what still arrives once the list is gone.
    QObject observer;
    bool gone = false;
    int late = 0, pagesBefore = 0, endsBefore = 0;
    const auto count = [&] { (gone ? late : pagesBefore) += 1; };
    QObject::connect(job.List.get(), &TLumePageList::PageStateChanged, &observer, count);
    QObject::connect(job.List.get(), &TLumePageList::FilesLoaded, &observer, [&] {
        (gone ? late : endsBefore) += 1;
    });
    job.List->LoadFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pagesBefore > 0; }, 120000));
    ASSERT_EQ(endsBefore, 0) << "the pass ended before the list went: nothing was cut short";
    job.List.reset(); // the loader's workers end with it, whatever they were doing
    gone = true;
    // Whatever the workers had queued for the list runs now, and must neither reach anyone
    // nor touch the freed list (the sanitizer run would report that).
    (void)QTest::qWaitFor([] { return false; }, 500);
    EXPECT_EQ(late, 0);
}

TEST(MyLoader, MemoryFontsOfAListGoWithIt)
{
    // A page that carries DejaVu Sans under a generated name standing for Liberation Mono: the
    // font is added as a memory font while the list lives.
    FixEmbeddedFonts = true;
    const QString generated = "10memfontlistab";
    const QByteArray font = fontfix_test::renameFont(
        fontfix_test::readFile(fontfix_test::kDejaVuSans),
        {{1, generated}, {3, "Liberation Mono Regular:Version 2"}, {4, generated}});
    Job job(pages(2));
    ASSERT_TRUE(job.Result.Ok);
    fontfix_test::EmfBuilder b;
    b.comment(fontfix_test::engineFontComment(font));
    b.font(1, generated);
    b.select(1);
    b.text(10, 60, "carried");
    ASSERT_TRUE(b.save(job.Result.Pages[1]));
    ASSERT_TRUE(job.Load());
    FixEmbeddedFonts = false;
    EXPECT_EQ(static_cast<TMyLoader*>(job.List->Loader())->MemFonts().Count(), 1);
    EXPECT_TRUE(QFontDatabase::families().contains(generated));
    job.List.reset();
    EXPECT_FALSE(QFontDatabase::families().contains(generated));
}

// ---------------------------------------------------------------------------------------------

TEST(InkScore, DarknessOfAThumbnail)
{
    TLumePageList list;
    auto score = [&](const QImage& Img) {
        TLumePage* p = list.Add(poPortrait, 600, 600);
        p->SetThumbnail(Img, true);
        return InkScore(p);
    };
    auto white = [](int W, int H) {
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(Qt::white);
        return img;
    };

    EXPECT_EQ(score(QImage()), 0);
    EXPECT_EQ(score(white(200, 280)), 0);

    QImage mark = white(200, 280);
    QPainter(&mark).fillRect(40, 40, 8, 8, Qt::black);
    EXPECT_GE(score(mark), 200) << "one small dark mark keeps a page";

    QImage faint = white(200, 280);
    QPainter(&faint).fillRect(40, 40, 8, 8, QColor(200, 200, 200));
    EXPECT_LT(score(faint), 200) << "a faint light-gray mark only";

    QImage black(200, 280, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(score(black), 255 * 255);

    // Below 4 pixels there are no whole steps: the mean counts as 100.
    QImage tiny(3, 3, QImage::Format_RGB32);
    tiny.fill(QColor(155, 155, 155)); // darkness 100
    EXPECT_EQ(score(tiny), 100 * 100);
}

// Damaged files written by other programs, in the middle of a job: the one that cannot be drawn
// at all stays without thumbnail, the one whose damage lies behind drawable records shows what
// it can, and every page behind them loads.
TEST(MyLoader, DamagedCorpusPagesInTheMiddle)
{
    Job job(pages(10));
    ASSERT_TRUE(job.Result.Ok);
    const QString damaged = tw::test::corpusDir() + QStringLiteral("/emf-damaged/");
    struct Case {
        int Page;
        const char* File;
        bool Draws;
    };
    const Case cases[] = {
        {3, "bad_corrupted_2014-12-02-215338.emf", false},
        {5, "bad_corrupted_2014-12-02-215339.emf", true},
        {7, "bad_corrupted_2014-12-02-215428.emf", false},
    };
    for (const Case& c : cases) {
        QFile::remove(job.Result.Pages[c.Page]);
        ASSERT_TRUE(QFile::copy(damaged + QLatin1String(c.File), job.Result.Pages[c.Page])) << c.File;
    }
    job.List->SetRemoveEmptyPages(false);
    ASSERT_TRUE(job.Load());
    for (int i = 0; i < 10; ++i) {
        bool draws = true;
        for (const Case& c : cases)
            if (c.Page == i)
                draws = c.Draws;
        EXPECT_EQ(job.List->GetPage(i)->Loaded(), draws) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Several workers draw at once; what the list and the grid see stays as with one.

TEST(MyLoader, SeveralWorkersStoreThePagesInPageOrder)
{
    Job job(pages(30, {6, 13}, {4}), 4);
    ASSERT_TRUE(job.Result.Ok);
    ASSERT_EQ(static_cast<TMyLoader*>(job.List->Loader())->Workers(), 4);
    job.List->SetRemoveEmptyPages(true);
    std::vector<int> order;
    std::vector<bool> seen(30, false);
    bool endedEarly = false;
    QObject::connect(job.List.get(), &TLumePageList::PageStateChanged, job.List.get(), [&](int I) {
        if (I >= 0 && I < 30 && !seen[size_t(I)] && job.List->GetPage(I)->Loaded()) {
            seen[size_t(I)] = true;
            order.push_back(I);
        }
    });
    QSignalSpy loaded(job.List.get(), &TLumePageList::FilesLoaded);
    QObject::connect(job.List.get(), &TLumePageList::FilesLoaded, job.List.get(),
                     [&] { endedEarly = order.size() != 30; });
    job.List->LoadFiles();
    ASSERT_TRUE(loaded.wait(120000));
    EXPECT_FALSE(endedEarly) << "the end-of-pass event comes after every page";
    ASSERT_EQ(order.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(order[size_t(i)], i) << "pages reach the list in page order";
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(job.List->GetPage(i)->Deleted(), i == 5 || i == 12) << i;
    auto* loader = static_cast<TMyLoader*>(job.List->Loader());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Idle(); }, 60000));
    EXPECT_EQ(loaded.count(), 1);
}

TEST(MyLoader, ThumbnailsAreKeptAtTheSizeTheGridDrawsThem)
{
    Job job(pages(6, {3}), 3);
    ASSERT_TRUE(job.Result.Ok);
    job.List->SetLoadQuality(0.2); // 420 x 594
    job.List->SetThumbnailLimit(QSize(70, 99));
    job.List->SetRemoveEmptyPages(true);
    ASSERT_TRUE(job.Load());
    for (int i = 0; i < 6; ++i) {
        const TLumePage* page = job.List->GetPage(i);
        ASSERT_TRUE(page->Loaded()) << i;
        EXPECT_EQ(page->ThumbnailSize(), QSize(70, 99)) << i;
        EXPECT_EQ(page->ThumbnailRenderedSize(), QSize(420, 594)) << i;
        EXPECT_EQ(page->Thumbnail().size(), QSize(70, 99)) << i;
        EXPECT_LT(page->ThumbnailBytes(), 70 * 99 * 3) << i;
        // The blank page is judged on the full rendering, the others keep their small marks.
        EXPECT_EQ(page->Deleted(), i == 2) << i;
    }

    // Zooming in past the stored size draws the pages again, quietly: no end-of-pass event,
    // no page switched off or on.
    job.List->GetPage(2)->SetDeleted(false);
    QSignalSpy loaded(job.List.get(), &TLumePageList::FilesLoaded);
    job.List->SetThumbnailLimit(QSize(300, 420));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < 6; ++i)
            if (job.List->GetPage(i)->ThumbnailSize() != QSize(300, 420))
                return false;
        return true;
    }, 60000));
    EXPECT_EQ(loaded.count(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(job.List->GetPage(i)->Deleted()) << i;

    // Zooming out keeps what there is.
    const quint32 serial = job.List->GetPage(0)->ThumbnailSerial();
    job.List->SetThumbnailLimit(QSize(100, 140));
    auto* loader = static_cast<TMyLoader*>(job.List->Loader());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Idle(); }, 60000));
    EXPECT_EQ(job.List->GetPage(0)->ThumbnailSerial(), serial);
}

TEST(MyLoader, AJobReplacedWhileLoadingLoadsTheNewOne)
{
    auto first = std::make_unique<Job>(pages(40), 4);
    ASSERT_TRUE(first->Result.Ok);
    QSignalSpy page(first->List.get(), &TLumePageList::PageStateChanged);
    first->List->LoadFiles();
    ASSERT_TRUE(page.wait(120000));
    first.reset(); // closed in the middle of its pass: the workers stop before their next page

    Job second(pages(9), 4);
    ASSERT_TRUE(second.Result.Ok);
    ASSERT_TRUE(second.Load());
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(second.List->GetPage(i)->Loaded()) << i;
}

TEST(Thumbnail, PackedAndUnpackedKeepsEveryPixel)
{
    QImage img(101, 67, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 30, 90), 3));
        p.drawEllipse(20, 10, 50, 30);
        p.fillRect(0, 60, 101, 2, QColor(1, 2, 3));
    }
    const TThumbnail t = TThumbnail::Pack(img);
    EXPECT_EQ(t.Size, img.size());
    EXPECT_EQ(t.Score, InkScoreOfImage(img));
    EXPECT_EQ(t.Unpack().convertToFormat(QImage::Format_RGB32), img);
    EXPECT_TRUE(TThumbnail::Pack(QImage()).Unpack().isNull());

    // Damaged data unpacks to nothing rather than to memory it does not own.
    TThumbnail bad = t;
    bad.Data.truncate(bad.Data.size() / 2);
    EXPECT_TRUE(bad.Unpack().isNull());
    bad.Data = QByteArray(3, 'x');
    EXPECT_TRUE(bad.Unpack().isNull());

    // Scaled down to a limit: exactly that size, the colours kept, the score of the full image.
    struct Case {
        QSize From, Limit, Kept;
    };
    const Case cases[] = {
        {{630, 891}, {250, 355}, {250, 355}}, // halved once, then scaled the rest of the way
        {{630, 891}, {100, 140}, {100, 140}}, // halved twice
        {{101, 67}, {300, 300}, {101, 67}},   // never scaled up
        {{101, 67}, {60, 300}, {60, 67}},     // one side only
    };
    for (const Case& c : cases) {
        QImage big(c.From, QImage::Format_RGB32);
        big.fill(QColor(200, 30, 90));
        QPainter(&big).fillRect(0, 0, 8, 8, Qt::black);
        const TThumbnail small = TThumbnail::Pack(big, c.Limit);
        EXPECT_EQ(small.Size, c.Kept) << c.From.width() << " to " << c.Limit.width();
        EXPECT_EQ(small.RenderedSize, c.From);
        EXPECT_EQ(small.Score, InkScoreOfImage(big));
        const QColor mid = small.Unpack().pixelColor(c.Kept.width() / 2, c.Kept.height() / 2);
        EXPECT_NEAR(mid.red(), 200, 2);
        EXPECT_NEAR(mid.green(), 30, 2);
        EXPECT_NEAR(mid.blue(), 90, 2);
    }
}

// Scaled down, each kept pixel is the mean of the area of the rendering it covers (reckoned here
// pixel by pixel in floating point), whether that area is paper, ink or both; paper rows stay
// exactly paper.
TEST(Thumbnail, ScaledDownEachPixelIsTheMeanOfItsArea)
{
    QImage src(37, 23, QImage::Format_RGB32);
    src.fill(Qt::white);
    for (int y = 0; y < src.height(); ++y) {
        if (y % 7 == 3 || y == 11)
            continue; // blank paper rows, alone and beside ink
        auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            if ((x / 3 + y) % 4 != 0) // runs of paper inside the inked rows
                line[x] = qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 7) % 256);
    }
    const auto reference = [&](const QImage& from, QSize to, int x, int y, int channel) {
        const double sx = double(from.width()) / to.width(), sy = double(from.height()) / to.height();
        double sum = 0;
        for (int j = int(y * sy); j < from.height() && j < (y + 1) * sy; ++j)
            for (int i = int(x * sx); i < from.width() && i < (x + 1) * sx; ++i) {
                const double cover = (std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, double(i)))
                                     * (std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, double(j)));
                const QRgb p = from.pixel(i, j);
                sum += cover * (channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p));
            }
        return sum / (sx * sy);
    };
    struct Case {
        QSize Limit;
        QImage::Format Format;
    };
    const Case cases[] = {
        {{18, 11}, QImage::Format_RGB32}, // about half on each side
        {{10, 23}, QImage::Format_RGB32}, // one side only, by a ratio that is no whole number
        {{37, 5}, QImage::Format_RGB32},  // many rows into one
        {{7, 7}, QImage::Format_RGB888},  // a rendering in another format
        {{36, 22}, QImage::Format_RGB32}, // barely smaller: most pixels share two or four
    };
    for (const Case& c : cases) {
        const QImage from = src.convertToFormat(c.Format);
        const QImage got = TThumbnail::Pack(from, c.Limit).Unpack();
        ASSERT_EQ(got.size(), c.Limit);
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb p = got.pixel(x, y);
                const int channels[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(channels[ch], reference(src, c.Limit, x, y, ch), 1.0)
                        << c.Limit.width() << "x" << c.Limit.height() << " at " << x << "," << y << " channel " << ch;
            }
    }

    // A page of paper with one dark row: the rows it does not reach stay pure paper.
    QImage page(300, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).fillRect(0, 200, 300, 1, Qt::black);
    const QImage small = TThumbnail::Pack(page, {100, 130}).Unpack();
    int paperRows = 0;
    for (int y = 0; y < small.height(); ++y) {
        bool white = true;
        for (int x = 0; x < small.width(); ++x)
            white = white && small.pixel(x, y) == qRgb(255, 255, 255);
        paperRows += white;
    }
    EXPECT_EQ(paperRows, 129);
}
