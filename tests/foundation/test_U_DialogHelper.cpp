// The shared save dialog, driven on Qt's offscreen platform, and form centring.
#include "foundation/U_DialogHelper.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Act on the save dialog as soon as it is open (the dialog's own loop runs the timer).
void onDialog(std::function<void(QFileDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dlg);
        }
    });
    timer->start();
}

// Types Name into the dialog's name field, as the user does (selectFile leaves a field that has
// the focus alone, so it cannot stand in for typing).
void typeName(QFileDialog* dlg, const QString& name)
{
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

} // namespace

TEST(DialogHelper, FilterBecomesTheNulSeparatedList)
{
    const QChar n(0);
    const struct {
        QString filter, list;
    } cases[] = {
        {"Debug File|*.dat", QString("Debug File") + n + "*.dat" + n + n},
        {"", QString("All File Types(*.*)") + n + "*.*" + n + n},
        {"PDF|*.pdf|All|*.*", QString("PDF") + n + "*.pdf" + n + "All" + n + "*.*" + n + n},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterToNulList(c.filter), c.list) << c.filter.toStdString();
        int pos = 0;
        QStringList parts;
        for (QString s = NextNulString(c.list, pos); !s.isEmpty(); s = NextNulString(c.list, pos))
            parts.append(s);
        EXPECT_EQ(parts.join('|'), c.filter.isEmpty() ? "All File Types(*.*)|*.*" : c.filter);
    }
}

TEST(DialogHelper, SaveDialogStartsInTheFolderAndAddsTheExtension)
{
    QTemporaryDir dir;
    QString fileName = dir.path() + "/"; // a folder: start there with an empty name
    QStringList files = {"old"};
    int filterIndex = 2;
    TOpenOptions options = ofOverwritePrompt | ofExtensionDifferent;
    QStringList seenFilters;
    QString seenDir;
    onDialog([&](QFileDialog* dlg) {
        seenFilters = dlg->nameFilters();
        seenDir = dlg->directory().absolutePath();
        typeName(dlg, "report");
        static_cast<QDialog*>(dlg)->accept(); // as the Save button does
    });
    ASSERT_TRUE(SaveFileDialog(nullptr, fileName, "/nowhere", "pdf", "PDF File|*.pdf|All|*.*",
                               "Save PDF", filterIndex, files, options));
    EXPECT_EQ(seenDir, dir.path());
    EXPECT_EQ(seenFilters, (QStringList{"PDF File (*.pdf)", "All (*)"}));
    EXPECT_EQ(fileName, dir.path() + "/report.pdf");
    EXPECT_EQ(files, QStringList{fileName});
    EXPECT_EQ(filterIndex, 2);
    EXPECT_EQ(options, TOpenOptions(ofOverwritePrompt)); // typed without extension: not different
}

TEST(DialogHelper, WithoutAFolderTheSaveDialogOpensInTheDocumentsFolder)
{
    // Started by the printer's side, the program's working folder can be anything; the dialog
    // must not open there.
    QTemporaryDir elsewhere;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    for (const QString& initialDir : {QString(), elsewhere.path()}) {
        QString fileName = "Report.pdf";
        QStringList files;
        int filterIndex = 0;
        TOpenOptions options = ofOverwritePrompt;
        QString seenDir;
        onDialog([&](QFileDialog* dlg) {
            seenDir = dlg->directory().absolutePath();
            dlg->reject();
        });
        EXPECT_FALSE(SaveFileDialog(nullptr, fileName, initialDir, ".pdf", "PDF|*.pdf", "Save PDF",
                                    filterIndex, files, options));
        // The caller's folder wins when there is one.
        EXPECT_EQ(seenDir, initialDir.isEmpty() ? QDir(documents).absolutePath() : initialDir);
    }
    QDir::setCurrent(before);
}

TEST(DialogHelper, SaveDialogReportsAnotherExtensionAndKeepsStateOnCancel)
{
    QTemporaryDir dir;
    QString fileName = dir.path() + "/debug.dat";
    QStringList files;
    int filterIndex = 1;
    TOpenOptions options = ofOverwritePrompt;
    QString proposed;
    onDialog([&](QFileDialog* dlg) {
        proposed = dlg->findChild<QLineEdit*>("fileNameEdit")->text();
        typeName(dlg, "debug.zip");
        static_cast<QDialog*>(dlg)->accept(); // as the Save button does
    });
    ASSERT_TRUE(SaveFileDialog(nullptr, fileName, dir.path(), "dat", "", "", filterIndex, files,
                               options));
    EXPECT_EQ(proposed, "debug.dat");
    EXPECT_EQ(fileName, dir.path() + "/debug.zip");
    EXPECT_TRUE(options & ofExtensionDifferent);

    files = {"x"};
    const QString before = fileName;
    onDialog([](QFileDialog* dlg) { dlg->reject(); });
    EXPECT_FALSE(SaveFileDialog(nullptr, fileName, dir.path(), "", "", "", filterIndex, files,
                                options));
    EXPECT_EQ(fileName, before);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(options & ofExtensionDifferent);
}

