/*
 * Decodes raw DEFLATE data with zlib, either inside read or on a worker thread running ahead of
 * it. In the threaded case work fills the pieces as a ring and read empties them in the same
 * order. m_ready, guarded by m_mutex, decides which side may touch a piece, and m_changed wakes
 * the side that waits. The compressed input is not copied, so it must outlive the inflater.
 */
#include "exchange/xlsx/entry_inflater.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kestrum {

namespace {

constexpr qsizetype pieceSize = 256 * 1024;
// zlib's inflate state (about 7 KiB) and its 32 KiB window.
constexpr size_t zlibMemorySize = 64 * 1024;

} // namespace

EntryInflater::EntryInflater(const char *data, qint64 size, bool ahead)
    : m_zlibMemory(new char[zlibMemorySize]), m_ahead(ahead)
{
    // Set before inflateInit2, which already allocates through these; opaque brings this back to
    // the static allocate.
    m_stream.zalloc = &EntryInflater::allocate;
    m_stream.zfree = &EntryInflater::release;
    m_stream.opaque = this;
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_stream.avail_in = uInt(size); // compressed sizes are 32-bit
    m_started = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    if (!m_started || !m_ahead)
        return;
    for (Piece &piece : m_pieces)
        piece.bytes.reset(new char[pieceSize]);
    try {
        m_worker = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        m_ahead = false; // no thread to be had: inflate as the reader asks
    }
}

EntryInflater::~EntryInflater()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The worker must be joined before inflateEnd, as it may still be inside inflate with the same
    // stream.
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_started)
        inflateEnd(&m_stream);
}

voidpf EntryInflater::allocate(voidpf self, uInt items, uInt size)
{
    auto *inflater = static_cast<EntryInflater *>(self);
    // Rounded up to a multiple of 16 so that the next block starts aligned: 100 bytes take 112.
    const size_t bytes = (size_t(items) * size + 15) & ~size_t(15);
    if (inflater->m_zlibUsed + bytes > zlibMemorySize)
        return Z_NULL;
    void *at = inflater->m_zlibMemory.get() + inflater->m_zlibUsed;
    inflater->m_zlibUsed += bytes;
    return at;
}

qsizetype EntryInflater::inflateSome(char *into, qsizetype room, bool &ended, bool &damaged)
{
    m_stream.next_out = reinterpret_cast<Bytef *>(into);
    // zlib counts the room in 32 bits, so one call fills at most 1 GiB.
    m_stream.avail_out = uInt(std::min<qsizetype>(room, 1 << 30));
    const uInt asked = m_stream.avail_out;
    while (m_stream.avail_out > 0) {
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        // Output room is left whenever inflate is called here, so Z_BUF_ERROR means the input has
        // run out.
        if (status == Z_STREAM_END || status == Z_BUF_ERROR) {
            // The last block, or input that ended early: what came so far
            // is the content.
            ended = true;
            break;
        }
        if (status != Z_OK) {
            damaged = true;
            break;
        }
    }
    return qsizetype(asked - m_stream.avail_out);
}

void EntryInflater::work()
{
    for (int index = 0;; index = (index + 1) % pieceCount) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_ready < pieceCount; });
            if (m_stopping)
                return;
        }
        // Filled without the lock: the reader leaves this piece alone until m_ready counts it.
        Piece &piece = m_pieces[size_t(index)];
        bool ended = false, damaged = false;
        const qsizetype got = inflateSome(piece.bytes.get(), pieceSize, ended, damaged);
        {
            const std::lock_guard lock(m_mutex);
            piece.size = got;
            ++m_ready;
            // Published together with the piece, so the reader cannot see the end without also
            // seeing the last bytes.
            m_finished = ended || damaged;
            m_damaged = damaged;
        }
        m_changed.notify_all();
        if (ended || damaged)
            return;
    }
}

qsizetype EntryInflater::read(char *into, qsizetype room)
{
    if (!m_ahead) {
        if (m_finished)
            return 0;
        bool ended = false, damaged = false;
        const qsizetype got = inflateSome(into, room, ended, damaged);
        m_finished = ended || damaged;
        m_damaged = damaged;
        return got;
    }
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready > 0 || m_finished; });
        // Tested before m_finished matters: pieces still waiting are read out first, including
        // what was decoded ahead of damage.
        if (m_ready == 0)
            return 0;
        lock.unlock();
        Piece &piece = m_pieces[size_t(m_readIndex)];
        const qsizetype got = std::min(room, piece.size - m_readOffset);
        std::memcpy(into, piece.bytes.get() + m_readOffset, size_t(got));
        m_readOffset += got;
        // Only a fully read piece goes back to the worker. Reads of 100 KiB from a full piece take
        // 100, 100 and 56 KiB, and the third returns it.
        if (m_readOffset == piece.size) {
            m_readOffset = 0;
            m_readIndex = (m_readIndex + 1) % pieceCount;
            lock.lock();
            --m_ready;
            lock.unlock();
            m_changed.notify_all();
        }
        // The final piece can be empty; going round again lets the wait above report the end.
        if (got > 0)
            return got;
    }
}

bool EntryInflater::damaged() const
{
    const std::lock_guard lock(m_mutex);
    return m_damaged;
}

} // namespace kestrum
