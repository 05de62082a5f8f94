/*
 * Strips a text to a bare matching key: "Unit Price 2" gives "unitprice2", and a text without such
 * characters an empty key.
 */
#include "exchange/import/match_key.h"

#include "core/text.h"

namespace kestrum {

QString normaliseMatchKey(const QString &text)
{
    const QString lower = lowerCased(trimmed(text));
    QString key;
    key.reserve(lower.size());
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            key.append(c);
    }
    return key;
}

} // namespace kestrum
