#include "core/record_store.h"

#include "core/record_store_documents.h"
#include "core/clock.h"
#include "core/day_watch.h"
#include "core/format_value.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/money_format.h"
#include "core/record_json.h"
#include "core/record_table_reader.h"
#include "core/start_up_marks.h"
#include "core/sync_engine.h"
#include "core/sync_snapshot.h"
#include "core/text.h"
#include "core/translations.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kestrum {

using namespace record_store_detail;

namespace {

const QString idKey = QStringLiteral("id");
const QString numberKey = QStringLiteral("number");

constexpr int syncDebounceMs = 8'000;
// A large table is turned into text in slices of about this many
// nanoseconds with the event loop let in between, so that writing a large
// shop (a restore, a sync, sample data) never holds the screens up for
// long. A record changed between two slices was marked dirty again by that
// change, so the persist that follows writes it whole.
constexpr qint64 writeSliceNs = 8'000'000;
constexpr int periodicSyncMs = 600'000;

} // namespace

namespace record_store_detail {

QString tableDocument(const QString &tableKey)
{
    return tableKey + QStringLiteral(".json");
}

std::optional<Value> parseBytes(const QByteArray &bytes)
{
    return parseJson(bytes);
}

// The document of a dirty-set name.
QString documentOf(const QString &name)
{
    return name == RecordDatabase::countersName   ? countersDocument
           : name == RecordDatabase::settingsName ? settingsDocument
                                                  : tableDocument(name);
}

QByteArray countersJson(const RecordDatabase &database)
{
    ValueMap counters;
    counters.reserve(int(database.counters.size()));
    for (const auto &[key, value] : database.counters)
        counters.set(key, Value(value));
    return writeJson(Value(std::move(counters)));
}

// What the document of a name holds now, to tell whether it changed: a
// table by its revision (which every put and removal changes), the settings
// and the counters by their text.
QByteArray contentMark(RecordDatabase &database, const QString &name)
{
    if (name == RecordDatabase::countersName)
        return countersJson(database);
    if (name == RecordDatabase::settingsName)
        return writeJson(Value(database.settings));
    return QByteArray::number(database.table(name).revision());
}

} // namespace record_store_detail

RecordStore::RecordStore(const AppDefinition &definition, QObject *parent)
    : QObject(parent), m_definition(definition), m_fileStore(definition.productKey),
      m_debounceMs(syncDebounceMs), m_periodicMs(periodicSyncMs),
      m_snapshotCache(std::make_unique<SnapshotCache>()), m_dayWatch(std::make_unique<DayWatch>())
{
    connect(m_dayWatch.get(), &DayWatch::dayChanged, this, [this] { Q_EMIT changed(StoreChange::newDay()); });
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

QCoro::Task<> RecordStore::persist()
{
    co_await persistDirty(false, {});
}

QCoro::Task<> RecordStore::persistAsOneChange(AlongsideDocuments alongside)
{
    co_await persistDirty(true, std::move(alongside));
}

PendingChange::PendingChange(RecordStore &store) : m_database(store.database())
{
    m_database.recordInto(&m_journal);
}

PendingChange::~PendingChange()
{
    stop();
}

void PendingChange::stop()
{
    if (m_database.recording() == &m_journal)
        m_database.recordInto(nullptr);
}

QCoro::Task<> RecordStore::persistChange(PendingChange &change)
{
    change.stop();
    co_await persistDirty(false, {}, &change.m_journal);
}

QStringList RecordStore::everyDocumentName() const
{
    QStringList names;
    for (const TableDefinition &table : m_definition.tables)
        names << table.key;
    names << RecordDatabase::settingsName << RecordDatabase::countersName;
    return names;
}

QCoro::Task<QByteArray> RecordStore::documentText(QString name)
{
    return documentText(m_database, m_tableTexts, std::move(name));
}

QCoro::Task<QByteArray> RecordStore::documentText(RecordDatabase &database, QHash<QString, TableText> &tableTexts,
                                                  QString name)
{
    QByteArray text;
    if (name == RecordDatabase::countersName) {
        text = countersJson(database);
    } else if (name == RecordDatabase::settingsName) {
        text = writeJson(Value(database.settings));
    } else {
        TableText ready = tableTexts.take(name);
        if (!ready.utf8.isNull() && ready.revision == database.table(name).revision())
            co_return std::move(ready.utf8);
        // The list is taken once: the records may change while the event
        // loop runs between slices (below).
        const std::vector<RecordPtr> records = database.table(name).all();
        text.reserve(qsizetype(records.size()) * 160 + 2);
        text.append('[');
        QElapsedTimer slice;
        slice.start();
        constexpr size_t sliceRecords = 256;
        for (size_t from = 0; from < records.size(); from += sliceRecords) {
            appendRecordsJson(text, records, from, std::min(records.size(), from + sliceRecords));
            if (slice.nsecsElapsed() > writeSliceNs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                slice.restart();
            }
        }
        text.append(']');
    }
    co_return text;
}

namespace {

// The text of a failed document write as persist reports it.
UserText writeFailureText(const QString &documentName, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileWriteError &failure) {
        return failure.diskFull()
            ? UserText(QStringLiteral("the disk is full ({file})"),
                       {{QStringLiteral("file"), QDir::toNativeSeparators(failure.file())}})
            : UserText::verbatim(QString::fromUtf8(failure.what()));
    } catch (const std::exception &failure) {
        return UserText::joined({UserText::verbatim(documentName), UserText::of(failure)}, QStringLiteral(": "));
    }
}

// What a persist that could not write every document throws.
StoreError changesNotSaved(std::vector<UserText> failures)
{
    return StoreError(UserText(QStringLiteral("Your changes could not be saved: {reason}"))
                          .with(QStringLiteral("reason"), UserText::joined(std::move(failures), QStringLiteral("; "))));
}

} // namespace

