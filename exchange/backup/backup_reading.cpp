#include "exchange/backup/backup_reading.h"

#include "core/json/json_reader.h"
#include "core/json/record_array_reader.h"
#include "core/record_json.h"
#include "core/record_table_reader.h"
#include "core/side_by_side.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrum {

namespace {

// A counter is a whole number; a floating one is cut toward zero. Anything
// else (text, true, null, a number beyond 64 bits) is refused.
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

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks the members of the backup's objects without parsing what they
// hold: each value is found as a stretch of the text, which the reader then
// parses on its own. The table arrays (nearly all of a backup) then go
// straight into the store's table reader, record by record, instead of
// into a value tree that is copied again. The walk checks the punctuation
// between members only; every value's stretch is checked by the parser
// that reads it.
class MemberWalk {
public:
    explicit MemberWalk(std::string_view text) : m_text(text) {}

    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }
    bool take(char c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A member name, unescaped; nothing when the text holds none here.
    std::optional<QString> name()
    {
        skipSpace();
        const size_t start = m_at;
        if (!skipString())
            return std::nullopt;
        const std::string_view quoted = m_text.substr(start, m_at - start);
        const std::string_view inner = quoted.substr(1, quoted.size() - 2);
        if (inner.find('\\') == std::string_view::npos) {
            for (const char c : inner) {
                if (static_cast<unsigned char>(c) < 0x20)
                    return std::nullopt;
            }
            // No parser sees this name: its UTF-8 is checked here.
            if (!QByteArrayView(inner.data(), qsizetype(inner.size())).isValidUtf8())
                return std::nullopt;
            return QString::fromUtf8(inner.data(), qsizetype(inner.size()));
        }
        const std::optional<Value> parsed = parseJson(QByteArray(quoted.data(), qsizetype(quoted.size())));
        if (!parsed || !parsed->isText())
            return std::nullopt;
        return parsed->text();
    }

    // The stretch of the next value: a string, a bracketed array or object
    // (nesting and strings followed, nothing else checked) or a bare word
    // up to the next separator. Nothing when there is no value here.
    std::optional<std::string_view> value()
    {
        skipSpace();
        if (m_at >= m_text.size())
            return std::nullopt;
        const size_t start = m_at;
        const char first = m_text[m_at];
        size_t lastCut = start;
        bool cut = false;
        if (first == '"') {
            if (!skipString())
                return std::nullopt;
        } else if (first == '[' || first == '{') {
            size_t depth = 0;
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (c == '"') {
                    if (!skipString())
                        return std::nullopt;
                    continue;
                }
                ++m_at;
                if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    if (--depth == 0)
                        break;
                } else if (c == ',' && depth == 1 && first == '[' && m_onPiece && m_at - lastCut > m_cutEvery) {
                    m_onPiece(m_text.substr(lastCut + 1, m_at - 1 - (lastCut + 1)), true);
                    lastCut = m_at - 1;
                    cut = true;
                }
            }
            if (depth != 0)
                return std::nullopt;
            if (first == '[' && m_onPiece && m_text[m_at - 1] == ']')
                m_onPiece(m_text.substr(lastCut + 1, m_at - 1 - (lastCut + 1)), cut);
        } else {
            while (m_at < m_text.size() && !isJsonSpace(m_text[m_at]) && m_text[m_at] != ','
                   && m_text[m_at] != '}' && m_text[m_at] != ']')
                ++m_at;
            if (m_at == start)
                return std::nullopt;
        }
        return m_text.substr(start, m_at - start);
    }

    // Whether the next character (past white space) is c; nothing is taken.
    bool next(char c)
    {
        skipSpace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }
    // From now on, value() cuts an array at commas between its elements
    // into pieces of about the given size, and hands the elements of each
    // piece to onPiece(elements, betweenCuts) as soon as it has found them;
    // betweenCuts is false for an array that was not cut. The last piece is
    // not handed on when the array ends in anything but its bracket.
    void cutArrays(size_t bytes, std::function<void(std::string_view, bool)> onPiece)
    {
        m_cutEvery = bytes;
        m_onPiece = std::move(onPiece);
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isJsonSpace(m_text[m_at]))
            ++m_at;
    }
    // Past a string and its closing quote; false when none starts here or
    // it does not end.
    // The walk crosses every byte of the tables, most of them inside
    // strings: a string's end is found with memchr, which takes many bytes
    // at a time. A quotation mark ends it unless an odd run of backslashes
    // stands before it (an escaped backslash is a pair).
    bool skipString()
    {
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return false;
        const size_t first = m_at + 1;
        for (size_t at = first; at < m_text.size();) {
            const auto *quote = static_cast<const char *>(std::memchr(m_text.data() + at, '"', m_text.size() - at));
            if (!quote)
                return false;
            const size_t end = size_t(quote - m_text.data());
            size_t backslashes = 0;
            while (end - backslashes > first && m_text[end - backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) {
                m_at = end + 1;
                return true;
            }
            at = end + 1;
        }
        return false;
    }

    std::string_view m_text;
    size_t m_at = 0;
    size_t m_cutEvery = 0;
    std::function<void(std::string_view, bool)> m_onPiece;
};

