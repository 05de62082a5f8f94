// Writes values as compact JSON in the exact forms the store documents keep.
#pragma once

#include "core/value.h"

#include <QByteArray>

#include <algorithm>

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

// Whether JSON requires the ASCII character to be escaped: the quotation
// mark, the backslash and the control characters.
constexpr bool needsJsonEscape(char32_t c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// The most bytes one character unit of a text (a byte, or a UTF-16 unit)
// takes in a JSON string: a control character's "\u001f".
inline constexpr qsizetype maxEscapedUnitBytes = 6;

// Writes the escape JSON requires for the ASCII character (one for which
// needsJsonEscape holds) and gives the end of what it wrote.
inline char *writeAsciiEscape(char *to, char32_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    // The control characters JSON names by a letter (\b \t \n \f \r).
    static constexpr char letters[0x20] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r'};
    *to++ = '\\';
    if (c == '"' || c == '\\') {
        *to++ = char(c);
    } else if (letters[c]) {
        *to++ = letters[c];
    } else {
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = hex[c >> 4];
        *to++ = hex[c & 0xf];
    }
    return to;
}

// Appends a quoted JSON string of `units` character units, each written by
// writeUnit(to, i): it writes unit i (with any unit it pairs with) at `to`,
// advances both, and may give up by returning false, which leaves `out` as
// it was. The text is written through a pointer into room made for its worst
// case, a stretch of units at a time, so a long text never asks for six
// times its size at once and a short one costs no call per piece.
template<typename WriteUnit>
bool appendQuotedJson(QByteArray &out, qsizetype units, WriteUnit &&writeUnit)
{
    constexpr qsizetype stretch = 4096;
    const qsizetype start = out.size();
    qsizetype written = start + 1;
    for (qsizetype i = 0;;) {
        const qsizetype stop = std::min(units, i + stretch);
        // Room for the stretch and the closing quotation mark. A UTF-8
        // sequence or a surrogate pair that starts in the stretch (and may
        // end past it) takes at most four bytes, within its first unit's
        // room.
        out.resize(written + (stop - i) * maxEscapedUnitBytes + 1);
        char *const begin = out.data();
        begin[start] = '"';
        char *to = begin + written;
        while (i < stop) {
            if (!writeUnit(to, i)) {
                out.resize(start);
                return false;
            }
        }
        written = to - begin;
        if (i >= units)
            break;
    }
    out.data()[written] = '"';
    out.resize(written + 1);
    return true;
}

} // namespace kestrum
