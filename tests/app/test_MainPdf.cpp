// The "Save PDF" link of the main window end to end, offscreen: a generated job read into the
// window, two pages to a sheet, the save dialog answered as a user does, the PDF-created dialog
// closed; the PDF read back with poppler and the day's saved counter checked.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"
#include "cloud/U_MailHandoff.h"

#include "JobMaker.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/F_PdfCreated.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "spool/U_EmfHelper.h"
#include "stats/U_DailyStats.h"
#include "support/MailStubs.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_PdfCreated.h"
#include "ui_F_TWMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using tw::test::CupsServer;

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

/// Runs Act on the first modal dialog of type T that comes up.
template <typename T>
void onModal(std::function<void(T*)> Act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Act] {
        if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            Act(dlg);
        }
    });
    timer->start();
}

void StartModules()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    CupsServer::shared().setQueueOption(CupsServer::OwnQueue, "media-default=iso_a4_210x297mm");
    tw::test::StartWindowModules();
    U_EmfHelper_Initialize();
    UseLanguage(QStringLiteral("en"));
}

/// A generated job of five pages in Dir.
twp::JobResult MakeJob(const QTemporaryDir& Dir, const QString& Title)
{
    twp::JobOptions o;
    o.Dir = Dir.filePath("job");
    o.Pages = 5;
    o.Title = Title;
    return twp::MakeJob(o);
}

TEST(MainWindowPdf, SavePdfLinkWritesTheSheets)
{
    StartModules();
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UseMSPDF"), false);
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CountPdfAsSaving"), true);
    QStringList messages;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons) {
        messages << t;
        return TMsgResult::Ok;
    });

    QTemporaryDir dir;
    const twp::JobResult job = MakeJob(dir, QStringLiteral("Minutes: 3/4 meeting"));
    ASSERT_TRUE(job.Ok) << job.Error.toStdString();

    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(w.ReadJobFile(job.JobFile, false));
    w.Pages()->SetPagesPerSheet(2);

    const QString target = dir.filePath("minutes.pdf");
    QString proposed;
    onModal<QFileDialog>([&](QFileDialog* dlg) {
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        proposed = edit->text();
        edit->setText(target);
        static_cast<QDialog*>(dlg)->accept(); // as the Save button does
    });
    int createdShown = 0;
    onModal<TfrmPdfCreated>([&](TfrmPdfCreated* form) {
        ++createdShown;
        QTest::mouseClick(form->ui->btClose, Qt::LeftButton);
    });
    QTest::mouseClick(w.ui->lbSavePDF, Qt::LeftButton);
    TfrmTWMain::SetMessageBoxHook({});

    EXPECT_EQ(proposed, QStringLiteral("Minutes_ 3_4 meeting.pdf"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(createdShown, 1);
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(w.SavedPdfFn(), target);
    ASSERT_EQ(tw::test::pdfPageCount(target), 3);
    const QStringList texts = tw::test::pdfPageTexts(target);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[2].contains("page 5 of 5"));

    TDailyStats stats;
    stats.LoadTotalStats(false);
    EXPECT_EQ(stats.fGlobalSaved, 3);
    EXPECT_EQ(stats.fGlobalPrinted, 0);
    // The bottom bar shows the same totals the registry now holds.
    EXPECT_EQ(w.ui->txtTotalSaved->text(), stats.TotalSavedText());
}

// Ctrl+S opens the same save dialog; cancelling it saves nothing and leaves the window idle.
TEST(MainWindowPdf, CtrlSOpensTheSaveDialog)
{
    StartModules();
    QTemporaryDir dir;
    const twp::JobResult job = MakeJob(dir, QStringLiteral("Shortcut"));
    ASSERT_TRUE(job.Ok) << job.Error.toStdString();
    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(w.ReadJobFile(job.JobFile, false));
    w.EndWork();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QString proposed;
    onModal<QFileDialog>([&](QFileDialog* dlg) {
        proposed = dlg->findChild<QLineEdit*>("fileNameEdit")->text();
        dlg->reject();
    });
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(proposed, QStringLiteral("Shortcut.pdf"));
    EXPECT_FALSE(w.Working());
    EXPECT_TRUE(w.SavedPdfFn().isEmpty());
}

