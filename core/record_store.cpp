#include "core/record_store.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "core/translations.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kestrum {

namespace {

const QString settingsDocument = QStringLiteral("settings.json");
const QString countersDocument = QStringLiteral("counters.json");
const QString idKey = QStringLiteral("id");
const QString numberKey = QStringLiteral("number");

constexpr int syncDebounceMs = 8'000;
constexpr int periodicSyncMs = 600'000;

QString tableDocument(const QString &tableKey)
{
    return tableKey + QStringLiteral(".json");
}

// Runs on a worker thread; false only when a copy was needed and failed.
bool copyIfPresent(const QString &path, const QString &copy)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return true; // missing or empty: nothing to keep
    return QFile::exists(copy) || QFile::copy(path, copy);
}

std::optional<Value> parseBytes(const QByteArray &bytes)
{
    return parseJson(bytes);
}

// A document that exists but could not be used (damaged, not UTF-8, too
// large, or not of the expected shape) loads as empty, and the next persist
// of its name would replace it. A copy is kept beside it first, so the
// shop's data is never lost to a bad file.
QCoro::Task<> keepDamagedCopy(FileStore &files, QString documentName)
{
    QString path;
    try {
        path = co_await files.fileFor(documentName);
    } catch (const std::exception &) {
        co_return;
    }
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString copy = path + QStringLiteral(".damaged-") + stamp;
    QFuture<bool> copying = QtConcurrent::run(copyIfPresent, path, copy);
    const bool kept = co_await copying;
    if (!kept)
        qWarning("Could not keep a copy of the unreadable document %s", qPrintable(path));
}

// One document as JSON of the expected kind for loading; nothing when it is
// missing, empty, unreadable or of another kind.
QCoro::Task<std::optional<Value>> loadDocument(FileStore &files, QString documentName, Value::Kind expected)
{
    const std::optional<QByteArray> bytes = co_await files.readText(documentName);
    if (bytes && bytes->isEmpty())
        co_return std::nullopt;
    if (bytes) {
        QFuture<std::optional<Value>> parsing = QtConcurrent::run(parseBytes, *bytes);
        std::optional<Value> value = co_await parsing;
        if (value && value->kind() == expected)
            co_return value;
    }
    co_await keepDamagedCopy(files, documentName);
    co_return std::nullopt;
}

// A table document read on a worker thread: the records of a valid array,
// or nothing usable.
struct TableLoad {
    bool usable = false;
    std::shared_ptr<RecordTable> table;
};

TableLoad buildTable(const QByteArray &bytes, const QString &tableKey)
{
    const QString nullId = QStringLiteral("null");
    auto table = std::make_shared<RecordTable>();
    const bool valid = readJsonArray(bytes, [&](ValueMap &members) {
        auto record = std::make_shared<Record>();
        record->table = tableKey;
        record->id = nullId;
        if (const Value *id = members.find(idKey)) {
            if (!id->isNone())
                record->id = id->textForm();
            members.remove(idKey);
        }
        record->values = std::move(members);
        // A later object with the same id replaces the earlier in its place.
        table->put(std::move(record));
    });
    if (!valid)
        return {};
    return {true, std::move(table)};
}

// One table document for loading: its records, or nothing when it is
// missing, empty or unusable (an unusable one is kept aside first).
QCoro::Task<std::shared_ptr<RecordTable>> loadTable(FileStore &files, QString tableKey)
{
    const QString documentName = tableDocument(tableKey);
    const std::optional<QByteArray> bytes = co_await files.readText(documentName);
    if (bytes && bytes->isEmpty())
        co_return std::shared_ptr<RecordTable>();
    if (bytes) {
        QFuture<TableLoad> building = QtConcurrent::run(buildTable, *bytes, tableKey);
        const TableLoad loaded = co_await building;
        if (loaded.usable)
            co_return loaded.table;
    }
    co_await keepDamagedCopy(files, documentName);
    co_return std::shared_ptr<RecordTable>();
}

// Counters are whole numbers; a floating one counts by its whole part and
// anything else is skipped, so one bad member does not cost the others.
std::optional<qint64> counterValue(const Value &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double whole = std::trunc(value.toDouble());
        if (std::isfinite(whole) && whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
            return qint64(whole);
    }
    return std::nullopt;
}

void appendRecordJson(QByteArray &out, const Record &record)
{
    out.append("{\"id\":", 6);
    appendJson(out, Value(record.id));
    for (const auto &[key, value] : record.values) {
        if (key == idKey)
            continue; // the record's own id is the one written
        out.append(',');
        appendJson(out, Value(key));
        out.append(':');
        appendJson(out, value);
    }
    out.append('}');
}

} // namespace

