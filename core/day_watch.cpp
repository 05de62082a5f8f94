#include "core/day_watch.h"

#include "core/clock.h"

#include <algorithm>

namespace kestrum {

DayWatch::DayWatch(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        check();
        arm();
    });
}

DayWatch::~DayWatch()
{
    Clock::removeListener(m_clockListener);
}

void DayWatch::start()
{
    m_day = Clock::now().date();
    // A test that moves the clock past midnight is answered at once.
    if (m_clockListener < 0)
        m_clockListener = Clock::addListener([this] { check(); });
    arm();
}

void DayWatch::check()
{
    const QDate today = Clock::now().date();
    if (!m_day.isValid() || today == m_day)
        return;
    m_day = today;
    Q_EMIT dayChanged();
}

void DayWatch::arm()
{
    // Half a second past midnight, so that the clock read then is in the
    // new day; never more than a minute ahead.
    const QDateTime now = Clock::now();
    const qint64 toMidnight = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0))) + 500;
    m_timer.start(int(std::clamp<qint64>(toMidnight, 500, 60'000)));
}

} // namespace kestrum
