// The main window on Qt's offscreen platform: stored settings shown at creation, a job read into
// it, its texts, the active-pages guard, closing with the stored bounds and the job-file clean-up.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfHelper.h"
#include "support/TestBytes.h"
#include "support/TestEnv.h"
#include "support/MailStubs.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using tw::test::Messages;

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

// Removes every value the window reads, so each test starts from an empty registry.
void ClearSettings()
{
    for (const char* name :
         {"CloseAfterPrinting", "RemoveEmptyPages", "UpdateCheck", "BadgeNotification",
          "NoDuplexOnePage", "SingleInstance", "AdjustPageSize", "RespectPrinterDefaults",
          "CountPdfAsSaving", "UsageStatistics", "Currency", "CostPerPage", "UseDirect2D",
          "DebugLog", "InkSaving", "Grayscale", "Duplex", "FlipOn", "WinLeft", "WinTop",
          "WinWidth", "WinHeight", "WinMaximized", "LastJob", "Locale", "SavePDF_Visible",
          "SendEmail_Visible", "SendDropbox_Visible", "SendGoogleDrive_Visible",
          "AdvancedSettings"}) {
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(name));
    }
    for (const char* name : {"HideOutputOptions", "BadgeNotification", "ControlPanelAccess"})
        RegRemoveValue(reg::HKEY_LOCAL_MACHINE, Root, QString::fromLatin1(name));
}

// A job of Pages pages in Folder, the pages in PageFolder.
QString WriteJob(const QString& Folder, const QString& PageFolder, int Pages,
                 const QString& Title = QStringLiteral("Quarterly report"))
{
    return tw::test::WritePageEmfJob(Folder, PageFolder, Pages, Title);
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        tw::test::StartWindowModulesWithoutCups();
        ClearSettings();
        TempFiles.clear();
        JobTempFiles.clear();
        UseLanguage(QStringLiteral("en"));
    }
    void TearDown() override { qunsetenv("VPD_TEMP"); }
};

} // namespace

TEST_F(MainWindow, CreationShowsTheDefaultsOfAnEmptyRegistry)
{
    Messages msgs;
    TfrmTWMain w;
    EXPECT_TRUE(w.Initialized());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tallowick Printer"));
    EXPECT_FALSE(w.ui->ckCloseAfterPrint->isChecked());
    EXPECT_TRUE(w.ui->ckRemoveEmptyPages->isChecked());
    EXPECT_TRUE(w.Pages()->RemoveEmptyPages());
    EXPECT_TRUE(w.ui->ckUpdateCheck->isChecked());
    EXPECT_TRUE(w.ui->ckBadgeNotification->isChecked());
    EXPECT_TRUE(w.ui->ckNoDuplexOnePage->isChecked());
    EXPECT_TRUE(w.ui->rbSameWindow->isChecked());
    EXPECT_FALSE(w.ui->rbSeparateWindow->isChecked());
    EXPECT_TRUE(w.ui->ckAdjustPageSize->isChecked());
    EXPECT_FALSE(w.ui->ckRespectPrinterDefaults->isChecked());
    EXPECT_FALSE(w.ui->ckCountPdfAsSaving->isChecked());
    EXPECT_TRUE(w.ui->ckUsageStatistics->isChecked());
    EXPECT_DOUBLE_EQ(w.ui->sbCostPerPage->value(), 0.12);
    EXPECT_FALSE(w.ui->ckUseDirect2D->isChecked());
    EXPECT_FALSE(w.ui->ckDebugLog->isChecked());
    EXPECT_EQ(w.ui->cbInkSaving->currentIndex(), 0);
    EXPECT_FALSE(w.ui->swGrayscale->isChecked());
    EXPECT_FALSE(Grayscale);
    EXPECT_FALSE(w.ui->swDuplex->isChecked());
    EXPECT_EQ(w.ui->cbFlipOn->currentIndex(), 0);
    for (QCheckBox* b : {w.ui->ckSavePDFVisible, w.ui->ckSendEmailVisible,
                         w.ui->ckSendDropboxVisible, w.ui->ckSendGoogleDrive})
        EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(w.fHandleTempFonts);
    EXPECT_FALSE(w.fFixEmbeddedFonts);
    EXPECT_FALSE(w.fConvertGlyphIndexes);
    EXPECT_EQ(w.fPdfFontEmbedding, -1);
    EXPECT_TRUE(w.fDocumentTitleVisible);
    EXPECT_FALSE(w.ui->SettingsPanel->isVisible());
    EXPECT_TRUE(w.ui->bt1Page->isChecked());
    // languages from the "locale" folder beside the program, English first
    EXPECT_EQ(w.Languages().value(0), QStringLiteral("en=English"));
    EXPECT_TRUE(w.Languages().contains(QStringLiteral("de=German")));
    EXPECT_EQ(w.ui->cbLanguage->currentText(), QStringLiteral("English"));
    // the test machine's print server cannot be reached: said as such, not as "no printer"
    EXPECT_TRUE(w.NoPrinter());
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].startsWith(
        "The print service (CUPS) cannot be reached, so no printer can be listed.\n\n"))
        << msgs.texts[0].toStdString();
    EXPECT_TRUE(msgs.texts[0].endsWith("and open the printer list again.")) << msgs.texts[0].toStdString();
    EXPECT_FALSE(w.ui->btPrint->isEnabled());
    // nothing was stored by loading
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "InkSaving", -7), -7);
}

