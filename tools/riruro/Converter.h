#pragma once
// The converter behind build/bin/riruro: reads a converter job file (output/U_ConverterJob.h),
// plays each listed EMF file onto one page of a PDF through the EMF engine and QPdfWriter
// (vector drawing, fonts embedded), and writes the PDF's path back into the job file as
// [PDF] File0. The PDF lies beside the job file, named after it with the extension ".pdf".
//
// Needs a QGuiApplication (fonts). One conversion at a time per process.

#include <QString>

/// Exit codes of the program.
enum TConverterExit {
    ceOk = 0,           ///< every page converted, answer written
    ceUsage = 1,        ///< not exactly one argument
    ceBadJob = 2,       ///< job file unreadable, spool type not EMF, or no pages
    cePageFailed = 3,   ///< PDF written and answered, but a page could not be read or played
                        ///< in full (it is blank or partly drawn)
    cePdfFailed = 4,    ///< the PDF could not be written (no new answer, no file left, an
                        ///< earlier PDF stays as it was)
    ceAnswerFailed = 5, ///< the PDF was made but the job file could not take the answer (the
                        ///< new PDF is dropped, an earlier one stays as it was)
};

/// Converts one job file; AMessage receives one line for each problem met (for stderr).
TConverterExit ConvertJobFile(const QString& AJobFile, QString& AMessage);

/// The PDF file a job file's conversion writes.
QString ConverterOutputFile(const QString& AJobFile);
