#include "exchange/backup/backup_reading.h"

#include "core/json/json_reader.h"
#include "exchange/backup/backup_tables_reading.h"
#include "exchange/backup/member_walk.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace kestrum {

namespace {

// What the backup's members hold, as far as the restore reads them. A
// repeated member counts by its last value, as the JSON reader takes it.
struct Members {
    std::optional<Value> format;
    std::optional<Value> settings;
    std::optional<Value> counters;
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
