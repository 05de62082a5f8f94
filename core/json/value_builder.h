// Builds values from the parser's reading of a JSON text: member order kept,
// a repeated member name counted once (its first place, its last value),
// names and longer texts shared between the objects of one text.
#pragma once

#include "core/json/json_number.h"
#include "core/containers/key_cache.h"
#include "core/containers/text_cache.h"
#include "core/value.h"

#include <QHash>

#include <simdjson.h>

#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrum::json {

// Internal to each reader that includes it, like the reader's own helpers:
// the compiler then sees every call and inlines the hot ones.
namespace {

namespace od = simdjson::ondemand;

class ValueBuilder {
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

    // A value that a reader walking the text itself meets inside depth
    // levels of arrays and objects: nested no deeper than when the whole
    // text is built.
    bool nestedValue(od::value source, int depth, Value &out)
    {
        const int outer = m_depth;
        m_depth = depth;
        const bool ok = value(source, out);
        m_depth = outer;
        return ok;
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

    // Reads the elements of the outermost array: each object is handed to
    // onObject(id, members), its "id" member apart when takeId (otherwise
    // id stays empty and "id" is kept among the members); every other
    // element is read and dropped. count goes up with each element read.
    // False when the text is not valid JSON; onObject may have seen
    // elements before the fault.
    template<typename OnObject>
    bool arrayElements(od::array &array, bool takeId, size_t &count, OnObject &&onObject)
    {
        for (auto element : array) {
            od::value item;
            od::json_type type;
            if (element.get(item) || item.type().get(type))
                return false;
            if (type == od::json_type::object) {
                od::object object;
                ValueMap members;
                std::optional<Value> id;
                if (item.get_object().get(object)
                    || !(takeId ? recordMembers(object, members, id) : elementMembers(object, members)))
                    return false;
                onObject(id, members);
            } else {
                Value skipped;
                if (!value(item, skipped))
                    return false;
            }
            ++count;
        }
        return true;
    }

    ValueBuilder() = default;
    ValueBuilder(const ValueBuilder &) = delete;
    ValueBuilder &operator=(const ValueBuilder &) = delete;
    ~ValueBuilder()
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

} // namespace

} // namespace kestrum::json
