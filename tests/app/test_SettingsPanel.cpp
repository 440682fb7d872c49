// The settings callout and the left panel's options in the real window (offscreen) over a real
// registry store: each control stores its value when changed and shows it again after a
// restart; the job lines follow copies and two-sided printing; the language switch re-translates
// the open window and keeps its job lines; links of features not built yet say so.
#include "app/F_TWMain.h"
#include "app/U_PageGrid.h"
#include "app/U_SettingsPanel.h"
#include "app/U_Translate.h"

#include "JobMaker.h"
#include "foundation/C_LumeComps.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfHelper.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using tw::test::Messages;

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

void ClearSettings()
{
    for (const char* name :
         {"CloseAfterPrinting", "RemoveEmptyPages", "UpdateCheck", "BadgeNotification",
          "NoDuplexOnePage", "SingleInstance", "AdjustPageSize", "RespectPrinterDefaults",
          "CountPdfAsSaving", "UsageStatistics", "Currency", "CostPerPage", "UseDirect2D",
          "DebugLog", "InkSaving", "Grayscale", "Duplex", "FlipOn", "Locale", "DefaultPrinter",
          "SavePDF_Visible", "SendEmail_Visible", "SendDropbox_Visible",
          "SendGoogleDrive_Visible", "WinLeft", "WinTop", "WinWidth", "WinHeight", "WinMaximized"})
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(name));
}

class SettingsPanel : public testing::Test {
protected:
    void SetUp() override
    {
        tw::test::StartWindowModulesWithoutCups();
        InitTranslation(tw::test::binPath(QStringLiteral("locale")));
        UseLanguage(QStringLiteral("en"));
        ClearSettings();
        ::Grayscale = false;
    }
    void TearDown() override
    {
        InitTranslation(tw::test::binPath(QStringLiteral("locale")));
        UseLanguage(QStringLiteral("en"));
    }

    // A window shown at a usable size.
    std::unique_ptr<TfrmTWMain> Open()
    {
        auto w = std::make_unique<TfrmTWMain>();
        w->resize(1100, 760);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The start step without a job has run (it shows the quick guide and switches the
        // options off until a job arrives), so it cannot run into a job read afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&w] { return w->ui->RectInstructions->isVisible(); }, 10000));
        return w;
    }

    // A generated job of APages pages, read into the window and loaded.
    void ReadJob(TfrmTWMain& w, int APages, QSet<int> ABlank = {})
    {
        twp::JobOptions o;
        o.Dir = fDir.path() + QStringLiteral("/job%1").arg(++fJobs);
        o.Pages = APages;
        o.Blank = ABlank;
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        const int loaded = w.JobsLoaded();
        ASSERT_TRUE(w.ReadJobFile(job.JobFile, true));
        ASSERT_TRUE(QTest::qWaitFor([&w, loaded] { return w.JobsLoaded() > loaded; }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&w] { return w.ui->LayoutOptions->isEnabled(); }, 10000));
    }

    QTemporaryDir fDir;
    int fJobs = 0;
};

// No value of that name is stored, of whatever type.
bool RegValueExists(reg::HKEY AHive, const QString& AKey, const QString& AName)
{
    return RegReadString(AHive, AKey, AName, QStringLiteral("\x01")) != QStringLiteral("\x01")
           || RegReadInteger(AHive, AKey, AName, -12345) != -12345
           || RegReadFloat(AHive, AKey, AName, -12345.0) != -12345.0;
}

bool StoredBool(const char* AName, bool ADefault)
{
    return RegReadBool(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName), ADefault);
}

// The share of a thumbnail's pixels that carry colour (not gray).
double ColouredShare(const QImage& AImage)
{
    const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
    qint64 coloured = 0, all = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) {
            const QRgb p = img.pixel(x, y);
            ++all;
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 24)
                ++coloured;
        }
    return all ? double(coloured) / all : 0;
}

} // namespace

