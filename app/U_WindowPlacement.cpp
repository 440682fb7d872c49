#include "app/U_WindowPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

QRect DefaultWindowRect(const QRect& AWorkArea)
{
    const int w = AWorkArea.width();
    const int h = AWorkArea.height();
    double factor = 18.0;
    int dx = 0;
    int dy = 0;
    for (;;) {
        dx = std::max(0, int(std::lround(w / factor)));
        dy = std::max(0, int(std::lround(h / factor)));
        factor += 0.1;
        if ((dx == 0 && dy == 0) || (w - 2 * dx >= 620 && h - 2 * dy >= 460))
            break;
    }
    const int left = AWorkArea.left() + dx;
    const int top = AWorkArea.top() + dy;
    // Right and bottom edges as Windows counts them (one past the last pixel).
    const int right = AWorkArea.left() + w;
    const int bottom = AWorkArea.top() + h;
    return QRect(left, top, std::max(620, right - left - dx), std::max(460, bottom - top - dy));
}

namespace {

// The monitor a rectangle lies on most, or the closest one when it lies on none.
QRect NearestMonitor(const QRect& ARect, const QList<QRect>& AMonitors)
{
    QRect best;
    qint64 bestArea = 0;
    for (const QRect& m : AMonitors) {
        const QRect i = m.intersected(ARect);
        const qint64 area = i.isValid() ? qint64(i.width()) * i.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = m;
        }
    }
    if (bestArea > 0)
        return best;
    qint64 bestDist = std::numeric_limits<qint64>::max();
    const QPoint c = ARect.center();
    for (const QRect& m : AMonitors) {
        const qint64 dx = c.x() < m.left() ? m.left() - c.x() : c.x() > m.right() ? c.x() - m.right() : 0;
        const qint64 dy = c.y() < m.top() ? m.top() - c.y() : c.y() > m.bottom() ? c.y() - m.bottom() : 0;
        const qint64 d = dx * dx + dy * dy;
        if (d < bestDist) {
            bestDist = d;
            best = m;
        }
    }
    return best;
}

} // namespace

QRect PlaceStoredWindow(int ALeft, int ATop, int AWidth, int AHeight, const QRect& ADefault,
                        const QList<QRect>& AMonitors)
{
    if ((ALeft <= -1 && ATop <= -1 && AWidth <= -1 && AHeight <= -1) || AMonitors.isEmpty())
        return ADefault;
    const int width = AWidth > 0 ? AWidth : ADefault.width();
    const int height = AHeight > 0 ? AHeight : ADefault.height();
    const QRect m = NearestMonitor(QRect(ALeft, ATop, std::max(1, width), std::max(1, height)),
                                   AMonitors);
    const int mRight = m.left() + m.width();
    const int mBottom = m.top() + m.height();
    QRect r;
    r.setLeft(ALeft > m.left() && ALeft < mRight ? ALeft : m.left());
    r.setTop(ATop > m.top() && ATop < mBottom ? ATop : m.top());
    r.setWidth(width < m.width() ? width : m.width());
    r.setHeight(height < m.height() ? height : m.height());
    return r;
}

QRect CascadeWindowRect(const QRect& ARect, int AOthers, const QRect& AWorkArea)
{
    // About one title bar: each window's title stays visible above the next.
    constexpr int kStep = 32;
    if (AOthers <= 0)
        return ARect;
    QRect r = ARect;
    const int roomX = std::max(0, AWorkArea.right() - ARect.right());
    const int roomY = std::max(0, AWorkArea.bottom() - ARect.bottom());
    const int steps = std::max(1, std::min(roomX, roomY) / kStep);
    if (std::min(roomX, roomY) >= kStep) {
        const int n = (AOthers - 1) % steps + 1;
        r.translate(n * kStep, n * kStep);
    } else {
        // No room below and right: from the work area's corner, within what fits.
        const int fitX = std::max(0, AWorkArea.width() - ARect.width());
        const int fitY = std::max(0, AWorkArea.height() - ARect.height());
        const int span = std::max(1, std::min(fitX, fitY) / kStep + 1);
        const int n = AOthers % span;
        r.moveTopLeft(AWorkArea.topLeft() + QPoint(n * kStep, n * kStep));
    }
    return r;
}
