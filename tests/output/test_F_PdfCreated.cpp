// The finish of a PDF save: the PDF-created dialog clicked as a user does (offscreen), what each
// answer opens, the stored "Don't show again" answer, the counting and the usage event.
#include "output/F_PdfCreated.h"
#include "output/U_OutputEvents.h"
#include "output/U_PdfFinish.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include "support/Guards.h"
#include "ui_F_PdfCreated.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kKey = QString::fromLatin1(TWPRINTER_KEY);
const QString kPdf = QStringLiteral("/home/user/Documents/Quarterly report.pdf");

enum class TAnswer { None, OpenFile, ShowExplorer, Close, CloseWindow };

struct TObserved {
    QStringList Opened, Shown;
    QList<QPair<int, int>> Counted;
    int DialogsShown = 0;
};

/// Answers the next PDF-created dialog as a user would, once it is on the screen.
void answerDialog(TAnswer AAnswer, bool ANotAgain, TObserved& AObserved)
{
    QTimer::singleShot(0, [=, &AObserved] {
        auto* form = qobject_cast<TfrmPdfCreated*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ++AObserved.DialogsShown;
        EXPECT_EQ(form->windowTitle(), "Save as PDF");
        EXPECT_EQ(form->size(), QSize(401, 251));
        if (ANotAgain)
            QTest::mouseClick(form->ui->ckNotAgain, Qt::LeftButton);
        switch (AAnswer) {
        case TAnswer::OpenFile: QTest::mouseClick(form->ui->btOpenFile, Qt::LeftButton); break;
        case TAnswer::ShowExplorer:
            QTest::mouseClick(form->ui->btShowExplorer, Qt::LeftButton);
            break;
        case TAnswer::Close: QTest::mouseClick(form->ui->btClose, Qt::LeftButton); break;
        case TAnswer::CloseWindow: form->close(); break;
        case TAnswer::None: break;
        }
    });
}

TPdfFinishHooks hooksFor(TObserved& AObserved)
{
    TPdfFinishHooks h;
    h.AddDailyStats = [&AObserved](int p, int s) { AObserved.Counted << qMakePair(p, s); };
    h.OpenDocument = [&AObserved](const QString& f) { AObserved.Opened << f; return true; };
    h.ShowInFolder = [&AObserved](const QString& f) { AObserved.Shown << f; return true; };
    return h;
}

class PdfFinishTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        U_TWFolders_Initialize();
        U_TWPrinterCommon_Initialize();
    }
    void SetUp() override { RegRemoveValue(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE); }
};

