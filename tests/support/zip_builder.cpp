/*
 * Writes ZIP archives byte by byte, so that a test can make single header fields disagree with the
 * data. ZipBuilder collects entries, and build writes each one's local header and data while it
 * gathers the matching directory records, which follow all entries and are closed by the end
 * record. The deflate helpers supply entry data without a zlib wrapper, as ZIP expects. The
 * workbook functions put spreadsheet XML parts into such an archive.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <algorithm>

namespace kestrum {

namespace {

// Low byte first, as ZIP stores numbers. Bits above the lowest 16 are dropped.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Low half first: 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" mark that opens a local
// header.
void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

QByteArray rawDeflate(const QByteArray &bytes, bool final)
{
    z_stream stream{};
    // Negative window bits make zlib leave out its own header and checksum trailer.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // Asked after deflateInit2, since the bound depends on the settings chosen there. It leaves
    // enough room for Z_FINISH to end in a single call, which is why there is no loop.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_SYNC_FLUSH writes out all input up to a byte boundary but sets no final-block bit, so a
    // reader gets every byte and still sees no end of stream.
    deflate(&stream, final ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The count must not be negative. Zero gives a valid, empty stream, because the first pass already
// finishes it.
QByteArray deflatedRun(qint64 count, char byte)
{
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray chunk(1 << 20, byte);
    QByteArray out;
    char buffer[1 << 16];
    while (true) {
        // One 1 MiB chunk is fed again and again: a count of 2500000 goes in as 1048576, 1048576
        // and 402848 bytes, and the last piece brings count to 0 and so selects Z_FINISH.
        const qint64 take = std::min<qint64>(count, chunk.size());
        count -= take;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        stream.avail_in = uInt(take);
        const int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        // The loop above ends when output space is left over, which means zlib has taken the whole
        // piece, so next_in may be pointed at the chunk again.
        if (count == 0 && status == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return out;
}

// Leaves the optional overrides unset; a test sets them on the element in entries. A later add may
// move the elements, so references to them do not last.
ZipBuilder &ZipBuilder::add(const QString &name, const QByteArray &content, bool deflate)
{
    ZipEntry entry;
    entry.name = name;
    entry.content = content;
    entry.deflate = deflate;
    entries.push_back(entry);
    return *this;
}

QByteArray ZipBuilder::build() const
{
    QByteArray out;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        // Given data replaces the bytes written, while the checksum and the default size still
        // come from content, so the two can be made to disagree.
        const QByteArray data = entry.compressed ? *entry.compressed
                                                 : (entry.deflate ? rawDeflate(entry.content) : entry.content);
        // An override changes the number written and not the data: with deflate on, the bytes stay
        // deflated whatever method is named.
        const quint16 method = entry.method ? *entry.method : (entry.deflate ? 8 : 0);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()),
                                          uInt(entry.content.size())));
        const quint32 size = entry.declaredSize ? *entry.declaredSize : quint32(entry.content.size());
        // Taken before the header is appended, as the directory must point at the header's first
        // byte. A stored entry "a" holding "hi" takes 30 + 1 + 2 bytes, so the next one starts at
        // 33.
        const quint32 offset = quint32(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, entry.flags);
        put16(out, method);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        put32(out, quint32(data.size()));
        // A declared size goes into this header and the directory record alike, while the
        // compressed size before it is the true one.
        put32(out, size);
        put16(out, quint32(name.size()));
        put16(out, 0);
        out.append(name);
        out.append(data);

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, size);
        put16(directory, quint32(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    // A declared count is written in both count fields of the end record; the directory's size and
    // offset remain true.
    const quint16 count = declaredCount ? *declaredCount : quint16(entries.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, quint32(comment.size()));
    out.append(comment);
    return out;
}

QByteArray buildWorkbook(const std::vector<std::pair<QString, QByteArray>> &parts)
{
    ZipBuilder zip;
    zip.add(QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    for (const auto &[name, content] : parts)
        zip.add(name, content);
    return zip.build();
}

// The XML arguments are inserted as they are, without their enclosing sheetData, sst or styleSheet
// element, so they must be well formed and escaped by the caller.
QByteArray simpleWorkbook(const QByteArray &sheetData, const QByteArray &sharedStrings, const QByteArray &styles,
                          bool date1904)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    std::vector<std::pair<QString, QByteArray>> parts;
    parts.emplace_back(QStringLiteral("xl/workbook.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + ">"
                           + (date1904 ? QByteArray("<workbookPr date1904=\"1\"/>") : QByteArray())
                           + "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // Links the sheet to its part: r:id "rId1" in the workbook matches this Id, and the target,
    // relative to xl/, leads to xl/worksheets/sheet1.xml.
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                       "</Relationships>");
    parts.emplace_back(QStringLiteral("xl/worksheets/sheet1.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" + sheetData
                           + "</sheetData></worksheet>");
    // Empty shared strings or styles leave the part out of the archive altogether, rather than
    // adding an empty one.
    if (!sharedStrings.isEmpty())
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + ">" + sharedStrings + "</sst>");
    if (!styles.isEmpty())
        parts.emplace_back(QStringLiteral("xl/styles.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet " + ns + ">" + styles
                               + "</styleSheet>");
    return buildWorkbook(parts);
}

} // namespace kestrum
