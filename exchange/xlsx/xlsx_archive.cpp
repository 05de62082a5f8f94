#include "exchange/xlsx/xlsx_archive.h"

#include "exchange/import/import_error.h"
#include "exchange/xlsx/capped_byte_sink.h"
#include "exchange/xlsx/xlsx_reader.h"
#include "exchange/xlsx/zip_limits.h"

#include <zlib.h>

#include <algorithm>

namespace kestrum {

namespace {

constexpr quint32 endRecordSignature = 0x06054b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;

[[noreturn]] void fail(const char *message)
{
    throw ImportError(QString::fromLatin1(message));
}

// Raw DEFLATE (no zlib or gzip wrapper) into the sink. zlib writes into a
// small buffer of ours, which goes to the sink through writeBytes, so every
// decoded byte passes the sink's limit before it is kept.
void inflateInto(const char *data, qint64 size, CappedByteSink &sink)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        fail("The XLSX file contains a damaged part.");
    struct Ender {
        z_stream *stream;
        ~Ender() { inflateEnd(stream); }
    } ender{&stream};

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size); // entries are below 4 GiB: compressed sizes are 32-bit
    char buffer[1 << 16];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof buffer) - stream.avail_out;
        if (produced > 0)
            sink.writeBytes(buffer, produced);
        if (status == Z_STREAM_END)
            return;
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            return; // the input ended early: what came so far is the content
        if (status != Z_OK && status != Z_BUF_ERROR)
            fail("The XLSX file contains a damaged part.");
        if (status == Z_BUF_ERROR && produced == 0)
            return; // no progress possible
    }
}

} // namespace

quint16 XlsxArchive::readU16(qint64 offset) const
{
    if (offset < 0 || offset + 2 > m_bytes.size())
        fail("The XLSX archive is truncated.");
    const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData()) + offset;
    return quint16(p[0] | (p[1] << 8));
}

quint32 XlsxArchive::readU32(qint64 offset) const
{
    if (offset < 0 || offset + 4 > m_bytes.size())
        fail("The XLSX archive is truncated.");
    const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData()) + offset;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

XlsxArchive XlsxArchive::readCentralDirectory(const QByteArray &bytes)
{
    XlsxArchive archive;
    archive.m_bytes = bytes;
    const qint64 length = bytes.size();

    qint64 record = -1;
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    for (qint64 at = length - 22; at >= std::max<qint64>(0, length - zipEndRecordWindow); --at) {
        if (raw[at] == 0x50 && raw[at + 1] == 0x4B && raw[at + 2] == 0x05 && raw[at + 3] == 0x06) {
            record = at;
            break;
        }
    }
    if (record < 0)
        fail("This XLSX file is not a valid ZIP-based workbook.");

    const quint16 count = archive.readU16(record + 10);
    if (count > zipEntryCountLimit)
        fail("This XLSX workbook contains too many archive entries.");

    qint64 at = archive.readU32(record + 16);
    qint64 declaredSum = 0;
    archive.m_entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (at < 0 || at + 4 > length)
            fail("The XLSX archive is truncated.");
        if (archive.readU32(at) != centralHeaderSignature)
            fail("The XLSX archive directory is damaged.");
        Entry entry;
        entry.flags = archive.readU16(at + 8);
        entry.method = archive.readU16(at + 10);
        entry.compressedSize = archive.readU32(at + 20);
        entry.uncompressedSize = archive.readU32(at + 24);
        const quint16 nameLength = archive.readU16(at + 28);
        const quint16 extraLength = archive.readU16(at + 30);
        const quint16 commentLength = archive.readU16(at + 32);
        entry.localHeaderOffset = archive.readU32(at + 42);

        if (entry.uncompressedSize > zipEntrySizeLimit)
            fail("An XLSX archive entry expands beyond the safe limit.");
        declaredSum += entry.uncompressedSize;
        if (declaredSum > zipArchiveSizeLimit)
            fail("This XLSX workbook expands beyond the safe limit.");
        const qint64 next = at + 46 + nameLength + extraLength + commentLength;
        if (next > length)
            fail("The XLSX archive directory is truncated.");

        const QString name = QString::fromUtf8(bytes.constData() + at + 46, nameLength);
        archive.m_entries.insert(XlsxReader::normaliseZipPath(name), entry);
        at = next;
    }
    return archive;
}

std::optional<QByteArray> XlsxArchive::entryBytes(const QString &path)
{
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd())
        return std::nullopt;
    const Entry entry = *found;

    if (entry.flags & 0x1)
        fail("Password-protected XLSX files are not supported.");
    const qint64 local = entry.localHeaderOffset;
    if (readU32(local) != localHeaderSignature)
        fail("The XLSX archive contains a damaged file entry.");
    const qint64 start = local + 30 + readU16(local + 26) + readU16(local + 28);
    const qint64 end = start + entry.compressedSize;
    if (end > m_bytes.size())
        fail("The XLSX archive entry is truncated.");

    QByteArray content;
    if (entry.method == 0) {
        content = m_bytes.mid(start, end - start);
        content.detach();
    } else if (entry.method == 8) {
        CappedByteSink sink;
        sink.reserve(entry.uncompressedSize);
        try {
            inflateInto(m_bytes.constData() + start, end - start, sink);
        } catch (const EntryTooLargeError &) {
            fail("An XLSX archive entry expands beyond the safe limit.");
        }
        content = sink.takeBytes();
    } else {
        fail("This XLSX file uses an unsupported ZIP compression method.");
    }

    m_expandedTotal += content.size();
    if (m_expandedTotal > zipArchiveSizeLimit)
        fail("This XLSX file is too large to open safely.");
    return content;
}

QByteArray XlsxArchive::requiredEntry(const QString &path)
{
    std::optional<QByteArray> content = entryBytes(path);
    if (!content)
        throw ImportError(QStringLiteral("The XLSX file is missing ") + path + QLatin1Char('.'));
    return std::move(*content);
}

} // namespace kestrum
