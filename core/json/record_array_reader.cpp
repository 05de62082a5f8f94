#include "core/json/record_array_reader.h"

#include "core/json/json_array_scanner.h"
#include "core/json/value_builder.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace od = simdjson::ondemand;

class RecordArrayReader::Private {
public:
    explicit Private(OnObject onObject) : m_onObject(std::move(onObject)) {}

    void expectSize(size_t size) { m_largest = size + simdjson::SIMDJSON_PADDING; }

    char *space(size_t size)
    {
        const size_t needed = m_end + size + simdjson::SIMDJSON_PADDING;
        if (needed > m_capacity) {
            // Only the elements not yet complete are kept: moved to the
            // front once (each byte at most once), then the buffer grows by
            // doubling, so an element of any size costs linear copying.
            const size_t keep = m_runStart == none ? 0 : m_end - m_runStart;
            if (keep > 0 && m_runStart > 0)
                std::memmove(m_buffer.get(), m_buffer.get() + m_runStart, keep);
            if (m_runStart != none)
                m_runStart = 0;
            m_end = keep;
            const size_t wanted = keep + size + simdjson::SIMDJSON_PADDING;
            if (wanted > m_capacity) {
                const size_t capacity = std::max(wanted, std::min(m_capacity * 2, m_largest));
                auto grown = std::make_unique_for_overwrite<char[]>(capacity);
                if (keep > 0)
                    std::memcpy(grown.get(), m_buffer.get(), keep);
                m_buffer = std::move(grown);
                m_capacity = capacity;
            }
        }
        return m_buffer.get() + m_end;
    }

    bool take(size_t count)
    {
        if (m_failed || m_scanner.failed())
            return false;
        const size_t from = m_end;
        m_end += count;
        // The padding after the bytes is read by the parser (it looks at the
        // byte after a run's closing bracket): never left undefined.
        std::memset(m_buffer.get() + m_end, 0, simdjson::SIMDJSON_PADDING);
        const JsonArrayScanner::Found found = m_scanner.scan(m_buffer.get() + from, count);
        if (!found.ok)
            return false;
        if (found.opening != JsonArrayScanner::none)
            m_runStart = from + found.opening;
        if (found.lastEnd == JsonArrayScanner::none)
            return true;
        const size_t runEnd = from + found.lastEnd;
        if (!readRun(m_runStart, runEnd)) {
            m_failed = true;
            return false;
        }
        m_bytesRead += runEnd - m_runStart;
        m_runStart = m_scanner.closed() ? none : runEnd;
        return true;
    }

    bool finish() const { return !m_failed && m_scanner.closed(); }

    bool readElements(std::string_view elements)
    {
        const size_t length = elements.size() + 2;
        if (length + simdjson::SIMDJSON_PADDING > m_capacity) {
            m_capacity = std::max(length + simdjson::SIMDJSON_PADDING, m_capacity * 2);
            m_buffer = std::make_unique_for_overwrite<char[]>(m_capacity);
        }
        char *text = m_buffer.get();
        std::memcpy(text + 1, elements.data(), elements.size());
        std::memset(text + length, 0, simdjson::SIMDJSON_PADDING);
        if (!readRun(0, length - 1))
            return false;
        m_bytesRead += length - 1;
        return true;
    }

    size_t elementsRead() const { return m_elements; }
    size_t bytesRead() const { return m_bytesRead; }

private:
    static constexpr size_t none = JsonArrayScanner::none;

    // Reads the complete elements between the separator at from (a comma
    // or the opening bracket) and the one at to (a comma or the closing
    // bracket) as one array of their own: the separators are made brackets
    // in place, so the parser reads the elements exactly as it would in the
    // whole text, the bytes between them included.
    bool readRun(size_t from, size_t to)
    {
        if (m_failed)
            return false;
        char *text = m_buffer.get();
        text[from] = '[';
        text[to] = ']';
        const size_t length = to + 1 - from;
        // The parser's buffers grow by doubling too, and stay as large as
        // the largest run.
        if (length > m_parser.capacity()
            && m_parser.allocate(std::max(length, std::min(2 * m_parser.capacity(), m_largest))) != simdjson::SUCCESS)
            return false;
        od::document document;
        if (m_parser.iterate(text + from, length, m_capacity - from).get(document))
            return false;
        od::array array;
        if (document.get_array().get(array))
            return false;
        if (!m_builder.arrayElements(array, true, m_elements, m_onObject))
            return false;
        // Anything after the elements makes the text invalid.
        const char *rest = nullptr;
        return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
    }

    OnObject m_onObject;
    JsonArrayScanner m_scanner;
    // The bytes not yet read, with the parser's padding after them.
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    // What a buffer needs at most: the whole text and the padding.
    size_t m_largest = size_t(-1);
    size_t m_end = 0;
    // Where the elements not yet read start: the separator before them.
    size_t m_runStart = none;
    od::parser m_parser;
    json::ValueBuilder m_builder;
    size_t m_elements = 0;
    size_t m_bytesRead = 0;
    bool m_failed = false;
};

RecordArrayReader::RecordArrayReader(OnObject onObject) : d(std::make_unique<Private>(std::move(onObject))) {}

RecordArrayReader::~RecordArrayReader() = default;

void RecordArrayReader::expectSize(size_t size)
{
    d->expectSize(size);
}

char *RecordArrayReader::space(size_t size)
{
    return d->space(size);
}

bool RecordArrayReader::take(size_t count)
{
    return d->take(count);
}

bool RecordArrayReader::finish()
{
    return d->finish();
}

bool RecordArrayReader::readElements(std::string_view elements)
{
    return d->readElements(elements);
}

size_t RecordArrayReader::elementsRead() const
{
    return d->elementsRead();
}

size_t RecordArrayReader::bytesRead() const
{
    return d->bytesRead();
}

} // namespace kestrum
