#include "exchange/backup/backup_reading.h"

#include "core/json/json_reader.h"
#include "core/record_json.h"
#include "core/record_table_reader.h"
#include "core/side_by_side.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace kestrum {

namespace {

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
        m_cuts.clear();
        skipSpace();
        if (m_at >= m_text.size())
            return std::nullopt;
        const size_t start = m_at;
        const char first = m_text[m_at];
        size_t lastCut = start;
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
                } else if (c == ',' && depth == 1 && first == '[' && m_cutEvery > 0 && m_at - lastCut > m_cutEvery) {
                    lastCut = m_at - 1;
                    m_cuts.push_back(lastCut - start);
                }
            }
            if (depth != 0)
                return std::nullopt;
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
    // From now on, value() notes in an array the commas between its
    // elements where it may be cut into pieces of about the given size.
    void cutArraysEvery(size_t bytes) { m_cutEvery = bytes; }
    // Those commas in the last value, as offsets from its start.
    const std::vector<size_t> &cuts() const { return m_cuts; }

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
    std::vector<size_t> m_cuts;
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

// The same with the stretch of each member's value: onMember(name, stretch).
template<typename OnMember>
bool walkObjectValues(MemberWalk &walk, OnMember onMember)
{
    return walkObject(walk, [&walk, &onMember](const QString &name) {
        const std::optional<std::string_view> stretch = walk.value();
        return stretch && onMember(name, *stretch);
    });
}

// The arrays of the tables of the definition in the tables' object, in the
// order of the keys, each with the commas where it may be cut.
struct TableArrays {
    std::vector<std::optional<std::string_view>> arrays;
    std::vector<std::vector<size_t>> cuts;
};

// Finds the arrays in the tables' object at the walk. A table's member
// that a later one of the same name replaces, and any other member, is
// parsed only to know the text is JSON.
bool findTables(MemberWalk &walk, const QStringList &tableKeys, TableArrays &found)
{
    found.arrays.assign(size_t(tableKeys.size()), std::nullopt);
    found.cuts.assign(size_t(tableKeys.size()), {});
    return walkObjectValues(walk, [&](const QString &key, std::string_view value) {
        const qsizetype index = tableKeys.indexOf(key);
        if (index < 0)
            return parseJson(bytesOf(value)).has_value();
        std::optional<std::string_view> &array = found.arrays[size_t(index)];
        if (array && !parseJson(bytesOf(*array)))
            return false;
        array.reset(); // not an array: the table is empty
        if (value.front() != '[')
            return parseJson(bytesOf(value)).has_value();
        array = value;
        found.cuts[size_t(index)] = walk.cuts();
        return true;
    });
}

// Whether the arrays found are JSON, for a tables' object that a later one
// replaces.
bool checkTables(const TableArrays &found)
{
    return std::all_of(found.arrays.begin(), found.arrays.end(), [](const std::optional<std::string_view> &array) {
        return !array || parseJson(bytesOf(*array)).has_value();
    });
}

// What the backup's members hold, as far as the restore reads them. A
// repeated member counts by its last value, as the JSON reader takes it.
struct Members {
    std::optional<Value> format;
    std::optional<Value> settings;
    std::optional<Value> counters;
};

// One piece of a table's array read on its own: its records, and the
// text of the table document that holds them (the elements without the
// brackets), unless that text was put in its place in the table's text.
struct TablePiece {
    std::shared_ptr<RecordTable> table;
    QByteArray text;
    bool placed = false;
};

// Hands the bytes to the reader in pieces of the size a document's file is
// read in; false once the reader finds them damaged.
bool feed(RecordTableReader &reader, std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t size = std::min(bytes.size(), size_t(documentPieceBytes));
        std::memcpy(reader.space(qsizetype(size)), bytes.data(), size);
        if (!reader.take(qsizetype(size)))
            return false;
        bytes.remove_prefix(size);
    }
    return true;
}

// Reads the piece: body is the whole array when bracketed is false, or
// the elements between two cuts, which must hold one at least. The
// piece's text goes to place, when given, if it is exactly as long as the
// body: the table's text then has it where the backup has the body, and
// the piece holds no copy of it. A backup written by this program holds
// every table as the store writes it, so all its pieces fit.
TablePiece readPiece(std::string_view body, bool bracketed, const QString &tableKey, char *place)
{
    if (bracketed && std::all_of(body.begin(), body.end(), isJsonSpace))
        return {};
    RecordTableReader reader(tableKey);
    reader.begin(qint64(body.size()) + (bracketed ? 2 : 0));
    if ((bracketed && !feed(reader, "[")) || !feed(reader, body) || (bracketed && !feed(reader, "]"))
        || !reader.finish())
        return {};
    TablePiece piece{reader.table(), QByteArray()};
    const std::vector<RecordPtr> &records = piece.table->all();
    piece.text.reserve(qsizetype(body.size()));
    if (bracketed)
        appendRecordsJson(piece.text, records, 0, records.size());
    else
        appendTableJson(piece.text, records);
    if (place && piece.text.size() == qsizetype(body.size())) {
        std::memcpy(place, piece.text.constData(), body.size());
        piece.text = QByteArray();
        piece.placed = true;
    }
    return piece;
}

