// The output of one deflated archive entry: a growing buffer that refuses
// any write that would take it past the per-entry limit.
#pragma once

#include "exchange/xlsx/zip_limits.h"

#include <QByteArray>

#include <exception>
#include <optional>

class QIODevice;

namespace kestrum {

// A write would pass the sink's limit. Turned into an ImportError by the
// archive; never seen outside it.
class EntryTooLargeError : public std::exception {
public:
    const char *what() const noexcept override { return "entry too large"; }
};

class CappedByteSink {
public:
    explicit CappedByteSink(qint64 limit = zipEntrySizeLimit) : m_limit(limit) {}

    // Throws EntryTooLargeError when n more bytes would pass the limit.
    void ensureRoom(qint64 n) const;
    void writeByte(char byte);
    void writeBytes(const char *data, qint64 size);
    void writeBytes(const QByteArray &bytes) { writeBytes(bytes.constData(), bytes.size()); }
    // The remaining bytes of the device.
    void writeStream(QIODevice &device);
    // An LZ77 back-reference: n bytes starting d bytes before the end,
    // repeating the last d bytes when they overlap.
    void copyBack(qint64 distance, qint64 length);
    // Negative positions count from the end; no end means the length.
    QByteArray slice(qint64 start, std::optional<qint64> end = std::nullopt) const;
    qint64 length() const { return m_bytes.size(); }
    // Hands the collected bytes over without a copy; the sink is empty
    // afterwards.
    QByteArray takeBytes();
    // Room the caller expects to need, so a large entry grows its buffer
    // once; capped at the limit, and only a hint.
    void reserve(qint64 expected);

private:
    QByteArray m_bytes;
    qint64 m_limit;
};

} // namespace kestrum