QCoro::Task<> RecordStore::awaitPersistTurn()
{
    // One persist at a time: a document's text is made between event-loop
    // slices, so a later persist could otherwise write its newer text
    // before an earlier one writes its older text over it.
    while (m_persisting)
        co_await qCoro(this, &RecordStore::persistFinished);
    m_persisting = true;
}

QCoro::Task<bool> RecordStore::remakeFolderIfGone()
{
    const std::optional<QString> remade = co_await m_fileStore.remakeIfGone();
    if (!remade)
        co_return false;
    qWarning("The store folder %s had gone; every document is written into it again", qPrintable(*remade));
    // Nothing of what was on disk is there any more, not even a document
    // held since load for being unreadable: there is nothing left to keep
    // from being written over.
    m_onDisk.clear();
    m_tableTexts.clear();
    m_heldDocuments.clear();
    m_heldReported.clear();
    for (const QString &name : everyDocumentName())
        m_database.dirty.mark(name);
    m_folderRemade = QDir::toNativeSeparators(*remade);
    co_return true;
}

void RecordStore::settleFailedPersist(const QStringList &names, const ChangeJournal *journal,
                                      const QHash<QString, QByteArray> &heldReportedBefore)
{
    QStringList settle = names;
    if (journal) {
        const QHash<QString, quint64> restored = m_database.takeBack(*journal);
        // A table taken back to the records it held before the operation
        // is, on disk, what it was then.
        for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
            const QByteArray before = QByteArray::number(it.value());
            if (m_onDisk.value(it.key()) == before)
                m_onDisk.insert(it.key(), contentMark(m_database, it.key()));
            // Nor has a held document changed since it was last reported
            // before this persist.
            if (heldReportedBefore.value(it.key()) == before)
                m_heldReported.insert(it.key(), contentMark(m_database, it.key()));
        }
        for (const QString &name : m_database.dirty.names()) {
            if (!settle.contains(name))
                settle << name;
        }
    }
    // A document whose file holds what memory holds needs no writing; any
    // other is written by the next persist: one that a failed write left
    // stale, one written with changes since taken back, one changed by
    // another operation meanwhile.
    for (const QString &name : std::as_const(settle)) {
        const bool held = m_heldDocuments.contains(documentOf(name));
        const auto onDisk = m_onDisk.constFind(name);
        if (!held && onDisk != m_onDisk.cend() && *onDisk == contentMark(m_database, name))
            m_database.dirty.unmark(name);
        else
            m_database.dirty.mark(name);
    }
    if (journal && !journal->isEmpty()) {
        // Pages that drew the store since the operation changed it draw it
        // again as it is now.
        for (const QString &name : std::as_const(settle))
            m_unnoticed.mark(name);
        notifyListeners();
    }
}

