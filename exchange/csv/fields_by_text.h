// A table from stored texts to the CSV fields made of them, for an export
// that meets the same few texts (or the same thousands of names) row after
// row.
#pragma once

#include <QString>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrum {

// Stored texts and the CSV fields made of them, for texts kept as Latin-1
// (char) or as UTF-16 (char16_t). Open addressed over one flat list of
// places: a reference column meets thousands of distinct texts, each
// looked up in one or two reads. Each text and its field stand side by
// side in one string shared by all, so that a lookup in a table larger
// than the processor's caches reads the text it compares and the field it
// gives from one place.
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
            if (entry.hash == hash && entry.textSize == qsizetype(text.size())
                && std::memcmp(m_kept.constData() + entry.at, text.data(), text.size() * sizeof(Char)) == 0)
                return fieldOf(entry);
        }
    }

    // Keeps the field that write(kept) appends to the kept string; valid
    // until the next insert.
    template <typename Write>
    QStringView insert(Text text, size_t hash, Write &&write)
    {
        if ((m_entries.size() + 1) * 2 > m_places.size())
            grow();
        // The text's characters as they are, in as many UTF-16 units as
        // their bytes take, the last one filled out with zero.
        const qsizetype at = m_kept.size();
        const size_t bytes = text.size() * sizeof(Char);
        const qsizetype units = qsizetype((bytes + 1) / 2);
        m_kept.resize(at + units);
        if (units > 0) {
            char16_t *textUnits = reinterpret_cast<char16_t *>(m_kept.data()) + at;
            textUnits[units - 1] = 0;
            std::memcpy(textUnits, text.data(), bytes);
        }
        write(m_kept);
        m_entries.push_back({hash, at, qsizetype(text.size()), at + units, m_kept.size() - (at + units)});
        place(m_entries.size() - 1);
        return fieldOf(m_entries.back());
    }

private:
    struct Entry {
        size_t hash;
        qsizetype at;
        qsizetype textSize;
        qsizetype fieldAt;
        qsizetype fieldSize;
    };

    QStringView fieldOf(const Entry &entry) const { return QStringView(m_kept).sliced(entry.fieldAt, entry.fieldSize); }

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
    QString m_kept;
};

} // namespace kestrum
