// Job intake: job description files against the pages, orientations, paper, title and messages
// they must give; the profile-file rules; the LastJob list form.
#include "foundation/U_IniProfile.h"
#include "app/U_JobReader.h"

#include "foundation/U_Clock.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/TestBytes.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct FakeHost : TJobReaderHost {
    QStringList messages;
    std::vector<TMsgButtons> buttons;
    int loading = 0;
    int hidden = 0;
    bool controlPanel = false;
    int diagnostics = 0;
    TMsgResult answer = TMsgResult::Ok;
    TMsgResult ShowMessageBox(const QString& t, TMsgIcon, TMsgButtons b) override
    {
        messages << t;
        buttons.push_back(b);
        return answer;
    }
    void BeginLoading() override { ++loading; }
    void HideInstructions() override { ++hidden; }
    bool ControlPanelVisible() const override { return controlPanel; }
    bool RunDiagnostics() override { return ++diagnostics > 0; }
};

struct CountingLoader : TLumePageLoader {
    int* loads;
    explicit CountingLoader(int* l) : loads(l) {}
    void Load() override { ++*loads; }
    bool Loading() const override { return false; }
};

enum class Enc { Utf8, Utf8Bom, Utf16Bom };

QByteArray Encode(const QString& text, Enc enc)
{
    switch (enc) {
    case Enc::Utf8: return text.toUtf8();
    case Enc::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Enc::Utf16Bom: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(e(text));
    }
    }
    return {};
}

