/*
 * Passes each mark to one process-wide listener held in an atomic pointer.
 */
#include "core/start_up_marks.h"

#include <atomic>

namespace kestrum {

namespace {

std::atomic<StartUpMarkListener> listener{nullptr};

} // namespace

void setStartUpMarkListener(StartUpMarkListener installed)
{
    listener.store(installed, std::memory_order_release);
}

void markStartUp(const char *step, const QString &detail)
{
    // One load serves both check and call, so a concurrent reset cannot null the pointer between
    // them.
    if (const StartUpMarkListener current = listener.load(std::memory_order_acquire))
        current(step, detail);
}

} // namespace kestrum
