// The figures of an account that the shop-wide views need (balance,
// overdue amount, days late, the next entry), computed from the same walk
// over the schedule as InstallmentSchedule but on plain numbers: the
// dashboard and the reports go over every account of the shop and must not
// make a local date-time for every due date.
#pragma once

#include "core/record.h"
#include "domain/reference_index.h"

#include <QDate>
#include <QHash>

#include <memory>

namespace kestrum {

class RecordDatabase;

// The shop as one view sees it: today, the payments grouped by account and
// the local midnights already looked up. Made for one call of a card, list
// or report and dropped, so nothing it holds outlives the records or the
// day it was made from.
class ShopToday {
public:
    explicit ShopToday(RecordDatabase &data);

    RecordDatabase &data() const { return m_data; }
    const QDate &today() const { return m_today; }
    qint64 todayMs() const { return m_todayMs; }
    const ReferenceIndex &payments() const { return *m_payments; }
    // Local midnight of the date as milliseconds since the epoch, the
    // instant that localMidnight gives.
    qint64 midnightMs(const QDate &date);

private:
    RecordDatabase &m_data;
    QDate m_today;
    qint64 m_todayMs = 0;
    std::shared_ptr<const ReferenceIndex> m_payments;
    QHash<qint64, qint64> m_midnights;
};

struct AccountFigures {
    double totalPrice = 0;
    double paidTotal = 0;
    double balance = 0;
    // What remains of the entries due before today.
    double overdue = 0;
    qint64 daysLate = 0;
    bool hasNext = false;
    // The next unsettled entry's due instant and remaining amount.
    qint64 nextDueMs = 0;
    double nextRemaining = 0;
};

// Equal to what accountSchedule gives for the account, read at today.
AccountFigures accountFigures(const Record &account, ShopToday &shop);

} // namespace kestrum
