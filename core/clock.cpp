/*
 * Answers what time it is from three sources in turn: the scope open on the calling thread, the
 * fixed time, then the system. The fixed time and the listeners are shared by all threads, while
 * the open scope belongs to one. Setting or resetting the fixed time stores it first and then
 * calls the listeners, so they already read the new time.
 */
#include "core/clock.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrum {

namespace {

thread_local TodayScope *openScope = nullptr;

// Who hears of a test setting the clock, by key.
std::vector<std::pair<int, std::function<void()>>> &listeners()
{
    static std::vector<std::pair<int, std::function<void()>>> held;
    return held;
}

void tellListeners()
{
    // A listener told may remove others (a store let go by a page).
    std::vector<int> keys;
    for (const auto &[key, listener] : listeners())
        keys.push_back(key);
    for (int key : keys) {
        const auto found = std::find_if(listeners().begin(), listeners().end(),
                                        [key](const auto &held) { return held.first == key; });
        if (found != listeners().end()) {
            // A copy, because a listener that removes itself would otherwise destroy the function
            // while it runs.
            const std::function<void()> listener = found->second;
            listener();
        }
    }
}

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
    tellListeners();
}

void Clock::reset()
{
    s_fixed.reset();
    tellListeners();
}

int Clock::addListener(std::function<void()> listener)
{
    static int nextKey = 0;
    // Keys count up from 1 and are not reused, so an old key cannot remove a later listener.
    listeners().emplace_back(++nextKey, std::move(listener));
    return nextKey;
}

void Clock::removeListener(int key)
{
    std::erase_if(listeners(), [key](const auto &held) { return held.first == key; });
}

qint64 Clock::microsecondsSinceEpoch()
{
    // An open TodayScope is not consulted, so without a fixed time this keeps advancing while
    // now() stands still.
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
    // Both are read before openScope is set; afterwards Clock would hand back this scope's own
    // empty members.
    m_now = Clock::now();
    m_zone = Clock::zoneId();
    m_outermost = true;
    openScope = this;
}

TodayScope::~TodayScope()
{
    // A nested scope leaves the pointer alone, so the outer one stays in force.
    if (m_outermost)
        openScope = nullptr;
}

TodayScope *TodayScope::current()
{
    return openScope;
}

std::shared_ptr<void> &TodayScope::kept(const void *database)
{
    // Databases are told apart by address alone, and just one is remembered: asking for A, B and
    // then A again finds the slot empty.
    if (m_keptFor != database) {
        m_kept.reset();
        m_keptFor = database;
    }
    return m_kept;
}

} // namespace kestrum