TEST_F(MainWindow, CreationShowsStoredSettings)
{
    const auto hkcuBool = [](const char* n, bool v) {
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(n), v);
    };
    hkcuBool("CloseAfterPrinting", true);
    hkcuBool("RemoveEmptyPages", false);
    hkcuBool("UpdateCheck", false);
    hkcuBool("NoDuplexOnePage", false);
    hkcuBool("SingleInstance", false);
    hkcuBool("RespectPrinterDefaults", true);
    hkcuBool("CountPdfAsSaving", true);
    hkcuBool("Grayscale", true);
    hkcuBool("Duplex", true);
    hkcuBool("DebugLog", true);
    hkcuBool("SendDropbox_Visible", false);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "InkSaving", 2);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "FlipOn", 1);
    RegWriteFloat(reg::HKEY_CURRENT_USER, Root, "CostPerPage", 0.25);
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Currency", QString::fromUtf8("\u20ac"));
    RegWriteBool(reg::HKEY_LOCAL_MACHINE, Root, "BadgeNotification", false);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "WinLeft", 30);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "WinTop", 40);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "WinWidth", 700);
    RegWriteInteger(reg::HKEY_CURRENT_USER, Root, "WinHeight", 500);

    Messages msgs;
    TfrmTWMain w;
    EXPECT_TRUE(w.ui->ckCloseAfterPrint->isChecked());
    EXPECT_FALSE(w.ui->ckRemoveEmptyPages->isChecked());
    EXPECT_FALSE(w.Pages()->RemoveEmptyPages());
    EXPECT_FALSE(w.ui->ckUpdateCheck->isChecked());
    EXPECT_FALSE(w.ui->ckBadgeNotification->isChecked()); // machine-wide default
    EXPECT_FALSE(w.ui->ckNoDuplexOnePage->isChecked());
    EXPECT_FALSE(w.ui->rbSameWindow->isChecked());
    EXPECT_TRUE(w.ui->rbSeparateWindow->isChecked());
    EXPECT_TRUE(w.ui->ckRespectPrinterDefaults->isChecked());
    EXPECT_TRUE(w.ui->ckCountPdfAsSaving->isChecked());
    EXPECT_TRUE(w.ui->swGrayscale->isChecked());
    EXPECT_TRUE(Grayscale); // the colour filter follows the stored switch
    EXPECT_TRUE(w.ui->swDuplex->isChecked());
    EXPECT_TRUE(w.ui->ckDebugLog->isChecked());
    EXPECT_EQ(w.ui->cbInkSaving->currentIndex(), 2);
    EXPECT_EQ(w.ui->cbFlipOn->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(w.ui->sbCostPerPage->value(), 0.25);
    EXPECT_EQ(w.ui->cbCurrency->currentIndex(), 1);
    EXPECT_FALSE(w.ui->ckSendDropboxVisible->isChecked());
    EXPECT_TRUE(w.ui->LayoutSendDropbox->isHidden());
    EXPECT_FALSE(w.ui->LayoutSavePDF->isHidden());
    EXPECT_EQ(w.geometry(), QRect(30, 40, 700, 500));
    // loading ran no handler: SingleInstance is still the stored value, CostPerPage unchanged
    EXPECT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "SingleInstance", true));
}

