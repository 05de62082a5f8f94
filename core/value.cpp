/*
 * Packs record values into 16 bytes, keeps ordered objects made of them and writes doubles in
 * their shortest form. The kind byte of a Value says how to read its payload: numbers, dates and
 * short Latin-1 texts sit inside it, while other texts, lists and maps sit in a counted block that
 * copies share and the last holder frees. A ValueMap joins a counted list of names, which maps may
 * share, to a block of values of its own. Name i belongs to value i, so both change together, and
 * a shared list is copied before one map alters it.
 */
#include "core/value.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kestrum {

namespace {
// list() and map() return references, so for a value of another kind they need an empty object
// that outlives the call.
const ValueList emptyList;
const ValueMap emptyMap;
} // namespace

// ---- Value

struct Value::Shared {
    // Starts at 1 for the Value that creates the block, which therefore adds no reference of its
    // own.
    std::atomic<int> refs{1};
};

// Header and characters share one allocation made with plain operator new, so release() runs the
// destructor and operator delete by hand instead of using delete.
struct Value::TextBlock : Shared {
    qsizetype size = 0;
    // The characters follow: Latin-1 bytes or UTF-16 code units.
    char *latin1() { return reinterpret_cast<char *>(this + 1); }
    char16_t *utf16() { return reinterpret_cast<char16_t *>(this + 1); }
};

struct Value::ListBlock : Shared {
    explicit ListBlock(ValueList items) : list(std::move(items)) {}
    ValueList list;
};

struct Value::MapBlock : Shared {
    explicit MapBlock(ValueMap members) : map(std::move(members)) {}
    ValueMap map;
};

// Value() clears the bytes first; the constructors below then write the payload and last the kind,
// without text flags.
Value::Value(bool value) noexcept : Value()
{
    setPayload(value);
    m_kind = quint8(Kind::Bool);
}

Value::Value(qint64 value) noexcept : Value()
{
    setPayload(value);
    m_kind = quint8(Kind::Integer);
}

Value::Value(double value) noexcept : Value()
{
    setPayload(value);
    m_kind = quint8(Kind::Double);
}

Value::Value(const QDateTime &value) : Value()
{
    // The date is built inside m_bytes, so a QDateTime that outgrew the 14 bytes must stop the
    // build here.
    static_assert(sizeof(QDateTime) <= inlineCapacity && alignof(QDateTime) <= 8);
    new (m_bytes) QDateTime(value);
    m_kind = quint8(Kind::Date);
}

Value::Value(ValueList value) : Value()
{
    // The pointer is stored as Shared *, the exact type block() reads back from the bytes.
    setPayload<Shared *>(new ListBlock(std::move(value)));
    m_kind = quint8(Kind::List);
}

Value::Value(ValueMap value) : Value()
{
    setPayload<Shared *>(new MapBlock(std::move(value)));
    m_kind = quint8(Kind::Map);
}

Value::Value(QStringView text) : Value()
{
    setText(text.utf16(), text.size());
}

Value Value::fromLatin1(QLatin1StringView text)
{
    Value value;
    value.setLatin1(text.data(), text.size());
    return value;
}

Value Value::fromUtf8(const char *bytes, qsizetype size)
{
    // Pure ASCII bytes are the same in Latin-1 and need no decoding. Any other text is decoded
    // first, and setText() may still narrow it: "é" is two bytes in UTF-8 but is kept as one.
    Value value;
    qsizetype i = 0;
    while (i < size && quint8(bytes[i]) < 0x80)
        ++i;
    if (i == size)
        value.setLatin1(bytes, size); // ASCII is Latin-1 as it stands
    else
        value = Value(textFromUtf8(bytes, size));
    return value;
}

QString textFromUtf8(const char *bytes, qsizetype size)
{
    // Only a text that starts with the three bytes of U+FEFF needs the explicit decoder, which is
    // told to keep that character.
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes, size));
    }
    return QString::fromUtf8(bytes, size);
}

