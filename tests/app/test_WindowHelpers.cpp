// The computations behind the main window: status texts, window placement, job-file clean-up.
#include "app/U_JobCleanup.h"
#include "app/U_SettingsNotice.h"
#include "app/U_StatusTexts.h"
#include "app/U_WindowPlacement.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_LumePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StatusTexts, SheetsPercentAndColour)
{
    struct Case {
        int pages, active, printSheets, copies;
        bool duplex;
        int printed, saved, percent;
        const char* tree;
        QRgb colour;
        const char* header;
        const char* status1;
        const char* status2;
    };
    const Case cases[] = {
        {3, 3, 3, 2, false, 6, 0, 0, "JpgTree1", 0xFFCD5C5C, "Current Print Job: 3 pages",
         "Printing: 6 sheets of paper", "You save: 0 sheets (0%)"},
        {10, 10, 3, 1, true, 2, 8, 80, "JpgTree3", 0xFF008000, "Current Print Job: 10 pages",
         "Printing: 2 sheets of paper", "You save: 8 sheets (80%)"},
        {12, 10, 10, 1, false, 10, 2, 17, "JpgTree2", 0xFFDAA520,
         "Current Print Job: 12 pages (2 removed)", "Printing: 10 sheets of paper",
         "You save: 2 sheets (17%)"},
        {1, 1, 1, 1, false, 1, 0, 0, "JpgTree1", 0xFFCD5C5C, "Current Print Job: 1 page",
         "Printing: 1 sheet of paper", "You save: 0 sheets (0%)"},
        // 1 of 8 sheets saved is 12.5 %: the half rounds to the even 12, 88 saved... of 100
        {8, 8, 7, 1, false, 7, 1, 12, "JpgTree1", 0xFFCD5C5C, "Current Print Job: 8 pages",
         "Printing: 7 sheets of paper", "You save: 1 sheet (12%)"},
        {0, 0, 0, 1, false, 0, 0, 0, "JpgTree1", 0xFFCD5C5C, "Current Print Job: 0 pages",
         "Printing: 0 sheets of paper", "You save: 0 sheets (0%)"},
        {4, 4, 4, 1, false, 4, 0, 0, "JpgTree1", 0xFFCD5C5C, "Current Print Job: 4 pages",
         "Printing: 4 sheets of paper", "You save: 0 sheets (0%)"},
        {20, 20, 14, 1, false, 14, 6, 30, "JpgTree3", 0xFF008000, "Current Print Job: 20 pages",
         "Printing: 14 sheets of paper", "You save: 6 sheets (30%)"},
        {20, 20, 17, 1, false, 17, 3, 15, "JpgTree2", 0xFFDAA520, "Current Print Job: 20 pages",
         "Printing: 17 sheets of paper", "You save: 3 sheets (15%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status2);
        const TStatusTexts t = ComputeStatusTexts(c.pages, c.active, c.printSheets, c.copies, c.duplex);
        EXPECT_EQ(t.Printed, c.printed);
        EXPECT_EQ(t.Saved, c.saved);
        EXPECT_EQ(t.Percent, c.percent);
        EXPECT_EQ(t.TreeResource, QLatin1String(c.tree));
        EXPECT_EQ(t.SavingColor.rgba(), c.colour);
        EXPECT_EQ(t.Header, QLatin1String(c.header));
        EXPECT_EQ(t.Status1, QLatin1String(c.status1));
        EXPECT_EQ(t.Status2, QLatin1String(c.status2));
    }
}

TEST(WindowPlacement, FirstStartFillsTheWorkAreaLessAMargin)
{
    struct Case {
        QRect work;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QRect(107, 58, 1706, 924)},
        // the margins shrink until 620 x 460 fits
        {QRect(0, 0, 1024, 600), QRect(57, 33, 910, 534)},
        {QRect(0, 0, 700, 500), QRect(29, 20, 642, 460)},
        // too small for the minimum: the margins vanish, the size stays at the minimum
        {QRect(0, 0, 600, 400), QRect(0, 0, 620, 460)},
        {QRect(1920, 0, 1280, 1024), QRect(1991, 57, 1138, 910)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.work.width() << "x" << c.work.height());
        EXPECT_EQ(DefaultWindowRect(c.work), c.expected);
    }
}

TEST(WindowPlacement, StoredBoundsMoveOntoTheNearestMonitor)
{
    const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect def(100, 60, 1700, 950);
    struct Case {
        const char* name;
        int l, t, w, h;
        QRect expected;
    };
    const Case cases[] = {
        {"inside the first monitor", 200, 100, 800, 600, QRect(200, 100, 800, 600)},
        {"on the second monitor", 2000, 50, 900, 700, QRect(2000, 50, 900, 700)},
        {"a monitor no longer attached: its corner", 5000, 3000, 800, 600, QRect(1920, 0, 800, 600)},
        {"wider than the monitor", 100, 100, 4000, 600, QRect(100, 100, 1920, 600)},
        {"left edge on the edge is outside", 0, 0, 800, 600, QRect(0, 0, 800, 600)},
        {"negative left moves to the edge", -50, 100, 800, 600, QRect(0, 100, 800, 600)},
        {"nothing stored", -1, -1, -1, -1, def},
        {"only a position: the default size", 300, 200, -1, -1, QRect(300, 200, 1700, 950)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceStoredWindow(c.l, c.t, c.w, c.h, def, monitors), c.expected);
    }
}

