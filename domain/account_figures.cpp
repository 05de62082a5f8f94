#include "domain/account_figures.h"

#include "core/clock.h"
#include "core/local_midnight.h"
#include "core/record_database.h"
#include "domain/installment_schedule.h"

#include <mutex>

namespace kestrum {

namespace {

// A database's kept terms of the accounts, at the accounts table's
// revision, and the paid totals that go with them and one payments index.
// Checked under the lock; handed out shared.
struct KeptAccounts {
    std::mutex mutex;
    quint64 revision = 0;
    std::shared_ptr<const std::vector<ShopAccounts::Entry>> entries;
    std::shared_ptr<const PaymentIndex> payments;
    std::shared_ptr<const std::vector<double>> paidTotals;
};

ShopAccounts::Entry entryOf(const Record &account)
{
    const AccountReading reading = readAccount(account);
    ShopAccounts::Entry entry;
    entry.active = reading.active;
    entry.terms = reading.terms;
    if (reading.start)
        entry.start = parseStoredCalendarDay(*reading.start);
    return entry;
}

// Local midnights already looked up, shared by every view of a database:
// each save of a payment would otherwise look the same thousands of days up
// again in the zone rules. They hold for one zone and one today, today's midnight among them
// (every card, list and status chip starts from it), and are dropped when
// the zone or today differ from when they were looked up.
struct KeptMidnights {
    std::mutex mutex;
    QDate today;
    qint64 todayMs = 0;
    QByteArray zone;
    QHash<qint64, qint64> midnights;
};

} // namespace

std::shared_ptr<const ShopAccounts> ShopAccounts::of(RecordDatabase &data)
{
    const RecordTable &table = data.table(QStringLiteral("accounts"));
    // The terms need no payment: they are read before the payments index
    // is asked for, so the two can be made at the same time.
    KeptAccounts &kept = data.derived<KeptAccounts>();
    std::shared_ptr<const std::vector<Entry>> entries;
    {
        std::lock_guard lock(kept.mutex);
        if (!kept.entries || kept.revision != table.revision()) {
            auto made = std::make_shared<std::vector<Entry>>();
            made->reserve(size_t(table.size()));
            for (const RecordPtr &account : table.all()) {
                made->push_back(entryOf(*account));
                made->back().account = account;
            }
            kept.entries = std::move(made);
            kept.revision = table.revision();
            kept.paidTotals.reset();
        }
        entries = kept.entries;
    }
    const auto payments = PaymentIndex::of(data);

    std::lock_guard lock(kept.mutex);
    if (kept.entries != entries) {
        // Newer terms were kept meanwhile (the accounts changed while the
        // payments index was made): these go with these payments only.
        auto paid = std::make_shared<std::vector<double>>();
        paid->reserve(entries->size());
        for (const Entry &entry : *entries)
            paid->push_back(payments->paidTotal(entry.account->id));
        auto made = std::make_shared<ShopAccounts>();
        made->m_entries = std::move(entries);
        made->m_paidTotals = std::move(paid);
        return made;
    }
    if (kept.paidTotals && kept.payments != payments && payments->extends() == kept.payments.get()) {
        // Payments were only added: the totals of the accounts they name
        // are read again, every other one stays.
        auto paid = std::make_shared<std::vector<double>>(*kept.paidTotals);
        const QStringList &changed = payments->accountsChanged();
        const std::vector<Entry> &entries = *kept.entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (changed.contains(entries[i].account->id))
                (*paid)[i] = payments->paidTotal(entries[i].account->id);
        }
        kept.paidTotals = std::move(paid);
        kept.payments = payments;
    }
    if (!kept.paidTotals || kept.payments != payments) {
        auto paid = std::make_shared<std::vector<double>>();
        paid->reserve(kept.entries->size());
        for (const Entry &entry : *kept.entries)
            paid->push_back(payments->paidTotal(entry.account->id));
        kept.paidTotals = std::move(paid);
        kept.payments = payments;
    }
    auto made = std::make_shared<ShopAccounts>();
    made->m_entries = kept.entries;
    made->m_paidTotals = kept.paidTotals;
    return made;
}

ShopToday::ShopToday(RecordDatabase &data)
    : m_data(data)
{
    const QDate today = Clock::now().date();
    const QByteArray zone = Clock::zoneId();
    {
        KeptMidnights &kept = data.derived<KeptMidnights>();
        std::lock_guard lock(kept.mutex);
        if (kept.today != today || kept.zone != zone || kept.midnights.isEmpty()) {
            // The first view of a new day or zone has the C library read
            // the zone rules again; every later one of that day and zone
            // reads the midnights looked up in them.
            kept.midnights.clear();
            kept.today = today;
            reloadZoneRules();
            kept.todayMs = localMidnightMs(today);
            kept.zone = zone;
            kept.midnights.insert(CalendarDay::of(today).key(), kept.todayMs);
        }
        m_todayMs = kept.todayMs;
    }
    m_today = CalendarDay::of(today);
    m_midnights.insert(m_today.key(), m_todayMs);
    m_zone = zone;
    m_payments = PaymentIndex::of(data);
}

