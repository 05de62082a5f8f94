#include "exchange/xlsx/xml_stream.h"

#include "exchange/import/import_error.h"
#include "exchange/xlsx/utf8_repair.h"

#include <QHash>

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

// ASCII letters, '_' and ':' start a name, digits, '-' and '.' may follow.
// Bytes of multi-byte characters are not in the table: those characters
// are decoded and looked up in XML 1.0's ranges.
constexpr std::array<unsigned char, 256> nameTable = [] {
    std::array<unsigned char, 256> table{};
    const auto both = [&](int c) { table[size_t(c)] = startsName | continuesName; };
    for (int c = 'a'; c <= 'z'; ++c)
        both(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        both(c);
    both('_');
    both(':');
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = continuesName;
    table[size_t('-')] = continuesName;
    table[size_t('.')] = continuesName;
    return table;
}();

// XML 1.0's NameStartChar and NameChar beyond ASCII.
bool isNameStartCode(quint32 c)
{
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameCode(quint32 c)
{
    return isNameStartCode(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The character of the well-formed UTF-8 sequence at p, and its length.
quint32 decodeAt(const char *p, int &length)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (u[0] < 0xE0) {
        length = 2;
        return (quint32(u[0] & 0x1F) << 6) | (u[1] & 0x3F);
    }
    if (u[0] < 0xF0) {
        length = 3;
        return (quint32(u[0] & 0x0F) << 12) | (quint32(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    }
    length = 4;
    return (quint32(u[0] & 0x07) << 18) | (quint32(u[1] & 0x3F) << 12) | (quint32(u[2] & 0x3F) << 6) | (u[3] & 0x3F);
}

// Where the name characters from p end, past multi-byte characters.
const char *nonAsciiNameEnd(const char *p, bool first)
{
    for (;;) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (!(nameTable[c] & (first ? startsName : continuesName)))
                return p;
            ++p;
        } else {
            int length = 0;
            const quint32 code = decodeAt(p, length);
            if (!(first ? isNameStartCode(code) : isNameCode(code)))
                return p;
            p += length;
        }
        first = false;
    }
}

// Where the name characters from p end; the first one must start a name
// when first is set. Every piece of the part is well-formed UTF-8 and ends
// with a NUL, so a character is never cut and the loop stops there. Inline,
// with ASCII first: names are read millions of times in a large sheet.
inline const char *nameCharactersEnd(const char *p, bool first)
{
    if (first) {
        if (!(nameTable[static_cast<unsigned char>(*p)] & startsName))
            return static_cast<unsigned char>(*p) < 0x80 ? p : nonAsciiNameEnd(p, true);
        ++p;
    }
    while (nameTable[static_cast<unsigned char>(*p)] & continuesName)
        ++p;
    return static_cast<unsigned char>(*p) < 0x80 ? p : nonAsciiNameEnd(p, false);
}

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
            value = value * base + digit;
            // Past the last character no reference can come back into
            // range; saying so at once keeps a long run of digits from
            // being read again with every piece.
            if (value > 0x10FFFF)
                return Reference::malformed;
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

// Names are short: a plain loop beats a library search here.
inline const char *colonIn(const char *p, const char *end)
{
    for (; p < end; ++p) {
        if (*p == ':')
            return p;
    }
    return nullptr;
}

// A name as the namespaces rules allow it has at most one colon, with a
// name on both sides. Returns that colon, nullptr without one; throws for
// a name the rules refuse.
inline const char *qualifiedColon(QByteArrayView name)
{
    const char *end = name.data() + name.size();
    const char *colon = colonIn(name.data(), end);
    if (colon
        && (colon == name.data() || colon + 1 == end || nameCharactersEnd(colon + 1, true) == colon + 1
            || colonIn(colon + 1, end)))
        throw MalformedXml();
    return colon;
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
    while (*end != '=' && !isSpace(*end))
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

namespace {

// The two namespaces that XML reserves for itself.
const QByteArray xmlNamespace = QByteArrayLiteral("http://www.w3.org/XML/1998/namespace");
const QByteArray xmlnsNamespace = QByteArrayLiteral("http://www.w3.org/2000/xmlns/");

// A piece always has room for the longest character.
constexpr qsizetype minimumRoom = 64;

} // namespace

// The pass itself. Every construct costs time in proportion to its bytes,
// however long it is: what is skipped (comments, instructions, white space
// in tags and in the declaration) is read as it arrives and dropped; what
// is kept (a tag's names and values) is held once, in the window; text and
// CDATA go to the handler piece by piece.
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
    enum class State { content, cdata, comment, instructionTarget, instructionBody };

    void scan()
    {
        // One byte more than the window for a NUL after the last byte read:
        // XML never holds one, so the loops over names, spaces and values
        // stop there without a bounds test on every byte.
        m_buffer.resize(windowSize + 1);
        m_p = m_end = m_buffer.data();
        m_buffer[0] = '\0';
        if (ensure(3) && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        if (ensure(6) && std::memcmp(m_p, "<?xml", 5) == 0 && isSpace(m_p[5]))
            declaration();
        for (;;) {
            if (m_p == m_end && !fill())
                break;
            switch (m_state) {
            case State::content:
                if (*m_p != '<')
                    textRun();
                else
                    markup();
                break;
            case State::cdata:
                cdata();
                break;
            case State::comment:
                commentBody();
                break;
            case State::instructionTarget:
                instructionTarget();
                break;
            case State::instructionBody:
                instructionBody();
                break;
            }
        }
        if (m_state != State::content || !m_nameStarts.empty() || !m_sawRoot)
            throw MalformedXml();
    }

    char *writable(const char *p) { return m_buffer.data() + (p - m_buffer.constData()); }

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
        // Only a tag held whole fills the window; it then grows by half, so
        // its bytes are copied a bounded number of times in all.
        const qsizetype window = m_buffer.size() - 1;
        if (window - keep < minimumRoom)
            m_buffer.resize(window + window / 2 + 1);
        base = m_buffer.data();
        qsizetype got = 0;
        try {
            got = m_repaired.read(base + keep, m_buffer.size() - 1 - keep);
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

    // Whether n bytes from m_p are at hand, reading on when they are not.
    bool ensure(qsizetype n)
    {
        while (m_end - m_p < n) {
            if (!fill())
                return false;
        }
        return true;
    }

    void drain()
    {
        m_draining = true;
        while (fill())
            m_p = m_end;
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
        // A forbidden character counts once the whole piece has been looked
        // through for declarations, which win.
        if (m_forbiddenCharacter && !m_draining)
            throw MalformedXml();
    }

    void checkByteAt(const char *p, const char *from, const char *end)
    {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                m_forbiddenCharacter = true;
        } else if (c == '!') {
            if (p > from && p[-1] == '<')
                checkSequenceAt(p - 1, end);
        } else if (c == 0xEF) {
            checkSequenceAt(p, end);
        }
    }

    // U+FFFE and U+FFFF are no XML characters; declarations are refused.
    void checkSequenceAt(const char *p, const char *end)
    {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 0xEF && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF
            && (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE)
            m_forbiddenCharacter = true;
        if (c == '<' && (startsCaseless(p, end, "<!doctype") || startsCaseless(p, end, "<!entity")))
            throw ImportError(QStringLiteral("The XLSX file contains unsupported XML declarations."));
    }

    // The next byte, reading on when none is at hand; -1 at the end.
    int peek()
    {
        if (m_p == m_end && !fill())
            return -1;
        return static_cast<unsigned char>(*m_p);
    }

    bool skipSpaces()
    {
        bool any = false;
        for (;;) {
            const char *start = m_p;
            while (isSpace(*m_p))
                ++m_p;
            any = any || m_p > start;
            if (m_p < m_end || !fill())
                return any;
        }
    }

    void literal(const char *word)
    {
        for (; *word; ++word, ++m_p) {
            if (peek() != static_cast<unsigned char>(*word))
                throw MalformedXml();
        }
    }

    // = "value" in the declaration, each character of the value passed to
    // allowed with its index, as it arrives.
    template<typename Allowed>
    qsizetype pseudoAttribute(Allowed allowed)
    {
        skipSpaces();
        literal("=");
        skipSpaces();
        const int quote = peek();
        if (quote != '"' && quote != '\'')
            throw MalformedXml();
        ++m_p;
        qsizetype length = 0;
        for (int c = peek(); c != quote; c = peek()) {
            if (c < 0 || !allowed(char(c), length))
                throw MalformedXml();
            ++length;
            ++m_p;
        }
        ++m_p;
        return length;
    }

    // <?xml version="1.x" encoding="..." standalone="yes|no"?>, at the very
    // start of the part and nowhere else; read as it arrives, since its
    // white space and values may be of any length.
    void declaration()
    {
        m_p += 5;
        if (!skipSpaces())
            throw MalformedXml();
        literal("version");
        const qsizetype version = pseudoAttribute([](char c, qsizetype at) {
            return at == 0 ? c == '1' : at == 1 ? c == '.' : c >= '0' && c <= '9';
        });
        if (version < 3)
            throw MalformedXml();
        bool spaced = skipSpaces();
        if (spaced && peek() == 'e') {
            literal("encoding");
            const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            const qsizetype encoding = pseudoAttribute([&](char c, qsizetype at) {
                return letter(c) || (at > 0 && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'));
            });
            if (encoding == 0)
                throw MalformedXml();
            spaced = skipSpaces();
        }
        if (spaced && peek() == 's') {
            literal("standalone");
            char word[4] = {};
            const qsizetype standalone = pseudoAttribute([&](char c, qsizetype at) {
                if (at >= 3)
                    return false;
                word[at] = c;
                return true;
            });
            const QByteArrayView value(word, standalone);
            if (value != "yes" && value != "no")
                throw MalformedXml();
            skipSpaces();
        }
        literal("?>");
    }

    void markup()
    {
        if (!ensure(2))
            throw MalformedXml();
        const char kind = m_p[1];
        if (kind == '?') {
            m_p += 2;
            m_state = State::instructionTarget;
            m_targetLength = 0;
            return;
        }
        if (kind == '!') {
            bang();
            return;
        }
        // A tag is read from the window; one that runs past it is first
        // held whole, then read once.
        try {
            tag(kind);
            return;
        } catch (const NeedMore &) {
        }
        holdTag();
        try {
            tag(kind);
        } catch (const NeedMore &) {
            throw MalformedXml();
        }
    }

    void tag(char kind)
    {
        if (kind == '/')
            endTag();
        else
            startTag();
    }

    // Reads on until the '>' that ends the tag at m_p (one outside quoted
    // values), keeping the tag whole from m_p. Its white space outside
    // values shrinks to one space a run as it arrives: it means nothing
    // there, and a tag padded with megabytes of it then costs none of them.
    void holdTag()
    {
        qsizetype done = 0; // bytes of the tag kept so far
        char quote = 0;
        bool spaced = false;
        for (;;) {
            char *w = writable(m_p) + done;
            const char *r = w;
            while (r < m_end) {
                if (quote) {
                    const char *close = static_cast<const char *>(std::memchr(r, quote, size_t(m_end - r)));
                    const char *stop = close ? close + 1 : m_end;
                    if (w != r)
                        std::memmove(w, r, size_t(stop - r));
                    w += stop - r;
                    r = stop;
                    if (close)
                        quote = 0;
                    continue;
                }
                const char c = *r++;
                if (isSpace(c)) {
                    if (!spaced)
                        *w++ = ' ';
                    spaced = true;
                    continue;
                }
                spaced = false;
                *w++ = c;
                if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    const qsizetype rest = m_end - r;
                    std::memmove(w, r, size_t(rest));
                    m_end = w + rest;
                    *writable(m_end) = '\0';
                    return;
                }
            }
            done = w - m_p;
            m_end = w;
            if (!fill())
                throw MalformedXml();
        }
    }

    // Reads a name that must start at p; returns where it ends.
    const char *name(const char *p) const
    {
        const char *end = nameCharactersEnd(p, true);
        if (end == p) {
            need(p); // the NUL after the last byte read
            throw MalformedXml();
        }
        need(end);
        return end;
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
        const char *const tagColon = qualifiedColon(tagName);
        bool declares = false; // a namespace declaration
        int prefixed = 0;      // attributes with a prefix, declarations aside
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
            const QByteArrayView attributeName(attribute, p - attribute);
            if (const char *colon = qualifiedColon(attributeName)) {
                if (colon - attribute == 5 && std::memcmp(attribute, "xmlns", 5) == 0)
                    declares = true;
                else
                    ++prefixed;
            } else if (isNamed(attributeName, "xmlns")) {
                declares = true;
            }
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
            if (m_attributeCount < XmlStartTag::keptAttributes) {
                // Field by field: a whole-struct copy is built on the stack
                // and read back wider than it was written, which stalls.
                XmlStartTag::Attribute &kept = m_keptAttributes[m_attributeCount];
                kept.name = attributeName;
                kept.raw = QByteArrayView(value, close - value);
                kept.plain = plain;
            } else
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
        tag.localName = tagColon ? QByteArrayView(tagColon + 1, tagName.data() + tagName.size() - tagColon - 1) : tagName;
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
        if (declares)
            declareNamespaces(tag);
        if (tagColon && !namespaceOf(QByteArrayView(tagName.data(), tagColon - tagName.data())))
            throw MalformedXml(); // a prefix bound to no namespace
        if (prefixed > 0)
            checkPrefixedAttributes(tag, prefixed);
        m_sawRoot = true;
        m_p = p;
        m_handler.startElement(tag);
        if (empty) {
            m_handler.endElement(tag.depth);
            forgetNamespaces(tag.depth);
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

    // The namespace bound to a prefix where the reading stands; nullptr
    // when none is. "xml" is bound from the start; "xmlns" never is.
    const QByteArray *namespaceOf(QByteArrayView prefix) const
    {
        if (isNamed(prefix, "xml"))
            return &xmlNamespace;
        const auto found = m_bindings.constFind(QByteArray::fromRawData(prefix.data(), prefix.size()));
        return found == m_bindings.constEnd() || found->empty() ? nullptr : &found->back();
    }

    // The tag's namespace declarations, which hold for the tag itself and
    // all within it, refused as XML's namespaces refuse them: a prefix
    // bound to "", "xmlns" bound at all, "xml" bound elsewhere than to its
    // own namespace, or another name bound to either reserved namespace.
    void declareNamespaces(const XmlStartTag &tag)
    {
        for (qsizetype i = 0; i < tag.attributeCount(); ++i) {
            const QByteArrayView name = tag.attributeName(i);
            const bool defaultNamespace = isNamed(name, "xmlns");
            if (!defaultNamespace && !name.startsWith("xmlns:"))
                continue;
            const QByteArrayView uri = tag.attributeValue(i, m_valueScratch);
            if (defaultNamespace) {
                if (uri == xmlNamespace || uri == xmlnsNamespace)
                    throw MalformedXml();
                continue;
            }
            const QByteArrayView prefix = name.sliced(6);
            const bool xmlPrefix = isNamed(prefix, "xml");
            if (uri.isEmpty() || isNamed(prefix, "xmlns") || xmlPrefix != (uri == xmlNamespace)
                || uri == xmlnsNamespace)
                throw MalformedXml();
            if (xmlPrefix)
                continue;
            const QByteArray key = prefix.toByteArray();
            m_bindings[key].push_back(uri.toByteArray());
            m_declared.push_back({tag.depth, key});
        }
    }

    // Every prefixed attribute's prefix is bound, and no two attributes
    // share a namespace and a local name.
    void checkPrefixedAttributes(const XmlStartTag &tag, int prefixed)
    {
        m_expandedNames.clear();
        for (qsizetype i = 0; i < tag.attributeCount(); ++i) {
            const QByteArrayView name = tag.attributeName(i);
            const char *colon = colonIn(name.data(), name.data() + name.size());
            if (!colon || name.startsWith("xmlns:"))
                continue;
            const QByteArray *uri = namespaceOf(QByteArrayView(name.data(), colon - name.data()));
            if (!uri)
                throw MalformedXml();
            if (prefixed == 1)
                return; // no other to share its name
            m_expandedNames.push_back({uri, QByteArrayView(colon + 1, name.data() + name.size() - colon - 1)});
        }
        const auto before = [](const ExpandedName &a, const ExpandedName &b) {
            return a.local != b.local ? a.local < b.local : *a.uri < *b.uri;
        };
        const auto same = [](const ExpandedName &a, const ExpandedName &b) {
            return sameBytes(a.local, b.local) && *a.uri == *b.uri;
        };
        std::sort(m_expandedNames.begin(), m_expandedNames.end(), before);
        if (std::adjacent_find(m_expandedNames.begin(), m_expandedNames.end(), same) != m_expandedNames.end())
            throw MalformedXml();
    }

    void forgetNamespaces(int depth)
    {
        if (m_declared.empty())
            return;
        while (!m_declared.empty() && m_declared.back().depth == depth) {
            const auto found = m_bindings.find(m_declared.back().prefix);
            found->pop_back();
            if (found->empty())
                m_bindings.erase(found);
            m_declared.pop_back();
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
        const int depth = int(m_nameStarts.size());
        m_handler.endElement(depth);
        forgetNamespaces(depth);
    }

    // A processing instruction's target, as it arrives: a name without a
    // colon, and not "xml" in any case (the declaration comes first or
    // not at all).
    void instructionTarget()
    {
        const char *p = m_p;
        const char *end = nameCharactersEnd(p, m_targetLength == 0);
        if (colonIn(p, end))
            throw MalformedXml();
        for (const char *q = p; q < end && m_targetLength < 4; ++q)
            m_targetHead[m_targetLength++] = *q;
        m_p = end;
        if (end == m_end)
            return; // the name may go on in the next piece
        if (m_targetLength == 0 || (m_targetLength == 3 && startsCaseless(m_targetHead, m_targetHead + 3, "xml")))
            throw MalformedXml();
        if (*end == '?') {
            if (!ensure(2) || m_p[1] != '>')
                throw MalformedXml();
            m_p += 2;
            m_state = State::content;
            return;
        }
        if (!isSpace(*end))
            throw MalformedXml();
        m_state = State::instructionBody;
    }

    void instructionBody()
    {
        for (const char *p = m_p;;) {
            const char *mark = static_cast<const char *>(std::memchr(p, '?', size_t(m_end - p)));
            if (!mark) {
                m_p = m_end;
                return;
            }
            if (mark + 1 == m_end) {
                m_p = mark;
                if (!fill())
                    throw MalformedXml();
                return;
            }
            if (mark[1] == '>') {
                m_p = mark + 2;
                m_state = State::content;
                return;
            }
            p = mark + 1;
        }
    }

    void bang()
    {
        ensure(9); // fewer at the very end of the part
        const char *p = m_p;
        if (m_end - p >= 4 && p[2] == '-' && p[3] == '-') {
            m_p += 4;
            m_state = State::comment;
            return;
        }
        if (m_end - p < 9 || std::memcmp(p, "<![CDATA[", 9) != 0 || m_nameStarts.empty())
            throw MalformedXml(); // declarations were refused when the bytes came
        m_p += 9;
        m_state = State::cdata;
    }

    // A comment's text, as it arrives; "--" may stand only before its '>'.
    void commentBody()
    {
        for (const char *p = m_p;;) {
            const char *dash = static_cast<const char *>(std::memchr(p, '-', size_t(m_end - p)));
            if (!dash) {
                m_p = m_end;
                return;
            }
            if (m_end - dash >= 2 && dash[1] != '-') {
                p = dash + 2;
                continue;
            }
            if (m_end - dash < 3) {
                m_p = dash; // the rest comes with the next piece
                if (!fill())
                    throw MalformedXml();
                return;
            }
            if (dash[2] != '>')
                throw MalformedXml();
            m_p = dash + 3;
            m_state = State::content;
            return;
        }
    }

    // The text up to the next '<' (or what of it has arrived), references
    // decoded and line ends made LF.
    void textRun()
    {
        const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        const char *stop = characters(m_p, lt ? lt : m_end, lt != nullptr || m_ended);
        if (stop == m_p) {
            // A reference or line end cut by the piece's end.
            shortenCutReference();
            fill();
        } else {
            m_p = stop;
        }
    }

    // A character reference waits for its end in the next piece. XML
    // allows any number of leading zeros; keeping one of them keeps a long
    // run of them from being read again with every piece.
    void shortenCutReference()
    {
        if (m_end - m_p < 3 || m_p[0] != '&' || m_p[1] != '#')
            return;
        char *digits = writable(m_p) + 2 + (m_p[2] == 'x' ? 1 : 0);
        const char *q = digits;
        while (q < m_end && *q == '0')
            ++q;
        if (q - digits <= 1)
            return;
        const qsizetype rest = m_end - q;
        std::memmove(digits + 1, q, size_t(rest));
        m_end = digits + 1 + rest;
        *writable(m_end) = '\0';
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
            m_state = State::content;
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

    struct ExpandedName {
        const QByteArray *uri;
        QByteArrayView local;
    };
    struct Declared {
        int depth;
        QByteArray prefix;
    };

    XmlByteSource &m_source;
    Utf8RepairingSource m_repaired{m_source};
    XmlHandler &m_handler;

    QByteArray m_buffer;
    const char *m_p = nullptr;
    const char *m_end = nullptr;
    bool m_ended = false;
    bool m_sourceFailed = false;
    bool m_draining = false;
    bool m_forbiddenCharacter = false;
    char m_carry[8] = {};
    int m_carrySize = 0;

    State m_state = State::content;
    bool m_sawRoot = false;
    char m_targetHead[4] = {};
    int m_targetLength = 0; // counted up to 4
    // The names of the open elements, one after the other.
    std::string m_names;
    std::vector<size_t> m_nameStarts;
    std::vector<quint32> m_attributeStarts;
    XmlStartTag::Attribute m_keptAttributes[XmlStartTag::keptAttributes];
    qsizetype m_attributeCount = 0;
    std::vector<quint32> m_sortedIndexes;
    QByteArray m_decoded;
    // The namespaces bound to prefixes where the reading stands, innermost
    // last, and which element bound each; QHash's seed is random, so no
    // part can make its lookups slow.
    QHash<QByteArray, std::vector<QByteArray>> m_bindings;
    std::vector<Declared> m_declared;
    std::vector<ExpandedName> m_expandedNames;
    QByteArray m_valueScratch;
};

void scanXml(XmlByteSource &source, XmlHandler &handler)
{
    XmlScanner(source, handler).run();
}

} // namespace kestrum