// One row per control: what the user does, the value stored at once (or at close for the
// output targets), and what the next window shows.
TEST_F(SettingsPanel, EveryControlStoresItsValueAndShowsItAfterARestart)
{
    struct Row {
        const char* Name;
        std::function<void(Ui::TfrmTWMain*)> Change;
        std::function<bool()> Stored;
        std::function<bool(TfrmTWMain&)> Shown;
    };
    const auto boolRow = [](const char* AName, QCheckBox* Ui::TfrmTWMain::*ABox, bool ANew) {
        return Row{AName,
                   [ABox](Ui::TfrmTWMain* ui) { (ui->*ABox)->click(); },
                   [AName, ANew] { return StoredBool(AName, !ANew) == ANew; },
                   [ABox, ANew](TfrmTWMain& w) { return (w.ui->*ABox)->isChecked() == ANew; }};
    };
    using U = Ui::TfrmTWMain;
    const Row rows[] = {
        boolRow("CloseAfterPrinting", &U::ckCloseAfterPrint, true),
        boolRow("RemoveEmptyPages", &U::ckRemoveEmptyPages, false),
        boolRow("UpdateCheck", &U::ckUpdateCheck, false),
        boolRow("BadgeNotification", &U::ckBadgeNotification, false),
        boolRow("NoDuplexOnePage", &U::ckNoDuplexOnePage, false),
        boolRow("RespectPrinterDefaults", &U::ckRespectPrinterDefaults, true),
        boolRow("AdjustPageSize", &U::ckAdjustPageSize, false),
        boolRow("CountPdfAsSaving", &U::ckCountPdfAsSaving, true),
        boolRow("UsageStatistics", &U::ckUsageStatistics, false),
        boolRow("UseDirect2D", &U::ckUseDirect2D, true),
        boolRow("DebugLog", &U::ckDebugLog, true),
        {"SingleInstance", [](U* ui) { ui->rbSeparateWindow->click(); },
         [] { return StoredBool("SingleInstance", true) == false; },
         [](TfrmTWMain& w) { return w.ui->rbSeparateWindow->isChecked() && !w.ui->rbSameWindow->isChecked(); }},
        {"Grayscale", [](U* ui) { ui->swGrayscale->click(); },
         [] { return StoredBool("Grayscale", false) && ::Grayscale; },
         [](TfrmTWMain& w) { return w.ui->swGrayscale->IsChecked() && w.ui->swGrayscale->Value() == 100; }},
        {"Duplex", [](U* ui) { ui->swDuplex->click(); },
         [] { return StoredBool("Duplex", false); },
         [](TfrmTWMain& w) { return w.ui->swDuplex->IsChecked(); }},
        {"InkSaving", [](U* ui) { ui->cbInkSaving->setCurrentIndex(3); },
         [] { return RegReadInteger(reg::HKEY_CURRENT_USER, Root, "InkSaving", -1) == 3; },
         [](TfrmTWMain& w) { return w.ui->cbInkSaving->currentIndex() == 3; }},
        {"FlipOn", [](U* ui) { ui->cbFlipOn->setCurrentIndex(1); },
         [] { return RegReadInteger(reg::HKEY_CURRENT_USER, Root, "FlipOn", -1) == 1; },
         [](TfrmTWMain& w) { return w.ui->cbFlipOn->currentIndex() == 1; }},
        {"Currency", [](U* ui) { ui->cbCurrency->setCurrentIndex(1); },
         [] { return RegReadString(reg::HKEY_CURRENT_USER, Root, "Currency", {}) == QString::fromUtf8("\u20ac"); },
         [](TfrmTWMain& w) { return w.ui->cbCurrency->currentText() == QString::fromUtf8("\u20ac"); }},
        {"Locale", [](U* ui) { ui->cbLanguage->setCurrentIndex(ui->cbLanguage->findText("German")); },
         [] { return RegReadString(reg::HKEY_CURRENT_USER, Root, "Locale", {}) == "de"; },
         [](TfrmTWMain& w) {
             return w.ui->cbLanguage->currentText() == "German" && w.ui->btPrint->text() == "Drucken";
         }},
        {"SendEmail_Visible", [](U* ui) { ui->ckSendEmailVisible->click(); },
         [] { return StoredBool("SendEmail_Visible", true) == false; },
         [](TfrmTWMain& w) {
             return !w.ui->ckSendEmailVisible->isChecked() && w.ui->LayoutSendEmail->isHidden();
         }},
    };

    Messages msgs;
    {
        // As a user does: a job is open (without one the per-job options are off).
        auto w = Open();
        ReadJob(*w, 1);
        w->ui->btSettings->click();
        for (const Row& r : rows)
            r.Change(w->ui);
        // The cost per page is stored once the typing has paused for a second.
        w->ui->sbCostPerPage->setValue(0.3);
        EXPECT_FALSE(RegValueExists(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CostPerPage")));
        ASSERT_TRUE(QTest::qWaitFor([] {
            return RegReadFloat(reg::HKEY_CURRENT_USER, Root, "CostPerPage", 0) > 0.29;
        }, 3000));
        EXPECT_TRUE(w->close());
    }
    for (const Row& r : rows)
        EXPECT_TRUE(r.Stored()) << r.Name;
    EXPECT_DOUBLE_EQ(RegReadFloat(reg::HKEY_CURRENT_USER, Root, "CostPerPage", 0), 0.3);

    auto w = Open();
    for (const Row& r : rows)
        EXPECT_TRUE(r.Shown(*w)) << r.Name;
    EXPECT_DOUBLE_EQ(w->ui->sbCostPerPage->value(), 0.3);
    EXPECT_FALSE(w->Pages()->RemoveEmptyPages());
    w->close();
}

TEST_F(SettingsPanel, CostPerPageIsStoredOnceASecondAfterTheLastStep)
{
    Messages msgs;
    auto w = Open();
    QElapsedTimer sinceLast;
    for (double v : {0.0, 0.2, 0.25}) {
        w->ui->sbCostPerPage->setValue(v);
        sinceLast.start();
        QTest::qWait(300);
        EXPECT_FALSE(RegValueExists(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CostPerPage")));
    }
    ASSERT_TRUE(QTest::qWaitFor([] {
        return RegValueExists(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CostPerPage"));
    }, 3000));
    EXPECT_GE(sinceLast.elapsed(), 950);
    EXPECT_DOUBLE_EQ(RegReadFloat(reg::HKEY_CURRENT_USER, Root, "CostPerPage", 0), 0.25);
}

TEST_F(SettingsPanel, CombosStoreNothingWhileTheWindowIsCreatedAndDefaultPrinterItemZeroIsEmpty)
{
    Messages msgs;
    auto w = Open();
    for (const char* n : {"InkSaving", "FlipOn", "Currency", "DefaultPrinter", "Locale"})
        EXPECT_FALSE(RegValueExists(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(n))) << n;
    // The printer list comes from the print system; the handler reads only the combo.
    {
        const QSignalBlocker block(w->ui->cbDefaultPrinter);
        w->ui->cbDefaultPrinter->clear();
        w->ui->cbDefaultPrinter->addItems({w->RememberLastPrinterText(), QStringLiteral("ColorLaser")});
        w->ui->cbDefaultPrinter->setCurrentIndex(-1);
    }
    w->ui->cbDefaultPrinter->setCurrentIndex(1);
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "DefaultPrinter", "-"), "ColorLaser");
    w->ui->cbDefaultPrinter->setCurrentIndex(0);
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "DefaultPrinter", "-"), "");
}

TEST_F(SettingsPanel, JobLinesFollowCopiesDuplexAndPagesPerSheet)
{
    Messages msgs;
    auto w = Open();
    ReadJob(*w, 4);
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 4 sheets of paper");
    w->ui->sbCopies->setValue(3);
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 12 sheets of paper");
    EXPECT_EQ(w->ui->txtStatus2->text(), "You save: 0 sheets (0%)");
    w->ui->swDuplex->click();
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 6 sheets of paper");
    EXPECT_EQ(w->ui->txtStatus2->text(), "You save: 6 sheets (50%)");
    w->ui->bt2Pages->click();
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 3 sheets of paper");
    EXPECT_EQ(w->ui->txtStatus2->text(), "You save: 9 sheets (75%)");
    w->ui->swDuplex->click();
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 6 sheets of paper");
    w->ui->sbCopies->setValue(1);
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 2 sheets of paper");
}

TEST_F(SettingsPanel, GrayscaleRendersTheThumbnailsAgain)
{
    Messages msgs;
    auto w = Open();
    ReadJob(*w, 2);
    const QImage colour = w->Pages()->GetPage(0)->Thumbnail();
    ASSERT_GT(ColouredShare(colour), 0.001);
    const int passes = w->JobsLoaded();
    w->ui->swGrayscale->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->JobsLoaded() > passes; }, 30000));
    EXPECT_EQ(ColouredShare(w->Pages()->GetPage(0)->Thumbnail()), 0.0);
    EXPECT_EQ(w->Pages()->ActivePages(), 2); // a reload switches no page off
    // The options come back once the pass's idle look has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ui->LayoutOptions->isEnabled() && !w->Working(); }, 10000));
    ASSERT_TRUE(w->ui->swGrayscale->isEnabled());
    w->ui->swGrayscale->click();
    ASSERT_FALSE(w->ui->swGrayscale->IsChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->JobsLoaded() > passes + 1; }, 30000));
    EXPECT_GT(ColouredShare(w->Pages()->GetPage(0)->Thumbnail()), 0.001);
    EXPECT_FALSE(StoredBool("Grayscale", true));
}

