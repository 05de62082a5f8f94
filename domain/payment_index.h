// The shop's payments as the installment rules ask for them: by account,
// with each account's paid total, and summed by month.
#pragma once

#include "core/record_database.h"
#include "core/containers/record_blocks.h"
#include "domain/reference_index.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

namespace kestrum {

class RecordDatabase;

class PaymentIndex {
public:
    // Current for the payments table as it is now, so every answer equals a
    // fresh scan of the stored payments. When the table's revision has
    // changed it is made again in one pass over the payments, except when
    // the table's changes since the last index are payments added at the
    // end (a payment received) or saved again in place for the same account
    // and month (a payment edited): then the last index goes on from there,
    // every total that changed added again in the same order a fresh scan
    // adds it.
    static std::shared_ptr<const PaymentIndex> of(RecordDatabase &data);

    // sumOfAmounts of the account's payments, in table order.
    double paidTotal(const QString &accountId) const;
    // The account's payments, in table order.
    std::vector<RecordPtr> paymentsOf(const QString &accountId) const;
    // The amounts of the payments dated in the month, added in table order;
    // payments without a readable date count in no month.
    double collectedIn(int year, int month) const { return m_monthSums.value(monthKey(year, month), 0.0); }

    explicit PaymentIndex(const RecordTable &payments);
    // The earlier index with the table's changes after it; null when one of
    // them is not a payment added or saved again for the same account and
    // month.
    static std::shared_ptr<const PaymentIndex> following(const PaymentIndex &earlier,
                                                         std::span<const TableChange> changes);

    // The index this one extends (only to compare with one still held), and
    // the accounts whose paid totals the extension changed; null when it
    // was made from the whole table.
    const PaymentIndex *extends() const { return m_extends; }
    const QStringList &accountsChanged() const { return m_accountsChanged; }
    // Payments held apart from the grouped ones (added or saved again since
    // the last whole pass).
    size_t addedCount() const { return m_added.size() + m_replaced.size(); }

private:
    PaymentIndex() = default;
    static qint64 monthKey(int year, int month) { return qint64(year) * 12 + month; }
    static std::optional<qint64> monthOf(const Record &payment);
    void addPayment(const RecordPtr &payment);
    bool replacePayment(int position, const RecordPtr &before, const RecordPtr &after);
    // The payment at the table position as it is now.
    const Record &paymentAt(size_t position, const RecordPtr &grouped) const;
    // Adds the account's payments again, in table order.
    double addedUp(const QString &accountId) const;

    QHash<qint64, double> m_monthSums;
    // Each month's payments as (table position, amount), in table order.
    using MonthAmounts = Blocks<std::pair<int, double>>;
    QHash<qint64, MonthAmounts> m_months;
    std::shared_ptr<const ReferenceIndex> m_byAccount;
    size_t m_groupedCount = 0; // the table's size when m_byAccount was made
    Blocks<double> m_paidTotals; // by group of m_byAccount
    // Grouped payments saved again since, by table position.
    QHash<int, RecordPtr> m_replaced;
    // Payments added at the end of the table since m_byAccount was made, in
    // table order, and the totals of accounts that no grouped payment names.
    RecordBlocks m_added;
    QHash<QString, double> m_addedTotals;
    const PaymentIndex *m_extends = nullptr;
    QStringList m_accountsChanged;
};

} // namespace kestrum
