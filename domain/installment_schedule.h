// An account's installment schedule: what falls due when, and how the
// payments received so far are spread over it. Computed on demand from the
// stored records, never stored.
#pragma once

#include "core/record.h"
#include "domain/record_numbers.h"
#include "domain/schedule_terms.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kestrum {

class RecordDatabase;

// An installment counts as settled when less than this remains.
inline constexpr double settledThreshold = 0.005;
// An account counts as fully paid when its balance is below this.
inline constexpr double fullyPaidThreshold = 0.5;

struct Installment {
    QString label;
    QDateTime dueDate;
    double amount = 0;
    double paid = 0;

    // The amount minus the paid part, never below 0.
    double remaining() const;
    bool isSettled() const { return remaining() < settledThreshold; }
};

struct InstallmentSchedule {
    std::vector<Installment> installments;
    // Every payment of the account, also what goes beyond the total price.
    double paidTotal = 0;

    double totalPrice() const;
    // The total price minus the paid total, never below 0.
    double balance() const;
    // The first entry that is not settled; null when there is none.
    const Installment *nextUnpaid() const;
    // Whole days from the first unsettled entry due before the date to the
    // date (elapsed time, truncated); 0 when none is late.
    qint64 daysLate(const QDateTime &date) const;
    // What remains of every entry due before the date.
    double overdueAt(const QDateTime &date) const;
};

// The schedule of an account record, with the payments that refer to it.
InstallmentSchedule accountSchedule(const Record &account, RecordDatabase &data);

InstallmentSchedule buildInstallmentSchedule(qint64 count, const QString &frequency, const QDateTime &start,
                                             double down, double paidTotal, double total);

// The due date of installment number j (from 1).
QDateTime installmentDueDate(const QDateTime &start, const QString &frequency, qint64 j);

// The same day some calendar months later (or earlier), clamped to the
// last day of a shorter month, at local midnight.
QDateTime addMonthsClamped(const QDateTime &date, qint64 months);
QDate addMonthsClamped(const QDate &date, qint64 months);

// The sum of the records' "amount" values in list order.
double sumOfAmounts(const std::vector<RecordPtr> &records);
} // namespace kestrum
