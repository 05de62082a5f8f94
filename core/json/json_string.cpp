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
    const auto general = [&out, utf8] { appendJson(out, Value(QString::fromUtf8(utf8.data(), utf8.size()))); };
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        // Decoding drops a byte order mark at the very start.
        general();
        return;
    }
    const auto *from = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = from + utf8.size();
    const bool valid = appendQuotedJson(out, utf8.size(), [from, end](char *&to, qsizetype &i) {
        const unsigned char c = from[i];
        if (c < 0x80) {
            if (needsJsonEscape(c))
                to = writeAsciiEscape(to, c);
            else
                *to++ = char(c);
            ++i;
            return true;
        }
        // Not UTF-8: whatever decoding makes of it is what the writer
        // writes.
        const int length = multiByteLength(from + i, end);
        for (int k = 0; k < length; ++k)
            *to++ = char(from[i++]);
        return length != 0;
    });
    if (!valid)
        general();
}

} // namespace kestrum
