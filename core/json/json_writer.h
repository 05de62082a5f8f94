// Writes values as compact JSON in the exact forms the store documents keep.
#pragma once

#include "core/value.h"

#include <QByteArray>

namespace kestrum {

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
