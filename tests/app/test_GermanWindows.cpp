// The program in German, window by window: no English text is left in the main window, the
// settings callout, the statistics, the badges, the About box, the update prompt, the PDF
// dialog, the progress window, Qt's own file dialog and message box; numbers, money and dates
// follow the language; and no label's text is cut at the default and the minimum window size,
// in German and in English.
#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "cloud/F_DropboxCode.h"
#include "cloud/F_GoogleLogin.h"
#include "cloud/F_Progress.h"
#include "foundation/U_Clock.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/F_PdfCreated.h"
#include "platform/spooler/PrinterDialog.h"
#include "stats/F_BadgeObtained.h"
#include "stats/F_Badges.h"
#include "stats/F_PrintStats.h"
#include "support/TestBytes.h"
#include "support/TestEnv.h"
#include "support/WindowFixtures.h"
#include "update/F_AskToUpdate.h"
#include "update/F_Update.h"

#include "ui_F_PrintStats.h"
#include "ui_F_TWMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using tw::test::Messages;

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

// ---- the English texts a German user must not meet ----------------------------------------

struct TEnglishText {
    QString Msgid;
    QStringList Fragments; // the pieces between its placeholders
};

struct TCatalogue {
    QList<TEnglishText> English; // msgids (and plural forms) whose German text differs
    QSet<QString> GermanWords; // every word of the German texts: "Version" or "Status" are German too
};

QString Unquote(const QByteArray& ALine)
{
    const int a = ALine.indexOf('"');
    const int b = ALine.lastIndexOf('"');
    QString s = a >= 0 && b > a ? QString::fromUtf8(ALine.mid(a + 1, b - a - 1)) : QString();
    s.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return s;
}

// The German catalogue: msgid -> msgstr (the first form of a plural).
QHash<QString, QStringList> ReadPo(const QString& APath)
{
    QFile f(APath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << APath.toStdString();
    QHash<QString, QStringList> out;
    QString id, plural, *into = nullptr;
    QStringList strs;
    QString str;
    auto flush = [&] {
        // A template's entries have empty texts: the msgid is kept all the same.
        if (!str.isEmpty())
            strs << str;
        if (!id.isEmpty()) {
            out[id] = strs;
            if (!plural.isEmpty())
                out[plural] = strs;
        }
        id.clear(), plural.clear(), strs.clear(), str.clear();
        into = nullptr;
    };
    for (const QByteArray& l : f.readAll().split('\n')) {
        if (l.startsWith("msgid ")) {
            flush();
            id = Unquote(l);
            into = &id;
        } else if (l.startsWith("msgid_plural ")) {
            plural = Unquote(l);
            into = &plural;
        } else if (l.startsWith("msgstr[")) {
            if (!str.isEmpty())
                strs << str;
            str = Unquote(l);
            into = &str;
        } else if (l.startsWith("msgstr ")) {
            str = Unquote(l);
            into = &str;
        } else if (l.startsWith('"') && into) {
            *into += Unquote(l);
        }
    }
    flush();
    return out;
}

QStringList Words(const QString& AText)
{
    return AText.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts);
}

// The pieces of a text between its placeholders ("Printed: %d" gives "Printed:").
QStringList Fragments(const QString& AMsgid)
{
    QStringList out;
    for (QString f : AMsgid.split(QRegularExpression(QStringLiteral("%(\\.\\d+)?[sdf%]|%\\d")),
                                  Qt::SkipEmptyParts)) {
        f = f.trimmed();
        f.remove(QLatin1Char('&'));
        if (Words(f).join(QString()).size() >= 3)
            out << f;
    }
    return out;
}

