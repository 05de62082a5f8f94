// A record value: exactly what the store documents can hold (none, true or
// false, a whole number, a floating number, text, arrays and objects with
// member order kept), plus a local date-time that computed cells carry.
//
// A large shop holds hundreds of thousands of values, so both types are
// kept small: a value takes 16 bytes, and a text of up to 14 characters
// that Latin-1 can hold (ids, dates, numbers, most names) is kept inside
// it; longer texts live in one shared block, Latin-1 where it suffices.
// Objects of the same shape (the member names in the same order, as every
// record of a table has) share one list of names.
#pragma once

#include <QAnyStringView>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

namespace kestrum {

class Value;
class ValueMap;

using ValueList = std::vector<Value>;

class Value {
public:
    enum class Kind : quint8 { None, Bool, Integer, Double, Text, Date, List, Map };

    Value() noexcept { clearBytes(); }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool value) noexcept;
    Value(int value) noexcept : Value(qint64(value)) {}
    Value(qint64 value) noexcept;
    Value(double value) noexcept;
    Value(const QString &value) : Value(QStringView(value)) {}
    Value(const char *value) : Value(QString::fromUtf8(value)) {}
    Value(const QDateTime &value);
    Value(ValueList value);
    Value(ValueMap value);
    // A text from UTF-16 characters, or from Latin-1 ones.
    explicit Value(QStringView text);
    static Value fromLatin1(QLatin1StringView text);
    // A text from UTF-8 bytes known to be valid.
    static Value fromUtf8(const char *bytes, qsizetype size);

    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    ~Value();

    Kind kind() const { return Kind(m_kind & kindMask); }
    bool isNone() const { return kind() == Kind::None; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    bool toBool() const { return isBool() && payload<bool>(); }
    qint64 toInteger() const { return isInteger() ? payload<qint64>() : 0; }
    // Either number kind as a double; 0 for anything else.
    double toDouble() const;
    // The stored text; empty for every other kind (see textForm for the
    // text form of any value).
    QString text() const;
    // The same characters without a copy, valid while this value is alive
    // and unchanged: Latin-1 or UTF-16 as they are kept.
    QAnyStringView textView() const;
    QDateTime toDateTime() const;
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
    struct Shared; // the reference count ahead of every block below
    struct TextBlock;
    struct ListBlock;
    struct MapBlock;

    static constexpr int inlineCapacity = 14;
    enum Flag : quint8 { kindMask = 0x0f, inlineText = 0x10, latin1Text = 0x20 };

    void clearBytes() noexcept
    {
        std::memset(m_bytes, 0, sizeof m_bytes);
        m_inlineSize = 0;
        m_kind = 0;
    }
    template<typename T> T payload() const
    {
        T value;
        std::memcpy(&value, m_bytes, sizeof value);
        return value;
    }
    template<typename T> void setPayload(T value) { std::memcpy(m_bytes, &value, sizeof value); }
    Shared *block() const { return payload<Shared *>(); }
    bool holdsBlock() const;
    void retain() const;
    void release() noexcept;
    void setText(const char16_t *utf16, qsizetype size);
    void setLatin1(const char *latin1, qsizetype size);

    // Payload: a bool, a number, a block pointer, a date-time, or up to 14
    // Latin-1 characters.
    alignas(8) unsigned char m_bytes[inlineCapacity];
    quint8 m_inlineSize;
    quint8 m_kind; // Kind, and for a text where and how it is kept
};

static_assert(sizeof(Value) == 16);

// An object whose members keep their insertion order. Record values and
// settings are small, so lookups scan the members. Maps copied from one
// another, and the records one document loads, share their list of names
// until one of them gains or loses a member.
class ValueMap {
public:
    // One member as iteration gives it.
    template<typename V> struct EntryOf {
        const QString &first;
        V &second;
    };

    template<typename V> class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = EntryOf<V>;
        using difference_type = std::ptrdiff_t;
        using reference = EntryOf<V>;
        struct pointer {
            EntryOf<V> entry;
            const EntryOf<V> *operator->() const { return &entry; }
        };