// The table of the pieces, in order (a later record with the same id
// replaces the earlier one in its place, as in one array), and its
// document's text: whole, which holds every piece's text in its place,
// once the brackets and the commas at the cuts are put in, or the only
// piece's text.
std::pair<RecordTable, QByteArray> joinPieces(std::vector<TablePiece> &pieces, QByteArray whole,
                                              const std::vector<size_t> &cuts)
{
    size_t records = 0;
    for (const TablePiece &piece : pieces)
        records += size_t(piece.table->size());
    RecordTable table = std::move(*pieces.front().table);
    table.reserve(int(records));
    for (size_t k = 1; k < pieces.size(); ++k) {
        for (const RecordPtr &record : pieces[k].table->all())
            table.put(record);
    }
    const bool repeated = size_t(table.size()) != records;
    if (pieces.size() == 1 && !repeated)
        return {std::move(table), std::move(pieces.front().text)};
    if (!repeated && std::all_of(pieces.begin(), pieces.end(), [](const TablePiece &piece) { return piece.placed; })) {
        whole.front() = '[';
        for (const size_t cut : cuts)
            whole[qsizetype(cut)] = ',';
        whole.back() = ']';
        return {std::move(table), std::move(whole)};
    }
    // An id again in a later piece (the earlier piece's text holds the
    // record it replaced), or a piece that did not fit: the text is made
    // from the table.
    const qsizetype size = whole.size();
    whole = QByteArray();
    QByteArray text;
    text.reserve(size);
    appendTableJson(text, table.all());
    return {std::move(table), std::move(text)};
}

// Reads the tables' arrays found. They are cut into pieces of about the
// size the walk was told at commas between their elements, and the pieces
// of every table are read at the same time on worker threads (they are
// apart in the text and each reader has its own parser); a large table
// then takes no longer than a small one.
//
// The restore writes every table it reads: the document texts are made
// here too, piece by piece beside the reading, rather than on the UI
// thread after the install.
bool readTables(const TableArrays &found, const QStringList &tableKeys, RecordDatabase &database,
                std::vector<TableText> &texts)
{
    const std::vector<std::optional<std::string_view>> &arrays = found.arrays;
    const std::vector<std::vector<size_t>> &cuts = found.cuts;

    // Per table, its pieces and, when it has several, its text, which the
    // pieces fill in; every piece is one task.
    std::vector<std::vector<TablePiece>> pieces(arrays.size());
    std::vector<QByteArray> wholes(arrays.size());
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i])
            continue;
        const std::string_view array = *arrays[i];
        const QString &key = tableKeys[qsizetype(i)];
        pieces[i].resize(cuts[i].size() + 1);
        if (cuts[i].empty()) {
            tasks.push_back([&pieces, array, key, i] { pieces[i][0] = readPiece(array, false, key, nullptr); });
            continue;
        }
        wholes[i] = QByteArray(qsizetype(array.size()), Qt::Uninitialized);
        char *const whole = wholes[i].data();
        size_t from = 1; // past the opening bracket
        for (size_t k = 0; k <= cuts[i].size(); ++k) {
            const size_t to = k < cuts[i].size() ? cuts[i][k] : array.size() - 1;
            const std::string_view body = array.substr(from, to - from);
            char *const place = whole + from;
            tasks.push_back([&pieces, body, key, place, i, k] { pieces[i][k] = readPiece(body, true, key, place); });
            from = to + 1;
        }
    }
    runSideBySide(tasks);

    std::vector<std::function<void()>> joins;
    std::vector<std::pair<RecordTable, QByteArray>> joined(arrays.size());
    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i])
            continue;
        for (const TablePiece &piece : pieces[i]) {
            if (!piece.table)
                return false;
        }
        joins.push_back([&pieces, &wholes, &joined, &cuts, i] {
            joined[i] = joinPieces(pieces[i], std::move(wholes[i]), cuts[i]);
        });
    }
    runSideBySide(joins);

    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i])
            continue;
        const QString &key = tableKeys[qsizetype(i)];
        RecordTable &table = database.table(key);
        table = std::move(joined[i].first);
        texts.push_back({key, table.revision(), std::move(joined[i].second)});
    }
    return true;
}

bool readMembers(const QByteArray &utf8, const QStringList &tableKeys, Members &members, RecordDatabase &database,
                 std::vector<TableText> &texts, size_t pieceBytes)
{
    MemberWalk walk(std::string_view(utf8.constData(), size_t(utf8.size())));
    walk.cutArraysEvery(pieceBytes);
    // The last "tables" member when it is an object: read at the end, once
    // it is known to be the last; an earlier one is only checked. The walk
    // over it finds the arrays, so the tables are crossed once before they
    // are read.
    std::optional<TableArrays> tables;
    const bool read = walkObject(walk, [&](const QString &key) {
        if (key == QLatin1String("tables")) {
            if (tables && !checkTables(*tables))
                return false;
            tables.reset();
            if (walk.next('{')) {
                TableArrays found;
                if (!findTables(walk, tableKeys, found))
                    return false;
                tables = std::move(found);
                return true;
            }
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
    if (!read || !walk.atEnd())
        return false;
    return !tables || readTables(*tables, tableKeys, database, texts);
}

} // namespace

BackupReading readBackup(const QByteArray &utf8, const QString &format, const QStringList &tableKeys,
                         qsizetype pieceBytes)
{
    BackupReading reading;
    if (!utf8.isValidUtf8()) {
        reading.fault = BackupReading::Fault::notUtf8;
        return reading;
    }
    qsizetype first = 0;
    while (first < utf8.size() && isJsonSpace(utf8[first]))
        ++first;
    if (first == utf8.size() || utf8[first] != '{') {
        // Not an object: at best JSON of another kind.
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
        reading.fault = BackupReading::Fault::notJson;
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