const TCatalogue& Catalogue()
{
    static const TCatalogue cat = [] {
        TCatalogue c;
        const QHash<QString, QStringList> de = ReadPo(tw::test::sourceDir() + QStringLiteral("/po/de.po"));
        const QHash<QString, QStringList> pot = ReadPo(tw::test::sourceDir() + QStringLiteral("/po/twprinter.pot"));
        for (auto it = de.begin(); it != de.end(); ++it)
            for (const QString& s : it.value())
                for (const QString& w : Words(s))
                    c.GermanWords.insert(w);
        // Every text the program asks gettext for, whether the German catalogue has it or not.
        for (auto it = pot.begin(); it != pot.end(); ++it) {
            const QStringList german = de.value(it.key());
            if (!german.isEmpty() && german.first() == it.key())
                continue; // the same in both languages ("OK", "Dropbox")
            c.English.append({it.key(), Fragments(it.key())});
        }
        // Qt's own dialogs.
        for (const char* qt : {"Look in:", "File name:", "Files of type:", "Save", "Cancel", "Open",
                               "Back", "Forward", "Parent Directory", "Create New Folder", "List View",
                               "Detail View", "Yes", "No", "Close", "Apply", "Help"})
            c.English.append({QString::fromLatin1(qt), Fragments(QString::fromLatin1(qt))});
        return c;
    }();
    return cat;
}

// Proper names and texts of the job or the machine, which no language translates.
QString WithoutNames(QString AText)
{
    for (const char* name : {"Tallowick Printer", "Tallowick", "Lumenvale", "Dropbox", "Google Drive",
                             "Quarterly report", "Facebook", "Twitter", "PDF", "Office", "Auto"})
        AText.remove(QString::fromUtf8(name));
    // Paths and addresses.
    AText.remove(QRegularExpression(QStringLiteral("(https?://|/)\\S+")));
    return AText;
}

// The English texts found in AText: a fragment of several words anywhere in it, a fragment of
// one word as a whole word that German does not use as well.
QStringList EnglishIn(const QString& AText)
{
    QStringList found;
    const QString text = WithoutNames(AText).remove(QLatin1Char('&')).simplified();
    if (text.isEmpty())
        return found;
    const QStringList textWords = Words(text);
    for (const TEnglishText& english : Catalogue().English) {
        const QString& msgid = english.Msgid;
        for (const QString& f : english.Fragments) {
            const QStringList fw = Words(f);
            bool hit = false;
            if (fw.size() > 1) {
                hit = text.contains(f.simplified());
            } else if (!fw.isEmpty() && !Catalogue().GermanWords.contains(fw.first())) {
                hit = textWords.contains(fw.first());
            }
            if (hit) {
                found << QStringLiteral("\"%1\" (from \"%2\")").arg(text, msgid);
                break;
            }
        }
    }
    return found;
}

QString PlainText(const QString& AText)
{
    if (!Qt::mightBeRichText(AText))
        return AText;
    QTextDocument doc;
    doc.setHtml(AText);
    return doc.toPlainText();
}

bool Shown(QWidget* AWidget, QWidget* ATop)
{
    return AWidget == ATop || AWidget->isVisibleTo(ATop);
}

// Every text a user can see in ATop and its visible children: captions, labels, buttons, tabs,
// drop-down items, tooltips, menus and the chart's titles and labels.
QStringList VisibleTexts(QWidget* ATop)
{
    QStringList out{ATop->windowTitle()};
    QList<QWidget*> all = ATop->findChildren<QWidget*>();
    all.prepend(ATop);
    for (QWidget* w : all) {
        if (!Shown(w, ATop))
            continue;
        out << w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w))
            out << PlainText(l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            out << g->title();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            out << e->placeholderText();
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i))
                    out << t->tabText(i) << t->tabToolTip(i);
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
            out << s->text();
        for (QAction* a : w->actions())
            out << a->text() << a->toolTip();
        if (auto* m = qobject_cast<QMenu*>(w))
            for (QAction* a : m->actions())
                out << a->text();
        if (auto* v = qobject_cast<QChartView*>(w)) {
            QChart* chart = v->chart();
            out << chart->title();
            for (QAbstractAxis* axis : chart->axes()) {
                out << axis->titleText();
                if (auto* cat = qobject_cast<QBarCategoryAxis*>(axis))
                    out << cat->categories();
            }
            for (QAbstractSeries* s : chart->series())
                out << s->name();
        }
    }
    out.removeAll(QString());
    return out;
}

// ---- cut texts ------------------------------------------------------------------------------

