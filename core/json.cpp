#include "core/json.h"

#include "core/json_array_scanner.h"

#include <QHash>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace kestrum {

namespace {

namespace od = simdjson::ondemand;

// Member names repeat in every record of a table, so each distinct name is
// turned into a QString once and shared (implicitly) by every record. Each
// kept name has a place, which lets an object find repeated names without
// comparing texts.
class KeyCache {
public:
    static constexpr size_t maxEntries = 256;
    static constexpr size_t noPlace = maxEntries;

    QString get(std::string_view key, size_t positionHint, size_t &place)
    {
        if (positionHint < m_entries.size() && m_entries[positionHint].first == key) {
            place = positionHint;
            return m_entries[positionHint].second;
        }
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                place = i;
                return m_entries[i].second;
            }
        }
        QString text = textFromUtf8(key.data(), qsizetype(key.size()));
        if (m_entries.size() < maxEntries) {
            place = m_entries.size();
            m_entries.emplace_back(std::string(key), text);
        } else {
            place = noPlace;
        }
        return text;
    }

private:
    std::vector<std::pair<std::string, QString>> m_entries;
};

// Texts repeat across records (dates, choice texts, agents, addresses of
// one street); a short one is kept inside its value anyway, and each
// distinct longer one is made once and then shared, which saves most of the
// allocations of a large table. A direct-mapped cache: a new text simply
// takes over its slot.
class TextCache {
public:
    Value get(std::string_view text)
    {
        // The slots are set up only once a document has shown enough such
        // texts to repay them: one record or one sync item would spend more
        // on the slots than it saves.
        if (text.size() <= shortLength || text.size() > maxLength || ++m_seen <= textsBeforeSlots)
            return Value::fromUtf8(text.data(), qsizetype(text.size()));
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(slotCount);
        quint32 hash = 2166136261u; // FNV-1a
        for (const char c : text)
            hash = (hash ^ quint8(c)) * 16777619u;
        Slot &slot = m_slots[hash & (slotCount - 1)];
        if (slot.length == text.size() && std::memcmp(slot.bytes, text.data(), text.size()) == 0)
            return slot.text;
        slot.text = Value::fromUtf8(text.data(), qsizetype(text.size()));
        slot.length = text.size();
        std::memcpy(slot.bytes, text.data(), text.size());
        return slot.text;
    }

private:
    // Up to this many bytes a text always fits inside its value.
    static constexpr size_t shortLength = 14;
    static constexpr size_t maxLength = 48;
    static constexpr size_t slotCount = 4096;
    static constexpr int textsBeforeSlots = 64;
    struct Slot {
        size_t length = 0;
        char bytes[maxLength];
        Value text;
    };
    std::unique_ptr<Slot[]> m_slots;
    int m_seen = 0;
};

// Whether the token is one JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token)
{
    size_t pos = 0;
    const auto digits = [&token, &pos]() {
        const size_t start = pos;
        while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9')
            ++pos;
        return pos - start;
    };
    if (pos < token.size() && token[pos] == '-')
        ++pos;
    if (pos < token.size() && token[pos] == '0')
        ++pos;
    else if (digits() == 0)
        return false;
    if (pos < token.size() && token[pos] == '.') {
        ++pos;
        if (digits() == 0)
            return false;
    }
    if (pos < token.size() && (token[pos] == 'e' || token[pos] == 'E')) {
        ++pos;
        if (pos < token.size() && (token[pos] == '+' || token[pos] == '-'))
            ++pos;
        if (digits() == 0)
            return false;
    }
    return pos == token.size();
}

