/*
 * Turns an account's terms and its paid total into a list of dated entries and answers questions
 * about that list. accountSchedule reads the record and the payment index, then passes plain
 * values to buildInstallmentSchedule. There forEachScheduleEntry decides the entries and their
 * paid shares, while labels and due dates are added here. The questions about balance, lateness
 * and overdue sums use just the finished schedule, so they need no database, and the date to
 * compare with comes from the caller.
 */
#include "domain/installment_schedule.h"

#include "core/record_database.h"
#include "domain/payment_index.h"
#include "domain/schedule_terms.h"

#include <cmath>
#include <limits>

namespace kestrum {

namespace {

// Labels of the installments, made once: a shop-wide pass builds tens of
// thousands of schedules and would otherwise format every label anew.
const QString &installmentLabel(qint64 j)
{
    // Holds the numbers 0 to maxInstallments, one more than the limit, so j is the index itself.
    // The lookup below is unchecked, so j must stay in that range.
    static const std::vector<QString> labels = [] {
        std::vector<QString> made;
        made.reserve(size_t(maxInstallments) + 1);
        for (qint64 i = 0; i <= maxInstallments; ++i)
            made.push_back(QStringLiteral("Installment ") + QString::number(i));
        return made;
    }();
    return labels[size_t(j)];
}

const QString downPaymentLabel = QStringLiteral("Down payment");
const QString balanceLabel = QStringLiteral("Balance");

// Counts each date from the start, not from the entry before it, so a clamped day does not carry
// on: monthly steps from 31 January 2023 give 28 February and then 31 March.
QDateTime dueDateOf(const QDateTime &start, const DueStep &step, qint64 j)
{
    // No schedule steps this far; the products below must not overflow.
    if (j > 1'000'000'000 || j < -1'000'000'000)
        return QDateTime();
    if (step.elapsed)
        return start.addMSecs(j * step.milliseconds);
    return addMonthsClamped(start, step.months * j);
}

bool isBefore(const QDateTime &due, const QDateTime &date)
{
    // Strictly before: an entry due at the very moment compared with is not late yet.
    return due.toMSecsSinceEpoch() < date.toMSecsSinceEpoch();
}

} // namespace

double Installment::remaining() const
{
    return remainingOf(amount, paid);
}

double InstallmentSchedule::totalPrice() const
{
    double sum = 0;
    for (const Installment &entry : installments)
        sum += entry.amount;
    return sum;
}

double InstallmentSchedule::balance() const
{
    return remainingOf(totalPrice(), paidTotal);
}

const Installment *InstallmentSchedule::nextUnpaid() const
{
    for (const Installment &entry : installments) {
        // Skips entries with less than settledThreshold left, such as 0.004 from rounding. The
        // pointer leads into this schedule's own vector and is valid just as long as that vector
        // stays unchanged.
        if (!entry.isSettled())
            return &entry;
    }
    return nullptr;
}

qint64 InstallmentSchedule::daysLate(const QDateTime &date) const
{
    for (const Installment &entry : installments) {
        // The first match in list order decides. 36 hours late gives 1; less than 24 hours gives
        // 0, the same answer as when nothing is late.
        if (!entry.isSettled() && isBefore(entry.dueDate, date))
            return entry.dueDate.msecsTo(date) / millisecondsPerDay;
    }
    return 0;
}

double InstallmentSchedule::overdueAt(const QDateTime &date) const
{
    double sum = 0;
    for (const Installment &entry : installments) {
        // remaining() never goes below 0, so one entry cannot lower what another still owes.
        if (isBefore(entry.dueDate, date))
            sum += entry.remaining();
    }
    return sum;
}

InstallmentSchedule accountSchedule(const Record &account, RecordDatabase &data)
{
    const AccountReading reading = readAccount(account);
    // A missing or unreadable start falls back to today, so such an account's due dates move with
    // the day of the call.
    QDateTime start = reading.start ? parseStoredDate(*reading.start).value_or(QDateTime()) : QDateTime();
    if (!start.isValid())
        start = todayDate();
    const double paidTotal = PaymentIndex::of(data)->paidTotal(account.id);
    return buildInstallmentSchedule(reading.terms.count, reading.frequency, start, reading.terms.down, paidTotal,
                                    reading.terms.total);
}

InstallmentSchedule buildInstallmentSchedule(qint64 count, const QString &frequency, const QDateTime &start,
                                             double down, double paidTotal, double total)
{
    ScheduleTerms terms;
    terms.count = count;
    terms.step = dueStepOf(frequency);
    terms.down = usableNumber(down);
    terms.paidTotal = usableNumber(paidTotal);
    terms.total = usableNumber(total);

    InstallmentSchedule schedule;
    // The same figure that is spread over the entries below, so balance() and the entries start
    // from one number.
    schedule.paidTotal = terms.paidTotal;
    // The clamp comes before the cast because a negative count would turn into a huge size: -3
    // reserves 1 place, not billions.
    schedule.installments.reserve(size_t(std::clamp<qint64>(count, 0, maxInstallments)) + 1);
    forEachScheduleEntry(terms, [&](EntryKind kind, qint64 j, double amount, double paid) {
        // Down payment and balance fall due on the start date itself; numbered installments alone
        // move on by j steps.
        switch (kind) {
        case EntryKind::DownPayment:
            schedule.installments.push_back({downPaymentLabel, start, amount, paid});
            break;
        case EntryKind::Installment:
            schedule.installments.push_back({installmentLabel(j), dueDateOf(start, terms.step, j), amount, paid});
            break;
        case EntryKind::Balance:
            schedule.installments.push_back({balanceLabel, start, amount, paid});
            break;
        }
    });
    return schedule;
}

QDateTime installmentDueDate(const QDateTime &start, const QString &frequency, qint64 j)
{
    return dueDateOf(start, dueStepOf(frequency), j);
}

QDate addMonthsClamped(const QDate &date, qint64 months)
{
    // Far beyond any schedule; also keeps the sums from overflowing.
    if (!date.isValid() || months > 12'000'000 || months < -12'000'000)
        return QDate();
    return addMonthsClamped(CalendarDay::of(date), months).toDate();
}

QDateTime addMonthsClamped(const QDateTime &date, qint64 months)
{
    // Works on the calendar date alone, so a time of day in the input is dropped.
    return localMidnight(addMonthsClamped(date.date(), months));
}

double sumOfAmounts(const std::vector<RecordPtr> &records)
{
    // Floating-point sums depend on their order; PaymentIndex also adds from 0 in table order so
    // that its totals match this one exactly.
    double sum = 0;
    for (const RecordPtr &record : records)
        sum += paymentAmount(*record);
    return sum;
}

} // namespace kestrum
