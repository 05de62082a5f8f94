// Calendar dates typed by people in many conventions (ISO, day first,
// year first, month words), read from imported cells.
#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace kestrum {

// The order in which day, month and year are read. There is only the
// automatic reading for now; the enum keeps room for fixed orders.
// ("auto" itself is a C++ keyword, hence the capital.)
enum class DateOrder { Auto };

// "DateOrder." followed by the value's name.
QString toString(DateOrder order);

// The calendar date of the numbers, without any range check.
QDate localDate(int year, int month, int day);

struct DateParser {
    DateOrder order = DateOrder::Auto;
    // Set by the import to false; the reading rules do not depend on it.
    bool monthFirst = false;

    // The date the text names, or nothing when it cannot be read.
    std::optional<QDate> parse(const QString &text) const;
    // The year-first and month-word forms of an already trimmed text.
    std::optional<QDate> parseOther(const QString &trimmedText) const;
    // The date, or nothing unless the year lies in 1000..9999 and the day
    // exists in that month (never rolled over).
    static std::optional<QDate> checkedDate(qint64 year, qint64 month, qint64 day);
};

} // namespace kestrum
