// Reads the records of a table document piece by piece as its text arrives,
// never holding the whole text.
#pragma once

#include "core/value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrum {

// The records of a table document read from its text as it arrives, piece
// by piece: as readJsonArray, but each object's "id" member is handed apart
// (nothing when the object has none; the last one when it is repeated) and
// left out of the members. The reader holds only the elements not yet
// complete and one parser sized for the largest run of elements it read at
// once, never the whole text.
class RecordArrayReader {
public:
    using OnObject = std::function<void(std::optional<Value> &id, ValueMap &members)>;

    explicit RecordArrayReader(OnObject onObject);
    ~RecordArrayReader();
    RecordArrayReader(const RecordArrayReader &) = delete;
    RecordArrayReader &operator=(const RecordArrayReader &) = delete;

    // The length of the whole text when it is known: the buffers then never
    // grow beyond it.
    void expectSize(size_t size);
    // Room for the next size bytes of the text; they are handed over with
    // take() before space() is asked again.
    char *space(size_t size);
    // Reads every element the count bytes just written complete. False once
    // the text cannot be one valid JSON array; the reader then takes
    // nothing more (onObject may have seen elements before the fault).
    bool take(size_t count);
    // The end of the text: whether all of it was one valid JSON array.
    bool finish();

    // Reads a stretch of complete elements handed over whole (what stands
    // between an array's brackets, or between two of its separating commas)
    // as the elements of an array of their own: whether they are valid. A
    // reader used this way reads one stretch after another, its buffers and
    // parser kept for the next; it is not fed with space() and take().
    bool readElements(std::string_view elements);

    // The elements read so far and the bytes of the text they took.
    size_t elementsRead() const;
    size_t bytesRead() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrum
