#include "core/store_sync_adapter.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/record_store.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <stdexcept>

namespace kestrum {

namespace {

const QString settingsKey = QStringLiteral("_settings/all");
const QString countersKey = QStringLiteral("_counters/all");

ValueMap countersMap(const RecordDatabase &database)
{
    ValueMap counters;
    counters.reserve(int(database.counters.size()));
    for (const auto &[name, value] : database.counters)
        counters.append(name, Value(value));
    return counters;
}

ValueMap decodeObject(const QByteArray &content, JsonReader &reader)
{
    std::optional<ValueMap> decoded = reader.parseObject(content);
    if (!decoded)
        throw std::runtime_error("a pulled document is not a JSON object");
    return *std::move(decoded);
}

} // namespace

QCoro::Task<SyncSnapshot> StoreSyncAdapter::snapshot()
{
    RecordStore &store = m_store;
    SnapshotCache &cache = store.syncSnapshotCache();
    const AppDefinition &definition = store.appDefinition();

    std::vector<QString> changedTables;
    for (const TableDefinition &table : definition.tables) {
        const quint64 revision = store.database().table(table.key).revision();
        const auto cached = cache.tables.constFind(table.key);
        if (cached == cache.tables.cend() || cached->revision != revision)
            changedTables.push_back(table.key);
    }
    // A changed table is written here, on the thread that owns the records,
    // straight from them (copying a large table first would cost more than
    // writing it), in slices of a few milliseconds with the event loop
    // served in between. A table that changes meanwhile (or a database
    // replaced by a restore) is written again from the start.
    constexpr qint64 sliceNs = 8'000'000;
    QElapsedTimer slice;
    slice.start();
    QByteArray scratch;
    scratch.reserve(4096);
    for (const QString &tableKey : changedTables) {
        auto written = std::make_shared<SyncDocumentTable>();
        written->prefix = tableKey + QLatin1Char('/');
        quint64 revision = 0;
        for (bool complete = false; !complete;) {
            complete = true;
            const RecordTable *records = &store.database().table(tableKey);
            revision = records->revision();
            written->documents.clear();
            written->index.clear();
            const size_t count = records->all().size();
            written->documents.reserve(count);
            written->index.reserve(qsizetype(count));
            for (size_t i = 0; i < count; ++i) {
                const Record &record = *records->all()[i];
                // Written once into a scratch buffer, then kept at its exact
                // size: tens of thousands of contents, each touched once.
                scratch.resize(0); // keeps its room, unlike clear()
                appendJson(scratch, record.values); // from the record itself, no copy of its map
                QByteArray content(scratch.constData(), scratch.size());
                QByteArray digest = documentDigest(content);
                QString key = written->prefix + record.id;
                written->index.insert(key, int(i));
                written->documents.push_back({std::move(key), std::move(content), std::move(digest)});
                if ((i + 1) % 128 == 0 && i + 1 < count && slice.nsecsElapsed() > sliceNs) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    slice.restart();
                    records = &store.database().table(tableKey); // may be a new database
                    if (records->revision() != revision) {
                        complete = false;
                        break;
                    }
                }
            }
        }
        cache.tables.insert(tableKey, SnapshotCache::Table{revision, std::move(written)});
    }
    QByteArray settings = writeJson(Value(store.database().settings));
    QByteArray counters = writeJson(Value(countersMap(store.database())));

    // The cached documents never change once made, so the snapshot shares
    // them.
    SyncSnapshot snapshot;
    for (const TableDefinition &table : definition.tables) {
        const auto cached = cache.tables.constFind(table.key);
        if (cached != cache.tables.cend())
            snapshot.appendTable(cached->documents);
    }
    QByteArray settingsDigest = documentDigest(settings);
    snapshot.append({settingsKey, std::move(settings), std::move(settingsDigest)});
    QByteArray countersDigest = documentDigest(counters);
    snapshot.append({countersKey, std::move(counters), std::move(countersDigest)});
    co_return snapshot;
}

std::optional<QByteArray> StoreSyncAdapter::currentContent(const QString &key)
{
    RecordDatabase &database = m_store.database();
    if (key == settingsKey)
        return writeJson(Value(database.settings));
    if (key == countersKey)
        return writeJson(Value(countersMap(database)));
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return std::nullopt;
    const QString name = key.left(slash);
    if (!m_store.appDefinition().findTable(name))
        return std::nullopt;
    const RecordPtr record = database.table(name).get(key.mid(slash + 1));
    if (!record)
        return std::nullopt;
    return writeJson(Value(record->values));
}

bool StoreSyncAdapter::applyRemote(const QString &key, const std::optional<QString> &content)
{
    JsonReader reader;
    if (!content)
        return applyRemoteUtf8(key, nullptr, reader);
    const QByteArray utf8 = content->toUtf8();
    return applyRemoteUtf8(key, &utf8, reader);
}

bool StoreSyncAdapter::applyRemoteUtf8(const QString &key, const QByteArray *content, JsonReader &reader)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return false;
    const QString name = key.left(slash);
    const QString id = key.mid(slash + 1);
    RecordDatabase &database = m_store.database();

    if (name == RecordDatabase::settingsName) {
        // A pulled deletion of the settings keeps them: a shop always has
        // settings, and the document is written again as it is here.
        if (content)
            database.settings = decodeObject(*content, reader);
        database.dirty.mark(RecordDatabase::settingsName);
        return true;
    }
    if (name == RecordDatabase::countersName) {
        if (content) {
            const ValueMap pulled = decodeObject(*content, reader);
            for (const auto &[counter, value] : pulled) {
                if (!value.isNumber())
                    throw std::runtime_error("a pulled counter is not a number");
                // A number no counter can hold (not finite, or beyond 64
                // bits) is refused like any other malformed counter.
                const std::optional<qint64> number = counterValue(value);
                if (!number)
                    throw std::runtime_error("a pulled counter is not a finite 64-bit number");
                // Counters only move up, so no number is ever drawn twice.
                if (database.counter(counter) < *number)
                    database.setCounter(counter, *number);
            }
        }
        database.dirty.mark(RecordDatabase::countersName);
        return true;
    }
    if (!m_store.appDefinition().findTable(name))
        return false;
    RecordTable &table = database.table(name);
    m_trace.touchedTables.insert(name);
    if (!content) {
        // Kept as it was, for the check after the run: what it referred to
        // may have been kept here over its deletion.
        if (RecordPtr removed = table.get(id))
            m_trace.pulledDeletions.push_back(std::move(removed));
        table.remove(id);
    } else {
        table.put(std::make_shared<Record>(name, id, decodeObject(*content, reader)));
    }
    database.dirty.mark(name);
    return true;
}

void StoreSyncAdapter::keptOverPulledDeletion(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return;
    const QString name = key.left(slash);
    const QString id = key.mid(slash + 1);
    if (m_store.appDefinition().findTable(name) && m_store.database().table(name).contains(id))
        m_trace.keptOverDeletion.emplace_back(name, id);
}

QCoro::Task<> StoreSyncAdapter::writeApplied(RecordStore::AlongsideDocuments alongside)
{
    RecordStore &store = m_store;
    const bool wasApplying = store.applyingPulled();
    store.setApplyingPulled(true);
    try {
        co_await store.persistAsOneChange(std::move(alongside));
    } catch (...) {
        store.setApplyingPulled(wasApplying);
        throw;
    }
    store.setApplyingPulled(wasApplying);
}

} // namespace kestrum
