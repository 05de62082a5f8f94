/*
 * Times the gaps between the ticks of a repeating timer, each tick closing one interval, keeping
 * the larger wall and CPU figures and opening the next.
 */
#include "support/ui_block.h"

#include "support/fresh_process.h"

#include <algorithm>

namespace kestrum {

UiWatch::UiWatch(int tickMs)
{
    m_ticker.setInterval(tickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
}

void UiWatch::start()
{
    m_ticker.start();
    m_sinceTick.start();
    m_cpuAtTick = threadCpuMs();
}

void UiWatch::finish()
{
    m_ticker.stop();
    // Closes the interval still open, so a block after the last tick counts too.
    tick();
}

void UiWatch::tick()
{
    // The normal wait is included: an idle loop with a 5 ms tick reports about 5, not 0.
    m_longestStallMs = std::max(m_longestStallMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
    m_sinceTick.restart();
    const double cpu = threadCpuMs();
    m_longestBusyMs = std::max(m_longestBusyMs, cpu - m_cpuAtTick);
    m_cpuAtTick = cpu;
}

double longestUiBlockMs(QCoro::Task<> task, int tickMs)
{
    UiWatch watch(tickMs);
    watch.start();
    const std::exception_ptr failure = runTask(std::move(task));
    watch.finish();
    if (failure)
        std::rethrow_exception(failure);
    return watch.longestStallMs();
}

} // namespace kestrum