TEST_F(MainWindow, MachineWideSwitchesHideOutputsAndTheControlPanel)
{
    RegWriteBool(reg::HKEY_LOCAL_MACHINE, Root, "HideOutputOptions", true);
    RegWriteBool(reg::HKEY_LOCAL_MACHINE, Root, "ControlPanelAccess", false);
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, "SavePDF_Visible", true);
    Messages msgs;
    TfrmTWMain w;
    for (QCheckBox* b : {w.ui->ckSavePDFVisible, w.ui->ckSendEmailVisible,
                         w.ui->ckSendDropboxVisible, w.ui->ckSendGoogleDrive}) {
        EXPECT_FALSE(b->isChecked());
        EXPECT_TRUE(b->isHidden());
    }
    EXPECT_TRUE(w.ui->lbOutputOr->isHidden());
    EXPECT_TRUE(w.ui->btControlPanel->isHidden());
    w.close();
    // hidden by the machine, not switched off by the user: the user's own choice stays
    EXPECT_TRUE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "SavePDF_Visible", false));
}

TEST_F(MainWindow, AJobShowsItsTitleCountsAndSavings)
{
    QTemporaryDir dir;
    const QString job = WriteJob(dir.path(), dir.path(), 12);
    Messages msgs;
    TfrmTWMain w;
    w.resize(1200, 800);
    w.show();
    ASSERT_TRUE(w.ReadJobFile(job, true));
    EXPECT_EQ(w.Pages()->Count(), 12);
    EXPECT_EQ(w.DocumentTitleText(), QStringLiteral("Quarterly report"));
    EXPECT_TRUE(w.ui->RectInstructions->isHidden());
    EXPECT_EQ(w.ui->Text3->text(), QStringLiteral("Current Print Job: 12 pages"));
    EXPECT_EQ(w.ui->txtStatus1->text(), QStringLiteral("Printing: 12 sheets of paper"));
    EXPECT_EQ(w.ui->txtStatus2->text(), QStringLiteral("You save: 0 sheets (0%)"));
    EXPECT_TRUE(w.Working());
    // the loader's pass ends: the grid is built, the busy state ends
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.JobsLoaded() == 1; }));
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(w.Pages()->DisplayCount(), 12);

    w.Pages()->SetPagesPerSheet(4);
    w.Pages()->GetPage(3)->SetDeleted(true);
    w.Pages()->GetPage(7)->SetDeleted(true);
    EXPECT_EQ(w.ui->Text3->text(), QStringLiteral("Current Print Job: 12 pages (2 removed)"));
    EXPECT_EQ(w.ui->txtStatus1->text(), QStringLiteral("Printing: 3 sheets of paper"));
    EXPECT_EQ(w.ui->txtStatus2->text(), QStringLiteral("You save: 9 sheets (75%)"));
    EXPECT_EQ(w.ui->imTree->property("treeResource").toString(), QStringLiteral("JpgTree3"));
    EXPECT_TRUE(msgs.texts.size() <= 1); // only the missing-printer note
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.ui->StatusIndRect->isVisible(); }));
    w.grab().save(QStringLiteral("/tmp/intake-mainwindow.png"));
}

TEST_F(MainWindow, TitleEditorCommitsAndNeverLeavesItEmpty)
{
    QTemporaryDir dir;
    Messages msgs;
    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(w.ReadJobFile(WriteJob(dir.path(), dir.path(), 1, QString()), false));
    EXPECT_EQ(w.DocumentTitleText(), QStringLiteral("Untitled"));
    w.lbDocTitleClick();
    EXPECT_TRUE(w.ui->edDocTitle->isVisible());
    w.ui->edDocTitle->setText(QStringLiteral("Typed"));
    QTest::keyClick(w.ui->edDocTitle, Qt::Key_Escape); // Escape commits the typed text
    EXPECT_FALSE(w.ui->edDocTitle->isVisible());
    EXPECT_EQ(w.DocumentTitleText(), QStringLiteral("Typed"));
    w.lbDocTitleClick();
    w.ui->edDocTitle->clear();
    w.edDocTitleExit();
    EXPECT_EQ(w.DocumentTitleText(), QStringLiteral("Untitled"));
}

