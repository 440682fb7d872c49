#pragma once
// "Send by email": the job's active pages saved as a temporary PDF and handed to the user's mail
// program with the PDF attached; the user writes and sends the message there.
//
// The mail program is the desktop's: the registered mail client or the handler of mailto:
// links (GetDefaultMailClientCommand). Thunderbird (and Outlook, where a registration names it)
// is started with its own compose command line; every other mail program, or every program when
// the setting ForceMAPI is on, gets the message through the Simple MAPI layer (platform/mapi).
// A way that fails falls through to the next; only a hand-off that worked is counted.
//
// Programs are started with argument lists only: the document title never reaches a shell.
// The PDF is sent only from SavePDF's completion, once the file is really written.
//
// Main thread only.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

/// Message boxes the hand-off asks for.
enum class TMailMsgIcon { Error, Warning };

/// What the hand-off needs from the main window.
class TMailHandoffHost {
public:
    virtual ~TMailHandoffHost() = default;
    /// Closes open editors and checks that a page is switched on (its own box when not).
    virtual void CloseEditors() {}
    virtual bool CheckActivePages() = 0;
    /// The document title as shown; the subject of the compose command line.
    virtual QString DocumentTitle() const = 0;
    /// The PDF file name made from the document title, in AFolder.
    virtual QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) = 0;
    /// Writes the PDF of the active pages to AFileName without a dialog; AOnSaved runs exactly
    /// once, with true when the file is written (possibly later, from the event loop).
    virtual void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) = 0;
    /// A message box; ACaption empty: "Tallowick Printer".
    virtual void ShowMessageBox(const QString& AText, const QString& ACaption,
                                TMailMsgIcon AIcon) = 0;
    /// Sheets the active pages fill; "Count PDF output as savings" is ticked.
    virtual int PrintCount() const = 0;
    virtual bool CountPdfAsSaving() const = 0;
    /// The counters and the usage events of a hand-off that worked.
    virtual void AddDailyStats(int APrinted, int ASaved) = 0;
    virtual void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) = 0;
    virtual void FlushStats() = 0;
    /// The program's windows are disabled while the mail program takes the message.
    virtual void SetWindowsEnabled(bool AEnabled) { (void)AEnabled; }
};

/// A mail command (as registered, or a desktop entry's Exec line) split into its program and
/// arguments: a quoted program path, else the first word; desktop field codes (%u, %U, %f ...)
/// are dropped. AProgram is empty when the command names none.
void SplitMailCommand(const QString& ACommand, QString& AProgram, QStringList& AArgs);

/// AProgram as it would be started: a bare name is looked up in PATH, as the desktop does for
/// a desktop entry's Exec line. Unchanged when it holds a folder or is not found.
QString ResolveMailProgram(const QString& AProgram);

/// The compose arguments of Outlook (its own switches from the registration, then /a and the
/// PDF) and of Thunderbird (-compose with the subject and the PDF as a file URL).
QStringList OutlookComposeArgs(const QStringList& ARegisteredArgs, const QString& APdf);
QStringList ThunderbirdCommandArgs(const QString& ASubject, const QString& APdf);

class TMailHandoff {
public:
    explicit TMailHandoff(TMailHandoffHost& AHost);

    /// The "Send by email" link (and Ctrl+E). A hand-off still waiting for its PDF ignores a
    /// second click.
    void lbSendEmailClick();
    bool Busy() const { return fBusy; }

    /// Starts a mail program (a bare name found in PATH); false (with "Unable to open email
    /// client." and the path) when the program file does not exist, false without a message
    /// when it cannot be started.
    bool OpenMailClient(const QString& AProgram, const QStringList& AArgs);

    /// Creates a message through the Simple MAPI layer from name=value lines ("to", "subject",
    /// "body", "attachment0", "attachment1" ... without gaps) and opens the mail program's
    /// compose window. 0 when the message was handed over; the log-on's code (with the box
    /// "Error while trying to send email (%d)") or 2 when it failed, with a box saying why
    /// the mail program did not take it (none for a cancel).
    int SendMapiMail(std::uintptr_t AUIParam, const QStringList& AFields);

    /// The folder of the hand-off's PDFs: GetSendTempFolder(), this user's alone (empty when
    /// it cannot be made private).
    static QString TempFolder();

private:
    void tryCommandLine(const QString& AProgram, const QStringList& AArgs, bool AOutlook);
    void tryMapi();
    void sent(bool ASent);

    TMailHandoffHost& fHost;
    bool fBusy = false;
};
