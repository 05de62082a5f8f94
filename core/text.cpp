#include "core/text.h"

namespace kestrum {

bool isProgramSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000 || c == 0xFEFF;
}

QString trimmed(const QString &text)
{
    // Every character of the set lies in the Basic Multilingual Plane, so
    // UTF-16 units can be tested one by one.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isProgramSpace(text[start].unicode()))
        ++start;
    while (end > start && isProgramSpace(text[end - 1].unicode()))
        --end;
    return (start == 0 && end == text.size()) ? text : text.mid(start, end - start);
}

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!isProgramSpace(c.unicode()))
            return false;
    }
    return true;
}

QString lowerCased(const QString &text)
{
    // QString's case mapping is the Unicode default, independent of locale.
    // It maps every character on its own, so runs of ASCII (most of what a
    // shop types, and whole lists' search texts at once) are lower-cased
    // here directly and only the runs between them go through it.
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    const auto isAscii = [](char16_t c) { return c < 0x80; };
    qsizetype at = 0;
    while (at < size && isAscii(data[at]) && !(data[at] >= u'A' && data[at] <= u'Z'))
        ++at;
    if (at == size)
        return text;
    QString lowered;
    lowered.reserve(size);
    lowered.append(QStringView(data, at));
    while (at < size) {
        qsizetype end = at;
        if (isAscii(data[at])) {
            while (end < size && isAscii(data[end]))
                ++end;
            const qsizetype from = lowered.size();
            lowered.resize(from + (end - at));
            char16_t *out = reinterpret_cast<char16_t *>(lowered.data()) + from;
            for (qsizetype i = at; i < end; ++i) {
                const char16_t c = data[i];
                *out++ = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
            }
        } else {
            while (end < size && !isAscii(data[end]))
                ++end;
            lowered.append(QStringView(data + at, end - at).toString().toLower());
        }
        at = end;
    }
    return lowered;
}

QString upperCased(const QString &text)
{
    return text.toUpper();
}

} // namespace kestrum
