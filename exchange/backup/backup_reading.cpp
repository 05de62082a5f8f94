#include "exchange/backup/backup_reading.h"

#include "core/json.h"

#include <cmath>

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

void readTable(const Value &array, const QString &tableKey, RecordTable &table)
{
    static const QString idKey = QStringLiteral("id");
    static const QString nullId = QStringLiteral("null");
    if (!array.isList())
        return;
    const ValueList &elements = array.list();
    table.reserve(int(elements.size()));
    for (const Value &element : elements) {
        if (!element.isMap())
            continue; // numbers, texts and arrays among the records are skipped
        const ValueMap &members = element.map();
        auto record = std::make_shared<Record>();
        record->table = tableKey;
        record->id = nullId;
        record->values.reserve(members.size());
        for (const auto &[key, value] : members) {
            if (key == idKey) {
                if (!value.isNone())
                    record->id = value.textForm();
                continue;
            }
            // Member names are unique after parsing, so no look-up is needed.
            record->values.append(key, value);
        }
        // A later record with the same id replaces the earlier one in place.
        table.put(std::move(record));
    }
}

} // namespace

BackupReading readBackup(const QByteArray &utf8, const QString &format, const QStringList &tableKeys)
{
    BackupReading reading;
    if (!utf8.isValidUtf8()) {
        reading.fault = BackupReading::Fault::notUtf8;
        return reading;
    }
    const std::optional<Value> parsed = parseJson(utf8);
    if (!parsed) {
        reading.fault = BackupReading::Fault::notJson;
        return reading;
    }
    const Value *formatMember = parsed->isMap() ? parsed->map().find(QStringLiteral("format")) : nullptr;
    if (!formatMember || !formatMember->isText() || formatMember->text() != format) {
        reading.fault = BackupReading::Fault::notBackup;
        return reading;
    }
    const ValueMap &backup = parsed->map();
    RecordDatabase &database = reading.database;

    if (const Value *settings = backup.find(QStringLiteral("settings")); settings && settings->isMap())
        database.settings = settings->map();

    if (const Value *counters = backup.find(QStringLiteral("counters")); counters && counters->isMap()) {
        for (const auto &[key, value] : counters->map()) {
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

    const Value *tables = backup.find(QStringLiteral("tables"));
    const ValueMap noTables;
    const ValueMap &tableMembers = tables && tables->isMap() ? tables->map() : noTables;
    for (const QString &key : tableKeys) {
        RecordTable &table = database.table(key);
        if (const Value *array = tableMembers.find(key))
            readTable(*array, key, table);
    }
    return reading;
}

} // namespace kestrum
