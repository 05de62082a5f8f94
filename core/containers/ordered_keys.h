// An insertion-ordered map from document key to a small value, with
// constant-time lookup and removal: the shadow digests and the key sets of
// a run, which hold one entry per document of a shop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace kestrum {

template<typename Held>
class OrderedKeysOf {
public:
    bool contains(const QString &key) const { return m_index.contains(key); }
    const Held *find(const QString &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &m_entries[*found].second;
    }
    // Replaces the value in place, or appends the key at the end.
    void set(const QString &key, Held value = {})
    {
        // Found or added in one look-up of the index.
        const qsizetype held = m_index.size();
        size_t &place = m_index[key];
        if (m_index.size() == held) {
            m_entries[place].second = std::move(value);
            return;
        }
        place = m_entries.size();
        m_entries.emplace_back(key, std::move(value));
    }
    void remove(const QString &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return;
        m_entries[*found].first.clear(); // a gap, skipped by forEach
        m_entries[*found].second = Held();
        m_index.erase(found);
        if (m_entries.size() > 64 && size_t(m_index.size()) < m_entries.size() / 2)
            compact();
    }
    int size() const { return int(m_index.size()); }
    bool isEmpty() const { return m_index.isEmpty(); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    // The entries held before the index must grow.
    qsizetype capacity() const { return m_index.capacity(); }
    void reserve(qsizetype count)
    {
        m_entries.reserve(size_t(count));
        m_index.reserve(count);
    }

    // The entries in order, with a null key where one was removed.
    const std::vector<std::pair<QString, Held>> &entries() const { return m_entries; }

    template<typename Function>
    void forEach(Function &&function) const
    {
        for (const auto &[key, value] : m_entries) {
            if (!key.isNull())
                function(key, value);
        }
    }
    QStringList keys() const
    {
        QStringList out;
        out.reserve(size());
        forEach([&out](const QString &key, const Held &) { out.append(key); });
        return out;
    }

private:
    void compact()
    {
        std::vector<std::pair<QString, Held>> kept;
        kept.reserve(size_t(m_index.size()));
        m_index.clear();
        for (auto &entry : m_entries) {
            if (entry.first.isNull())
                continue;
            m_index.insert(entry.first, kept.size());
            kept.push_back(std::move(entry));
        }
        m_entries = std::move(kept);
    }

    std::vector<std::pair<QString, Held>> m_entries;
    QHash<QString, size_t> m_index;
};

using OrderedKeys = OrderedKeysOf<QByteArray>;

} // namespace kestrum
