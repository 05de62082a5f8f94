#include "domain/payment_index.h"

#include "core/record_database.h"
#include "domain/schedule_terms.h"

#include <mutex>

namespace kestrum {

namespace {

struct KeptPayments {
    const RecordTable *table = nullptr;
    quint64 revision = 0;
    std::shared_ptr<const PaymentIndex> index;
};

std::mutex keptMutex;

} // namespace

std::shared_ptr<const PaymentIndex> PaymentIndex::of(RecordDatabase &data)
{
    const RecordTable &table = data.table(QStringLiteral("payments"));
    std::lock_guard lock(keptMutex);
    static KeptPayments kept;
    // Revisions are never reused, so a new database whose table sits at a
    // recycled address does not match.
    if (!kept.index || kept.table != &table || kept.revision != table.revision())
        kept = {&table, table.revision(), std::make_shared<const PaymentIndex>(table)};
    return kept.index;
}

PaymentIndex::PaymentIndex(const RecordTable &payments)
    : m_amounts(payments.all().size(), 0.0),
      m_byAccount(payments, QStringLiteral("account"), [this](size_t position, const Record &payment) {
          // The same pass reads the amount and the month of every payment.
          const double amount = paymentAmount(payment);
          m_amounts[position] = amount;
          const Value *date = payment.values.find(QStringLiteral("date"));
          if (const std::optional<CalendarDay> day = date ? parseStoredCalendarDay(*date) : std::nullopt)
              m_monthSums[monthKey(day->year, day->month)] += amount;
      })
{
    m_paidTotals.assign(m_byAccount.groupCount(), 0.0);
    for (size_t group = 0; group < m_paidTotals.size(); ++group) {
        // From 0 in table order, as sumOfAmounts adds.
        double sum = 0;
        m_byAccount.forEachInGroup(int(group), [&](size_t position, const RecordPtr &) { sum += m_amounts[position]; });
        m_paidTotals[group] = sum;
    }
    m_amounts = {};
}

double PaymentIndex::paidTotal(const QString &accountId) const
{
    const int group = m_byAccount.groupOf(accountId);
    return group < 0 ? 0.0 : m_paidTotals[size_t(group)];
}

} // namespace kestrum
