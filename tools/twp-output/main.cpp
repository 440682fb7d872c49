// twp-output: takes a job file the way the window does and sends it through the window's own
// output paths - Save PDF (--pdf) or printing to a CUPS queue (--printer) - with the options of
// the left panel, so that what a user would get can be tried and measured without a window.

#include "app/U_JobReader.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/U_MyPrinter.h"
#include "output/U_PdfOutput.h"
#include "output/U_PrintJob.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_LumePage.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

int usage()
{
    std::fputs("usage: twp-output JOB.ini (--pdf OUT.pdf | --printer QUEUE) [--per-sheet 1|2|4]\n"
               "                  [--off LIST] [--grayscale] [--ink N] [--copies N] [--duplex]\n"
               "  LIST: page numbers from 1, e.g. 2,4-6; --ink: 90, 75 or 50 (percent of ink kept)\n",
               stderr);
    return 2;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "twp-output: %s\n", qPrintable(why));
    return 1;
}

void say(const QString& text)
{
    std::fprintf(stderr, "twp-output: %s\n", qPrintable(QString(text).replace("\r\n", " ")));
}

/// "2,4-6" as page numbers from 1; empty when the list is malformed.
std::optional<QList<int>> parsePages(const QString& AList)
{
    QList<int> pages;
    for (const QString& part : AList.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        bool ok1 = false, ok2 = true;
        const int from = ends.value(0).trimmed().toInt(&ok1);
        const int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : from;
        if (!ok1 || !ok2 || ends.size() > 2 || from < 1 || to < from || to - from > 100000)
            return std::nullopt;
        for (int p = from; p <= to; ++p)
            pages << p;
    }
    return pages;
}

class TToolReaderHost : public TJobReaderHost {
public:
    TMsgResult ShowMessageBox(const QString& AText, TMsgIcon, TMsgButtons AButtons) override
    {
        say(AText);
        // A question is answered the careful way: nothing is changed or left out on its own.
        return AButtons == TMsgButtons::YesNo ? TMsgResult::No
               : AButtons == TMsgButtons::OkCancel ? TMsgResult::Cancel
                                                   : TMsgResult::Ok;
    }
};

class TToolPdfHost : public TPdfOutputHost {
public:
    explicit TToolPdfHost(const QString& ATitle) : fTitle(ATitle) {}
    QString DocumentTitle() const override { return fTitle; }
    void BeginWork() override {}
    void EndWork() override {}
    TPdfMsgResult ShowMessageBox(const QString& AText, const QString&, TPdfMsgIcon,
                                 TPdfMsgButtons AButtons) override
    {
        say(AText);
        return AButtons == TPdfMsgButtons::OkCancel ? TPdfMsgResult::Cancel : TPdfMsgResult::Ok;
    }
    QStringList PrinterNames() const override { return {}; }
    bool PrintDocument(std::function<void(bool)>, const QString&, const QString&) override
    {
        return false;
    }
    void ShowPdfCreated(bool ASuccess) override { Saved = ASuccess; }
    void TrackPdfOutput(bool ASuccess) override { Saved = ASuccess; }
    bool Saved = false;

private:
    QString fTitle;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    QString jobFile, pdfOut, queue;
    int perSheet = 1, ink = 100, copies = 1;
    bool gray = false, duplex = false;
    QList<int> off;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = false;
        if (a == "--pdf" && hasValue) {
            pdfOut = args[++i];
        } else if (a == "--printer" && hasValue) {
            queue = args[++i];
        } else if (a == "--per-sheet" && hasValue) {
            perSheet = args[++i].toInt(&ok);
            if (!ok || (perSheet != 1 && perSheet != 2 && perSheet != 4))
                return fail("--per-sheet takes 1, 2 or 4");
        } else if (a == "--off" && hasValue) {
            const auto pages = parsePages(args[++i]);
            if (!pages)
                return fail("--off takes page numbers from 1, such as 2,4-6");
            off = *pages;
        } else if (a == "--ink" && hasValue) {
            ink = args[++i].toInt(&ok);
            if (!ok || (ink != 100 && ink != 90 && ink != 75 && ink != 50))
                return fail("--ink takes 90, 75 or 50 (or 100 for none)");
        } else if (a == "--copies" && hasValue) {
            copies = args[++i].toInt(&ok);
            if (!ok || copies < 1 || copies > 9999)
                return fail("--copies takes a number from 1 to 9999");
        } else if (a == "--grayscale") {
            gray = true;
        } else if (a == "--duplex") {
            duplex = true;
        } else if (a.startsWith("--") || !jobFile.isEmpty()) {
            return usage();
        } else {
            jobFile = a;
        }
    }
    if (jobFile.isEmpty() || pdfOut.isEmpty() == queue.isEmpty())
        return usage();

    TLumePageList pages;
    TJobRunState state;
    TToolReaderHost readerHost;
    TJobReader reader(pages, state, readerHost);
    const TJobReadResult read = reader.ReadJob(QFileInfo(jobFile).absoluteFilePath(), false);
    if (!read.Accepted() || pages.Count() == 0)
        return fail(QStringLiteral("%1 is no job that can be read").arg(jobFile));
    for (int p : off) {
        if (p > pages.Count())
            return fail(QStringLiteral("the job has no page %1").arg(p));
        pages.GetPage(p - 1)->SetDeleted(true);
    }
    if (pages.ActivePages() == 0)
        return fail("every page is switched off");
    pages.SetPagesPerSheet(perSheet);
    InkLevel = ink;
    Grayscale = gray;

    if (!pdfOut.isEmpty()) {
        TToolPdfHost host(pages.DocumentTitle());
        TPdfOutput output(host, pages, state.fPdfFile);
        output.SetConverterPath(QDir(QCoreApplication::applicationDirPath())
                                    .absoluteFilePath(QStringLiteral("riruro")));
        bool saved = false;
        output.SavePDF(QFileInfo(pdfOut).absoluteFilePath(), false,
                       [&saved](bool ok) { saved = ok; });
        if (!saved)
            return fail(QStringLiteral("no PDF was written to %1").arg(pdfOut));
        std::printf("%s\n", qPrintable(QFileInfo(pdfOut).absoluteFilePath()));
        return 0;
    }

    TMyPrinter printer;
    if (!printer.Printers().contains(queue))
        return fail(QStringLiteral("there is no printer \"%1\"").arg(queue));
    printer.SetActivePrinter(queue);
    TPrintSettings s;
    s.Title = pages.DocumentTitle();
    s.Grayscale = gray;
    s.InkSaving = ink == 90 ? isSmall : ink == 75 ? isMedium : ink == 50 ? isHigh : isNone;
    s.Copies = copies;
    s.Collate = true;
    s.DuplexAvailable = true;
    s.Duplex = duplex;
    s.PaperSize = state.fPaperSize;
    s.DefaultSource = state.fDefaultSource;
    TPrintHost host;
    host.Warning = [](const QString& t) { say(t); };
    host.PageError = [](const QString& t) {
        say(t);
        return false;
    };
    std::optional<bool> finished;
    QString error;
    auto job = PrintDocument(printer, [&finished](bool ok) { finished = ok; }, QString(),
                             QString(), s, PrintPagesOf(pages), host, &error);
    if (!job)
        return fail(error);
    QEventLoop loop;
    QObject::connect(job.get(), &TPrintJob::Finished, &loop, &QEventLoop::quit);
    if (job->Running())
        loop.exec();
    if (!finished.value_or(false))
        return fail(QStringLiteral("the print to \"%1\" did not complete").arg(queue));
    std::printf("%d\n", job->JobId());
    return 0;
}
