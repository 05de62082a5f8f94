// One row of a table, and the small functions through which every other
// part of the program reads values as text, numbers and dates.
#pragma once

#include "core/calendar_day.h"
#include "core/value.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace kestrum {

struct Record {
    QString table;
    QString id;
    ValueMap values;

    Record() = default;
    Record(QString table, QString id, ValueMap values = {})
        : table(std::move(table)), id(std::move(id)), values(std::move(values)) {}

    // The JSON form: an object with "id" first, then every value in order.
    Value toJson() const;
    // A number unchanged; a text read as a plain decimal number (white
    // space around ignored, no grouping separators, never NaN or an
    // infinity); 0 otherwise.
    double numberValue(const QString &key) const;
    std::optional<QDateTime> dateValue(const QString &key) const;
    Value value(const QString &key) const { return values.value(key); }
};

using RecordPtr = std::shared_ptr<Record>;

// The text form of the value under the key; "" when absent or none.
QString recordText(const Record &record, const QString &key);

// A stored date (yyyy-MM-dd, optionally followed by a time) as a local
// date-time at midnight; a date-time value gives its date. Out-of-range
// month or day reads as none.
std::optional<QDateTime> parseStoredDate(const Value &value);
// The calendar day parseStoredDate reads, without making a local date-time
// (which asks the C library for the zone): for texts shown per record.
std::optional<QDate> parseStoredCalendarDate(const Value &value);
// The same day as plain numbers, without a QDate either: the shop-wide
// figures read thousands of dates and compare most of them as days.
std::optional<CalendarDay> parseStoredCalendarDay(const Value &value);


// Today at local midnight, from Clock.
QDateTime todayDate();
// The stored date form: yyyy-MM-dd, the year padded to four digits.
QString isoDate(const QDate &date);
inline QString isoDate(const QDateTime &date) { return isoDate(date.date()); }
// Local midnight of a calendar date.
QDateTime localMidnight(const QDate &date);

} // namespace kestrum