TodayKey ShopToday::todayKey() const
{
    return {m_today, m_todayMs, m_zone};
}

qint64 ShopToday::midnightMs(const CalendarDay &day)
{
    const qint64 key = day.key();
    auto found = m_midnights.constFind(key);
    if (found != m_midnights.cend())
        return *found;
    KeptMidnights &kept = m_data.derived<KeptMidnights>();
    {
        std::lock_guard lock(kept.mutex);
        if (kept.todayMs == m_todayMs && kept.zone == m_zone) {
            if (const auto shared = kept.midnights.constFind(key); shared != kept.midnights.cend()) {
                m_midnights.insert(key, *shared);
                return *shared;
            }
        }
    }
    const qint64 ms = localMidnightMs(day.toDate());
    m_midnights.insert(key, ms);
    std::lock_guard lock(kept.mutex);
    if (kept.todayMs == m_todayMs && kept.zone == m_zone)
        kept.midnights.insert(key, ms);
    return ms;
}

CalendarDay ShopToday::dayOf(qint64 ms)
{
    // A first guess from the distance to today's midnight, then a step or
    // two to the day whose midnight and the next one enclose the instant.
    qint64 days = (ms - m_todayMs) / millisecondsPerDay;
    if (ms < m_todayMs && (ms - m_todayMs) % millisecondsPerDay != 0)
        --days;
    QDate day = m_today.toDate().addDays(days);
    for (int step = 0; step < 4 && day.isValid(); ++step) {
        if (midnightMs(CalendarDay::of(day)) > ms) {
            day = day.addDays(-1);
        } else if (const QDate next = day.addDays(1); next.isValid() && midnightMs(CalendarDay::of(next)) <= ms) {
            day = next;
        } else {
            return CalendarDay::of(day);
        }
    }
    // A zone whose days are far from 24 hours long: asked directly.
    return CalendarDay::of(QDateTime::fromMSecsSinceEpoch(ms).date());
}

AccountFigures ShopToday::figuresOf(const ShopAccounts::Entry &entry, double paidTotal)
{
    ScheduleTerms terms = entry.terms;
    terms.paidTotal = paidTotal;
    // A missing or unreadable start counts from today.
    const CalendarDay start = entry.start.value_or(m_today);

    // Entries stepped by months fall due at a local midnight, and local
    // midnights keep the order of their days, so those compare with today
    // as calendar days; only entries stepped by elapsed time, and the
    // entries whose instant is reported, need the instant itself.
    const bool elapsedSteps = terms.step.elapsed;
    const qint64 startMs = elapsedSteps ? midnightMs(start) : 0;

    struct Due {
        CalendarDay day;   // entries at a local midnight
        qint64 ms = 0;     // entries stepped by elapsed time
        bool atMidnight = true;
    };
    const auto dueOf = [&](EntryKind kind, qint64 j) {
        Due due;
        if (kind != EntryKind::Installment) {
            due.day = start;
        } else if (elapsedSteps) {
            due.atMidnight = false;
            due.ms = startMs + j * terms.step.milliseconds;
        } else {
            due.day = addMonthsClamped(start, terms.step.months * j);
        }
        return due;
    };
    const auto instantOf = [&](const Due &due) { return due.atMidnight ? midnightMs(due.day) : due.ms; };

    AccountFigures figures;
    figures.paidTotal = terms.paidTotal;
    bool lateFound = false;
    // Due dates never decrease along the schedule: once an entry is not
    // before today, no later one is, and after the next entry is found
    // only the amounts still count (towards the total price).
    bool pastToday = false;
    forEachScheduleEntry(terms, [&](EntryKind kind, qint64 j, double amount, double paid) {
        figures.totalPrice += amount;
        if (pastToday && figures.hasNext)
            return;
        const double remaining = remainingOf(amount, paid);
        const bool settled = remaining < settledThreshold;
        if (pastToday && settled)
            return;
        const Due due = dueOf(kind, j);
        const bool before = !pastToday && (due.atMidnight ? due.day < m_today : due.ms < m_todayMs);
        if (before)
            figures.overdue += remaining;
        else
            pastToday = true;
        if (settled)
            return;
        if (before && !lateFound) {
            lateFound = true;
            figures.daysLate = (m_todayMs - instantOf(due)) / millisecondsPerDay;
        }
        if (!figures.hasNext) {
            figures.hasNext = true;
            figures.nextAtMidnight = due.atMidnight;
            figures.nextDueDay = due.day;
            figures.nextDueInstant = due.ms;
            figures.nextRemaining = remaining;
        }
    });
    figures.balance = remainingOf(figures.totalPrice, figures.paidTotal);
    return figures;
}

AccountFigures accountFigures(const Record &account, ShopToday &shop)
{
    return shop.figuresOf(entryOf(account), shop.payments().paidTotal(account.id));
}

std::optional<AccountFigures> activeAccountFigures(const Record &account, ShopToday &shop)
{
    const ShopAccounts::Entry entry = entryOf(account);
    if (!entry.active)
        return std::nullopt;
    return shop.figuresOf(entry, shop.payments().paidTotal(account.id));
}

} // namespace kestrum
