/*
 * Collects decoded bytes in one growing buffer. Each append is preceded by ensureRoom, so the
 * buffer stays within m_limit. A refused writeByte or writeBytes adds nothing, while writeStream
 * and copyBack may already have appended earlier pieces when they throw.
 */
#include "exchange/xlsx/capped_byte_sink.h"

#include <QIODevice>

#include <algorithm>
#include <stdexcept>

namespace kestrum {

void CappedByteSink::ensureRoom(qint64 n) const
{
    if (n < 0 || m_bytes.size() + n > m_limit)
        throw EntryTooLargeError();
}

void CappedByteSink::writeByte(char byte)
{
    ensureRoom(1);
    m_bytes.append(byte);
}

void CappedByteSink::writeBytes(const char *data, qint64 size)
{
    ensureRoom(size);
    m_bytes.append(data, size);
}

void CappedByteSink::writeStream(QIODevice &device)
{
    // Read in pieces so the limit stops a long stream before it is read.
    char buffer[65536];
    for (;;) {
        const qint64 read = device.read(buffer, sizeof buffer);
        if (read <= 0)
            break;
        writeBytes(buffer, read);
    }
}

void CappedByteSink::copyBack(qint64 distance, qint64 length)
{
    // A distance of 0 would keep the loop below from ever shortening length, and one beyond the
    // collected bytes would start before the buffer.
    if (distance <= 0 || distance > m_bytes.size())
        throw std::invalid_argument("back-reference outside the collected bytes");
    // Appends whole repeats of the last distance bytes, then the remainder. With "ab" collected,
    // distance 2 and length 5, two passes add "ab" each and the tail adds "a".
    while (distance < length) {
        ensureRoom(distance);
        const qint64 from = m_bytes.size() - distance;
        m_bytes.reserve(m_bytes.size() + distance);
        for (qint64 i = 0; i < distance; ++i)
            m_bytes.append(m_bytes.at(from + i));
        length -= distance;
    }
    ensureRoom(length);
    const qint64 from = m_bytes.size() - distance;
    m_bytes.reserve(m_bytes.size() + length);
    for (qint64 i = 0; i < length; ++i)
        m_bytes.append(m_bytes.at(from + i));
}

QByteArray CappedByteSink::slice(qint64 start, std::optional<qint64> end) const
{
    const qint64 size = m_bytes.size();
    // With 10 bytes, -3 becomes 7 and -20 is clamped to 0.
    const auto place = [size](qint64 at) { return std::clamp(at < 0 ? size + at : at, qint64(0), size); };
    const qint64 from = place(start);
    const qint64 to = end ? place(*end) : size;
    return to > from ? m_bytes.mid(from, to - from) : QByteArray();
}

QByteArray CappedByteSink::takeBytes()
{
    return std::exchange(m_bytes, QByteArray());
}

void CappedByteSink::reserve(qint64 expected)
{
    m_bytes.reserve(std::clamp(expected, qint64(0), m_limit));
}

} // namespace kestrum