TEST(DialogHelper, CentringRoundsHalvesToEven)
{
    const struct {
        double in;
        int out;
    } rounding[] = {{300.5, 300}, {301.5, 302}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}, {2.6, 3}};
    for (const auto& r : rounding)
        EXPECT_EQ(RoundHalfEven(r.in), r.out) << r.in;

    QWidget mainForm;
    mainForm.setGeometry(100, 50, 1001, 700);
    SetApplicationMainForm(&mainForm);
    QWidget dialog;
    dialog.resize(400, 300);
    dialog.move(7, 7);
    CenterForm(&dialog); // designed position: stays
    EXPECT_EQ(dialog.pos(), QPoint(7, 7));
    SetFormPosition(&dialog, poMainFormCenter);
    CenterForm(&dialog);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(400, 250));

    QWidget owner;
    owner.setGeometry(0, 0, 500, 401);
    QWidget owned(&owner, Qt::Dialog);
    owned.resize(100, 100);
    owned.setProperty("Position", "poOwnerFormCenter");
    CenterForm(&owned);
    EXPECT_EQ(owned.frameGeometry().topLeft(), QPoint(200, 150)); // 150.5 goes to 150
    SetApplicationMainForm(nullptr);
}

// A dialog is shown wide enough for its whole title and the program's name the desktop adds
// ("Printer properties - ColorLaser — Tallowick Printer" was cut to "Printer pro…ck Printer");
// a dialog of a fixed, designed size stays as it is.
TEST(DialogHelper, DialogsAreWideEnoughForTheirTitle)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Tallowick Printer"));
    InstallTitleFit();
    const struct {
        const char* Title;
        bool Fixed;
    } cases[] = {{"Printer properties - ColorLaser", false},
                 {"Printer properties - A printer with a rather long queue name", false},
                 {"Printer properties - ColorLaser", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        QDialog d;
        auto* layout = new QVBoxLayout(&d);
        layout->addWidget(new QLabel(QStringLiteral("Copies:")));
        d.setWindowTitle(QString::fromUtf8(c.Title));
        if (c.Fixed)
            d.setFixedSize(200, 100);
        d.show();
        if (c.Fixed)
            EXPECT_EQ(d.width(), 200);
        else
            EXPECT_GE(d.width(), TitleBarWidth(&d));
        EXPECT_GT(TitleBarWidth(&d), QFontMetrics(d.font()).horizontalAdvance(d.windowTitle()));
    }
}

// A form of fixed positions grows with texts longer than designed: the widget grows to its
// text, what stands right of it on its row moves along, the form widens by the widest row's
// growth; texts that fit and word-wrapped labels keep the design.
TEST(DialogHelper, FixedFormGrowsWithLongerTexts)
{
    struct Case {
        const char* Name;
        QString LabelText;
        QString ButtonText;
        bool Wrap;
        bool Grows;
    } cases[] = {
        {"texts that fit", "Paste here:", "Paste", false, false},
        {"a longer label", QString(60, QLatin1Char('W')), "Paste", false, true},
        {"a longer button", "Paste here:", QString(30, QLatin1Char('W')), false, true},
        {"a wrapped label keeps its width", QString(60, QLatin1Char('W')), "Paste", true, false},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.setFixedSize(300, 100);
        auto* label = new QLabel(c.LabelText, &form);
        label->setWordWrap(c.Wrap);
        label->setGeometry(10, 10, 180, 22);
        auto* button = new QPushButton(c.ButtonText, &form);
        button->setGeometry(200, 10, 90, 22);
        auto* below = new QPushButton(QStringLiteral("OK"), &form);
        below->setGeometry(200, 60, 90, 22);
        FitFormToTexts(&form);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(form.width() > 300, c.Grows);
        EXPECT_EQ(form.minimumWidth(), form.maximumWidth()); // still a fixed size
        if (!c.Wrap)
            EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->x(), label->geometry().right()); // moved along, no overlap
        EXPECT_EQ(below->x(), 200); // another row
        EXPECT_LE(button->geometry().right(), form.width());
    }
}
