// The records of one table in insertion order, found by id, with the
// revision and the recent changes that caches derived from it follow.
#pragma once

#include "core/record.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kestrum {

// One put or removal of a table's records: the record before it (null when
// the id was added at the end) and after it (null when it was removed), at
// its position in the table at that moment.
struct TableChange {
    quint64 from = 0; // the table's revision before the change
    int position = 0;
    RecordPtr before;
    RecordPtr after;
};

// The records of one table in insertion order, found by id in constant
// time. A replaced record keeps its place; a removed one leaves no gap.
class RecordTable {
public:
    RecordPtr get(const QString &id) const;
    bool contains(const QString &id) const { return positionOf(id) >= 0; }
    // Replaces the record with the same id in place, or appends.
    void put(RecordPtr record);
    // Puts the records one after another as put does, in one change of the
    // revision. idHashes holds qHash(QStringView(id)) of each record's id,
    // worked out where the records were made: a large table's ids then need
    // not be fetched from memory again to place them.
    void putAll(std::vector<RecordPtr> records, std::span<const size_t> idHashes);
    bool remove(const QString &id);
    // Puts a record whose id the table does not hold back at the position
    // (or at the end when the table has become shorter), as taking back a
    // removal does. Rare: the index is made again.
    void insertAt(int position, RecordPtr record);
    const std::vector<RecordPtr> &all() const { return m_records; }
    int size() const { return int(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    void reserve(int count);
    // Changes with every put and every removal, and no two tables of the
    // process ever share a value unless one is a copy of the other with the
    // same records: a cache derived from a table (the payments of each
    // account) is current exactly while the table's revision is unchanged.
    quint64 revision() const { return m_revision; }
    // The position of the record with the id; -1 when there is none.
    int positionOf(const QString &id) const;

    // The changes that led from the revision to the current one, oldest
    // first (none when it is the current one), so that a cache derived from
    // the table can follow a few changes instead of reading every record
    // again. Nothing when they are not all held: the revision is not one of
    // this table's, or it is older than the first call (the table keeps its
    // changes only once somebody asks for them, so loading keeps none), or
    // more changes have been made since than the table keeps.
    std::optional<std::span<const TableChange>> changesSince(quint64 revision) const;

private:
    static quint64 nextRevision();
    void noteChange(quint64 from, int position, RecordPtr before, RecordPtr after);

    // The slot that holds the id's position, or the free slot where it
    // would go.
    size_t slotOf(QStringView id, size_t hash) const;
    void rebuildIndex(size_t slotCount);

    std::vector<RecordPtr> m_records;
    // The index by id: each record's position + 1 in a slot found from the
    // hash of its id (probing on to the next slot while taken; 0 is free).
    // A few bytes a record, where a hash of id texts would hold a copy of
    // every id's header.
    std::vector<quint32> m_slots;
    // Per slot, the top 16 bits of its id's hash.
    std::vector<quint16> m_tags;
    quint64 m_revision = nextRevision();
    // The latest changes, oldest first, once asked for; their revisions
    // follow one another up to the current one.
    mutable bool m_keepChanges = false;
    std::vector<TableChange> m_changes;
};

} // namespace kestrum
