#include "domain/payment_index.h"

#include "core/record_database.h"
#include "domain/schedule_terms.h"

#include <algorithm>
#include <mutex>

namespace kestrum {

namespace {

struct KeptPayments {
    const RecordTable *table = nullptr;
    quint64 revision = 0;
    std::shared_ptr<const PaymentIndex> index;
    // The records the index was made from, in table order: held, so that a
    // record at the same place is the same record only if it is the same
    // object.
    std::vector<RecordPtr> records;
};

std::mutex keptMutex;

// Whether the table holds the kept records at its start and more after.
bool onlyAddedTo(const std::vector<RecordPtr> &kept, const std::vector<RecordPtr> &now)
{
    if (now.size() <= kept.size())
        return false;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (now[i] != kept[i])
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<const PaymentIndex> PaymentIndex::of(RecordDatabase &data)
{
    const RecordTable &table = data.table(QStringLiteral("payments"));
    std::lock_guard lock(keptMutex);
    static KeptPayments kept;
    // Revisions are never reused, so a new database whose table sits at a
    // recycled address does not match.
    if (kept.index && kept.table == &table && kept.revision == table.revision())
        return kept.index;
    const std::vector<RecordPtr> &now = table.all();
    // Added payments are kept apart from the grouped ones; past a share of
    // the table they are grouped again in a whole pass, so answers stay
    // quick and the work per payment stays the same at any size.
    if (kept.index && kept.table == &table && onlyAddedTo(kept.records, now)
        && kept.index->addedCount() + (now.size() - kept.records.size()) <= std::max<size_t>(256, now.size() / 16)) {
        const std::span<const RecordPtr> added(now.data() + kept.records.size(), now.size() - kept.records.size());
        kept.index = std::make_shared<const PaymentIndex>(*kept.index, added);
        kept.records.insert(kept.records.end(), added.begin(), added.end());
        kept.revision = table.revision();
        return kept.index;
    }
    kept = {&table, table.revision(), std::make_shared<const PaymentIndex>(table), now};
    return kept.index;
}

PaymentIndex::PaymentIndex(const RecordTable &payments)
{
    std::vector<double> amounts(payments.all().size(), 0.0);
    m_byAccount = std::make_shared<const ReferenceIndex>(
        payments, QStringLiteral("account"), [this, &amounts](size_t position, const Record &payment) {
            // The same pass reads the amount and the month of every payment.
            const double amount = paymentAmount(payment);
            amounts[position] = amount;
            const Value *date = payment.values.find(QStringLiteral("date"));
            if (const std::optional<CalendarDay> day = date ? parseStoredCalendarDay(*date) : std::nullopt)
                m_monthSums[monthKey(day->year, day->month)] += amount;
        });
    m_paidTotals.assign(m_byAccount->groupCount(), 0.0);
    for (size_t group = 0; group < m_paidTotals.size(); ++group) {
        // From 0 in table order, as sumOfAmounts adds.
        double sum = 0;
        m_byAccount->forEachInGroup(int(group), [&](size_t position, const RecordPtr &) { sum += amounts[position]; });
        m_paidTotals[group] = sum;
    }
}

PaymentIndex::PaymentIndex(const PaymentIndex &earlier, std::span<const RecordPtr> added)
    : m_monthSums(earlier.m_monthSums),
      m_byAccount(earlier.m_byAccount),
      m_paidTotals(earlier.m_paidTotals),
      m_added(earlier.m_added),
      m_addedTotals(earlier.m_addedTotals),
      m_extends(&earlier)
{
    // Each added payment comes after every earlier one in table order, so
    // adding its amount to the totals adds in the order a fresh pass does.
    for (const RecordPtr &payment : added)
        addPayment(payment);
}

void PaymentIndex::addPayment(const RecordPtr &payment)
{
    const double amount = paymentAmount(*payment);
    const Value *date = payment->values.find(QStringLiteral("date"));
    if (const std::optional<CalendarDay> day = date ? parseStoredCalendarDay(*date) : std::nullopt)
        m_monthSums[monthKey(day->year, day->month)] += amount;
    // Ids are texts, and a text never equals a number or any other kind,
    // so only text references name an account.
    const Value *reference = payment->values.find(QStringLiteral("account"));
    if (!reference || !reference->isText())
        return;
    const QString &account = reference->text();
    m_added.push_back(payment);
    if (const int group = m_byAccount->groupOf(account); group >= 0)
        m_paidTotals[size_t(group)] += amount;
    else
        m_addedTotals[account] += amount;
    if (!m_accountsChanged.contains(account))
        m_accountsChanged.append(account);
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
    std::vector<RecordPtr> found = m_byAccount->recordsWith(accountId);
    for (const RecordPtr &payment : m_added) {
        const Value *reference = payment->values.find(QStringLiteral("account"));
        if (reference && reference->isText() && reference->text() == accountId)
            found.push_back(payment);
    }
    return found;
}

} // namespace kestrum