RecordStore::RecordStore(const AppDefinition &definition, QObject *parent)
    : QObject(parent), m_definition(definition), m_fileStore(definition.productKey)
{
}

RecordStore::~RecordStore() = default;

QCoro::Task<std::optional<Value>> RecordStore::readJson(QString documentName)
{
    const std::optional<QByteArray> bytes = co_await m_fileStore.readText(documentName);
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<Value>> parsing = QtConcurrent::run(parseBytes, *bytes);
    co_return co_await parsing;
}

QCoro::Task<> RecordStore::load()
{
    RecordDatabase database;

    // The table documents are read and parsed side by side on worker
    // threads (each task starts at once); they are taken in definition
    // order below.
    std::vector<QCoro::Task<std::shared_ptr<RecordTable>>> tables;
    for (const TableDefinition &table : m_definition.tables) {
        database.table(table.key);
        tables.push_back(loadTable(m_fileStore, table.key));
    }

    if (auto settings = co_await loadDocument(m_fileStore, settingsDocument, Value::Kind::Map))
        database.settings = settings->map();

    if (auto counters = co_await loadDocument(m_fileStore, countersDocument, Value::Kind::Map)) {
        for (const auto &[key, value] : counters->map()) {
            if (const auto counter = counterValue(value))
                database.setCounter(key, *counter);
        }
    }

    for (size_t i = 0; i < tables.size(); ++i) {
        std::shared_ptr<RecordTable> records = co_await tables[i];
        if (records)
            database.table(m_definition.tables[i].key) = std::move(*records);
    }

    database.dirty.takeAll(); // loading marks nothing to be written
    m_database = std::move(database);

    // A failure of the translations must not keep the application on its
    // progress indicator: it then runs in English.
    try {
        co_await Translations::init();
    } catch (const std::exception &error) {
        qWarning("Translations could not start: %s", error.what());
    }
    m_loaded = true;
    notifyListeners();
}

QCoro::Task<> RecordStore::persist()
{
    const QStringList names = m_database.dirty.takeAll();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        QString documentName;
        QByteArray text;
        if (name == RecordDatabase::countersName) {
            documentName = countersDocument;
            ValueMap counters;
            counters.reserve(int(m_database.counters.size()));
            for (const auto &[key, value] : m_database.counters)
                counters.set(key, Value(value));
            text = writeJson(Value(std::move(counters)));
        } else if (name == RecordDatabase::settingsName) {
            documentName = settingsDocument;
            text = writeJson(Value(m_database.settings));
        } else {
            documentName = tableDocument(name);
            const auto &records = m_database.table(name).all();
            text.reserve(qsizetype(records.size()) * 160 + 2);
            text.append('[');
            for (size_t r = 0; r < records.size(); ++r) {
                if (r > 0)
                    text.append(',');
                appendRecordJson(text, *records[r]);
            }
            text.append(']');
        }

        QString failure;
        try {
            co_await m_fileStore.writeText(documentName, std::move(text));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty()) {
            // The change stays in memory; the names not written are marked
            // again so the next persist writes them.
            for (qsizetype j = i; j < names.size(); ++j)
                m_database.dirty.mark(names.at(j));
            throw StoreError(kestrum::tr(QStringLiteral("Your changes could not be saved: {reason}"),
                                {{QStringLiteral("reason"), failure}}));
        }
    }

    if (!names.isEmpty() && !m_applyingPulled && syncIsOn && syncIsOn())
        restartSyncDebounce();
    notifyListeners();
}

bool RecordStore::isNew(const Record &record)
{
    return !m_database.table(record.table).contains(record.id);
}

Record RecordStore::newRecord(const TableDefinition &table, const ValueMap &values)
{
    Record record(table.key, m_database.newId());
    for (const FieldDefinition &field : table.fields) {
        if (!field.defaultValue) {
            if (field.type == FieldType::choice && !field.choices.isEmpty())
                record.values.set(field.key, Value(field.choices.first()));
        } else if (field.defaultValue->isText() && field.defaultValue->text() == QLatin1String("today")) {
            record.values.set(field.key, Value(isoDate(todayDate())));
        } else {
            record.values.set(field.key, *field.defaultValue);
        }
    }
    for (const auto &[key, value] : values)
        record.values.set(key, value);
    return record;
}

