// Every record of every table in memory, with settings, counters, the id
// sequence and the ordered set of documents that must be written again.
#pragma once

#include "core/derived_data.h"
#include "core/record.h"

#include <QHash>
#include <QString>
#include <QStringList>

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
    bool remove(const QString &id);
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

// An ordered set of names: a name is entered once and keeps its place.
class DirtySet {
public:
    void mark(const QString &name);
    bool contains(const QString &name) const { return m_names.contains(name); }
    QStringList takeAll();
    const QStringList &names() const { return m_names; }
    bool isEmpty() const { return m_names.isEmpty(); }

private:
    QStringList m_names;
};

class RecordDatabase {
public:
    static inline const QString settingsName = QStringLiteral("_settings");
    static inline const QString countersName = QStringLiteral("_counters");

    // The table, created empty (and kept) on first use.
    RecordTable &table(const QString &key);
    const std::vector<QString> &tableKeys() const { return m_tableOrder; }
    RecordPtr get(const QString &key, const QString &id);
    // A new list of the table's records in table order.
    std::vector<RecordPtr> records(const QString &key);
    // Stores the record (a copy) under its id; marks its table dirty.
    RecordPtr put(const Record &record);
    void put(RecordPtr record);
    // Removes the record's id from its table; marks the table dirty.
    void remove(const Record &record);
    // Draws the next number of the counter: prefix + counter padded to at
    // least four digits; marks "_counters" dirty. A counter behind the
    // numbers of its table (the key's table) is raised past the highest of
    // them first, so the number is never one a record of the table has.
    QString nextNumber(const QString &key, const QString &prefix);
    // Microseconds since 1970 in base 36, then the id sequence in base 36.
    QString newId();

    ValueMap settings;
    // Counters in insertion order (table key to the last number drawn).
    std::vector<std::pair<QString, qint64>> counters;
    qint64 idSequence = 0;
    DirtySet dirty;

    qint64 counter(const QString &key) const;
    void setCounter(const QString &key, qint64 value);

    // What is derived from these records and kept between reads (indexes,
    // figures): the one object of type T of this database, made on first
    // use from any thread and dropped with the database (see DerivedData).
    template <class T>
    T &derived() const
    {
        return m_derived.get<T>();
    }

private:
    // The highest number after the prefix among the records of the table.
    qint64 highestNumber(const QString &key, const QString &prefix);

    // What highestNumber found for a table, at which of its revisions.
    struct NumberMark {
        QString prefix;
        quint64 revision = 0;
        qint64 highest = 0;
    };
    QHash<QString, NumberMark> m_numberMarks;
    QHash<QString, std::shared_ptr<RecordTable>> m_tables; // stable references
    std::vector<QString> m_tableOrder;
    mutable DerivedData m_derived;
};

// The records of a table document as loading reads them: every object of
// the JSON array in order, its "id" member's text form as the id ("null"
// when absent or null) and its other members as the values; a later object
// with the same id replaces the earlier one in its place; other elements
// are skipped. Nothing when the text is not one JSON array. The bytes are
// read in pieces, as a table document's file is: of the file's piece size,
// or of pieceSize bytes.
std::shared_ptr<RecordTable> readRecordTable(const QByteArray &utf8, const QString &tableKey);
std::shared_ptr<RecordTable> readRecordTable(const QByteArray &utf8, const QString &tableKey, qsizetype pieceSize);

// Base 36 with digits 0-9 and lower-case a-z.
QString toBase36(quint64 value);

} // namespace kestrum