// The labels and buttons of ATop whose text needs more room than they have.
QStringList CutTexts(QWidget* ATop)
{
    QStringList out;
    QList<QWidget*> all = ATop->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(ATop) || w->width() <= 0)
            continue;
        // Children of a scroll area's viewport may lie outside it by design; the viewport's own
        // texts still count.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty() || !l->pixmap().isNull() || text.contains(QChar(0x2026)))
                continue;
            const QRect room = l->contentsRect();
            int need = 0;
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height() + 1)
                    out << QStringLiteral("%1: \"%2\" needs %3 px high, has %4")
                               .arg(l->objectName(), text)
                               .arg(l->heightForWidth(l->width()))
                               .arg(l->height());
                continue;
            }
            if (Qt::mightBeRichText(text) || l->textFormat() == Qt::RichText) {
                QTextDocument doc;
                doc.setDefaultFont(l->font());
                doc.setHtml(text);
                doc.setDocumentMargin(0);
                need = int(doc.idealWidth());
            } else {
                for (const QString& line : text.split(QLatin1Char('\n')))
                    need = qMax(need, l->fontMetrics().horizontalAdvance(line));
            }
            if (need > room.width() + 1)
                out << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                           .arg(l->objectName(), PlainText(text))
                           .arg(need)
                           .arg(room.width());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty() || qobject_cast<QTabBar*>(b->parentWidget()))
                continue;
            if (b->sizeHint().width() > b->width() + 1)
                out << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                           .arg(b->objectName(), b->text())
                           .arg(b->sizeHint().width())
                           .arg(b->width());
        }
    }
    return out;
}

// ---- the windows ----------------------------------------------------------------------------

void Shot(QWidget* AWidget, const QString& AName)
{
    const QString dir = qEnvironmentVariable("TW_SHOT_DIR");
    if (dir.isEmpty() || !AWidget)
        return;
    AWidget->grab().save(QDir(dir).filePath(AName), "PNG");
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs AOpen (which shows a modal dialog and waits for it) and hands the dialog to AWalk once it
// is up; the dialog is then closed, so AOpen returns. False when no dialog came up.
bool WithModal(const std::function<void()>& AOpen, const std::function<void(QWidget*)>& AWalk)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen)
            return;
        seen = true;
        Settle();
        AWalk(modal);
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
    });
    poll.start();
    AOpen();
    poll.stop();
    return seen;
}

void ClearSettings()
{
    for (const char* name :
         {"CloseAfterPrinting", "RemoveEmptyPages", "UpdateCheck", "BadgeNotification", "Currency",
          "CostPerPage", "WinLeft", "WinTop", "WinWidth", "WinHeight", "WinMaximized", "LastJob",
          "Locale", "UsageStatistics", "AdvancedSettings"})
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(name));
    for (const char* key : {"\\Stats", "\\Badges"}) {
        const QString path = Root + QString::fromLatin1(key);
        reg::RegDeleteTreeW(reg::HKEY_CURRENT_USER, reinterpret_cast<reg::LPCWSTR>(path.utf16()));
    }
}

// A job of five inked pages and one blank one, which the window switches off.
QString WriteJob(const QString& AFolder)
{
    return tw::test::WritePageEmfJob(AFolder, AFolder, 6, QStringLiteral("Quarterly report"), {3});
}

