#include "exchange/backup/backup_reading.h"

#include "core/json/json_reader.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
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

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isJsonSpace(m_text[m_at]))
            ++m_at;
    }
    // Past a string and its closing quote; false when none starts here or
    // it does not end.
    bool skipString()
    {
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return false;
        for (size_t at = m_at + 1; at < m_text.size(); ++at) {
            if (m_text[at] == '\\') {
                ++at;
            } else if (m_text[at] == '"') {
                m_at = at + 1;
                return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

QByteArray bytesOf(std::string_view stretch)
{
    return QByteArray::fromRawData(stretch.data(), qsizetype(stretch.size()));
}

// Calls onMember(name, stretch) for every member of the object at the walk,
// in order; false when the punctuation around the members is not JSON's or
// onMember refuses a member.
template<typename OnMember>
bool walkObject(MemberWalk &walk, OnMember onMember)
{
    if (!walk.take('{'))
        return false;
    if (walk.take('}'))
        return true;
    do {
        const std::optional<QString> name = walk.name();
        if (!name || !walk.take(':'))
            return false;
        const std::optional<std::string_view> stretch = walk.value();
        if (!stretch || !onMember(*name, *stretch))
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

// The tables' object: every table of the definition is read from its
// array, the tables at the same time on worker threads (they are apart in
// the text and each reader has its own parser); any other member, and a
// table's member that a later one of the same name replaces, is parsed
// only to know the text is JSON.
bool readTables(std::string_view stretch, const QStringList &tableKeys, RecordDatabase &database)
{
    MemberWalk walk(stretch);
    std::vector<std::optional<std::string_view>> arrays(size_t(tableKeys.size()));
    const bool walked = walkObject(walk, [&](const QString &key, std::string_view value) {
        const qsizetype index = tableKeys.indexOf(key);
        if (index >= 0 && arrays[size_t(index)] && !parseJson(bytesOf(*arrays[size_t(index)])))
            return false;
        if (index >= 0 && value.front() == '[') {
            arrays[size_t(index)] = value;
            return true;
        }
        if (index >= 0)
            arrays[size_t(index)].reset(); // not an array: the table is empty
        return parseJson(bytesOf(value)).has_value();
    });
    if (!walked || !walk.atEnd())
        return false;

    std::vector<std::shared_ptr<RecordTable>> tables(arrays.size());
    std::vector<QFuture<void>> others;
    std::optional<size_t> here;
    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i])
            continue;
        const auto read = [&tables, &arrays, &tableKeys, i] {
            tables[i] = readRecordTable(bytesOf(*arrays[i]), tableKeys[qsizetype(i)]);
        };
        if (here)
            others.push_back(QtConcurrent::run(read));
        else
            here = i;
    }
    if (here)
        tables[*here] = readRecordTable(bytesOf(*arrays[*here]), tableKeys[qsizetype(*here)]);
    for (QFuture<void> &other : others)
        other.waitForFinished();

    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i])
            continue;
        if (!tables[i])
            return false;
        database.table(tableKeys[qsizetype(i)]) = std::move(*tables[i]);
    }
    return true;
}

bool readMembers(const QByteArray &utf8, const QStringList &tableKeys, Members &members, RecordDatabase &database)
{
    MemberWalk walk(std::string_view(utf8.constData(), size_t(utf8.size())));
    std::optional<std::string_view> tables;
    bool tablesIsObject = false;
    const bool read = walkObject(walk, [&](const QString &key, std::string_view stretch) {
        if (key == QLatin1String("tables")) {
            // Read last, once the last "tables" member is known; an earlier
            // one is only checked.
            if (tables && !(tablesIsObject ? readTables(*tables, {}, database) : parseJson(bytesOf(*tables)).has_value()))
                return false;
            tables = stretch;
            tablesIsObject = stretch.front() == '{';
            return true;
        }
        std::optional<Value> value = parseJson(bytesOf(stretch));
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
    if (!tables)
        return true;
    if (!tablesIsObject)
        return parseJson(bytesOf(*tables)).has_value();
    return readTables(*tables, tableKeys, database);
}

} // namespace

BackupReading readBackup(const QByteArray &utf8, const QString &format, const QStringList &tableKeys)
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
    if (!readMembers(utf8, tableKeys, members, database)) {
        reading.fault = BackupReading::Fault::notJson;
        reading.database = RecordDatabase();
        return reading;
    }
    if (!members.format || !members.format->isText() || members.format->text() != format) {
        reading.fault = BackupReading::Fault::notBackup;
        reading.database = RecordDatabase();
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
                return reading;
            }
            // Member names are unique after parsing: each counter is new.
            database.counters.emplace_back(key, *counter);
        }
    }

    return reading;
}

} // namespace kestrum
