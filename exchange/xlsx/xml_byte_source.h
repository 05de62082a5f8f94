// Where the bytes of one XML part come from, piece by piece: an archive
// entry as it is inflated, or bytes in memory.
#pragma once

#include <QtGlobal>

namespace kestrum {

class XmlByteSource {
public:
    virtual ~XmlByteSource() = default;
    // Writes up to room bytes at into and says how many; 0 once the part
    // has ended.
    virtual qsizetype read(char *into, qsizetype room) = 0;
};

} // namespace kestrum
