#include "core/local_midnight.h"

#include "core/record.h"

#include <ctime>
#include <optional>

namespace kestrum {

namespace {

constexpr qint64 secondsPerDay = 24 * 60 * 60;
constexpr qint64 unixEpochJulianDay = 2440588;

// Offsets from UTC lie between -12 and +14 hours, so the other instant
// showing the same local time, were there one, lies within 26 hours.
constexpr qint64 ambiguityReach = 26 * 60 * 60;

std::optional<long> offsetAt(qint64 seconds, std::tm *local = nullptr)
{
    const std::time_t at = std::time_t(seconds);
    std::tm parts{};
    if (!localtime_r(&at, &parts))
        return std::nullopt;
    if (local)
        *local = parts;
    return parts.tm_gmtoff;
}

bool isMidnightOf(const std::tm &local, const QDate &date)
{
    return local.tm_year + 1900 == date.year() && local.tm_mon + 1 == date.month() && local.tm_mday == date.day()
        && local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
}

} // namespace

void reloadZoneRules()
{
    tzset();
}

qint64 localMidnightMs(const QDate &date)
{
    const qint64 utcMidnight = (date.toJulianDay() - unixEpochJulianDay) * secondsPerDay;
    std::tm local{};
    if (const std::optional<long> offset = offsetAt(utcMidnight)) {
        const qint64 midnight = utcMidnight - *offset;
        // The offset must be the same from a day before to a day after, so
        // that midnight is neither skipped nor shown twice there: no zone
        // has changed its offset twice within two days, so equal offsets
        // at both ends mean no change in between. Near a change, the slow
        // way settles which instant starts the day.
        if (offsetAt(midnight, &local) == offset && isMidnightOf(local, date)
            && offsetAt(midnight - ambiguityReach) == offset && offsetAt(midnight + ambiguityReach) == offset)
            return midnight * 1000;
    }
    return localMidnight(date).toMSecsSinceEpoch();
}

} // namespace kestrum
