#include "exchange/csv/table_csv.h"

#include "core/clock.h"
#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

#include <QHash>

namespace kestrum {

namespace {

bool isNumberField(FieldType type)
{
    return type == FieldType::number || type == FieldType::money || type == FieldType::percent;
}

// Field types whose text follows from the stored text alone while the
// export runs (a date, a choice, the title of the record a reference
// names): thousands of records share a customer, a day or a status, and
// each text is made once per export.
bool textFollowsStoredText(FieldType type)
{
    return type == FieldType::date || type == FieldType::choice || type == FieldType::ref;
}

// The field's text for the record, made once per distinct stored text.
class FieldTexts {
public:
    FieldTexts(RecordStore &store, const FieldDefinition &field)
        : m_store(store), m_field(field), m_kept(textFollowsStoredText(field.type))
    {
    }

    QString of(const Record &record)
    {
        const Value *stored = m_kept ? record.values.find(m_field.key) : nullptr;
        if (!stored || !stored->isText())
            return m_store.fieldText(record, m_field);
        const QString key = stored->text();
        const auto found = m_texts.constFind(key);
        if (found != m_texts.cend())
            return *found;
        return *m_texts.insert(key, m_store.fieldText(record, m_field));
    }

private:
    RecordStore &m_store;
    const FieldDefinition &m_field;
    bool m_kept;
    QHash<QString, QString> m_texts;
};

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
    // Every computed cell of the export speaks of the same today.
    const TodayScope today;
    RecordDatabase &database = store.database();
    const std::vector<RecordPtr> records = database.records(table.key);
    const QString numberKey = QStringLiteral("number");

    // The text is written cell by cell as csvText would write the rows,
    // without holding every row's values first.
    QString out;
    out.reserve(qsizetype(records.size() + 1) * qsizetype(tableCsvHeaders(table).size()) * 12 + 16);
    out.append(QChar(0xFEFF));
    bool first = true;
    const auto next = [&] {
        if (!first)
            out.append(QLatin1Char(','));
        first = false;
    };
    for (const QString &header : tableCsvHeaders(table)) {
        next();
        CsvWriter::appendText(out, header);
    }
    out.append(QLatin1Char('\n'));

    std::vector<FieldTexts> fieldTexts;
    fieldTexts.reserve(table.fields.size());
    for (const FieldDefinition &field : table.fields)
        fieldTexts.emplace_back(store, field);

    for (const RecordPtr &record : records) {
        first = true;
        if (table.numberPrefix) {
            next();
            CsvWriter::appendText(out, recordText(*record, numberKey));
        }
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const FieldDefinition &field = table.fields[f];
            next();
            if (isNumberField(field.type))
                CsvWriter::appendCell(out, Value(record->numberValue(field.key)));
            else
                CsvWriter::appendText(out, fieldTexts[f].of(*record));
        }
        for (const ComputedValue &computed : table.computedValues) {
            next();
            const Value value = computed.compute ? computed.compute(*record, database) : Value();
            if (value.isDate())
                CsvWriter::appendText(out, isoDate(value.toDateTime()));
            else
                CsvWriter::appendCell(out, value);
        }
        out.append(QLatin1Char('\n'));
    }
    return out;
}

} // namespace kestrum
