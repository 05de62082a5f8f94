/*
 * Groups a table's records by the text one field holds, and keeps the grouping with the database
 * until the table's revision moves. A request finds the kept index or builds it anew under a lock.
 * Building takes two passes: the first hashes each text reference to a group number and counts it,
 * the second lays the records out group by group. A lookup hashes its text the same way, finds the
 * group and walks that group's stretch of records.
 */
#include "domain/reference_index.h"

#include "core/record_database.h"

#include <mutex>

namespace kestrum {

namespace {

// A database's kept indexes, one per (table key, field key), each with the
// table's revision it answers for.
struct KeptIndexes {
    struct Kept {
        QString tableKey;
        QString fieldKey;
        quint64 revision = 0;
        std::shared_ptr<const ReferenceIndex> index;
    };
    std::mutex mutex;
    std::vector<Kept> indexes;
};

} // namespace

std::shared_ptr<const ReferenceIndex> ReferenceIndex::of(RecordDatabase &data, const QString &tableKey,
                                                         const QString &fieldKey)
{
    const RecordTable &table = data.table(tableKey);
    KeptIndexes &kept = data.derived<KeptIndexes>();
    // Held through the build as well, so callers asking at the same time share one index instead
    // of each making their own.
    std::lock_guard lock(kept.mutex);
    KeptIndexes::Kept *slot = nullptr;
    for (KeptIndexes::Kept &candidate : kept.indexes) {
        if (candidate.tableKey == tableKey && candidate.fieldKey == fieldKey) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        // Adding an entry can move the others in memory, so the slot pointer is taken only
        // afterwards. The null index forces the build below, whatever the table's revision is.
        kept.indexes.push_back({tableKey, fieldKey, 0, nullptr});
        slot = &kept.indexes.back();
    }
    if (!slot->index || slot->revision != table.revision()) {
        // The old index is replaced, not changed: a caller still holding it keeps a complete
        // grouping of the earlier revision.
        slot->index = std::make_shared<const ReferenceIndex>(table, fieldKey);
        slot->revision = table.revision();
    }
    return slot->index;
}

quint64 ReferenceIndex::hashOf(QStringView text)
{
    // FNV-1a over the UTF-16 units: ids are short.
    quint64 hash = 14695981039346656037ULL;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

int &ReferenceIndex::groupSlot(const QString &text, quint64 hash)
{
    const quint32 check = checkOf(hash);
    // Starts at the hash's low bits and steps to the next slot, wrapping at the end. The loop ends
    // because there are more slots than records, so a free one is always met.
    for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
        Slot &slot = m_slots[i];
        if (slot.group < 0) {
            slot.check = check;
            return slot.group;
        }
        if (slot.check == check && m_texts[size_t(slot.group)] == text)
            return slot.group;
    }
}

int ReferenceIndex::groupOf(const QString &text) const
{
    if (m_slots.empty())
        return -1;
    const quint64 hash = hashOf(text);
    const quint32 check = checkOf(hash);
    for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
        const Slot &slot = m_slots[i];
        // Slots are never emptied again, so a free one on the path proves that the text was not
        // entered.
        if (slot.group < 0)
            return -1;
        if (slot.check == check && m_texts[size_t(slot.group)] == text)
            return slot.group;
    }
}

ReferenceIndex::ReferenceIndex(const RecordTable &table, const QString &fieldKey,
                               const std::function<void(size_t, const Record &)> &alsoRead)
    : m_fieldKey(fieldKey)
{
    const std::vector<RecordPtr> &all = table.all();
    // At most two thirds full even when every record names another id, so
    // probes stay short.
    size_t capacity = 16;
    // The capacity stays a power of two so that a mask can stand in for a remainder: 1000 records
    // need 1500 slots and get 2048, with mask 2047.
    while (capacity < all.size() + all.size() / 2)
        capacity *= 2;
    m_slots.resize(capacity);
    m_mask = capacity - 1;

    std::vector<int> groupOfRecord(all.size(), -1);
    std::vector<int> counts;
    for (size_t i = 0; i < all.size(); ++i) {
        if (alsoRead)
            alsoRead(i, *all[i]);
        // Ids are texts, and a text never equals a number or any other
        // kind, so only text references can name a record.
        const Value *reference = all[i]->values.find(fieldKey);
        if (!reference || !reference->isText())
            continue;
        const QString &text = reference->text();
        // A reference into the slot itself, so assigning the new number below is what enters the
        // group. The counts and texts grow together, which keeps both indexed by group number.
        int &group = groupSlot(text, hashOf(text));
        if (group < 0) {
            group = int(counts.size());
            counts.push_back(0);
            m_texts.push_back(text);
        }
        ++counts[size_t(group)];
        groupOfRecord[i] = group;
    }

    // Running sums of the counts: groups of 2, 3 and 1 records start at 0, 2 and 5, and the extra
    // last entry, 6, ends the final group.
    m_starts.resize(counts.size() + 1, 0);
    for (size_t g = 0; g < counts.size(); ++g)
        m_starts[g + 1] = m_starts[g] + counts[g];
    m_records.resize(size_t(m_starts.back()));
    m_positions.resize(size_t(m_starts.back()));
    // The next free place in each group. Filling these in table order is what keeps each group in
    // table order.
    std::vector<int> next(m_starts.begin(), m_starts.end() - 1);
    for (size_t i = 0; i < all.size(); ++i) {
        const int group = groupOfRecord[i];
        if (group < 0)
            continue;
        const int at = next[size_t(group)]++;
        m_records[size_t(at)] = all[i];
        m_positions[size_t(at)] = int(i);
    }
}

bool ReferenceIndex::stillRefersTo(const Record &record, const QString &text) const
{
    const Value *reference = record.values.find(m_fieldKey);
    return reference && reference->isText() && reference->text() == text;
}

std::vector<RecordPtr> ReferenceIndex::recordsWith(const QString &text) const
{
    std::vector<RecordPtr> found;
    const int group = groupOf(text);
    if (group < 0)
        return found;
    // The walk itself does not check for records changed in place, so the check is made here. It
    // can only drop records: one changed in place to this text is not found until the index is
    // rebuilt.
    forEachInGroup(group, [&](size_t, const RecordPtr &record) {
        if (stillRefersTo(*record, text))
            found.push_back(record);
    });
    return found;
}

} // namespace kestrum
