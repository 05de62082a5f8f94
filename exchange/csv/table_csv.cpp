#include "exchange/csv/table_csv.h"

#include "core/clock.h"
#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Hashes the characters of a stored text as they are kept.
struct KeptCharactersHash {
    using is_transparent = void;
    size_t operator()(std::string_view latin1) const { return std::hash<std::string_view>()(latin1); }
    size_t operator()(std::u16string_view utf16) const { return std::hash<std::u16string_view>()(utf16); }
};

// The CSV field of a column, made once per distinct stored text. The text
// is looked up by its characters as the value keeps them (Latin-1 or
// UTF-16), without making a string of it.
class KeptFields {
public:
    KeptFields(RecordStore &store, const FieldDefinition &field) : m_store(store), m_field(field) {}

    const QString &of(const Record &record, const Value &stored)
    {
        return stored.textView().visit([&](auto view) -> const QString & {
            if constexpr (std::is_same_v<decltype(view), QLatin1StringView>)
                return fieldOf(m_latin1, std::string_view(view.data(), size_t(view.size())), record);
            else if constexpr (std::is_same_v<decltype(view), QStringView>)
                return fieldOf(m_utf16, std::u16string_view(view.utf16(), size_t(view.size())), record);
            else {
                const QString utf16 = view.toString();
                return fieldOf(m_utf16, std::u16string_view(QStringView(utf16).utf16(), size_t(utf16.size())), record);
            }
        });
    }

private:
    template <typename Fields, typename Key>
    const QString &fieldOf(Fields &fields, Key key, const Record &record)
    {
        auto found = fields.find(key);
        if (found == fields.end()) {
            QString field;
            CsvWriter::appendText(field, m_store.fieldText(record, m_field));
            found = fields.emplace(key, std::move(field)).first;
        }
        return found->second;
    }

    RecordStore &m_store;
    const FieldDefinition &m_field;
    std::unordered_map<std::string, QString, KeptCharactersHash, std::equal_to<>> m_latin1;
    std::unordered_map<std::u16string, QString, KeptCharactersHash, std::equal_to<>> m_utf16;
};

// Where each wanted member stands in a record's values. The records of a
// table mostly hold the same member names in the same order, so the
// places are found once per list of names rather than by name for every
// cell.
class MemberPlaces {
public:
    explicit MemberPlaces(QStringList keys)
        : m_keys(std::move(keys)), m_indexes(size_t(m_keys.size()), -1), m_places(size_t(m_keys.size()))
    {
    }

    // The record's values of the wanted members, in their order; null
    // where a member is missing. Valid while the record is unchanged.
    const std::vector<const Value *> &of(const Record &record)
    {
        const ValueMap &values = record.values;
        if (!sameNames(values)) {
            m_names.clear();
            for (const auto &member : values)
                m_names.push_back(member.first);
            for (qsizetype k = 0; k < m_keys.size(); ++k) {
                const Value *found = values.find(m_keys[k]);
                m_indexes[size_t(k)] = found ? int(found - &(*values.begin()).second) : -1;
            }
        }
        const Value *first = values.isEmpty() ? nullptr : &(*values.begin()).second;
        for (size_t k = 0; k < m_places.size(); ++k)
            m_places[k] = m_indexes[k] < 0 ? nullptr : first + m_indexes[k];
        return m_places;
    }

private:
    // The names are those of the last record, in the same order: most
    // often the very same strings, compared without reading them.
    bool sameNames(const ValueMap &values) const
    {
        if (size_t(values.size()) != m_names.size() || m_names.empty())
            return false;
        size_t i = 0;
        for (const auto &member : values) {
            const QString &name = m_names[i++];
            if (member.first.size() != name.size()
                || (member.first.constData() != name.constData() && member.first != name))
                return false;
        }
        return true;
    }

    QStringList m_keys;
    std::vector<int> m_indexes;
    std::vector<const Value *> m_places;
    std::vector<QString> m_names;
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
    const QStringList headers = tableCsvHeaders(table);

    // The text is written cell by cell as csvText would write the rows,
    // without holding every row's values first.
    QString out;
    out.reserve(qsizetype(records.size() + 1) * qsizetype(headers.size()) * 12 + 16);
    out.append(QChar(0xFEFF));
    bool first = true;
    const auto next = [&] {
        if (!first)
            out.append(QLatin1Char(','));
        first = false;
    };
    for (const QString &header : headers) {
        next();
        CsvWriter::appendText(out, header);
    }
    out.append(QLatin1Char('\n'));

    // The record number first, then the fields.
    QStringList keys{numberKey};
    std::vector<std::optional<KeptFields>> keptFields(table.fields.size());
    for (size_t f = 0; f < table.fields.size(); ++f) {
        const FieldDefinition &field = table.fields[f];
        keys << field.key;
        if (textFollowsStoredText(field.type))
            keptFields[f].emplace(store, field);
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
            } else if (field.key == numberKey || !value || !value->isText()) {
                CsvWriter::appendText(out, store.fieldText(row, field));
            } else if (keptFields[f]) {
                out.append(keptFields[f]->of(row, *value));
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
        out.append(QLatin1Char('\n'));
    }
    return out;
}

} // namespace kestrum
