/*
 * Moves one cursor, m_at, forward through the text and returns names and value stretches from
 * where it stands. Both name() and value() pass quoted text with skipString(), so brackets and
 * commas inside strings are not counted. A stretch is a view into the walked text, which must
 * outlive it. When value() fails, the cursor may stand inside the value and pieces may already be
 * handed on.
 */
#include "exchange/backup/member_walk.h"

#include "core/json/json_reader.h"

#include <cstring>

namespace kestrum {

std::optional<QString> MemberWalk::name()
{
    skipSpace();
    const size_t start = m_at;
    if (!skipString())
        return std::nullopt;
    const std::string_view quoted = m_text.substr(start, m_at - start);
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
        for (const char c : inner) {
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
        }
        // No parser sees this name: its UTF-8 is checked here.
        if (!QByteArrayView(inner.data(), qsizetype(inner.size())).isValidUtf8())
            return std::nullopt;
        return QString::fromUtf8(inner.data(), qsizetype(inner.size()));
    }
    // With its quotes the name is a JSON text of its own, so the parser resolves the escapes and
    // checks the rest.
    const std::optional<Value> parsed = parseJson(QByteArray(quoted.data(), qsizetype(quoted.size())));
    if (!parsed || !parsed->isText())
        return std::nullopt;
    return parsed->text();
}
std::optional<std::string_view> MemberWalk::value()
{
    skipSpace();
    if (m_at >= m_text.size())
        return std::nullopt;
    const size_t start = m_at;
    const char first = m_text[m_at];
    size_t lastCut = start;
    bool cut = false;
    if (first == '"') {
        if (!skipString())
            return std::nullopt;
    } else if (first == '[' || first == '{') {
        size_t depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                if (!skipString())
                    return std::nullopt;
                continue;
            }
            ++m_at;
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                // The opening bracket made depth 1, so this cannot wrap below zero. Kinds are not
                // matched: [1} ends here too.
                if (--depth == 0)
                    break;
            } else if (c == ',' && depth == 1 && first == '[' && m_onPiece && m_at - lastCut > m_cutEvery) {
                // Both commas stay out of the piece. For [1,2,3] and a size of 2, the comma at
                // index 2 gives 3 - 0 > 2 and hands on "1".
                m_onPiece(m_text.substr(lastCut + 1, m_at - 1 - (lastCut + 1)), true);
                lastCut = m_at - 1;
                cut = true;
            }
        }
        if (depth != 0)
            return std::nullopt;
        // An empty array still hands on one empty piece, with cut false.
        if (first == '[' && m_onPiece && m_text[m_at - 1] == ']')
            m_onPiece(m_text.substr(lastCut + 1, m_at - 1 - (lastCut + 1)), cut);
    } else {
        while (m_at < m_text.size() && !isJsonSpace(m_text[m_at]) && m_text[m_at] != ','
               && m_text[m_at] != '}' && m_text[m_at] != ']')
            ++m_at;
        if (m_at == start)
            return std::nullopt;
    }
    return m_text.substr(start, m_at - start);
}
bool MemberWalk::skipString()
{
    if (m_at >= m_text.size() || m_text[m_at] != '"')
        return false;
    const size_t first = m_at + 1;
    for (size_t at = first; at < m_text.size();) {
        const auto *quote = static_cast<const char *>(std::memchr(m_text.data() + at, '"', m_text.size() - at));
        if (!quote)
            return false;
        const size_t end = size_t(quote - m_text.data());
        size_t backslashes = 0;
        while (end - backslashes > first && m_text[end - backslashes - 1] == '\\')
            ++backslashes;
        // In "a\\" two backslashes pair up and the quote ends the string; in "a\" one escapes it.
        if (backslashes % 2 == 0) {
            m_at = end + 1;
            return true;
        }
        at = end + 1;
    }
    return false;
}
} // namespace kestrum
