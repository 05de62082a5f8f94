#include "core/store_sync_adapter.h"

#include "core/json.h"
#include "core/record_store.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <stdexcept>

namespace kestrum {

namespace {

const QString settingsKey = QStringLiteral("_settings/all");
const QString countersKey = QStringLiteral("_counters/all");

struct CopiedRecord {
    QString id;
    ValueMap values;
};

std::vector<SyncDocument> writeDocuments(const QString &tableKey, const std::vector<CopiedRecord> &records)
{
    std::vector<SyncDocument> documents;
    documents.reserve(records.size());
    const QString prefix = tableKey + QLatin1Char('/');
    for (const CopiedRecord &record : records) {
        QByteArray content;
        content.reserve(192);
        appendJson(content, Value(record.values));
        QByteArray digest = documentDigest(content);
        documents.push_back({prefix + record.id, std::move(content), std::move(digest)});
    }
    return documents;
}

ValueMap countersMap(const RecordDatabase &database)
{
    ValueMap counters;
    counters.reserve(int(database.counters.size()));
    for (const auto &[name, value] : database.counters)
        counters.append(name, Value(value));
    return counters;
}

ValueMap decodeObject(const QString &content)
{
    std::optional<Value> decoded = parseJson(content.toUtf8());
    if (!decoded || !decoded->isMap())
        throw std::runtime_error("a pulled document is not a JSON object");
    return decoded->map();
}

} // namespace

QByteArray documentDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
}

void SyncSnapshot::append(SyncDocument document)
{
    m_index.insert(document.key, int(m_documents.size()));
    m_documents.push_back(std::move(document));
}

const SyncDocument *SyncSnapshot::find(const QString &key) const
{
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &m_documents[size_t(*found)];
}

QCoro::Task<SyncSnapshot> StoreSyncAdapter::snapshot()
{
    RecordStore &store = m_store;
    SnapshotCache &cache = store.syncSnapshotCache();
    const AppDefinition &definition = store.appDefinition();

    // What changed is copied here, on the thread that owns the records; the
    // writing and the digests then go to a worker.
    struct Pending {
        QString key;
        quint64 revision;
        std::vector<CopiedRecord> records;
    };
    std::vector<Pending> pending;
    for (const TableDefinition &table : definition.tables) {
        const quint64 revision = store.database().table(table.key).revision();
        const auto cached = cache.tables.constFind(table.key);
        if (cached != cache.tables.cend() && cached->revision == revision)
            continue;
        pending.push_back(Pending{table.key, revision, {}});
    }
    // Copying a large table touches much new memory, so it goes in slices
    // with the event loop served in between; a table that changes meanwhile
    // (or a database replaced by a restore) is copied again from the start.
    for (Pending &copy : pending) {
        for (bool complete = false; !complete;) {
            complete = true;
            copy.records.clear();
            const RecordTable *records = &store.database().table(copy.key);
            copy.revision = records->revision();
            const size_t count = records->all().size();
            copy.records.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                const RecordPtr &record = records->all()[i];
                copy.records.push_back({record->id, record->values});
                if ((i + 1) % 4096 == 0 && i + 1 < count) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    records = &store.database().table(copy.key); // may be a new database
                    if (records->revision() != copy.revision) {
                        complete = false;
                        break;
                    }
                }
            }
        }
    }
    QByteArray settings = writeJson(Value(store.database().settings));
    QByteArray counters = writeJson(Value(countersMap(store.database())));

    for (Pending &table : pending) {
        std::vector<SyncDocument> documents;
        if (table.records.size() < 64) {
            documents = writeDocuments(table.key, table.records);
        } else {
            QFuture<std::vector<SyncDocument>> work = QtConcurrent::run(
                [key = table.key, records = std::move(table.records)] { return writeDocuments(key, records); });
            documents = co_await work;
        }
        cache.tables.insert(table.key, SnapshotCache::Table{table.revision, std::move(documents)});
    }

    // The cached documents never change once made, so gathering them may
    // pause for the event loop without mixing two moments.
    SyncSnapshot snapshot;
    int step = 0;
    for (const TableDefinition &table : definition.tables) {
        const auto cached = cache.tables.constFind(table.key);
        if (cached == cache.tables.cend())
            continue;
        const std::vector<SyncDocument> documents = cached->documents; // shares the texts
        for (const SyncDocument &document : documents) {
            snapshot.append(document);
            if (++step % 8192 == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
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
            database.settings = decodeObject(*content);
        database.dirty.mark(RecordDatabase::settingsName);
        return true;
    }
    if (name == RecordDatabase::countersName) {
        if (content) {
            const ValueMap pulled = decodeObject(*content);
            for (const auto &[counter, value] : pulled) {
                if (!value.isNumber())
                    throw std::runtime_error("a pulled counter is not a number");
                const double whole = std::trunc(value.toDouble());
                if (!std::isfinite(whole))
                    throw std::runtime_error("a pulled counter is not a finite number");
                const qint64 number = value.isInteger() ? value.toInteger() : qint64(whole);
                // Counters only move up, so no number is ever drawn twice.
                if (database.counter(counter) < number)
                    database.setCounter(counter, number);
            }
        }
        database.dirty.mark(RecordDatabase::countersName);
        return true;
    }
    if (!m_store.appDefinition().findTable(name))
        return false;
    RecordTable &table = database.table(name);
    if (!content) {
        table.remove(id);
    } else {
        table.put(std::make_shared<Record>(name, id, decodeObject(*content)));
    }
    database.dirty.mark(name);
    return true;
}

QCoro::Task<> StoreSyncAdapter::writeApplied()
{
    RecordStore &store = m_store;
    const bool wasApplying = store.applyingPulled();
    store.setApplyingPulled(true);
    try {
        co_await store.persist();
    } catch (...) {
        store.setApplyingPulled(wasApplying);
        throw;
    }
    store.setApplyingPulled(wasApplying);
}

} // namespace kestrum
