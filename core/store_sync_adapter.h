// The record database as sync documents and back: every record of every
// table ("customers/<id>"), the settings ("_settings/all") and the counters
// ("_counters/all"), each as the compact JSON text of its values.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrum {

class RecordStore;

// The lower-case hexadecimal SHA-1 of the content's UTF-8 bytes: how sync
// tells whether a document changed since it was last in step.
QByteArray documentDigest(const QByteArray &content);

struct SyncDocument {
    QString key;
    QByteArray content; // compact JSON, UTF-8
    QByteArray digest;  // documentDigest of the content
};

// Every current document in a fixed order: the tables of the definition in
// their order and each table's records in table order, then the settings,
// then the counters.
class SyncSnapshot {
public:
    void append(SyncDocument document);
    const std::vector<SyncDocument> &documents() const { return m_documents; }
    const SyncDocument *find(const QString &key) const;
    int size() const { return int(m_documents.size()); }

private:
    std::vector<SyncDocument> m_documents;
    QHash<QString, int> m_index;
};

// Documents of one table as they were at one table revision, so that a run
// with nothing changed neither writes nor digests them again.
struct SnapshotCache {
    struct Table {
        quint64 revision = 0;
        std::vector<SyncDocument> documents;
    };
    QHash<QString, Table> tables;
};

class StoreSyncAdapter {
public:
    explicit StoreSyncAdapter(RecordStore &store) : m_store(store) {}

    // The documents of this moment. Tables unchanged since the last
    // snapshot come from the store's cache; changed ones are copied here and
    // written and digested on a worker thread, so a large shop never holds
    // the window still.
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

    // Writes the applied documents now (a persist that starts no debounce).
    QCoro::Task<> writeApplied();

private:
    RecordStore &m_store;
};

} // namespace kestrum
