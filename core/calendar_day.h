// A calendar day as plain numbers: shop-wide passes read, step and compare
// tens of thousands of stored dates, and QDate works each of its fields out
// from a day number on every call. Years follow QDate (no year 0).
#pragma once

#include <QDate>

namespace kestrum {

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

} // namespace kestrum
