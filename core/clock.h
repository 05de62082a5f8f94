// The one source of "now" and "today" for the rules; tests set it.
#pragma once

#include <QDate>
#include <QDateTime>

#include <optional>

namespace kestrum {

class Clock {
public:
    // The current local date-time, or the fixed one a test has set.
    static QDateTime now();
    // Pins now to the given local date-time; nothing restores the real
    // clock.
    static void setFixed(const QDateTime &localNow);
    static void setFixedDate(const QDate &localDate) { setFixed(QDateTime(localDate, QTime(12, 0))); }
    static void reset();
    // Microseconds since 1970 (UTC): the system clock's, or the fixed time's.
    static qint64 microsecondsSinceEpoch();

private:
    static std::optional<QDateTime> s_fixed;
};

} // namespace kestrum
