#include "platform/spooler/PrinterDoc.h"

#include "platform/spooler/CheckedFile.h"
#include "platform/spooler/CupsHandles.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>

namespace spooler {

PrinterDoc::PrinterDoc(const QString& printer, const DEVMODE& devMode, const QString& outputFile)
    : printer_(printer), devMode_(devMode), outputFile_(outputFile)
{
}

PrinterDoc::~PrinterDoc()
{
    if (open_)
        AbortDoc();
}

Result PrinterDoc::fail(const QString& message)
{
    last_ = Result::Fail(message);
    return last_;
}

Result PrinterDoc::StartDoc(const QString& docName)
{
    if (open_)
        return fail("The document is already open");
    Result error;
    caps_ = GetPrinterCaps(printer_, &error);
    if (!caps_) {
        last_ = error;
        return last_;
    }
    if (caps_->fileDevice && outputFile_.isEmpty())
        return fail("\"" + printer_ + "\" needs an output file");
    docName_ = docName;
    area_ = GetPrintableArea(*caps_, devMode_);
    if (area_.dpiY != area_.dpiX) {
        // A PDF page has one resolution: draw at the horizontal one in both directions. The
        // printer still gets the resolution the block asks for.
        DEVMODE square = devMode_;
        square.dmPrintQuality = int16_t(area_.dpiX);
        square.dmYResolution = int16_t(area_.dpiX);
        square.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        area_ = GetPrintableArea(*caps_, square);
    }
    options_ = JobOptionsFor(*caps_, devMode_);
    aborted_ = false;
    pages_ = 0;
    jobId_ = 0;

    QIODevice* device = nullptr;
    if (!outputFile_.isEmpty()) {
        // Written beside the target and renamed over it at the end: an aborted or failed
        // document never leaves a half file or spoils an existing one.
        save_ = std::make_unique<CheckedSaveFile>(outputFile_);
        if (!save_->open(QIODevice::WriteOnly))
            return fail("Cannot write \"" + outputFile_ + "\": " + save_->errorString());
        device = save_.get();
    } else {
        temp_ = std::make_unique<CheckedTemporaryFile>(QDir::tempPath() + "/tw-print-XXXXXX.pdf");
        if (!temp_->open())
            return fail("Cannot make a temporary file: " + temp_->errorString());
        device = temp_.get();
    }

    writer_ = std::make_unique<QPdfWriter>(device);
    writer_->setResolution(area_.dpiX);
    writer_->setTitle(docName);
    writer_->setCreator("Tallowick Printer");
    const bool landscape = area_.landscape;
    const int w = landscape ? area_.lengthTenthsMm : area_.widthTenthsMm;
    const int l = landscape ? area_.widthTenthsMm : area_.lengthTenthsMm;
    const QPageSize size(QSizeF(w / 10.0, l / 10.0), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    // The margins put the painter's origin at the printable area, as on a printer device context.
    auto mm = [](int d, int dpi) { return d * 25.4 / dpi; };
    const QMarginsF margins(mm(area_.physicalOffsetX, area_.dpiX),
                            mm(area_.physicalOffsetY, area_.dpiY),
                            mm(area_.rightMargin(), area_.dpiX),
                            mm(area_.bottomMargin(), area_.dpiY));
    const QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             margins, QPageLayout::Millimeter);
    if (!writer_->setPageLayout(layout))
        writer_->setPageLayout(QPageLayout(size, layout.orientation(), QMarginsF(),
                                           QPageLayout::Millimeter));
    open_ = true;
    last_ = Result::Ok();
    return last_;
}

QPainter* PrinterDoc::StartPage()
{
    if (!open_) {
        fail("The document is not open");
        return nullptr;
    }
    if (pageOpen_)
        return &painter_;
    if (pages_ == 0) {
        if (!painter_.begin(writer_.get())) {
            fail("Cannot paint on the document");
            return nullptr;
        }
    } else if (!writer_->newPage()) {
        fail("Cannot start page " + QString::number(pages_ + 1));
        return nullptr;
    }
    painter_.save();
    pageOpen_ = true;
    last_ = Result::Ok();
    return &painter_;
}

Result PrinterDoc::EndPage()
{
    if (!pageOpen_)
        return fail("No page is open");
    painter_.restore();
    pageOpen_ = false;
    ++pages_;
    last_ = Result::Ok();
    return last_;
}

Result PrinterDoc::EndDoc()
{
    if (!open_)
        return fail("The document is not open");
    if (pageOpen_)
        EndPage();
    if (pages_ == 0) {
        AbortDoc();
        aborted_ = false;
        return fail("The document has no pages");
    }
    painter_.end();
    writer_.reset();
    Result r;
    QString why;
    // Only a complete document replaces the earlier file or goes to the printer.
    if (save_) {
        if (!CompletelyWritten(static_cast<CheckedSaveFile&>(*save_), why)) {
            save_->cancelWriting();
            r = Result::Fail("Cannot write \"" + outputFile_ + "\": " + why);
        } else if (!save_->commit()) {
            r = Result::Fail("Cannot write \"" + outputFile_ + "\": " + save_->errorString());
        }
    } else if (!CompletelyWritten(static_cast<CheckedTemporaryFile&>(*temp_), why)) {
        r = Result::Fail("Cannot write the print job's temporary file: " + why);
    } else {
        r = submit();
    }
    close();
    last_ = r;
    return r;
}

void PrinterDoc::AbortDoc()
{
    if (!open_)
        return;
    if (pageOpen_)
        painter_.restore();
    if (painter_.isActive())
        painter_.end();
    writer_.reset();
    if (save_)
        save_->cancelWriting();
    pageOpen_ = false;
    aborted_ = true;
    close();
}

void PrinterDoc::close()
{
    save_.reset();
    temp_.reset();
    open_ = false;
}

Result PrinterDoc::submit()
{
    HttpPtr http = ConnectToServer();
    if (!http)
        return Result::FromCups("Cannot connect to the print server");
    DestPtr dest = CopyNamedDest(http.get(), printer_);
    if (!dest)
        return Result::FromCups("Printer \"" + printer_ + "\" not found");
    DestInfoPtr info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info)
        return Result::FromCups("Cannot read the capabilities of \"" + printer_ + "\"");

