#include "exchange/backup/backup_tables_reading.h"

#include "core/json/json_reader.h"
#include "core/json/record_array_reader.h"
#include "core/record_json.h"
#include "core/record_table_reader.h"
#include "core/side_by_side.h"
#include "exchange/backup/member_walk.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrum {

namespace {

// One piece of a table's array read on its own: its records in the order
// they stand (an id may come again: the table that joins the pieces keeps
// the last record in the first one's place) with the hash of each one's id,
// and whether the piece's text is exactly what the store writes for them.
struct TablePiece {
    std::vector<RecordPtr> records;
    std::vector<size_t> idHashes;
    bool read = false;
    bool asWritten = false;
};

// A piece for a worker: where its records go, its table's key and its
// elements, what stands between the array's brackets or between two of
// its cuts.
struct PieceJob {
    TablePiece *piece = nullptr;
    const QString *tableKey = nullptr;
    std::string_view elements;
    bool betweenCuts = false;
};

// The pieces the walk hands on as it finds them, taken by the workers that
// read them meanwhile.
class PieceQueue {
public:
    void push(const PieceJob &job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_changed.notify_one();
    }
    // No more pieces come: the workers end once the queue is empty, at
    // once when the pieces not taken yet are dropped.
    void close(bool dropWaiting)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
            if (dropWaiting)
                m_jobs.clear();
        }
        m_changed.notify_all();
    }
    // The next piece, once there is one; nothing once the queue is closed
    // and empty.
    std::optional<PieceJob> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_closed; });
        if (m_jobs.empty())
            return std::nullopt;
        const PieceJob job = m_jobs.front();
        m_jobs.pop_front();
        return job;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PieceJob> m_jobs;
    bool m_closed = false;
};

// Reads pieces one after another on one thread. The parser, its buffers and
// the buffer a piece's text is made in are kept from one piece to the next:
// made afresh for every piece, their memory would be new to the process
// each time, and touching new memory costs more than reading into it.
class PieceReader {
public:
    PieceReader()
        : m_reader([this](std::optional<Value> &id, ValueMap &members) {
              RecordPtr record = recordOfElement(*m_tableKey, id, members);
              m_piece->idHashes.push_back(qHash(QStringView(record->id)));
              m_piece->records.push_back(std::move(record));
          })
    {
    }

    // Reads the job's piece; its read stays false when its elements are not
    // valid (a piece between two cuts must hold one at least).
    void read(const PieceJob &job)
    {
        if (job.betweenCuts && std::all_of(job.elements.begin(), job.elements.end(), isJsonSpace))
            return;
        TablePiece &piece = *job.piece;
        m_tableKey = job.tableKey;
        m_piece = &piece;
        if (!m_reader.readElements(job.elements))
            return;
        piece.read = true;
        // A backup written by this program holds every table as the store
        // writes it: the piece's text is then already the document's.
        m_text.truncate(0);
        appendRecordsJson(m_text, piece.records, 0, piece.records.size());
        piece.asWritten = std::string_view(m_text.constData(), size_t(m_text.size())) == job.elements;
    }

private:
    RecordArrayReader m_reader;
    const QString *m_tableKey = nullptr;
    TablePiece *m_piece = nullptr;
    QByteArray m_text;
};

// The stretch of the bytes as a text of its own that shares their memory,
// kept alive as long as the text is, instead of a copy: a table's document
// is most of a backup. A copy when the bytes have no memory of their own
// to share (raw data).
QByteArray sharedStretch(QByteArray bytes, std::string_view stretch)
{
    QByteArray::DataPointer pointer = bytes.data_ptr();
    if (!pointer.d_ptr())
        return QByteArray(stretch.data(), qsizetype(stretch.size()));
    pointer.setBegin(const_cast<char *>(stretch.data()));
    pointer.size = qsizetype(stretch.size());
    return QByteArray(std::move(pointer));
}

// A table's array found by the walk: its stretch, once the walk is past
// it, and its pieces in order.
struct TableArray {
    std::string_view stretch;
    std::vector<std::unique_ptr<TablePiece>> pieces;
};

// The table of the pieces, in order (a later record with the same id
// replaces the earlier one in its place, as in one array), and its
// document's text: the array as the backup holds it, when every piece is
// as the store writes it and no id comes again, or else made from the
// table.
std::pair<RecordTable, QByteArray> joinPieces(TableArray &array, const QByteArray &backup)
{
    size_t records = 0;
    for (const std::unique_ptr<TablePiece> &piece : array.pieces)
        records += piece->records.size();
    RecordTable table;
    table.reserve(int(records));
    // Moved, not copied: the records themselves (far apart in memory) are
    // not touched again.
    bool asWritten = true;
    for (const std::unique_ptr<TablePiece> &piece : array.pieces) {
        table.putAll(std::move(piece->records), piece->idHashes);
        piece->idHashes = {};
        asWritten = asWritten && piece->asWritten;
    }
    const bool repeated = size_t(table.size()) != records;
    if (!repeated && asWritten)
        return {std::move(table), sharedStretch(backup, array.stretch)};
    // An id again (the piece's text holds the record it replaced), or a
    // piece written otherwise: the text is made from the table.
    QByteArray text;
    text.reserve(qsizetype(array.stretch.size()));
    appendTableJson(text, table.all());
    return {std::move(table), std::move(text)};
}

} // namespace

