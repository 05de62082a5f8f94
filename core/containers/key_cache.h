// The member names met while reading JSON into values, each made a QString
// once and shared by every object that has it.
#pragma once

#include "core/value.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrum::json {

// Internal to each reader that includes it, like the reader's own helpers:
// the compiler then sees every call and inlines the hot ones.
namespace {

// Member names repeat in every record of a table, so each distinct name is
// turned into a QString once and shared (implicitly) by every record. Each
// kept name has a place, which lets an object find repeated names without
// comparing texts.
class KeyCache {
public:
    static constexpr size_t maxEntries = 256;
    static constexpr size_t noPlace = maxEntries;

    QString get(std::string_view key, size_t positionHint, size_t &place)
    {
        if (positionHint < m_entries.size() && m_entries[positionHint].first == key) {
            place = positionHint;
            return m_entries[positionHint].second;
        }
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                place = i;
                return m_entries[i].second;
            }
        }
        QString text = textFromUtf8(key.data(), qsizetype(key.size()));
        if (m_entries.size() < maxEntries) {
            place = m_entries.size();
            m_entries.emplace_back(std::string(key), text);
        } else {
            place = noPlace;
        }
        return text;
    }

private:
    std::vector<std::pair<std::string, QString>> m_entries;
};

} // namespace

} // namespace kestrum::json
