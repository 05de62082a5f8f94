#include "domain/payment_index.h"

#include "core/record_database.h"
#include "domain/schedule_terms.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrum {

namespace {

// A database's payments index and the payments table's revision it
// answers for.
struct KeptPayments {
    std::mutex mutex;
    quint64 revision = 0;
    std::shared_ptr<const PaymentIndex> index;
};

// The account a payment names: only a text names one (ids are texts).
std::optional<QString> accountOf(const Record &payment)
{
    const Value *reference = payment.values.find(QStringLiteral("account"));
    return reference && reference->isText() ? std::optional<QString>(reference->text()) : std::nullopt;
}

} // namespace

std::shared_ptr<const PaymentIndex> PaymentIndex::of(RecordDatabase &data)
{
    const RecordTable &table = data.table(QStringLiteral("payments"));
    KeptPayments &kept = data.derived<KeptPayments>();
    std::lock_guard lock(kept.mutex);
    if (kept.index && kept.revision == table.revision())
        return kept.index;
    // Payments added or saved again are kept apart from the grouped ones;
    // past a share of the table they are grouped again in a whole pass, so
    // answers stay quick and the work per payment stays the same at any
    // size.
    if (kept.index) {
        const auto changes = table.changesSince(kept.revision);
        if (changes && kept.index->addedCount() + changes->size() <= std::max<size_t>(256, table.all().size() / 16)) {
            if (auto following = PaymentIndex::following(*kept.index, *changes)) {
                kept.index = std::move(following);
                kept.revision = table.revision();
                return kept.index;
            }
        }
    }
    kept.revision = table.revision();
    kept.index = std::make_shared<const PaymentIndex>(table);
    // The table keeps its changes from now on.
    (void)table.changesSince(kept.revision);
    return kept.index;
}

std::optional<qint64> PaymentIndex::monthOf(const Record &payment)
{
    const Value *date = payment.values.find(QStringLiteral("date"));
    if (const std::optional<CalendarDay> day = date ? parseStoredCalendarDay(*date) : std::nullopt)
        return monthKey(day->year, day->month);
    return std::nullopt;
}

PaymentIndex::PaymentIndex(const RecordTable &payments)
{
    const size_t count = payments.all().size();
    std::vector<double> amounts(count, 0.0);
    QHash<qint64, std::vector<std::pair<int, double>>> months;
    m_byAccount = std::make_shared<const ReferenceIndex>(
        payments, QStringLiteral("account"), [&](size_t position, const Record &payment) {
            // The same pass reads the amount and the month of every payment.
            const double amount = paymentAmount(payment);
            amounts[position] = amount;
            if (const std::optional<qint64> month = monthOf(payment)) {
                m_monthSums[*month] += amount;
                months[*month].emplace_back(int(position), amount);
            }
        });
    for (auto it = months.cbegin(); it != months.cend(); ++it)
        m_months.insert(it.key(), MonthAmounts(it.value()));
    m_groupedCount = count;
    std::vector<double> totals(m_byAccount->groupCount(), 0.0);
    for (size_t group = 0; group < totals.size(); ++group) {
        // From 0 in table order, as sumOfAmounts adds.
        double sum = 0;
        m_byAccount->forEachInGroup(int(group), [&](size_t position, const RecordPtr &) { sum += amounts[position]; });
        totals[group] = sum;
    }
    m_paidTotals = Blocks<double>(totals);
}

std::shared_ptr<const PaymentIndex> PaymentIndex::following(const PaymentIndex &earlier,
                                                            std::span<const TableChange> changes)
{
    std::shared_ptr<PaymentIndex> made(new PaymentIndex(earlier));
    made->m_extends = &earlier;
    made->m_accountsChanged.clear();
    for (const TableChange &change : changes) {
        if (!change.before && change.after && size_t(change.position) == made->m_groupedCount + made->m_added.size()) {
            // Each added payment comes after every earlier one in table
            // order, so adding its amount to the totals adds in the order a
            // fresh pass does.
            made->addPayment(change.after);
        } else if (!made->replacePayment(change.position, change.before, change.after)) {
            return nullptr;
        }
    }
    return made;
}

