// A document printed with lp to the real "Tallowick" queue (real backend, real PPD, private
// cupsd) and opened in the window: saved unchanged it is exactly what was printed, text and all;
// two pages to a sheet it prints on to another queue and saves as a PDF of sheets.

#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "driver/DriverFixtures.h"
#include "driver/U_BackendRules.h"
#include "output/U_PrintJob.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"
#include "services/PdfProbe.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace tw::test;

namespace {

class DriverWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        spoolRoot_ = QStringLiteral("/tmp/tw-tallowick-window-%1").arg(::getpid());
        QDir(spoolRoot_).removeRecursively();
        CupsServer::Options o;
        o.PrivateServerBin = true;
        o.ChildEnvironment.insert("TALLOWICK_SPOOL_DIR", spoolRoot_);
        o.StockPolicies = true;
        server_ = std::make_unique<CupsServer>(o);
        server_->installBackend("tallowick", binPath("tallowick"), true);
        server_->addQueueWithUri("Tallowick", sourceDir() + "/driver/tallowick.ppd", "tallowick:/",
                                 PackageQueueOptions(sourceDir() + "/driver/debian/postinst"));
        server_->addQueue(CupsServer::ColorQueue, "tw-color-duplex.ppd", "color.pdf");
        server_->setDefault(CupsServer::ColorQueue);
        StartWindowModules();
        UseLanguage(QStringLiteral("en"));
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        QDir(spoolRoot_).removeRecursively();
    }
    void SetUp() override
    {
        spooler::ResetPrinterStore();
        PrintCompleted = true;
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath("printed.pdf");
        ASSERT_TRUE(MakeTestPdf(pdf));
    }

    // Prints `pdf` to "Tallowick" and returns the job file the backend wrote.
    QString printToTallowick(const QString& title)
    {
        const int id = server_->submit("Tallowick", pdf, {"-t", title});
        if (id <= 0 || server_->waitForJob(id) != IPP_JSTATE_COMPLETED)
            return {};
        const QDir folder(UserSpoolFolder(spoolRoot_, ::geteuid()));
        const QStringList jobs = folder.entryList({QStringLiteral("job-%1-*.ini").arg(id)}, QDir::Files);
        return jobs.size() == 1 ? folder.filePath(jobs[0]) : QString();
    }

    static std::unique_ptr<CupsServer> server_;
    static QString spoolRoot_;
    QTemporaryDir dir;
    QString pdf;
};

std::unique_ptr<CupsServer> DriverWindow::server_;
QString DriverWindow::spoolRoot_;

TEST_F(DriverWindow, UnchangedJobSavesAsWhatWasPrinted)
{
    const QString job = printToTallowick("Quarterly report");
    ASSERT_FALSE(job.isEmpty()) << server_->errorLogTail().toStdString();
    Messages msgs;
    TfrmTWMain w;
    w.StartTimerTimer();
    ASSERT_TRUE(w.ReadJobFile(job, false));
    EXPECT_EQ(w.Pages()->Count(), 3);
    const QString target = dir.filePath("saved.pdf");
    QList<bool> done;
    EXPECT_TRUE(w.SavePDF(target, false, [&](bool ok) { done << ok; }));
    (void)QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000);
    EXPECT_EQ(done, QList<bool>{true});
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
    // Searchable text, each page's own word on its page.
    const QStringList texts = pdfPageTexts(target);
    ASSERT_EQ(texts.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(texts[i].contains(TestPdfWords()[i])) << texts[i].toStdString();
    QFile a(target), b(pdf);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(DriverWindow, TwoUpPrintsOnAndSavesSheets)
{
    const QString job = printToTallowick("Two up");
    ASSERT_FALSE(job.isEmpty()) << server_->errorLogTail().toStdString();
    Messages msgs;
    TfrmTWMain w;
    w.StartTimerTimer();
    w.EnableOutputs();
    ASSERT_TRUE(w.ReadJobFile(job, false));
    ASSERT_TRUE(w.LoadPrinters(CupsServer::ColorQueue, false));
    EXPECT_EQ(w.ui->cbPrinter->findText("Tallowick"), -1) << "the own queue is never a target";
    w.Pages()->SetPagesPerSheet(2);
    w.ui->btPrint->click();
    while (w.PrintJob() && w.PrintJob()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('\n').toStdString();
    const int printed = w.Printer()->LastJobId();
    ASSERT_GT(printed, 0);
    ASSERT_EQ(server_->waitForJob(printed), int(IPP_JSTATE_COMPLETED));
    EXPECT_EQ(pdfPageCount(server_->outputPath("color.pdf")), 2);

    (void)QTest::qWaitFor([&] { return !w.Working(); }, 10000);
    const QString target = dir.filePath("sheets.pdf");
    QList<bool> done;
    w.SavePDF(target, false, [&](bool ok) { done << ok; });
    (void)QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000);
    EXPECT_EQ(done, QList<bool>{true});
    EXPECT_EQ(pdfPageCount(target), 2);
    // The first sheet holds the first two pages side by side: both drawn on it.
    const QImage sheet = pdfRenderPage(target, 1, 50);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_GT(sheet.width(), sheet.height()) << "two portrait pages go on a turned sheet";
    if (const QString shots = qEnvironmentVariable("TW_DRIVER_SHOTS"); !shots.isEmpty()) {
        pdfRenderPage(target, 1, 60).save(shots + "/issue14-2up-sheet1.png");
        pdfRenderPage(server_->outputPath("color.pdf"), 1, 60).save(shots + "/issue14-2up-printed1.png");
    }
}

} // namespace
