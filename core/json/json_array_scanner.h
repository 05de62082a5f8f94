// Finds where the elements of a JSON array end while its text arrives piece
// by piece, without parsing them, so that a parser can read a few complete
// elements at a time instead of the whole text.
#pragma once

#include <cstddef>

namespace kestrum {

// Follows strings (with their escapes) and the nesting of [] and {} byte by
// byte. Outside the array it accepts only JSON white space; between the
// elements only white space and single commas. What the elements hold is
// left to the parser, which sees every byte between the opening bracket and
// the closing one.
class JsonArrayScanner {
public:
    static constexpr size_t none = size_t(-1);

    // What one scan() found in the bytes it was given (offsets into them).
    struct Found {
        // False once the text cannot be one JSON array; the scanner then
        // stays failed.
        bool ok = true;
        // The opening bracket of the array.
        size_t opening = none;
        // The last comma between two elements or the closing bracket,
        // whichever came last: every element before it is complete.
        size_t lastEnd = none;
    };

    // Scans the next bytes of the text.
    Found scan(const char *data, size_t size);
    // The array has been closed, followed by white space only so far.
    bool closed() const { return m_phase == Phase::After; }
    bool failed() const { return m_phase == Phase::Failed; }

private:
    enum class Phase { Before, Inside, After, Failed };

    Phase m_phase = Phase::Before;
    bool m_inString = false;
    bool m_escaped = false;
    // Something other than white space since the last comma at the top.
    bool m_element = false;
    bool m_comma = false;
    size_t m_depth = 0;
};

} // namespace kestrum