class GermanWindows : public testing::Test {
protected:
    void SetUp() override
    {
        tw::test::StartWindowModulesWithoutCups();
        ClearSettings();
        TempFiles.clear();
        JobTempFiles.clear();
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UsageStatistics"), false);
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UpdateCheck"), false);
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Currency"), QString::fromUtf8("\u20ac"));
        // Counts of the day and in total, and two badges: the statistics, the totals and the
        // gallery have figures and dates to show.
        const QString day = Root + QStringLiteral("\\Stats\\2026_11_03");
        RegWriteInteger(reg::HKEY_CURRENT_USER, day, QStringLiteral("Printed"), 30);
        RegWriteInteger(reg::HKEY_CURRENT_USER, day, QStringLiteral("Saved"), 1046);
        for (const char* key : {"\\Stats", "\\Stats\\Last"}) {
            RegWriteInteger(reg::HKEY_CURRENT_USER, Root + QString::fromLatin1(key), QStringLiteral("Printed"), 30);
            RegWriteInteger(reg::HKEY_CURRENT_USER, Root + QString::fromLatin1(key), QStringLiteral("Saved"), 1046);
        }
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("de"));
    }
    void TearDown() override
    {
        TfrmBadgeObtained::SetShowHook({});
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("en"));
        UseLanguage(QStringLiteral("en"));
    }

    // The window as it opens, with the job read and its blank page switched off.
    std::unique_ptr<TfrmTWMain> OpenWindow()
    {
        auto w = std::make_unique<TfrmTWMain>();
        for (const TBadgeInfo& b : w->Badges())
            if (!b.Id.isEmpty() && (b.Id.startsWith(QLatin1String("Saving")) || b.Id.startsWith(QLatin1String("Paper"))))
                RegWriteDateTime(reg::HKEY_CURRENT_USER, Root + QStringLiteral("\\Badges"), b.Id, kNow);
        w = std::make_unique<TfrmTWMain>();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The start without a job has shown its quick guide; the job read afterwards hides it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->ui->RectInstructions->isVisible(); }));
        EXPECT_TRUE(w->ReadJobFile(WriteJob(dir.path()), true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->JobsLoaded() >= 1; }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->ui->ScrollBox1->isEnabled(); }, 5000));
        Settle();
        return w;
    }

    void ExpectGerman(QWidget* AWindow, const QString& AName)
    {
        ASSERT_NE(AWindow, nullptr) << AName.toStdString();
        Settle();
        Shot(AWindow, QStringLiteral("german-%1.png").arg(AName));
        QStringList english;
        for (const QString& t : VisibleTexts(AWindow))
            english << EnglishIn(t);
        english.removeDuplicates();
        EXPECT_TRUE(english.isEmpty()) << AName.toStdString() << ":\n  "
                                       << english.join(QStringLiteral("\n  ")).toStdString();
        // German words are longer: every text still has its room.
        const QStringList cut = CutTexts(AWindow);
        EXPECT_TRUE(cut.isEmpty()) << AName.toStdString() << " cut:\n  "
                                   << cut.join(QStringLiteral("\n  ")).toStdString();
        ++walked;
    }

    static inline const QDateTime kNow{QDate(2026, 11, 3), QTime(10, 15)};
    tw::TClockOverride clock{kNow};
    Messages msgs;
    QTemporaryDir dir;
    int walked = 0;
};

} // namespace

