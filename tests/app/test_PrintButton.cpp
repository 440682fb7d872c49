// The print button of the main window on Qt's offscreen platform against a private cupsd: a job
// read from its job file goes to the chosen printer with the window's options; a printer that
// went away is refused with its message; a window destroyed mid-print neither hangs nor prints.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "JobMaker.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "services/CupsServer.h"
#include "support/JobFixtures.h"
#include "support/PrintWindowFixture.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cups/cups.h>

#include <gtest/gtest.h>

using tw::test::CupsServer;

namespace {

using tw::test::Messages;

class PrintButton : public tw::test::PrintWindowTest {
protected:
    QString makeJob(int pages)
    {
        return tw::test::MakeJobFile(dir.path() + "/job", pages, "Window print");
    }

    // The window's start step (100 ms after it is made) lists the printers again and, started
    // without a job, disables the outputs: run it first, so it cannot land in the middle of a
    // print the test has begun.
    static void started(TfrmTWMain& w)
    {
        w.StartTimerTimer();
        w.EnableOutputs();
    }

    static void waitForPrint(TfrmTWMain& w)
    {
        while (w.PrintJob() && w.PrintJob()->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        // The outputs come back a moment after the work ends (the busy indicator's own timer);
        // until then a click on the print button is ignored, as a user's would be.
        (void)QTest::qWaitFor([&] { return w.ui->LayoutAction->isEnabled(); }, 5000);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PrintButton, PrintsWithTheWindowsOptions)
{
    CupsServer& server = CupsServer::shared();
    Messages msgs;
    TfrmTWMain w;
    started(w);
    ASSERT_TRUE(w.ReadJobFile(makeJob(3), false));
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));
    EXPECT_EQ(w.ui->cbPrinter->currentText(), CupsServer::ColorQueue);
    EXPECT_EQ(w.ui->cbPrinter->findText(CupsServer::OwnQueue), -1);
    EXPECT_FALSE(w.ui->swDuplex->isHidden());
    EXPECT_EQ(w.ui->cbDefaultPrinter->itemText(0), "(Remember last one used)");

    w.ui->sbCopies->setValue(2);
    EXPECT_TRUE(w.ui->swCollate->isEnabled());
    w.ui->swCollate->setChecked(true);
    w.ui->swDuplex->setChecked(true);
    EXPECT_FALSE(w.ui->cbFlipOn->isHidden());
    w.ui->cbFlipOn->setCurrentIndex(1);
    w.ui->swGrayscale->setChecked(true);
    w.ui->ckNoDuplexOnePage->setChecked(false);
    w.DisplayDocTitle("Window print");

    w.ui->btPrint->click();
    EXPECT_TRUE(w.Working());
    waitForPrint(w);
    EXPECT_FALSE(w.Working());
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
    const int job = w.Printer()->LastJobId();
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job), int(IPP_JSTATE_COMPLETED));
    const auto attrs = server.jobAttributes(job);
    EXPECT_EQ(attrs.value("job-name"), "Window print");
    EXPECT_EQ(attrs.value("copies"), "2");
    EXPECT_EQ(attrs.value("sides"), "two-sided-short-edge");
    EXPECT_EQ(attrs.value("print-color-mode"), "monochrome");
    EXPECT_EQ(attrs.value("multiple-document-handling"), "separate-documents-collated-copies");
    EXPECT_EQ(w.Printer()->ActivePrinter(), CupsServer::ColorQueue);
}

TEST_F(PrintButton, VanishedPrinterIsRefused)
{
    CupsServer& server = CupsServer::shared();
    server.addQueue("Vanishing", "tw-mono-simplex.ppd", "vanishing.pdf");
    Messages msgs;
    TfrmTWMain w;
    started(w);
    ASSERT_TRUE(w.ReadJobFile(makeJob(2), false));
    ASSERT_TRUE(w.LoadPrinters("Vanishing", false));
    RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DefaultPrinter", CupsServer::MonoQueue);
    const auto unset = qScopeGuard(
        [] { RegRemoveValue(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "DefaultPrinter"); });
    server.deleteQueue("Vanishing");
    w.ui->btPrint->click();
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(w.PrintJob(), nullptr);
    EXPECT_EQ(msgs.texts, QStringList{"Selected printer is not available anymore."});
    // The box is never left empty while other printers are there: the list is the fresh one and
    // a printer is chosen from it as at start-up (here the one stored as the default).
    EXPECT_EQ(w.ui->cbPrinter->findText("Vanishing"), -1);
    EXPECT_GE(w.ui->cbPrinter->currentIndex(), 0);
    EXPECT_EQ(w.ui->cbPrinter->currentText(), CupsServer::MonoQueue);
    EXPECT_EQ(w.Printer()->ActivePrinter(), CupsServer::MonoQueue);
    // And it prints there at the next click.
    msgs.texts.clear();
    w.ui->btPrint->click();
    EXPECT_TRUE(w.Working());
    waitForPrint(w);
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
    const int job = w.Printer()->LastJobId();
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job), int(IPP_JSTATE_COMPLETED));
}