    OptionList options;
    for (const auto& [name, value] : options_)
        options.add(name, value);
    const QByteArray title = (docName_.isEmpty() ? QStringLiteral("Untitled") : docName_).toUtf8();
    int jobId = 0;
    if (cupsCreateDestJob(http.get(), dest.get(), info.get(), &jobId, title.constData(),
                          options.count(), options.options()) > IPP_STATUS_OK_CONFLICTING)
        return Result::FromCups("Cannot create the print job on \"" + printer_ + "\"");

    // From here on a failure must not leave a job that waits for its document forever.
    auto cancel = [&](Result r) {
        cupsCancelDestJob(http.get(), dest.get(), jobId);
        return r;
    };
    if (cupsStartDestDocument(http.get(), dest.get(), info.get(), jobId, title.constData(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE)
        return cancel(Result::FromCups("Cannot send the document to \"" + printer_ + "\""));
    temp_->seek(0);
    QByteArray chunk;
    while (!(chunk = temp_->read(64 * 1024)).isEmpty()) {
        if (cupsWriteRequestData(http.get(), chunk.constData(), size_t(chunk.size())) !=
            HTTP_STATUS_CONTINUE) {
            Result r = Result::FromCups("Cannot send the document to \"" + printer_ + "\"");
            cupsFinishDestDocument(http.get(), dest.get(), info.get());
            return cancel(r);
        }
    }
    if (cupsFinishDestDocument(http.get(), dest.get(), info.get()) > IPP_STATUS_OK_CONFLICTING)
        return cancel(Result::FromCups("The print job on \"" + printer_ + "\" failed"));
    jobId_ = jobId;
    return Result::Ok();
}

} // namespace spooler
