#pragma once
// The "Badge obtained" dialog with its share links, and the notification that fills it after an
// award and shows it shortly afterwards (the main window's BadgeTimer).
//
// Threads: main thread.

#include "stats/U_Badges.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QTimer;

namespace Ui {
class TfrmBadgeObtained;
}

/// The share addresses of a badge; each query value is percent-encoded on its own, so a share
/// text holding '&', '#' or '+' arrives whole. Hosts are settings (FacebookHost, TwitterHost).
QString FacebookShareUrl(const QString& AShareText, const QString& APageAddress = BadgePageAddress());
QString TwitterShareUrl(const QString& AShareText);

class TfrmBadgeObtained : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBadgeObtained(QWidget* AParent = nullptr);
    ~TfrmBadgeObtained() override;

    Ui::TfrmBadgeObtained* ui;

    /// Id of the badge shown and its share text.
    QString BadgeId;
    QString ShareText;

    /// Shows ABadge: picture, title, description; the share row only when it can be shared.
    void ShowBadge(const TBadgeInfo& ABadge);
    /// Places the close button under the share row (or where it would be) and fits the height.
    void FitDialog();

    /// Queues the "Badge" usage event, sends the queue, then shows the dialog modally. On the
    /// offscreen platform nobody can close it: the award is logged and the dialog not shown.
    void Execute();

    /// The share links (the dialog stays open).
    void imFacebookClick();
    void imTwitterClick();

    /// Opens an address in the user's browser; tests replace it. Default: shell::OpenDocument.
    std::function<bool(const QString&)> OpenUrl;

    /// Replaces the modal run (tests: look at the dialog, then return). Empty: exec().
    using TShowHook = std::function<void(TfrmBadgeObtained&)>;
    static void SetShowHook(TShowHook AHook);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};

/// What the badge notification needs of the main window.
struct TBadgeNotifyHost {
    /// "Show badge notifications" is ticked.
    std::function<bool()> NotificationsOn;
    /// The window is to close after the last print.
    std::function<bool()> AutoClose;
    /// Closes the main window.
    std::function<void()> CloseMainWindow;
    /// Owner of the dialog (the main window); may be null.
    QWidget* Owner = nullptr;
    /// The user is busy with something else now (an output runs, a dialog such as the save
    /// dialog is open): the announcement waits, so that it takes no keystroke meant elsewhere.
    /// Empty: never busy.
    std::function<bool()> Busy;
};

/// The award side of the main window: AwardBadge's dialog filling and BadgeTimerTimer.
class TBadgeNotification : public QObject {
    Q_OBJECT

public:
    /// ATimer is the main window's BadgeTimer; its timeout runs BadgeTimerTimer.
    TBadgeNotification(TBadgeAwards& ABadges, QTimer* ATimer, TBadgeNotifyHost AHost,
                       QObject* AParent = nullptr);

    /// Called for each award: with notifications on, fills the dialog (made when there is none)
    /// and restarts the timer with 200 ms. An award that arrives while the dialog is open waits
    /// for it to close and is shown next.
    void BadgeAwarded(EBadge ABadge);

    /// Shows the pending dialog (modal); afterwards the next waiting award, or closes the main
    /// window when it is to close after printing. While the host is busy it looks again later.
    void BadgeTimerTimer();

    /// The dialog now filled or shown; null when none.
    TfrmBadgeObtained* Dialog() const { return fDialog; }
    /// The dialog is on the screen (its modal run has not returned).
    bool DialogVisible() const { return fDialog && fShowing; }

private:
    void Fill(EBadge ABadge);

    TBadgeAwards& fBadges;
    QTimer* fTimer;
    TBadgeNotifyHost fHost;
    QPointer<TfrmBadgeObtained> fDialog;
    bool fShowing = false;
    int fWaiting = -1; // an award that came while the dialog was open
};
