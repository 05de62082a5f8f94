// The one walk over an account's schedule entries with their allocated
// payments. Both the full schedule (with due dates as date-times, for one
// account's page and documents) and the shop-wide figures (cards, lists,
// reports, which must not convert thousands of dates) are made from it, so
// the two can never disagree on amounts or allocation.
#pragma once

#include "core/calendar_day.h"
#include "core/record.h"

#include <QDate>
#include <QString>

#include <algorithm>
#include <cmath>

namespace kestrum {

inline constexpr qint64 millisecondsPerDay = 86'400'000;

// The most installments a schedule holds. A stored count comes from typing
// or from an import and has no bound of its own; a count above this one
// (a year-long typo, 10^9 from a broken file) is read as this one, so the
// schedule still adds up to the total price and nothing allocates billions
// of entries. 1200 is a century of monthly installments.
inline constexpr qint64 maxInstallments = 1200;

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

// The "status" text is exactly "Active" (case and spaces count), for a
// stored "status" value, null when absent. Only a text can read "Active";
// no other kind's text form does.
bool isActiveStatus(const Value *status);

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

} // namespace kestrum
