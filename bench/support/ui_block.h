// How long the UI thread is kept from its events while a task runs: a timer
// that should tick every few milliseconds notes the widest gap between two
// of its ticks.
#pragma once

#include "support/temp_store.h"

namespace kestrum {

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