TEST_F(GermanWindows, EveryWindowAndDialogSpeaksGerman)
{
    auto w = OpenWindow();
    ASSERT_EQ(CurrentLanguage(), QStringLiteral("de"));
    ASSERT_FALSE(LoadedQtCatalogue().isEmpty()) << "Qt's German catalogue (qt6-translations-l10n)";

    ExpectGerman(w.get(), QStringLiteral("main"));
    w->ui->btSettings->click();
    for (int i = 0; i < w->ui->SettingsTabControl->count(); ++i) {
        if (!w->ui->SettingsTabControl->isTabVisible(i))
            continue;
        w->ui->SettingsTabControl->setCurrentIndex(i);
        ExpectGerman(w.get(), QStringLiteral("settings-%1").arg(w->ui->SettingsTabControl->widget(i)->objectName()));
    }
    w->CloseEditors();

    w->imStatsClick();
    TfrmPrintStats* stats = w->PrintStatsWindow();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stats->ui->txtStatus->isHidden(); }, 10000));
    ExpectGerman(stats, QStringLiteral("statistics"));
    // 1046 saved pages of 0.12 € each.
    EXPECT_EQ(stats->ui->lbCostSavedVal->text(), QString::fromUtf8("125,52 \u20ac"));
    EXPECT_TRUE(stats->ui->lbKilogramVal->text().contains(QLatin1Char(','))) << stats->ui->lbKilogramVal->text().toStdString();
    // The weekly and the monthly bars are labelled in German too ("KW", the months).
    for (int mode = 1; mode < stats->ui->cbViewMode->count(); ++mode) {
        stats->ui->cbViewMode->setCurrentIndex(mode);
        ExpectGerman(stats, QStringLiteral("statistics-mode%1").arg(mode));
    }
    stats->close();

    w->imBadgesClick();
    ASSERT_NE(w->BadgesWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->BadgesWindow() && w->BadgesWindow()->isVisible(); }));
    ExpectGerman(w->BadgesWindow(), QStringLiteral("badges"));
    {
        // The date under a badge is written the German way.
        QStringList dates;
        for (QLabel* l : w->BadgesWindow()->findChildren<QLabel*>(QStringLiteral("date")))
            dates << l->text();
        ASSERT_FALSE(dates.isEmpty());
        EXPECT_EQ(dates.first(), QLocale(QLocale::German, QLocale::Germany).toString(kNow.date(), QLocale::ShortFormat));
    }
    w->BadgesWindow()->close();

    bool badgeSeen = false;
    TfrmBadgeObtained::SetShowHook([&](TfrmBadgeObtained& d) {
        badgeSeen = true;
        ExpectGerman(&d, QStringLiteral("badge-obtained"));
    });
    w->AwardBadge(BADGE_NEWYEAR);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badgeSeen; }, 10000));

    EXPECT_TRUE(WithModal([&] { w->imInfoClick(); },
                          [&](QWidget* d) { ExpectGerman(d, QStringLiteral("about")); }));
    EXPECT_TRUE(WithModal([&] { TfrmAskToUpdate(w.get()).Execute({}, {}); },
                          [&](QWidget* d) { ExpectGerman(d, QStringLiteral("update-prompt")); }));
    EXPECT_TRUE(WithModal(
        [&] {
            bool notAgain = false;
            TfrmPdfCreated(w.get()).Execute(notAgain);
        },
        [&](QWidget* d) { ExpectGerman(d, QStringLiteral("pdf-created")); }));

    {
        TfrmProgress progress(w.get());
        progress.Execute(QStringLiteral("Status"), FormatText(_("Connecting to %s..."), {QStringLiteral("Dropbox")}), {});
        ExpectGerman(&progress, QStringLiteral("progress"));
        progress.ShowLink(QStringLiteral("https://www.dropbox.example/s/abc/report.pdf"));
        ExpectGerman(&progress, QStringLiteral("progress-link"));
        ExpectGerman(progress.PopupMenu1, QStringLiteral("progress-menu"));
    }

    EXPECT_TRUE(WithModal(
        [&] {
            QString name = dir.path() + QStringLiteral("/Quarterly report.pdf");
            int filter = 1;
            QStringList files;
            TOpenOptions options{};
            SaveFileDialog(w.get(), name, dir.path(), QStringLiteral("pdf"), QStringLiteral("PDF|*.pdf"),
                           _("Save PDF"), filter, files, options);
        },
        [&](QWidget* d) {
            ExpectGerman(d, QStringLiteral("file-dialog"));
            // Qt's own words, from its German catalogue.
            QStringList texts = VisibleTexts(d);
            EXPECT_TRUE(texts.contains(QStringLiteral("Suchen in:")) || texts.contains(QStringLiteral("Speichern")))
                << texts.join(QStringLiteral(" | ")).toStdString();
        }));

    {
        // The update window as it opens, before its news arrive.
        TUpdateState state;
        TfrmUpdate update(w.get(), state);
        update.show();
        ExpectGerman(&update, QStringLiteral("update-window"));
    }
    {
        // The cloud logins: Dropbox's code window and Google's browser login.
        TfrmDropboxCode code(w->Dropbox(), w.get());
        code.show();
        ExpectGerman(&code, QStringLiteral("dropbox-code"));
        TfrmGoogleLogin google(w.get(), 47810, 60, true);
        google.SetLogin(QStringLiteral("https://accounts.google.example/o/oauth2/auth"), QStringLiteral("state"));
        google.show();
        ExpectGerman(&google, QStringLiteral("google-login"));
    }
    {
        // The printer's properties behind the button beside "Print": a two-sided colour printer.
        spooler::PrinterCaps caps;
        caps.printer = QStringLiteral("Office");
        caps.duplex = caps.color = caps.collate = true;
        caps.maxCopies = 99;
        caps.papers.push_back({9, QStringLiteral("A4"), QStringLiteral("iso_a4_210x297mm"), 2100, 2970});
        caps.sides = {QStringLiteral("one-sided"), QStringLiteral("two-sided-long-edge")};
        caps.colorModes = {QStringLiteral("color"), QStringLiteral("monochrome")};
        caps.bins.push_back({7, QStringLiteral("Auto"), QStringLiteral("auto")});
        caps.shortEdge = true;
        spooler::DEVMODE devMode{};
        devMode.dmFields = spooler::DM_PAPERSIZE | spooler::DM_DEFAULTSOURCE | spooler::DM_ORIENTATION
                           | spooler::DM_DUPLEX | spooler::DM_COLOR | spooler::DM_COPIES | spooler::DM_COLLATE;
        devMode.dmCopies = 1;
        spooler::TPrinterPropertiesDialog properties(w.get(), caps, devMode);
        properties.show();
        ExpectGerman(&properties, QStringLiteral("printer-properties"));
    }

    // A question box as the window asks it (the window itself answers boxes on the offscreen
    // platform without showing them): Qt's standard buttons.
    EXPECT_TRUE(WithModal(
        [&] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Tallowick Printer"),
                            _("Are you sure to reset the stats?"), QMessageBox::Yes | QMessageBox::No, w.get());
            box.exec();
        },
        [&](QWidget* d) {
                              ExpectGerman(d, QStringLiteral("message-box"));
                              QStringList buttons;
                              for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                                  buttons << b->text().remove(QLatin1Char('&'));
                              EXPECT_TRUE(buttons.contains(QStringLiteral("Ja"))) << buttons.join(' ').toStdString();
                              EXPECT_TRUE(buttons.contains(QStringLiteral("Nein"))) << buttons.join(' ').toStdString();
                          }));
    EXPECT_GE(walked, 20);
}

