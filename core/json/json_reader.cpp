/*
 * Turns a whole JSON text into values by running a ValueBuilder over a simdjson on-demand
 * document. Each entry point gives readDocument a callback that pulls the top value out, and a
 * false from either the callback or readDocument's own work makes the whole read fail. JsonReader
 * keeps its parser and builder between texts, while the free functions set up their own for each
 * call.
 */
#include "core/json/json_reader.h"

#include "core/json/value_builder.h"
#include "core/json/whole_document.h"

#include <simdjson.h>

namespace kestrum {

namespace {

namespace od = simdjson::ondemand;
using json::readDocument;
using json::ValueBuilder;

} // namespace

// Both parse methods work in this one parser and builder, so a reader must not be used by two
// threads at once.
struct JsonReader::Parts {
    od::parser parser;
    ValueBuilder builder;
};

JsonReader::JsonReader() : m_parts(std::make_unique<Parts>()) {}

JsonReader::~JsonReader() = default;

std::optional<Value> JsonReader::parse(const QByteArray &utf8)
{
    const qsizetype first = json::firstNonWhiteSpace(utf8);
    // The wrapped text starts with a square bracket, so the call to itself goes only one level
    // deep, and it is over before this call would use the parser.
    if (first < utf8.size() && utf8[first] != '[' && utf8[first] != '{') {
        // simdjson reads a lone scalar differently from one inside an
        // array; reading it as the one element of an array keeps a single
        // path for numbers beyond 64 bits and for trailing content.
        const std::optional<Value> wrapped = parse('[' + utf8 + ']');
        // The text 1,2 is no JSON value, yet wrapped it becomes the valid array [1,2]; the count
        // of two is what refuses it.
        if (!wrapped || wrapped->list().size() != 1)
            return std::nullopt;
        return wrapped->list().front();
    }

    Value result;
    ValueBuilder &builder = m_parts->builder;
    const bool ok = readDocument(m_parts->parser, utf8, [&result, &builder](od::document &document) {
        od::json_type type;
        if (document.type().get(type))
            return false;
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
    // After a failure the result may be partly filled, so it is dropped and never handed out.
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<ValueMap> JsonReader::parseObject(const QByteArray &utf8)
{
    if (!json::opensObject(utf8))
        return std::nullopt;
    ValueMap members;
    ValueBuilder &builder = m_parts->builder;
    const bool ok = readDocument(m_parts->parser, utf8, [&members, &builder](od::document &document) {
        od::object object;
        return !document.get_object().get(object) && builder.members(object, members);
    });
    if (!ok)
        return std::nullopt;
    return members;
}

// Sets up a parser for this one text; code that reads many texts does better to keep a JsonReader.
std::optional<Value> parseJson(const QByteArray &utf8)
{
    JsonReader reader;
    return reader.parse(utf8);
}

bool readJsonArray(const QByteArray &utf8, const std::function<void(ValueMap &members)> &onObject)
{
    od::parser parser;
    return readDocument(parser, utf8, [&](od::document &document) {
        od::array array;
        if (document.get_array().get(array))
            return false;
        // Elements reach onObject while the text is still being read, so only the returned value
        // tells whether the rest was valid. The callback passes on the members alone, and the
        // count is not used here.
        ValueBuilder builder;
        size_t count = 0;
        return builder.arrayElements(array, false, count,
                                     [&onObject](std::optional<Value> &, ValueMap &members) { onObject(members); });
    });
}

} // namespace kestrum
