#include "domain/dashboard.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/payment_index.h"
#include "core/containers/record_blocks.h"
#include "domain/schedule_terms.h"

#include <algorithm>
#include <mutex>

namespace kestrum {

namespace {

// What one account gives the dashboard; all zero for an account that is
// not active.
struct AccountShare {
    bool active = false;
    double balance = 0;
    double overdue = 0;
    qint64 daysLate = 0;
    bool dueSoon = false;
};

// The week ahead as the list reads it.
struct WeekAhead {
    explicit WeekAhead(const ShopToday &shop)
        : today(shop.today()),
          // The horizon lies within an hour of the midnight seven days
          // ahead, so a next entry due at a midnight before today or more
          // than eight days ahead is decided without looking its instant up.
          eightDaysAhead(CalendarDay::of(today.toDate().addDays(8))),
          todayMs(shop.todayMs()),
          horizonMs(todayMs + 7 * millisecondsPerDay)
    {
    }

    bool holds(const AccountFigures &figures, ShopToday &shop) const
    {
        if (!figures.hasNext)
            return false;
        if (figures.nextAtMidnight && (figures.nextDueDay < today || figures.nextDueDay > eightDaysAhead))
            return false;
        const qint64 dueMs = shop.nextDueMs(figures);
        return dueMs >= todayMs && dueMs <= horizonMs;
    }

    CalendarDay today;
    CalendarDay eightDaysAhead;
    qint64 todayMs;
    qint64 horizonMs;
};

AccountShare shareOf(const AccountFigures &figures, ShopToday &shop, const WeekAhead &week)
{
    return {true, figures.balance, figures.overdue, figures.daysLate, week.holds(figures, shop)};
}

// Every account's share of the dashboard of one database, by position in
// its accounts table, and the cards and lists made from them. Saving a
// payment, an account or a few of them changes the shares of the accounts
// they name only: the tables' changes since the last reading say which,
// and only those are worked out again. Anything else (a table read anew,
// more changes than a table keeps, today, its midnight or the time zone
// differing) makes every share again. Sums are added again from
// the shares in table order, so they equal a pass over the whole shop.
class KeptDashboard {
public:
    void update(RecordDatabase &data);

    qint64 activeCount() const { return m_activeCount; }
    double toCollect() const { return m_toCollect; }
    double overdue() const { return m_overdue; }
    std::vector<RecordPtr> overdueAccounts() const { return recordsAt(m_lateRecords); }
    std::vector<RecordPtr> dueInNextWeek() const { return recordsAt(m_soonRecords); }

private:
    void makeAll(RecordDatabase &data, ShopToday &shop);
    bool follow(RecordDatabase &data, ShopToday &shop);
    void setShare(size_t position, const AccountShare &share);
    void addSums();
    void makeLists();
    // Most days late first, then table order: the order of a stable sort
    // of the accounts in table order on days late.
    bool lateBefore(int position, qint64 days, int other) const
    {
        return m_daysLate[size_t(other)] > days || (m_daysLate[size_t(other)] == days && other < position);
    }
    void takeOutOfLists(int position);
    void putIntoLists(int position);
    std::vector<RecordPtr> recordsAt(const std::vector<Record *> &listed) const
    {
        std::vector<RecordPtr> records;
        records.reserve(listed.size());
        for (Record *record : listed)
            records.emplace_back(m_records, record);
        return records;
    }

    quint64 m_accountsRevision = 0;
    quint64 m_paymentsRevision = 0;
    TodayKey m_today;
    bool m_made = false;
    // The account records by position, as the lists hand them out. A
    // list's records share the ownership of the whole (aliasing pointers):
    // handing out a list of thousands of accounts then counts one owner up
    // and down instead of touching every record's own count, scattered over
    // the memory of a large shop, and the records stay alive while the list
    // is held, whatever is saved or removed meanwhile.
    std::shared_ptr<const RecordBlocks> m_records;

    // By position in the accounts table.
    std::vector<char> m_active;
    std::vector<double> m_balances;
    std::vector<double> m_overdues;
    std::vector<qint64> m_daysLate;
    std::vector<char> m_dueSoon;