// A valid number token beyond what a double holds: its decimal magnitude
// tells an overflow (the nearest double is an infinity) from an underflow
// (a zero), both with the token's sign.
double outOfRangeValue(std::string_view token)
{
    const bool negative = !token.empty() && token.front() == '-';
    const size_t exponentAt = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view text = token.substr(exponentAt + 1);
        const bool exponentNegative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            text.remove_prefix(1);
        for (const char c : text) {
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    // The power of ten of the first digit that is not zero.
    long long leading = 0;
    bool found = false;
    long long beforePoint = 0;
    bool afterPoint = false;
    long long zerosAfterPoint = 0;
    for (const char c : mantissa) {
        if (c == '-')
            continue;
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!found && c == '0') {
            if (afterPoint)
                ++zerosAfterPoint;
            continue;
        }
        if (!found) {
            found = true;
            if (afterPoint)
                leading = -(zerosAfterPoint + 1);
        }
        if (found && !afterPoint)
            ++beforePoint;
    }
    if (found && beforePoint > 0)
        leading = beforePoint - 1;
    const bool overflow = found && leading + exponent > 0;
    const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// Whether the digits before the token's exponent are few enough for
// simdjson's own reading of a floating number, which is exact up to 19 of
// them (leading zeros counted) and misreads longer ones: get_double() gives
// numbers far off for some below 1 with 20 or more digits.
bool simdjsonReadsExactly(std::string_view token)
{
    int digits = 0;
    for (const char c : token) {
        if (c == 'e' || c == 'E')
            break;
        if (c >= '0' && c <= '9' && ++digits > 19)
            return false;
    }
    return true;
}

// A JSON number as a strict reader takes it: a whole number that fits 64
// bits stays whole, every other number is the correctly rounded nearest
// double (a whole number of any length included). simdjson's get_number()
// reads some long floating numbers as 0 and get_double() misreads long
// ones, so only short floating numbers go through get_double(); every
// other token, and whatever simdjson refuses, is read from the token
// itself with from_chars, which rounds exactly.
std::optional<Value> numberValue(od::value &source)
{
    std::string_view token = source.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n'
                              || token.back() == '\r'))
        token.remove_suffix(1);
    const bool wholeForm = token.find_first_of(".eE") == std::string_view::npos;
    if (wholeForm) {
        int64_t whole = 0;
        if (!source.get_int64().get(whole))
            return Value(qint64(whole));
    } else if (simdjsonReadsExactly(token)) {
        double number = 0;
        if (!source.get_double().get(number))
            return Value(number);
    }
    if (!isJsonNumber(token))
        return std::nullopt;
    double number = 0;
    const char *end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, number);
    if (error == std::errc::result_out_of_range)
        return Value(outOfRangeValue(token));
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return Value(number);
}

class Builder {
public:
    // Each function returns false when the text is not valid JSON (or is
    // nested or sized beyond what any store document holds).
    bool scalar(od::value &source, od::json_type type, Value &out)
    {
        switch (type) {
        case od::json_type::string: {
            std::string_view text;
            if (!plainString(source, text) && source.get_string().get(text))
                return false;
            out = m_texts.get(text);
            return true;
        }
        case od::json_type::number: {
            std::optional<Value> number = numberValue(source);
            if (!number)
                return false;
            out = std::move(*number);
            return true;
        }
        case od::json_type::boolean: {
            bool flag = false;
            if (source.get_bool().get(flag))
                return false;
            out = Value(flag);
            return true;
        }
        case od::json_type::null: {
            bool isNull = false;
            if (source.is_null().get(isNull) || !isNull)
                return false;
            out = Value();
            return true;
        }
        default:
            return false;
        }
    }

