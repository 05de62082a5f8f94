#include "exchange/csv/table_csv.h"

#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

namespace kestrum {

namespace {

bool isNumberField(FieldType type)
{
    return type == FieldType::number || type == FieldType::money || type == FieldType::percent;
}

} // namespace

QStringList tableCsvHeaders(const TableDefinition &table)
{
    QStringList headers;
    if (table.numberPrefix)
        headers << QStringLiteral("Number");
    for (const FieldDefinition &field : table.fields)
        headers << field.label;
    for (const ComputedValue &computed : table.computedValues)
        headers << computed.label;
    return headers;
}

QString tableCsv(RecordStore &store, const TableDefinition &table)
{
    RecordDatabase &database = store.database();
    const std::vector<RecordPtr> records = database.records(table.key);
    const QString numberKey = QStringLiteral("number");
    const size_t width = (table.numberPrefix ? 1 : 0) + table.fields.size() + table.computedValues.size();

    std::vector<ValueList> rows;
    rows.reserve(records.size());
    for (const RecordPtr &record : records) {
        ValueList row;
        row.reserve(width);
        if (table.numberPrefix)
            row.emplace_back(recordText(*record, numberKey));
        for (const FieldDefinition &field : table.fields) {
            if (isNumberField(field.type))
                row.emplace_back(record->numberValue(field.key));
            else
                row.emplace_back(store.fieldText(*record, field.key));
        }
        for (const ComputedValue &computed : table.computedValues) {
            Value value = computed.compute ? computed.compute(*record, database) : Value();
            if (value.isDate())
                value = Value(isoDate(value.toDateTime()));
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return csvText(tableCsvHeaders(table), rows);
}

} // namespace kestrum
