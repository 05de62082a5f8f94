// The figures of an account that the shop-wide views need (balance,
// overdue amount, days late, the next entry), computed from the same walk
// over the schedule as InstallmentSchedule but on plain numbers: the
// dashboard and the reports go over every account of the shop and must not
// make a local date-time for every due date.
#pragma once

#include "core/record.h"
#include "domain/payment_index.h"
#include "domain/schedule_terms.h"

#include <QDate>
#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>

namespace kestrum {

class RecordDatabase;
class RecordTable;

// Every account's terms as the rules read them, with its paid total, in
// table order. Reading them means touching every account record and
// looking its payments up; the result depends on nothing but the stored
// records, so it is kept while the accounts table and the payments index
// are unchanged (their revisions say so) and made anew after any change.
// Nothing in it depends on today or the time zone.
class ShopAccounts {
public:
    struct Entry {
        RecordPtr account;
        bool active = false;
        ScheduleTerms terms; // paid total aside
        // The stored start day; none when missing or unreadable.
        std::optional<CalendarDay> start;
    };

    static std::shared_ptr<const ShopAccounts> of(RecordDatabase &data);

    size_t size() const { return m_entries->size(); }
    const Entry &entry(size_t i) const { return (*m_entries)[i]; }
    double paidTotal(size_t i) const { return (*m_paidTotals)[i]; }
    // Made from the same accounts table and payments (revision for revision).
    bool sameAs(const ShopAccounts &other) const
    {
        return m_entries == other.m_entries && m_paidTotals == other.m_paidTotals;
    }

private:
    std::shared_ptr<const std::vector<Entry>> m_entries;
    std::shared_ptr<const std::vector<double>> m_paidTotals;
};

struct AccountFigures {
    double totalPrice = 0;
    double paidTotal = 0;
    double balance = 0;
    // What remains of the entries due before today.
    double overdue = 0;
    qint64 daysLate = 0;
    bool hasNext = false;
    // When the next unsettled entry falls due: a local midnight (most
    // entries; its instant is looked up only when asked, see
    // ShopToday::nextDueMs) or an instant stepped by elapsed time.
    bool nextAtMidnight = true;
    CalendarDay nextDueDay;
    qint64 nextDueInstant = 0;
    double nextRemaining = 0;
};

// What a view's figures depend on besides the stored records: today, the
// instant of its local midnight and the time zone.
struct TodayKey {
    CalendarDay today;
    qint64 todayMs = 0;
    QByteArray zone;
    bool operator==(const TodayKey &) const = default;
};

// The shop as one view sees it: today, the payments grouped by account,
// every account's terms and the local midnights already looked up. Made
// for one call of a card, list or report and dropped, so nothing that
// depends on the day or the time zone outlives the call.
class ShopToday {
public:
    explicit ShopToday(RecordDatabase &data);

    RecordDatabase &data() const { return m_data; }
    const CalendarDay &today() const { return m_today; }
    qint64 todayMs() const { return m_todayMs; }
    const PaymentIndex &payments() const { return *m_payments; }
    // The same for another view when today, its midnight and the zone are.
    TodayKey todayKey() const;
    // The accounts with their paid totals, as forEachActiveAccount goes over
    // them.
    const std::shared_ptr<const ShopAccounts> &accounts()
    {
        if (!m_accounts)
            m_accounts = ShopAccounts::of(m_data);
        return m_accounts;
    }
    // The figures of the account at position i of accounts(), with its
    // kept terms and paid total: a view that goes over the accounts in
    // table order need not read each record again.
    AccountFigures figuresAt(size_t i)
    {
        const ShopAccounts &shopAccounts = *accounts();
        return figuresOf(shopAccounts.entry(i), shopAccounts.paidTotal(i));
    }
    // Local midnight of the day as milliseconds since the epoch, the
    // instant that localMidnight gives.
    qint64 midnightMs(const CalendarDay &day);
    // The local day of an instant, as QDateTime::fromMSecsSinceEpoch(ms)
    // .date() gives it, found between the local midnights kept here: that
    // conversion asks the C library for the zone on every call.
    CalendarDay dayOf(qint64 ms);
    // The day the figures' next entry falls due.
    CalendarDay nextDueDay(const AccountFigures &figures)
    {
        return figures.nextAtMidnight ? figures.nextDueDay : dayOf(figures.nextDueInstant);
    }
    // The instant the figures' next entry falls due.
    qint64 nextDueMs(const AccountFigures &figures)
    {
        return figures.nextAtMidnight ? midnightMs(figures.nextDueDay) : figures.nextDueInstant;
    }

    // Calls visit(account record, figures) for every active account, in
    // table order.
    template <class Visit>
    void forEachActiveAccount(Visit &&visit);
    // The same with each account's position in its table first.
    template <class Visit>
    void forEachActiveAccountAt(Visit &&visit);

private:
    AccountFigures figuresOf(const ShopAccounts::Entry &entry, double paidTotal);
    friend AccountFigures accountFigures(const Record &account, ShopToday &shop);
    friend std::optional<AccountFigures> activeAccountFigures(const Record &account, ShopToday &shop);

    RecordDatabase &m_data;
    CalendarDay m_today;
    qint64 m_todayMs = 0;
    std::shared_ptr<const PaymentIndex> m_payments;
    std::shared_ptr<const ShopAccounts> m_accounts;
    QHash<qint64, qint64> m_midnights;
    QByteArray m_zone;
};

template <class Visit>
void ShopToday::forEachActiveAccountAt(Visit &&visit)
{
    const ShopAccounts &accounts = *this->accounts();
    for (size_t i = 0; i < accounts.size(); ++i) {
        const ShopAccounts::Entry &entry = accounts.entry(i);
        if (entry.active)
            visit(i, entry.account, figuresOf(entry, accounts.paidTotal(i)));
    }
}

template <class Visit>
void ShopToday::forEachActiveAccount(Visit &&visit)
{
    forEachActiveAccountAt([&](size_t, const RecordPtr &account, const AccountFigures &figures) {
        visit(account, figures);
    });
}

// Equal to what accountSchedule gives for the account, read at today.
AccountFigures accountFigures(const Record &account, ShopToday &shop);
// The same for an active account (isActiveAccount); nothing for any other.
std::optional<AccountFigures> activeAccountFigures(const Record &account, ShopToday &shop);

} // namespace kestrum
