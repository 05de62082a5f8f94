/*
 * Splits a QDate into plain numbers and looks month lengths up in a table, asking QDate only for
 * years below 1.
 */
#include "core/calendar_day.h"

namespace kestrum {

CalendarDay CalendarDay::of(const QDate &date)
{
    CalendarDay day;
    date.getDate(&day.year, &day.month, &day.day);
    return day;
}

int daysInMonth(int year, int month)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1)
        return QDate(year, month, 1).daysInMonth();
    // February 1900 has 28 days, February 2000 has 29.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return lengths[month - 1];
}

} // namespace kestrum
