#include "domain/installment_schedule.h"

#include "core/record_database.h"
#include "domain/reference_index.h"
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

ScheduleTerms accountTerms(const Record &account)
{
    ScheduleTerms terms;
    terms.total = recordNumber(account, QStringLiteral("total"));
    terms.down = recordNumber(account, QStringLiteral("down"));
    terms.count = roundHalfAway(recordNumber(account, QStringLiteral("count")));
    terms.step = dueStepOf(recordText(account, QStringLiteral("frequency")));
    return terms;
}

InstallmentSchedule accountSchedule(const Record &account, RecordDatabase &data)
{
    const ScheduleTerms terms = accountTerms(account);
    QDateTime start = account.dateValue(QStringLiteral("start")).value_or(QDateTime());
    if (!start.isValid())
        start = todayDate();
    const auto payments = ReferenceIndex::of(data, QStringLiteral("payments"), QStringLiteral("account"));
    const double paidTotal = payments->sumOfAmounts(account.id);
    return buildInstallmentSchedule(terms.count, recordText(account, QStringLiteral("frequency")), start, terms.down,
                                    paidTotal, terms.total);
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

QDate addMonthsClamped(const QDate &date, qint64 months)
{
    // Far beyond any schedule; also keeps the sums below from overflowing.
    if (!date.isValid() || months > 12'000'000 || months < -12'000'000)
        return QDate();
    const qint64 m = qint64(date.month() - 1) + months;
    const qint64 year = qint64(date.year()) + floorDivide(m, 12);
    const int month = int(m - floorDivide(m, 12) * 12) + 1;
    // Years run 1 BC, 1 AD without a year 0 in QDate; the rules never step
    // that far back, but a date must not come out invalid if they do.
    const int safeYear = year == 0 ? -1 : int(year);
    const int lastDay = QDate(safeYear, month, 1).daysInMonth();
    return QDate(safeYear, month, std::min(date.day(), lastDay));
}

QDateTime addMonthsClamped(const QDateTime &date, qint64 months)
{
    return localMidnight(addMonthsClamped(date.date(), months));
}

double sumOfAmounts(const std::vector<RecordPtr> &records)
{
    double sum = 0;
    for (const RecordPtr &record : records)
        sum += recordNumber(*record, QStringLiteral("amount"));
    return sum;
}

std::optional<QDate> storedCalendarDate(const Value &value)
{
    if (value.isDate())
        return value.toDateTime().date();
    const QString formed = value.isText() ? QString() : value.textForm();
    const QString &text = value.isText() ? value.text() : formed;
    if (text.size() < 10)
        return std::nullopt;
    int digits[8];
    int n = 0;
    for (int i = 0; i < 10; ++i) {
        const QChar c = text[i];
        if (i == 4 || i == 7) {
            if (c != u'-')
                return std::nullopt;
        } else if (c >= u'0' && c <= u'9') {
            digits[n++] = c.unicode() - u'0';
        } else {
            return std::nullopt;
        }
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const QDate date(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace kestrum
