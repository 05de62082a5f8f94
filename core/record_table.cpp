#include "core/record_table.h"

#include <algorithm>
#include <cstring>

#include <atomic>

namespace kestrum {

RecordPtr RecordTable::get(const QString &id) const
{
    const int position = positionOf(id);
    return position < 0 ? RecordPtr() : m_records[size_t(position)];
}

int RecordTable::positionOf(const QString &id) const
{
    if (m_slots.empty())
        return -1;
    return int(m_slots[slotOf(id, qHash(QStringView(id)))]) - 1;
}

namespace {

// The top bits of an id's hash, kept beside its slot: a search compares
// ids (a record away in memory) only when these match.
quint16 tagOf(size_t hash)
{
    return quint16(hash >> (sizeof(size_t) * 8 - 16));
}

} // namespace

size_t RecordTable::slotOf(QStringView id, size_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    const quint16 tag = tagOf(hash);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = m_slots[slot];
        if (held == 0 || (m_tags[slot] == tag && m_records[held - 1]->id == id))
            return slot;
    }
}

void RecordTable::rebuildIndex(size_t slotCount)
{
    m_slots.assign(slotCount, 0);
    m_tags.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const size_t hash = qHash(QStringView(m_records[i]->id));
        size_t slot = hash & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = quint32(i + 1);
        m_tags[slot] = tagOf(hash);
    }
}

namespace {

// Slots for the count at most 70 % taken, a power of two.
size_t slotsFor(size_t count)
{
    size_t slots = 16;
    while (slots * 7 < count * 10)
        slots *= 2;
    return slots;
}

} // namespace

quint64 RecordTable::nextRevision()
{
    static std::atomic<quint64> source{0};
    return ++source;
}

namespace {

// How many changes a table keeps for the caches that follow it: more than
// one save's worth (a received payment, an import of a few rows); beyond
// that a cache reads the table again.
constexpr size_t keptChanges = 128;

} // namespace

std::optional<std::span<const TableChange>> RecordTable::changesSince(quint64 revision) const
{
    const bool kept = m_keepChanges;
    m_keepChanges = true;
    if (revision == m_revision)
        return std::span<const TableChange>();
    if (!kept)
        return std::nullopt;
    for (size_t i = m_changes.size(); i-- > 0;) {
        if (m_changes[i].from == revision)
            return std::span<const TableChange>(m_changes.data() + i, m_changes.size() - i);
    }
    return std::nullopt;
}

// Called only while changes are kept, so that nobody pays for them before.
void RecordTable::noteChange(quint64 from, int position, RecordPtr before, RecordPtr after)
{
    if (m_changes.size() >= 2 * keptChanges)
        m_changes.erase(m_changes.begin(), m_changes.end() - keptChanges);
    m_changes.push_back({from, position, std::move(before), std::move(after)});
}

void RecordTable::put(RecordPtr record)
{
    const quint64 from = m_revision;
    m_revision = nextRevision();
    if (m_slots.size() < slotsFor(m_records.size() + 1))
        rebuildIndex(slotsFor(m_records.size() + 1));
    const size_t hash = qHash(QStringView(record->id));
    const size_t slot = slotOf(record->id, hash);
    if (m_slots[slot] != 0) {
        const int position = int(m_slots[slot]) - 1;
        RecordPtr &held = m_records[size_t(position)];
        if (m_keepChanges)
            noteChange(from, position, held, record);
        held = std::move(record);
        return;
    }
    const int position = int(m_records.size());
    m_slots[slot] = quint32(position + 1);
    m_tags[slot] = tagOf(hash);
    if (m_keepChanges)
        noteChange(from, position, nullptr, record);
    m_records.push_back(std::move(record));
}

namespace {

// Asks for the memory at the address ahead of its use.
void prefetch(const void *address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

} // namespace

void RecordTable::putAll(std::vector<RecordPtr> records, std::span<const size_t> idHashes)
{
    Q_ASSERT(records.size() == idHashes.size());
    if (m_keepChanges) {
        // Each change is noted for the caches that follow them.
        for (RecordPtr &record : records)
            put(std::move(record));
        return;
    }
    if (records.empty())
        return;
    m_revision = nextRevision();
    if (m_slots.size() < slotsFor(m_records.size() + records.size()))
        rebuildIndex(slotsFor(m_records.size() + records.size()));
    const size_t mask = m_slots.size() - 1;
    // The slots of a large table lie far apart in memory: those of the
    // records a few places on are fetched while this one is placed.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i + ahead < records.size()) {
            const size_t later = idHashes[i + ahead] & mask;
            prefetch(&m_slots[later]);
            prefetch(&m_tags[later]);
        }
        const size_t hash = idHashes[i];
        Q_ASSERT(hash == qHash(QStringView(records[i]->id)));
        const size_t slot = slotOf(records[i]->id, hash);
        if (m_slots[slot] != 0) {
            m_records[m_slots[slot] - 1] = std::move(records[i]);
            continue;
        }
        m_slots[slot] = quint32(m_records.size() + 1);
        m_tags[slot] = tagOf(hash);
        m_records.push_back(std::move(records[i]));
    }
}

void RecordTable::insertAt(int position, RecordPtr record)
{
    if (contains(record->id))
        return;
    position = std::clamp(position, 0, int(m_records.size()));
    m_revision = nextRevision();
    // A record put in the middle is no change the caches can follow; with
    // the changes forgotten, they read the table again.
    m_changes.clear();
    m_records.insert(m_records.begin() + position, std::move(record));
    rebuildIndex(slotsFor(m_records.size()));
}

bool RecordTable::remove(const QString &id)
{
    const int position = positionOf(id);
    if (position < 0)
        return false;
    const quint64 from = m_revision;
    m_revision = nextRevision();
    if (m_keepChanges)
        noteChange(from, position, m_records[size_t(position)], nullptr);
    // Its slot is emptied, and every later slot of the same run that could
    // have taken it moves back, so that no search stops early.
    const size_t mask = m_slots.size() - 1;
    size_t hole = slotOf(id, qHash(QStringView(id)));
    for (size_t next = (hole + 1) & mask; m_slots[next] != 0; next = (next + 1) & mask) {
        const size_t home = qHash(QStringView(m_records[m_slots[next] - 1]->id)) & mask;
        // Moves back unless its home lies cyclically after the hole, up to it.
        const bool homeBetween = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!homeBetween) {
            m_slots[hole] = m_slots[next];
            m_tags[hole] = m_tags[next];
            hole = next;
        }
    }
    m_slots[hole] = 0;
    m_records.erase(m_records.begin() + position);
    // Removals are rare next to reads; the records after it moved up.
    for (size_t i = size_t(position); i < m_records.size(); ++i) {
        size_t slot = qHash(QStringView(m_records[i]->id)) & mask;
        while (m_slots[slot] != quint32(i + 2))
            slot = (slot + 1) & mask;
        m_slots[slot] = quint32(i + 1);
    }
    return true;
}

void RecordTable::reserve(int count)
{
    m_records.reserve(size_t(count));
    if (m_slots.size() < slotsFor(size_t(count)))
        rebuildIndex(slotsFor(size_t(count)));
}

} // namespace kestrum
