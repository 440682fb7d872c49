#pragma once
// What every way of sending the job's PDF (the mail program, the cloud services) needs of the
// main window alike: the PDF made from the active pages, and the counting once it went out.
// Each send's own host interface (TMailHandoffHost, TCloudSendHost) adds the few calls that
// are its own.
//
// Main thread only.

#include <QString>

#include <functional>

class TSendHost {
public:
    virtual ~TSendHost() = default;
    /// Closes open editors (the settings callout, the title editor).
    virtual void CloseEditors() {}
    /// False, with its own box, when no page is switched on.
    virtual bool CheckActivePages() = 0;
    /// The PDF file name made from the document title, in AFolder.
    virtual QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) = 0;
    /// Writes the PDF of the active pages to AFileName without a dialog; AOnSaved runs exactly
    /// once, with true when the file is written (possibly later, from the event loop).
    virtual void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) = 0;
    /// Sheets the active pages fill; "Count PDF output as savings" is ticked.
    virtual int PrintCount() const = 0;
    virtual bool CountPdfAsSaving() const = 0;
    /// The counters and the usage events of a send that went out.
    virtual void AddDailyStats(int APrinted, int ASaved) = 0;
    virtual void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) = 0;
    virtual void FlushStats() = 0;
};
