#include "core/value.h"

#include "core/json.h"

#include <charconv>
#include <cmath>

namespace kestrum {

namespace {
const QString emptyText;
const ValueList emptyList;
const ValueMap emptyMap;
} // namespace

ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    for (const auto &entry : entries)
        set(entry.first, entry.second);
}

const Value *ValueMap::find(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

Value *ValueMap::find(const QString &key)
{
    for (auto &entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

bool ValueMap::contains(const QString &key) const
{
    return find(key) != nullptr;
}

Value ValueMap::value(const QString &key) const
{
    const Value *found = find(key);
    return found ? *found : Value();
}

void ValueMap::set(const QString &key, Value value)
{
    if (Value *found = find(key))
        *found = std::move(value);
    else
        m_entries.emplace_back(key, std::move(value));
}

void ValueMap::append(QString key, Value value)
{
    m_entries.emplace_back(std::move(key), std::move(value));
}

bool ValueMap::remove(const QString &key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool ValueMap::operator==(const ValueMap &other) const
{
    return m_entries == other.m_entries;
}

Value::Value(ValueList value) : m_data(std::make_shared<const ValueList>(std::move(value))) {}

Value::Value(ValueMap value) : m_data(std::make_shared<const ValueMap>(std::move(value))) {}

double Value::toDouble() const
{
    if (isDouble())
        return std::get<double>(m_data);
    if (isInteger())
        return double(std::get<qint64>(m_data));
    return 0.0;
}

const QString &Value::text() const
{
    return isText() ? std::get<QString>(m_data) : emptyText;
}

const ValueList &Value::list() const
{
    return isList() ? *std::get<std::shared_ptr<const ValueList>>(m_data) : emptyList;
}

const ValueMap &Value::map() const
{
    return isMap() ? *std::get<std::shared_ptr<const ValueMap>>(m_data) : emptyMap;
}

QString Value::textForm() const
{
    switch (kind()) {
    case Kind::None:
        return QString();
    case Kind::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
        return QString::number(toInteger());
    case Kind::Double:
        return shortestDoubleText(toDouble());
    case Kind::Text:
        return text();
    case Kind::Date:
        return toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    case Kind::List:
    case Kind::Map:
        return QString::fromUtf8(writeJson(*this));
    }
    return QString();
}

bool Value::operator==(const Value &other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::List:
        return list() == other.list();
    case Kind::Map:
        return map() == other.map();
    default:
        return m_data == other.m_data;
    }
}

QString shortestDoubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out the way JavaScript writes
    // numbers: plain decimals between 1e-7 and 1e21, exponent form outside.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, result.ptr);
    const auto ePos = scientific.find('e');
    std::string mantissa = scientific.substr(0, ePos);
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    const int k = int(digits.size());
    const int n = exponent + 1; // position of the decimal point
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += "e";
        out += (n - 1 >= 0) ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    if (negative)
        out.insert(0, "-");
    return QString::fromLatin1(out.data(), int(out.size()));
}

} // namespace kestrum