class JobFolder {
public:
    JobFolder()
    {
        for (int i = 0; i < 12; ++i) {
            QFile f(dir.filePath(QStringLiteral("page%1.emf").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(tw::test::PageEmf());
        }
    }
    QString path() const { return dir.path(); }
    QString Write(const QString& name, const QString& ini, Enc enc = Enc::Utf8)
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QString text = ini;
        text.replace(QLatin1String("$D"), dir.path());
        f.write(Encode(text, enc));
        return p;
    }

private:
    QTemporaryDir dir;
};

QString Lines(const QStringList& l)
{
    return l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString Orientations(const TLumePageList& list)
{
    QString s;
    for (int i = 0; i < list.Count(); ++i)
        s += list[i]->Orientation() == poLandscape ? QLatin1Char('L') : QLatin1Char('P');
    return s;
}

} // namespace

struct JobCase {
    const char* name;
    QString ini;
    Enc enc;
    bool accepted;
    QString orientations; // one letter per page added
    int paperW, paperL;
    QString title;
    QString message; // the one message expected, empty for none
};

class JobReaderTable : public testing::TestWithParam<JobCase> {};

TEST_P(JobReaderTable, ReadsTheJob)
{
    const JobCase& c = GetParam();
    JobFolder folder;
    const QString job = folder.Write(QStringLiteral("job.ini"), c.ini, c.enc);
    TLumePageList pages;
    TJobRunState state;
    FakeHost host;
    TJobReader reader(pages, state, host);

    EXPECT_EQ(reader.ReadJobFile(job, false), c.accepted);
    EXPECT_EQ(Orientations(pages), c.orientations);
    for (int i = 0; i < pages.Count(); ++i) {
        EXPECT_TRUE(QFileInfo(pages[i]->EmfFile()).isAbsolute());
        EXPECT_EQ(pages[i]->HorizontalResolution(), c.accepted ? 600 : 0);
    }
    if (c.accepted) {
        EXPECT_EQ(pages.PaperWidth(), c.paperW);
        EXPECT_EQ(pages.PaperLength(), c.paperL);
        EXPECT_EQ(pages.DocumentTitle(), c.title);
        EXPECT_EQ(state.fJobFile, job);
        EXPECT_EQ(state.fJobsRead, 1);
    } else {
        EXPECT_TRUE(state.fJobFile.isEmpty());
        EXPECT_EQ(state.fJobsRead, 0);
        EXPECT_FALSE(state.fFirstJob);
        EXPECT_DOUBLE_EQ(pages.LoadQuality(), 0.6);
    }
    QString expected = c.message;
    expected.replace(QLatin1String("$D"), folder.path());
    if (expected.isEmpty())
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_EQ(host.messages, QStringList{expected});
    EXPECT_TRUE(JobTempFiles.contains(job));
}

const QString kHeader = QStringLiteral("[Document]\r\nName=Report\r\nHorizontalResolution=600\r\n"
                                       "VerticalResolution=600\r\n");

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobReaderTable,
    testing::Values(
        JobCase{"three portrait pages", kHeader + Lines({"Pages=3", "Orientation=1",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=3",
            "File0=$D/page0.emf", "File1=$D/page1.emf", "File2=$D/page2.emf"}),
            Enc::Utf8, true, "PPP", 2100, 2970, "Report", ""},
        JobCase{"explicit orientations carry on", kHeader + Lines({"Pages=4", "Orientation=1",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=emf", "[EMF]", "Count=4",
            "File0=$D/page0.emf", "File1=$D/page1.emf", "File2=$D/page2.emf",
            "File3=$D/page3.emf", "[Extra]", "Page1_Orientation=2", "Page2_Orientation=-1",
            "Page3_Orientation=1", "Page4_Orientation=-1"}),
            Enc::Utf8, true, "LLPP", 2100, 2970, "Report", ""},
        JobCase{"landscape document takes its paper from the first page, swapped",
            kHeader + Lines({"Pages=2", "Orientation=2", "[Spool]", "Type=EMF", "[EMF]",
            "Count=2", "File0=$D/page0.emf", "File1=$D/page1.emf"}),
            Enc::Utf8, true, "LL", 2970, 2100, "Report", ""},
        JobCase{"UTF-16LE with BOM, names in any case",
            Lines({"[document]", QString::fromUtf8("NAME=Grüße aus Köln"), "pages=2",
            "HORIZONTALRESOLUTION=600", "paperwidth=2159", "PaperLength=2794", "[SPOOL]",
            "type=EMF", "[emf]", "COUNT=2", "file0=$D/page0.emf", "FILE1=$D/page1.emf"}),
            Enc::Utf16Bom, true, "PP", 2159, 2794, QString::fromUtf8("Grüße aus Köln"), ""},
        JobCase{"UTF-8 with BOM, no-break spaces become blanks",
            Lines({"[Document]", QString::fromUtf8("Name=Año\u00A0nuevo"), "Pages=1",
            "HorizontalResolution=600", "PaperWidth=2100", "PaperLength=2970", "[Spool]",
            "Type=EMF", "[EMF]", "Count=1", "File0=$D/page0.emf"}),
            Enc::Utf8Bom, true, "P", 2100, 2970, QString::fromUtf8("Año nuevo"), ""},
        JobCase{"hexadecimal integers", kHeader + Lines({"Pages=0x2", "PaperWidth=0x834",
            "PaperLength=0XB9A", "[Spool]", "Type=EMF", "[EMF]", "Count=2",
            "File0=$D/page0.emf", "File1=$D/page1.emf"}),
            Enc::Utf8, true, "PP", 2100, 2970, "Report", ""},
        JobCase{"garbage integers give the defaults: no pages, accepted",
            kHeader + Lines({"Pages=3 pages", "Orientation=portrait", "PaperWidth=21cm",
            "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=", "File0=$D/page0.emf"}),
            Enc::Utf8, true, "", 0, 2970, "Report", ""},
        JobCase{"page counts that differ", kHeader + Lines({"Pages=3", "[Spool]", "Type=EMF",
            "[EMF]", "Count=2", "File0=$D/page0.emf", "File1=$D/page1.emf"}),
            Enc::Utf8, false, "", 0, 0, "",
            "Error reading job file: Page count doesn't match\nC:3 E:2"},
        JobCase{"spool type other than EMF", kHeader + Lines({"Pages=1", "[Spool]", "Type=RAW",
            "[EMF]", "Count=1", "File0=$D/page0.emf"}),
            Enc::Utf8, false, "", 0, 0, "",
            "Unable to process print job \"Report\" with spool type \"RAW\"."},
        JobCase{"no spool section", kHeader + Lines({"Pages=1", "[EMF]", "Count=1",
            "File0=$D/page0.emf"}),
            Enc::Utf8, false, "", 0, 0, "",
            "Unable to process print job \"Report\" with spool type \"unknown\"."},
        JobCase{"a missing page file is left out and named", kHeader + Lines({"Pages=3",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=3",
            "File0=$D/page0.emf", "File1=$D/gone.emf", "File2=$D/page2.emf"}),
            Enc::Utf8, true, "PP", 2100, 2970, "Report",
            "Unable to load page #1. File not found: $D/gone.emf"},
        JobCase{"a relative page path is refused", kHeader + Lines({"Pages=2",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=2",
            "File0=page0.emf", "File1=$D/page1.emf"}),
            Enc::Utf8, true, "P", 2100, 2970, "Report",
            "Unable to load page #0. File not found: page0.emf"},
        JobCase{"a folder is no page file", kHeader + Lines({"Pages=1",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=1",
            "File0=$D"}),
            Enc::Utf8, true, "", 2100, 2970, "Report",
            "Unable to load page #0. File not found: $D"},
        JobCase{"huge counts stop at the pages the file names", kHeader + Lines({
            "Pages=2147483647", "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF",
            "[EMF]", "Count=2147483647", "File0=$D/page0.emf", "File1=$D/page1.emf"}),
            Enc::Utf8, true, "PP", 2100, 2970, "Report",
            "Unable to load page #2. File not found: "},
        JobCase{"one key at the end of a huge count is the one page walked", kHeader + Lines({
            "Pages=200000000", "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF",
            "[EMF]", "Count=200000000", "File199999999=$D/page0.emf", "[Extra]",
            "Page150000000_Orientation=2"}),
            Enc::Utf8, true, "L", 2100, 2970, "Report",
            "Unable to load page #0. File not found: "},
        JobCase{"orientations carry over the pages between keys", kHeader + Lines({"Pages=9",
            "Orientation=2", "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF",
            "[EMF]", "Count=9", "File1=$D/page1.emf", "File3=$D/page3.emf", "File6=$D/page6.emf",
            "File8=$D/page8.emf", "[Extra]", "Page3_Orientation=1", "Page5_Orientation=0",
            "Page8_Orientation=2", "page8_orientation=1"}),
            Enc::Utf8, true, "LPPL", 2100, 2970, "Report",
            "Unable to load page #0. File not found: "},
        JobCase{"keys that only look like page keys name no page", kHeader + Lines({"Pages=3",
            "PaperWidth=2100", "PaperLength=2970", "[Spool]", "Type=EMF", "[EMF]", "Count=3",
            "File0=$D/page0.emf", "File01=$D/page1.emf", "File+2=$D/page2.emf",
            "File 2=$D/page2.emf", "File-1=$D/page2.emf", "File3=$D/page3.emf",
            "fILE2=$D/page2.emf", "File2=$D/ignored.emf"}),
            Enc::Utf8, true, "PP", 2100, 2970, "Report",
            "Unable to load page #1. File not found: "}));