// Fills a value that holds nothing yet: the old payload is overwritten, not released. 14
// characters still fit inside, 15 take a block.
void Value::setLatin1(const char *latin1, qsizetype size)
{
    if (size <= inlineCapacity) {
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (size > 0)
            std::memcpy(m_bytes, latin1, size_t(size));
        m_inlineSize = quint8(size);
        m_kind = quint8(Kind::Text) | inlineText | latin1Text;
        return;
    }
    void *memory = ::operator new(sizeof(TextBlock) + size_t(size));
    auto *text = new (memory) TextBlock;
    text->size = size;
    std::memcpy(text->latin1(), latin1, size_t(size));
    setPayload<Shared *>(text);
    m_kind = quint8(Kind::Text) | latin1Text;
}

// Like setLatin1(), expects a value that holds nothing yet. The scan stops at the first unit of
// 0x100 or more, and one such character decides for the whole text: "€" alone (0x20AC) goes into a
// UTF-16 block although it is short.
void Value::setText(const char16_t *utf16, qsizetype size)
{
    bool latin1 = true;
    for (qsizetype i = 0; i < size && latin1; ++i)
        latin1 = utf16[i] < 0x100;
    if (latin1) {
        if (size <= inlineCapacity) {
            for (qsizetype i = 0; i < size; ++i)
                m_bytes[i] = static_cast<unsigned char>(utf16[i]);
            m_inlineSize = quint8(size);
            m_kind = quint8(Kind::Text) | inlineText | latin1Text;
            return;
        }
        void *memory = ::operator new(sizeof(TextBlock) + size_t(size));
        auto *text = new (memory) TextBlock;
        text->size = size;
        char *out = text->latin1();
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(utf16[i]);
        setPayload<Shared *>(text);
        m_kind = quint8(Kind::Text) | latin1Text;
        return;
    }
    // size counts UTF-16 units, not bytes, hence the factor for the allocation and the copy.
    void *memory = ::operator new(sizeof(TextBlock) + size_t(size) * sizeof(char16_t));
    auto *text = new (memory) TextBlock;
    text->size = size;
    std::memcpy(text->utf16(), utf16, size_t(size) * sizeof(char16_t));
    setPayload<Shared *>(text);
    m_kind = quint8(Kind::Text);
}

// A text without the inlineText flag has a pointer in its payload. For an inline text the same
// bytes are characters and must not be read as one.
bool Value::holdsBlock() const
{
    const Kind k = kind();
    return (k == Kind::Text && !(m_kind & inlineText)) || k == Kind::List || k == Kind::Map;
}

void Value::retain() const
{
    if (holdsBlock())
        block()->refs.fetch_add(1, std::memory_order_relaxed);
    else if (kind() == Kind::Date)
        new (const_cast<unsigned char *>(m_bytes)) QDateTime(*std::launder(reinterpret_cast<const QDateTime *>(m_bytes)));
}

// Ends what the value holds and leaves it as none, so the destructor can run again on it without
// freeing anything twice.
void Value::release() noexcept
{
    const Kind k = kind();
    if (k == Kind::Date) {
        std::launder(reinterpret_cast<QDateTime *>(m_bytes))->~QDateTime();
    } else if (holdsBlock()) {
        Shared *shared = block();
        // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
        // The acquire and release order makes the other holders' use of the block finish before it
        // is destroyed.
        if (shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (k == Kind::Text) {
                static_cast<TextBlock *>(shared)->~TextBlock();
                ::operator delete(shared);
            } else if (k == Kind::List) {
                delete static_cast<ListBlock *>(shared);
            } else {
                delete static_cast<MapBlock *>(shared);
            }
        }
    }
    clearBytes();
}