// Figures follow the language chosen, not the locale of the process: the cost per page, the
// totals and the statistics window switch with it, and Qt's catalogue comes and goes.
TEST_F(GermanWindows, NumbersAndQtTextsFollowTheLanguageSwitch)
{
    auto w = OpenWindow();
    EXPECT_EQ(w->ui->sbCostPerPage->text(), QStringLiteral("0,12"));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_FALSE(LoadedQtCatalogue().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    w->ui->btSettings->click();
    w->ui->cbLanguage->setCurrentIndex(w->ui->cbLanguage->findText(QStringLiteral("English")));
    Settle();
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("en"));
    EXPECT_TRUE(LoadedQtCatalogue().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(w->ui->sbCostPerPage->text(), QStringLiteral("0.12"));

    w->ui->cbLanguage->setCurrentIndex(w->ui->cbLanguage->findText(QStringLiteral("German")));
    Settle();
    EXPECT_EQ(w->ui->sbCostPerPage->text(), QStringLiteral("0,12"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

// Texts the window sets itself are translated again by a switch: the removed-pages notice also
// after its page was switched back on, the progress window's Copy, the money badges after a
// change of currency.
TEST_F(GermanWindows, SwitchingTranslatesTheTextsTheWindowSetItself)
{
    RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("en"));
    auto w = OpenWindow();
    ASSERT_FALSE(w->ui->RectangleNotification->isHidden());
    EXPECT_TRUE(w->ui->lbNotification->text().startsWith(QStringLiteral("Some pages")));
    // The blank page on again: the notice stays until closed.
    ASSERT_LT(w->Pages()->ActivePages(), w->Pages()->Count());
    w->mnuPrintAll->trigger();
    ASSERT_EQ(w->Pages()->ActivePages(), w->Pages()->Count());
    ASSERT_FALSE(w->ui->RectangleNotification->isHidden());

    TfrmProgress progress(w.get());
    progress.Execute(QStringLiteral("Status"), QString(), {});
    progress.ShowLink(QStringLiteral("https://www.dropbox.example/s/abc/report.pdf"));

    w->ui->btSettings->click();
    w->ui->cbLanguage->setCurrentIndex(w->ui->cbLanguage->findText(QStringLiteral("German")));
    Settle();
    EXPECT_EQ(w->ui->lbNotification->text(), TranslateText("Some pages with little content have been removed (see settings to disable this feature).")
                                                  + QLatin1Char(' ')
                                                  + TranslateText("Double-click pages to toggle their state, or right-click them for more options."));
    EXPECT_FALSE(w->ui->lbNotification->text().startsWith(QStringLiteral("Some pages")));
    EXPECT_EQ(progress.mnuCopy->text(), QStringLiteral("Kopieren"));
    EXPECT_EQ(progress.btCopy->toolTip(), QStringLiteral("Kopieren"));
    EXPECT_EQ(progress.btCancel->text(), TranslateText("Close"));
    EXPECT_EQ(progress.lbStatus->text(), TranslateText("Your file has been uploaded:"));

    // The money badges name the currency chosen last.
    const auto moneyText = [&] {
        for (const TBadgeInfo& b : w->Badges())
            if (b.Id == QLatin1String("Saving10"))
                return b.Desc + QLatin1Char('|') + b.ShareText;
        return QString();
    };
    w->ui->cbCurrency->setCurrentIndex(0);
    EXPECT_TRUE(moneyText().contains(QStringLiteral("10$"))) << moneyText().toStdString();
    w->ui->cbCurrency->setCurrentIndex(1);
    EXPECT_TRUE(moneyText().contains(QString::fromUtf8("10\u20ac"))) << moneyText().toStdString();
    EXPECT_FALSE(moneyText().contains(QStringLiteral("10$"))) << moneyText().toStdString();
}

// No text is cut: every label and button has the room its text needs, at the size the window
// opens with and at its smallest, in both languages, the settings callout open at each tab.
TEST_F(GermanWindows, NoTextIsCutAtTheDefaultAndTheSmallestSize)
{
    for (const char* language : {"de", "en"}) {
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QString::fromLatin1(language));
        auto w = OpenWindow();
        const QSize sizes[] = {w->size(), w->minimumSize()};
        for (const QSize& size : sizes) {
            w->resize(size);
            Settle();
            const QString where = QStringLiteral("%1 %2x%3").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height());
            Shot(w.get(), QStringLiteral("cut-%1-%2x%3.png").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height()));
            QStringList cut = CutTexts(w.get());
            EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ":\n  " << cut.join(QStringLiteral("\n  ")).toStdString();
            w->ui->btSettings->click();
            for (int i = 0; i < w->ui->SettingsTabControl->count(); ++i) {
                if (!w->ui->SettingsTabControl->isTabVisible(i))
                    continue;
                w->ui->SettingsTabControl->setCurrentIndex(i);
                Settle();
                Shot(w.get(), QStringLiteral("cut-%1-%2x%3-tab%4.png").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height()).arg(i));
                cut = CutTexts(w->ui->SettingsPanel);
                EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << " tab " << i << ":\n  "
                                           << cut.join(QStringLiteral("\n  ")).toStdString();
            }
            w->CloseEditors();
        }
    }
}

// The quick guide of a window without a job stays inside the grid's area with all its lines, in
// both languages, down to the smallest window.
TEST_F(GermanWindows, QuickGuideFitsTheSmallestWindow)
{
    for (const char* language : {"de", "en"}) {
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QString::fromLatin1(language));
        TfrmTWMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.ui->RectInstructions->isVisible(); }));
        for (const QSize& size : {w.size(), w.minimumSize()}) {
            w.resize(size);
            Settle();
            const QString where = QStringLiteral("%1 %2x%3").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height());
            Shot(&w, QStringLiteral("guide-%1-%2x%3.png").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height()));
            const QRect guide = w.ui->RectInstructions->geometry();
            EXPECT_TRUE(w.ui->ClientArea->rect().contains(guide))
                << where.toStdString() << ": the guide at " << guide.x() << "," << guide.y() << " "
                << guide.width() << "x" << guide.height() << " in " << w.ui->ClientArea->width() << "x"
                << w.ui->ClientArea->height();
            const QStringList cut = CutTexts(w.ui->RectInstructions);
            EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ":\n  " << cut.join(QStringLiteral("\n  ")).toStdString();
        }
    }
}
