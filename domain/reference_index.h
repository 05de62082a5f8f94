// The records of a table grouped by the record id they refer to (payments
// by account, accounts by customer), so that one account's schedule does
// not scan every payment of the shop.
#pragma once

#include "core/record.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestrum {

class RecordDatabase;
class RecordTable;

class ReferenceIndex {
public:
    // The index of the table's records by their text value under the field
    // key, current for the table as it is now. It is made again whenever the
    // table's revision has changed since the last call (every put and
    // removal changes it), so its answers always equal a fresh scan.
    static std::shared_ptr<const ReferenceIndex> of(RecordDatabase &data, const QString &tableKey,
                                                    const QString &fieldKey);

    // Groups the table's records as they are now. alsoRead, when given, is
    // called with every record's position and the record, in table order,
    // so that a caller reads whatever else it needs in the same pass.
    ReferenceIndex(const RecordTable &table, const QString &fieldKey,
                   const std::function<void(size_t, const Record &)> &alsoRead = {});

    // The records whose value under the field key is exactly this text, in
    // table order: the same list as recordsWhere with that text.
    std::vector<RecordPtr> recordsWith(const QString &text) const;

    // The group of the text; -1 when no record refers to it.
    int groupOf(const QString &text) const;
    size_t groupCount() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    // Calls visit(table position, record) for the group's records in table
    // order.
    template <class Visit>
    void forEachInGroup(int group, Visit &&visit) const
    {
        for (int i = m_starts[size_t(group)]; i < m_starts[size_t(group) + 1]; ++i)
            visit(size_t(m_positions[size_t(i)]), m_records[size_t(i)]);
    }

private:
    // A record changed in place after the index was made is not listed
    // under its old reference. (Stored changes go through put, which
    // changes the table's revision and so makes the index anew.)
    bool stillRefersTo(const Record &record, const QString &text) const;

    // Reference texts to group numbers, open addressing in one block: the
    // index is made again after every change of a table of tens of
    // thousands of records, and a node per text would cost an allocation
    // each time. A slot holds the group and the high half of its text's
    // hash; the text itself is the group's, once per group: the slots are
    // half as many again as the records, and every page of them is memory
    // first touched while the first screen waits.
    struct Slot {
        quint32 check = 0;
        int group = -1;
    };
    static quint64 hashOf(QStringView text);
    static quint32 checkOf(quint64 hash) { return quint32(hash >> 32); }
    // The slot of the text: its group, or -1 in the free slot where a new
    // group of that text is to be entered.
    int &groupSlot(const QString &text, quint64 hash);

    QString m_fieldKey;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    std::vector<QString> m_texts; // by group
    // The records of group g are m_records[m_starts[g]] up to
    // m_records[m_starts[g + 1]], in table order, with their positions in
    // the table beside them.
    std::vector<int> m_starts;
    std::vector<RecordPtr> m_records;
    std::vector<int> m_positions;
};

} // namespace kestrum