TEST_F(MainWindow, CheckActivePagesGuardsEveryOutput)
{
    QTemporaryDir dir;
    Messages msgs;
    TfrmTWMain w;
    msgs.texts.clear();
    DebugLogEnabled = true; // keeps the unforced lines this test reads
    auto restore = qScopeGuard([] { DebugLogEnabled = false; });
    EXPECT_FALSE(w.CheckActivePages()); // no pages yet
    EXPECT_EQ(msgs.texts.size(), 1);
    msgs.texts.clear();
    ASSERT_TRUE(w.ReadJobFile(WriteJob(dir.path(), dir.path(), 3), false));
    w.Pages()->ApplyToAll(true);
    EXPECT_FALSE(w.CheckActivePages());
    EXPECT_EQ(msgs.texts,
              QStringList{QStringLiteral("No active pages.\r\n\r\nActivate pages to be printed by "
                                         "double-click, or via right-click menu.")});
    EXPECT_TRUE(CopyDebugLogList().last().endsWith(QLatin1String("CheckOutput = False")));
    w.Pages()->GetPage(1)->SetDeleted(false);
    w.Pages()->SetPagesPerSheet(4);
    msgs.texts.clear();
    EXPECT_TRUE(w.CheckActivePages());
    EXPECT_TRUE(msgs.texts.isEmpty());
    EXPECT_TRUE(CopyDebugLogList().last().endsWith(QLatin1String("CheckOutput = True")));
}

TEST_F(MainWindow, ClosingStoresTheBoundsAndDeletesOnlySpoolFiles)
{
    QTemporaryDir spool;
    QTemporaryDir outside;
    qputenv("VPD_TEMP", spool.path().toUtf8());
    const QString jobDir = spool.path();
    // two pages in the spool folder, one page elsewhere (a job file written by hand)
    const QString job = WriteJob(jobDir, jobDir, 2);
    const QString foreign = outside.filePath(QStringLiteral("mine.emf"));
    {
        QFile f(foreign);
        f.open(QIODevice::WriteOnly);
        f.write(tw::test::PageEmf(true));
    }
    TempFiles << foreign; // registered, but outside both deletion folders
    QTemporaryDir second;
    const QString job2 = WriteJob(second.path(), outside.path(), 1);

    Messages msgs;
    auto w = std::make_unique<TfrmTWMain>();
    w->setGeometry(50, 60, 800, 600);
    w->show();
    ASSERT_TRUE(w->ReadJobFile(job, false));
    ASSERT_TRUE(w->ReadJobFile(job2, false));
    EXPECT_FALSE(RegReadString(reg::HKEY_CURRENT_USER, Root, "LastJob", QString()).isEmpty());
    w->ui->sbCostPerPage->setValue(0.5); // pending save, flushed by the close
    const QRect bounds = w->geometry();
    EXPECT_TRUE(w->close());

    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinLeft", -1), bounds.left());
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinTop", -1), bounds.top());
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinWidth", -1), bounds.width());
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinHeight", -1), bounds.height());
    EXPECT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "WinMaximized", true));
    EXPECT_TRUE(RegReadString(reg::HKEY_CURRENT_USER, Root, "LastJob", QString()).isEmpty());
    EXPECT_DOUBLE_EQ(RegReadFloat(reg::HKEY_CURRENT_USER, Root, "CostPerPage", 0), 0.5);

    EXPECT_FALSE(QFile::exists(job));
    EXPECT_FALSE(QFile::exists(jobDir + QStringLiteral("/page0.emf")));
    EXPECT_FALSE(QFile::exists(jobDir + QStringLiteral("/page1.emf")));
    EXPECT_TRUE(QFile::exists(job2));                                       // outside VPD_TEMP
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("page0.emf")))); // outside too
    EXPECT_TRUE(QFile::exists(foreign));

    // the next window opens where this one was
    auto next = std::make_unique<TfrmTWMain>();
    EXPECT_EQ(next->geometry(), bounds);
}

TEST_F(MainWindow, CloseWhileWorkingCancelsAndWaits)
{
    Messages msgs;
    TfrmTWMain w;
    w.show();
    w.BeginWork(true, QStringLiteral("Printing..."), true);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.CancelRequested());
    w.EndWork();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }));
}