QCoro::Task<RecordPtr> RecordStore::saveRecord(Record &record)
{
    const TableDefinition &table = m_definition.table(record.table);
    if (isNew(record) && table.numberPrefix && recordText(record, numberKey).isEmpty())
        record.values.set(numberKey, Value(m_database.nextNumber(table.key, *table.numberPrefix)));

    for (const FieldDefinition &field : table.fields) {
        if (field.required && trimmed(recordText(record, field.key)).isEmpty())
            throw StoreError(kestrum::tr(QStringLiteral("{field} is required."),
                                {{QStringLiteral("field"), kestrum::tr(field.label)}}));
    }

    RecordPtr saved = m_database.put(record);
    co_await persist();
    co_return saved;
}

std::vector<RecordReference> RecordStore::referencesTo(const Record &record)
{
    std::vector<RecordReference> references;
    for (const TableDefinition &table : m_definition.tables) {
        for (const FieldDefinition &field : table.fields) {
            if (field.type != FieldType::ref || field.refTable != record.table)
                continue;
            for (const RecordPtr &candidate : m_database.table(table.key).all()) {
                const Value *value = candidate->values.find(field.key);
                if (value && value->isText() && value->text() == record.id)
                    references.push_back({&table, candidate});
            }
        }
    }
    return references;
}

QCoro::Task<> RecordStore::deleteRecord(Record record)
{
    const std::vector<RecordReference> references = referencesTo(record);

    // Child records (linked through their table's parent field to this
    // record's table) go with the record; any other reference blocks.
    const auto isChildLink = [&record](const TableDefinition &table) {
        if (!table.parentFieldKey)
            return false;
        const FieldDefinition *parent = table.field(*table.parentFieldKey);
        return parent && parent->refTable == record.table;
    };
    int blocking = 0;
    const RecordReference *firstBlocking = nullptr;
    for (const RecordReference &reference : references) {
        if (isChildLink(*reference.table))
            continue;
        if (!firstBlocking)
            firstBlocking = &reference;
        ++blocking;
    }
    if (firstBlocking) {
        throw StoreError(kestrum::tr(
            QStringLiteral("This record is used by {n} other records ({what} {name}). Delete or change those first."),
            {{QStringLiteral("n"), Value(blocking)},
             {QStringLiteral("what"), labelInSentence(firstBlocking->table->singularLabel)},
             {QStringLiteral("name"), recordTitle(firstBlocking->record)}}));
    }

    for (const RecordReference &reference : references)
        m_database.remove(*reference.record);
    m_database.remove(record);
    co_await persist();
}

QCoro::Task<> RecordStore::addSampleData()
{
    if (m_definition.sampleDataHook)
        m_definition.sampleDataHook(m_database);
    for (const TableDefinition &table : m_definition.tables)
        m_database.dirty.mark(table.key);
    co_await persist();
}

QCoro::Task<> RecordStore::saveSettings(ValueMap settings)
{
    m_database.settings = std::move(settings);
    m_database.dirty.mark(RecordDatabase::settingsName);
    co_await persist();
}

QCoro::Task<> RecordStore::changeLanguage(QString code)
{
    co_await Translations::setLanguage(code);
    notifyListeners();
}

void RecordStore::replaceDatabase(RecordDatabase database)
{
    m_database = std::move(database);
    // Counters before tables: should writing stop half-way, a counter ahead
    // of its table is harmless, one behind it would repeat numbers.
    m_database.dirty.mark(RecordDatabase::settingsName);
    m_database.dirty.mark(RecordDatabase::countersName);
    for (const TableDefinition &table : m_definition.tables)
        m_database.dirty.mark(table.key);
}

void RecordStore::startPeriodicSync()
{
    if (!m_periodicSyncTimer) {
        m_periodicSyncTimer = new QTimer(this);
        m_periodicSyncTimer->setInterval(periodicSyncMs);
        connect(m_periodicSyncTimer, &QTimer::timeout, this, [this]() {
            if (syncNow)
                syncNow();
        });
    }
    m_periodicSyncTimer->start();
}

void RecordStore::notifyListeners()
{
    Q_EMIT changed();
}

void RecordStore::restartSyncDebounce()
{
    if (!m_debounceTimer) {
        m_debounceTimer = new QTimer(this);
        m_debounceTimer->setSingleShot(true);
        m_debounceTimer->setInterval(syncDebounceMs);
        connect(m_debounceTimer, &QTimer::timeout, this, [this]() {
            if (syncNow)
                syncNow();
        });
    }
    m_debounceTimer->start(); // a running timer starts over
}

} // namespace kestrum
