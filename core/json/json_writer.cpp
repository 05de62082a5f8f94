#include "core/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace kestrum {

namespace {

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
