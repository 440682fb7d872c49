#pragma once
// The job file that the PDF path hands to the converter program (build/bin/riruro) and the
// answer the converter writes back into it. The file has the form of a job description file:
// [Document] Name, [EMF] Count and File0..File<n-1> (one EMF file per PDF page, in order),
// [Spool] Type = EMF; the converter adds [PDF] File0 with the full path of the PDF it made.
//
// Files are written as UTF-8 without a byte-order mark, CR LF lines, each written whole through
// a file beside it that replaces it (a reader never sees half a file). Reading and writing go
// through the program's one profile reader (foundation/U_IniProfile.h), with the rules of the
// window's job reader: the first section and the first key of a name win.
//
// Any thread; no shared state.

#include <QString>
#include <QStringList>

struct TConverterJob {
    QString DocumentName; ///< [Document] Name
    QStringList EmfFiles; ///< [EMF] File0.., one a PDF page
    QString SpoolType = QStringLiteral("EMF");
    QString PdfFile;      ///< [PDF] File0: the converter's answer; empty when none
    int UnnamedPages = 0; ///< pages up to [EMF] Count without a File key (read only)
    QStringList FontFiles = {}; ///< [Fonts] File0..: the font files the pages need loaded
};

/// Writes the job file (PdfFile too when it is set). The document name loses line breaks and
/// other control characters (a profile value is one line). False, with *AError, when the file
/// cannot be written or a page path holds a line break.
bool WriteConverterJob(const QString& AFileName, const TConverterJob& AJob, QString* AError);

/// Reads a job file: every key above; the File<n> keys that exist below [EMF] Count, in page
/// order (a missing one leaves its page out and counts in UnnamedPages). False, with *AError,
/// when the file cannot be read.
bool ReadConverterJob(const QString& AFileName, TConverterJob& AJob, QString* AError);

/// The converter's answer: [PDF] File0 of the job file, empty when there is none or the file
/// cannot be read.
QString ReadConverterAnswer(const QString& AFileName);

/// Sets [PDF] File0 in an existing job file and keeps everything else as it was.
bool WriteConverterAnswer(const QString& AFileName, const QString& APdfFile, QString* AError);
