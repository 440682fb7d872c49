// The debug archive, opened again with libzip: which files go in, in which order and how, what
// a crafted job cannot pull in, and how a failed write leaves the target; Ctrl+F5 in the window;
// the crash report's data lines of the window.
#include "app/F_TWMain.h"
#include "app/U_CrashData.h"
#include "app/U_DebugFile.h"
#include "support/WindowFixtures.h"
#include "tools/twp-make-job/JobMaker.h"

#include "ui_F_TWMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <zip.h>

namespace {

struct Entry {
    std::string Name;
    int Method;
    QByteArray Data;
};

std::vector<Entry> ReadArchive(const QString& Path)
{
    std::vector<Entry> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(z, nullptr) << "libzip error " << err;
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        out.push_back({st.name, int(st.comp_method), data});
    }
    zip_close(z);
    return out;
}

std::vector<std::string> Names(const std::vector<Entry>& Entries)
{
    std::vector<std::string> n;
    for (const Entry& e : Entries)
        n.push_back(e.Name);
    return n;
}

void WriteFile(const QString& Path, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

// A job file naming Pages as File0.. with the given spool type.
QString WriteJob(const QString& Dir, const QString& Type, const QStringList& Pages)
{
    QByteArray ini = "[Document]\r\nTitle=Test\r\n[Spool]\r\nType=" + Type.toUtf8() + "\r\n[EMF]\r\nCount="
                     + QByteArray::number(Pages.size()) + "\r\n";
    for (int i = 0; i < Pages.size(); ++i)
        ini += "File" + QByteArray::number(i) + "=" + Pages[i].toUtf8() + "\r\n";
    const QString path = Dir + "/job.ini";
    WriteFile(path, ini);
    return path;
}

TEST(DebugArchive, HoldsTheJobItsExistingPagesAndTheLogInOrderAllDeflated)
{
    QTemporaryDir dir;
    const QString spool = dir.filePath("spool");
    for (const char* name : {"p0.emf", "p2.emf"})
        WriteFile(spool + "/" + name, QByteArray("EMF page ") + name + QByteArray(5000, 'x'));
    const QString job = WriteJob(spool, "emf", {spool + "/p0.emf", spool + "/p1.emf", spool + "/p2.emf"});
    const QString target = dir.filePath("out/Tallowick_DebugFile.dat");
    QDir().mkpath(dir.filePath("out"));
    QString error;
    ASSERT_TRUE(WriteDebugArchive(target, job, QString(), true, {"line one", "line two"}, error))
        << error.toStdString();
    const auto entries = ReadArchive(target);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"job.ini", "p0.emf", "p2.emf", "TWPrinter.log"}));
    for (const Entry& e : entries)
        EXPECT_EQ(e.Method, ZIP_CM_DEFLATE) << e.Name;
    QFile jobBytes(job);
    ASSERT_TRUE(jobBytes.open(QIODevice::ReadOnly));
    EXPECT_EQ(entries.at(0).Data, jobBytes.readAll());
    EXPECT_TRUE(entries.at(2).Data.startsWith("EMF page p2.emf"));
    EXPECT_EQ(entries.at(3).Data, QByteArray("line one\r\nline two\r\n"));
    // Nothing of the temporary file stays behind.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"Tallowick_DebugFile.dat"});
}