// A window opened while others are open steps off them by a title bar each, and starts again
// at the work area's corner where the next step would leave it.
TEST(WindowPlacement, SeparateWindowsCascade)
{
    const QRect work(0, 0, 1920, 1040);
    const struct {
        const char* Name;
        QRect Rect;
        int Others;
        QRect Expected;
    } cases[] = {
        {"alone", QRect(100, 80, 1200, 800), 0, QRect(100, 80, 1200, 800)},
        {"second window", QRect(100, 80, 1200, 800), 1, QRect(132, 112, 1200, 800)},
        {"third window", QRect(100, 80, 1200, 800), 2, QRect(164, 144, 1200, 800)},
        // room for 5 steps below and right: the sixth window takes the first step again
        {"sixth window", QRect(100, 80, 1200, 800), 6, QRect(132, 112, 1200, 800)},
        // filling the work area: from its corner, within what fits
        {"full size", QRect(0, 0, 1920, 1040), 1, QRect(0, 0, 1920, 1040)},
        {"nearly full", QRect(50, 40, 1800, 960), 1, QRect(82, 72, 1800, 960)},
        {"no room left", QRect(100, 60, 1800, 970), 1, QRect(32, 32, 1800, 970)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CascadeWindowRect(c.Rect, c.Others, work), c.Expected) << c.Name;
}

TEST(JobCleanup, DeletesOnlyRegularFilesTheSpoolSideOrTheProgramMade)
{
    QTemporaryDir root;
    const QString spool = root.filePath(QStringLiteral("spool"));
    const QString spool2 = root.filePath(QStringLiteral("spool2"));
    const QString app = root.filePath(QStringLiteral("appdata"));
    for (const QString& d : {spool, spool2, app, root.filePath(QStringLiteral("elsewhere"))})
        QDir().mkpath(d);
    const auto touch = [](const QString& p) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return p;
    };
    const QString inSpool = touch(spool + QStringLiteral("/page0.emf"));
    const QString inSpool2 = touch(spool2 + QStringLiteral("/page1.emf"));
    const QString inApp = touch(app + QStringLiteral("/~TEMP1A2B.EMF"));
    const QString log = touch(app + QStringLiteral("/twprinter.log"));
    const QString appPage = touch(app + QStringLiteral("/page-in-appdata.emf"));
    const QString outside = touch(root.filePath(QStringLiteral("elsewhere/keep.emf")));
    const QString job = touch(spool + QStringLiteral("/job.ini"));
    const QString readyPdf = touch(spool + QStringLiteral("/job.pdf"));
    const QString linkOut = spool + QStringLiteral("/link-out.emf");
    QFile::link(outside, linkOut);
    const QString sub = spool + QStringLiteral("/sub");
    QDir().mkpath(sub);

    // Pages and the files a job names go only inside the spool folder: a job naming the
    // program's log (or any page) in the data folder leaves it alone.
    TLumePageList pages;
    for (const QString& p : {inSpool, inSpool2, outside, linkOut, appPage})
        pages.Add(poPortrait, 300, 300)->SetEmfFile(p);
    const QStringList jobFiles = {job, log, readyPdf, sub,
                                  spool + QStringLiteral("/../elsewhere/keep.emf"), inSpool,
                                  QString(), root.filePath(QStringLiteral("missing.emf"))};
    // The program's own files go inside either folder.
    const QStringList own = {inApp, outside, readyPdf};

    const QStringList planned = JobFilesToDelete(&pages, jobFiles, own, app, spool);
    EXPECT_EQ(planned, (QStringList{QFileInfo(inSpool).canonicalFilePath(),
                                    QFileInfo(job).canonicalFilePath(),
                                    QFileInfo(readyPdf).canonicalFilePath(),
                                    QFileInfo(inApp).canonicalFilePath()}));
    // an unset spool folder matches nothing
    EXPECT_EQ(JobFilesToDelete(&pages, jobFiles, own, app, QString()),
              QStringList{QFileInfo(inApp).canonicalFilePath()});
    EXPECT_TRUE(JobFilesToDelete(&pages, jobFiles, own, QString(), QString()).isEmpty());
    EXPECT_TRUE(JobFilesToDelete(nullptr, {}, {}, app, spool).isEmpty());

    EXPECT_EQ(DeleteJobFiles(&pages, jobFiles, own, app, spool).size(), 4);
    EXPECT_FALSE(QFile::exists(inSpool));
    EXPECT_FALSE(QFile::exists(job));
    EXPECT_FALSE(QFile::exists(readyPdf));
    EXPECT_FALSE(QFile::exists(inApp));
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_TRUE(QFile::exists(appPage));
    EXPECT_TRUE(QFile::exists(inSpool2));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(linkOut).isSymLink());
    EXPECT_TRUE(QFileInfo(sub).isDir());
}

// A damaged settings store is set aside by the registry layer; the window tells the user once,
// naming the kept file.
TEST(SettingsNotice, ADamagedStoreIsToldOnce)
{
    U_TWPrinterCommon_Initialize(); // installs the settings store's notice handler
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("Probe"), QStringLiteral("x"));
    EXPECT_TRUE(SettingsStoreNoticeText().isEmpty());
    const QString hive = qEnvironmentVariable("TALLOWICK_REGISTRY_DIR") + QStringLiteral("/user.db");
    const QString tmp = hive + QStringLiteral(".new");
    {
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5A'));
    }
    ASSERT_TRUE(QFile::remove(hive));
    ASSERT_TRUE(QFile::rename(tmp, hive));
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("Probe"), QStringLiteral("default")),
              QStringLiteral("default"));
    const QString text = SettingsStoreNoticeText();
    EXPECT_TRUE(text.startsWith(QLatin1String("The settings file was damaged"))) << text.toStdString();
    EXPECT_TRUE(text.contains(hive + QStringLiteral(".damaged-"))) << text.toStdString();
    EXPECT_TRUE(SettingsStoreNoticeText().isEmpty()); // once
    // Settings are saved again.
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("Probe"), QStringLiteral("y"));
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QStringLiteral("Probe"), QString()),
              QStringLiteral("y"));
}
