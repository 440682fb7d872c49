#pragma once
// What the main window does with the update checker: whether a check may run, what a found
// update shows (the question, or the update window when the About box is open), the About box
// with its check link, and the update window itself.
//
// Main thread only. The checker's Tag is 1 while a check the user started from the About box is
// pending, and stays 1 after it found an update (later checks of the run are then allowed even
// with automatic checks off).

#include "update/F_Update.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TNetUpdater;
class TfrmAbout;
class TfrmAskToUpdate;

class TUpdatePrompts : public QObject {
    Q_OBJECT

public:
    /// AMainWindow owns the prompts and the dialogs; AAutoCheck tells whether automatic checks
    /// are allowed (the settings panel's check box).
    TUpdatePrompts(QWidget* AMainWindow, TNetUpdater* AUpdater, const TUpdateState& AState,
                   std::function<bool()> AAutoCheck);

    TNetUpdater* NetUpdater1;

    void NetUpdater1UpdateCheckRequest(QObject* Sender, bool& CanUpdate);
    void NetUpdater1UpdateCheckFailure(QObject* Sender, const QString& Reason, int Code);
    void NetUpdater1UpdateCheckReport(QObject* Sender, bool UpdateAvail);
    void NetUpdater1CheckFinished();

    /// Opens the update window (creating it when needed) on the update site's news and
    /// installer; with StartDownload the download starts at once.
    void ShowUpdateDialog(bool StartDownload);

    /// The About box, shown modally with AProductName; freed when it closes.
    void ShowAbout(const QString& AProductName);
    void txtCheckUpdateClick();

    QPointer<TfrmAbout> frmAbout;
    QPointer<TfrmAskToUpdate> frmAskToUpdate;
    QPointer<TfrmUpdate> frmUpdate;

private:
    QWidget* fMain;
    TUpdateState fState;
    std::function<bool()> fAutoCheck;
    QString fLastFailure;
};