// Through the PDF device the print thread writes the file later: SavePDF reports nothing at
// once, the window stays busy, and the caller hears of the file only once it is written - what
// e-mail and cloud wait for before they send.
TEST(MainWindowPdf, PdfDeviceReportsWhenTheFileIsWritten)
{
    StartModules();
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UseMSPDF"), true);
    QStringList messages;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons) {
        messages << t;
        return TMsgResult::Ok;
    });
    QTemporaryDir dir;
    const twp::JobResult job = MakeJob(dir, QStringLiteral("Mail me"));
    ASSERT_TRUE(job.Ok) << job.Error.toStdString();
    TfrmTWMain w;
    ASSERT_TRUE(w.ReadJobFile(job.JobFile, false));
    w.Pages()->SetPagesPerSheet(2);
    ASSERT_TRUE(w.PdfOutput().FindMsPdfPrinter());

    QString target;
    w.MakePdfFileName(dir.path(), true, target);
    EXPECT_EQ(target, dir.filePath("Mail me.pdf"));
    QList<bool> saved;
    bool fileThereAtCallback = false, busyAtCallback = true;
    EXPECT_FALSE(w.SavePDF(target, false, [&](bool ok) {
        saved << ok;
        fileThereAtCallback = QFileInfo(target).size() > 0;
        busyAtCallback = w.Working();
    }));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(w.Working());
    QElapsedTimer t;
    t.start();
    while ((saved.isEmpty() || w.Working()) && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    TfrmTWMain::SetMessageBoxHook({});
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UseMSPDF"), false);

    EXPECT_EQ(saved, QList<bool>{true});
    EXPECT_TRUE(fileThereAtCallback);
    EXPECT_FALSE(busyAtCallback); // what the caller starts next is not cut short
    EXPECT_FALSE(w.Working());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(w.SavedPdfFn(), target);
    EXPECT_EQ(tw::test::pdfPageCount(target), 3);
    const QStringList texts = tw::test::pdfPageTexts(target);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].contains("page 2 of 5"));
}

} // namespace

// "Send by email" from the window: the job's PDF (two pages to a sheet) is made in the temporary
// folder and handed to the mail program, here a stand-in for xdg-email; the send is counted.
TEST(MainWindowPdf, SendByEmailHandsThePdfToTheMailProgram)
{
    StartModules();
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UseMSPDF"), false);
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CountPdfAsSaving"), true);
    QStringList messages;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons) {
        messages << t;
        return TMsgResult::Ok;
    });
    QTemporaryDir dir;
    const twp::JobResult job = MakeJob(dir, QStringLiteral("Minutes"));
    ASSERT_TRUE(job.Ok) << job.Error.toStdString();

    auto mailer = std::make_unique<tw::test::MailStubs>(); // the stand-in is the whole PATH
    mailer->add("xdg-email");
    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(w.ReadJobFile(job.JobFile, false));
    w.Pages()->SetPagesPerSheet(2);
    QTest::mouseClick(w.ui->lbSendEmail, Qt::LeftButton);

    const QStringList args = mailer->args("xdg-email");
    mailer.reset(); // poppler's tools are on the real PATH
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(args.size(), 2) << args.join(' ').toStdString();
    EXPECT_EQ(args[0], "--attach");
    EXPECT_EQ(QFileInfo(args[1]).absolutePath(), TMailHandoff::TempFolder());
    EXPECT_EQ(tw::test::pdfPageCount(args[1]), 3);
    EXPECT_FALSE(w.Working());
    TDailyStats stats;
    stats.LoadTotalStats(false);
    EXPECT_EQ(stats.fGlobalSaved, 3);
    EXPECT_EQ(stats.fGlobalPrinted, 0);
}