TEST_F(SettingsPanel, SwitchingBlankPageRemovalOffKeepsPagesAndHidesItsNotice)
{
    Messages msgs;
    auto w = Open();
    ReadJob(*w, 3, {2});
    ASSERT_EQ(w->Pages()->ActivePages(), 2);
    ASSERT_TRUE(w->ui->RectangleNotification->isVisible());
    w->ui->btSettings->click();
    w->ui->ckRemoveEmptyPages->click();
    EXPECT_FALSE(w->Pages()->RemoveEmptyPages());
    EXPECT_FALSE(w->ui->RectangleNotification->isVisible());
    EXPECT_EQ(w->Pages()->ActivePages(), 2); // already switched off: stays so
    // The next job keeps its blank page.
    ReadJob(*w, 3, {2});
    EXPECT_EQ(w->Pages()->Count() - w->Pages()->ActivePages(), 1);
    w->ui->ckRemoveEmptyPages->click();
    EXPECT_TRUE(w->Pages()->RemoveEmptyPages());
}

TEST_F(SettingsPanel, LanguageSwitchRetranslatesTheOpenWindowAndKeepsTheJobLines)
{
    Messages msgs;
    auto w = Open();
    ReadJob(*w, 4);
    w->ui->sbCopies->setValue(2);
    w->ShowTotals();
    const QString totalsEn = w->ui->txtTotalSaved->text();
    ASSERT_FALSE(totalsEn.isEmpty());
    w->ui->btSettings->click();
    QComboBox* lang = w->ui->cbLanguage;

    // A drop-down opened and closed without a choice changes nothing.
    lang->showPopup();
    lang->hidePopup();
    EXPECT_EQ(lang->currentText(), "English");
    EXPECT_FALSE(RegValueExists(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale")));

    // The statistics window is open beside it.
    QTest::mouseClick(w->ui->imStats, Qt::LeftButton, {}, w->ui->imStats->rect().center());
    ASSERT_TRUE(w->PrintStatsWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->PrintStatsWindow()->isVisible(); }, 5000));
    QTest::qWait(400); // its counters are read 100 ms after it opens
    const QString figuresEn = w->PrintStatsWindow()->findChild<QLabel*>("lbTotalHead")->text();
    w->ui->btSettings->click();

    lang->setCurrentIndex(lang->findText("German"));
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "Locale", {}), "de");
    EXPECT_EQ(w->PrintStatsWindow()->windowTitle(), "Druckstatistik");
    EXPECT_NE(w->PrintStatsWindow()->findChild<QLabel*>("lbTotalHead")->text(), figuresEn);
    EXPECT_EQ(w->ui->btSettings->text(), "Einstellungen");
    EXPECT_EQ(w->ui->btPrint->text(), "Drucken");
    EXPECT_EQ(w->ui->ckCloseAfterPrint->text(), "Nach dem Drucken schließen");
    EXPECT_EQ(w->ui->Text3->text(), "Aktueller Druckauftrag: 4 Seiten");
    EXPECT_TRUE(w->ui->txtStatus1->text().startsWith("Drucken: 8 ")) << w->ui->txtStatus1->text().toStdString();
    EXPECT_FALSE(w->ui->txtStatus2->text().isEmpty());
    EXPECT_FALSE(w->ui->txtTotalSaved->text().isEmpty());
    EXPECT_FALSE(w->ui->txtTotalPrinted->text().isEmpty());
    EXPECT_EQ(w->ui->swGrayscale->OnLabel()->text(), "EIN");
    EXPECT_EQ(w->ui->swDuplex->OffLabel()->text(), "AUS");
    EXPECT_EQ(w->ui->cbInkSaving->itemText(0), "Keine");
    EXPECT_EQ(w->ui->cbInkSaving->currentIndex(), 0);
    EXPECT_EQ(w->DocumentTitleText(), "Tallowick test job");
    EXPECT_EQ(w->mnuSelectAll->text(), "Alles auswählen");
    QCoreApplication::processEvents();
    w->grab().save(QStringLiteral("/tmp/settings12-callout-de.png"));

    lang->setCurrentIndex(lang->findText("English"));
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "Locale", {}), "en");
    EXPECT_EQ(w->ui->btSettings->text(), "Settings");
    EXPECT_EQ(w->ui->Text3->text(), "Current Print Job: 4 pages");
    EXPECT_EQ(w->ui->txtStatus1->text(), "Printing: 8 sheets of paper");
    EXPECT_EQ(w->ui->txtTotalSaved->text(), totalsEn);
    EXPECT_EQ(w->ui->swGrayscale->OnLabel()->text(), "ON");
    QCoreApplication::processEvents();
    w->grab().save(QStringLiteral("/tmp/settings12-callout-en.png"));
    EXPECT_TRUE(msgs.texts.size() <= 1) << msgs.texts.join(" | ").toStdString(); // "No printer found."
}

