#include "core/clock.h"

#include <chrono>

namespace kestrum {

std::optional<QDateTime> Clock::s_fixed;

QDateTime Clock::now()
{
    return s_fixed ? *s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &localNow)
{
    s_fixed = localNow;
}

void Clock::reset()
{
    s_fixed.reset();
}

qint64 Clock::microsecondsSinceEpoch()
{
    if (s_fixed)
        return s_fixed->toMSecsSinceEpoch() * 1000;
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kestrum