    // A string without escapes is read where it stands in the text, which
    // spares copying it into the parser's string buffer (and touching that
    // buffer's memory); false (nothing read) for a string with escapes.
    static bool plainString(od::value &source, std::string_view &text)
    {
        std::string_view token = source.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n'
                                  || token.back() == '\r'))
            token.remove_suffix(1);
        if (token.size() < 2 || token.front() != '"' || token.back() != '"'
            || std::memchr(token.data(), '\\', token.size()) != nullptr)
            return false;
        od::raw_json_string raw;
        if (source.get_raw_json_string().get(raw))
            return false;
        text = token.substr(1, token.size() - 2);
        return true;
    }

    // A member name read where it stands when it has no escapes (as
    // plainString), otherwise unescaped by the parser.
    static bool memberName(od::field &field, std::string_view &key)
    {
        const char *start = field.key().raw();
        for (const char *at = start;; ++at) {
            if (*at == '"') {
                key = std::string_view(start, size_t(at - start));
                return true;
            }
            if (*at == '\\')
                break;
        }
        return !field.unescaped_key().get(key);
    }

    bool value(od::value source, Value &out)
    {
        const DepthGuard guard(m_depth);
        if (m_depth > maxDepth)
            return false;
        od::json_type type;
        if (source.type().get(type))
            return false;
        switch (type) {
        case od::json_type::array: {
            od::array array;
            if (source.get_array().get(array))
                return false;
            return list(array, out);
        }
        case od::json_type::object: {
            od::object object;
            ValueMap members;
            if (source.get_object().get(object) || !this->members(object, members))
                return false;
            out = Value(std::move(members));
            return true;
        }
        default:
            return scalar(source, type, out);
        }
    }

    bool list(od::array &array, Value &out)
    {
        ValueList items;
        for (auto element : array) {
            od::value item;
            if (element.get(item))
                return false;
            Value built;
            if (!value(item, built))
                return false;
            items.push_back(std::move(built));
        }
        out = Value(std::move(items));
        return true;
    }

    // An element of the outermost array that is an object, as its members.
    bool elementMembers(od::object &object, ValueMap &out)
    {
        const DepthGuard guard(m_depth);
        return members(object, out, nullptr);
    }

    // The same, with the last "id" member taken out into id (left alone when
    // there is none) instead of being kept among the members.
    bool recordMembers(od::object &object, ValueMap &out, std::optional<Value> &id)
    {
        const DepthGuard guard(m_depth);
        return members(object, out, &id);
    }

    bool members(od::object &object, ValueMap &out, std::optional<Value> *id = nullptr)
    {
        // Members are gathered first so the map is allocated once at its
        // final size; the gathering buffers are kept per depth and reused.
        if (m_scratch.size() <= size_t(m_depth))
            m_scratch.resize(size_t(m_depth) + 1);
        Gathered &gathered = m_scratch[size_t(m_depth)];
        gathered.clear();
        size_t position = 0;
        bool unplaced = false;
        for (auto element : object) {
            od::field field;
            std::string_view key;
            if (std::move(element).get(field) || !memberName(field, key))
                return false;
            size_t place = KeyCache::noPlace;
            QString name = m_keys.get(key, position++, place);
            od::value item = field.value();
            Value built;
            if (!value(item, built))
                return false;
            if (id && key == "id") {
                *id = std::move(built); // a repeated "id" counts by its last value
                continue;
            }
            unplaced = unplaced || place == KeyCache::noPlace;
            gathered.names.push_back(std::move(name));
            gathered.values.push_back(std::move(built));
            gathered.places.push_back(place);
        }
        // A repeated member name keeps its first place and its last value.
        // Names kept by the key cache are told apart by their place (no text
        // compared); an object with names beyond the cache looks repeats up
        // by a hash, so a hostile object with many members stays linear.
        size_t kept = 0;
        const size_t count = gathered.names.size();
        if (!unplaced) {
            if (++m_stamp == 0) {
                m_seenStamp.fill(0);
                m_stamp = 1;
            }
            for (size_t i = 0; i < count; ++i) {
                const size_t place = gathered.places[i];
                if (m_seenStamp[place] == m_stamp) {
                    gathered.values[size_t(m_seenAt[place])] = std::move(gathered.values[i]);
                } else {
                    m_seenStamp[place] = m_stamp;
                    m_seenAt[place] = int(kept);
                    keep(gathered, i, kept++);
                }
            }
        } else {
            QHash<QString, int> places;
            places.reserve(qsizetype(count));
            for (size_t i = 0; i < count; ++i) {
                const auto found = places.constFind(gathered.names[i]);
                if (found != places.cend()) {
                    gathered.values[size_t(*found)] = std::move(gathered.values[i]);
                } else {
                    places.insert(gathered.names[i], int(kept));
                    keep(gathered, i, kept++);
                }
            }
        }
        gathered.names.resize(kept);
        gathered.values.resize(kept);
        // Objects met one after another at this depth mostly have the same
        // names in the same order (the records of a table): they share them.
        ValueMap::Shape *shape = ValueMap::shapeFor(gathered.shape, gathered.names.data(), qsizetype(kept));
        if (shape == gathered.shape) {
            ValueMap::releaseShape(shape);
        } else {
            ValueMap::releaseShape(gathered.shape);
            gathered.shape = shape;
        }
        out = ValueMap::withShape(gathered.shape, gathered.values.data(), qsizetype(kept));
        gathered.clear();
        return true;
    }

    Builder() = default;
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;
    ~Builder()
    {
        for (Gathered &gathered : m_scratch)
            ValueMap::releaseShape(gathered.shape);
    }

