/*
 * Queues all tasks but the first, runs that one here, then waits for the rest.
 */
#include "core/side_by_side.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrum {

void runSideBySide(const std::vector<std::function<void()>> &tasks)
{
    std::vector<QFuture<void>> others;
    others.reserve(tasks.size());
    // With a single task, t starts at 1 and nothing is queued.
    for (size_t t = 1; t < tasks.size(); ++t)
        others.push_back(QtConcurrent::run(tasks[t]));
    if (!tasks.empty())
        tasks.front()();
    for (QFuture<void> &other : others)
        other.waitForFinished();
}

} // namespace kestrum