        Iterator() = default;
        Iterator(const QString *key, V *value) : m_key(key), m_value(value) {}
        reference operator*() const { return {*m_key, *m_value}; }
        pointer operator->() const { return {{*m_key, *m_value}}; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator &operator++() { ++m_key, ++m_value; return *this; }
        Iterator operator++(int) { Iterator was = *this; ++*this; return was; }
        Iterator &operator--() { --m_key, --m_value; return *this; }
        Iterator operator--(int) { Iterator was = *this; --*this; return was; }
        Iterator &operator+=(difference_type n) { m_key += n, m_value += n; return *this; }
        Iterator &operator-=(difference_type n) { m_key -= n, m_value -= n; return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b) { return a.m_value - b.m_value; }
        friend bool operator==(const Iterator &a, const Iterator &b) { return a.m_value == b.m_value; }
        friend auto operator<=>(const Iterator &a, const Iterator &b) { return a.m_value <=> b.m_value; }

    private:
        const QString *m_key = nullptr;
        V *m_value = nullptr;
    };
    using iterator = Iterator<Value>;
    using const_iterator = Iterator<const Value>;

    // The member names of maps of one shape, shared by them.
    class Shape;

    ValueMap() = default;
    ValueMap(std::initializer_list<std::pair<QString, Value>> entries);
    ValueMap(const ValueMap &other);
    ValueMap(ValueMap &&other) noexcept;
    ValueMap &operator=(const ValueMap &other);
    ValueMap &operator=(ValueMap &&other) noexcept;
    ~ValueMap();

    bool contains(const QString &key) const;
    // The value under the key; none when absent.
    Value value(const QString &key) const;
    const Value *find(const QString &key) const;
    Value *find(const QString &key);
    // Replaces the value in place, or appends the key at the end.
    void set(const QString &key, Value value);
    // Appends without looking for the key; only for a caller that knows
    // the key is not there yet (a parser that has checked).
    void append(const QString &key, Value value);
    bool remove(const QString &key);

    int size() const { return m_values ? int(m_values->size) : 0; }
    bool isEmpty() const { return size() == 0; }
    void clear();
    void reserve(int count);

    const_iterator begin() const { return {keys(), items()}; }
    const_iterator end() const { return begin() + size(); }
    iterator begin() { return {keys(), items()}; }
    iterator end() { return begin() + size(); }

    bool operator==(const ValueMap &other) const;

    // For a reader that builds many maps with the same names: the names'
    // shared list (a new one when the given one does not hold exactly
    // these names), and a map of that shape with the values moved in.
    static Shape *shapeFor(Shape *previous, const QString *names, qsizetype count);
    static ValueMap withShape(Shape *shape, Value *values, qsizetype count);
    static void releaseShape(Shape *shape);

private:
    // The values, counted, in one block: a map takes 16 bytes.
    struct Values {
        quint32 size = 0;
        quint32 capacity = 0;
        Value *items() { return reinterpret_cast<Value *>(this + 1); }
    };
    static Values *allocateValues(quint32 capacity);
    // A block with room for capacity values, the first count moved in.
    static Values *movedValues(Value *from, quint32 count, quint32 capacity);
    static void freeValues(Values *values) noexcept;

    const QString *keys() const;
    Value *items() const { return m_values ? m_values->items() : nullptr; }
    // Makes the names this map's own before they change.
    void detachShape();
    // Room for one more value at the end.
    void makeRoom();

    Shape *m_shape = nullptr;
    Values *m_values = nullptr;
};

static_assert(sizeof(ValueMap) == 16);

// The text of valid UTF-8 bytes, every character kept: a U+FEFF at the
// start too, which QString::fromUtf8 drops as a byte order mark.
QString textFromUtf8(const char *bytes, qsizetype size);

// The shortest decimal text that reads back to the same double, always
// with a point or an exponent: 1500.0, 0.1, 1e+21, 1e-07 is written 1e-7.
QString shortestDoubleText(double value);
// The same text written into out, which has room for
// shortestDoubleChars characters; returns how many it wrote. Writers that
// put out many numbers (CSV, JSON) use it to spare a string per number.
inline constexpr int shortestDoubleChars = 32;
int writeShortestDouble(double value, char *out);

} // namespace kestrum
