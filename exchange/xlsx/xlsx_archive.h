// The ZIP archive of an XLSX workbook, read in memory: the central
// directory indexed by normalised path, and the bytes of one entry on
// request, stored or deflated. Every offset is checked before it is used
// and the limits of zip_limits.h bound what a file can make us allocate.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class XmlByteSource;
class XmlHandler;

// The texts of the shared-strings part, kept as one run of UTF-8 with the
// end of each string: a part of millions of short strings then costs a
// few bytes per string instead of a string object each.
class SharedStrings {
public:
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QByteArrayView utf8At(qsizetype index) const;
    void append(QByteArrayView piece) { m_text.append(piece); }
    void endString() { m_ends.push_back(quint32(m_text.size())); }

private:
    QByteArray m_text;
    std::vector<quint32> m_ends; // parts are far below 4 GiB
};

// The cell style indexes whose number format shows a date or a time, one
// bit per style.
class DateStyles {
public:
    bool contains(qint64 index) const { return index >= 0 && index < qint64(m_dated.size()) && m_dated[size_t(index)]; }
    void append(bool dated) { m_dated.push_back(dated); }

private:
    std::vector<bool> m_dated;
};

class XlsxArchive {
public:
    struct Entry {
        quint32 compressedSize = 0;
        quint16 flags = 0;
        quint32 localHeaderOffset = 0;
        quint16 method = 0;
        quint32 uncompressedSize = 0; // no entry may inflate past it
    };

    // The stored form of an archive path: no leading "/", no empty or "."
    // parts, ".." taking back the part before it. Case and backslashes are
    // kept. Entries are stored and looked up under it.
    static QString normalisePath(const QString &path);

    // Fills a new archive's entries; throws ImportError.
    static XlsxArchive readCentralDirectory(const QByteArray &bytes);

    // The entry's content, or nothing when there is no such entry; throws
    // ImportError. Every call counts toward the archive's output limit.
    std::optional<QByteArray> entryBytes(const QString &path);
    // The entry's content; a missing entry throws "The XLSX file is missing
    // <path>.".
    QByteArray requiredEntry(const QString &path);
    // The entry's content as it is decoded, in pieces, under the same
    // limits; nothing when there is no such entry. The stream must not
    // outlive the archive.
    std::unique_ptr<XmlByteSource> openEntry(const QString &path);
    bool contains(const QString &path) const { return m_entries.contains(path); }

    // Little-endian integers of the file; a read outside it throws "The
    // XLSX archive is truncated.".
    quint16 readU16(qint64 offset) const;
    quint32 readU32(qint64 offset) const;

    // One text per "si" of xl/sharedStrings.xml; empty without the part.
    SharedStrings sharedStrings();
    // The cell style indexes whose number format shows a date or a time.
    DateStyles dateStyleIndexes();

    qint64 expandedTotal() const { return m_expandedTotal; }
    qsizetype entryCount() const { return m_entries.size(); }

private:
    friend class EntryStream;
    // One pass of the handler over the part when the archive has it.
    bool scanOptionalPart(const QString &path, XmlHandler &handler, const QString &partName);
    // Adds decoded bytes to the archive's total; throws past its limit.
    void countExpanded(qint64 bytes);

    QByteArray m_bytes;
    QHash<QString, Entry> m_entries;
    qint64 m_expandedTotal = 0;
};

} // namespace kestrum