TEST_F(MainWindow, BusyLookStartsAtOnceAfterTheFirstJob)
{
    Messages msgs;
    TfrmTWMain w;
    w.show();
    w.BeginWork(false, QStringLiteral("Working"), false);
    w.EndWork(); // shorter than the delay: no busy look at all
    EXPECT_FALSE(w.ui->StatusIndRect->isVisible());
    w.SetFirstLoaded(true);
    w.BeginWork(true, QStringLiteral("Printing..."), true);
    EXPECT_TRUE(w.ui->StatusIndRect->isVisible());
    EXPECT_EQ(w.ui->txtStatusInd->text(), QStringLiteral("Printing..."));
    EXPECT_FALSE(w.ui->LayoutAction->isEnabled());
    EXPECT_FALSE(w.ui->LayoutStatusCancel->isHidden());
    w.btStatusCancelClick();
    EXPECT_TRUE(w.CancelRequested());
    w.EndWork();
    EXPECT_TRUE(w.ui->StatusIndRect->isVisible()); // the idle look comes later
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.ui->StatusIndRect->isVisible(); }));
}

TEST_F(MainWindow, GermanCataloguesShipNoGuessedTranslations)
{
    // A fuzzy entry is a translation nobody checked ("Printer:" had become "Drucken"): none
    // may be in a catalogue, and the texts that had such guesses read right in the window.
    const QStringList catalogues =
        QDir(tw::test::sourceDir() + "/po").entryList({QStringLiteral("*.po")}, QDir::Files);
    ASSERT_FALSE(catalogues.isEmpty());
    for (const QString& name : catalogues) {
        QFile f(tw::test::sourceDir() + "/po/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        int line = 0;
        for (const QByteArray& l : f.readAll().split('\n')) {
            ++line;
            EXPECT_FALSE(l.startsWith("#,") && l.contains("fuzzy"))
                << name.toStdString() << ":" << line;
        }
    }
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Locale", QStringLiteral("de"));
    Messages msgs;
    TfrmTWMain w;
    EXPECT_EQ(w.ui->lbPrinter->text(), QStringLiteral("Drucker:"));
    EXPECT_EQ(TranslateText("No printer found."), QStringLiteral("Kein Drucker gefunden."));
    EXPECT_EQ(TranslateText("Printing failed: %s"), QStringLiteral("Drucken fehlgeschlagen: %s"));
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Locale", QStringLiteral("en"));
    UseLanguage(QStringLiteral("en"));
}

TEST_F(MainWindow, StoredLanguageTranslatesTheWindowAndAMissingOneFallsBack)
{
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Locale", QStringLiteral("de"));
    {
        Messages msgs;
        TfrmTWMain w;
        EXPECT_EQ(w.ui->cbLanguage->currentText(), QStringLiteral("German"));
        EXPECT_EQ(w.ui->btSettings->text(), QStringLiteral("Einstellungen"));
        EXPECT_EQ(w.ui->btPrint->text(), QStringLiteral("Drucken"));
        QTemporaryDir dir;
        ASSERT_TRUE(w.ReadJobFile(WriteJob(dir.path(), dir.path(), 1), false));
        EXPECT_EQ(w.ui->Text3->text(), QStringLiteral("Aktueller Druckauftrag: 1 Seite"));
        EXPECT_TRUE(w.LanguageLoadErrorMessage().isEmpty());
    }
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Locale", QStringLiteral("xx"));
    {
        Messages msgs;
        TfrmTWMain w;
        EXPECT_EQ(w.LanguageLoadErrorMessage(), QStringLiteral("xx"));
        EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "Locale", QString()),
                  QStringLiteral("en"));
        EXPECT_EQ(w.ui->cbLanguage->currentText(), QStringLiteral("English"));
        EXPECT_EQ(w.ui->btSettings->text(), QStringLiteral("Settings"));
        w.StartTimerTimer();
        EXPECT_TRUE(msgs.texts.contains(QStringLiteral("Language \"xx\" could not be loaded.")));
    }
    UseLanguage(QStringLiteral("en"));
}

TEST_F(MainWindow, NotificationBarGrowsWithItsText)
{
    Messages msgs;
    TfrmTWMain w;
    w.resize(1000, 700);
    w.show();
    w.ShowNotification(QStringLiteral("One short line."));
    EXPECT_TRUE(w.ui->RectangleNotification->isVisible());
    EXPECT_EQ(w.ui->RectangleNotification->height(), 36);
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("Some pages with little content have been removed.");
    w.ShowNotification(words.join(QLatin1Char(' ')));
    QCoreApplication::processEvents();
    w.FitNotificationHeight();
    EXPECT_GT(w.ui->RectangleNotification->height(), 36);
    w.ui->btNotificationClose->click();
    EXPECT_FALSE(w.ui->RectangleNotification->isVisible());
}