TEST(JobReader, LongPathsAreShortenedInMessages)
{
    JobFolder folder;
    const QString longPath = QStringLiteral("/") + QString(10 * 1024 * 1024, QLatin1Char('d'))
                             + QStringLiteral("/page-that-is-gone.emf");
    const QString job = folder.Write(QStringLiteral("job.ini"),
        kHeader + Lines({"Pages=1", "[Spool]", "Type=EMF", "[EMF]", "Count=1", "File0=" + longPath}));
    TLumePageList pages;
    TJobRunState state;
    FakeHost host;
    TJobReader reader(pages, state, host);
    EXPECT_TRUE(reader.ReadJobFile(job, false));
    ASSERT_EQ(host.messages.size(), 1);
    const QString& msg = host.messages.first();
    EXPECT_LT(msg.size(), 400);
    EXPECT_TRUE(msg.startsWith(QLatin1String("Unable to load page #0. File not found: /ddd")));
    EXPECT_TRUE(msg.endsWith(QLatin1String("d/page-that-is-gone.emf")));
    EXPECT_TRUE(msg.contains(QLatin1String("...")));

    // A missing job file of a long name and a long spool type are shortened too.
    host.messages.clear();
    EXPECT_FALSE(reader.ReadJobFile(folder.path() + longPath, false));
    const QString rawJob = folder.Write(QStringLiteral("raw.ini"),
        kHeader + Lines({"Pages=1", "[Spool]", "Type=" + QString(100000, QLatin1Char('R'))}));
    EXPECT_FALSE(reader.ReadJobFile(rawJob, false));
    ASSERT_EQ(host.messages.size(), 2);
    for (const QString& m : host.messages)
        EXPECT_LT(m.size(), 700) << m.left(100).toStdString();
}