private:
    struct DepthGuard {
        explicit DepthGuard(int &depth) : m_depth(depth) { ++m_depth; }
        ~DepthGuard() { --m_depth; }
        int &m_depth;
    };

    // Well inside the parser's own limit of 1024 levels, which it does not
    // check itself while iterating.
    static constexpr int maxDepth = 512;
    struct Gathered {
        std::vector<QString> names;
        std::vector<Value> values;
        std::vector<size_t> places; // in the key cache, per member
        // The names of the last object read at this depth, with a reference.
        ValueMap::Shape *shape = nullptr;
        void clear()
        {
            names.clear();
            values.clear();
            places.clear();
        }
    };

    // Moves member i to place `to` (to <= i) of the kept members.
    static void keep(Gathered &gathered, size_t i, size_t to)
    {
        if (to != i) {
            gathered.names[to] = std::move(gathered.names[i]);
            gathered.values[to] = std::move(gathered.values[i]);
        }
    }

    int m_depth = 0;
    // Buffers must keep their place while deeper levels add theirs.
    std::deque<Gathered> m_scratch;
    KeyCache m_keys;
    // Per key-cache place, the object that last met the name (by stamp) and
    // where that object keeps it.
    std::array<quint32, KeyCache::maxEntries> m_seenStamp{};
    std::array<int, KeyCache::maxEntries> m_seenAt{};
    quint32 m_stamp = 0;
    TextCache m_texts;
};

// Runs read on the document of the text, which it reads whole; false when
// the text is not one valid JSON value.
template<typename Read>
bool readDocument(const QByteArray &utf8, Read read)
{
    // simdjson reads a little past the end of the text. Bytes read from a
    // store file already carry that room in their buffer; anything else is
    // copied once into a padded buffer.
    const size_t length = size_t(utf8.size());
    simdjson::padded_string copy;
    const char *data = utf8.constData();
    size_t capacity = size_t(utf8.capacity());
    if (capacity < length + simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(utf8.constData(), length);
        data = copy.data();
        capacity = length + simdjson::SIMDJSON_PADDING;
    }

    od::parser parser;
    od::document document;
    if (parser.iterate(data, length, capacity).get(document))
        return false;
    if (!read(document))
        return false;
    // Anything after the one value makes the text invalid.
    const char *rest = nullptr;
    return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
}

void appendEscaped(QByteArray &out, QStringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = data[i];
        if (c < 0x80) {
            if (appendAsciiEscape(out, c))
                continue;
            // A run of characters written as they are, copied at once.
            qsizetype end = i + 1;
            while (end < size && data[end] < 0x80 && data[end] >= 0x20 && data[end] != '"' && data[end] != '\\')
                ++end;
            const qsizetype at = out.size();
            out.resize(at + (end - i));
            char *written = out.data() + at;
            for (qsizetype k = i; k < end; ++k)
                *written++ = char(data[k]);
            i = end - 1;
            continue;
        }
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < size && data[i + 1] >= 0xdc00 && data[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (char32_t(data[i + 1]) - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd; // a lone surrogate has no UTF-8 form
        }
        char bytes[4];
        int count;
        if (c < 0x800) {
            bytes[0] = char(0xc0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3f));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = char(0xe0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3f));
            bytes[2] = char(0x80 | (c & 0x3f));
            count = 3;
        } else {
            bytes[0] = char(0xf0 | (c >> 18));
            bytes[1] = char(0x80 | ((c >> 12) & 0x3f));
            bytes[2] = char(0x80 | ((c >> 6) & 0x3f));
            bytes[3] = char(0x80 | (c & 0x3f));
            count = 4;
        }
        out.append(bytes, count);
    }
    out.append('"');
}

// The same escaping for Latin-1 characters: runs of plain ASCII copied at
// once, the upper half written as two UTF-8 bytes.
void appendEscaped(QByteArray &out, QLatin1StringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char *data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80) {
            const char bytes[2] = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
            out.append(bytes, 2);
            continue;
        }
        if (appendAsciiEscape(out, c))
            continue;
        qsizetype end = i + 1;
        while (end < size) {
            const unsigned char next = static_cast<unsigned char>(data[end]);
            if (next >= 0x80 || next < 0x20 || next == '"' || next == '\\')
                break;
            ++end;
        }
        out.append(data + i, end - i);
        i = end - 1;
    }
    out.append('"');
}

void appendEscaped(QByteArray &out, QAnyStringView text)
{
    text.visit([&out](auto view) {
        if constexpr (std::is_same_v<decltype(view), QLatin1StringView> || std::is_same_v<decltype(view), QStringView>)
            appendEscaped(out, view);
        else
            appendEscaped(out, QStringView(view.toString()));
    });
}

} // namespace

