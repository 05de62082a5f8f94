// A record value: exactly what the store documents can hold (none, true or
// false, a whole number, a floating number, text, arrays and objects with
// member order kept), plus a local date-time that computed cells carry.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace kestrum {

class Value;

// An object whose members keep their insertion order. Record values and
// settings are small, so lookups scan the members.
class ValueMap {
public:
    using Entry = std::pair<QString, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool contains(const QString &key) const;
    // The value under the key; none when absent.
    Value value(const QString &key) const;
    const Value *find(const QString &key) const;
    Value *find(const QString &key);
    // Replaces the value in place, or appends the key at the end.
    void set(const QString &key, Value value);
    // Appends without looking for the key; only for a caller that knows
    // the key is not there yet (a parser that has checked).
    void append(QString key, Value value);
    bool remove(const QString &key);

    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    void reserve(int count) { m_entries.reserve(size_t(count)); }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

    bool operator==(const ValueMap &other) const;

private:
    std::vector<Entry> m_entries;
};

using ValueList = std::vector<Value>;

class Value {
public:
    enum class Kind { None, Bool, Integer, Double, Text, Date, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : m_data(value) {}
    Value(int value) : m_data(qint64(value)) {}
    Value(qint64 value) : m_data(value) {}
    Value(double value) : m_data(value) {}
    Value(const QString &value) : m_data(value) {}
    Value(QString &&value) : m_data(std::move(value)) {}
    Value(const char *value) : m_data(QString::fromUtf8(value)) {}
    Value(const QDateTime &value) : m_data(value) {}
    Value(ValueList value);
    Value(ValueMap value);

    Kind kind() const { return Kind(m_data.index()); }
    bool isNone() const { return kind() == Kind::None; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    bool toBool() const { return isBool() && std::get<bool>(m_data); }
    qint64 toInteger() const { return isInteger() ? std::get<qint64>(m_data) : 0; }
    // Either number kind as a double; 0 for anything else.
    double toDouble() const;
    // The stored text; empty for every other kind (see textForm for the
    // text form of any value).
    const QString &text() const;
    QDateTime toDateTime() const { return isDate() ? std::get<QDateTime>(m_data) : QDateTime(); }
    const ValueList &list() const;
    const ValueMap &map() const;

    // The text form: text unchanged, whole numbers in decimal, floating
    // numbers in the shortest form that reads back (always with a point or
    // an exponent), true/false as words, "" for none, a date as yyyy-MM-dd,
    // arrays and objects as compact JSON.
    QString textForm() const;

    // Same kind and same content; a whole number never equals a floating one
    // nor a text.
    bool operator==(const Value &other) const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, QDateTime,
                 std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>>
        m_data;
};

// The shortest decimal text that reads back to the same double, always
// with a point or an exponent: 1500.0, 0.1, 1e+21, 1e-07 is written 1e-7.
QString shortestDoubleText(double value);

} // namespace kestrum
