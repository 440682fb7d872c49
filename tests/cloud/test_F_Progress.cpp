// The upload's progress window on Qt's offscreen platform: the work starts only once the window
// is shown, the bar follows byte counts of any size, Cancel belongs to the owner while the bar
// runs and closes the link view, and the link is copied and opened as shown.
#include "cloud/F_Progress.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(ProgressWindow, WorkStartsAfterTheWindowIsShown)
{
    TfrmProgress w;
    bool shownAtStart = false;
    int proceeds = 0;
    w.Execute("Status", "Connecting to Dropbox...", [&](TfrmProgress* Sender) {
        EXPECT_EQ(Sender, &w);
        shownAtStart = w.isVisible();
        ++proceeds;
    });
    EXPECT_EQ(proceeds, 0);
    EXPECT_EQ(w.windowTitle(), "Status");
    EXPECT_EQ(w.lbStatus->text(), "Connecting to Dropbox...");
    EXPECT_TRUE(w.BarShown());
    EXPECT_TRUE(w.txtUrl->isHidden());
    EXPECT_TRUE(w.btCopy->isHidden());
    EXPECT_EQ(w.btCancel->text(), "Cancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return proceeds > 0; }, 5000));
    EXPECT_TRUE(shownAtStart);
    // The one-shot timer is all that starts the work; stopped, it cannot start it again.
    EXPECT_FALSE(w.ProceedTimer->isActive());
    EXPECT_EQ(proceeds, 1); // once only
}

TEST(ProgressWindow, BarFollowsByteCountsOfAnySize)
{
    TfrmProgress w;
    w.Execute("Status", "Uploading", {});
    struct Row {
        qint64 Done, Max;
        double Fraction;
    };
    for (const Row& r : {Row{0, 0, 0.0}, Row{50, 200, 0.25}, Row{262145, 262145, 1.0},
                         Row{qint64(3) << 31, qint64(4) << 31, 0.75}, Row{qint64(5) << 40, qint64(5) << 40, 1.0}}) {
        SCOPED_TRACE(r.Max);
        w.SetProgress(r.Done, r.Max);
        const QProgressBar* bar = w.ProgressBar1;
        EXPECT_GE(bar->maximum(), 0);
        if (r.Max > 0) {
            EXPECT_NEAR(double(bar->value()) / bar->maximum(), r.Fraction, 1e-6);
        }
    }
    // A progress report brings a hidden window back.
    w.hide();
    w.SetProgress(1, 2);
    EXPECT_TRUE(w.isVisible());
}

TEST(ProgressWindow, CancelIsTheOwnersWhileTheBarRunsAndClosesTheLinkView)
{
    TfrmProgress w;
    int cancels = 0;
    w.SetOnCancel([&] { ++cancels; });
    w.Execute("Status", "Uploading", {});
    QTest::mouseClick(w.btCancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(w.isVisible());

    w.ShowLink("https://db.example/s/a&b<c>.pdf");
    EXPECT_EQ(w.lbStatus->text(), "Your file has been uploaded:");
    EXPECT_FALSE(w.BarShown());
    EXPECT_FALSE(w.txtUrl->isHidden());
    EXPECT_FALSE(w.btCopy->isHidden());
    EXPECT_EQ(w.btCancel->text(), "Close");
    QTest::mouseClick(w.btCancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(w.isVisible());

    // The next send starts from the bar again.
    w.Execute("Status", "Connecting to Google Drive...", {});
    EXPECT_TRUE(w.BarShown());
    EXPECT_TRUE(w.txtUrl->isHidden());
    EXPECT_EQ(w.btCancel->text(), "Cancel");
}

TEST(ProgressWindow, LinkIsCopiedAndOpenedAsShown)
{
    const QString url = "https://drive.example/file/F1?x=1&y=<2>";
    TfrmProgress w;
    QStringList opened;
    w.SetOnOpenUrl([&](const QString& U) { opened << U; });
    w.Execute("Status", "Uploading", {});
    w.ShowLink(url);
    // The address is shown as text, never as markup of its own.
    EXPECT_TRUE(w.txtUrl->text().contains(url.toHtmlEscaped()));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(w.btCopy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    QGuiApplication::clipboard()->clear();
    w.mnuCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    w.txtUrlClick();
    EXPECT_EQ(opened, QStringList{url});

    // A link longer than the window is shortened on screen only.
    const QString longUrl = "https://www.dropbox.example/s/" + QString(300, 'x') + "/Tallowick%20test%20job.pdf?dl=0";
    w.ShowLink(longUrl);
    EXPECT_FALSE(w.txtUrl->text().contains(longUrl));
    EXPECT_TRUE(w.txtUrl->text().contains("?dl=0")); // both ends stay readable
    EXPECT_EQ(w.txtUrl->toolTip(), longUrl);
    w.btCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longUrl);
    opened.clear();
    w.txtUrlClick();
    EXPECT_EQ(opened, QStringList{longUrl});
}