TEST_F(PrintButton, WindowDestroyedMidPrint)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::MonoQueue);
    Messages msgs;
    auto w = std::make_unique<TfrmTWMain>();
    ASSERT_TRUE(w->ReadJobFile(makeJob(6), false));
    ASSERT_TRUE(w->LoadPrinters(CupsServer::MonoQueue, false));
    // The first page breaks after intake: the print thread stops at it and waits for the
    // page-error box, which only the (never again running) event loop could show.
    {
        QFile page(w->Pages()->GetPage(0)->EmfFile());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write("not a metafile");
    }
    w->ui->btPrint->click();
    ASSERT_TRUE(w->Working());
    w.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.jobIds(CupsServer::MonoQueue), before);
    EXPECT_TRUE(msgs.texts.isEmpty());
}

// Cancelled from the status line while the print runs: the document is dropped, nothing reaches
// the queue, the busy state ends, and the window prints the next time without a warning.
TEST_F(PrintButton, CancelFromTheStatusLine)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    TfrmTWMain w;
    started(w);
    QStringList texts;
    // The first page is broken: its error box is the moment to press cancel, then OK.
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons b) {
        texts << t;
        if (b == TMsgButtons::OkCancel)
            w.ui->btStatusCancel->click();
        return TMsgResult::Ok;
    });
    ASSERT_TRUE(w.ReadJobFile(makeJob(4), false));
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));
    const QString broken = w.Pages()->GetPage(0)->EmfFile();
    QByteArray good;
    {
        QFile page(broken);
        ASSERT_TRUE(page.open(QIODevice::ReadWrite));
        good = page.readAll();
        page.resize(0);
        page.write("not a metafile");
    }
    w.ui->btPrint->click();
    waitForPrint(w);
    EXPECT_FALSE(w.Working());
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Error: EmfToCanvas failed (Page:1, Pos:1)"));
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
    EXPECT_TRUE(PrintCompleted);

    {
        QFile page(broken);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(good);
    }
    texts.clear();
    w.ui->btPrint->click();
    waitForPrint(w);
    EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    const int job = w.Printer()->LastJobId();
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job), int(IPP_JSTATE_COMPLETED));
}

// Cancelled from the status line while the print thread runs on its own (no question open):
// nothing reaches the queue, nothing is counted, and the window's outputs come back.
TEST_F(PrintButton, CancelWhileThePrintRuns)
{
    CupsServer& server = CupsServer::shared();
    const auto before = server.jobIds(CupsServer::ColorQueue);
    TfrmTWMain w;
    started(w);
    QStringList texts;
    const tw::test::TMessageBoxGuard boxHook([&](const QString& t, TMsgIcon, TMsgButtons) {
        texts << t;
        return TMsgResult::Ok;
    });
    ASSERT_TRUE(w.ReadJobFile(makeJob(400), false));
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));

    w.ui->btPrint->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return w.ui->txtStatusInd->text().startsWith("Printing (")
               || !(w.PrintJob() && w.PrintJob()->Running());
    }, 60000));
    ASSERT_TRUE(w.PrintJob() && w.PrintJob()->Running()) << "the print ended before its cancel";
    const QString progress = w.ui->txtStatusInd->text();
    w.ui->btStatusCancel->click();
    waitForPrint(w);

    EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    EXPECT_NE(progress, "Printing (400/400)...");
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(server.jobIds(CupsServer::ColorQueue), before);
    EXPECT_EQ(w.Printer()->LastJobId(), 0);
    const QString stats = QString::fromLatin1(TWPRINTER_KEY) + "\\Stats";
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, stats, "Printed", 0), 0);
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, stats, "Saved", 0), 0);
    EXPECT_TRUE(w.ui->LayoutAction->isEnabled());
    EXPECT_TRUE(w.ui->btPrint->isEnabled());
}

