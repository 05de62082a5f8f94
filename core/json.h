// JSON for the store documents: parsing with simdjson into Value (member
// order kept) and a compact writer that produces the exact stored forms.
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

// Reads a JSON array element by element without building the array: each
// element that is an object is handed to onObject as its members, which it
// may take; other elements are read and dropped. False when the text is not
// one valid JSON array; onObject may have seen elements before the fault.
bool readJsonArray(const QByteArray &utf8, const std::function<void(ValueMap &members)> &onObject);

// The records of a table document read from its text as it arrives, piece
// by piece: as readJsonArray, but each object's "id" member is handed apart
// (nothing when the object has none; the last one when it is repeated) and
// left out of the members. The reader holds only the elements not yet
// complete and one parser sized for the largest run of elements it read at
// once, never the whole text.
class RecordArrayReader {
public:
    using OnObject = std::function<void(std::optional<Value> &id, ValueMap &members)>;

    explicit RecordArrayReader(OnObject onObject);
    ~RecordArrayReader();
    RecordArrayReader(const RecordArrayReader &) = delete;
    RecordArrayReader &operator=(const RecordArrayReader &) = delete;

    // The length of the whole text when it is known: the buffers then never
    // grow beyond it.
    void expectSize(size_t size);
    // Room for the next size bytes of the text; they are handed over with
    // take() before space() is asked again.
    char *space(size_t size);
    // Reads every element the count bytes just written complete. False once
    // the text cannot be one valid JSON array; the reader then takes
    // nothing more (onObject may have seen elements before the fault).
    bool take(size_t count);
    // The end of the text: whether all of it was one valid JSON array.
    bool finish();

    // The elements read so far and the bytes of the text they took.
    size_t elementsRead() const;
    size_t bytesRead() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

// Compact JSON: no white space, members in order, strings escaped only
// where JSON requires (quotation mark, backslash, control characters),
// whole numbers without a point, floating numbers in shortestDoubleText
// form. Dates are written as their stored text; non-finite numbers as null.
QByteArray writeJson(const Value &value);
void appendJson(QByteArray &out, const Value &value);
// The compact JSON object of the members, as appendJson writes a map value
// holding them (for a caller that has the map itself, not a value).
void appendJson(QByteArray &out, const ValueMap &members);

// A text as a JSON string, as appendJson writes a text value (for a caller
// that has the text itself: a record's id, a member name).
void appendJsonText(QByteArray &out, QStringView text);

// Appends the escape that JSON requires for an ASCII character (quotation
// mark, backslash, a control character); false, appending nothing, for
// every other character.
inline bool appendAsciiEscape(QByteArray &out, char32_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '"': out.append("\\\"", 2); return true;
    case '\\': out.append("\\\\", 2); return true;
    case '\b': out.append("\\b", 2); return true;
    case '\f': out.append("\\f", 2); return true;
    case '\n': out.append("\\n", 2); return true;
    case '\r': out.append("\\r", 2); return true;
    case '\t': out.append("\\t", 2); return true;
    default:
        if (c >= 0x20)
            return false;
        const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
        out.append(escape, 6);
        return true;
    }
}

} // namespace kestrum
