#pragma once
// Plays the user of a modal window: waits (from the event loop the window runs) until a modal
// window of type T is shown, then runs the test's steps on it once. The returned handle ends
// the waiting when it goes (keep it for the duration of the call that shows the window).

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace tw::test {

using TModalWait = std::unique_ptr<QTimer>;

template <class T>
[[nodiscard]] TModalWait WhenModal(std::function<void(T*)> ASteps)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t, ASteps] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            t->stop();
            ASteps(w);
        }
    });
    t->start();
    return timer;
}

} // namespace tw::test
