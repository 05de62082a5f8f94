// Local midnights read from the zone rules the C library holds in memory.
// QDateTime asks mktime, which checks the zone file on the disk on every
// call; a pass over a shop's accounts needs the midnights of hundreds of
// days.
#pragma once

#include <QDate>

namespace kestrum {

// Reads the system's zone rules again, as every mktime does; the
// midnights below follow the rules last read.
void reloadZoneRules();

// The instant the local day starts, in milliseconds since 1970: the same as
// localMidnight(date).toMSecsSinceEpoch().
qint64 localMidnightMs(const QDate &date);

} // namespace kestrum
