// The record database as sync documents and back: every record of every
// table ("customers/<id>"), the settings ("_settings/all") and the counters
// ("_counters/all"), each as the compact JSON text of its values.
#pragma once

#include "core/record_store.h"
#include "core/sync_findings.h"
#include "core/sync_snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class JsonReader;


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
    // The same with the content as UTF-8 bytes (nullptr for a deletion),
    // as a pull holds it, read by the pull's own reader: no text conversion
    // and no reader set up on the way.
    bool applyRemoteUtf8(const QString &key, const QByteArray *content, JsonReader &reader);

    // The run keeps this device's change of the document over a deletion
    // pulled from another device; a record's is noted for the check after
    // the run.
    void keptOverPulledDeletion(const QString &key);
    // What the run applied and kept so far.
    const SyncRunTrace &trace() const { return m_trace; }

    // Writes the applied documents now, with the documents given (the sync
    // state that counts them as in step) as one change: a persist that
    // starts no debounce.
    QCoro::Task<> writeApplied(RecordStore::AlongsideDocuments alongside = {});

private:
    RecordStore &m_store;
    SyncRunTrace m_trace;
};

} // namespace kestrum
