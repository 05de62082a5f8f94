#include "core/clock.h"

#include <QTimeZone>

#include <chrono>

namespace kestrum {

namespace {

thread_local TodayScope *openScope = nullptr;

} // namespace

std::optional<QDateTime> Clock::s_fixed;

QDateTime Clock::now()
{
    if (openScope)
        return openScope->now();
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

QByteArray Clock::zoneId()
{
    if (openScope)
        return openScope->zone();
    return QTimeZone::systemTimeZoneId();
}

TodayScope::TodayScope()
{
    if (openScope) {
        m_now = openScope->m_now;
        m_zone = openScope->m_zone;
        return;
    }
    m_now = Clock::now();
    m_zone = Clock::zoneId();
    m_outermost = true;
    openScope = this;
}

TodayScope::~TodayScope()
{
    if (m_outermost)
        openScope = nullptr;
}

TodayScope *TodayScope::current()
{
    return openScope;
}

std::shared_ptr<void> &TodayScope::kept(const void *database)
{
    if (m_keptFor != database) {
        m_kept.reset();
        m_keptFor = database;
    }
    return m_kept;
}

} // namespace kestrum
