#include "domain/account_figures.h"

#include "core/record_database.h"
#include "domain/schedule_terms.h"

namespace kestrum {

ShopToday::ShopToday(RecordDatabase &data)
    : m_data(data)
{
    const QDateTime today = todayDate();
    m_today = today.date();
    m_todayMs = today.toMSecsSinceEpoch();
    m_midnights.insert(m_today.toJulianDay(), m_todayMs);
    m_payments = ReferenceIndex::of(data, QStringLiteral("payments"), QStringLiteral("account"));
}

qint64 ShopToday::midnightMs(const QDate &date)
{
    const qint64 day = date.toJulianDay();
    auto found = m_midnights.constFind(day);
    if (found != m_midnights.cend())
        return *found;
    const qint64 ms = localMidnight(date).toMSecsSinceEpoch();
    m_midnights.insert(day, ms);
    return ms;
}

AccountFigures accountFigures(const Record &account, ShopToday &shop)
{
    ScheduleTerms terms = accountTerms(account);
    terms.paidTotal = shop.payments().sumOfAmounts(account.id);
    const QDate start = storedCalendarDate(account.value(QStringLiteral("start"))).value_or(shop.today());

    // Entries stepped by months fall due at a local midnight, and local
    // midnights keep the order of their dates, so those compare with today
    // as calendar dates; only entries stepped by elapsed time, and the one
    // entry whose lateness is counted, need the instant itself.
    const qint64 todayMs = shop.todayMs();
    const QDate &today = shop.today();
    const bool elapsedSteps = terms.step.elapsed;
    const qint64 startMs = elapsedSteps ? shop.midnightMs(start) : 0;

    struct Due {
        QDate date;     // entries at a local midnight
        qint64 ms = 0;  // entries stepped by elapsed time
        bool atMidnight = true;
    };
    const auto dueOf = [&](EntryKind kind, qint64 j) {
        Due due;
        if (kind != EntryKind::Installment) {
            due.date = start;
        } else if (elapsedSteps) {
            due.atMidnight = false;
            due.ms = startMs + j * terms.step.milliseconds;
        } else {
            due.date = addMonthsClamped(start, terms.step.months * j);
        }
        return due;
    };
    const auto isBeforeToday = [&](const Due &due) {
        return due.atMidnight ? due.date < today : due.ms < todayMs;
    };
    const auto instantOf = [&](const Due &due) { return due.atMidnight ? shop.midnightMs(due.date) : due.ms; };

    AccountFigures figures;
    figures.paidTotal = terms.paidTotal;
    bool lateFound = false;
    forEachScheduleEntry(terms, [&](EntryKind kind, qint64 j, double amount, double paid) {
        figures.totalPrice += amount;
        const double remaining = remainingOf(amount, paid);
        const bool settled = remaining < settledThreshold;
        const Due due = dueOf(kind, j);
        const bool before = isBeforeToday(due);
        if (before)
            figures.overdue += remaining;
        if (settled)
            return;
        if (before && !lateFound) {
            lateFound = true;
            figures.daysLate = (todayMs - instantOf(due)) / millisecondsPerDay;
        }
        if (!figures.hasNext) {
            figures.hasNext = true;
            figures.nextDueMs = instantOf(due);
            figures.nextRemaining = remaining;
        }
    });
    figures.balance = remainingOf(figures.totalPrice, figures.paidTotal);
    return figures;
}

} // namespace kestrum
