/*
 * Turns stored accounts and payments into the plain numbers that forEachScheduleEntry walks, and
 * steps calendar days by whole months. readAccount gathers the values in one loop, then derives
 * the terms, with dueStepOf giving the step and isActiveStatus the flag. It leaves terms.paidTotal
 * at 0, so the caller has to set that before the walk can allocate payments.
 */
#include "domain/schedule_terms.h"

#include "domain/record_numbers.h"

namespace kestrum {

namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -2 / 12 is 0 with
// remainder -2, and the differing signs lower it to -1.
qint64 floorDivide(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

bool isActiveStatus(const Value *status)
{
    return status && status->isText() && status->text() == QLatin1String("Active");
}

DueStep dueStepOf(const QString &frequency)
{
    // Weeks are elapsed time with months at 0: 7 * 86,400,000 = 604,800,000 ms.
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

// The result's start points into the account's own values, so it must not be used once they are
// changed or gone.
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
        // The length picks which names are compared at all; a new key needs a case for its own
        // length.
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
    // Not capped here: the walk applies maxInstallments, and a count of 0 or less gives one
    // balance entry.
    reading.terms.count = roundHalfAway(number(count, "count"));
    reading.frequency = frequency ? frequency->textForm() : QString();
    reading.terms.step = dueStepOf(reading.frequency);
    reading.active = isActiveStatus(status);
    return reading;
}

CalendarDay addMonthsClamped(const CalendarDay &date, qint64 months)
{
    // Months count from 0 here: January 2024 less 2 gives m = -2, which floors to -1 year, so 2023
    // and month -2 + 12 + 1 = 11.
    const qint64 m = qint64(date.month - 1) + months;
    const qint64 year = qint64(date.year) + floorDivide(m, 12);
    const int month = int(m - floorDivide(m, 12) * 12) + 1;
    // QDate has no year 0 (1 BC is -1); the rules never step that far
    // back, but a date must not come out invalid if they do.
    const int safeYear = year == 0 ? -1 : int(year);
    return {safeYear, month, std::min(date.day, daysInMonth(safeYear, month))};
}

} // namespace kestrum
