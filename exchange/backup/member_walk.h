// A walk over the members of a backup's JSON objects that finds each
// member's value as a stretch of the text without parsing it, so that each
// stretch goes to the reader that suits it.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace kestrum {

inline bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks the members of the backup's objects without parsing what they
// hold: each value is found as a stretch of the text, which the reader then
// parses on its own. The table arrays (nearly all of a backup) then go
// straight to the table readers, record by record, instead of into a value
// tree that is copied again. The walk checks the punctuation between
// members only; every value's stretch is checked by the parser that reads
// it.
class MemberWalk {
public:
    explicit MemberWalk(std::string_view text) : m_text(text) {}

    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }
    bool take(char c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A member name, unescaped; nothing when the text holds none here.
    std::optional<QString> name();

    // The stretch of the next value: a string, a bracketed array or object
    // (nesting and strings followed, nothing else checked) or a bare word
    // up to the next separator. Nothing when there is no value here.
    std::optional<std::string_view> value();

    // Whether the next character (past white space) is c; nothing is taken.
    bool next(char c)
    {
        skipSpace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }
    // From now on, value() cuts an array at commas between its elements
    // into pieces of about the given size, and hands the elements of each
    // piece to onPiece(elements, betweenCuts) as soon as it has found them;
    // betweenCuts is false for an array that was not cut. The last piece is
    // not handed on when the array ends in anything but its bracket.
    void cutArrays(size_t bytes, std::function<void(std::string_view, bool)> onPiece)
    {
        m_cutEvery = bytes;
        m_onPiece = std::move(onPiece);
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isJsonSpace(m_text[m_at]))
            ++m_at;
    }
    // Past a string and its closing quote; false when none starts here or
    // it does not end.
    // The walk crosses every byte of the tables, most of them inside
    // strings: a string's end is found with memchr, which takes many bytes
    // at a time. A quotation mark ends it unless an odd run of backslashes
    // stands before it (an escaped backslash is a pair).
    bool skipString();

    std::string_view m_text;
    size_t m_at = 0;
    size_t m_cutEvery = 0;
    std::function<void(std::string_view, bool)> m_onPiece;
};

// The stretch as bytes, without a copy: valid while the text is.
inline QByteArray bytesOf(std::string_view stretch)
{
    return QByteArray::fromRawData(stretch.data(), qsizetype(stretch.size()));
}

// Calls onMember(name) for every member of the object at the walk, in
// order, with the walk at the member's value, which onMember takes; false
// when the punctuation around the members is not JSON's or onMember
// refuses a member.
template<typename OnMember>
bool walkObject(MemberWalk &walk, OnMember onMember)
{
    if (!walk.take('{'))
        return false;
    if (walk.take('}'))
        return true;
    do {
        const std::optional<QString> name = walk.name();
        if (!name || !walk.take(':') || !onMember(*name))
            return false;
    } while (walk.take(','));
    return walk.take('}');
}

} // namespace kestrum
