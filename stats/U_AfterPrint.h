#pragma once
// Accounting after a print: counters, usage events, badges and the close-after-printing step.
// The main window's CollectPrintStats / CloseAfterPrint / CloseOrHide forward to TAfterPrint,
// giving it what it read from its controls and page list.
//
// Threads: main thread (the finish step of the print thread runs there).

#include "stats/U_Badges.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TDailyStats;

/// What the main window knows about a print when its thread has ended.
struct TPrintOutcome {
    bool Completed = false;       // the document reached its end (EndDoc)
    bool Cancelled = false;       // the user cancelled
    int PrintCount = 0;           // sheets (sides) sent to the printer
    int SaveCount = 0;            // spooled pages minus PrintCount
    int PageCount = 0;            // spooled pages, switched-off pages included
    int PagesPerSheet = 1;
    QString PrinterName;
    bool DuplexAvailable = false; // the two-sided switch is shown
    bool DuplexOn = false;
    bool Grayscale = false;
    int InkLevel = 100;           // percentage of ink kept
    double CostPerPage = 0.0;     // price of one page in the user's currency (steps of 0.01)
    bool BadgeXmas = false;       // the Christmas badge exists for this user
    bool CloseAfterPrint = false; // "Close after printing" is ticked
};

/// One usage event of a print: action, label, value.
struct TPrintEvent {
    QString Action;
    QString Label;
    int Value = 0;
    bool operator==(const TPrintEvent&) const = default;
};

/// The events that describe a print, in the order they are queued.
QList<TPrintEvent> PrintEvents(const TPrintOutcome& Print);

/// The badges a print makes due, in the order they are awarded. GlobalSaved is the all-time
/// saved total after this print was counted; Today the local date.
QList<EBadge> PrintBadgesDue(const TPrintOutcome& Print, int GlobalSaved, const QDate& Today);

/// Whether SavedPages at CostPerPage amount to at least Amount (whole currency units). Computed
/// in cents so that 125 pages at 0.08 make exactly 10.
bool MoneySavedAtLeast(int SavedPages, double CostPerPage, int Amount);

class TAfterPrint {
public:
    TAfterPrint(TDailyStats& Stats, TBadgeAwards& Badges);
    ~TAfterPrint();
    TAfterPrint(const TAfterPrint&) = delete;
    TAfterPrint& operator=(const TAfterPrint&) = delete;

    /// Set by every finished print: the main window is to close after this print (read by the
    /// badge timer).
    bool fAutoClose = false;

    /// Closes or hides the main window (CloseOrHide). Runs at once, or on the main thread after
    /// the usage-event sender has finished.
    std::function<void()> CloseOrHide;
    /// Refreshes the main window's status texts. May be empty.
    std::function<void()> UpdateStatusTexts;

    /// The finish step of a print started with the print button. A print that failed or was
    /// cancelled is neither counted, nor reported, nor awarded, and never closes the window;
    /// only the status texts are refreshed. Returns whether the print was counted.
    bool CollectPrintStats(const TPrintOutcome& Print);

    /// The close-after-printing step: fAutoClose := CloseTicked; when set, closes once the
    /// queued events are sent (or at once when sending is off).
    void CloseAfterPrint(bool CloseTicked);

private:
    TDailyStats& fStats;
    TBadgeAwards& fBadges;
    std::shared_ptr<int> fAlive; // the sender's end handler checks that we still exist
};