// The typed outcome says why a job was refused, and what an accepted one added.
TEST(JobReader, RefusalsSayWhy)
{
    JobFolder folder;
    const struct {
        const char* Name;
        QString Ini;
        TJobRefusal Refusal;
        int Added, FirstMissing;
    } cases[] = {
        {"accepted, page 1 named but missing",
         kHeader + Lines({"Pages=3", "[Spool]", "Type=EMF", "[EMF]", "Count=3",
                          "File0=$D/page0.emf", "File1=$D/gone.emf", "File2=$D/page2.emf"}),
         TJobRefusal::None, 2, 1},
        {"spool type", kHeader + Lines({"Pages=1", "[Spool]", "Type=RAW", "[EMF]", "Count=1"}),
         TJobRefusal::SpoolType, 0, -1},
        {"page counts", kHeader + Lines({"Pages=2", "[Spool]", "Type=EMF", "[EMF]", "Count=1",
                                         "File0=$D/page0.emf"}),
         TJobRefusal::PageCountMismatch, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLumePageList pages;
        TJobRunState state;
        FakeHost host;
        TJobReader reader(pages, state, host);
        const TJobReadResult r = reader.ReadJob(folder.Write("job.ini", c.Ini), false);
        EXPECT_EQ(r.Refusal, c.Refusal);
        EXPECT_EQ(r.PagesAdded, c.Added);
        EXPECT_EQ(pages.Count(), c.Added);
        EXPECT_EQ(r.FirstMissingPage, c.FirstMissing);
        EXPECT_EQ(host.messages.size(), c.Refusal == TJobRefusal::None && c.FirstMissing < 0 ? 0 : 1);
    }
    TLumePageList pages;
    TJobRunState state;
    FakeHost host;
    TJobReader reader(pages, state, host);
    EXPECT_EQ(reader.ReadJob(folder.path() + "/no-such.ini", false).Refusal, TJobRefusal::NotFound);
}

TEST(JobReader, MissingJobFile)
{
    TLumePageList pages;
    TJobRunState state;
    FakeHost host;
    TJobReader reader(pages, state, host);
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-job.ini");
    EXPECT_FALSE(reader.ReadJobFile(missing, true));
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Job file not found:\n") + missing});
    EXPECT_EQ(host.loading, 0);
    EXPECT_FALSE(JobTempFiles.contains(missing));
}

TEST(JobReader, FirstJobFixesTheDocumentLaterJobsJoinIt)
{
    JobFolder folder;
    const QString longTitle(300, QLatin1Char('t'));
    const QString first = folder.Write(QStringLiteral("first.ini"),
        Lines({"[Document]", "Name=" + longTitle, "Pages=9", "Orientation=1", "PaperWidth=2100",
               "PaperLength=2970", "PaperSize=9", "Bin=15", "HorizontalResolution=300",
               "VerticalResolution=300", "[Spool]", "Type=EMF", "[EMF]", "Count=9",
               "File0=$D/page0.emf", "File1=$D/page1.emf", "File2=$D/page2.emf",
               "File3=$D/page3.emf", "File4=$D/page4.emf", "File5=$D/page5.emf",
               "File6=$D/page6.emf", "File7=$D/page7.emf", "File8=$D/page8.emf",
               "[PDF]", "File0=$D/ready.pdf"}));
    const QString second = folder.Write(QStringLiteral("second job.ini"),
        Lines({"[Document]", "Name=Other", "Pages=2", "Orientation=2", "PaperWidth=1000",
               "PaperLength=1000", "Bin=7", "[Spool]", "Type=EMF", "[EMF]", "Count=2",
               "File0=$D/page9.emf", "File1=$D/page10.emf", "[PDF]", "File0=$D/other.pdf"}));
    const QString mismatch = folder.Write(QStringLiteral("bad.ini"),
        Lines({"[Document]", "Name=Bad", "Pages=40", "[Spool]", "Type=EMF", "[EMF]",
               "Count=1", "File0=$D/page11.emf"}));

    TLumePageList pages;
    int loads = 0;
    pages.SetLoader(std::make_unique<CountingLoader>(&loads));
    TJobRunState state;
    FakeHost host;
    TJobReader reader(pages, state, host);

    ASSERT_TRUE(reader.ReadJobFile(first, false));
    EXPECT_EQ(pages.DocumentTitle().size(), 255);
    EXPECT_TRUE(pages.DocumentTitle().endsWith(QLatin1String("tt...")));
    EXPECT_EQ(state.fPaperSize, 9);
    EXPECT_EQ(state.fDefaultSource, 0); // form source taken as automatic
    EXPECT_EQ(state.fPdfFile, folder.path() + QStringLiteral("/ready.pdf"));
    EXPECT_DOUBLE_EQ(pages.LoadQuality(), 0.5);
    EXPECT_EQ(host.hidden, 1);
    EXPECT_EQ(loads, 0);

    // a rejected job changes nothing but the deletion list and "EMF: Enabled"
    ASSERT_FALSE(RegReadBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "EMF: Enabled", false));
    pages[0]->SetDeleted(true);
    EXPECT_FALSE(reader.ReadJobFile(mismatch, true));
    EXPECT_EQ(pages.Count(), 9);
    EXPECT_EQ(state.fJobFile, first);
    EXPECT_DOUBLE_EQ(pages.LoadQuality(), 0.5);
    EXPECT_EQ(state.fJobList, QStringList{first});
    EXPECT_EQ(state.fPrevRemovedPages, 0);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(RegReadBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "EMF: Enabled", false));
    EXPECT_TRUE(JobTempFiles.contains(mismatch));

    // the second job joins the first: title, paper, orientation and bin stay; the ready PDF goes
    ASSERT_TRUE(reader.ReadJobFile(second, true));
    EXPECT_EQ(pages.Count(), 11);
    EXPECT_EQ(Orientations(pages), QStringLiteral("PPPPPPPPPLL"));
    EXPECT_EQ(pages.InputOrientation(), poPortrait);
    EXPECT_EQ(pages.PaperWidth(), 2100);
    EXPECT_EQ(state.fDefaultSource, 0);
    EXPECT_TRUE(state.fPdfFile.isEmpty());
    EXPECT_TRUE(JobTempFiles.contains(folder.path() + QStringLiteral("/other.pdf")));
    EXPECT_DOUBLE_EQ(pages.LoadQuality(), 0.4); // 11 pages in all
    EXPECT_EQ(state.fPrevRemovedPages, 1);
    EXPECT_EQ(state.fJobsRead, 2);
    EXPECT_EQ(host.loading, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(host.hidden, 1);
    EXPECT_EQ(state.fJobList, (QStringList{first, second}));
    const QString lastJob =
        RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "LastJob", QString());
    EXPECT_EQ(SplitDelimitedText(lastJob), (QStringList{first, second}));
}