Value::Value(const Value &other)
{
    // A QDateTime manages its own data, so it is copied through its constructor; a copy of its raw
    // bytes would bypass that.
    if (other.kind() == Kind::Date) {
        clearBytes();
        new (m_bytes) QDateTime(other.toDateTime());
        m_kind = other.m_kind;
        return;
    }
    // For the other kinds the bytes are the whole value. A block pointer copied this way needs one
    // more reference; relaxed order is enough because other already keeps the block alive.
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    m_inlineSize = other.m_inlineSize;
    m_kind = other.m_kind;
    if (holdsBlock())
        block()->refs.fetch_add(1, std::memory_order_relaxed);
}

Value::Value(Value &&other) noexcept
{
    if (other.kind() == Kind::Date) {
        clearBytes();
        // The date is moved through its constructor, then release() destroys the emptied one and
        // leaves other as none.
        new (m_bytes) QDateTime(std::move(*std::launder(reinterpret_cast<QDateTime *>(other.m_bytes))));
        m_kind = other.m_kind;
        other.release();
        return;
    }
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    m_inlineSize = other.m_inlineSize;
    m_kind = other.m_kind;
    // The reference passes to this value with the bytes, so the count stays as it is; clearing
    // other keeps it from giving that reference up again.
    other.clearBytes();
}

Value &Value::operator=(const Value &other)
{
    if (this != &other) {
        // The copy is made before the old content goes, because other may live inside it: in v =
        // v.list()[0] the release could otherwise destroy the element first.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value &Value::operator=(Value &&other) noexcept
{
    if (this != &other) {
        release();
        // After release() this is a none value with nothing left to destroy, so a new one can be
        // built over it.
        new (this) Value(std::move(other));
    }
    return *this;
}

Value::~Value()
{
    release();
}

double Value::toDouble() const
{
    if (isDouble())
        return payload<double>();
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
    if (isInteger())
        return double(payload<qint64>());
    return 0.0;
}

QString Value::text() const
{
    if (!isText())
        return QString();
    if (m_kind & inlineText)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_bytes), m_inlineSize);
    auto *text = static_cast<TextBlock *>(block());
    if (m_kind & latin1Text)
        return QString::fromLatin1(text->latin1(), text->size);
    return QString(reinterpret_cast<const QChar *>(text->utf16()), text->size);
}

// For an inline text the view points into this object, so moving the value, as a growing list
// does, ends the view too. A block text is viewed in the block.
QAnyStringView Value::textView() const
{
    if (!isText())
        return QAnyStringView();
    if (m_kind & inlineText)
        return QLatin1StringView(reinterpret_cast<const char *>(m_bytes), m_inlineSize);
    auto *text = static_cast<TextBlock *>(block());
    if (m_kind & latin1Text)
        return QLatin1StringView(text->latin1(), text->size);
    return QStringView(text->utf16(), text->size);
}

QDateTime Value::toDateTime() const
{
    return isDate() ? *std::launder(reinterpret_cast<const QDateTime *>(m_bytes)) : QDateTime();
}

const ValueList &Value::list() const
{
    return isList() ? static_cast<ListBlock *>(block())->list : emptyList;
}

const ValueMap &Value::map() const
{
    return isMap() ? static_cast<MapBlock *>(block())->map : emptyMap;
}

// ---- ValueMap

class ValueMap::Shape {
public:
    // One reference for each map that uses the list, and one for each caller that got it from
    // shapeFor().
    std::atomic<int> refs{1};
    std::vector<QString> names;
};

// Goes through set(), so a key given twice keeps its first place and takes the last value.
ValueMap::ValueMap(std::initializer_list<std::pair<QString, Value>> entries)
{
    for (const auto &entry : entries)
        set(entry.first, entry.second);
}

// The slots behind the header are raw memory and size is still 0; the caller builds each value and
// counts it. The assertion keeps the first slot aligned.
ValueMap::Values *ValueMap::allocateValues(quint32 capacity)
{
    static_assert(sizeof(Values) % alignof(Value) == 0);
    void *memory = ::operator new(sizeof(Values) + size_t(capacity) * sizeof(Value));
    auto *values = new (memory) Values;
    values->capacity = capacity;
    return values;
}

