// Reads one whole JSON text with a simdjson on-demand parser: shared by the
// readers that walk a text themselves instead of building values of it.
#pragma once

#include <QByteArray>

#include <simdjson.h>

namespace kestrum::json {

// Internal to each reader that includes it, like the reader's own helpers.
namespace {

// The first byte of the text that is not JSON white space, or the text's
// end: what it is decides what kind of value the text can be.
inline qsizetype firstNonWhiteSpace(const QByteArray &utf8)
{
    qsizetype first = 0;
    while (first < utf8.size()
           && (utf8[first] == ' ' || utf8[first] == '\t' || utf8[first] == '\n' || utf8[first] == '\r'))
        ++first;
    return first;
}

// Whether the text, after any white space, opens an object: anything else
// is no object, whatever follows.
inline bool opensObject(const QByteArray &utf8)
{
    const qsizetype first = firstNonWhiteSpace(utf8);
    return first < utf8.size() && utf8[first] == '{';
}

// Runs read on the document of the text, which it reads whole; false when
// the text is not one valid JSON value.
template<typename Read>
bool readDocument(simdjson::ondemand::parser &parser, const QByteArray &utf8, Read read)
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

    simdjson::ondemand::document document;
    if (parser.iterate(data, length, capacity).get(document))
        return false;
    if (!read(document))
        return false;
    // Anything after the one value makes the text invalid.
    const char *rest = nullptr;
    return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
}

} // namespace

} // namespace kestrum::json
