// The record store's load: every document read at start, the tables side by
// side on worker threads, and a document that cannot be used kept aside.
#include "core/record_store.h"

#include "core/day_watch.h"
#include "core/record_store_documents.h"
#include "core/record_table_reader.h"
#include "core/start_up_marks.h"
#include "core/translations.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <vector>

namespace kestrum {

using namespace record_store_detail;

namespace {

// What load could not use: per document name, where its bytes were kept
// aside, and the file of each document held.
struct DamagedDocuments {
    QHash<QString, QString> keptAside;
    QHash<QString, QString> held;
};

// A document that exists but could not be used (damaged, not UTF-8, too
// large, or not of the expected shape) loads as empty, and the next persist
// of its name replaces it. Its bytes are kept beside it first, so the
// shop's data is never lost to a bad file. When they cannot be kept (the
// disk is full) or not even read (no access, not a regular file), the
// document is held: no persist writes over it until a later start reads it.
QCoro::Task<> keepDamaged(FileStore &files, QString documentName, DocumentRead::State state,
                          DamagedDocuments &damaged)
{
    if (state != DocumentRead::State::Unreadable) {
        if (const std::optional<QString> copy = co_await files.keepAside(documentName)) {
            damaged.keptAside.insert(documentName, QDir::toNativeSeparators(*copy));
            co_return;
        }
    }
    QString file = documentName + QStringLiteral(".json");
    try {
        file = QDir::toNativeSeparators(co_await files.fileFor(documentName));
    } catch (const std::exception &) {
    }
    qWarning("The document %s could not be %s; it is left untouched", qPrintable(file),
             state == DocumentRead::State::Unreadable ? "read" : "kept aside");
    damaged.held.insert(documentName, file);
}

// One document as JSON of the expected kind for loading; nothing when it is
// missing, empty, unreadable or of another kind.
QCoro::Task<std::optional<Value>> loadDocument(FileStore &files, QString documentName, Value::Kind expected,
                                               DamagedDocuments &damaged)
{
    // The parser checks the UTF-8 as it reads; bytes that are not count as
    // a damaged document, as they would here.
    const DocumentRead read = co_await files.readDocument(documentName, FileStore::Utf8Check::LeftToParser);
    if (read.state == DocumentRead::State::Missing || (read.state == DocumentRead::State::Text && read.bytes.isEmpty()))
        co_return std::nullopt;
    if (read.state == DocumentRead::State::Text) {
        QFuture<std::optional<Value>> parsing = QtConcurrent::run(parseBytes, read.bytes);
        std::optional<Value> value = co_await parsing;
        if (value && value->kind() == expected)
            co_return value;
    }
    co_await keepDamaged(files, documentName, read.state, damaged);
    co_return std::nullopt;
}

// One table document for loading: its records, or nothing when it is
// missing, empty or unusable (an unusable one is kept aside first). The
// records are read on a worker thread while the file is, piece by piece.
// onStarted is called once that worker has the document (or it ended
// before that).
QCoro::Task<std::shared_ptr<RecordTable>> loadTable(FileStore &files, QString tableKey, DamagedDocuments &damaged,
                                                    std::function<void()> onStarted)
{
    const QString documentName = tableDocument(tableKey);
    auto reader = std::make_shared<RecordTableReader>(tableKey);
    const PiecewiseRead read = co_await files.readDocumentInPieces(documentName, reader, documentPieceBytes, onStarted);
    markStartUp("table parsed", tableKey);
    if (read.state == DocumentRead::State::Missing || (read.state == DocumentRead::State::Text && read.size == 0))
        co_return std::shared_ptr<RecordTable>();
    if (read.state == DocumentRead::State::Text)
        co_return reader->table();
    co_await keepDamaged(files, documentName, read.state, damaged);
    co_return std::shared_ptr<RecordTable>();
}

} // namespace

QCoro::Task<> RecordStore::load()
{
    markStartUp("load started");
    RecordDatabase database;
    DamagedDocuments damaged;

    // The table documents are read and parsed side by side on worker
    // threads (each task starts at once); they are taken in definition
    // order below.
    std::vector<QCoro::Task<std::shared_ptr<RecordTable>>> tables;
    // The language is settled (the saved choice read from secure storage,
    // its phrase table read) while the tables are parsed, from the moment
    // the last document's worker has it: its start holds the UI thread for
    // a while, and earlier it would hold up the first paint of the window
    // and the documents' hand-over to the workers. It is awaited after the
    // tables, so the store counts as loaded only once both are done.
    auto translations = std::make_shared<std::optional<QCoro::Task<>>>();
    auto waiting = std::make_shared<size_t>(m_definition.tables.size());
    const QPointer<RecordStore> self(this);
    const auto onStarted = [waiting, translations, self] {
        if (--*waiting != 0 || !self)
            return;
        translations->emplace(Translations::init());
        Q_EMIT self->tablesBeingParsed();
    };
    for (const TableDefinition &table : m_definition.tables) {
        database.table(table.key);
        tables.push_back(loadTable(m_fileStore, table.key, damaged, onStarted));
    }

    if (auto settings = co_await loadDocument(m_fileStore, settingsDocument, Value::Kind::Map, damaged))
        database.settings = settings->map();

    if (auto counters = co_await loadDocument(m_fileStore, countersDocument, Value::Kind::Map, damaged)) {
        // A counter that is not a number is skipped, so one bad member
        // does not cost the others.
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

    markStartUp("tables placed");
    database.dirty.takeAll(); // loading marks nothing to be written

    // Nothing else sees this database yet, and every table of the
    // definition is in it already, so the preparations only read it.
    std::vector<QFuture<void>> preparing;
    for (const auto &prepare : m_definition.loadPreparations) {
        preparing.push_back(QtConcurrent::run([&database, prepare] {
            try {
                prepare(database);
            } catch (...) {
                // The screen then makes it itself.
            }
        }));
    }
    for (QFuture<void> &preparation : preparing)
        co_await preparation;
    if (!preparing.empty())
        markStartUp("first screen prepared");
    m_database = std::move(database);
    m_heldDocuments = std::move(damaged.held);
    m_heldReported.clear();
    m_loadProblems.clear();
    QStringList names;
    for (const TableDefinition &table : m_definition.tables)
        names << table.key;
    names << RecordDatabase::settingsName << RecordDatabase::countersName;
    m_onDisk.clear();
    for (const QString &name : std::as_const(names)) {
        const QString documentName = documentOf(name);
        if (const auto held = m_heldDocuments.constFind(documentName); held != m_heldDocuments.cend()) {
            m_heldReported.insert(name, contentMark(m_database, name));
            m_loadProblems.push_back({name, QString(), *held});
        } else if (const QString kept = damaged.keptAside.value(documentName); !kept.isEmpty()) {
            m_loadProblems.push_back({name, kept, QString()});
        } else {
            m_onDisk.insert(name, contentMark(m_database, name));
        }
    }

    // A failure of the translations must not keep the application on its
    // progress indicator: it then runs in English.
    try {
        if (!*translations)
            translations->emplace(Translations::init());
        co_await **translations;
    } catch (const std::exception &error) {
        qWarning("Translations could not start: %s", error.what());
    }
    markStartUp("translations ready");
    m_loaded = true;
    m_dayWatch->start();
    m_everythingUnnoticed = true;
    notifyListeners();
    markStartUp("store loaded and shown");
}

} // namespace kestrum
