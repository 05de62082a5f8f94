#include "core/json/json_string.h"

#include "core/json/json_writer.h"

namespace kestrum {

namespace {

// The length of the valid UTF-8 sequence of more than one byte that starts
// at p, or 0 when it is not one (overlong forms, surrogates and code points
// past U+10FFFF are not valid).
int multiByteLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    const auto continuation = [](unsigned char byte) { return (byte & 0xc0) == 0x80; };
    if (lead >= 0xc2 && lead <= 0xdf)
        return end - p >= 2 && continuation(p[1]) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]))
            return 0;
        if ((lead == 0xe0 && p[1] < 0xa0) || (lead == 0xed && p[1] >= 0xa0))
            return 0;
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]))
            return 0;
        if ((lead == 0xf0 && p[1] < 0x90) || (lead == 0xf4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        // Decoding drops a byte order mark at the very start.
        appendJson(out, Value(QString::fromUtf8(utf8.data(), utf8.size())));
        return;
    }
    const qsizetype start = out.size();
    out.reserve(start + utf8.size() + 2);
    out.append('"');
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    const auto *plain = p; // the start of a run copied as it is
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            const int length = multiByteLength(p, end);
            if (length == 0) {
                // Not UTF-8: whatever decoding makes of it is what the
                // writer writes.
                out.truncate(start);
                appendJson(out, Value(QString::fromUtf8(utf8.data(), utf8.size())));
                return;
            }
            p += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char *>(plain), p - plain);
        appendAsciiEscape(out, c);
        plain = ++p;
    }
    out.append(reinterpret_cast<const char *>(plain), p - plain);
    out.append('"');
}

} // namespace kestrum