    qint64 m_activeCount = 0;
    double m_toCollect = 0;
    double m_overdue = 0;
    // The lists as positions, and their records beside them (owned by
    // m_records): a long list is handed out without looking each record up
    // by position all over a large shop's memory.
    std::vector<int> m_late; // in the overdue list's order
    std::vector<Record *> m_lateRecords;
    std::vector<int> m_soon; // in table order
    std::vector<Record *> m_soonRecords;
};

void KeptDashboard::update(RecordDatabase &data)
{
    ShopToday shop(data);
    const RecordTable &accounts = data.table(QStringLiteral("accounts"));
    const RecordTable &payments = data.table(QStringLiteral("payments"));
    const TodayKey today = shop.todayKey();
    if (!m_made || m_today != today || !follow(data, shop))
        makeAll(data, shop);
    m_accountsRevision = accounts.revision();
    m_paymentsRevision = payments.revision();
    m_today = today;
    m_made = true;
    // Both tables keep their changes from now on.
    (void)accounts.changesSince(m_accountsRevision);
    (void)payments.changesSince(m_paymentsRevision);
}

void KeptDashboard::makeAll(RecordDatabase &data, ShopToday &shop)
{
    const std::vector<RecordPtr> &accounts = data.table(QStringLiteral("accounts")).all();
    m_records = std::make_shared<const RecordBlocks>(accounts);
    const size_t count = accounts.size();
    m_active.assign(count, 0);
    m_balances.assign(count, 0.0);
    m_overdues.assign(count, 0.0);
    m_daysLate.assign(count, 0);
    m_dueSoon.assign(count, 0);
    const WeekAhead week(shop);
    shop.forEachActiveAccountAt([&](size_t position, const RecordPtr &, const AccountFigures &figures) {
        setShare(position, shareOf(figures, shop, week));
    });
    m_activeCount = 0;
    for (const char active : m_active)
        m_activeCount += active;
    addSums();
    makeLists();
}

bool KeptDashboard::follow(RecordDatabase &data, ShopToday &shop)
{
    const RecordTable &accounts = data.table(QStringLiteral("accounts"));
    const RecordTable &payments = data.table(QStringLiteral("payments"));
    const auto accountChanges = accounts.changesSince(m_accountsRevision);
    const auto paymentChanges = payments.changesSince(m_paymentsRevision);
    if (!accountChanges || !paymentChanges)
        return false;
    if (accountChanges->empty() && paymentChanges->empty())
        return true;

    // The accounts whose share may differ, by position; removals move the
    // accounts after them up, and the lists are made again.
    std::vector<int> changed;
    bool moved = false;
    for (const TableChange &change : *accountChanges) {
        const int position = change.position;
        if (!change.after) {
            m_activeCount -= m_active[size_t(position)];
            m_active.erase(m_active.begin() + position);
            m_balances.erase(m_balances.begin() + position);
            m_overdues.erase(m_overdues.begin() + position);
            m_daysLate.erase(m_daysLate.begin() + position);
            m_dueSoon.erase(m_dueSoon.begin() + position);
            std::erase(changed, position);
            for (int &other : changed) {
                if (other > position)
                    --other;
            }
            moved = true;
            continue;
        }
        if (!moved) {
            auto records = std::make_shared<RecordBlocks>(*m_records);
            records->set(size_t(position), change.after);
            m_records = std::move(records);
        }
        if (!change.before) {
            m_active.push_back(0);
            m_balances.push_back(0.0);
            m_overdues.push_back(0.0);
            m_daysLate.push_back(0);
            m_dueSoon.push_back(0);
        }
        changed.push_back(position);
    }
    if (m_active.size() != accounts.all().size())
        return false;
    if (moved)
        m_records = std::make_shared<const RecordBlocks>(accounts.all());
    for (const TableChange &change : *paymentChanges) {
        // A payment changed in place and put again leaves no trace of the
        // account it named before.
        if (change.before && change.before == change.after)
            return false;
        for (const RecordPtr &payment : {change.before, change.after}) {
            if (!payment)
                continue;
            // Ids are texts: only a text names an account.
            const Value *reference = payment->values.find(QStringLiteral("account"));
            if (!reference || !reference->isText())
                continue;
            if (const int position = accounts.positionOf(reference->text()); position >= 0)
                changed.push_back(position);
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

    const WeekAhead week(shop);
    for (const int position : changed) {
        const RecordPtr &account = accounts.all()[size_t(position)];
        AccountShare share;
        if (const std::optional<AccountFigures> figures = activeAccountFigures(*account, shop))
            share = shareOf(*figures, shop, week);
        m_activeCount += qint64(share.active) - m_active[size_t(position)];
        if (!moved)
            takeOutOfLists(position);
        setShare(size_t(position), share);
        if (!moved)
            putIntoLists(position);
    }
    addSums();
    if (moved)
        makeLists();
    return true;
}

void KeptDashboard::setShare(size_t position, const AccountShare &share)
{
    m_active[position] = share.active;
    m_balances[position] = share.balance;
    m_overdues[position] = share.overdue;
    m_daysLate[position] = share.daysLate;
    m_dueSoon[position] = share.dueSoon;
}

void KeptDashboard::addSums()
{
    // From 0 in table order; an account that is not active adds 0, which
    // leaves a sum of amounts that are never below 0 as it was.
    double toCollect = 0;
    double overdue = 0;
    for (size_t i = 0; i < m_balances.size(); ++i) {
        toCollect += m_balances[i];
        overdue += m_overdues[i];
    }
    m_toCollect = toCollect;
    m_overdue = overdue;
}

void KeptDashboard::makeLists()
{
    m_late.clear();
    m_lateRecords.clear();
    m_soon.clear();
    m_soonRecords.clear();
    std::vector<std::pair<qint64, int>> late;
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (m_daysLate[i] > 0)
            late.emplace_back(m_daysLate[i], int(i));
        if (m_dueSoon[i]) {
            m_soon.push_back(int(i));
            m_soonRecords.push_back((*m_records)[i].get());
        }
    }
    std::stable_sort(late.begin(), late.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    m_late.reserve(late.size());
    m_lateRecords.reserve(late.size());
    for (const auto &[days, position] : late) {
        m_late.push_back(position);
        m_lateRecords.push_back((*m_records)[size_t(position)].get());
    }
}

void KeptDashboard::takeOutOfLists(int position)
{
    if (const qint64 days = m_daysLate[size_t(position)]; days > 0) {
        const auto at = std::lower_bound(m_late.begin(), m_late.end(), position,
                                         [&](int other, int) { return lateBefore(position, days, other); });
        if (at != m_late.end() && *at == position) {
            m_lateRecords.erase(m_lateRecords.begin() + (at - m_late.begin()));
            m_late.erase(at);
        }
    }
    if (m_dueSoon[size_t(position)]) {
        const auto at = std::lower_bound(m_soon.begin(), m_soon.end(), position);
        if (at != m_soon.end() && *at == position) {
            m_soonRecords.erase(m_soonRecords.begin() + (at - m_soon.begin()));
            m_soon.erase(at);
        }
    }
}

void KeptDashboard::putIntoLists(int position)
{
    if (const qint64 days = m_daysLate[size_t(position)]; days > 0) {
        const auto at = std::lower_bound(m_late.begin(), m_late.end(), position,
                                         [&](int other, int) { return lateBefore(position, days, other); });
        m_lateRecords.insert(m_lateRecords.begin() + (at - m_late.begin()), (*m_records)[size_t(position)].get());
        m_late.insert(at, position);
    }
    if (m_dueSoon[size_t(position)]) {
        const auto at = std::lower_bound(m_soon.begin(), m_soon.end(), position);
        m_soonRecords.insert(m_soonRecords.begin() + (at - m_soon.begin()), (*m_records)[size_t(position)].get());
        m_soon.insert(at, position);
    }
}

// A database's dashboard, read under its lock.
struct LockedDashboard {
    std::mutex mutex;
    KeptDashboard dashboard;
};

// Brings the database's kept figures up to date and reads them, under the
// lock.
template <class Read>
auto readDashboard(RecordDatabase &data, Read &&read)
{
    LockedDashboard &kept = data.derived<LockedDashboard>();
    std::lock_guard lock(kept.mutex);
    kept.dashboard.update(data);
    return read(kept.dashboard);
}

} // namespace

QString activeAccountsCard(RecordDatabase &data, const MoneyFormat &)
{
    return QString::number(readDashboard(data, [](const KeptDashboard &kept) { return kept.activeCount(); }));
}

QString moneyToCollectCard(RecordDatabase &data, const MoneyFormat &format)
{
    return format.money(readDashboard(data, [](const KeptDashboard &kept) { return kept.toCollect(); }));
}

QString overdueNowCard(RecordDatabase &data, const MoneyFormat &format)
{
    return format.money(readDashboard(data, [](const KeptDashboard &kept) { return kept.overdue(); }));
}

QString collectedThisMonthCard(RecordDatabase &data, const MoneyFormat &format)
{
    const CalendarDay today = CalendarDay::of(todayDate().date());
    return format.money(PaymentIndex::of(data)->collectedIn(today.year, today.month));
}

std::vector<RecordPtr> overdueAccountsList(RecordDatabase &data)
{
    return readDashboard(data, [](const KeptDashboard &kept) { return kept.overdueAccounts(); });
}

std::vector<RecordPtr> dueInNextWeekList(RecordDatabase &data)
{
    return readDashboard(data, [](const KeptDashboard &kept) { return kept.dueInNextWeek(); });
}

} // namespace kestrum
