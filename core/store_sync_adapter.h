// The record database as sync documents and back: every record of every
// table ("customers/<id>"), the settings ("_settings/all") and the counters
// ("_counters/all"), each as the compact JSON text of its values.
#pragma once

#include "core/record_store.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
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

class StoreSyncAdapter {
public:
    explicit StoreSyncAdapter(RecordStore &store) : m_store(store) {}

    // The documents of this moment. Tables unchanged since the last
    // snapshot come from the store's cache; changed ones are written and
    // digested here in slices of a few milliseconds, so a large shop never
    // holds the window still.
    QCoro::Task<SyncSnapshot> snapshot();

    // The content the database holds for the key right now, or nothing when
    // the document does not exist (or is not a document of this program).
    std::optional<QByteArray> currentContent(const QString &key);

    // Applies one pulled document and marks what it changed dirty; persists
    // nothing. False when the document was ignored (a key without a usable
    // "/", or a table this definition does not have). Content that is not a
    // JSON object, and a counter that is not a number, throw
    // std::runtime_error.
    bool applyRemote(const QString &key, const std::optional<QString> &content);

    // Writes the applied documents now, with the documents given (the sync
    // state that counts them as in step) as one change: a persist that
    // starts no debounce.
    QCoro::Task<> writeApplied(RecordStore::AlongsideDocuments alongside = {});

private:
    RecordStore &m_store;
};

} // namespace kestrum
