#include "exchange/csv/kept_fields.h"

#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

#include <string>

namespace kestrum {

QStringView KeptFields::of(const Record &record, const Value &stored)
{
    if (m_titlesDue) {
        m_titlesDue = false;
        keepTitles();
    }
    return stored.textView().visit([&](auto view) -> QStringView {
        if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
            return fieldOf(m_latin1, std::string_view(view.data(), size_t(view.size())), record);
        } else if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return fieldOf(m_utf16, std::u16string_view(view.utf16(), size_t(view.size())), record);
        } else {
            const QString utf16 = view.toString();
            return fieldOf(m_utf16, std::u16string_view(QStringView(utf16).utf16(), size_t(utf16.size())), record);
        }
    });
}

template <typename Char>
QStringView KeptFields::fieldOf(FieldsByText<Char> &fields, std::basic_string_view<Char> text, const Record &record)
{
    const size_t hash = FieldsByText<Char>::hashOf(text);
    if (const std::optional<QStringView> found = fields.find(text, hash))
        return *found;
    return fields.insert(text, hash,
                         [&](QString &out) { CsvWriter::appendText(out, m_store.fieldText(record, m_field)); });
}

// A reference column that names about as many records as its table holds
// (the customer of every account) takes every title in one pass over that
// table, in the order its records are kept, rather than looking each one up
// by its id. Each title is kept under the id as a value keeps it (Latin-1
// when it can be); any other text is looked up as before.
void KeptFields::keepTitles()
{
    if (!m_field.refTable)
        return;
    const RecordTable &targets = m_store.database().table(*m_field.refTable);
    if (size_t(targets.size()) > m_rows)
        return;
    std::string latin1;
    for (const RecordPtr &target : targets.all()) {
        const QStringView id(target->id);
        if (id.isEmpty())
            continue;
        const auto title = [&](QString &out) {
            CsvWriter::appendText(out, m_store.referenceText(m_field, target.get()));
        };
        latin1.clear();
        for (const QChar c : id) {
            if (c.unicode() > 0xFF)
                break;
            latin1.push_back(char(c.unicode()));
        }
        if (qsizetype(latin1.size()) == id.size()) {
            const size_t hash = FieldsByText<char>::hashOf(latin1);
            if (!m_latin1.find(latin1, hash))
                m_latin1.insert(latin1, hash, title);
        } else {
            const std::u16string_view text(id.utf16(), size_t(id.size()));
            const size_t hash = FieldsByText<char16_t>::hashOf(text);
            if (!m_utf16.find(text, hash))
                m_utf16.insert(text, hash, title);
        }
    }
}

} // namespace kestrum
