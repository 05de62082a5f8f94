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

#include <optional>

namespace kestrum {

class XlsxArchive {
public:
    struct Entry {
        quint32 compressedSize = 0;
        quint16 flags = 0;
        quint32 localHeaderOffset = 0;
        quint16 method = 0;
        quint32 uncompressedSize = 0; // only a hint for the output buffer
    };

    // Fills a new archive's entries; throws ImportError.
    static XlsxArchive readCentralDirectory(const QByteArray &bytes);

    // The entry's content, or nothing when there is no such entry; throws
    // ImportError. Every call counts toward the archive's output limit.
    std::optional<QByteArray> entryBytes(const QString &path);
    // The entry's content; a missing entry throws "The XLSX file is missing
    // <path>.".
    QByteArray requiredEntry(const QString &path);
    bool contains(const QString &path) const { return m_entries.contains(path); }

    // Little-endian integers of the file; a read outside it throws "The
    // XLSX archive is truncated.".
    quint16 readU16(qint64 offset) const;
    quint32 readU32(qint64 offset) const;

    // One text per "si" of xl/sharedStrings.xml; empty without the part.
    QStringList sharedStrings();
    // The cell style indexes whose number format shows a date or a time.
    QSet<int> dateStyleIndexes();

    qint64 expandedTotal() const { return m_expandedTotal; }
    qsizetype entryCount() const { return m_entries.size(); }

private:
    QByteArray m_bytes;
    QHash<QString, Entry> m_entries;
    qint64 m_expandedTotal = 0;
};

} // namespace kestrum
