#include "core/typed_number.h"

#include "core/text.h"
#include "core/translations.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrum {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// What may stand between two digits of a number.
enum class Mark { none, point, comma, arabicDecimal, arabicThousands, space };

constexpr char32_t arabicDecimalSeparator = 0x066B;
constexpr char32_t arabicThousandsSeparator = 0x066C;
constexpr char32_t minusSign = 0x2212;

Mark markOf(char32_t c)
{
    switch (c) {
    case u'.':
        return Mark::point;
    case u',':
        return Mark::comma;
    case arabicDecimalSeparator:
        return Mark::arabicDecimal;
    case arabicThousandsSeparator:
        return Mark::arabicThousands;
    default:
        return isProgramSpace(c) ? Mark::space : Mark::none;
    }
}

bool isDecimalCandidate(Mark mark)
{
    return mark == Mark::point || mark == Mark::comma || mark == Mark::arabicDecimal;
}

bool isSign(char32_t c)
{
    return c == u'+' || c == u'-' || c == minusSign;
}

// The number between the first and the last digit, cut at its marks:
// groups[k] stands before marks[k], and one group more follows the last.
struct Groups {
    std::vector<std::string> digits{std::string()};
    std::vector<Mark> marks;

    qsizetype count(Mark mark) const { return std::count(marks.begin(), marks.end(), mark); }
};

// The index of the mark that is the decimal mark (-1 for none), or -2 when
// the marks make no number.
qsizetype decimalMarkOf(const Groups &groups, bool pointMarksThousands)
{
    constexpr qsizetype none = -1;
    constexpr qsizetype noNumber = -2;
    if (groups.marks.empty())
        return none;
    const qsizetype lastMark = qsizetype(groups.marks.size()) - 1;
    const Mark last = groups.marks.back();
    const std::string &lastGroup = groups.digits.back();

    // The Arabic decimal mark says what it is; once, after every group.
    if (const qsizetype arabic = groups.count(Mark::arabicDecimal); arabic > 0)
        return arabic == 1 && last == Mark::arabicDecimal ? lastMark : noNumber;

    const qsizetype points = groups.count(Mark::point);
    const qsizetype commas = groups.count(Mark::comma);
    if (points > 0 && commas > 0) {
        // 1.500,00 and 1,500.00: the later kind is the decimal mark, once.
        if ((last != Mark::point && last != Mark::comma) || groups.count(last) > 1)
            return noNumber;
        return lastMark;
    }
    if (commas > 0) {
        // 1,5 and 1,50 are decimals; 1,500 and 1,50,000 are grouped.
        return commas == 1 && last == Mark::comma && lastGroup.size() <= 2 ? lastMark : none;
    }
    if (points > 0) {
        const bool lonePoint = points == 1 && last == Mark::point;
        const bool thousands = lonePoint && pointMarksThousands && lastGroup.size() == 3
                               && !groups.digits[size_t(lastMark)].empty();
        if (lonePoint && !thousands)
            return lastMark;
        // Several points group thousands only where a point does.
        return pointMarksThousands ? none : noNumber;
    }
    return none;
}

// Every mark but the decimal one groups digits: three after it, or two
// where another group follows (1,50,000 as India writes a lakh).
bool groupsAreWhole(const Groups &groups, qsizetype decimal)
{
    for (size_t k = 0; k < groups.marks.size(); ++k) {
        if (qsizetype(k) == decimal)
            continue;
        if (groups.digits[k].empty())
            return false;
        const size_t after = groups.digits[k + 1].size();
        const bool lastOfWhole = k + 1 == groups.marks.size() || qsizetype(k + 1) == decimal;
        if (after != 3 && (lastOfWhole || after != 2))
            return false;
    }
    return true;
}

} // namespace

int decimalDigitValue(char32_t c)
{
    return QChar::category(c) == QChar::Number_DecimalDigit ? QChar::digitValue(c) : -1;
}

bool writesThousandsWithPoint(const QString &languageCode)
{
    static const QStringList codes{QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("id"),
                                   QStringLiteral("pt"), QStringLiteral("tr"), QStringLiteral("vi")};
    return codes.contains(languageCode);
}

double parseTypedNumber(const QString &text, bool pointMarksThousands)
{
    const QString clean = trimmed(text);
    if (clean.isEmpty())
        return notANumber;
    const bool parenthesised = clean.size() >= 2 && clean.front() == u'(' && clean.back() == u')';
    const QList<uint> chars = clean.toUcs4();
    const qsizetype size = chars.size();

    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < size; ++i) {
        if (decimalDigitValue(chars[i]) >= 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return notANumber;

    // A decimal mark just before the first digit is the number's own (.5),
    // unless it ends a word such as "Rs.".
    qsizetype start = first;
    if (first > 0 && isDecimalCandidate(markOf(chars[first - 1]))
        && (first < 2 || !QChar::isLetter(chars[first - 2])))
        start = first - 1;

    // Around the number stand currency words and symbols: at most one sign
    // before it, and none after it but the dash of "Rs 1,500/-".
    bool negative = false;
    int signs = 0;
    for (qsizetype i = 0; i < start; ++i) {
        if (isSign(chars[i])) {
            ++signs;
            negative = chars[i] != u'+';
        }
    }
    if (signs > 1)
        return notANumber;
    for (qsizetype i = last + 1; i < size; ++i) {
        if (isSign(chars[i]) && !(chars[i] == u'-' && chars[i - 1] == u'/'))
            return notANumber;
    }

    Groups groups;
    for (qsizetype i = start; i <= last; ++i) {
        if (const int digit = decimalDigitValue(chars[i]); digit >= 0) {
            groups.digits.back().push_back(char('0' + digit));
            continue;
        }
        const Mark mark = markOf(chars[i]);
        // A letter or any other sign between digits: no number, rather
        // than one read with it dropped.
        if (mark == Mark::none)
            return notANumber;
        if (mark == Mark::space) {
            while (markOf(chars[i + 1]) == Mark::space)
                ++i;
        }
        // Two marks in a row (1,,5 or 1. 5), but for the one that opens .5.
        if (groups.digits.back().empty() && i != start)
            return notANumber;
        groups.marks.push_back(mark);
        groups.digits.emplace_back();
    }

    const qsizetype decimal = decimalMarkOf(groups, pointMarksThousands);
    if (decimal == -2 || !groupsAreWhole(groups, decimal))
        return notANumber;

    std::string ascii;
    for (size_t k = 0; k < groups.digits.size(); ++k) {
        if (k > 0 && qsizetype(k - 1) == decimal)
            ascii.push_back('.');
        ascii += groups.digits[k];
    }
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return notANumber;
    if (negative)
        value = -value;
    return parenthesised ? -std::fabs(value) : value;
}

double parseTypedNumber(const QString &text)
{
    return parseTypedNumber(text, writesThousandsWithPoint(Translations::instance().currentLanguage()));
}

} // namespace kestrum
