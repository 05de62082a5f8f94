/*
 * Turns the text of an imported cell into a double, with NaN as the answer for text that is no
 * number. parseImportNumber strips the text to digits, signs and separators, settles which
 * separator marks the decimals, and passes the result to the strict parsePlainDecimal. NaN never
 * compares equal to itself, so callers must test for it with std::isnan.
 */
#include "exchange/import/import_number.h"

#include "core/text.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kestrum {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool isLineTerminator(char16_t c)
{
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

// ^\(.*\)$ in ECMAScript: "." does not cross a line break.
bool enclosedInParentheses(const QString &text)
{
    // The length test comes first because front() and back() need a non-empty text.
    if (text.size() < 2 || text.front() != u'(' || text.back() != u')')
        return false;
    for (int i = 1; i < text.size() - 1; ++i) {
        if (isLineTerminator(text.at(i).unicode()))
            return false;
    }
    return true;
}

// ^[+\-]?(\d+\.?\d*|\.\d+)$
bool isPlainDecimal(const QString &text)
{
    int pos = 0;
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-'))
        ++pos;
    // Moves pos past the digits as well as counting them, so each call consumes input.
    auto digits = [&] {
        const int start = pos;
        while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9')
            ++pos;
        return pos - start;
    };
    if (digits() > 0) {
        if (pos < text.size() && text.at(pos) == u'.') {
            ++pos;
            // The count is ignored because "5." is allowed; a point without digits before it needs
            // some after it.
            digits();
        }
    } else {
        if (pos >= text.size() || text.at(pos) != u'.')
            return false;
        ++pos;
        if (digits() == 0)
            return false;
    }
    return pos == text.size();
}

} // namespace

double parsePlainDecimal(const QString &text)
{
    // Empty text is 0 here but NaN in parseImportNumber, which returns before calling this.
    if (text.isEmpty())
        return 0;
    if (!isPlainDecimal(text))
        return notANumber;
    // The text is pure ASCII now; from_chars reads it without any locale.
    std::string ascii = text.toStdString();
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off here and applied at the end.
    if (ascii.front() == '+' || ascii.front() == '-') {
        negative = ascii.front() == '-';
        ascii.erase(0, 1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large for a double when a digit before the point is not 0;
        // otherwise too small, which reads as 0.
        const auto point = ascii.find('.');
        // Without a point, find gives npos and substr keeps the whole text.
        const std::string whole = ascii.substr(0, point);
        value = whole.find_first_not_of('0') != std::string::npos
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    } else if (error != std::errc() || end != ascii.data() + ascii.size()) {
        return notANumber;
    }
    return negative ? -value : value;
}

double parseImportNumber(const QString &text)
{
    const QString clean = trimmed(text);
    if (clean.isEmpty())
        return notANumber;
    // Tested before the loop below drops the parentheses. They must enclose everything: "(12) EUR"
    // stays positive.
    const bool parenthesised = enclosedInParentheses(clean);

    // Currency symbols and codes, spaces, percent signs and letters (an
    // exponent letter too) all go.
    QString rest;
    rest.reserve(clean.size());
    for (QChar c : clean) {
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == u'+' || c == u'-')
            rest.append(c);
    }
    if (rest.isEmpty())
        return notANumber;

    const bool hasComma = rest.contains(u',');
    const bool hasPoint = rest.contains(u'.');
    if (hasComma && hasPoint) {
        // The separator that comes last marks the decimals: "1,234.56" and "1.234,56" both become
        // "1234.56".
        if (rest.lastIndexOf(u'.') > rest.lastIndexOf(u',')) {
            rest.remove(u',');
        } else {
            rest.remove(u'.');
            rest[rest.indexOf(u',')] = u'.';
            // Later commas stay and make the text no number.
        }
    } else if (hasComma) {
        const QStringList parts = rest.split(u',');
        // One comma with at most two digits after it is a decimal comma, so "12,5" is 12.5, while
        // "1,234" is 1234 and "1,234,567" is 1234567.
        if (parts.size() == 2 && parts.at(1).size() <= 2)
            rest.replace(u',', u'.');
        else
            rest.remove(u',');
    }

    // Text with points alone arrives unchanged: "1.234" is 1.234, and "1.234.567" is no number.
    const double value = parsePlainDecimal(rest);
    if (!std::isfinite(value))
        return notANumber;
    // fabs keeps a minus inside the parentheses from cancelling theirs: "(-5)" and "(5)" are both
    // -5.
    return parenthesised ? -std::fabs(value) : value;
}

} // namespace kestrum