TEST_F(PdfFinishTest, DialogButtonsDoWhatTheySay)
{
    struct Case {
        const char* name;
        TAnswer answer;
        bool notAgain;
        bool opened, shown;
        int stored; // PDFAction afterwards, -1 for none
    };
    const Case cases[] = {
        {"open", TAnswer::OpenFile, false, true, false, -1},
        {"show in folder", TAnswer::ShowExplorer, false, false, true, -1},
        {"close", TAnswer::Close, false, false, false, -1},
        {"window closed", TAnswer::CloseWindow, false, false, false, -1},
        {"open, not again", TAnswer::OpenFile, true, true, false, 101},
        {"show in folder, not again", TAnswer::ShowExplorer, true, false, true, 102},
        {"close, not again", TAnswer::Close, true, false, false, 2},
        {"window closed, not again", TAnswer::CloseWindow, true, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegRemoveValue(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE);
        TObserved seen;
        answerDialog(c.answer, c.notAgain, seen);
        ShowPdfCreated(true, kPdf, false, 3, hooksFor(seen));
        EXPECT_EQ(seen.DialogsShown, 1);
        EXPECT_EQ(seen.Opened, c.opened ? QStringList{kPdf} : QStringList{});
        EXPECT_EQ(seen.Shown, c.shown ? QStringList{kPdf} : QStringList{});
        EXPECT_TRUE(seen.Counted.isEmpty());
        EXPECT_EQ(RegReadInteger(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE, -1), c.stored);
    }
}

// A stored answer is acted on at once, without the dialog, until the value is removed.
TEST_F(PdfFinishTest, StoredAnswerSkipsTheDialog)
{
    struct Case {
        int stored;
        bool opened, shown;
    };
    for (const Case& c : {Case{101, true, false}, Case{102, false, true}, Case{2, false, false},
                          Case{7, false, false}}) {
        SCOPED_TRACE(c.stored);
        RegWriteInteger(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE, c.stored);
        TObserved seen;
        for (int save = 0; save < 2; ++save)
            ShowPdfCreated(true, kPdf, false, 3, hooksFor(seen));
        QApplication::processEvents();
        EXPECT_EQ(seen.DialogsShown, 0);
        EXPECT_EQ(seen.Opened.size(), c.opened ? 2 : 0);
        EXPECT_EQ(seen.Shown.size(), c.shown ? 2 : 0);
    }
    // The settings' reset of the prompts removes the value: the dialog is back.
    RegRemoveValue(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE);
    TObserved seen;
    answerDialog(TAnswer::Close, false, seen);
    ShowPdfCreated(true, kPdf, false, 3, hooksFor(seen));
    EXPECT_EQ(seen.DialogsShown, 1);
}

// "Open PDF Document" on a desktop without a PDF viewer: the desktop's handler fails, and the
// user hears that nothing could open the file instead of nothing at all.
TEST_F(PdfFinishTest, OpeningWithoutAViewerSaysSo)
{
    QTemporaryDir bin, empty;
    const QString marker = bin.filePath("opened");
    auto fakeOpener = [&](const QByteArray& AExit) {
        QFile f(bin.filePath("xdg-open"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\necho \"$1\" > '" + marker.toUtf8() + "'\nexit " + AExit + "\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    };
    const tw::test::TEnvGuard path("PATH", qgetenv("PATH"));
    RegWriteInteger(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE, 101);
    struct Case {
        const char* name;
        QByteArray exit; // empty: no handler program at all
        bool warned;
    };
    for (const Case& c : {Case{"no viewer for the type", "3", true}, Case{"viewer started", "0", false},
                          Case{"no desktop handler", "", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        if (!c.exit.isEmpty())
            fakeOpener(c.exit);
        path.Set((c.exit.isEmpty() ? empty.path() : bin.path()).toLocal8Bit() + ":/bin:/usr/bin");
        if (c.exit.isEmpty()) {
            ASSERT_TRUE(QStandardPaths::findExecutable("xdg-open", {empty.path()}).isEmpty());
        }
        QStringList warnings;
        TPdfFinishHooks h;
        h.Warning = [&warnings](const QString& t) { warnings << t; };
        ShowPdfCreated(true, kPdf, false, 3, h);
        if (c.warned) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 10000));
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings.first(), "No program could be found to open \"" + kPdf + "\".");
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
            // The handler ends right after its note; once its end has been heard (the program
            // lets its process go then), no warning may have come.
            EXPECT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, 10000));
            EXPECT_TRUE(warnings.isEmpty());
        }
        if (!c.exit.isEmpty()) {
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), kPdf);
        }
    }
}

// Counting as savings: the sheets of the save, nothing printed; a failed save does nothing.
TEST_F(PdfFinishTest, CountingAndFailedSaves)
{
    RegWriteInteger(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE, 2);
    TObserved seen;
    ShowPdfCreated(true, kPdf, true, 5, hooksFor(seen));
    ShowPdfCreated(true, kPdf, false, 5, hooksFor(seen));
    EXPECT_EQ(seen.Counted, (QList<QPair<int, int>>{{0, 5}}));

    RegRemoveValue(reg::HKEY_CURRENT_USER, kKey, PDF_ACTION_VALUE);
    TObserved failed;
    ShowPdfCreated(false, kPdf, true, 5, hooksFor(failed));
    QApplication::processEvents();
    EXPECT_EQ(failed.DialogsShown, 0);
    EXPECT_TRUE(failed.Counted.isEmpty() && failed.Opened.isEmpty() && failed.Shown.isEmpty());
}

TEST_F(PdfFinishTest, SilentSaveSendsOneEvent)
{
    QStringList events;
    int flushes = 0;
    OutputEvents().TrackEvent = [&](const QString& a, const QString& l, int v) {
        events << QStringLiteral("%1/%2/%3").arg(a, l).arg(v);
    };
    OutputEvents().FlushStats = [&] { ++flushes; };
    TrackPdfOutput(false, 4);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(flushes, 0);
    TrackPdfOutput(true, 4);
    EXPECT_EQ(events, QStringList{"OutputKind/PDF/4"});
    EXPECT_EQ(flushes, 1);
    OutputEvents() = {};
}

} // namespace