QCoro::Task<> RecordStore::persistDirty(bool together, AlongsideDocuments alongside, ChangeJournal *journal)
{
    co_await awaitPersistTurn();
    const auto finished = qScopeGuard([this] {
        m_persisting = false;
        Q_EMIT persistFinished();
    });
    bool remade = false;
    try {
        remade = co_await remakeFolderIfGone();
    } catch (const std::exception &error) {
        // The writes below fail on it and say why.
        qWarning("The store folder could not be made again: %s", error.what());
    }
    // Every document goes into the new folder as one change, so that a
    // crash while they are written leaves all of them or none. With sync
    // on, its state went with the folder too: it is written with the
    // documents it counts.
    if (remade && !together) {
        together = true;
        if (m_syncEngine && syncIsOn())
            alongside = [engine = m_syncEngine.get()] { return engine->stateDocuments(); };
    }
    const QStringList names = m_database.dirty.takeAll();
    const QHash<QString, QByteArray> heldReportedBefore = m_heldReported;
    // Told with the next notice, even when this persist fails: the changes
    // are in memory already.
    for (const QString &name : names)
        m_unnoticed.mark(name);
    // Every document that can be written is; the others keep their names
    // dirty for the next persist and are reported together at the end.
    QStringList failedNames;
    std::vector<UserText> failures;
    // Held documents whose content has not changed since they were last
    // reported: this persist has no changes of its own for them.
    qsizetype unchangedHeld = 0;
    // Written together at the end, when the documents make one change.
    QStringList changeNames;
    QByteArrayList changeMarks;
    std::vector<DocumentText> change;
    for (const QString &name : names) {
        const QString documentName = documentOf(name);
        if (const auto held = m_heldDocuments.constFind(documentName); held != m_heldDocuments.cend()) {
            m_tableTexts.remove(name); // not written: its records are, once it can be
            failedNames << name;
            const QByteArray mark = contentMark(m_database, name);
            if (m_heldReported.value(name) == mark) {
                ++unchangedHeld;
                continue;
            }
            m_heldReported.insert(name, mark);
            failures.push_back(UserText(QStringLiteral("{file} could not be read at start-up, so it is left untouched; "
                                                       "restart the program once it can be read"),
                                        {{QStringLiteral("file"), *held}}));
            continue;
        }

        const QByteArray mark = contentMark(m_database, name);
        QByteArray text = co_await documentText(name);
        // Once documents pulled by a sync run are in the database without
        // the sync state that counts them, that state goes with every
        // document written from here on, in one change. A text made before
        // that holds none of them.
        if (!together && m_syncEngine && m_syncEngine->stateBelongsWithDocuments()) {
            together = true;
            alongside = [engine = m_syncEngine.get()] { return engine->stateDocuments(); };
        }
        if (together) {
            changeNames << name;
            changeMarks << mark;
            change.push_back({documentName, std::move(text)});
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await m_fileStore.writeText(documentName, std::move(text));
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        if (failure) {
            failedNames << name;
            failures.push_back(writeFailureText(documentName, failure));
        } else {
            m_onDisk.insert(name, mark);
        }
    }

    const size_t ours = change.size();
    if (together && alongside) {
        std::exception_ptr failure;
        try {
            // Named, not awaited as a temporary (see FileStore::directory).
            QCoro::Task<std::vector<DocumentText>> making = alongside();
            for (DocumentText &document : co_await std::move(making))
                change.push_back(std::move(document));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Nothing was written.
            settleFailedPersist(names, journal, heldReportedBefore);
            std::rethrow_exception(failure);
        }
    }
    if (together && !change.empty()) {
        QStringList documentNames;
        for (const DocumentText &document : change)
            documentNames << document.name;
        const std::vector<std::exception_ptr> outcome = co_await m_fileStore.writeTogether(std::move(change));
        for (size_t i = 0; i < outcome.size(); ++i) {
            if (!outcome[i]) {
                if (i < ours)
                    m_onDisk.insert(changeNames[qsizetype(i)], changeMarks[qsizetype(i)]);
                continue;
            }
            if (i < ours) {
                failedNames << changeNames[qsizetype(i)];
                // A move that failed after the change was made leaves its
                // file unknown.
                m_onDisk.remove(changeNames[qsizetype(i)]);
            }
            try {
                std::rethrow_exception(outcome[i]);
            } catch (const ChangeAbandoned &) {
                // written with the next change; the failure that held it
                // back is reported
            } catch (...) {
                failures.push_back(writeFailureText(documentNames[qsizetype(i)], outcome[i]));
            }
        }
    }

    // Held documents stay marked: their records are written once they can
    // be.
    for (const QString &name : std::as_const(failedNames))
        m_database.dirty.mark(name);
    if (!failures.empty()) {
        settleFailedPersist(names, journal, heldReportedBefore);
        throw changesNotSaved(std::move(failures));
    }

    if (names.size() > unchangedHeld && !m_applyingPulled && syncIsOn())
        restartSyncDebounce();
    notifyListeners();
    if (!m_folderRemade.isEmpty())
        Q_EMIT storeFolderRemade(std::exchange(m_folderRemade, QString()));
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
    PendingChange change(*this);
    const TableDefinition &table = m_definition.table(record.table);
    if (isNew(record) && table.numberPrefix && recordText(record, numberKey).isEmpty())
        record.values.set(numberKey, Value(m_database.nextNumber(table.key, *table.numberPrefix)));

    for (const FieldDefinition &field : table.fields) {
        if (field.required && trimmed(recordText(record, field.key)).isEmpty())
            throw StoreError(UserText(QStringLiteral("{field} is required."))
                                 .with(QStringLiteral("field"), UserText(field.label)));
    }

    RecordPtr saved = m_database.put(record);
    co_await persistChange(change);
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

namespace {

// Whether records of the table are children of records of the given table:
// its parent link field refers to that table.
bool isChildTableOf(const TableDefinition &table, const QString &parentTable)
{
    if (!table.parentFieldKey)
        return false;
    const FieldDefinition *parent = table.field(*table.parentFieldKey);
    return parent && parent->refTable == parentTable;
}

} // namespace

std::vector<RecordReference> RecordStore::childrenRemovedWith(const Record &record)
{
    std::vector<RecordReference> children;
    QSet<const Record *> seen;
    for (RecordReference &reference : referencesTo(record)) {
        if (!isChildTableOf(*reference.table, record.table) || seen.contains(reference.record.get()))
            continue;
        seen.insert(reference.record.get());
        children.push_back(std::move(reference));
    }
    return children;
}

QCoro::Task<> RecordStore::deleteRecord(Record record)
{
    const std::vector<RecordReference> references = referencesTo(record);

    // Child records (linked through their table's parent field to this
    // record's table) go with the record; any other reference blocks.
    const auto isChildLink = [&record](const TableDefinition &table) {
        return isChildTableOf(table, record.table);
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
        const UserText what = UserText::labelInSentence(firstBlocking->table->singularLabel);
        const QString name = recordTitle(firstBlocking->record);
        // One blocking record gets a sentence of its own: "1 other records"
        // reads wrong in every language.
        if (blocking == 1)
            throw StoreError(UserText(QStringLiteral("This record is used by another record ({what} {name}). "
                                                     "Delete or change it first."),
                                      {{QStringLiteral("name"), name}})
                                 .with(QStringLiteral("what"), what));
        throw StoreError(UserText(QStringLiteral("This record is used by {n} other records ({what} {name}). "
                                                 "Delete or change those first."),
                                  {{QStringLiteral("n"), Value(blocking)}, {QStringLiteral("name"), name}})
                             .with(QStringLiteral("what"), what));
    }

    PendingChange change(*this);
    for (const RecordReference &reference : references)
        m_database.remove(*reference.record);
    m_database.remove(record);
    co_await persistChange(change);
}

QCoro::Task<> RecordStore::addSampleData()
{
    PendingChange change(*this);
    if (m_definition.sampleDataHook)
        m_definition.sampleDataHook(m_database);
    for (const TableDefinition &table : m_definition.tables)
        m_database.dirty.mark(table.key);
    co_await persistChange(change);
}

QCoro::Task<> RecordStore::saveSettings(ValueMap settings)
{
    PendingChange change(*this);
    m_database.setSettings(std::move(settings));
    co_await persistChange(change);
}

QCoro::Task<> RecordStore::changeLanguage(QString code)
{
    co_await Translations::setLanguage(code);
    m_everythingUnnoticed = true;
    notifyListeners();
}

// How a record and its values read on screen: field texts by field type
// and the title that names a record.

namespace {

// A title can come from a ref field whose record is titled by a ref field
// again; records that refer to each other in a ring would otherwise recurse
// until the stack runs out. Real definitions go one or two levels deep.
constexpr int maxTitleDepth = 8;
thread_local int titleDepth = 0;

struct TitleDepthGuard {
    TitleDepthGuard() { ++titleDepth; }
    ~TitleDepthGuard() { --titleDepth; }
    TitleDepthGuard(const TitleDepthGuard &) = delete;
    TitleDepthGuard &operator=(const TitleDepthGuard &) = delete;
};

bool isYearLabel(const QString &label)
{
    return lowerCased(label).contains(QLatin1String("year"));
}

} // namespace

// Defined with the store's texts that use it, so that the format itself
// knows nothing of the store.
MoneyFormat MoneyFormat::fromStore(RecordStore &store)
{
    return fromDatabase(store.database());
}

QString RecordStore::fieldText(const Record &record, const QString &key)
{
    const QString numberKey = QStringLiteral("number");
    if (key == numberKey)
        return recordText(record, numberKey);

    const TableDefinition *table = m_definition.findTable(record.table);
    const FieldDefinition *field = table ? table->field(key) : nullptr;
    if (!field) {
        const Value *stored = record.values.find(key);
        return stored ? stored->textForm() : QString();
    }
    return fieldText(record, *field);
}

QString RecordStore::fieldText(const Record &record, const FieldDefinition &field)
{
    const QString &key = field.key;
    if (key == QLatin1String("number"))
        return recordText(record, key);
    const Value *stored = record.values.find(key);
    if (!stored)
        return QString();
    const Value &value = *stored;
    // Only a text has an empty text form; the text form of a number is
    // made only where it is shown, since lists format every field.
    if (value.isNone() || (value.isText() && value.text().isEmpty()))
        return QString();

    switch (field.type) {
    case FieldType::number: {
        const double number = record.numberValue(key);
        // A year reads as 2020, not 2,019.60.
        if (isYearLabel(field.label) && number >= 1900 && number <= 2200)
            return QString::number(qint64(std::round(number)));
        return formatValue(MoneyFormat::fromStore(*this), Value(number), false);
    }
    case FieldType::money:
        return MoneyFormat::fromStore(*this).money(record.numberValue(key));
    case FieldType::percent:
        return formatValue(MoneyFormat::fromStore(*this), Value(record.numberValue(key)), false)
            + QLatin1Char('%');
    case FieldType::date:
    {
        const std::optional<QDate> date = parseStoredCalendarDate(value);
        return date ? MoneyFormat::fromStore(*this).date(*date) : QString();
    }
    case FieldType::choice:
        return kestrum::tr(value.textForm());
    case FieldType::ref:
        if (!field.refTable || titleDepth >= maxTitleDepth)
            return QString();
        return referenceText(field, m_database.get(*field.refTable, value.textForm()).get());
    case FieldType::toggle:
        return value.toBool() ? kestrum::tr(QStringLiteral("Yes")) : kestrum::tr(QStringLiteral("No"));
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email:
        break;
    }
    return value.textForm();
}

QString RecordStore::referenceText(const FieldDefinition &field, const Record *target)
{
    if (!target || !field.refTable || titleDepth >= maxTitleDepth)
        return QString();
    const TitleDepthGuard guard;
    return recordTitle(target);
}

QString RecordStore::recordTitle(const Record *record)
{
    if (!record)
        return QString();
    const TableDefinition *table = m_definition.findTable(record->table);
    const QString titleKey = table ? table->titleKey() : QString();
    const QString title = titleKey.isEmpty() ? QString() : fieldText(*record, titleKey);
    // Not translated: it stands where a name would.
    return title.isEmpty() ? QStringLiteral("(untitled)") : title;
}

void RecordStore::replaceDatabase(RecordDatabase database, std::vector<TableText> texts)
{
    m_database = std::move(database);
    m_tableTexts.clear();
    for (TableText &text : texts) {
        const QString key = text.tableKey;
        m_tableTexts.insert(key, std::move(text));
    }
    // Counters before tables: should writing stop half-way, a counter ahead
    // of its table is harmless, one behind it would repeat numbers.
    m_database.dirty.mark(RecordDatabase::settingsName);
    m_database.dirty.mark(RecordDatabase::countersName);
    for (const TableDefinition &table : m_definition.tables)
        m_database.dirty.mark(table.key);
    // Pages that copied from the old database draw again, whatever the
    // following persist writes.
    m_everythingUnnoticed = true;
    Q_EMIT databaseReplaced();
    forgetSyncFindings();
}

void RecordStore::forgetSyncFindings()
{
    // What a sync run found was about the records replaced.
    if (!m_syncFindings.empty()) {
        m_syncFindings.clear();
        Q_EMIT syncFindingsChanged();
    }
}

QCoro::Task<std::unique_ptr<RecordDatabase>> RecordStore::restoreDatabase(RecordDatabase database,
                                                                         std::vector<TableText> texts)
{
    co_await awaitPersistTurn();
    const auto finished = qScopeGuard([this] {
        m_persisting = false;
        Q_EMIT persistFinished();
    });
    try {
        co_await remakeFolderIfGone();
    } catch (const std::exception &error) {
        qWarning("The store folder could not be made again: %s", error.what());
    }
    QHash<QString, TableText> tableTexts;
    for (TableText &text : texts) {
        const QString key = text.tableKey;
        tableTexts.insert(key, std::move(text));
    }
    // Counters before tables, as every persist writes them.
    QStringList names{RecordDatabase::settingsName, RecordDatabase::countersName};
    for (const TableDefinition &table : m_definition.tables)
        names << table.key;
    std::vector<DocumentText> change;
    QByteArrayList marks;
    for (const QString &name : std::as_const(names)) {
        marks << contentMark(database, name);
        // Named, not awaited as a temporary (see FileStore::directory).
        QCoro::Task<QByteArray> making = documentText(database, tableTexts, name);
        QByteArray text = co_await std::move(making);
        change.push_back({documentOf(name), std::move(text)});
    }
    const qsizetype ours = qsizetype(change.size());
    if (m_syncEngine && m_syncEngine->stateBelongsWithDocuments()) {
        // Named, not awaited as a temporary (see FileStore::directory).
        QCoro::Task<std::vector<DocumentText>> making = m_syncEngine->stateDocuments();
        for (DocumentText &document : co_await std::move(making))
            change.push_back(std::move(document));
    }
    QStringList documentNames;
    for (const DocumentText &document : change)
        documentNames << document.name;
    const std::vector<std::exception_ptr> outcome = co_await m_fileStore.writeTogether(std::move(change));

    // The change is made once its marker is written: a move that fails
    // after it is finished by the next start. A failure before it holds
    // every other document back (ChangeAbandoned); then nothing of the
    // change is on disk, and the store stays as it was.
    const bool made = std::none_of(outcome.begin(), outcome.end(), [](const std::exception_ptr &failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const ChangeAbandoned &) {
            return true;
        } catch (...) {
        }
        return false;
    });
    std::vector<UserText> failures;
    QStringList failedNames;
    for (size_t i = 0; i < outcome.size(); ++i) {
        if (!outcome[i])
            continue;
        if (qsizetype(i) < ours)
            failedNames << names[qsizetype(i)];
        try {
            std::rethrow_exception(outcome[i]);
        } catch (const ChangeAbandoned &) {
        } catch (...) {
            failures.push_back(writeFailureText(documentNames[qsizetype(i)], outcome[i]));
        }
    }
    std::unique_ptr<RecordDatabase> old;
    if (made) {
        old = std::make_unique<RecordDatabase>(std::move(m_database));
        m_database = std::move(database);
        m_database.dirty.takeAll();
        m_tableTexts.clear();
        m_onDisk.clear();
        for (qsizetype i = 0; i < ours; ++i) {
            if (!failedNames.contains(names[i]))
                m_onDisk.insert(names[i], marks[i]);
            else
                m_database.dirty.mark(names[i]);
        }
        m_everythingUnnoticed = true;
        Q_EMIT databaseReplaced();
        forgetSyncFindings();
    }
    if (!failures.empty()) {
        if (made)
            notifyListeners();
        throw changesNotSaved(std::move(failures));
    }
    if (!m_applyingPulled && syncIsOn())
        restartSyncDebounce();
    notifyListeners();
    if (!m_folderRemade.isEmpty())
        Q_EMIT storeFolderRemade(std::exchange(m_folderRemade, QString()));
    co_return old;
}

void RecordStore::notifyListeners(bool syncStatus)
{
    const StoreChange change =
        m_everythingUnnoticed ? StoreChange::everything() : StoreChange::of(m_unnoticed.takeAll(), syncStatus);
    m_everythingUnnoticed = false;
    m_unnoticed.takeAll();
    Q_EMIT changed(change);
}

} // namespace kestrum
