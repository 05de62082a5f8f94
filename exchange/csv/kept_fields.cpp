#include "exchange/csv/kept_fields.h"

#include "core/record_store.h"
#include "exchange/csv/csv_writer.h"

namespace kestrum {

const QString &KeptFields::of(const Record &record, const Value &stored)
{
    return stored.textView().visit([&](auto view) -> const QString & {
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
const QString &KeptFields::fieldOf(FieldsByText<Char> &fields, std::basic_string_view<Char> text,
                                   const Record &record)
{
    const size_t hash = FieldsByText<Char>::hashOf(text);
    if (const QString *found = fields.find(text, hash))
        return *found;
    QString field;
    CsvWriter::appendText(field, m_store.fieldText(record, m_field));
    return fields.insert(text, hash, std::move(field));
}

} // namespace kestrum
