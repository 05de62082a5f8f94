/*
 * Sets TZ for the whole process and has the C library reread it.
 */
#include "support/fixed_clock.h"

#include <QtGlobal>

#include <ctime>

namespace kestrum {

void useTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace kestrum
