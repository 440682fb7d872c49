// The converter program on job files: its exit codes, the answer it writes back, the PDF it
// makes (pages, sizes, text, title, embedded fonts) read back with poppler.
#include "output/U_ConverterJob.h"

#include "JobMaker.h"
#include "services/PdfProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tw::test;

namespace {

int runConverter(const QStringList& args)
{
    QProcess p;
    p.start(binPath("riruro"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ConverterTest : public testing::Test {
protected:
    void SetUp() override
    {
        twp::JobOptions o;
        o.Dir = dir.filePath("pages");
        o.Pages = 3;
        o.Landscape = {2};
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        pages = job.Pages;
    }

public:
    QTemporaryDir dir;
    QStringList pages;
};

TEST_F(ConverterTest, ExitCodesAndAnswers)
{
    struct Case {
        const char* name;
        std::function<QString(ConverterTest&)> job; // writes the job file, returns its path
        int exitCode;
        int pdfPages; // -1: no PDF and no answer
    };
    auto write = [](ConverterTest& t, const TConverterJob& j) {
        const QString f = t.dir.filePath("~TEMP1234.INI");
        QString error;
        EXPECT_TRUE(WriteConverterJob(f, j, &error)) << error.toStdString();
        return f;
    };
    const Case cases[] = {
        {"three pages",
         [&](ConverterTest& t) { return write(t, {"Report", t.pages, "EMF", {}}); }, 0, 3},
        {"a page file missing",
         [&](ConverterTest& t) {
             return write(t, {"Report", {t.pages[0], t.dir.filePath("gone.emf"), t.pages[2]},
                              "EMF", {}});
         },
         3, 3},
        {"spool type RAW",
         [&](ConverterTest& t) { return write(t, {"Report", t.pages, "RAW", {}}); }, 2, -1},
        {"no pages", [&](ConverterTest& t) { return write(t, {"Report", {}, "EMF", {}}); }, 2,
         -1},
        {"no job file", [](ConverterTest& t) { return t.dir.filePath("none.ini"); }, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString jobFile = c.job(*this);
        const QString pdf = dir.filePath("~TEMP1234.pdf");
        QFile::remove(pdf);
        EXPECT_EQ(runConverter({jobFile}), c.exitCode);
        const QString answer = ReadConverterAnswer(jobFile);
        if (c.pdfPages < 0) {
            EXPECT_TRUE(answer.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(pdf));
        } else {
            EXPECT_EQ(answer, pdf);
            EXPECT_EQ(pdfPageCount(pdf), c.pdfPages);
        }
        QFile::remove(jobFile);
    }
    EXPECT_EQ(runConverter({}), 1);
    EXPECT_EQ(runConverter({"a.ini", "b.ini"}), 1);
}

// The PDF: one page per file with the page's own size and orientation, the text searchable,
// the fonts embedded, and the document's name - in any script - as its title.
TEST_F(ConverterTest, PdfOfThePages)
{
    const QString jobFile = dir.filePath("job.ini");
    const QString title = QStringLiteral("Überblick – 日本語 \"quoted\" ");
    ASSERT_TRUE(WriteConverterJob(jobFile, {title, pages, "EMF", {}}, nullptr));
    ASSERT_EQ(runConverter({jobFile}), 0);
    const QString pdf = ReadConverterAnswer(jobFile);
    ASSERT_EQ(pdfPageCount(pdf), 3);
    const QSizeF portrait = pdfPageSize(pdf, 1), landscape = pdfPageSize(pdf, 2);
    EXPECT_NEAR(portrait.width(), 595.3, 1.0);
    EXPECT_NEAR(portrait.height(), 841.9, 1.0);
    EXPECT_NEAR(landscape.width(), 841.9, 1.0);
    EXPECT_NEAR(landscape.height(), 595.3, 1.0);
    const QStringList texts = pdfPageTexts(pdf);
    ASSERT_EQ(texts.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(texts[i].contains(QString("page %1 of 3").arg(i + 1))) << i;
    EXPECT_TRUE(runTool("pdfinfo", {pdf}).contains("Title:           " + title.trimmed()))
        << runTool("pdfinfo", {pdf}).toStdString();
    const QStringList fonts = runTool("pdffonts", {pdf}).split('\n').mid(2);
    ASSERT_FALSE(fonts.join("").trimmed().isEmpty());
    for (const QString& line : fonts) {
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(" yes ")) << "not embedded: " << line.toStdString();
        }
    }

    // The job file is UTF-8 without a byte-order mark, and read back unchanged.
    QFile f(jobFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(title.toUtf8()));
    TConverterJob back;
    ASSERT_TRUE(ReadConverterJob(jobFile, back, nullptr));
    EXPECT_EQ(back.DocumentName, title);
    EXPECT_EQ(back.EmfFiles, pages);
    EXPECT_EQ(back.PdfFile, pdf);
}

// A job file written elsewhere by the profile-file rules: any case, quotes, blanks, Latin-1.
TEST_F(ConverterTest, ReadsProfileFileRules)
{
    const QString jobFile = dir.filePath("windows.ini");
    QByteArray text = "; made by hand\r\n[document]\r\nNAME = \"Caf\xE9 menu\" \r\n[Spool]\r\n"
                      "type=emf\r\n[emf]\r\ncount=0x2\r\n";
    text += "file0=" + QFile::encodeName(pages[0]) + "\r\nFILE1 = " +
            QFile::encodeName(pages[2]) + "  \r\nFile0=ignored\r\n";
    QFile f(jobFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    TConverterJob job;
    ASSERT_TRUE(ReadConverterJob(jobFile, job, nullptr));
    EXPECT_EQ(job.DocumentName, QStringLiteral("Café menu"));
    EXPECT_EQ(job.EmfFiles, (QStringList{pages[0], pages[2]}));
    ASSERT_EQ(runConverter({jobFile}), 0);
    EXPECT_EQ(pdfPageCount(ReadConverterAnswer(jobFile)), 2);
}

} // namespace

namespace {

// A count far beyond the keys the file holds makes a PDF of the pages it names (not a run of
// blank pages, not a walk through every number), and says pages were left out.
TEST_F(ConverterTest, HugeCountsTakeOnlyThePagesNamed)
{
    const struct {
        const char* count;
        int pages;
    } cases[] = {{"2000000000", 2}, {"100000", 2}, {"0x7FFFFFFF", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const QString jobFile = dir.filePath("huge.ini");
        QFile f(jobFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Document]\r\nName=Huge\r\n[Spool]\r\nType=EMF\r\n[EMF]\r\nCount=");
        f.write(c.count);
        f.write("\r\nFile1=" + QFile::encodeName(pages[1]) + "\r\nFile99999=" +
                QFile::encodeName(pages[2]) + "\r\n");
        f.close();
        TConverterJob job;
        ASSERT_TRUE(ReadConverterJob(jobFile, job, nullptr));
        EXPECT_EQ(job.EmfFiles, (QStringList{pages[1], pages[2]}));
        EXPECT_EQ(job.UnnamedPages, int(QString(c.count).toUInt(nullptr, 0)) - 2);
        EXPECT_EQ(runConverter({jobFile}), 3);
        EXPECT_EQ(pdfPageCount(ReadConverterAnswer(jobFile)), c.pages);
        EXPECT_LT(QFileInfo(ReadConverterAnswer(jobFile)).size(), 1024 * 1024);
    }
}

} // namespace

namespace {

// A disk that fills while the PDF is written (here: a file size limit on the converter, which
// fails writes as a full disk does) gives an error, and the earlier PDF stays as it was.
TEST_F(ConverterTest, AFullDiskKeepsTheEarlierPdf)
{
    const QString jobFile = dir.filePath("~TEMP5678.INI");
    QString error;
    TConverterJob job{"Report", pages, "EMF", {}};
    ASSERT_TRUE(WriteConverterJob(jobFile, job, &error)) << error.toStdString();
    const QString pdf = dir.filePath("~TEMP5678.pdf");
    const QByteArray earlier = "%PDF-1.4 the earlier, complete document\n%%EOF\n";
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    // SIGXFSZ ignored, as a full disk sends no signal: the write just fails.
    QProcess p;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$1\""),
             binPath("riruro"), jobFile});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 4) << p.readAllStandardError().toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    EXPECT_TRUE(ReadConverterAnswer(jobFile).isEmpty());
    // No half-written file is left beside it.
    const QStringList left = QDir(dir.path()).entryList({"*5678*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{"~TEMP5678.INI", "~TEMP5678.pdf"}));

    // Without the limit the same job replaces it with the complete PDF.
    EXPECT_EQ(runConverter({jobFile}), 0);
    EXPECT_EQ(pdfPageCount(pdf), 3);
}

// A job file that cannot take the answer (here: a name with a line break, which no profile
// value can hold; for a user, a read-only job file) drops the new PDF and keeps the earlier one.
TEST_F(ConverterTest, AnAnswerThatCannotBeWrittenKeepsTheEarlierPdf)
{
    const QString jobFile = dir.filePath("~TEMP\n9012.INI");
    QString error;
    ASSERT_TRUE(WriteConverterJob(jobFile, {"Report", pages, "EMF", {}}, &error)) << error.toStdString();
    const QString pdf = dir.filePath("~TEMP\n9012.pdf");
    const QByteArray earlier = "%PDF-1.4 the earlier, complete document\n%%EOF\n";
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    EXPECT_EQ(runConverter({jobFile}), 5);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    const QStringList left = QDir(dir.path()).entryList({"*9012*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{"~TEMP\n9012.INI", "~TEMP\n9012.pdf"}));
}

// A full disk (a small file system of its own, mounted in a namespace of the test's) is told as
// the system tells it, once: never "Unknown error", never the file named twice over.
TEST_F(ConverterTest, AFullDiskIsToldAsSuch)
{
    const QString jobFile = dir.filePath("full.ini");
    ASSERT_TRUE(WriteConverterJob(jobFile, {"Report", pages, "EMF", {}}, nullptr));
    ASSERT_EQ(runConverter({jobFile}), 0);
    const QString pdf = dir.filePath("full.pdf");
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    struct Row {
        const char* Name;
        QString Program;
        QStringList Args;
    } rows[] = {
        {"the converter's PDF", binPath("riruro"), {disk + "/full.ini"}},
        {"the printer's side's job", binPath("twp-pdf2job"), {pdf, disk + "/job"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // 64 KiB with 8 KiB left: the job file fits, no PDF or page does.
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=64k tmpfs \"$0\" && head -c 57344 /dev/zero > \"$0/filler\" "
            "&& cp \"$1\" \"$0/\" && shift && exec \"$@\"");
        QProcess p;
        p.start("unshare", QStringList{"-rm", "sh", "-c", script, disk, jobFile, row.Program} + row.Args);
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("No space left on device")) << said.toStdString();
        EXPECT_FALSE(said.contains("Unknown error")) << said.toStdString();
        EXPECT_EQ(said.count("cannot write"), 1) << said.toStdString();
    }
}

// The fonts a job names are the ones the converter may load; the list goes through the job file.
TEST_F(ConverterTest, TheJobNamesItsFonts)
{
    const QString jobFile = dir.filePath("fonts.ini");
    TConverterJob job{"Report", pages, "EMF", {}};
    job.FontFiles = {"/run/user/1000/TWP_Fonts/MyFace", "/elsewhere/other.ttf"};
    QString error;
    ASSERT_TRUE(WriteConverterJob(jobFile, job, &error)) << error.toStdString();
    TConverterJob back;
    ASSERT_TRUE(ReadConverterJob(jobFile, back, nullptr));
    EXPECT_EQ(back.FontFiles, job.FontFiles);
    job.FontFiles = {"/a\nb"};
    EXPECT_FALSE(WriteConverterJob(jobFile, job, &error));
}

} // namespace
