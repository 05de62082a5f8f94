/*
 * Writes values as compact JSON by appending to a byte array the caller owns, so what it already
 * holds stays in front. appendJson picks the form by the value's kind and calls itself for nested
 * lists and maps, while all texts, dates and member names go through the appendEscaped overloads.
 * These hand appendQuotedJson a callback that encodes one character per call, moving both the
 * write pointer and the read index forward.
 */
#include "core/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace kestrum {

namespace {

// Encodes UTF-16 as UTF-8. For example, the units D83D DE00 join to U+1F600 and are written as the
// four bytes F0 9F 98 80.
void appendEscaped(QByteArray &out, QStringView text)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    appendQuotedJson(out, size, [data, size](char *&to, qsizetype &i) {
        char32_t c = data[i++];
        if (c < 0x80) {
            if (needsJsonEscape(c))
                to = writeAsciiEscape(to, c);
            else
                *to++ = char(c);
        } else if (c < 0x800) {
            *to++ = char(0xc0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3f));
        } else {
            // The index already points past the first unit, so the test against size keeps a text
            // that ends in a high surrogate from being read beyond its end. A unit that does not
            // complete the pair is not consumed and gets its own turn.
            if (c >= 0xd800 && c <= 0xdbff && i < size && data[i] >= 0xdc00 && data[i] <= 0xdfff)
                c = 0x10000 + ((c - 0xd800) << 10) + (char32_t(data[i++]) - 0xdc00);
            else if (c >= 0xd800 && c <= 0xdfff)
                c = 0xfffd; // a lone surrogate has no UTF-8 form
            if (c < 0x10000) {
                *to++ = char(0xe0 | (c >> 12));
            } else {
                *to++ = char(0xf0 | (c >> 18));
                *to++ = char(0x80 | ((c >> 12) & 0x3f));
            }
            *to++ = char(0x80 | ((c >> 6) & 0x3f));
            *to++ = char(0x80 | (c & 0x3f));
        }
        return true;
    });
}

// The same escaping for Latin-1 characters: the upper half written as two
// UTF-8 bytes.
void appendEscaped(QByteArray &out, QLatin1StringView text)
{
    // Plain char may be signed; read that way, the upper half would be negative and miss the test
    // for 0x80.
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    appendQuotedJson(out, text.size(), [data](char *&to, qsizetype &i) {
        const unsigned char c = data[i++];
        if (c >= 0x80) {
            *to++ = char(0xc0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3f));
        } else if (needsJsonEscape(c)) {
            to = writeAsciiEscape(to, c);
        } else {
            *to++ = char(c);
        }
        return true;
    });
}

// UTF-8 text is decoded to a QString first. Passing that view on as it is would select this same
// overload again and never end. The temporary string lives until the call returns, so the view
// into it stays valid.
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

void appendJson(QByteArray &out, const Value &value)
{
    // A kind without a case here would append nothing and leave a list or map with a gap, so a new
    // kind needs its own case.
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
        // The longest 64-bit number, -9223372036854775808, takes 20 characters, so the conversion
        // cannot run out of room and its error code needs no check.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toInteger());
        out.append(buffer, qsizetype(result.ptr - buffer));
        return;
    }
    case Value::Kind::Double: {
        const double number = value.toDouble();
        // JSON has no form for infinities or NaN, so they must be caught before the number is
        // formatted.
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

// Names are escaped just like text values. The comma goes before every member but the first, so an
// empty map comes out as {} and nothing has to be trimmed at the end.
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
