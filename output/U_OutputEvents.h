#pragma once
// Where printing and PDF output send their usage events. The statistics module sits beside this
// one, so the program connects its routines here at start-up; until then events are only
// written to the debug log.
//
// Threads: set the routines once on the main thread before any output starts; TrackEventNow is
// then called from the print thread as well.

#include <QString>

#include <functional>

struct TOutputEvents {
    /// Queues one event (action, label, value).
    std::function<void(const QString&, const QString&, int)> TrackEvent;
    /// Sends the queue.
    std::function<void()> FlushStats;
    /// Sends one event at once on the caller's thread (error paths).
    std::function<void(const QString&, const QString&, int)> TrackEventNow;
};

/// The program's routines (empty ones until connected).
TOutputEvents& OutputEvents();

/// Queues one event through OutputEvents().TrackEvent (logged when none is connected).
void OutputTrackEvent(const QString& AAction, const QString& ALabel, int AValue);
/// Sends the queue through OutputEvents().FlushStats.
void OutputFlushStats();
/// Sends one event at once through OutputEvents().TrackEventNow.
void OutputTrackEventNow(const QString& AAction, const QString& ALabel, int AValue);
