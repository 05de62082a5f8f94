// The one walk over an account's schedule entries with their allocated
// payments. Both the full schedule (with due dates as date-times, for one
// account's page and documents) and the shop-wide figures (cards, lists,
// reports, which must not convert thousands of dates) are made from it, so
// the two can never disagree on amounts or allocation.
#pragma once

#include "domain/installment_schedule.h"

#include <QDate>
#include <QString>

#include <algorithm>
#include <cmath>

namespace kestrum {

inline constexpr qint64 millisecondsPerDay = 86'400'000;

// How installment j's due date lies from the start: whole calendar months
// (clamped to shorter months) or exact elapsed time.
struct DueStep {
    bool elapsed = false;
    qint64 months = 1;
    qint64 milliseconds = 0;
};

// By exact text: "Weekly", "Every 2 weeks", "Quarterly", "Every 6 months",
// "Yearly"; anything else (also "Monthly" and "") steps by one month.
DueStep dueStepOf(const QString &frequency);

enum class EntryKind { DownPayment, Installment, Balance };

struct ScheduleTerms {
    qint64 count = 0;
    DueStep step;
    double down = 0;
    double paidTotal = 0;
    double total = 0;
};

// A calendar day as plain numbers: shop-wide passes step and compare tens
// of thousands of due dates, and QDate works each of its fields out from
// a day number on every call. Years follow QDate (no year 0).
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;

    friend auto operator<=>(const CalendarDay &, const CalendarDay &) = default;
    static CalendarDay of(const QDate &date);
    QDate toDate() const { return QDate(year, month, day); }
    // A number unique to the day, for looking days up.
    qint64 key() const { return (qint64(year) * 100 + month) * 100 + day; }
};

int daysInMonth(int year, int month);
// The rule of addMonthsClamped on plain numbers; months within ±12,000,000.
CalendarDay addMonthsClamped(const CalendarDay &date, qint64 months);

// What the installment rules read from an account record, in one pass over
// its values.
struct AccountReading {
    ScheduleTerms terms;
    QString frequency;
    // The "start" value; null when absent.
    const Value *start = nullptr;
    // The "status" is exactly "Active".
    bool active = false;
};
AccountReading readAccount(const Record &account);

// A payment's "amount" as the rules read it.
double paymentAmount(const Record &payment);

// Calls visit(kind, j, amount, paid) for every entry in schedule order: the
// down payment, then installments 1 to count, or the one balance entry.
// Payments fill the oldest entries first.
template <class Visit>
void forEachScheduleEntry(const ScheduleTerms &terms, Visit &&visit)
{
    double left = terms.paidTotal;
    const auto allocate = [&left](double amount) {
        double take = std::min(amount, left);
        if (take < 0)
            take = 0;
        left -= take;
        return take;
    };

    if (terms.down > 0)
        visit(EntryKind::DownPayment, qint64(0), terms.down, allocate(terms.down));
    double rest = terms.total - terms.down;
    if (rest < 0)
        rest = 0;
    const qint64 count = std::min(terms.count, maxInstallments);
    if (count > 0 && rest > 0) {
        const double per = std::floor(rest / double(count));
        for (qint64 j = 1; j <= count; ++j) {
            const double amount = j == count ? rest - double(count - 1) * per : per;
            visit(EntryKind::Installment, j, amount, allocate(amount));
        }
    } else if (rest > 0) {
        visit(EntryKind::Balance, qint64(0), rest, allocate(rest));
    }
}

inline double remainingOf(double amount, double paid)
{
    const double remaining = amount - paid;
    return remaining > 0 ? remaining : 0;
}

// The calendar day of a stored date value, read exactly as
// parseStoredDate reads it but without making a local date-time: the
// shop-wide figures read thousands of dates and compare most of them as
// calendar days.
std::optional<CalendarDay> storedCalendarDay(const Value &value);
inline std::optional<QDate> storedCalendarDate(const Value &value)
{
    const std::optional<CalendarDay> day = storedCalendarDay(value);
    return day ? std::optional<QDate>(day->toDate()) : std::nullopt;
}

} // namespace kestrum
