// A table from stored texts to the CSV fields made of them, for an export
// that meets the same few texts (or the same thousands of names) row after
// row.
#pragma once

#include <QString>

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrum {

// Stored texts and the CSV fields made of them, for texts kept as Latin-1
// (char) or as UTF-16 (char16_t). Open addressed over one flat list of
// places: a reference column meets thousands of distinct texts, each
// looked up in one or two reads. Each text and its field stand side by
// side, behind their sizes, in one string shared by all, and a place holds
// where they stand: a lookup in a table larger than the processor's caches
// then reads the place and that one spot.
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
        const quint32 tag = tagOf(hash);
        for (size_t place = hash & mask;; place = (place + 1) & mask) {
            const Place &held = m_places[place];
            if (held.at == 0)
                return std::nullopt;
            if (held.tag != tag)
                continue;
            const Kept kept = keptAt(held.at - 1);
            if (kept.text.size() == text.size()
                && std::memcmp(kept.text.data(), text.data(), text.size() * sizeof(Char)) == 0)
                return kept.field;
        }
    }

    // Keeps the field that write(out) appends to the string it is given;
    // valid until the next insert.
    template <typename Write>
    QStringView insert(Text text, size_t hash, Write &&write)
    {
        const qsizetype at = m_kept.size();
        const qsizetype fieldAt = at + headerUnits + unitsOf(text.size());
        // Past what a place can point to, or a size can say, the field is
        // made but not kept.
        if (fieldAt >= qsizetype(std::numeric_limits<quint32>::max()) - 1) {
            m_unkept.clear();
            write(m_unkept);
            return m_unkept;
        }
        if ((m_count + 1) * 2 > m_places.size())
            grow();
        m_kept.resize(fieldAt);
        char16_t *units = keptUnits() + at;
        // The last unit of an odd number of Latin-1 bytes is filled out with zero.
        units[fieldAt - at - 1] = 0;
        std::memcpy(units + headerUnits, text.data(), text.size() * sizeof(Char));
        write(m_kept);
        const qsizetype fieldSize = m_kept.size() - fieldAt;
        if (fieldSize > qsizetype(std::numeric_limits<quint32>::max())) {
            m_unkept = QStringView(m_kept).sliced(fieldAt).toString();
            m_kept.truncate(at);
            return m_unkept;
        }
        const quint32 sizes[2] = {quint32(text.size()), quint32(fieldSize)};
        std::memcpy(keptUnits() + at, sizes, sizeof sizes);
        place(hash, quint32(at + 1));
        ++m_count;
        return QStringView(m_kept).sliced(fieldAt, fieldSize);
    }

private:
    // Where a text and its field stand (one past, so that zero is an empty
    // place), beside the top bits of the text's hash: other texts are
    // passed over without reading them.
    struct Place {
        quint32 tag = 0;
        quint32 at = 0;
    };
    struct Kept {
        Text text;
        QStringView field;
    };
    // The sizes of the text and of the field, two units each.
    static constexpr qsizetype headerUnits = 4;

    static quint32 tagOf(size_t hash) { return quint32(quint64(hash) >> 32); }
    static qsizetype unitsOf(size_t characters) { return qsizetype((characters * sizeof(Char) + 1) / 2); }

    char16_t *keptUnits() { return reinterpret_cast<char16_t *>(m_kept.data()); }

    Kept keptAt(qsizetype at) const
    {
        const char16_t *units = reinterpret_cast<const char16_t *>(m_kept.constData()) + at;
        quint32 sizes[2];
        std::memcpy(sizes, units, sizeof sizes);
        const char16_t *text = units + headerUnits;
        return {Text(reinterpret_cast<const Char *>(text), sizes[0]),
                QStringView(text + unitsOf(sizes[0]), qsizetype(sizes[1]))};
    }

    void place(size_t hash, quint32 at)
    {
        const size_t mask = m_places.size() - 1;
        size_t place = hash & mask;
        while (m_places[place].at != 0)
            place = (place + 1) & mask;
        m_places[place] = {tagOf(hash), at};
    }

    void grow()
    {
        const std::vector<Place> old = std::exchange(m_places, std::vector<Place>(m_places.size() * 2));
        for (const Place &held : old) {
            if (held.at != 0)
                place(hashOf(keptAt(held.at - 1).text), held.at);
        }
    }

    std::vector<Place> m_places = std::vector<Place>(64);
    size_t m_count = 0;
    QString m_kept;
    QString m_unkept;
};

} // namespace kestrum
