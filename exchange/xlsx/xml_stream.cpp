#include "exchange/xlsx/xml_stream.h"

#include "exchange/import/import_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kestrum {

namespace {

// The token at hand runs past the bytes read so far: read more and start
// the token again. Thrown before anything of the token has been handed on.
struct NeedMore {};

// Pieces of a part are read into a window of this size; it grows only for
// a single tag, comment or instruction longer than itself.
constexpr qsizetype windowSize = 256 * 1024;

enum : unsigned char { startsName = 1, continuesName = 2 };

// ASCII letters, '_' and ':' start a name, digits, '-' and '.' may follow;
// the bytes of multi-byte UTF-8 characters count as name characters.
constexpr std::array<unsigned char, 256> nameTable = [] {
    std::array<unsigned char, 256> table{};
    const auto both = [&](int c) { table[size_t(c)] = startsName | continuesName; };
    for (int c = 'a'; c <= 'z'; ++c)
        both(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        both(c);
    both('_');
    both(':');
    for (int c = 0x80; c < 256; ++c)
        both(c);
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = continuesName;
    table[size_t('-')] = continuesName;
    table[size_t('.')] = continuesName;
    return table;
}();

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that text cannot simply be copied over: references, line
// ends and what may begin "]]>".
constexpr std::array<bool, 256> textTable = [] {
    std::array<bool, 256> table{};
    table[size_t('&')] = true;
    table[size_t('\r')] = true;
    table[size_t(']')] = true;
    return table;
}();

bool startsAName(char c)
{
    return nameTable[static_cast<unsigned char>(c)] & startsName;
}

bool continuesAName(char c)
{
    return nameTable[static_cast<unsigned char>(c)] & continuesName;
}

// The characters XML 1.0 allows in a document.
bool isXmlChar(quint32 code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void appendUtf8(QByteArray &out, quint32 code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

enum class Reference { complete, malformed, cut };

// The character or entity reference at p (its '&'): the five entities XML
// defines and character references to characters XML allows. With no
// document type, any other name is undefined. "cut" when end comes first.
Reference readReference(const char *p, const char *end, quint32 &code, const char *&after)
{
    const char *q = p + 1;
    if (q >= end)
        return Reference::cut;
    if (*q == '#') {
        if (++q >= end)
            return Reference::cut;
        quint32 base = 10;
        if (*q == 'x') {
            base = 16;
            ++q;
        }
        const char *digits = q;
        quint32 value = 0;
        for (;; ++q) {
            if (q >= end)
                return Reference::cut;
            const char c = *q;
            quint32 digit;
            if (c >= '0' && c <= '9')
                digit = quint32(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = quint32(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = quint32(c - 'A' + 10);
            else
                break;
            if (value <= 0x10FFFF) // past it the value stays out of range
                value = value * base + digit;
        }
        if (q == digits || *q != ';' || !isXmlChar(value))
            return Reference::malformed;
        code = value;
        after = q + 1;
        return Reference::complete;
    }
    const char *name = q;
    for (;; ++q) {
        if (q >= end)
            return Reference::cut;
        if (*q == ';')
            break;
        if (q - name >= 4) // longer than any of the five names
            return Reference::malformed;
    }
    const QByteArrayView word(name, q - name);
    if (word == "lt")
        code = '<';
    else if (word == "gt")
        code = '>';
    else if (word == "amp")
        code = '&';
    else if (word == "quot")
        code = '"';
    else if (word == "apos")
        code = '\'';
    else
        return Reference::malformed;
    after = q + 1;
    return Reference::complete;
}

inline bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && (a.isEmpty() || a[0] == b[0])
        && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// A name as the namespaces rules allow it: at most one colon, with a name
// on both sides.
// Names are short: a plain loop beats a library search here.
const char *colonIn(const char *p, const char *end)
{
    for (; p < end; ++p) {
        if (*p == ':')
            return p;
    }
    return nullptr;
}

bool isQualifiedName(QByteArrayView name)
{
    const char *end = name.data() + name.size();
    const char *colon = colonIn(name.data(), end);
    if (!colon)
        return true;
    return colon > name.data() && colon + 1 < end && startsAName(colon[1]) && !colonIn(colon + 1, end);
}

QByteArrayView localPart(QByteArrayView name)
{
    const char *end = name.data() + name.size();
    const char *colon = colonIn(name.data(), end);
    return colon ? QByteArrayView(colon + 1, end - colon - 1) : name;
}

bool startsCaseless(const char *p, const char *end, const char *word)
{
    for (; *word; ++p, ++word) {
        if (p >= end)
            return false;
        const char c = *p;
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != *word)
            return false;
    }
    return true;
}

// The raw value of the attribute whose name ends at p.
QByteArrayView rawValueAfterName(const char *p, const char *tagEnd)
{
    while (*p != '=')
        ++p;
    ++p;
    while (isSpace(*p))
        ++p;
    const char quote = *p++;
    const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(tagEnd - p)));
    return QByteArrayView(p, close - p);
}

} // namespace

XmlStartTag::Attribute XmlStartTag::attribute(qsizetype index) const
{
    if (index < keptAttributes)
        return m_kept[index];
    Attribute found;
    found.name = farAttributeName(index);
    found.raw = rawValueAfterName(found.name.data() + found.name.size(), m_end);
    found.plain = std::none_of(found.raw.begin(), found.raw.end(),
                               [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; });
    return found;
}

QByteArrayView XmlStartTag::farAttributeName(qsizetype index) const
{
    const char *p = m_start + (*m_attributeStarts)[size_t(index - keptAttributes)];
    const char *end = p;
    while (continuesAName(*end))
        ++end;
    return QByteArrayView(p, end - p);
}

QByteArrayView XmlStartTag::rewrittenValue(qsizetype index, QByteArray &scratch) const
{
    const Attribute found = attribute(index);
    if (found.plain)
        return found.raw;
    const char *p = found.raw.data();
    const char *end = p + found.raw.size();
    // White space in a value reads as spaces (a line end as one), except
    // where a character reference wrote it.
    scratch.resize(0);
    for (const char *q = p; q < end;) {
        const char c = *q;
        if (c == '&') {
            quint32 code = 0;
            const char *after = q;
            readReference(q, end, code, after); // checked when the tag was read
            appendUtf8(scratch, code);
            q = after;
        } else if (c == '\r') {
            scratch.append(' ');
            q += (q + 1 < end && q[1] == '\n') ? 2 : 1;
        } else {
            scratch.append(c == '\t' || c == '\n' ? ' ' : c);
            ++q;
        }
    }
    return scratch;
}

std::optional<QByteArrayView> XmlStartTag::value(QByteArrayView qualifiedName, QByteArray &scratch) const
{
    for (qsizetype i = 0; i < attributeCount(); ++i) {
        if (attributeName(i) == qualifiedName)
            return attributeValue(i, scratch);
    }
    return std::nullopt;
}

class XmlScanner {
public:
    XmlScanner(XmlByteSource &source, XmlHandler &handler) : m_source(source), m_handler(handler) {}

    void run()
    {
        try {
            scan();
        } catch (...) {
            // A document type or entity declaration anywhere in the part is
            // what the reader reports, whatever else is wrong with it; what
            // the source itself refused came first.
            if (!m_sourceFailed)
                drain();
            throw;
        }
    }

private:
    void scan()
    {
        // One byte more than the window for a NUL after the last byte read:
        // XML never holds one, so the loops over names, spaces and values
        // stop there without a bounds test on every byte.
        m_buffer.resize(windowSize + 1);
        m_p = m_end = m_buffer.data();
        m_buffer[0] = '\0';
        while (m_end - m_p < 8 && fill()) {
        }
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        if (m_end - m_p >= 6 && std::memcmp(m_p, "<?xml", 5) == 0 && isSpace(m_p[5]))
            token([this] { declaration(); });
        for (;;) {
            if (m_p == m_end && !fill())
                break;
            if (m_inCdata)
                cdata();
            else if (*m_p != '<')
                textRun();
            else
                token([this] { markup(); });
        }
        if (m_inCdata || !m_nameStarts.empty() || !m_sawRoot)
            throw MalformedXml();
    }

    // Keeps what is not consumed yet and reads the next piece after it.
    // False once the part has ended.
    bool fill()
    {
        if (m_ended)
            return false;
        const qsizetype keep = m_end - m_p;
        char *base = m_buffer.data();
        if (m_p != base && keep > 0)
            std::memmove(base, m_p, size_t(keep));
        const qsizetype window = m_buffer.size() - 1;
        if (keep == window)
            m_buffer.resize(window + window / 2 + 1);
        base = m_buffer.data();
        qsizetype got = 0;
        try {
            got = m_source.read(base + keep, m_buffer.size() - 1 - keep);
        } catch (...) {
            m_sourceFailed = true;
            throw;
        }
        check(base + keep, got);
        m_p = base;
        m_end = base + keep + got;
        base[keep + got] = '\0';
        if (got == 0)
            m_ended = true;
        return got > 0;
    }

    void drain()
    {
        m_draining = true;
        while (fill())
            m_p = m_end;
    }

    template<typename Step>
    void token(Step step)
    {
        for (;;) {
            try {
                step();
                return;
            } catch (const NeedMore &) {
                if (!fill())
                    throw MalformedXml();
            }
        }
    }

    void need(const char *p) const
    {
        if (p >= m_end)
            throw NeedMore();
    }

    // Every piece as it arrives: characters XML forbids as raw bytes, and
    // document type and entity declarations. A match that runs into the
    // next piece is found then, from the last bytes kept back.
    void check(const char *from, qsizetype size)
    {
        if (size <= 0)
            return;
        if (m_carrySize > 0) {
            char joined[16];
            const int fresh = int(std::min<qsizetype>(size, 8));
            std::memcpy(joined, m_carry, size_t(m_carrySize));
            std::memcpy(joined + m_carrySize, from, size_t(fresh));
            const char *joinedEnd = joined + m_carrySize + fresh;
            for (int i = 0; i < m_carrySize; ++i)
                checkSequenceAt(joined + i, joinedEnd);
        }
        const char *end = from + size;
        const char *p = from;
        for (; end - p >= 8; p += 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            const quint64 controls = (word - 0x2020202020202020ULL) & ~word;
            const quint64 efs = (word ^ 0xEFEFEFEFEFEFEFEFULL);
            const quint64 bangs = (word ^ 0x2121212121212121ULL);
            const quint64 hits = (controls | ((efs - 0x0101010101010101ULL) & ~efs)
                                  | ((bangs - 0x0101010101010101ULL) & ~bangs))
                & 0x8080808080808080ULL;
            if (hits) {
                for (int i = 0; i < 8; ++i)
                    checkByteAt(p + i, from, end);
            }
        }
        for (; p < end; ++p)
            checkByteAt(p, from, end);

        // The last bytes of the whole part so far, for the next piece.
        char carry[16];
        std::memcpy(carry, m_carry, size_t(m_carrySize));
        const int fresh = int(std::min<qsizetype>(size, 8));
        std::memcpy(carry + m_carrySize, end - fresh, size_t(fresh));
        const int total = m_carrySize + fresh;
        m_carrySize = std::min(total, 8);
        std::memcpy(m_carry, carry + total - m_carrySize, size_t(m_carrySize));
    }

    void checkByteAt(const char *p, const char *from, const char *end)
    {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r' && !m_draining)
                throw MalformedXml();
        } else if (c == '!') {
            if (p > from && p[-1] == '<')
                checkSequenceAt(p - 1, end);
        } else if (c == 0xEF) {
            checkSequenceAt(p, end);
        }
    }

    // U+FFFE and U+FFFF are no XML characters; declarations are refused.
    void checkSequenceAt(const char *p, const char *end) const
    {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 0xEF && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF
            && (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE && !m_draining)
            throw MalformedXml();
        if (c == '<' && (startsCaseless(p, end, "<!doctype") || startsCaseless(p, end, "<!entity")))
            throw ImportError(QStringLiteral("The XLSX file contains unsupported XML declarations."));
    }

    // <?xml version="1.x" encoding="..." standalone="yes|no"?>, at the very
    // start of the part and nowhere else.
    void declaration()
    {
        const char *p = m_p + 5;
        const auto space = [&] {
            const char *start = p;
            for (need(p); isSpace(*p); need(p))
                ++p;
            return p > start;
        };
        const auto literal = [&](const char *word) {
            for (; *word; ++word, ++p) {
                need(p);
                if (*p != *word)
                    throw MalformedXml();
            }
        };
        const auto quoted = [&] {
            space();
            literal("=");
            space();
            need(p);
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                throw MalformedXml();
            const char *start = ++p;
            for (need(p); *p != quote; need(p))
                ++p;
            return QByteArrayView(start, p++ - start);
        };
        if (!space())
            throw MalformedXml();
        literal("version");
        const QByteArrayView version = quoted();
        if (version.size() < 3 || !version.startsWith("1.")
            || !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw MalformedXml();
        bool spaced = space();
        if (spaced && *p == 'e') {
            literal("encoding");
            const QByteArrayView encoding = quoted();
            const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            if (encoding.isEmpty() || !letter(encoding[0])
                || !std::all_of(encoding.begin(), encoding.end(), [&](char c) {
                       return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                   }))
                throw MalformedXml();
            spaced = space();
        }
        if (spaced && *p == 's') {
            literal("standalone");
            const QByteArrayView standalone = quoted();
            if (standalone != "yes" && standalone != "no")
                throw MalformedXml();
            space();
        }
        literal("?>");
        m_p = p;
    }

    void markup()
    {
        const char *p = m_p;
        need(p + 1);
        if (p[1] == '/')
            endTag();
        else if (p[1] == '?')
            instruction();
        else if (p[1] == '!')
            bang();
        else
            startTag();
    }

    // Reads a name that must start at p; returns where it ends.
    const char *name(const char *p) const
    {
        if (!startsAName(*p)) {
            need(p); // the NUL after the last byte read
            throw MalformedXml();
        }
        for (++p; continuesAName(*p);)
            ++p;
        need(p);
        return p;
    }

    const char *skipSpace(const char *p) const
    {
        while (isSpace(*p))
            ++p;
        need(p);
        return p;
    }

    void startTag()
    {
        const char *const start = m_p;
        const char *p = name(start + 1);
        const QByteArrayView tagName(start + 1, p - start - 1);
        if (!isQualifiedName(tagName))
            throw MalformedXml();
        m_attributeStarts.clear();
        m_attributeCount = 0;
        for (;;) {
            const char *spaced = p;
            p = skipSpace(p);
            if (*p == '>' || *p == '/')
                break;
            if (p == spaced)
                throw MalformedXml(); // attributes are set apart by white space
            const char *attribute = p;
            p = name(p);
            const char *attributeEnd = p;
            if (!isQualifiedName(QByteArrayView(attribute, p - attribute)))
                throw MalformedXml();
            p = skipSpace(p);
            if (*p != '=')
                throw MalformedXml();
            p = skipSpace(p + 1);
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                throw MalformedXml();
            ++p;
            // One look at each byte of the value: its end, a '<' (never
            // allowed) and anything a reader would have to rewrite.
            const char *value = p;
            bool plain = true;
            for (;; ++p) {
                const char c = *p;
                if (c == quote)
                    break;
                if (c == '<')
                    throw MalformedXml();
                if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
                    plain = false;
                } else if (c == '\0') {
                    need(p);
                    throw MalformedXml();
                }
            }
            const char *close = p;
            if (!plain)
                checkReferences(value, close);
            if (m_attributeCount < XmlStartTag::keptAttributes)
                m_keptAttributes[m_attributeCount] = {QByteArrayView(attribute, attributeEnd - attribute),
                                                      QByteArrayView(value, close - value), plain};
            else
                m_attributeStarts.push_back(quint32(attribute - start));
            ++m_attributeCount;
            p = close + 1;
        }
        bool empty = false;
        if (*p == '/') {
            need(p + 1);
            if (p[1] != '>')
                throw MalformedXml();
            empty = true;
            ++p;
        }
        ++p; // '>'

        XmlStartTag tag;
        tag.name = tagName;
        tag.localName = localPart(tagName);
        tag.depth = int(m_nameStarts.size());
        tag.m_start = start;
        tag.m_end = p;
        tag.m_count = m_attributeCount;
        tag.m_kept = m_keptAttributes;
        tag.m_attributeStarts = &m_attributeStarts;
        checkDistinctAttributes(tag);
        if (m_nameStarts.empty() && m_sawRoot)
            throw MalformedXml(); // a second root element
        if (tag.depth >= xmlDepthLimit)
            throw MalformedXml();
        m_sawRoot = true;
        m_p = p;
        m_handler.startElement(tag);
        if (empty) {
            m_handler.endElement(tag.depth);
        } else {
            m_nameStarts.push_back(m_names.size());
            m_names.append(tagName.data(), size_t(tagName.size()));
        }
    }

    static void checkReferences(const char *p, const char *end)
    {
        for (; p < end; ++p) {
            if (*p != '&')
                continue;
            quint32 code = 0;
            const char *after = nullptr;
            if (readReference(p, end, code, after) != Reference::complete)
                throw MalformedXml();
            p = after - 1;
        }
    }

    void checkDistinctAttributes(const XmlStartTag &tag)
    {
        const qsizetype count = tag.attributeCount();
        if (count < 2)
            return;
        if (count <= XmlStartTag::keptAttributes) {
            for (qsizetype i = 0; i < count; ++i) {
                for (qsizetype j = i + 1; j < count; ++j) {
                    if (sameBytes(m_keptAttributes[i].name, m_keptAttributes[j].name))
                        throw MalformedXml();
                }
            }
            return;
        }
        // Sorted by position, four bytes each, however many there are.
        m_sortedIndexes.resize(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            m_sortedIndexes[size_t(i)] = quint32(i);
        const auto before = [&](quint32 a, quint32 b) { return tag.attributeName(a) < tag.attributeName(b); };
        std::sort(m_sortedIndexes.begin(), m_sortedIndexes.end(), before);
        for (size_t i = 1; i < m_sortedIndexes.size(); ++i) {
            if (sameBytes(tag.attributeName(m_sortedIndexes[i - 1]), tag.attributeName(m_sortedIndexes[i])))
                throw MalformedXml();
        }
    }

    void endTag()
    {
        const char *p = name(m_p + 2);
        const QByteArrayView tagName(m_p + 2, p - m_p - 2);
        p = skipSpace(p);
        if (*p != '>')
            throw MalformedXml();
        if (m_nameStarts.empty())
            throw MalformedXml();
        const size_t open = m_nameStarts.back();
        if (!sameBytes(QByteArrayView(m_names.data() + open, qsizetype(m_names.size() - open)), tagName))
            throw MalformedXml();
        m_p = p + 1;
        m_names.resize(open);
        m_nameStarts.pop_back();
        m_handler.endElement(int(m_nameStarts.size()));
    }

    void instruction()
    {
        const char *p = name(m_p + 2);
        const QByteArrayView target(m_p + 2, p - m_p - 2);
        // The declaration is only allowed first; the name is reserved.
        if (target.size() == 3 && startsCaseless(target.data(), target.data() + 3, "xml"))
            throw MalformedXml();
        if (p[0] != '?' && !isSpace(p[0]))
            throw MalformedXml();
        m_p = find(p, "?>") + 2;
    }

    void bang()
    {
        const char *p = m_p;
        need(p + 3);
        if (p[2] == '-' && p[3] == '-') {
            const char *close = find(p + 4, "-->");
            // "--" may not stand inside a comment.
            if (QByteArrayView(p + 4, close - p - 4).indexOf("--") >= 0 || (close > p + 4 && close[-1] == '-'))
                throw MalformedXml();
            m_p = close + 3;
            return;
        }
        need(p + 8);
        if (std::memcmp(p, "<![CDATA[", 9) != 0 || m_nameStarts.empty())
            throw MalformedXml(); // declarations were refused when the bytes came
        m_p = p + 9;
        m_inCdata = true;
    }

    const char *find(const char *from, const char *what) const
    {
        const qsizetype at = QByteArrayView(from, m_end - from).indexOf(what);
        if (at < 0)
            throw NeedMore();
        return from + at;
    }

    // The text up to the next '<' (or what of it has arrived), references
    // decoded and line ends made LF.
    void textRun()
    {
        const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        const char *stop = characters(m_p, lt ? lt : m_end, lt != nullptr || m_ended);
        if (stop == m_p)
            fill(); // a reference or line end cut by the piece's end
        else
            m_p = stop;
    }

    // Hands on [p, end); when more may follow (not final) a reference, a
    // CR or a "]]" that the end cuts off is left for the next piece.
    // Returns where it stopped.
    const char *characters(const char *p, const char *end, bool final)
    {
        if (m_nameStarts.empty()) {
            // Outside the root element only white space may stand.
            if (!std::all_of(p, end, isSpace))
                throw MalformedXml();
            return end;
        }
        QByteArray *out = m_handler.wantsText ? &m_decoded : nullptr;
        bool rewritten = false;
        m_decoded.resize(0);
        const char *run = p;
        const char *q = p;
        while (q < end) {
            while (q < end && !textTable[static_cast<unsigned char>(*q)])
                ++q;
            if (q == end)
                break;
            const char c = *q;
            if (c == '&') {
                quint32 code = 0;
                const char *after = nullptr;
                const Reference reference = readReference(q, end, code, after);
                if (reference == Reference::cut && !final) {
                    end = q;
                    break;
                }
                if (reference != Reference::complete)
                    throw MalformedXml();
                if (out) {
                    out->append(run, q - run);
                    appendUtf8(*out, code);
                    rewritten = true;
                }
                q = run = after;
            } else if (c == '\r') {
                if (q + 1 == end && !final) {
                    end = q;
                    break;
                }
                if (out) {
                    out->append(run, q - run);
                    out->append('\n');
                    rewritten = true;
                }
                q += (q + 1 < end && q[1] == '\n') ? 2 : 1;
                run = q;
            } else if (c == ']') {
                if (end - q < 3 && !final) {
                    end = q;
                    break;
                }
                if (end - q >= 3 && q[1] == ']' && q[2] == '>')
                    throw MalformedXml(); // "]]>" may not stand in text
                ++q;
            } else {
                ++q;
            }
        }
        if (out && end > p) {
            if (rewritten) {
                out->append(run, end - run);
                m_handler.text(*out);
            } else {
                m_handler.text(QByteArrayView(p, end - p));
            }
        }
        return end;
    }

    void cdata()
    {
        const qsizetype at = QByteArrayView(m_p, m_end - m_p).indexOf("]]>");
        if (at >= 0) {
            cdataCharacters(m_p, m_p + at);
            m_p += at + 3;
            m_inCdata = false;
            return;
        }
        // Keep back what could be the start of "]]>" or of a CR LF.
        const char *end = m_end - 2;
        if (end > m_p && end[-1] == '\r')
            --end;
        if (end <= m_p) {
            if (!fill())
                throw MalformedXml();
            return;
        }
        cdataCharacters(m_p, end);
        m_p = end;
    }

    void cdataCharacters(const char *p, const char *end)
    {
        if (!m_handler.wantsText || end == p)
            return;
        if (!std::memchr(p, '\r', size_t(end - p))) {
            m_handler.text(QByteArrayView(p, end - p));
            return;
        }
        m_decoded.resize(0);
        for (const char *q = p; q < end; ++q) {
            if (*q == '\r') {
                m_decoded.append('\n');
                if (q + 1 < end && q[1] == '\n')
                    ++q;
            } else {
                m_decoded.append(*q);
            }
        }
        m_handler.text(m_decoded);
    }

    XmlByteSource &m_source;
    XmlHandler &m_handler;

    QByteArray m_buffer;
    const char *m_p = nullptr;
    const char *m_end = nullptr;
    bool m_ended = false;
    bool m_sourceFailed = false;
    bool m_draining = false;
    char m_carry[8] = {};
    int m_carrySize = 0;

    bool m_sawRoot = false;
    bool m_inCdata = false;
    // The names of the open elements, one after the other.
    std::string m_names;
    std::vector<size_t> m_nameStarts;
    std::vector<quint32> m_attributeStarts;
    XmlStartTag::Attribute m_keptAttributes[XmlStartTag::keptAttributes];
    qsizetype m_attributeCount = 0;
    std::vector<quint32> m_sortedIndexes;
    QByteArray m_decoded;
};

void scanXml(XmlByteSource &source, XmlHandler &handler)
{
    XmlScanner(source, handler).run();
}

} // namespace kestrum
