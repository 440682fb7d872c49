#pragma once
// A print document on a printer: StartDoc / StartPage / EndPage / EndDoc / AbortDoc as on a
// printer device context. Pages are drawn with a QPainter into a PDF at the block's paper size,
// orientation and resolution; EndDoc submits that PDF to CUPS with the job options the block
// asks for, or writes it to the output file (a print to a port file: nothing is submitted).
//
// Threads: a document is used by one thread at a time (the print thread); it may be made on
// another. Nothing reaches CUPS before EndDoc, so an aborted document leaves no job behind.

#include "platform/spooler/DevMode.h"
#include "platform/spooler/Printers.h"
#include "platform/spooler/Result.h"

#include <QPainter>
#include <QString>
#include <memory>

class QPdfWriter;
class QSaveFile;
class QTemporaryFile;

namespace spooler {

class PrinterDoc {
public:
    /// printer: a name from EnumPrinters (the PDF device included); devMode: the settings block
    /// to print with (copied); outputFile: when not empty, the PDF is written to this file
    /// instead of being submitted (the PDF device needs one).
    PrinterDoc(const QString& printer, const DEVMODE& devMode, const QString& outputFile = {});
    /// Aborts a document that was started and not ended.
    ~PrinterDoc();
    PrinterDoc(const PrinterDoc&) = delete;
    PrinterDoc& operator=(const PrinterDoc&) = delete;

    /// Opens the document; docName becomes the job name. Fails when the printer is unknown, the
    /// PDF device has no output file, or the file cannot be made.
    Result StartDoc(const QString& docName);
    /// Begins a page and lends its painter (valid until EndPage); null on failure (LastResult).
    /// Each page starts with the painter in the same state: origin at the top-left corner of
    /// the printable area, device units (dots at Area().dpiX/dpiY), no transform.
    QPainter* StartPage();
    Result EndPage();
    /// Ends the last page, completes the PDF and submits it (or writes the output file).
    /// A document without pages is an error and submits nothing.
    Result EndDoc();
    /// Drops the document: no job, no output file (an existing file stays as it was).
    void AbortDoc();

    bool IsOpen() const { return open_; }
    bool Aborted() const { return aborted_; }
    /// The CUPS job id after a successful EndDoc on a printer; 0 otherwise.
    int JobId() const { return jobId_; }
    int PageCount() const { return pages_; }
    /// The sheet in device units (valid after StartDoc). dpiX == dpiY: a block with a
    /// different vertical resolution is drawn at its horizontal one.
    const PrintableArea& Area() const { return area_; }
    /// The painter of the open page; null outside a page.
    QPainter* Painter() { return pageOpen_ ? &painter_ : nullptr; }
    const Result& LastResult() const { return last_; }
    const QString& Printer() const { return printer_; }
    const DEVMODE& DevMode() const { return devMode_; }
    /// The job options EndDoc submits (valid after StartDoc), for logs.
    const std::vector<std::pair<QString, QString>>& JobOptions() const { return options_; }

private:
    Result fail(const QString& message);
    Result submit();
    void close();

    QString printer_;
    DEVMODE devMode_;
    QString outputFile_;
    QString docName_;
    std::shared_ptr<const PrinterCaps> caps_;
    PrintableArea area_;
    std::vector<std::pair<QString, QString>> options_;
    std::unique_ptr<QTemporaryFile> temp_;
    std::unique_ptr<QSaveFile> save_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    bool open_ = false;
    bool pageOpen_ = false;
    bool aborted_ = false;
    int pages_ = 0;
    int jobId_ = 0;
    Result last_;
};

} // namespace spooler
