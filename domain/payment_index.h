// The shop's payments as the installment rules ask for them: by account,
// with each account's paid total, and summed by month.
#pragma once

#include "domain/reference_index.h"

#include <QHash>

#include <memory>

namespace kestrum {

class RecordDatabase;

class PaymentIndex {
public:
    // Current for the payments table as it is now; made again (in one pass
    // over the payments) whenever the table's revision has changed, so every
    // answer equals a fresh scan of the stored payments.
    static std::shared_ptr<const PaymentIndex> of(RecordDatabase &data);

    // sumOfAmounts of the account's payments, in table order.
    double paidTotal(const QString &accountId) const;
    // The account's payments, in table order.
    std::vector<RecordPtr> paymentsOf(const QString &accountId) const { return m_byAccount.recordsWith(accountId); }
    // The amounts of the payments dated in the month, added in table order;
    // payments without a readable date count in no month.
    double collectedIn(int year, int month) const { return m_monthSums.value(monthKey(year, month), 0.0); }

    explicit PaymentIndex(const RecordTable &payments);

private:
    static qint64 monthKey(int year, int month) { return qint64(year) * 12 + month; }

    std::vector<double> m_amounts;
    QHash<qint64, double> m_monthSums;
    ReferenceIndex m_byAccount;
    std::vector<double> m_paidTotals;
};

} // namespace kestrum