void PaymentIndex::addPayment(const RecordPtr &payment)
{
    const int position = int(m_groupedCount + m_added.size());
    m_added.push_back(payment);
    const double amount = paymentAmount(*payment);
    if (const std::optional<qint64> month = monthOf(*payment)) {
        m_monthSums[*month] += amount;
        m_months[*month].push_back({position, amount});
    }
    const std::optional<QString> account = accountOf(*payment);
    if (!account)
        return;
    if (const int group = m_byAccount->groupOf(*account); group >= 0)
        m_paidTotals.set(size_t(group), m_paidTotals[size_t(group)] + amount);
    else
        m_addedTotals[*account] += amount;
    if (!m_accountsChanged.contains(*account))
        m_accountsChanged.append(*account);
}

bool PaymentIndex::replacePayment(int position, const RecordPtr &before, const RecordPtr &after)
{
    // Only a payment saved again (a new record for the same id) for the
    // same account and month is followed: anything else moves payments
    // between groups, or months, or positions. A record changed in place
    // and put again tells nothing of what it was.
    if (!before || !after || before == after || position < 0)
        return false;
    const std::optional<QString> account = accountOf(*after);
    const std::optional<QString> was = accountOf(*before);
    if (bool(account) != bool(was) || (account && *account != *was))
        return false;
    const std::optional<qint64> month = monthOf(*after);
    if (month != monthOf(*before))
        return false;

    if (size_t(position) >= m_groupedCount) {
        const size_t added = size_t(position) - m_groupedCount;
        if (added >= m_added.size() || m_added[added] != before)
            return false;
        m_added.set(added, after);
    } else if (account) {
        // Payments that name no account are in no group and only count in
        // their month.
        m_replaced.insert(position, after);
    }

    if (month) {
        // The month's amounts added again from 0 in table order.
        MonthAmounts &amounts = m_months[*month];
        size_t low = 0;
        size_t high = amounts.size();
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (amounts[middle].first < position)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == amounts.size() || amounts[low].first != position)
            return false;
        amounts.set(low, {position, paymentAmount(*after)});
        double sum = 0;
        amounts.forEach([&](const std::pair<int, double> &entry) { sum += entry.second; });
        m_monthSums[*month] = sum;
    }
    if (account) {
        const double total = addedUp(*account);
        if (const int group = m_byAccount->groupOf(*account); group >= 0)
            m_paidTotals.set(size_t(group), total);
        else
            m_addedTotals[*account] = total;
        if (!m_accountsChanged.contains(*account))
            m_accountsChanged.append(*account);
    }
    return true;
}

const Record &PaymentIndex::paymentAt(size_t position, const RecordPtr &grouped) const
{
    const auto found = m_replaced.constFind(int(position));
    return found != m_replaced.cend() ? **found : *grouped;
}

double PaymentIndex::addedUp(const QString &accountId) const
{
    // From 0 in table order, as a fresh pass adds: the grouped payments,
    // then those added since.
    double sum = 0;
    if (const int group = m_byAccount->groupOf(accountId); group >= 0) {
        m_byAccount->forEachInGroup(group, [&](size_t position, const RecordPtr &record) {
            sum += paymentAmount(paymentAt(position, record));
        });
    }
    for (size_t i = 0; i < m_added.size(); ++i) {
        const std::optional<QString> account = accountOf(*m_added[i]);
        if (account && *account == accountId)
            sum += paymentAmount(*m_added[i]);
    }
    return sum;
}

double PaymentIndex::paidTotal(const QString &accountId) const
{
    const int group = m_byAccount->groupOf(accountId);
    if (group >= 0)
        return m_paidTotals[size_t(group)];
    return m_addedTotals.value(accountId, 0.0);
}

std::vector<RecordPtr> PaymentIndex::paymentsOf(const QString &accountId) const
{
    std::vector<RecordPtr> found;
    if (const int group = m_byAccount->groupOf(accountId); group >= 0) {
        m_byAccount->forEachInGroup(group, [&](size_t position, const RecordPtr &record) {
            const RecordPtr current = m_replaced.value(int(position), record);
            // A record changed in place after the index was made is not
            // listed under its old reference.
            const std::optional<QString> account = accountOf(*current);
            if (account && *account == accountId)
                found.push_back(current);
        });
    }
    for (size_t i = 0; i < m_added.size(); ++i) {
        const std::optional<QString> account = accountOf(*m_added[i]);
        if (account && *account == accountId)
            found.push_back(m_added[i]);
    }
    return found;
}

} // namespace kestrum
