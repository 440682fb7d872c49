#include "Converter.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "output/U_ConverterJob.h"
#include "platform/gdi/Emf.h"
#include "platform/spooler/CheckedFile.h"
#include "spool/U_EmfHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

// Device resolution of the PDF pages: GDI places text and lines in whole device units, so the
// pages are played at a printer's resolution rather than the PDF's 72 points per inch.
constexpr int kPdfDpi = 600;

/// The page of one EMF: its picture frame (0.01 mm), else its reference device, else A4.
QPageLayout pageLayoutOf(const TEmfStruct* AEmf)
{
    double w = 210.0, h = 297.0;
    if (AEmf) {
        const gdi::ENHMETAHEADER& hd = AEmf->Header;
        const double fw = (double(hd.rclFrame.right) - hd.rclFrame.left) / 100.0;
        const double fh = (double(hd.rclFrame.bottom) - hd.rclFrame.top) / 100.0;
        if (fw >= 1.0 && fh >= 1.0) {
            w = fw;
            h = fh;
        } else if (hd.szlMillimeters.cx > 0 && hd.szlMillimeters.cy > 0) {
            w = hd.szlMillimeters.cx;
            h = hd.szlMillimeters.cy;
        }
    }
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter);
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// Fonts the program copied out of the spool for this job live in its private font folder;
// they were loaded for the program's own process only, so the converter loads them too: the
// ones the job names, and only where the program keeps them.
void loadJobFonts(const QStringList& AFonts)
{
    const QString folder = GetFontsTempFolder();
    if (folder.isEmpty())
        return;
    const QString canonicalFolder = QDir(folder).canonicalPath();
    for (const QString& font : AFonts) {
        const QFileInfo fi(font);
        if (fi.isSymLink() || !IsOwnRegularFile(fi.absoluteFilePath())
            || QFileInfo(fi.canonicalFilePath()).absolutePath() != canonicalFolder)
            continue;
        gdi::AddFontResourceExW(fi.canonicalFilePath(), 0);
    }
}

} // namespace

QString ConverterOutputFile(const QString& AJobFile)
{
    const QFileInfo fi(AJobFile);
    return fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".pdf"));
}

TConverterExit ConvertJobFile(const QString& AJobFile, QString& AMessage)
{
    TConverterJob job;
    QString error;
    if (!ReadConverterJob(AJobFile, job, &error)) {
        AMessage = QStringLiteral("cannot read the job file \"%1\": %2")
                       .arg(ShortenForMessage(AJobFile), error);
        return ceBadJob;
    }
    if (job.SpoolType.compare(QLatin1String("EMF"), Qt::CaseInsensitive) != 0) {
        AMessage =
            QStringLiteral("spool type \"%1\" is not EMF").arg(ShortenForMessage(job.SpoolType));
        return ceBadJob;
    }
    if (job.EmfFiles.isEmpty()) {
        AMessage = QStringLiteral("the job lists no page");
        return ceBadJob;
    }
    QStringList problems;
    if (job.UnnamedPages > 0)
        problems << QStringLiteral("%1 page(s) of [EMF] Count name no file and are left out")
                        .arg(job.UnnamedPages);
    loadJobFonts(job.FontFiles);

    const QString pdfFile = ConverterOutputFile(AJobFile);
    // The new PDF is made beside the earlier one and takes its name only once it is complete
    // and the job file names it: a failure on the way leaves the earlier PDF as it was.
    spooler::CheckedTemporaryFile out(pdfFile + QStringLiteral(".XXXXXX"));
    out.setAutoRemove(true);
    if (!out.open()) {
        AMessage = QStringLiteral("cannot write \"%1\": %2").arg(pdfFile, out.errorString());
        return cePdfFailed;
    }
    {
        QPdfWriter writer(&out);
        writer.setResolution(kPdfDpi);
        writer.setCreator(QStringLiteral("Tallowick Printer"));
        writer.setTitle(job.DocumentName);
        QPainter painter;
        for (int i = 0; i < job.EmfFiles.size(); ++i) {
            const QString& file = job.EmfFiles[i];
            TEmfStruct emf;
            const bool opened = !file.isEmpty() && OpenEmf(file, emf);
            if (!opened)
                problems << QStringLiteral("page %1: cannot open \"%2\"")
                                .arg(i + 1)
                                .arg(ShortenForMessage(file));
            writer.setPageLayout(pageLayoutOf(opened ? &emf : nullptr));
            if (i == 0 ? !painter.begin(&writer) : !writer.newPage()) {
                if (opened)
                    CloseEmf(emf);
                AMessage = QStringLiteral("cannot start page %1 of \"%2\"").arg(i + 1).arg(pdfFile);
                painter.end();
                return cePdfFailed;
            }
            if (opened) {
                gdi::DeviceGeometry g;
                g.dpiX = g.dpiY = kPdfDpi;
                g.physicalWidth = writer.width();
                g.physicalHeight = writer.height();
                painter.save();
                gdi::HDC dc = gdi::CreatePainterDC(&painter, g);
                const gdi::RECT dest{0, 0, writer.width(), writer.height()};
                if (!dc || !gdi::PlayEnhMetaFile(dc, emf.Metafile, &dest)) {
                    const QString why = gdi::GetLastEmfError();
                    problems << QStringLiteral("page %1: \"%2\" played with errors%3")
                                    .arg(i + 1)
                                    .arg(ShortenForMessage(file),
                                         why.isEmpty() ? QString() : ": " + why);
                }
                if (dc)
                    gdi::DeleteDC(dc);
                painter.restore();
                CloseEmf(emf);
            }
        }
        if (!painter.end()) {
            AMessage = QStringLiteral("cannot complete \"%1\"").arg(pdfFile);
            return cePdfFailed;
        }
    }
    // Only a complete PDF replaces the earlier one.
    QString why;
    if (!spooler::CompletelyWritten(out, why)) {
        AMessage = QStringLiteral("cannot write \"%1\": %2").arg(ShortenForMessage(pdfFile), why);
        return cePdfFailed;
    }
    // A temporary file is the owner's alone; the PDF gets the mode a new file of the user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.handle(), 0666 & ~mask);
    if (!WriteConverterAnswer(AJobFile, pdfFile, &error)) {
        AMessage = QStringLiteral("cannot write the answer into \"%1\": %2").arg(AJobFile, error);
        return ceAnswerFailed;
    }
    if (std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(pdfFile).constData())
        != 0) {
        AMessage = QStringLiteral("cannot write \"%1\": %2")
                       .arg(pdfFile, QString::fromLocal8Bit(std::strerror(errno)));
        return cePdfFailed;
    }
    out.setAutoRemove(false); // it is the PDF now
    // A job of many bad pages would make an answer of megabytes: the first few tell enough.
    constexpr int kShownProblems = 10;
    const qsizetype more = problems.size() - kShownProblems;
    if (more > 0) {
        problems = problems.mid(0, kShownProblems);
        problems << QStringLiteral("%1 more").arg(more);
    }
    AMessage = problems.join(QStringLiteral("; "));
    return problems.isEmpty() ? ceOk : cePageFailed;
}