QByteArray bytesOf(std::string_view stretch)
{
    return QByteArray::fromRawData(stretch.data(), qsizetype(stretch.size()));
}

// Calls onMember(name) for every member of the object at the walk, in
// order, with the walk at the member's value, which onMember takes; false
// when the punctuation around the members is not JSON's or onMember
// refuses a member.
template<typename OnMember>
bool walkObject(MemberWalk &walk, OnMember onMember)
{
    if (!walk.take('{'))
        return false;
    if (walk.take('}'))
        return true;
    do {
        const std::optional<QString> name = walk.name();
        if (!name || !walk.take(':') || !onMember(*name))
            return false;
    } while (walk.take(','));
    return walk.take('}');
}

// What the backup's members hold, as far as the restore reads them. A
// repeated member counts by its last value, as the JSON reader takes it.
struct Members {
    std::optional<Value> format;
    std::optional<Value> settings;
    std::optional<Value> counters;
};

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
    // No more pieces come: the workers end once the queue is empty.
    void close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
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

// Reads the tables' arrays as the walk finds them. The walk cuts each
// array into pieces of about a given size at commas between its elements,
// and hands every piece on at once to workers on the thread pool, which
// read the pieces (each with a parser of its own) while the walk goes on
// through the rest of the backup: a large table takes no longer than a
// small one, and the walk, which must cross every byte in order, costs
// little more than its last piece.
//
// The restore writes every table it reads: the document texts are made
// here too, beside the reading, rather than on the UI thread after the
// install.
class TablesReading {
public:
    TablesReading(const QStringList &tableKeys, size_t pieceBytes)
        : m_tableKeys(tableKeys), m_pieceBytes(pieceBytes), m_found(size_t(tableKeys.size()), nullptr)
    {
        const int workers = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        for (int w = 0; w < workers; ++w)
            m_workers.push_back(QtConcurrent::run([this] {
                PieceReader reader;
                while (const std::optional<PieceJob> job = m_queue.take())
                    reader.read(*job);
            }));
    }
    ~TablesReading() { stopWorkers(); }
    TablesReading(const TablesReading &) = delete;
    TablesReading &operator=(const TablesReading &) = delete;

    // Finds the arrays in the tables' object at the walk, in place of those
    // of an earlier one. A table's member that a later one of the same name
    // replaces, and any other member, is parsed only to know the text is
    // JSON.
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

    // Whether the arrays found are JSON, for a tables' object that a later
    // one replaces.
    bool foundAreJson() const
    {
        return std::all_of(m_found.begin(), m_found.end(), [](const TableArray *found) {
            return !found || parseJson(bytesOf(found->stretch)).has_value();
        });
    }

    // The tables' object found is replaced by a member that is no object.
    void forget() { std::fill(m_found.begin(), m_found.end(), nullptr); }

