/*
 * Opens a ZIP file held in memory and hands out its parts as bounded streams of decoded bytes.
 * readCentralDirectory finds the end record and fills the table of entries; openEntry looks a part
 * up there and wraps its data in an EntryStream, which entryBytes and requiredEntry drain into one
 * array. Sizes are checked as declared while the directory is read and again as produced while a
 * stream runs, with one running total in the archive for its streams.
 */
#include "exchange/xlsx/xlsx_archive.h"

#include "exchange/import/import_error.h"
#include "exchange/xlsx/capped_byte_sink.h"
#include "exchange/xlsx/entry_inflater.h"
#include "exchange/xlsx/xml_stream.h"
#include "exchange/xlsx/zip_limits.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace {

constexpr quint32 endRecordSignature = 0x06054b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;

[[noreturn]] void fail(const char *message)
{
    throw ImportError(QString::fromLatin1(message));
}

} // namespace

// One entry's content as it is decoded: stored bytes are copied out of the
// file, deflated ones inflated straight into the reader's room, or ahead
// of it for a large entry. Every piece counts toward the entry's and the
// archive's limits before it is handed on.
class EntryStream : public XmlByteSource {
public:
    // The pointer leads into the archive's own bytes without a copy; openEntry has already checked
    // that the compressed data lie inside them.
    EntryStream(XlsxArchive &archive, const XlsxArchive::Entry &entry, qint64 start)
        : m_archive(archive), m_data(archive.m_bytes.constData() + start), m_size(entry.compressedSize),
          m_declared(entry.uncompressedSize)
    {
        // A null m_inflater is how read() knows that the bytes are stored.
        if (entry.method != 8)
            return;
        m_inflater = std::make_unique<EntryInflater>(m_data, m_size, entry.uncompressedSize >= inflateAheadFrom);
        if (!m_inflater->started())
            fail("The XLSX file contains a damaged part.");
    }

    // A read that passes the declared size throws, so a later call still has room for at least 1
    // byte, and a 0 means the end. With 100 bytes declared and 98 produced, at most 3 are asked
    // for.
    qsizetype read(char *into, qsizetype room) override
    {
        // One byte past the declared size is enough to know it lies.
        room = std::min<qsizetype>(room, m_declared - m_produced + 1);
        qsizetype got = 0;
        if (!m_inflater) {
            got = std::min<qsizetype>(room, m_size - m_offset);
            std::memcpy(into, m_data + m_offset, size_t(got));
            m_offset += got;
        } else {
            // A damaged stream also ends in 0, so damaged() has to tell it from a finished one.
            got = m_inflater->read(into, room);
            if (got == 0 && m_inflater->damaged())
                fail("The XLSX file contains a damaged part.");
        }
        m_produced += got;
        if (m_produced > zipEntrySizeLimit)
            fail("An XLSX archive entry expands beyond the safe limit.");
        // An entry that holds more than the directory says is damaged, and
        // is refused as soon as that shows: a hostile file would otherwise
        // make the reader inflate each lying entry up to the cap.
        if (m_produced > m_declared)
            fail("The XLSX archive contains a damaged file entry.");
        m_archive.countExpanded(got);
        return got;
    }

private:
    // Entries smaller than this are inflated as they are read.
    static constexpr quint32 inflateAheadFrom = 1024 * 1024;

    XlsxArchive &m_archive;
    const char *m_data;
    qint64 m_size;
    qint64 m_declared;
    std::unique_ptr<EntryInflater> m_inflater;
    qint64 m_offset = 0;
    qint64 m_produced = 0;
};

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
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int. The bytes 50 4B 01 02 read as 0x02014b50.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QString XlsxArchive::normalisePath(const QString &path)
{
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // A ".." with nothing before it is dropped, so "../xl/./a.xml" becomes "xl/a.xml".
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

XlsxArchive XlsxArchive::readCentralDirectory(const QByteArray &bytes)
{
    XlsxArchive archive;
    archive.m_bytes = bytes;
    const qint64 length = bytes.size();

    qint64 record = -1;
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    // The end record takes at least 22 bytes and may end in a comment, so the search goes
    // backwards and the last signature wins. For a shorter file the start is negative, the loop
    // does not run and the file is refused.
    for (qint64 at = length - 22; at >= std::max<qint64>(0, length - zipEndRecordWindow); --at) {
        if (raw[at] == 0x50 && raw[at + 1] == 0x4B && raw[at + 2] == 0x05 && raw[at + 3] == 0x06) {
            record = at;
            break;
        }
    }
    if (record < 0)
        fail("This XLSX file is not a valid ZIP-based workbook.");

    const quint16 count = archive.readU16(record + 10);
    // Checked before the count sizes the table.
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
        // A directory record is 46 fixed bytes, then name, extra field and comment. This end must
        // be checked before the name is read, which goes straight to memory without readU16's
        // bounds check.
        const qint64 next = at + 46 + nameLength + extraLength + commentLength;
        if (next > length)
            fail("The XLSX archive directory is truncated.");

        const QString name = QString::fromUtf8(bytes.constData() + at + 46, nameLength);
        // When two names normalise to the same path the later record replaces the earlier, so the
        // table may hold fewer entries than count.
        archive.m_entries.insert(normalisePath(name), entry);
        at = next;
    }
    return archive;
}

std::unique_ptr<XmlByteSource> XlsxArchive::openEntry(const QString &path)
{
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd())
        return nullptr;
    const Entry entry = *found;

    // These checks run on opening, so an encrypted or damaged entry that is not opened does not
    // stop the workbook.
    if (entry.flags & 0x1)
        fail("Password-protected XLSX files are not supported.");
    const qint64 local = entry.localHeaderOffset;
    if (readU32(local) != localHeaderSignature)
        fail("The XLSX archive contains a damaged file entry.");
    // The local header's 30 fixed bytes are followed by a name and extra field with their own
    // lengths, which may differ from the directory's. A header at 0 with a 15-byte name and no
    // extra field puts the data at 45.
    const qint64 start = local + 30 + readU16(local + 26) + readU16(local + 28);
    const qint64 end = start + entry.compressedSize;
    if (end > m_bytes.size())
        fail("The XLSX archive entry is truncated.");
    if (entry.method != 0 && entry.method != 8)
        fail("This XLSX file uses an unsupported ZIP compression method.");
    return std::make_unique<EntryStream>(*this, entry, start);
}

std::optional<QByteArray> XlsxArchive::entryBytes(const QString &path)
{
    const std::unique_ptr<XmlByteSource> stream = openEntry(path);
    if (!stream)
        return std::nullopt;
    CappedByteSink sink;
    sink.reserve(m_entries.value(path).uncompressedSize);
    char piece[1 << 16];
    try {
        while (const qsizetype got = stream->read(piece, sizeof piece))
            sink.writeBytes(piece, got);
    } catch (const EntryTooLargeError &) {
        fail("An XLSX archive entry expands beyond the safe limit.");
    }
    return sink.takeBytes();
}

void XlsxArchive::countExpanded(qint64 bytes)
{
    // Nothing lowers the total: a part of 1000 bytes read twice adds 2000.
    m_expandedTotal += bytes;
    if (m_expandedTotal > zipArchiveSizeLimit)
        fail("This XLSX file is too large to open safely.");
}

QByteArray XlsxArchive::requiredEntry(const QString &path)
{
    std::optional<QByteArray> content = entryBytes(path);
    if (!content)
        throw ImportError(QStringLiteral("The XLSX file is missing ") + path + QLatin1Char('.'));
    return std::move(*content);
}

} // namespace kestrum
