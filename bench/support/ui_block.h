// How long the UI thread is kept from its events while work runs: a timer
// that should tick every few milliseconds notes the widest gap between two
// of its ticks, and the most CPU the thread spent between two of them.
#pragma once

#include "support/temp_store.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kestrum {

class UiWatch {
public:
    explicit UiWatch(int tickMs);

    // From now until finish (or the end of the watch), in milliseconds.
    void start();
    void finish();
    double longestStallMs() const { return m_longestStallMs; }
    double longestBusyMs() const { return m_longestBusyMs; }

private:
    void tick();

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    double m_longestStallMs = 0;
    double m_longestBusyMs = 0;
};

// Runs the task to its end (rethrowing what it threw) and gives the longest
// stretch, in milliseconds, that the event loop went without serving the
// timer of the tick.
double longestUiBlockMs(QCoro::Task<> task, int tickMs);

template<typename T>
double longestUiBlockMs(QCoro::Task<T> task, int tickMs)
{
    auto drop = [](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); };
    return longestUiBlockMs(drop(std::move(task)), tickMs);
}

} // namespace kestrum