TEST(JobReader, LoadQualityFollowsTheTotalPageCount)
{
    const std::pair<int, double> cases[] = {{10, 0.5}, {11, 0.4}, {40, 0.4}, {41, 0.35},
                                            {100, 0.35}, {101, 0.3}};
    for (const auto& [count, quality] : cases) {
        JobFolder folder;
        QStringList lines = {"[Document]", QStringLiteral("Pages=%1").arg(count), "[Spool]",
                             "Type=EMF", "[EMF]", QStringLiteral("Count=%1").arg(count)};
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("File%1=$D/page%2.emf").arg(i).arg(i % 12);
        TLumePageList pages;
        TJobRunState state;
        FakeHost host;
        TJobReader reader(pages, state, host);
        ASSERT_TRUE(reader.ReadJobFile(folder.Write(QStringLiteral("j.ini"), Lines(lines)), false));
        EXPECT_EQ(pages.Count(), count);
        EXPECT_DOUBLE_EQ(pages.LoadQuality(), quality) << count;
    }
}

TEST(JobReader, RawJobOffersDiagnosticsOnlyWithTheControlPanel)
{
    JobFolder folder;
    const QString job = folder.Write(QStringLiteral("raw.ini"),
        Lines({"[Document]", "Name=Scan", "Pages=1", "[Spool]", "Type=RAW"}));
    TLumePageList pages;
    TJobRunState state;
    FakeHost host;
    host.controlPanel = true;
    TJobReader reader(pages, state, host);
    EXPECT_FALSE(reader.ReadJobFile(job, false));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("Unable to process print job \"Scan\" with spool "
                                               "type \"RAW\".\n\nClick OK to run diagnostics."));
    EXPECT_EQ(host.buttons[0], TMsgButtons::OkCancel);
    EXPECT_EQ(host.diagnostics, 1);

    // a diagnostics run less than two hours ago is not offered again
    const QDateTime now(QDate(2026, 3, 1), QTime(0, 30));
    const tw::TClockOverride clock(now);
    RegWriteDateTime(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "LastDiagnostics", now.addSecs(-3600));
    EXPECT_FALSE(reader.ReadJobFile(job, false));
    EXPECT_EQ(host.buttons.back(), TMsgButtons::Ok);
    EXPECT_EQ(host.diagnostics, 1);
}

