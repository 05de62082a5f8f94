// The longer texts met while reading JSON into values, each made once and
// shared while it keeps its slot.
#pragma once

#include "core/value.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace kestrum::json {

// Internal to each reader that includes it, like the reader's own helpers:
// the compiler then sees every call and inlines the hot ones.
namespace {

// Texts repeat across records (dates, choice texts, agents, addresses of
// one street); a short one is kept inside its value anyway, and each
// distinct longer one is made once and then shared, which saves most of the
// allocations of a large table. A direct-mapped cache: a new text simply
// takes over its slot.
class TextCache {
public:
    Value get(std::string_view text)
    {
        // The slots are set up only once a document has shown enough such
        // texts to repay them: one record or one sync item would spend more
        // on the slots than it saves.
        if (text.size() <= shortLength || text.size() > maxLength || ++m_seen <= textsBeforeSlots)
            return Value::fromUtf8(text.data(), qsizetype(text.size()));
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(slotCount);
        quint32 hash = 2166136261u; // FNV-1a
        for (const char c : text)
            hash = (hash ^ quint8(c)) * 16777619u;
        Slot &slot = m_slots[hash & (slotCount - 1)];
        if (slot.length == text.size() && std::memcmp(slot.bytes, text.data(), text.size()) == 0)
            return slot.text;
        slot.text = Value::fromUtf8(text.data(), qsizetype(text.size()));
        slot.length = text.size();
        std::memcpy(slot.bytes, text.data(), text.size());
        return slot.text;
    }

private:
    // Up to this many bytes a text always fits inside its value.
    static constexpr size_t shortLength = 14;
    static constexpr size_t maxLength = 48;
    static constexpr size_t slotCount = 4096;
    static constexpr int textsBeforeSlots = 64;
    struct Slot {
        size_t length = 0;
        char bytes[maxLength];
        Value text;
    };
    std::unique_ptr<Slot[]> m_slots;
    int m_seen = 0;
};

} // namespace

} // namespace kestrum::json
