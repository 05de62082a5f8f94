// Runs a few pieces of blocking work at the same time on the thread pool,
// for work that is split to take less time than in one piece.
#pragma once

#include <functional>
#include <vector>

namespace kestrum {

// Runs every task, the first on the calling thread and the others on the
// application's thread pool, and returns once all have ended. A task not
// started yet when the caller waits for it runs on the caller's thread, so
// a caller that is itself a pool thread never waits for a free one.
void runSideBySide(const std::vector<std::function<void()>> &tasks);

} // namespace kestrum
