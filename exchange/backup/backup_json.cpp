#include "exchange/backup/backup_json.h"

#include "core/json/json_writer.h"
#include "core/record.h"
#include "core/record_json.h"
#include "core/record_store.h"

namespace kestrum {

namespace {

void appendKey(QByteArray &out, const QString &key)
{
    appendJson(out, Value(key));
    out.append(':');
}

qsizetype approximateRecordBytes(RecordDatabase &database, const AppDefinition &definition)
{
    // Records of the installment tables write 150 to 250 bytes each; one
    // allocation up front saves the copies of a growing buffer.
    qsizetype count = 0;
    for (const TableDefinition &table : definition.tables)
        count += database.table(table.key).size();
    return count * 200 + 4096;
}

} // namespace

QString backupFormat(const AppDefinition &definition)
{
    return QStringLiteral("tolvern-") + definition.productKey + QStringLiteral("-backup");
}

QString backupFileName(const AppDefinition &definition, const QDate &day)
{
    return definition.productKey + QStringLiteral("-backup-") + isoDate(day) + QStringLiteral(".json");
}

QByteArray backupJson(RecordStore &store)
{
    const AppDefinition &definition = store.appDefinition();
    RecordDatabase &database = store.database();

    QByteArray out;
    out.reserve(approximateRecordBytes(database, definition));
    out.append('{');
    appendKey(out, QStringLiteral("format"));
    appendJson(out, Value(backupFormat(definition)));
    out.append(',');
    appendKey(out, QStringLiteral("version"));
    appendJson(out, Value(1));
    out.append(',');
    appendKey(out, QStringLiteral("settings"));
    appendJson(out, Value(database.settings));
    out.append(',');

    // The counters as the store writes them: an object of whole numbers in
    // the order they were first drawn.
    appendKey(out, QStringLiteral("counters"));
    out.append('{');
    bool first = true;
    for (const auto &[key, value] : database.counters) {
        if (!first)
            out.append(',');
        first = false;
        appendKey(out, key);
        appendJson(out, Value(value));
    }
    out.append("},", 2);

    appendKey(out, QStringLiteral("tables"));
    out.append('{');
    first = true;
    for (const TableDefinition &table : definition.tables) {
        if (!first)
            out.append(',');
        first = false;
        appendKey(out, table.key);
        // A table the database has not made yet is an empty array.
        appendTableJson(out, database.table(table.key).all());
    }
    out.append("}}", 2);
    return out;
}

} // namespace kestrum
