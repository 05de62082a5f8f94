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
    return text.toLower();
}

QString upperCased(const QString &text)
{
    return text.toUpper();
}

} // namespace kestrum
