#pragma once
// Where the main window opens: the work area less a margin of about 1/18 on each side (never
// smaller than 620 x 460), or the stored bounds moved onto the nearest monitor.

#include <QList>
#include <QRect>

/// The first-start bounds inside AWorkArea.
QRect DefaultWindowRect(const QRect& AWorkArea);

/// The stored bounds (each -1 when not stored; no value stored gives ADefault) placed on the
/// monitor of AMonitors nearest to them: a left or top edge outside the monitor moves to its
/// edge, a size larger than the monitor shrinks to it. A size that was not stored (or is not
/// positive) keeps ADefault's.
QRect PlaceStoredWindow(int ALeft, int ATop, int AWidth, int AHeight, const QRect& ADefault,
                        const QList<QRect>& AMonitors);

/// Where the window opens while AOthers other windows of the program are open: ARect moved
/// right and down by one title bar's height per other window, so none opens exactly over
/// another; an offset that would leave AWorkArea starts again at its top-left corner.
QRect CascadeWindowRect(const QRect& ARect, int AOthers, const QRect& AWorkArea);
