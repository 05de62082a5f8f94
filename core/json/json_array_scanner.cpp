/*
 * Walks the bytes of a JSON array once and notes where its elements end, wherever the cuts between
 * pieces fall. Outside strings a table gives each byte a class, and that class together with the
 * state in the members decides the next step. The state carries over from one scan() to the next,
 * so the pieces must come in text order and without gaps, while the offsets handed back count from
 * the start of the current piece.
 */
#include "core/json/json_array_scanner.h"

#include <simdjson.h>

#include <array>
#include <cstdint>

namespace kestrum {

namespace {

enum ByteClass : std::uint8_t { Plain, Space, Quote, Backslash, Open, CloseArray, CloseObject, Comma };

constexpr std::array<std::uint8_t, 256> byteClasses()
{
    // Zero filling makes every byte without an entry Plain, among them letters, digits, the colon
    // and all bytes from 0x80 up.
    std::array<std::uint8_t, 256> classes{};
    classes[' '] = Space;
    classes['\t'] = Space;
    classes['\n'] = Space;
    classes['\r'] = Space;
    classes['"'] = Quote;
    classes['\\'] = Backslash;
    classes['['] = Open;
    classes['{'] = Open;
    classes[']'] = CloseArray;
    classes['}'] = CloseObject;
    classes[','] = Comma;
    return classes;
}

constexpr std::array<std::uint8_t, 256> classOf = byteClasses();

// Nesting the parser would refuse anyway; beyond it the scan stops early
// instead of carrying an element that can never be read.
constexpr size_t maxDepth = simdjson::DEFAULT_MAX_DEPTH;

} // namespace

JsonArrayScanner::Found JsonArrayScanner::scan(const char *data, size_t size)
{
    Found found;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    size_t at = 0;
    const auto fail = [this, &found]() {
        m_phase = Phase::Failed;
        found.ok = false;
        return found;
    };
    while (at < size) {
        switch (m_phase) {
        case Phase::Failed:
            return fail();
        case Phase::Before:
        case Phase::After: {
            const std::uint8_t kind = classOf[bytes[at]];
            if (kind == Space) {
                ++at;
                continue;
            }
            if (m_phase == Phase::After || bytes[at] != '[')
                return fail();
            m_phase = Phase::Inside;
            m_depth = 1;
            found.opening = at++;
            continue;
        }
        case Phase::Inside:
            break;
        }

        if (m_inString) {
            // Most of a document's bytes are inside strings.
            if (m_escaped) {
                // The byte after a backslash is passed over unread, so an escaped quotation mark
                // does not end the string. The flag is a member because a piece may end right
                // after the backslash.
                m_escaped = false;
                ++at;
            }
            while (at < size && bytes[at] != '"' && bytes[at] != '\\')
                ++at;
            if (at == size)
                break;
            if (bytes[at] == '\\')
                m_escaped = true;
            else
                m_inString = false;
            ++at;
            continue;
        }

        const unsigned char c = bytes[at];
        switch (classOf[c]) {
        case Space:
            break;
        case Quote:
            m_inString = true;
            m_element = true;
            break;
        case Open:
            // The array itself is level 1, so its elements may nest maxDepth - 1 levels deeper.
            if (++m_depth > maxDepth)
                return fail();
            m_element = true;
            break;
        case CloseArray:
        case CloseObject:
            // Inside an element only the depth counts: a brace closing a square bracket passes
            // here and is left to the parser.
            if (m_depth > 1) {
                --m_depth;
                break;
            }
            // The end of the array: never after a comma, never a brace.
            if (c != ']' || (m_comma && !m_element))
                return fail();
            found.lastEnd = at;
            m_phase = Phase::After;
            m_depth = 0;
            break;
        case Comma:
            // Only commas at level 1 separate elements: in [1,{"a":2,"b":3},4 the comma at offset
            // 9 lies at level 2 and is ignored, and lastEnd becomes 16. The 4 is not yet complete.
            if (m_depth == 1) {
                if (!m_element)
                    return fail();
                found.lastEnd = at;
                m_element = false;
                m_comma = true;
            }
            break;
        default: // Plain and a backslash outside a string (left to the parser)
            m_element = true;
            break;
        }
        ++at;
    }
    return found;
}

} // namespace kestrum