TEST_F(SettingsPanel, AMissingCatalogueIsReportedAndFallsBackToEnglish)
{
    // A catalogue folder with German and an empty French folder.
    QTemporaryDir locale;
    ASSERT_TRUE(QDir().mkpath(locale.path() + "/de/LC_MESSAGES"));
    ASSERT_TRUE(QDir().mkpath(locale.path() + "/fr"));
    ASSERT_TRUE(QFile::copy(tw::test::binPath("locale/de/LC_MESSAGES/twprinter.mo"),
                            locale.path() + "/de/LC_MESSAGES/twprinter.mo"));
    InitTranslation(locale.path());
    RegWriteString(reg::HKEY_CURRENT_USER, Root, "Locale", "de");

    Messages msgs;
    auto w = Open();
    ASSERT_EQ(w->ui->btPrint->text(), "Drucken");
    QComboBox* lang = w->ui->cbLanguage;
    ASSERT_GE(lang->findText("French"), 0);
    msgs.texts.clear();
    lang->setCurrentIndex(lang->findText("French"));
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts.at(0).startsWith("Error changing language.\r\n\r\n")) << msgs.texts.at(0).toStdString();
    EXPECT_TRUE(msgs.texts.at(0).contains("French"));
    EXPECT_EQ(lang->currentText(), "English");
    EXPECT_EQ(RegReadString(reg::HKEY_CURRENT_USER, Root, "Locale", {}), "en");
    EXPECT_EQ(w->ui->btPrint->text(), "Print");
}

TEST_F(SettingsPanel, MissingControlPanelSaysSo)
{
    Messages msgs;
    auto w = Open();
    // The control-panel program is not installed beside the test program.
    msgs.texts.clear();
    w->ui->btSettings->click();
    w->ui->SettingsTabControl->setCurrentWidget(w->ui->tabAdvanced);
    // Not offered where it cannot start; nor is the Direct2D switch, which has no effect here.
    EXPECT_TRUE(w->ui->btControlPanel->isHidden());
    EXPECT_TRUE(w->ui->ckUseDirect2D->isHidden());
    // A click that still reaches it says why nothing opens.
    w->ui->btControlPanel->click();
    EXPECT_EQ(msgs.texts, QStringList{"The Tallowick Control Panel is not installed."});
}
