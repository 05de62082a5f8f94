#include "exchange/csv/table_csv.h"

#include "core/clock.h"
#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"
#include "exchange/csv/kept_fields.h"
#include "exchange/csv/member_places.h"

#include <optional>
#include <vector>

namespace kestrum {

namespace {

bool isNumberField(FieldType type)
{
    return type == FieldType::number || type == FieldType::money || type == FieldType::percent;
}

// Field types whose text follows from the stored text alone while the
// export runs (a date, a choice, the title of the record a reference
// names): thousands of records share a customer, a day or a status, and
// each field is made once per export.
bool textFollowsStoredText(FieldType type)
{
    return type == FieldType::date || type == FieldType::choice || type == FieldType::ref;
}

// Field types whose stored text is the text shown.
bool showsStoredText(FieldType type)
{
    return type == FieldType::text || type == FieldType::multiline || type == FieldType::phone
        || type == FieldType::email;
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

namespace {

// The header line, then one line per record.
void writeTable(CsvText &out, RecordStore &store, const TableDefinition &table, const QStringList &headers,
                const std::vector<RecordPtr> &records)
{
    RecordDatabase &database = store.database();
    const QString numberKey = QStringLiteral("number");
    out.put(u'\uFEFF');
    bool first = true;
    const auto next = [&] {
        if (!first)
            out.put(u',');
        first = false;
    };
    for (const QString &header : headers) {
        next();
        CsvWriter::appendText(out, header);
    }
    out.put(u'\n');

    // The record number first, then the fields.
    QStringList keys{numberKey};
    std::vector<std::optional<KeptFields>> keptFields(table.fields.size());
    // A field keyed "number" shows the record number, whatever its type.
    std::vector<bool> numberKeyed(table.fields.size());
    for (size_t f = 0; f < table.fields.size(); ++f) {
        const FieldDefinition &field = table.fields[f];
        keys << field.key;
        numberKeyed[f] = field.key == numberKey;
        if (textFollowsStoredText(field.type))
            keptFields[f].emplace(store, field, records.size());
    }
    MemberPlaces places(keys);

    for (const RecordPtr &record : records) {
        const Record &row = *record;
        const std::vector<const Value *> &stored = places.of(row);
        first = true;
        if (table.numberPrefix) {
            next();
            if (const Value *number = stored[0]; number && number->isText())
                CsvWriter::appendText(out, number->textView());
            else
                CsvWriter::appendText(out, recordText(row, numberKey));
        }
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const FieldDefinition &field = table.fields[f];
            const Value *value = stored[f + 1];
            next();
            if (isNumberField(field.type)) {
                CsvWriter::appendCell(out, Value(value && value->isNumber() ? value->toDouble()
                                                                            : row.numberValue(field.key)));
            } else if (numberKeyed[f] || !value || !value->isText()) {
                CsvWriter::appendText(out, store.fieldText(row, field));
            } else if (keptFields[f]) {
                out.put(keptFields[f]->of(row, *value));
            } else if (showsStoredText(field.type)) {
                CsvWriter::appendText(out, value->textView());
            } else {
                CsvWriter::appendText(out, store.fieldText(row, field));
            }
        }
        for (const ComputedValue &computed : table.computedValues) {
            next();
            const Value value = computed.compute ? computed.compute(row, database) : Value();
            if (value.isDate())
                CsvWriter::appendText(out, isoDate(value.toDateTime()));
            else
                CsvWriter::appendCell(out, value);
        }
        out.put(u'\n');
    }
}

} // namespace

QString tableCsv(RecordStore &store, const TableDefinition &table)
{
    // Every computed cell of the export speaks of the same today.
    const TodayScope today;
    const std::vector<RecordPtr> records = store.database().records(table.key);

    // The text is written cell by cell as csvText would write the rows,
    // without holding every row's values first.
    const QStringList headers = tableCsvHeaders(table);
    QString text;
    text.reserve(qsizetype(records.size() + 1) * qsizetype(headers.size()) * 12 + 16);
    {
        CsvText out(text);
        writeTable(out, store, table, headers, records);
    }
    return text;
}

} // namespace kestrum
