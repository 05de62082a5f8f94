// The sync documents of one moment: each record, the settings and the
// counters as a key, its compact JSON content and the content's digest.
// The store keeps the documents of unchanged tables between runs.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kestrum {

// The lower-case hexadecimal SHA-1 of the content's UTF-8 bytes: how sync
// tells whether a document changed since it was last in step.
QByteArray documentDigest(const QByteArray &content);

struct SyncDocument {
    QString key;
    QByteArray content; // compact JSON, UTF-8
    QByteArray digest;  // documentDigest of the content
};

// The documents of one table as written at one table revision, with an
// index by key. Never changed once made, so snapshots share it with the
// store's cache instead of copying tens of thousands of documents a run.
struct SyncDocumentTable {
    QString prefix; // the table key and "/"
    std::vector<SyncDocument> documents;
    QHash<QString, int> index;
};

// Every current document in a fixed order: the tables of the definition in
// their order and each table's records in table order, then the settings,
// then the counters.
class SyncSnapshot {
public:
    // Adds one document (the settings, the counters).
    void append(SyncDocument document);
    // Adds a table's documents.
    void appendTable(std::shared_ptr<const SyncDocumentTable> table);

    // The parts in order; each holds documents in order.
    const std::vector<std::shared_ptr<const SyncDocumentTable>> &parts() const { return m_parts; }
    // Every document in order (for a few documents; a run walks parts()).
    std::vector<SyncDocument> documents() const;
    const SyncDocument *find(const QString &key) const;
    int size() const { return m_size; }

private:
    std::vector<std::shared_ptr<const SyncDocumentTable>> m_parts;
    int m_size = 0;
};

// Documents of one table as they were at one table revision, so that a run
// with nothing changed neither writes nor digests them again.
struct SnapshotCache {
    struct Table {
        quint64 revision = 0;
        std::shared_ptr<const SyncDocumentTable> documents;
    };
    QHash<QString, Table> tables;
};

} // namespace kestrum
