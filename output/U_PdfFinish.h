#pragma once
// The two finish procedures of a PDF save: ShowPdfCreated after a save the user asked for
// (counts the save when wanted, then asks what to do with the file, or does what the user chose
// to do every time), TrackPdfOutput after a silent save for e-mail or a cloud upload (one usage
// event). The main window's members of the same names call these. Main thread only.

#include <QString>

#include <functional>

/// Registry value under the product key: 0 ask, 101 open the PDF, 102 show it in the file
/// manager, anything else do nothing.
inline constexpr const char* PDF_ACTION_VALUE = "PDFAction";

/// What the finish needs from the program; every empty routine has a default.
struct TPdfFinishHooks {
    /// Adds to the day's counters (the statistics module); empty: nothing is counted.
    std::function<void(int APrinted, int ASaved)> AddDailyStats;
    /// Asks with the dialog; returns its result. Empty: a TfrmPdfCreated owned by the main window
    /// and centred on it.
    std::function<int(bool& ANotAgain)> AskPdfCreated;
    /// Opens the PDF with the desktop's handler. Empty: shell::OpenDocumentOrReport, which
    /// warns (through Warning) when no program could open it.
    std::function<bool(const QString& AFile)> OpenDocument;
    /// A warning box owned by the main window. Empty: a message box of its own.
    std::function<void(const QString& AText)> Warning;
    /// Shows the PDF selected in the file manager. Empty: ShowInFileManagerOrReport, which warns
    /// (through Warning) when no file manager opened.
    std::function<bool(const QString& AFile)> ShowInFolder;
};

/// Nothing when ASuccess is false. Otherwise adds APrintCount saved sheets when
/// ACountPdfAsSaving, then acts on PDFAction (asking with the dialog when it is 0, and storing
/// the answer when "Don't show again" was ticked).
void ShowPdfCreated(bool ASuccess, const QString& ASavedPdfFn, bool ACountPdfAsSaving,
                    int APrintCount, const TPdfFinishHooks& AHooks = {});

/// When ASuccess: the usage event ("OutputKind", "PDF", APrintCount), then the queue is sent.
void TrackPdfOutput(bool ASuccess, int APrintCount);