TEST_F(PrintButton, CtrlPPrintsOnlyWhilePrintingIsOffered)
{
    CupsServer& server = CupsServer::shared();
    Messages msgs;
    TfrmTWMain w;
    started(w);
    w.show();
    ASSERT_TRUE(w.ReadJobFile(makeJob(2), false));
    ASSERT_TRUE(w.LoadPrinters(CupsServer::MonoQueue, false));
    // The thumbnails load first; outputs are offered once the window is idle again.
    for (int i = 0; i < 500 && w.Working(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(w.Working());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // With the print button disabled the shortcut does nothing.
    w.ui->btPrint->setEnabled(false);
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(w.PrintJob(), nullptr);

    w.ui->btPrint->setEnabled(true);
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(w.Working());
    waitForPrint(w);
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
    const int job = w.Printer()->LastJobId();
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job), int(IPP_JSTATE_COMPLETED));
}

// Closing the window while a print runs asks first: "No" keeps the print and the window, "Yes"
// cancels the print and the window closes once it has stopped.
TEST_F(PrintButton, ClosingDuringAPrintAsksWhetherToCancelIt)
{
    CupsServer& server = CupsServer::shared();
    const struct {
        const char* Name;
        TMsgResult Answer;
        bool Printed;
    } rows[] = {{"keep printing", TMsgResult::No, true}, {"cancel the print", TMsgResult::Yes, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const auto before = server.jobIds(CupsServer::ColorQueue);
        TfrmTWMain w;
        started(w);
        w.show();
        QStringList questions;
        TfrmTWMain::SetMessageBoxHook([&](const QString& t, TMsgIcon, TMsgButtons b) {
            if (b != TMsgButtons::YesNo)
                return TMsgResult::Ok;
            questions << t;
            return r.Answer;
        });
        const auto unhook = qScopeGuard([] { TfrmTWMain::SetMessageBoxHook({}); });
        ASSERT_TRUE(w.ReadJobFile(makeJob(200), false));
        ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));
        w.ui->btPrint->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.PrintJob() && w.PrintJob()->Running(); }, 60000));
        EXPECT_FALSE(w.close());
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].startsWith("A print is running.")) << questions[0].toStdString();
        waitForPrint(w);
        EXPECT_EQ(server.jobIds(CupsServer::ColorQueue).size() > before.size(), r.Printed);
        // Kept: the window stays; cancelled: it closes on its own once the print has stopped.
        if (r.Printed)
            EXPECT_TRUE(w.isVisible());
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
    }
}

// A queue added while the window is open is in the printer list once the list is opened, and
// the printer chosen before stays chosen; a queue removed meanwhile is gone from it.
TEST_F(PrintButton, OpeningThePrinterListReadsItAgain)
{
    CupsServer& server = CupsServer::shared();
    Messages msgs;
    TfrmTWMain w;
    started(w);
    w.show();
    ASSERT_TRUE(w.LoadPrinters(CupsServer::MonoQueue, false));
    ASSERT_EQ(w.ui->cbPrinter->findText("AddedLater"), -1);
    server.addQueue("AddedLater", "tw-mono-simplex.ppd", "added.pdf");
    bool removed = false;
    const auto removeQueue = qScopeGuard([&] {
        if (!removed)
            server.deleteQueue("AddedLater");
    });

    w.ui->cbPrinter->showPopup();
    EXPECT_NE(w.ui->cbPrinter->findText("AddedLater"), -1);
    EXPECT_EQ(w.ui->cbPrinter->currentText(), CupsServer::MonoQueue);
    EXPECT_NE(w.ui->cbDefaultPrinter->findText("AddedLater"), -1);
    w.ui->cbPrinter->hidePopup();

    server.deleteQueue("AddedLater");
    removed = true;
    w.ui->cbPrinter->showPopup();
    EXPECT_EQ(w.ui->cbPrinter->findText("AddedLater"), -1);
    w.ui->cbPrinter->hidePopup();
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
}