TEST(JobReader, JobsFromTheJobTool)
{
    const QString tool = tw::test::binPath(QStringLiteral("twp-make-job"));
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    struct Case {
        QStringList args;
        QString orientations;
        int paperW, paperL;
    };
    const Case cases[] = {
        {{"--pages", "3"}, "PPP", 2100, 2970},
        {{"--pages", "4", "--landscape", "2,4"}, "PLPL", 2100, 2970},
        {{"--pages", "2", "--paper", "Letter", "--blank", "2"}, "PP", 2159, 2794},
        {{"--pages", "12"}, "PPPPPPPPPPPP", 2100, 2970},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir out;
        QProcess p;
        p.start(tool, QStringList{out.path()} + c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString job = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        TLumePageList pages;
        TJobRunState state;
        FakeHost host;
        TJobReader reader(pages, state, host);
        ASSERT_TRUE(reader.ReadJobFile(job, false));
        EXPECT_EQ(Orientations(pages), c.orientations);
        EXPECT_EQ(pages.DocumentTitle(), QStringLiteral("Tallowick test job"));
        EXPECT_EQ(pages.PaperWidth(), c.paperW);
        EXPECT_EQ(pages.PaperLength(), c.paperL);
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < pages.Count(); ++i) {
            int cx = 0;
            int cy = 0;
            EXPECT_TRUE(GetEmfMillimeters(pages[i]->EmfFile(), cx, cy));
            EXPECT_EQ(pages[i]->HorizontalResolution(), 600);
        }
    }
}

TEST(IniProfile, IntegerRule)
{
    const std::pair<const char*, int> cases[] = {
        {"42", 42}, {" 42 ", 42}, {"-7", -7}, {"+7", 7}, {"0x1F", 31}, {"0X1f", 31},
        {"0xFFFFFFFF", -1}, {"0x", -99}, {"0x123456789", -99}, {"0x-1", -99}, {"0x 1", -99},
        {"12abc", -99}, {"abc", -99}, {"", -99}, {"-", -99}, {"1.5", -99}, {"1e3", -99},
        {"2147483648", -99}, {"-2147483648", int(-2147483647 - 1)}, {"007", 7},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(TIniProfile::ParseInteger(QString::fromLatin1(text), -99), value) << text;
}

TEST(IniProfile, ProfileFileRules)
{
    const QByteArray data = "; comment\r\nstray=1\r\n[One]\r\n  Key = spaced value  \r\n"
                            "key=second wins not\r\nQuoted=\"a b\"\r\nSingle='x'\r\nNoEq\r\n"
                            "[one]\r\nOther=1\r\n[Two\r\nK=v\r\n";
    const TIniProfile ini(data);
    EXPECT_EQ(ini.ReadString("one", "KEY", "d"), QStringLiteral("spaced value"));
    EXPECT_EQ(ini.ReadString("One", "Quoted", "d"), QStringLiteral("a b"));
    EXPECT_EQ(ini.ReadString("One", "Single", "d"), QStringLiteral("x"));
    EXPECT_EQ(ini.ReadString("One", "Other", "d"), QStringLiteral("d")); // first section only
    EXPECT_EQ(ini.ReadString("One", "stray", "d"), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString("Two", "K", "d"), QStringLiteral("v"));
    EXPECT_EQ(ini.ReadString("Three", "K", "d"), QStringLiteral("d"));
    // bytes that are not UTF-8 are read as Latin-1
    const TIniProfile latin(QByteArray("[D]\nName=Caf\xE9\n"));
    EXPECT_EQ(latin.ReadString("D", "Name", ""), QString::fromUtf8("Café"));
}

TEST(LastJob, DelimitedTextRoundTrips)
{
    const QStringList cases[] = {
        {"/tmp/a.ini"},
        {"/tmp/a.ini", "/tmp/b.ini"},
        {"/tmp/with blank/job 1.ini", "/tmp/plain.ini"},
        {"/tmp/quote\"d/job.ini", "/tmp/\"\"double\"\".ini"},
        {"/tmp/pipe|folder/job|x.ini", "/tmp/tab\there.ini"},
        {"/tmp/\"mixed| all\"/j.ini"},
        {},
    };
    for (const QStringList& c : cases)
        EXPECT_EQ(SplitDelimitedText(JoinDelimitedText(c)), c) << JoinDelimitedText(c).toStdString();
    EXPECT_EQ(JoinDelimitedText({"/a b", "/c"}), QStringLiteral("\"/a b\"|/c"));
    EXPECT_EQ(JoinDelimitedText({"/a\"b"}), QStringLiteral("\"/a\"\"b\""));
    // outside quotes blanks split too, as the stored form always did
    EXPECT_EQ(SplitDelimitedText(QStringLiteral("/a b|/c")), (QStringList{"/a", "b", "/c"}));
    EXPECT_EQ(SplitDelimitedText(QString()), QStringList{});
}
