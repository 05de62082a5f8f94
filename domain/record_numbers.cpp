/*
 * Makes stored numbers fit to be summed and rounded, with no NaN, infinity or out-of-range cast
 * getting through.
 */
#include "domain/record_numbers.h"

#include "core/record.h"

#include <cmath>
#include <limits>

namespace kestrum {

double usableNumber(double value)
{
    constexpr double largest = 1e300;
    if (!std::isfinite(value) || value > largest || value < -largest)
        return 0;
    return value;
}

double recordNumber(const Record &record, const QString &key)
{
    return usableNumber(record.numberValue(key));
}

qint64 roundHalfAway(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    constexpr double limit = 9.2e18; // inside qint64, whatever the rounding of the constant
    // Converting a double outside qint64 is undefined, so such values, infinities included, stop
    // at the limits before the cast.
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

} // namespace kestrum
