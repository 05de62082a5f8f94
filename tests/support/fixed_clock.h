// Pins the program's clock for one test and restores it afterwards.
#pragma once

#include "core/clock.h"

namespace kestrum {

class FixedClock {
public:
    explicit FixedClock(const QDateTime &localNow) { Clock::setFixed(localNow); }
    explicit FixedClock(const QDate &localDate) { Clock::setFixedDate(localDate); }
    ~FixedClock() { Clock::reset(); }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;
};

// Switches the process to another time zone (tests run with TZ=UTC).
void useTimeZone(const char *zone);

} // namespace kestrum
