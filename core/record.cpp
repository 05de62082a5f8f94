#include "core/record.h"

#include "core/clock.h"
#include "core/record_database.h"
#include "core/text.h"

#include <cstdlib>

namespace kestrum {

Value Record::toJson() const
{
    ValueMap object;
    object.reserve(values.size() + 1);
    object.set(QStringLiteral("id"), id);
    for (const auto &[key, value] : values) {
        if (key != QLatin1String("id"))
            object.set(key, value);
    }
    return Value(std::move(object));
}

double Record::numberValue(const QString &key) const
{
    const Value *value = values.find(key);
    if (!value || value->isNone())
        return 0.0;
    if (value->isNumber())
        return value->toDouble();
    // A text reads as a plain floating number; grouping separators and any
    // trailing text make it no number.
    const QString text = trimmed(value->textForm());
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number : 0.0;
}

std::optional<QDateTime> Record::dateValue(const QString &key) const
{
    return parseStoredDate(values.value(key));
}

QString recordText(const Record &record, const QString &key)
{
    const Value *value = record.values.find(key);
    return value ? value->textForm() : QString();
}

QDateTime localMidnight(const QDate &date)
{
    return date.startOfDay();
}

std::optional<QDate> parseStoredCalendarDate(const Value &value)
{
    if (value.isDate())
        return value.toDateTime().date();
    const QString text = value.textForm();
    if (text.size() < 10)
        return std::nullopt;
    // yyyy-MM-dd, digits only; an impossible day or month reads as none
    // rather than rolling over.
    const QStringView head = QStringView(text).left(10);
    for (int i = 0; i < 10; ++i) {
        const QChar c = head[i];
        const bool wantDash = i == 4 || i == 7;
        if (wantDash ? c != u'-' : !(c >= u'0' && c <= u'9'))
            return std::nullopt;
    }
    const QDate date(head.left(4).toInt(), head.mid(5, 2).toInt(), head.mid(8, 2).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

namespace {

// Equal for a lookup: a whole number and a floating one are the same number
// when they have the same value (1 read from one file, 1.0 from another);
// otherwise kinds stay apart, so a number never equals its text.
bool sameValue(const Value &stored, const Value &wanted)
{
    if (stored.isNumber() && wanted.isNumber() && stored.kind() != wanted.kind())
        return stored.toDouble() == wanted.toDouble();
    return stored == wanted;
}

} // namespace

std::optional<QDateTime> parseStoredDate(const Value &value)
{
    const std::optional<QDate> date = parseStoredCalendarDate(value);
    return date ? std::optional<QDateTime>(localMidnight(*date)) : std::nullopt;
}

std::vector<RecordPtr> recordsWhere(RecordDatabase &database, const QString &tableKey,
                                    const QString &fieldKey, const Value &value)
{
    std::vector<RecordPtr> found;
    for (const RecordPtr &record : database.table(tableKey).all()) {
        const Value *candidate = record->values.find(fieldKey);
        if (candidate ? sameValue(*candidate, value) : value.isNone())
            found.push_back(record);
    }
    return found;
}

QDateTime todayDate()
{
    return localMidnight(Clock::now().date());
}

QString isoDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace kestrum
