// The shop's payments as the installment rules ask for them: by account,
// with each account's paid total, and summed by month.
#pragma once

#include "domain/reference_index.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <span>

namespace kestrum {

class RecordDatabase;

class PaymentIndex {
public:
    // Current for the payments table as it is now, so every answer equals a
    // fresh scan of the stored payments. When the table's revision has
    // changed it is made again in one pass over the payments, except when
    // payments were only added at the end (a payment received): then the
    // last index is extended by the new ones, the totals added to in the
    // same order a fresh scan adds them.
    static std::shared_ptr<const PaymentIndex> of(RecordDatabase &data);

    // sumOfAmounts of the account's payments, in table order.
    double paidTotal(const QString &accountId) const;
    // The account's payments, in table order.
    std::vector<RecordPtr> paymentsOf(const QString &accountId) const;
    // The amounts of the payments dated in the month, added in table order;
    // payments without a readable date count in no month.
    double collectedIn(int year, int month) const { return m_monthSums.value(monthKey(year, month), 0.0); }

    explicit PaymentIndex(const RecordTable &payments);
    // The earlier index with the payments added to the table after it.
    PaymentIndex(const PaymentIndex &earlier, std::span<const RecordPtr> added);

    // The index this one extends (only to compare with one still held), and
    // the accounts whose paid totals the extension changed; null when it
    // was made from the whole table.
    const PaymentIndex *extends() const { return m_extends; }
    const QStringList &accountsChanged() const { return m_accountsChanged; }
    // Payments held apart from the grouped ones (added since the last
    // whole pass).
    size_t addedCount() const { return m_added.size(); }

private:
    static qint64 monthKey(int year, int month) { return qint64(year) * 12 + month; }
    void addPayment(const RecordPtr &payment);

    QHash<qint64, double> m_monthSums;
    std::shared_ptr<const ReferenceIndex> m_byAccount;
    std::vector<double> m_paidTotals; // by group of m_byAccount
    // Payments added at the end of the table since m_byAccount was made, in
    // table order, and the totals of accounts that no grouped payment names.
    std::vector<RecordPtr> m_added;
    QHash<QString, double> m_addedTotals;
    const PaymentIndex *m_extends = nullptr;
    QStringList m_accountsChanged;
};

} // namespace kestrum