// The sources are left as none values and still belong to their owner, which must destroy them.
// count must not exceed capacity.
ValueMap::Values *ValueMap::movedValues(Value *from, quint32 count, quint32 capacity)
{
    Values *values = allocateValues(capacity);
    Value *to = values->items();
    for (quint32 i = 0; i < count; ++i) {
        new (to + i) Value(std::move(from[i]));
        ++values->size;
    }
    return values;
}

void ValueMap::freeValues(Values *values) noexcept
{
    if (!values)
        return;
    Value *items = values->items();
    // Only the first size slots hold values; the rest up to capacity were never built.
    for (quint32 i = 0; i < values->size; ++i)
        items[i].~Value();
    values->~Values();
    ::operator delete(values);
}

// Shares the names but copies the values into a block of exactly their number, so the next append
// to the copy has to grow it. Values that hold blocks only gain a reference.
ValueMap::ValueMap(const ValueMap &other) : m_shape(other.m_shape)
{
    if (m_shape)
        m_shape->refs.fetch_add(1, std::memory_order_relaxed);
    if (const quint32 count = quint32(other.size())) {
        m_values = allocateValues(count);
        Value *from = other.items();
        Value *to = m_values->items();
        for (quint32 i = 0; i < count; ++i) {
            new (to + i) Value(from[i]);
            ++m_values->size;
        }
    }
}

ValueMap::ValueMap(ValueMap &&other) noexcept : m_shape(std::exchange(other.m_shape, nullptr)),
                                                m_values(std::exchange(other.m_values, nullptr))
{
}

