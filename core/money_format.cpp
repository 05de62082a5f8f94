// Numbers, money and dates as text, the same in every UI language.
#include "core/money_format.h"

#include "core/record_database.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace kestrum {

namespace {

// A double is m * 2^e with an odd whole m; its exact decimal expansion
// then has -e digits after the point (none when e >= 0). At most 1074.
int exactFractionDigits(double magnitude)
{
    if (magnitude == 0)
        return 0;
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent); // magnitude = fraction * 2^exponent
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    while (mantissa != 0 && (mantissa & 1) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    return exponent < 0 ? -exponent : 0;
}

// The magnitude in fixed notation with exactly `decimals` digits after the
// point, rounded on its exact binary value with exact halves going up.
// to_chars alone would break exact ties to even (0.125 -> 0.12), so the
// exact expansion is written first and rounded here.
std::string roundedDigits(double magnitude, int decimals)
{
    const int precision = std::max(decimals, exactFractionDigits(magnitude));
    // Up to 309 integer digits, the point and the fraction.
    std::string buffer(size_t(precision) + 320, '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::fixed, precision);
    buffer.resize(size_t(result.ptr - buffer.data()));

    const size_t point = buffer.find('.');
    std::string integerPart = point == std::string::npos ? buffer : buffer.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : buffer.substr(point + 1);

    // Whole digits followed by the kept decimals, then the first dropped digit.
    std::string digits = integerPart + fraction.substr(0, size_t(decimals));
    const bool roundUp = fraction.size() > size_t(decimals) && fraction[size_t(decimals)] >= '5';
    if (roundUp) {
        int position = int(digits.size()) - 1;
        while (position >= 0 && digits[size_t(position)] == '9') {
            digits[size_t(position)] = '0';
            --position;
        }
        if (position >= 0)
            ++digits[size_t(position)];
        else
            digits.insert(digits.begin(), '1');
    }
    return digits;
}

QString groupThousands(const std::string &integerDigits)
{
    QString grouped;
    grouped.reserve(int(integerDigits.size() + integerDigits.size() / 3));
    const int length = int(integerDigits.size());
    for (int i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0)
            grouped.append(QLatin1Char(','));
        grouped.append(QLatin1Char(integerDigits[size_t(i)]));
    }
    return grouped;
}

constexpr std::array<const char *, 12> monthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

MoneyFormat MoneyFormat::fromDatabase(const RecordDatabase &database)
{
    // A currency set to JSON null counts as not set.
    const Value *currency = database.settings.find(QStringLiteral("currency"));
    QString symbol = currency && !currency->isNone() ? currency->textForm() : QStringLiteral("Rs");

    // Only the number 2 turns on decimals; the text "2" or any other number does not.
    const Value decimalsSetting = database.settings.value(QStringLiteral("decimals"));
    const bool twoDecimals = (decimalsSetting.isInteger() && decimalsSetting.toInteger() == 2)
        || (decimalsSetting.isDouble() && decimalsSetting.toDouble() == 2.0);
    return MoneyFormat(std::move(symbol), twoDecimals ? 2 : 0);
}

namespace {

// Whole units below 2^53, the amounts a shop has: the fraction of such a
// double is exact, so comparing it with one half rounds as roundedDigits
// does, without writing the exact expansion out. Lists and exports write
// thousands of them.
constexpr double exactWholeLimit = 9007199254740992.0; // 2^53

void appendGroupedWhole(QString &text, double magnitude)
{
    double whole = std::floor(magnitude);
    if (magnitude - whole >= 0.5)
        whole += 1;
    char digits[20];
    const int length = int(std::to_chars(digits, digits + sizeof digits, std::uint64_t(whole)).ptr - digits);
    char grouped[28];
    int at = 0;
    for (int i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0)
            grouped[at++] = ',';
        grouped[at++] = digits[i];
    }
    text.append(QLatin1StringView(grouped, at));
}

} // namespace

QString MoneyFormat::number(double value, std::optional<int> decimalCount) const
{
    QString text;
    appendNumber(text, value, decimalCount);
    return text;
}

void MoneyFormat::appendNumber(QString &text, double value, std::optional<int> decimalCount) const
{
    // A NaN or infinity from a damaged file shows as 0 rather than as a
    // run of digits or letters.
    if (!std::isfinite(value))
        value = 0;
    // No double has a fraction longer than 1074 digits.
    const int places = std::clamp(decimalCount.value_or(decimals), 0, 1074);

    if (places == 0 && std::fabs(value) < exactWholeLimit) {
        // A value that rounds to zero shows without a sign.
        if (value <= -0.5)
            text.append(QLatin1Char('-'));
        appendGroupedWhole(text, std::fabs(value));
        return;
    }

    const std::string digits = roundedDigits(std::fabs(value), places);
    const std::string integerDigits = digits.substr(0, digits.size() - size_t(places));
    const std::string fraction = digits.substr(digits.size() - size_t(places));

    // A value that rounds to zero shows without a sign: "-0" would read as a debt.
    const bool roundsToZero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !roundsToZero)
        text.append(QLatin1Char('-'));
    text.append(groupThousands(integerDigits));
    if (places > 0) {
        text.append(QLatin1Char('.'));
        text.append(QString::fromLatin1(fraction.data(), qsizetype(fraction.size())));
    }
}

QString MoneyFormat::money(double value) const
{
    QString text;
    appendMoney(text, value);
    return text;
}

void MoneyFormat::appendMoney(QString &text, double value) const
{
    // A shop that wants no symbol gets the bare number, not one starting
    // with a space.
    if (!symbol.isEmpty()) {
        text.append(symbol);
        text.append(QLatin1Char(' '));
    }
    appendNumber(text, value);
}

QString MoneyFormat::date(const std::optional<QDateTime> &date) const
{
    if (!date || !date->isValid())
        return QString();
    return this->date(date->date());
}

QString MoneyFormat::date(const QDate &date) const
{
    if (!date.isValid())
        return QString();
    // Written piece by piece: lists and exports write thousands of dates.
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    QString text;
    text.reserve(12);
    text.append(QChar(u'0' + day / 10));
    text.append(QChar(u'0' + day % 10));
    text.append(QLatin1Char(' '));
    text.append(QLatin1StringView(monthAbbreviations[size_t(month - 1)]));
    text.append(QLatin1Char(' '));
    text.append(QString::number(year));
    return text;
}

} // namespace kestrum
