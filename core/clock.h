// The one source of "now" and "today" for the rules; tests set it.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class Clock {
public:
    // The current local date-time, or the fixed one a test has set; inside
    // a TodayScope, the one the scope was opened at.
    static QDateTime now();
    // Pins now to the given local date-time; nothing restores the real
    // clock.
    static void setFixed(const QDateTime &localNow);
    static void setFixedDate(const QDate &localDate) { setFixed(QDateTime(localDate, QTime(12, 0))); }
    static void reset();
    // Called after every setFixed and reset, until the returned key is
    // given to removeListener (a watch of the day looks again at once).
    static int addListener(std::function<void()> listener);
    static void removeListener(int key);
    // Microseconds since 1970 (UTC): the system clock's, or the fixed time's.
    static qint64 microsecondsSinceEpoch();
    // The system's time zone id; inside a TodayScope, the one it found.
    static QByteArray zoneId();

private:
    static std::optional<QDateTime> s_fixed;
};

// One "today" for a whole export, report or screen build. Values computed
// cell by cell each ask for now and the time zone; asking the system means
// a zone lookup (a file system walk) per cell, and a build that crossed
// midnight would mix two days. While a scope lives on a thread, Clock::now()
// and Clock::zoneId() on that thread give what they gave when it opened,
// and the rules may keep one view of the shop at that today for the scope
// (see keep()). Scopes nest; the outermost one settles the day. A scope is
// for work that reads the records; nothing may change them while it lives.
class TodayScope {
public:
    TodayScope();
    ~TodayScope();
    TodayScope(const TodayScope &) = delete;
    TodayScope &operator=(const TodayScope &) = delete;

    // The outermost scope open on this thread; nothing when none is.
    static TodayScope *current();

    const QDateTime &now() const { return m_now; }
    const QByteArray &zone() const { return m_zone; }

    // Something made once for the scope from one database (the rules keep
    // their view of the shop at today here); empty until someone sets it,
    // and emptied when another database is asked for.
    std::shared_ptr<void> &kept(const void *database);

private:
    QDateTime m_now;
    QByteArray m_zone;
    bool m_outermost = false;
    const void *m_keptFor = nullptr;
    std::shared_ptr<void> m_kept;
};

} // namespace kestrum