ValueMap &ValueMap::operator=(const ValueMap &other)
{
    if (this != &other) {
        ValueMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ValueMap &ValueMap::operator=(ValueMap &&other) noexcept
{
    if (this != &other) {
        // The inner exchange takes the pointer from other and leaves null there; the outer one
        // puts it in place and hands back the old one to be released.
        releaseShape(std::exchange(m_shape, std::exchange(other.m_shape, nullptr)));
        freeValues(std::exchange(m_values, std::exchange(other.m_values, nullptr)));
    }
    return *this;
}

ValueMap::~ValueMap()
{
    freeValues(m_values);
    releaseShape(m_shape);
}

void ValueMap::releaseShape(Shape *shape)
{
    if (shape && shape->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shape;
}

const QString *ValueMap::keys() const
{
    return m_shape ? m_shape->names.data() : nullptr;
}

// Ends with a list that only this map uses: a new one if there was none, the present one if its
// count is 1, otherwise a copy. Copied QStrings share their characters, so the copy is cheap and
// find() can still match by pointer.
void ValueMap::detachShape()
{
    if (!m_shape) {
        m_shape = new Shape;
    } else if (m_shape->refs.load(std::memory_order_acquire) != 1) {
        auto *own = new Shape;
        own->names = m_shape->names;
        releaseShape(std::exchange(m_shape, own));
    }
}

// Capacity starts at 4 and then grows by half: 4, 6, 9, 13.
void ValueMap::makeRoom()
{
    const quint32 count = quint32(size());
    if (m_values && count < m_values->capacity)
        return;
    freeValues(std::exchange(m_values, movedValues(items(), count, count < 4 ? 4 : count + count / 2)));
}

// The caller gets one reference of its own in either case, to be given up through releaseShape().
// The reference it already has to previous stays its own to release.
ValueMap::Shape *ValueMap::shapeFor(Shape *previous, const QString *names, qsizetype count)
{
    if (previous && previous->names.size() == size_t(count)) {
        bool same = true;
        for (qsizetype i = 0; i < count && same; ++i) {
            const QString &had = previous->names[size_t(i)];
            // Names that share their characters match by pointer, which spares comparing the text.
            same = had.constData() == names[i].constData() || had == names[i];
        }
        if (same) {
            previous->refs.fetch_add(1, std::memory_order_relaxed);
            return previous;
        }
    }
    auto *shape = new Shape;
    shape->names.assign(names, names + count);
    return shape;
}

// The map takes its own reference, so the caller keeps the one it has. The values are moved out of
// the caller's array, which is left with none values. With no members the result has no shape at
// all.
ValueMap ValueMap::withShape(Shape *shape, Value *values, qsizetype count)
{
    Q_ASSERT(shape && shape->names.size() == size_t(count));
    ValueMap map;
    if (count == 0)
        return map;
    shape->refs.fetch_add(1, std::memory_order_relaxed);
    map.m_shape = shape;
    map.m_values = movedValues(values, quint32(count), quint32(count));
    return map;
}

// Lengths are compared first, so memcmp reads no further than either name. The pointer found is
// good until the map's values are moved or freed, as append(), reserve() or remove() may do.
const Value *ValueMap::find(const QString &key) const
{
    const QString *names = keys();
    const Value *values = items();
    const int count = size();
    // Member names are short: compared as bytes in place, which every
    // read of a record's field does.
    const qsizetype length = key.size();
    const QChar *wanted = key.constData();
    for (int i = 0; i < count; ++i) {
        if (names[i].size() == length
            && (names[i].constData() == wanted
                || std::memcmp(names[i].constData(), wanted, size_t(length) * sizeof(QChar)) == 0))
            return &values[i];
    }
    return nullptr;
}

Value *ValueMap::find(const QString &key)
{
    // The value may be changed through this pointer even while the names are shared, since every
    // map has its own block of values.
    return const_cast<Value *>(std::as_const(*this).find(key));
}

bool ValueMap::contains(const QString &key) const
{
    return find(key) != nullptr;
}

// An absent key and a stored none look alike here; contains() or find() tells them apart.
Value ValueMap::value(const QString &key) const
{
    const Value *found = find(key);
    return found ? *found : Value();
}

// Replacing a value leaves the names alone, so maps that share them go on doing so.
void ValueMap::set(const QString &key, Value value)
{
    if (Value *found = find(key))
        *found = std::move(value);
    else
        append(key, std::move(value));
}

void ValueMap::append(const QString &key, Value value)
{
    // Without this step the new name would also show up in the list of every map that shares it.
    detachShape();
    makeRoom();
    m_shape->names.push_back(key);
    // The value is counted only after it is built, so size never covers a raw slot.
    new (m_values->items() + m_values->size) Value(std::move(value));
    ++m_values->size;
}

// Keeps the order of the other members. Removing b from a, b, c moves the value of c into slot 1
// and destroys slot 2. The old names pointer may be stale after detachShape() and is not read
// again.
bool ValueMap::remove(const QString &key)
{
    const QString *names = keys();
    const int count = size();
    for (int i = 0; i < count; ++i) {
        if (names[i] == key) {
            detachShape();
            m_shape->names.erase(m_shape->names.begin() + i);
            Value *values = items();
            for (int k = i; k + 1 < count; ++k)
                values[k] = std::move(values[k + 1]);
            values[count - 1].~Value();
            --m_values->size;
            return true;
        }
    }
    return false;
}

// Gives up the memory as well, so room made by reserve() is lost.
void ValueMap::clear()
{
    releaseShape(std::exchange(m_shape, nullptr));
    freeValues(std::exchange(m_values, nullptr));
}

void ValueMap::reserve(int count)
{
    if (count <= size() || (m_values && quint32(count) <= m_values->capacity))
        return;
    freeValues(std::exchange(m_values, movedValues(items(), quint32(size()), quint32(count))));
    // A shared list is not copied merely to reserve room; append() detaches it once a name is
    // really added.
    if (!m_shape || m_shape->refs.load(std::memory_order_acquire) == 1) {
        detachShape();
        m_shape->names.reserve(size_t(count));
    }
}

// Compares place by place, so the same members in another order make unequal maps.
bool ValueMap::operator==(const ValueMap &other) const
{
    const int count = size();
    if (count != other.size())
        return false;
    const QString *names = keys();
    const QString *otherNames = other.keys();
    const Value *values = items();
    const Value *otherValues = other.items();
    for (int i = 0; i < count; ++i) {
        if (names[i] != otherNames[i] || !(values[i] == otherValues[i]))
            return false;
    }
    return true;
}

bool Value::operator==(const Value &other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::None:
        return true;
    case Kind::Bool:
        return toBool() == other.toBool();
    case Kind::Integer:
        return toInteger() == other.toInteger();
    case Kind::Double:
        // Compared as numbers: NaN does not equal itself, while 0.0 equals -0.0.
        return toDouble() == other.toDouble();
    case Kind::Text:
        // Compares characters and not storage, so an inline, a Latin-1 and a UTF-16 text can be
        // matched with one another.
        return QAnyStringView::equal(textView(), other.textView());
    case Kind::Date:
        return toDateTime() == other.toDateTime();
    case Kind::List:
        return list() == other.list();
    case Kind::Map:
        return map() == other.map();
    }
    return false;
}

QString shortestDoubleText(double value)
{
    char buffer[shortestDoubleChars];
    // The writer puts no terminating zero, so the length it returns must go along with the buffer.
    return QString::fromLatin1(buffer, writeShortestDouble(value, buffer));
}

// Takes the shortest digits and the exponent from to_chars, then places the point itself. The
// longest result is 25 characters: a sign, "0.", five zeros and 17 digits.
int writeShortestDouble(double value, char *out)
{
    const auto literal = [out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return int(text.size());
    };
    if (std::isnan(value))
        return literal("NaN");
    if (std::isinf(value))
        return literal(value > 0 ? "Infinity" : "-Infinity");
    if (value == 0)
        return literal(std::signbit(value) ? "-0.0" : "0.0");

    // Shortest round-trip digits, then laid out the way JavaScript writes
    // numbers: plain decimals between 1e-7 and 1e21, exponent form outside.
    char scientific[shortestDoubleChars];
    const char *const end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                          std::chars_format::scientific).ptr;
    const char *at = scientific;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    char digits[shortestDoubleChars];
    int k = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.')
            digits[k++] = *at;
    }
    ++at; // the exponent's sign and digits follow the "e"
    // from_chars accepts a minus sign but no plus.
    if (*at == '+')
        ++at;
    int exponent = 0;
    std::from_chars(at, end, exponent);
    // The value is 0.digits times 10^n: 1500 comes as 1.5e+03, which gives the digits 15, k = 2
    // and n = 4.
    const int n = exponent + 1; // position of the decimal point

    char *o = out;
    const auto put = [&o](const char *from, int count) {
        std::memcpy(o, from, size_t(count));
        o += count;
    };
    if (negative)
        *o++ = '-';
    // All digits lie before the point: 15 with n = 4 gets two zeros and ".0", 1500.0.
    if (k <= n && n <= 21) {
        put(digits, k);
        o = std::fill_n(o, n - k, '0');
        put(".0", 2);
    } else if (0 < n && n <= 21) {
        // The point falls among the digits: 125 with n = 2 gives 12.5.
        put(digits, n);
        *o++ = '.';
        put(digits + n, k - n);
    } else if (-6 < n && n <= 0) {
        // The number is below 1, with -n zeros after the point: 5 with n = -1 gives 0.05. The
        // smallest n here is -5, as in 0.000001.
        put("0.", 2);
        o = std::fill_n(o, -n, '0');
        put(digits, k);
    } else {
        *o++ = digits[0];
        // A single digit gets no point, so 1e+21 stays as it is, while 15 with n = -6 becomes
        // 1.5e-7.
        if (k > 1) {
            *o++ = '.';
            put(digits + 1, k - 1);
        }
        *o++ = 'e';
        *o++ = n - 1 >= 0 ? '+' : '-';
        // The sign is already written, and the integer form adds no leading zero as to_chars does
        // for doubles. The limit relies on out having room for shortestDoubleChars.
        o = std::to_chars(o, out + shortestDoubleChars, std::abs(n - 1)).ptr;
    }
    return int(o - out);
}

} // namespace kestrum
