#include "exchange/import/import_rows.h"

#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/import/date_parser.h"
#include "exchange/import/import_number.h"
#include "exchange/import/match_key.h"

#include <QHash>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace kestrum {

namespace {

// Rows converted between two looks at the event loop, so the window keeps
// painting through a large import.
constexpr size_t rowsPerSlice = 4096;

const QString numberKey = QStringLiteral("number");

bool isTrueWord(const QString &lower)
{
    return lower == QLatin1String("yes") || lower == QLatin1String("true") || lower == QLatin1String("1")
        || lower == QLatin1String("y");
}

// Lower-cased titles of the referenced table to the id of the first record
// with that title, built once per import instead of scanning per row.
using TitleIndex = QHash<QString, QString>;

TitleIndex titleIndex(RecordStore &store, const QString &tableKey)
{
    TitleIndex index;
    const auto &records = store.database().table(tableKey).all();
    index.reserve(qsizetype(records.size()));
    for (const RecordPtr &record : records) {
        const QString title = lowerCased(store.recordTitle(record));
        if (!index.contains(title)) // the first in table order wins
            index.insert(title, record->id);
    }
    return index;
}

// Whether the field's text form (recordText) is empty, without making it:
// only nothing and an empty text have an empty text form.
bool hasEmptyText(const Record &record, const QString &key)
{
    const Value *value = record.values.find(key);
    if (!value || value->isNone())
        return true;
    if (value->isText())
        return value->textView().isEmpty();
    return value->isDate() && value->textForm().isEmpty();
}

} // namespace

std::vector<std::optional<QString>> pairColumns(const TableDefinition &table, const QStringList &headers)
{
    QStringList headerMatchKeys;
    headerMatchKeys.reserve(headers.size());
    for (const QString &header : headers)
        headerMatchKeys.append(normaliseMatchKey(header));

    std::vector<std::optional<QString>> columns;
    columns.reserve(table.fields.size());
    for (const FieldDefinition &field : table.fields) {
        const QString byLabel = normaliseMatchKey(field.label);
        const QString byKey = normaliseMatchKey(field.key);
        std::optional<QString> column;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            if (headerMatchKeys.at(i) == byLabel || headerMatchKeys.at(i) == byKey) {
                column = headers.at(i);
                break;
            }
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

QCoro::Task<ImportResult> importRows(RecordStore &store, const TableDefinition &table, ImportTable importTable)
{
    const std::vector<std::optional<QString>> columns = pairColumns(table, importTable.headers);
    const size_t fieldCount = table.fields.size();

    std::vector<std::optional<TitleIndex>> references(fieldCount);
    for (size_t f = 0; f < fieldCount; ++f) {
        const FieldDefinition &field = table.fields[f];
        if (columns[f] && field.type == FieldType::ref && field.refTable)
            references[f] = titleIndex(store, *field.refTable);
    }

    // Rows are converted first, looking at the event loop now and then;
    // the records go into the database together afterwards, so nothing
    // that runs in between sees half an import.
    const DateParser dates;
    const QString skipped = kestrum::tr(QStringLiteral("Skipped a row with a missing required value."));
    ImportResult result;
    const Record defaults = store.newRecord(table);
    std::vector<Record> made;
    made.reserve(importTable.rows.size());
    for (size_t r = 0; r < importTable.rows.size(); ++r) {
        if (r > 0 && r % rowsPerSlice == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const ImportRow &row = importTable.rows[r];
        // Each row starts from the table's defaults, made once: "today"
        // and the first choices do not change between rows, and working
        // them out per row would cost most of a large import.
        Record record(table.key, store.database().newId());
        record.values.reserve(int(fieldCount) + 1); // every field and the number, without regrowing
        for (const auto &[key, value] : defaults.values)
            record.values.set(key, value);
        for (size_t f = 0; f < fieldCount; ++f) {
            if (!columns[f])
                continue;
            const QString cell = trimmed(row.valueOf(*columns[f]));
            if (cell.isEmpty())
                continue;
            const FieldDefinition &field = table.fields[f];
            switch (field.type) {
            case FieldType::number:
            case FieldType::money:
            case FieldType::percent: {
                const double number = parseImportNumber(cell);
                record.values.set(field.key, std::isnan(number) ? Value(qint64(0)) : Value(number));
                break;
            }
            case FieldType::date:
                if (const std::optional<QDate> date = dates.parse(cell))
                    record.values.set(field.key, Value(isoDate(*date)));
                break;
            case FieldType::ref: {
                const TitleIndex &index = *references[f];
                const auto found = index.constFind(lowerCased(cell));
                if (found != index.constEnd())
                    record.values.set(field.key, Value(*found));
                break;
            }
            case FieldType::toggle:
                record.values.set(field.key, Value(isTrueWord(lowerCased(cell))));
                break;
            case FieldType::text:
            case FieldType::multiline:
            case FieldType::phone:
            case FieldType::email:
            case FieldType::choice:
                record.values.set(field.key, Value(cell));
                break;
            }
        }

        bool missing = false;
        for (const FieldDefinition &field : table.fields) {
            if (field.required && hasEmptyText(record, field.key)) {
                missing = true;
                break;
            }
        }
        if (missing) {
            result.messages.append(skipped);
            continue;
        }
        made.push_back(std::move(record));
    }
    importTable = ImportTable(); // the cells are not needed any more

    // The rows go in as one change: should writing them fail, none stays.
    PendingChange change(store);
    RecordDatabase &database = store.database();
    RecordTable &records = database.table(table.key);
    records.reserve(records.size() + int(made.size()));
    for (Record &record : made) {
        if (table.numberPrefix)
            record.values.set(numberKey, Value(database.nextNumber(table.key, *table.numberPrefix)));
        database.put(std::make_shared<Record>(std::move(record)));
        ++result.created;
    }
    made.clear();

    co_await store.persistChange(change);
    co_return result;
}

} // namespace kestrum
