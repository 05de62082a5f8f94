#include "exchange/csv/table_csv.h"

#include "core/clock.h"
#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

#include <optional>
#include <string>
#include <string_view>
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

// Stored texts and the CSV fields made of them, for texts kept as Latin-1
// (char) or as UTF-16 (char16_t). Open addressed over one flat list of
// places: a reference column meets thousands of distinct texts, each
// looked up in one or two reads.
template <typename Char>
class FieldsByText {
public:
    using Text = std::basic_string_view<Char>;

    static size_t hashOf(Text text) { return std::hash<Text>()(text); }

    // The field made of the text; null when none is yet.
    const QString *find(Text text, size_t hash) const
    {
        const size_t mask = m_places.size() - 1;
        for (size_t place = hash & mask;; place = (place + 1) & mask) {
            const quint32 held = m_places[place];
            if (held == 0)
                return nullptr;
            const Entry &entry = m_entries[held - 1];
            if (entry.hash == hash && Text(m_texts).substr(entry.at, entry.size) == text)
                return &entry.field;
        }
    }

    // Valid until the next insert.
    const QString &insert(Text text, size_t hash, QString field)
    {
        if ((m_entries.size() + 1) * 2 > m_places.size())
            grow();
        m_entries.push_back({hash, m_texts.size(), text.size(), std::move(field)});
        m_texts.append(text);
        place(m_entries.size() - 1);
        return m_entries.back().field;
    }

private:
    struct Entry {
        size_t hash;
        size_t at;
        size_t size;
        QString field;
    };

    void place(size_t entry)
    {
        const size_t mask = m_places.size() - 1;
        size_t place = m_entries[entry].hash & mask;
        while (m_places[place] != 0)
            place = (place + 1) & mask;
        m_places[place] = quint32(entry + 1);
    }

    void grow()
    {
        m_places.assign(m_places.size() * 2, 0);
        for (size_t entry = 0; entry < m_entries.size(); ++entry)
            place(entry);
    }

    std::vector<quint32> m_places = std::vector<quint32>(64, 0);
    std::vector<Entry> m_entries;
    std::basic_string<Char> m_texts;
};

// The CSV field of a column, made once per distinct stored text. The text
// is looked up by its characters as the value keeps them (Latin-1 or
// UTF-16), without making a string of it.
class KeptFields {
public:
    KeptFields(RecordStore &store, const FieldDefinition &field) : m_store(store), m_field(field) {}

    // Valid until the next call.
    const QString &of(const Record &record, const Value &stored)
    {
        return stored.textView().visit([&](auto view) -> const QString & {
            if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
                return fieldOf(m_latin1, std::string_view(view.data(), size_t(view.size())), record);
            } else if constexpr (std::is_same_v<decltype(view), QStringView>) {
                return fieldOf(m_utf16, std::u16string_view(view.utf16(), size_t(view.size())), record);
            } else {
                const QString utf16 = view.toString();
                return fieldOf(m_utf16, std::u16string_view(QStringView(utf16).utf16(), size_t(utf16.size())),
                               record);
            }
        });
    }

private:
    template <typename Char>
    const QString &fieldOf(FieldsByText<Char> &fields, std::basic_string_view<Char> text, const Record &record)
    {
        const size_t hash = FieldsByText<Char>::hashOf(text);
        if (const QString *found = fields.find(text, hash))
            return *found;
        QString field;
        CsvWriter::appendText(field, m_store.fieldText(record, m_field));
        return fields.insert(text, hash, std::move(field));
    }

    RecordStore &m_store;
    const FieldDefinition &m_field;
    FieldsByText<char> m_latin1;
    FieldsByText<char16_t> m_utf16;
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
        m_shared = values.isEmpty() ? nullptr : &(*values.begin()).first;
        const Value *first = values.isEmpty() ? nullptr : &(*values.begin()).second;
        for (size_t k = 0; k < m_places.size(); ++k)
            m_places[k] = m_indexes[k] < 0 ? nullptr : first + m_indexes[k];
        return m_places;
    }

private:
    // The names are those of the last record, in the same order: most
    // often the very same strings, compared without reading them.
    bool sameNames(const ValueMap &values)
    {
        if (size_t(values.size()) != m_names.size() || m_names.empty())
            return false;
        // Records read from one document share one list of names.
        const QString *names = &(*values.begin()).first;
        if (names == m_shared)
            return true;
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
    // The list m_names was taken from (the records are alive while the
    // export runs, so it is not reused for another).
    const QString *m_shared = nullptr;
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