std::optional<Value> parseJson(const QByteArray &utf8)
{
    qsizetype first = 0;
    while (first < utf8.size() && (utf8[first] == ' ' || utf8[first] == '\t' || utf8[first] == '\n' || utf8[first] == '\r'))
        ++first;
    if (first < utf8.size() && utf8[first] != '[' && utf8[first] != '{') {
        // simdjson reads a lone scalar differently from one inside an
        // array; reading it as the one element of an array keeps a single
        // path for numbers beyond 64 bits and for trailing content.
        const std::optional<Value> wrapped = parseJson('[' + utf8 + ']');
        if (!wrapped || wrapped->list().size() != 1)
            return std::nullopt;
        return wrapped->list().front();
    }

    Value result;
    const bool ok = readDocument(utf8, [&result](od::document &document) {
        od::json_type type;
        if (document.type().get(type))
            return false;
        Builder builder;
        if (type == od::json_type::array) {
            od::array array;
            return !document.get_array().get(array) && builder.list(array, result);
        }
        od::object object;
        ValueMap members;
        if (document.get_object().get(object) || !builder.members(object, members))
            return false;
        result = Value(std::move(members));
        return true;
    });
    if (!ok)
        return std::nullopt;
    return result;
}

bool readJsonArray(const QByteArray &utf8, const std::function<void(ValueMap &members)> &onObject)
{
    return readDocument(utf8, [&](od::document &document) {
        od::array array;
        if (document.get_array().get(array))
            return false;
        Builder builder;
        for (auto element : array) {
            od::value item;
            od::json_type type;
            if (element.get(item) || item.type().get(type))
                return false;
            if (type == od::json_type::object) {
                od::object object;
                ValueMap members;
                if (item.get_object().get(object) || !builder.elementMembers(object, members))
                    return false;
                onObject(members);
            } else {
                Value skipped;
                if (!builder.value(item, skipped))
                    return false;
            }
        }
        return true;
    });
}

class RecordArrayReader::Private {
public:
    explicit Private(OnObject onObject) : m_onObject(std::move(onObject)) {}

    void expectSize(size_t size) { m_largest = size + simdjson::SIMDJSON_PADDING; }

    char *space(size_t size)
    {
        const size_t needed = m_end + size + simdjson::SIMDJSON_PADDING;
        if (needed > m_capacity) {
            // Only the elements not yet complete are kept: moved to the
            // front once (each byte at most once), then the buffer grows by
            // doubling, so an element of any size costs linear copying.
            const size_t keep = m_runStart == none ? 0 : m_end - m_runStart;
            if (keep > 0 && m_runStart > 0)
                std::memmove(m_buffer.get(), m_buffer.get() + m_runStart, keep);
            if (m_runStart != none)
                m_runStart = 0;
            m_end = keep;
            const size_t wanted = keep + size + simdjson::SIMDJSON_PADDING;
            if (wanted > m_capacity) {
                const size_t capacity = std::max(wanted, std::min(m_capacity * 2, m_largest));
                auto grown = std::make_unique_for_overwrite<char[]>(capacity);
                if (keep > 0)
                    std::memcpy(grown.get(), m_buffer.get(), keep);
                m_buffer = std::move(grown);
                m_capacity = capacity;
            }
        }
        return m_buffer.get() + m_end;
    }

    bool take(size_t count)
    {
        if (m_failed || m_scanner.failed())
            return false;
        const size_t from = m_end;
        m_end += count;
        // The padding after the bytes is read by the parser (it looks at the
        // byte after a run's closing bracket): never left undefined.
        std::memset(m_buffer.get() + m_end, 0, simdjson::SIMDJSON_PADDING);
        const JsonArrayScanner::Found found = m_scanner.scan(m_buffer.get() + from, count);
        if (!found.ok)
            return false;
        if (found.opening != JsonArrayScanner::none)
            m_runStart = from + found.opening;
        if (found.lastEnd == JsonArrayScanner::none)
            return true;
        const size_t runEnd = from + found.lastEnd;
        if (!readRun(m_runStart, runEnd)) {
            m_failed = true;
            return false;
        }
        m_bytesRead += runEnd - m_runStart;
        m_runStart = m_scanner.closed() ? none : runEnd;
        return true;
    }

    bool finish() const { return !m_failed && m_scanner.closed(); }

    size_t elementsRead() const { return m_elements; }
    size_t bytesRead() const { return m_bytesRead; }

private:
    static constexpr size_t none = JsonArrayScanner::none;