class TablesReading::Private {
public:
    Private(const QStringList &tableKeys, size_t pieceBytes)
        : m_tableKeys(tableKeys), m_pieceBytes(pieceBytes), m_found(size_t(tableKeys.size()), nullptr)
    {
        const int workers = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        for (int w = 0; w < workers; ++w)
            m_workers.push_back(QtConcurrent::run([this] { readPieces(); }));
    }
    // A reading given up (the walk found a fault) reads no more pieces.
    ~Private() { stopWorkers(true); }

    bool find(MemberWalk &walk)
    {
        forget();
        return walkObject(walk, [this, &walk](const QString &key) {
            const qsizetype index = m_tableKeys.indexOf(key);
            if (index >= 0) {
                TableArray *&found = m_found[size_t(index)];
                if (found && !parseJson(bytesOf(found->stretch)))
                    return false;
                found = nullptr; // not an array: the table is empty
                if (walk.next('['))
                    return findArray(walk, m_tableKeys[index], found);
            }
            const std::optional<std::string_view> value = walk.value();
            return value && parseJson(bytesOf(*value)).has_value();
        });
    }

    bool foundAreJson() const
    {
        return std::all_of(m_found.begin(), m_found.end(), [](const TableArray *found) {
            return !found || parseJson(bytesOf(found->stretch)).has_value();
        });
    }

    void forget() { std::fill(m_found.begin(), m_found.end(), nullptr); }

    bool finish(const QByteArray &backup, RecordDatabase &database, std::vector<TableText> &texts)
    {
        stopWorkers(false);
        for (const TableArray *found : m_found) {
            if (!found)
                continue;
            // The walk found the array's end by its nesting only.
            if (found->stretch.back() != ']')
                return false;
            for (const std::unique_ptr<TablePiece> &piece : found->pieces) {
                if (!piece->read)
                    return false;
            }
        }
        std::vector<std::function<void()>> joins;
        std::vector<std::pair<RecordTable, QByteArray>> joined(m_found.size());
        for (size_t i = 0; i < m_found.size(); ++i) {
            if (m_found[i])
                joins.push_back([this, &joined, &backup, i] { joined[i] = joinPieces(*m_found[i], backup); });
        }
        runSideBySide(joins);
        for (size_t i = 0; i < m_found.size(); ++i) {
            if (!m_found[i])
                continue;
            const QString &key = m_tableKeys[qsizetype(i)];
            RecordTable &table = database.table(key);
            table = std::move(joined[i].first);
            texts.push_back({key, table.revision(), std::move(joined[i].second)});
        }
        return true;
    }

private:
    bool findArray(MemberWalk &walk, const QString &tableKey, TableArray *&found)
    {
        // Kept until the workers are done with its pieces, whatever the walk
        // finds next.
        m_arrays.push_back(std::make_unique<TableArray>());
        TableArray *array = m_arrays.back().get();
        walk.cutArrays(m_pieceBytes, [this, array, &tableKey](std::string_view elements, bool betweenCuts) {
            array->pieces.push_back(std::make_unique<TablePiece>());
            m_queue.push({array->pieces.back().get(), &tableKey, elements, betweenCuts});
        });
        const std::optional<std::string_view> stretch = walk.value();
        walk.cutArrays(0, nullptr);
        if (!stretch)
            return false;
        array->stretch = *stretch;
        found = array;
        return true;
    }

    void readPieces()
    {
        PieceReader reader;
        while (const std::optional<PieceJob> job = m_queue.take())
            reader.read(*job);
    }

    void stopWorkers(bool dropWaiting)
    {
        if (m_workers.empty())
            return;
        m_queue.close(dropWaiting);
        // The walk's thread reads the pieces left too, rather than waiting
        // for the workers: with few cores, the workers may not all have
        // started.
        readPieces();
        for (QFuture<void> &worker : m_workers)
            worker.waitForFinished();
        m_workers.clear();
    }

    const QStringList &m_tableKeys;
    const size_t m_pieceBytes;
    PieceQueue m_queue;
    std::vector<QFuture<void>> m_workers;
    std::vector<std::unique_ptr<TableArray>> m_arrays;
    // Per table of the definition, its array in the last tables' object.
    std::vector<TableArray *> m_found;
};

TablesReading::TablesReading(const QStringList &tableKeys, size_t pieceBytes)
    : d(std::make_unique<Private>(tableKeys, pieceBytes))
{
}

TablesReading::~TablesReading() = default;

bool TablesReading::find(MemberWalk &walk)
{
    return d->find(walk);
}

bool TablesReading::foundAreJson() const
{
    return d->foundAreJson();
}

void TablesReading::forget()
{
    d->forget();
}

bool TablesReading::finish(const QByteArray &backup, RecordDatabase &database, std::vector<TableText> &texts)
{
    return d->finish(backup, database, texts);
}

} // namespace kestrum
