#include "domain/installment_schedule.h"

#include "core/record_database.h"
#include "domain/account_status.h"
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

qint64 floorDivide(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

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
    return due.toMSecsSinceEpoch() < date.toMSecsSinceEpoch();
}

} // namespace

double usableNumber(double value)
{
    constexpr double largest = 1e300;
    if (!std::isfinite(value) || value > largest || value < -largest)
        return 0;
    return value;
}

double recordNumber(const Record &record, const QString &key)
{
    return usableNumber(record.numberValue(key));
}

qint64 roundHalfAway(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    constexpr double limit = 9.2e18; // inside qint64, whatever the rounding of the constant
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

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
        if (!entry.isSettled())
            return &entry;
    }
    return nullptr;
}

qint64 InstallmentSchedule::daysLate(const QDateTime &date) const
{
    for (const Installment &entry : installments) {
        if (!entry.isSettled() && isBefore(entry.dueDate, date))
            return entry.dueDate.msecsTo(date) / millisecondsPerDay;
    }
    return 0;
}

double InstallmentSchedule::overdueAt(const QDateTime &date) const
{
    double sum = 0;
    for (const Installment &entry : installments) {
        if (isBefore(entry.dueDate, date))
            sum += entry.remaining();
    }
    return sum;
}

DueStep dueStepOf(const QString &frequency)
{
    if (frequency == QLatin1String("Weekly"))
        return {true, 0, 7 * millisecondsPerDay};
    if (frequency == QLatin1String("Every 2 weeks"))
        return {true, 0, 14 * millisecondsPerDay};
    if (frequency == QLatin1String("Quarterly"))
        return {false, 3, 0};
    if (frequency == QLatin1String("Every 6 months"))
        return {false, 6, 0};
    if (frequency == QLatin1String("Yearly"))
        return {false, 12, 0};
    return {false, 1, 0};
}

double paymentAmount(const Record &payment)
{
    const Value *amount = payment.values.find(QStringLiteral("amount"));
    if (amount && amount->isNumber())
        return usableNumber(amount->toDouble());
    return recordNumber(payment, QStringLiteral("amount"));
}

AccountReading readAccount(const Record &account)
{
    // One pass over the values instead of a lookup per key; the first
    // value of a key counts, as with ValueMap::find.
    const Value *total = nullptr;
    const Value *down = nullptr;
    const Value *count = nullptr;
    const Value *frequency = nullptr;
    const Value *status = nullptr;
    AccountReading reading;
    const auto take = [](const Value *&slot, const Value &value) {
        if (!slot)
            slot = &value;
    };
    for (const auto &[key, value] : account.values) {
        switch (key.size()) {
        case 4:
            if (key == QLatin1String("down"))
                take(down, value);
            break;
        case 5:
            if (key == QLatin1String("total"))
                take(total, value);
            else if (key == QLatin1String("count"))
                take(count, value);
            else if (key == QLatin1String("start"))
                take(reading.start, value);
            break;
        case 6:
            if (key == QLatin1String("status"))
                take(status, value);
            break;
        case 9:
            if (key == QLatin1String("frequency"))
                take(frequency, value);
            break;
        default:
            break;
        }
    }
    // Numbers stored as numbers are read here; anything else goes through
    // the records core's own reading of texts.
    const auto number = [&account](const Value *value, const char *key) {
        if (!value || value->isNone())
            return 0.0;
        if (value->isNumber())
            return usableNumber(value->toDouble());
        return recordNumber(account, QString::fromLatin1(key));
    };
    reading.terms.total = number(total, "total");
    reading.terms.down = number(down, "down");
    reading.terms.count = roundHalfAway(number(count, "count"));
    reading.frequency = frequency ? frequency->textForm() : QString();
    reading.terms.step = dueStepOf(reading.frequency);
    reading.active = isActiveStatus(status);
    return reading;
}

InstallmentSchedule accountSchedule(const Record &account, RecordDatabase &data)
{
    const AccountReading reading = readAccount(account);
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
    schedule.paidTotal = terms.paidTotal;
    schedule.installments.reserve(size_t(std::clamp<qint64>(count, 0, maxInstallments)) + 1);
    forEachScheduleEntry(terms, [&](EntryKind kind, qint64 j, double amount, double paid) {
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

CalendarDay addMonthsClamped(const CalendarDay &date, qint64 months)
{
    const qint64 m = qint64(date.month - 1) + months;
    const qint64 year = qint64(date.year) + floorDivide(m, 12);
    const int month = int(m - floorDivide(m, 12) * 12) + 1;
    // QDate has no year 0 (1 BC is -1); the rules never step that far
    // back, but a date must not come out invalid if they do.
    const int safeYear = year == 0 ? -1 : int(year);
    return {safeYear, month, std::min(date.day, daysInMonth(safeYear, month))};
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
    return localMidnight(addMonthsClamped(date.date(), months));
}

double sumOfAmounts(const std::vector<RecordPtr> &records)
{
    double sum = 0;
    for (const RecordPtr &record : records)
        sum += paymentAmount(*record);
    return sum;
}

} // namespace kestrum