TEST(DebugArchive, OnlyFilesOfTheJobGoIn)
{
    QTemporaryDir dir;
    const QString jobDir = dir.filePath("job");
    const QString spool = dir.filePath("vpd");
    WriteFile(jobDir + "/own.emf", "own");
    WriteFile(jobDir + "/sub/deeper.emf", "deeper");
    WriteFile(spool + "/spooled.emf", "spooled");
    WriteFile(dir.filePath("secret.txt"), "secret");
    QFile::link(dir.filePath("secret.txt"), jobDir + "/link.emf");
    QDir().mkpath(jobDir + "/folder.emf");
    struct Row {
        const char* Name;
        QString Type;
        QStringList Pages;
        std::vector<std::string> Entries;
    } rows[] = {
        {"pages of the job's folder and the spool folder", "EMF",
         {jobDir + "/own.emf", jobDir + "/sub/deeper.emf", spool + "/spooled.emf"},
         {"job.ini", "own.emf", "deeper.emf", "spooled.emf"}},
        {"a raw job: no pages", "RAW", {jobDir + "/own.emf"}, {"job.ini"}},
        {"no type: no pages", "", {jobDir + "/own.emf"}, {"job.ini"}},
        {"files outside, by dots, absolute, by a link, a folder", "EMF",
         {jobDir + "/../secret.txt", "/etc/passwd", jobDir + "/link.emf", jobDir + "/folder.emf",
          "own.emf"},
         {"job.ini"}},
        {"one name twice", "EMF", {jobDir + "/own.emf", jobDir + "/sub/../own.emf"}, {"job.ini", "own.emf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const QString job = WriteJob(jobDir, row.Type, row.Pages);
        const QString target = dir.filePath("debug.dat");
        QString error;
        ASSERT_TRUE(WriteDebugArchive(target, job, spool, false, {}, error)) << error.toStdString();
        EXPECT_EQ(Names(ReadArchive(target)), row.Entries);
    }
}

// Count is only a bound: the pages are the File<N> keys that exist below it, in index order, so
// a job claiming two billion pages is packed as quickly as one with two.
TEST(DebugArchive, PagesAreTheFileKeysThatExistBelowTheCount)
{
    QTemporaryDir dir;
    const QString jobDir = dir.filePath("job");
    for (const char* name : {"a.emf", "b.emf", "c.emf"})
        WriteFile(jobDir + "/" + name, name);
    const QByteArray a = (jobDir + "/a.emf").toUtf8(), b = (jobDir + "/b.emf").toUtf8(),
                     c = (jobDir + "/c.emf").toUtf8();
    struct Row {
        const char* Name;
        QByteArray Emf;
        std::vector<std::string> Entries;
    } rows[] = {
        {"a count of two billion with two keys", "Count=2000000000\r\nFile0=" + a + "\r\nFile1999999999=" + b,
         {"job.ini", "a.emf", "b.emf"}},
        {"keys out of order go in by index", "Count=3\r\nFile2=" + c + "\r\nFile0=" + a + "\r\nfile1=" + b,
         {"job.ini", "a.emf", "b.emf", "c.emf"}},
        {"keys at or past the count stay out", "Count=2\r\nFile0=" + a + "\r\nFile2=" + c + "\r\nFile5=" + b,
         {"job.ini", "a.emf"}},
        {"the first key of a name wins", "Count=1\r\nFile0=" + a + "\r\nFILE0=" + b, {"job.ini", "a.emf"}},
        {"only plain decimal indexes", "Count=9\r\nFile01=" + a + "\r\nFile+2=" + b + "\r\nFile 3=" + c, {"job.ini"}},
        {"a negative count", "Count=-5\r\nFile0=" + a, {"job.ini"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const QString job = jobDir + "/job.ini";
        WriteFile(job, "[Spool]\r\nType=EMF\r\n[EMF]\r\n" + row.Emf + "\r\n");
        const QString target = dir.filePath("debug.dat");
        QString error;
        ASSERT_TRUE(WriteDebugArchive(target, job, QString(), false, {}, error)) << error.toStdString();
        EXPECT_EQ(Names(ReadArchive(target)), row.Entries);
    }
}

TEST(DebugArchive, AFailedWriteLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString job = WriteJob(dir.path(), "EMF", {});
    QString error;
    // A folder of that name cannot be replaced by the archive.
    const QString target = dir.filePath("taken.dat");
    QDir().mkpath(target + "/inside");
    EXPECT_FALSE(WriteDebugArchive(target, job, QString(), true, {"x"}, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(target + "/inside").isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"job.ini"}) << "no temporary file left";

    EXPECT_FALSE(WriteDebugArchive(dir.filePath("missing/folder/x.dat"), job, QString(), true, {}, error));
    EXPECT_FALSE(error.isEmpty());
}

// Runs Act on the first modal dialog of type T that comes up.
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

TEST(DebugFileWindow, CtrlF5SavesTheOpenJobOrSaysWhyNot)
{
    tw::test::StartWindowModulesWithoutCups();
    UseLanguage(QStringLiteral("en"));
    tw::test::Messages messages;
    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A shortcut works in the active window only.
    auto activate = [&w] {
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    };
    messages.texts.clear(); // "No printer found." without a print server

    ASSERT_TRUE(activate());
    QTest::keyClick(&w, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(messages.texts, QStringList{"No print job loaded."});

    QTemporaryDir dir;
    twp::JobOptions o;
    o.Dir = dir.filePath("job");
    o.Pages = 2;
    const twp::JobResult job = twp::MakeJob(o);
    ASSERT_TRUE(job.Ok) << job.Error.toStdString();
    ASSERT_TRUE(w.ReadJobFile(job.JobFile, false));
    messages.texts.clear();

    const QString target = dir.filePath("report.dat");
    QString proposed;
    onModal<QFileDialog>([&](QFileDialog* dlg) {
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        proposed = edit->text();
        edit->setText(target);
        static_cast<QDialog*>(dlg)->accept();
    });
    // The focus on a control of the settings must not swallow the shortcut.
    ASSERT_TRUE(activate());
    w.ui->cbPrinter->setFocus();
    QTest::keyClick(w.ui->cbPrinter, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(proposed, "Tallowick_DebugFile");
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
    const auto entries = ReadArchive(target);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Name, "job.ini");
    EXPECT_EQ(entries[1].Name, QFileInfo(job.Pages[0]).fileName().toStdString());
    EXPECT_EQ(entries[3].Name, "TWPrinter.log");

    // The job's files went with an earlier run's closing.
    QFile::remove(job.JobFile);
    ASSERT_TRUE(activate());
    QTest::keyClick(&w, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(messages.texts, QStringList{"Job file not found."});

    // The note service's command only says it is not there.
    messages.texts.clear();
    w.lbSendEvernoteClick();
    EXPECT_EQ(messages.texts, QStringList{"Not yet implemented"});
    w.close();
}

TEST(CrashData, LinesFollowTheWindowsState)
{
    TCrashState s;
    s.Checksum = 0x1a2b3c;
    s.Printer = "Office";
    s.HasPages = true;
    s.JobsRead = 2;
    s.JobsLoaded = 1;
    s.Portrait = false;
    s.PageCount = 5;
    s.PaperWidth = 2100;
    s.PaperLength = 2970;
    s.PagesRemoved = 1;
    s.PagesPerSheet = 2;
    s.Copies = 3;
    s.InkSaving = "2 - InkSavingMedium";
    s.Duplex = true;
    s.FlipOn = "0 - FlipOnLongEndge";
    s.SameWindow = false;
    s.FontEmbedding = 2;
    s.GdiObjects = 7;
    s.UserObjects = 9;
    EXPECT_EQ(CrashDataLines(s).join('\n'),
              "Checksum=001A2B3C\nWorking=False\nPrinter=Office\nJobs=2 / 1\nOrientation=Landscape\n"
              "Page Count=5\nPaper Width=2100\nPaper Length=2970\nPages Removed=1\nPagesPerSheet=2\n"
              "Copies=3\nCollate=False\nInk Saving=2 - InkSavingMedium\nGrayscale=False\nDuplex=True\n"
              "Flip On=0 - FlipOnLongEndge\nAutoClose=False\nOpen job in=separate window\n"
              "Direct2D=False\nDebugLog=False\nFontEmbedding=2\nGDI Objects=7\nUSER Objects=9");

    TCrashState none;
    none.CopiesEnabled = false;
    none.CollateEnabled = false;
    none.DuplexVisible = false;
    const QStringList l = CrashDataLines(none);
    EXPECT_EQ(l.mid(0, 8), (QStringList{"Checksum=00000000", "Working=False", "Printer=N/A",
                                        "fPages=Not Assigned", "Copies=Not supported",
                                        "Collate=Not supported", "Ink Saving=", "Grayscale=False"}));
    EXPECT_TRUE(l.contains("Duplex=Not supported"));
    EXPECT_FALSE(l.join('\n').contains("Flip On="));
}

TEST(CrashData, ComboDescription)
{
    QComboBox box;
    box.addItems({"None", "Small", "Medium", "High"});
    EXPECT_EQ(ComboDescription(nullptr, kInkSavingItemNames), "N/A");
    box.setCurrentIndex(2);
    EXPECT_EQ(ComboDescription(&box, kInkSavingItemNames), "2 - InkSavingMedium");
    EXPECT_EQ(ComboDescription(&box, {"a", "b", "li"}), "2 - li") << "a bare li stays";
    EXPECT_EQ(ComboDescription(&box, {"a"}), "2") << "an item without a name";
    box.setCurrentIndex(-1);
    EXPECT_EQ(ComboDescription(&box, kInkSavingItemNames), "-1");
}

} // namespace

// Ctrl+F5 after a refused first job saves that job file (the case a debug file is for), with
// the crash reports kept on this machine; without either it says that there is nothing.
TEST(DebugFileWindow, CtrlF5SavesARefusedJobAndTheCrashReports)
{
    tw::test::StartWindowModulesWithoutCups();
    UseLanguage(QStringLiteral("en"));
    tw::test::Messages messages;
    QTemporaryDir dir;
    const QString crashFolder = GetAppDataFolder() + QStringLiteral("/crash");
    QDir().mkpath(crashFolder);
    const QString report = crashFolder + QStringLiteral("/crash-1767225600-4242.txt");
    WriteFile(report, "Tallowick Printer crash report\nsignal 11\n");
    WriteFile(crashFolder + QStringLiteral("/notes.txt"), "not a report");
    const auto cleanup = qScopeGuard([&] { QDir(crashFolder).removeRecursively(); });

    TfrmTWMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString refused = WriteJob(dir.path(), QStringLiteral("RAW"), {});
    EXPECT_FALSE(w.ReadJobFile(refused, false));
    messages.texts.clear();

    const QString target = dir.filePath("refused.dat");
    onModal<QFileDialog>([&](QFileDialog* dlg) {
        dlg->findChild<QLineEdit*>("fileNameEdit")->setText(target);
        static_cast<QDialog*>(dlg)->accept();
    });
    w.SaveDebugFile();
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
    const auto entries = ReadArchive(target);
    ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(Names(entries));
    EXPECT_EQ(entries[0].Name, QFileInfo(refused).fileName().toStdString());
    EXPECT_EQ(entries[1].Name, "crash-1767225600-4242.txt");
    EXPECT_EQ(entries[1].Data, QByteArray("Tallowick Printer crash report\nsignal 11\n"));
    EXPECT_EQ(entries[2].Name, "TWPrinter.log");
    w.close();
}
