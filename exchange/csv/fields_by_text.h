// A table from stored texts to the CSV fields made of them, for an export
// that meets the same few texts (or the same thousands of names) row after
// row.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// Stored texts and the CSV fields made of them, for texts kept as Latin-1
// (char) or as UTF-16 (char16_t). Open addressed over one flat list of
// places: a reference column meets thousands of distinct texts, each
// looked up in one or two reads. The texts, and the fields, stand one
// after another in one string each rather than in a string apiece.
template <typename Char>
class FieldsByText {
public:
    using Text = std::basic_string_view<Char>;

    static size_t hashOf(Text text) { return std::hash<Text>()(text); }

    // The field made of the text; nothing when none is yet. Valid until
    // the next insert.
    std::optional<QStringView> find(Text text, size_t hash) const
    {
        const size_t mask = m_places.size() - 1;
        for (size_t place = hash & mask;; place = (place + 1) & mask) {
            const quint32 held = m_places[place];
            if (held == 0)
                return std::nullopt;
            const Entry &entry = m_entries[held - 1];
            if (entry.hash == hash && Text(m_texts).substr(entry.at, entry.size) == text)
                return fieldOf(entry);
        }
    }

    // Keeps the field that write(fields) appends to the fields; valid until
    // the next insert.
    template <typename Write>
    QStringView insert(Text text, size_t hash, Write &&write)
    {
        if ((m_entries.size() + 1) * 2 > m_places.size())
            grow();
        const qsizetype fieldAt = m_fields.size();
        write(m_fields);
        m_entries.push_back({hash, m_texts.size(), text.size(), fieldAt, m_fields.size() - fieldAt});
        m_texts.append(text);
        place(m_entries.size() - 1);
        return fieldOf(m_entries.back());
    }

private:
    struct Entry {
        size_t hash;
        size_t at;
        size_t size;
        qsizetype fieldAt;
        qsizetype fieldSize;
    };

    QStringView fieldOf(const Entry &entry) const { return QStringView(m_fields).sliced(entry.fieldAt, entry.fieldSize); }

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
    QString m_fields;
};

} // namespace kestrum
