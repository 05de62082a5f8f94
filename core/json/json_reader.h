// Reads a whole JSON text of the store documents into values (member order
// kept), with simdjson.
#pragma once

#include "core/value.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

// Any JSON value, or nothing when the bytes are not one valid JSON text.
// Whole numbers that fit 64 bits become Integer, all other numbers Double.
std::optional<Value> parseJson(const QByteArray &utf8);

// Reads many small JSON texts one after another, as parseJson does, with
// one parser and one set of member names for all of them: a pull reads two
// texts per document, and setting these up again for each cost more than
// reading it. The parser keeps room for the largest text it met until the
// reader goes.
class JsonReader {
public:
    JsonReader();
    ~JsonReader();
    JsonReader(const JsonReader &) = delete;
    JsonReader &operator=(const JsonReader &) = delete;

    std::optional<Value> parse(const QByteArray &utf8);
    // The members of a text that is one JSON object; nothing for any other
    // text, valid or not. The same as parse, without a value to copy them
    // out of.
    std::optional<ValueMap> parseObject(const QByteArray &utf8);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Reads a JSON array element by element without building the array: each
// element that is an object is handed to onObject as its members, which it
// may take; other elements are read and dropped. False when the text is not
// one valid JSON array; onObject may have seen elements before the fault.
bool readJsonArray(const QByteArray &utf8, const std::function<void(ValueMap &members)> &onObject);

} // namespace kestrum
