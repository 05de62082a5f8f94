#include "core/record.h"

#include "core/clock.h"
#include "core/text.h"

#include <charconv>
#include <cstdlib>
#include <string>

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

namespace {

// A text as a plain decimal number: an optional sign, digits with an
// optional point and more digits (or a point and digits), an optional
// exponent; the nearest double, exactly rounded. Anything else is no number:
// grouping separators, trailing text, and "nan", "inf" and "Infinity" in
// any spelling, as is a number beyond the range of a double; an amount read
// from a text is always finite.
std::optional<double> decimalNumber(const QString &text)
{
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    size_t pos = 0;
    const auto digits = [&ascii, &pos] {
        const size_t start = pos;
        while (pos < ascii.size() && ascii[pos] >= '0' && ascii[pos] <= '9')
            ++pos;
        return pos - start;
    };
    const bool negative = pos < ascii.size() && ascii[pos] == '-';
    if (pos < ascii.size() && (ascii[pos] == '-' || ascii[pos] == '+'))
        ++pos;
    const size_t numberStart = pos;
    size_t mantissaDigits = digits();
    if (pos < ascii.size() && ascii[pos] == '.') {
        ++pos;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < ascii.size() && (ascii[pos] == 'e' || ascii[pos] == 'E')) {
        ++pos;
        if (pos < ascii.size() && (ascii[pos] == '-' || ascii[pos] == '+'))
            ++pos;
        if (digits() == 0)
            return std::nullopt;
    }
    if (pos != ascii.size())
        return std::nullopt;
    double number = 0.0;
    const char *end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data() + numberStart, end, number);
    if (error == std::errc::result_out_of_range)
        return std::nullopt; // too large, or too small to be anything but 0
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return negative ? -number : number;
}

} // namespace

double Record::numberValue(const QString &key) const
{
    const Value *value = values.find(key);
    if (!value || value->isNone())
        return 0.0;
    if (value->isNumber())
        return value->toDouble();
    return decimalNumber(trimmed(value->textForm())).value_or(0.0);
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

std::optional<CalendarDay> parseStoredCalendarDay(const Value &value)
{
    if (value.isDate())
        return CalendarDay::of(value.toDateTime().date());
    // A text is read in place; other kinds through their text form.
    const QString formed = value.isText() ? QString() : value.textForm();
    const QAnyStringView text = value.isText() ? value.textView() : QAnyStringView(formed);
    if (text.size() < 10)
        return std::nullopt;
    // yyyy-MM-dd, digits only; an impossible day or month reads as none
    // rather than rolling over.
    int digits[8];
    const bool read = text.visit([&digits](auto view) {
        int n = 0;
        for (qsizetype i = 0; i < 10; ++i) {
            char32_t c;
            if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
                c = char32_t(static_cast<unsigned char>(view[i]));
            else
                c = char32_t(view[i].unicode());
            if (i == 4 || i == 7) {
                if (c != U'-')
                    return false;
            } else if (c >= U'0' && c <= U'9') {
                digits[n++] = int(c - U'0');
            } else {
                return false;
            }
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    const CalendarDay day{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                          digits[6] * 10 + digits[7]};
    // Year 0 does not exist.
    if (day.year < 1 || day.month < 1 || day.month > 12 || day.day < 1 || day.day > daysInMonth(day.year, day.month))
        return std::nullopt;
    return day;
}

std::optional<QDate> parseStoredCalendarDate(const Value &value)
{
    const std::optional<CalendarDay> day = parseStoredCalendarDay(value);
    return day ? std::optional<QDate>(day->toDate()) : std::nullopt;
}

std::optional<QDateTime> parseStoredDate(const Value &value)
{
    const std::optional<QDate> date = parseStoredCalendarDate(value);
    return date ? std::optional<QDateTime>(localMidnight(*date)) : std::nullopt;
}

QDateTime todayDate()
{
    return localMidnight(Clock::now().date());
}

QString isoDate(const QDate &date)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (year >= 1 && year <= 9999) {
        // Written in place: imports and exports write one per row.
        const char16_t text[] = {char16_t(u'0' + year / 1000), char16_t(u'0' + year / 100 % 10),
                                 char16_t(u'0' + year / 10 % 10), char16_t(u'0' + year % 10), u'-',
                                 char16_t(u'0' + month / 10), char16_t(u'0' + month % 10), u'-',
                                 char16_t(u'0' + day / 10), char16_t(u'0' + day % 10)};
        return QString(reinterpret_cast<const QChar *>(text), 10);
    }
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace kestrum