    // Once the walk has ended: waits for the workers, then puts the tables
    // of the arrays found in the database. False when a piece is not valid.
    bool finish(const QByteArray &backup, RecordDatabase &database, std::vector<TableText> &texts)
    {
        stopWorkers();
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

    void stopWorkers()
    {
        m_queue.close();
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

bool readMembers(const QByteArray &utf8, const QStringList &tableKeys, Members &members, RecordDatabase &database,
                 std::vector<TableText> &texts, size_t pieceBytes)
{
    MemberWalk walk(std::string_view(utf8.constData(), size_t(utf8.size())));
    // The last "tables" member when it is an object is the one read; an
    // earlier one is only checked. Its arrays are read while the walk goes
    // on, and put in place once it is known to be the last.
    TablesReading tables(tableKeys, pieceBytes);
    const bool read = walkObject(walk, [&](const QString &key) {
        if (key == QLatin1String("tables")) {
            if (!tables.foundAreJson())
                return false;
            tables.forget();
            if (walk.next('{'))
                return tables.find(walk);
        }
        const std::optional<std::string_view> stretch = walk.value();
        if (!stretch)
            return false;
        std::optional<Value> value = parseJson(bytesOf(*stretch));
        if (!value)
            return false;
        if (key == QLatin1String("format"))
            members.format = std::move(value);
        else if (key == QLatin1String("settings"))
            members.settings = std::move(value);
        else if (key == QLatin1String("counters"))
            members.counters = std::move(value);
        return true;
    });
    return read && walk.atEnd() && tables.finish(utf8, database, texts);
}

} // namespace

BackupReading readBackup(const QByteArray &utf8, const QString &format, const QStringList &tableKeys,
                         qsizetype pieceBytes)
{
    BackupReading reading;
    // Text that is not UTF-8 is told as such, before any other fault. The
    // parsers check the UTF-8 of every stretch they read, and the walk
    // between them takes only names (checked there) and ASCII: a backup
    // read without a fault is UTF-8 throughout. The whole text is crossed
    // once more only when a fault is found, to tell which one it is.
    const auto textFault = [&utf8] {
        return utf8.isValidUtf8() ? BackupReading::Fault::notJson : BackupReading::Fault::notUtf8;
    };
    qsizetype first = 0;
    while (first < utf8.size() && isJsonSpace(utf8[first]))
        ++first;
    if (first == utf8.size() || utf8[first] != '{') {
        // Not an object: at best JSON of another kind.
        if (!utf8.isValidUtf8())
            reading.fault = BackupReading::Fault::notUtf8;
        else
            reading.fault = parseJson(utf8) ? BackupReading::Fault::notBackup : BackupReading::Fault::notJson;
        return reading;
    }

    Members members;
    RecordDatabase &database = reading.database;
    // Every table of the definition exists, in definition order, whatever
    // the backup holds.
    for (const QString &key : tableKeys)
        database.table(key);
    if (!readMembers(utf8, tableKeys, members, database, reading.texts, size_t(std::max<qsizetype>(pieceBytes, 1)))) {
        reading.fault = textFault();
        reading.database = RecordDatabase();
        reading.texts.clear();
        return reading;
    }
    if (!members.format || !members.format->isText() || members.format->text() != format) {
        reading.fault = BackupReading::Fault::notBackup;
        reading.database = RecordDatabase();
        reading.texts.clear();
        return reading;
    }

    if (members.settings && members.settings->isMap())
        database.settings = members.settings->map();

    if (members.counters && members.counters->isMap()) {
        for (const auto &[key, value] : members.counters->map()) {
            const std::optional<qint64> counter = counterValue(value);
            if (!counter) {
                reading.fault = BackupReading::Fault::badCounter;
                reading.counterKey = key;
                reading.database = RecordDatabase();
                reading.texts.clear();
                return reading;
            }
            // Member names are unique after parsing: each counter is new.
            database.counters.emplace_back(key, *counter);
        }
    }

    return reading;
}

} // namespace kestrum
