#include "exchange/import/date_parser.h"

#include "core/text.h"

#include <array>

namespace kestrum {

// The date forms are small regular languages; they are matched by hand
// with exactly the semantics of the ECMAScript patterns they stand for:
//   ISO         ^(\d{4})-(\d{1,2})-(\d{1,2})(?:[T\s].*)?$
//   day first   ^(\d{1,2})[\/\-.](\d{1,2})[\/\-.](\d{2,4})(?:\s.*)?$
//   year first  ^(\d{4})[\/.](\d{1,2})[\/.](\d{1,2})(?:[T\s].*)?$
//   number word ^(\d{1,4})(?:st|nd|rd|th)?$
// \d is ASCII only, \s is the ECMAScript white-space set, "." stops at
// line terminators and "$" is the end of the text.
namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isEcmaSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isLineTerminator(char16_t c)
{
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

// Reads a run of at most maxDigits digits at pos (greedy); returns its
// length. Backtracking to a shorter run can only help when the pattern
// allows a digit next, which none of ours does, so greedy is exact.
int digitRun(const QString &text, int pos, int maxDigits)
{
    int length = 0;
    while (pos + length < text.size() && length < maxDigits && isAsciiDigit(text.at(pos + length)))
        ++length;
    return length;
}

int numberAt(const QString &text, int pos, int length)
{
    int value = 0;
    for (int i = 0; i < length; ++i)
        value = value * 10 + (text.at(pos + i).unicode() - u'0');
    return value;
}

// (?:[T\s].*)?$  or, without allowT,  (?:\s.*)?$  from pos on.
bool tailMatches(const QString &text, int pos, bool allowT)
{
    if (pos == text.size())
        return true;
    const char16_t first = text.at(pos).unicode();
    if (!(isEcmaSpace(first) || (allowT && first == u'T')))
        return false;
    for (int i = pos + 1; i < text.size(); ++i) {
        if (isLineTerminator(text.at(i).unicode()))
            return false;
    }
    return true;
}

struct ThreeNumbers {
    int first = 0;
    int second = 0;
    int third = 0;
};

// A digit group of minDigits..maxDigits at pos followed by one of the
// separators (or, for the last group, by the tail).
std::optional<ThreeNumbers> matchThree(const QString &text, std::array<int, 3> minDigits,
                                       std::array<int, 3> maxDigits, const QString &separators,
                                       bool tailAllowsT)
{
    ThreeNumbers numbers;
    int *slots[3] = {&numbers.first, &numbers.second, &numbers.third};
    int pos = 0;
    for (int group = 0; group < 3; ++group) {
        const int length = digitRun(text, pos, maxDigits[size_t(group)]);
        if (length < minDigits[size_t(group)])
            return std::nullopt;
        *slots[group] = numberAt(text, pos, length);
        pos += length;
        if (group < 2) {
            if (pos >= text.size() || !separators.contains(text.at(pos)))
                return std::nullopt;
            ++pos;
        }
    }
    if (!tailMatches(text, pos, tailAllowsT))
        return std::nullopt;
    return numbers;
}

std::optional<ThreeNumbers> matchIso(const QString &text)
{
    return matchThree(text, {4, 1, 1}, {4, 2, 2}, QStringLiteral("-"), true);
}

std::optional<ThreeNumbers> matchDayFirst(const QString &text)
{
    return matchThree(text, {1, 1, 2}, {2, 2, 4}, QStringLiteral("/-."), false);
}

std::optional<ThreeNumbers> matchYearFirst(const QString &text)
{
    return matchThree(text, {4, 1, 1}, {4, 2, 2}, QStringLiteral("/."), true);
}

struct NumberWord {
    int value = 0;
    int digits = 0;
};

std::optional<NumberWord> matchNumberWord(const QString &word)
{
    const int length = digitRun(word, 0, 4);
    if (length == 0)
        return std::nullopt;
    const QStringView rest = QStringView(word).mid(length);
    if (!rest.isEmpty() && rest != u"st" && rest != u"nd" && rest != u"rd" && rest != u"th")
        return std::nullopt;
    return NumberWord{numberAt(word, 0, length), length};
}

int monthOfWord(const QString &word)
{
    static const std::array<const char16_t *, 12> months = {
        u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
        u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    if (word.size() < 3)
        return 0;
    const QStringView start = QStringView(word).left(3);
    for (size_t i = 0; i < months.size(); ++i) {
        if (start == QStringView(months[i]))
            return int(i) + 1;
    }
    return 0;
}

// Lower-cased, "," read as a space, runs of white space made one space,
// split at spaces.
QStringList wordsOf(const QString &text)
{
    const QString lower = lowerCased(text);
    QString joined;
    joined.reserve(lower.size());
    bool inSpace = false;
    for (QChar c : lower) {
        const bool space = c == u',' || isEcmaSpace(c.unicode());
        if (space) {
            if (!inSpace)
                joined.append(u' ');
            inSpace = true;
        } else {
            joined.append(c);
            inSpace = false;
        }
    }
    return joined.split(u' ');
}

} // namespace

QString toString(DateOrder order)
{
    switch (order) {
    case DateOrder::Auto:
        break;
    }
    return QStringLiteral("DateOrder.auto");
}

QDate localDate(int year, int month, int day)
{
    return QDate(year, month, day);
}

std::optional<QDate> DateParser::checkedDate(qint64 year, qint64 month, qint64 day)
{
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    if (!QDate::isValid(int(year), int(month), int(day)))
        return std::nullopt;
    return localDate(int(year), int(month), int(day));
}

std::optional<QDate> DateParser::parse(const QString &text) const
{
    const QString clean = trimmed(text);
    if (clean.isEmpty())
        return std::nullopt;
    if (const auto iso = matchIso(clean))
        return checkedDate(iso->first, iso->second, iso->third);
    if (const auto numbers = matchDayFirst(clean)) {
        int year = numbers->third;
        if (year < 100)
            year += 2000;
        int day = numbers->first;
        int month = numbers->second;
        // 03/25/2024 can only be month first.
        if (numbers->second > 12 && numbers->first <= 12)
            std::swap(day, month);
        return checkedDate(year, month, day);
    }
    return parseOther(clean);
}

std::optional<QDate> DateParser::parseOther(const QString &trimmedText) const
{
    if (const auto numbers = matchYearFirst(trimmedText))
        return checkedDate(numbers->first, numbers->second, numbers->third);

    int month = 0;
    int day = 0;
    std::optional<int> year; // 0000 is a year word too (refused later)
    for (const QString &word : wordsOf(trimmedText)) {
        if (month == 0) {
            if (const int named = monthOfWord(word)) {
                month = named;
                continue;
            }
        }
        const auto number = matchNumberWord(word);
        if (!number)
            continue;
        if (number->digits == 4 && !year)
            year = number->value;
        else if (number->value >= 1 && number->value <= 31 && day == 0)
            day = number->value;
    }
    if (month == 0 || day == 0 || !year)
        return std::nullopt;
    return checkedDate(*year, month, day);
}

} // namespace kestrum
