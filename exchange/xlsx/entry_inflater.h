// The raw DEFLATE decoding of one archive entry (no zlib or gzip wrapper),
// piece by piece. A large entry is inflated ahead of its reader on a
// thread of its own: on a big sheet inflating takes a good part of the
// time the reading does, and the two then overlap.
#pragma once

#include <QtGlobal>

#include <zlib.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrum {

class EntryInflater {
public:
    EntryInflater(const char *data, qint64 size, bool ahead);
    ~EntryInflater();
    EntryInflater(const EntryInflater &) = delete;
    EntryInflater &operator=(const EntryInflater &) = delete;

    // False when zlib could not start.
    bool started() const { return m_started; }
    // Writes up to room decoded bytes; 0 once the stream has ended, after
    // its last block, with input that ended early, or with damaged data.
    qsizetype read(char *into, qsizetype room);
    // The data was no valid DEFLATE stream; known once read gives 0.
    bool damaged() const;

private:
    static constexpr int pieceCount = 4;
    struct Piece {
        std::unique_ptr<char[]> bytes;
        qsizetype size = 0;
    };

    qsizetype inflateSome(char *into, qsizetype room, bool &ended, bool &damaged);
    void work();
    static voidpf allocate(voidpf self, uInt items, uInt size);
    static void release(voidpf, voidpf) {}

    z_stream m_stream{};
    bool m_started = false;
    // zlib's own state and window, taken from here so that the worker
    // thread allocates nothing.
    std::unique_ptr<char[]> m_zlibMemory;
    size_t m_zlibUsed = 0;

    bool m_ahead;
    std::array<Piece, pieceCount> m_pieces;
    int m_readIndex = 0;
    qsizetype m_readOffset = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready = 0;          // pieces filled and not yet read
    bool m_finished = false;  // no piece will follow
    bool m_damaged = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace kestrum
