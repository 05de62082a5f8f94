// Builds values from the parser's reading of a JSON text: member order kept,
// a repeated member name counted once (its first place, its last value),
// names and longer texts shared between the objects of one text.
#pragma once

#include "core/json/key_cache.h"
#include "core/json/text_cache.h"
#include "core/value.h"

#include <simdjson.h>

#include <array>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrum::json {

namespace od = simdjson::ondemand;

class ValueBuilder {
public:
    // Each function returns false when the text is not valid JSON (or is
    // nested or sized beyond what any store document holds).
    bool scalar(od::value &source, od::json_type type, Value &out);

    // A string without escapes is read where it stands in the text, which
    // spares copying it into the parser's string buffer (and touching that
    // buffer's memory); false (nothing read) for a string with escapes.
    static bool plainString(od::value &source, std::string_view &text);

    // A member name read where it stands when it has no escapes (as
    // plainString), otherwise unescaped by the parser.
    static bool memberName(od::field &field, std::string_view &key);

    bool value(od::value source, Value &out);

    bool list(od::array &array, Value &out);

    // An element of the outermost array that is an object, as its members.
    bool elementMembers(od::object &object, ValueMap &out);

    // The same, with the last "id" member taken out into id (left alone when
    // there is none) instead of being kept among the members.
    bool recordMembers(od::object &object, ValueMap &out, std::optional<Value> &id);

    bool members(od::object &object, ValueMap &out, std::optional<Value> *id = nullptr);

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
    ~ValueBuilder();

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
    static void keep(Gathered &gathered, size_t i, size_t to);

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

} // namespace kestrum::json
