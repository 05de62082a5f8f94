// The CSV fields of one column whose text follows from the stored text
// alone (a date, a choice, a reference), each made once per export.
#pragma once

#include "core/definition/field_definition.h"
#include "core/record.h"
#include "core/containers/fields_by_text.h"

namespace kestrum {

class RecordStore;

// The CSV field of a column, made once per distinct stored text. The text
// is looked up by its characters as the value keeps them (Latin-1 or
// UTF-16), without making a string of it.
class KeptFields {
public:
    // rows: how many records the export writes.
    KeptFields(RecordStore &store, const FieldDefinition &field, size_t rows)
        : m_store(store), m_field(field), m_rows(rows), m_titlesDue(field.type == FieldType::ref)
    {
    }

    // The field for the record's stored text (a text value); valid until
    // the next call.
    QStringView of(const Record &record, const Value &stored);

private:
    template <typename Char>
    QStringView fieldOf(FieldsByText<Char> &fields, std::basic_string_view<Char> text, const Record &record);
    void keepTitles();

    RecordStore &m_store;
    const FieldDefinition &m_field;
    size_t m_rows;
    bool m_titlesDue;
    FieldsByText<char> m_latin1;
    FieldsByText<char16_t> m_utf16;
};

} // namespace kestrum