    // Reads the complete elements between the separator at from (a comma
    // or the opening bracket) and the one at to (a comma or the closing
    // bracket) as one array of their own: the separators are made brackets
    // in place, so the parser reads the elements exactly as it would in the
    // whole text, the bytes between them included.
    bool readRun(size_t from, size_t to)
    {
        if (m_failed)
            return false;
        char *text = m_buffer.get();
        text[from] = '[';
        text[to] = ']';
        const size_t length = to + 1 - from;
        // The parser's buffers grow by doubling too, and stay as large as
        // the largest run.
        if (length > m_parser.capacity()
            && m_parser.allocate(std::max(length, std::min(2 * m_parser.capacity(), m_largest))) != simdjson::SUCCESS)
            return false;
        od::document document;
        if (m_parser.iterate(text + from, length, m_capacity - from).get(document))
            return false;
        od::array array;
        if (document.get_array().get(array))
            return false;
        for (auto element : array) {
            od::value item;
            od::json_type type;
            if (element.get(item) || item.type().get(type))
                return false;
            if (type == od::json_type::object) {
                od::object object;
                ValueMap members;
                std::optional<Value> id;
                if (item.get_object().get(object) || !m_builder.recordMembers(object, members, id))
                    return false;
                m_onObject(id, members);
            } else {
                Value skipped;
                if (!m_builder.value(item, skipped))
                    return false;
            }
            ++m_elements;
        }
        // Anything after the elements makes the text invalid.
        const char *rest = nullptr;
        return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
    }

    OnObject m_onObject;
    JsonArrayScanner m_scanner;
    // The bytes not yet read, with the parser's padding after them.
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    // What a buffer needs at most: the whole text and the padding.
    size_t m_largest = size_t(-1);
    size_t m_end = 0;
    // Where the elements not yet read start: the separator before them.
    size_t m_runStart = none;
    od::parser m_parser;
    Builder m_builder;
    size_t m_elements = 0;
    size_t m_bytesRead = 0;
    bool m_failed = false;
};

RecordArrayReader::RecordArrayReader(OnObject onObject) : d(std::make_unique<Private>(std::move(onObject))) {}

RecordArrayReader::~RecordArrayReader() = default;

void RecordArrayReader::expectSize(size_t size)
{
    d->expectSize(size);
}

char *RecordArrayReader::space(size_t size)
{
    return d->space(size);
}

bool RecordArrayReader::take(size_t count)
{
    return d->take(count);
}

bool RecordArrayReader::finish()
{
    return d->finish();
}

size_t RecordArrayReader::elementsRead() const
{
    return d->elementsRead();
}

size_t RecordArrayReader::bytesRead() const
{
    return d->bytesRead();
}

void appendJson(QByteArray &out, const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::None:
        out.append("null", 4);
        return;
    case Value::Kind::Bool:
        if (value.toBool())
            out.append("true", 4);
        else
            out.append("false", 5);
        return;
    case Value::Kind::Integer: {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toInteger());
        out.append(buffer, qsizetype(result.ptr - buffer));
        return;
    }
    case Value::Kind::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            out.append("null", 4);
            return;
        }
        char buffer[shortestDoubleChars];
        out.append(buffer, writeShortestDouble(number, buffer));
        return;
    }
    case Value::Kind::Text:
        appendEscaped(out, value.textView());
        return;
    case Value::Kind::Date:
        appendEscaped(out, QStringView(value.textForm()));
        return;
    case Value::Kind::List: {
        out.append('[');
        bool first = true;
        for (const Value &item : value.list()) {
            if (!first)
                out.append(',');
            first = false;
            appendJson(out, item);
        }
        out.append(']');
        return;
    }
    case Value::Kind::Map:
        appendJson(out, value.map());
        return;
    }
}

void appendJson(QByteArray &out, const ValueMap &members)
{
    out.append('{');
    bool first = true;
    for (const auto &[key, item] : members) {
        if (!first)
            out.append(',');
        first = false;
        appendEscaped(out, QStringView(key));
        out.append(':');
        appendJson(out, item);
    }
    out.append('}');
}

void appendJsonText(QByteArray &out, QStringView text)
{
    appendEscaped(out, text);
}

QByteArray writeJson(const Value &value)
{
    QByteArray out;
    appendJson(out, value);
    return out;
}

} // namespace kestrum