TEST_F(MainWindow, SettingsButtonOpensAndClosesTheCallout)
{
    Messages msgs;
    TfrmTWMain w;
    w.resize(1100, 760);
    w.show();
    w.ui->btSettings->click();
    EXPECT_TRUE(w.ui->SettingsPanel->isVisible());
    EXPECT_TRUE(w.ui->btSettings->isChecked());
    EXPECT_EQ(w.ui->SettingsTabControl->currentWidget(), w.ui->tabGeneral);
    QCoreApplication::processEvents();
    w.grab().save(QStringLiteral("/tmp/intake-settings.png"));
    w.CloseEditors(); // a click anywhere else closes it
    EXPECT_FALSE(w.ui->SettingsPanel->isVisible());
    EXPECT_FALSE(w.ui->btSettings->isChecked());
}

// The links of the window when the desktop's opener fails (no browser, no file manager): each
// says so and shows the address to open by hand, instead of doing nothing.
TEST_F(MainWindow, LinksThatCannotOpenSayWhereTheyLead)
{
    const struct {
        const char* Name;
        QLabel* Ui::TfrmTWMain::*Link;
        const char* Address;
        const char* Text;
    } rows[] = {
        {"website", &Ui::TfrmTWMain::lbWebsite,
         "https://www.tallowick.example/windows-software/tallowick-printer/",
         "No web browser could be opened.\n\nOpen this address in your browser:\n"},
        {"tutorial", &Ui::TfrmTWMain::lbTutorial,
         "https://support.tallowick.example/tallowick/tutorial.php?lng=en",
         "No web browser could be opened.\n\nOpen this address in your browser:\n"},
        // No printer tool of the desktop is installed: the print server's own page.
        {"no-printer help", &Ui::TfrmTWMain::lbNoPrinterLink,
         "http://localhost:631/printers/",
         "No web browser could be opened.\n\nOpen this address in your browser:\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        tw::test::MailStubs stubs; // the whole PATH: only a failing xdg-open
        stubs.add(QStringLiteral("xdg-open"), 3);
        Messages msgs;
        TfrmTWMain w;
        w.show();
        msgs.texts.clear(); // "No printer found." of a machine without CUPS
        QLabel* link = w.ui->*r.Link;
        link->show();
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.texts.isEmpty(); }, 20000));
        EXPECT_EQ(stubs.args(QStringLiteral("xdg-open")), QStringList{r.Address});
        EXPECT_EQ(msgs.texts.join('|').toStdString(), (QString::fromUtf8(r.Text) + r.Address).toStdString());
    }
}

// Two windows "in a separate window": each names its job in its title, and the one closed last
// stores only what its own user changed, so it does not undo the other's choices.
TEST_F(MainWindow, SeparateWindowsStoreOnlyTheirOwnChanges)
{
    QTemporaryDir pages;
    Messages msgs;
    RegWriteBool(reg::HKEY_CURRENT_USER, Root, "SendEmail_Visible", true);
    auto first = std::make_unique<TfrmTWMain>();
    auto second = std::make_unique<TfrmTWMain>();
    first->show();
    second->show();
    ASSERT_TRUE(first->ReadJobFile(WriteJob(pages.path(), pages.path(), 1, "Invoice March"), false));
    EXPECT_EQ(first->windowTitle(), "Invoice March");
    EXPECT_EQ(second->windowTitle(), "Tallowick Printer"); // no job yet

    // The second window's user switches "Send by email" off and closes it, moved.
    second->ui->ckSendEmailVisible->click();
    second->move(second->pos() + QPoint(40, 30));
    const QRect moved = second->geometry();
    EXPECT_TRUE(second->close());
    EXPECT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "SendEmail_Visible", true));
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinLeft", -1), moved.left());

    // The first one changed neither: its closing leaves both as the second stored them.
    EXPECT_TRUE(first->close());
    EXPECT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, Root, "SendEmail_Visible", true));
    EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, Root, "WinLeft", -1), moved.left());
}
