#include "support/ui_block.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace kestrum {

double longestUiBlockMs(QCoro::Task<> task, int tickMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 widestGap = 0;
    QTimer ticker;
    ticker.setInterval(tickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        widestGap = std::max(widestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    const std::exception_ptr failure = runTask(std::move(task));
    ticker.stop();
    if (failure)
        std::rethrow_exception(failure);
    widestGap = std::max(widestGap, clock.nsecsElapsed() - lastTick);
    return double(widestGap) / 1e6;
}

} // namespace kestrum
