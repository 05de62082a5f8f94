// Every record of every table in memory, with settings, counters, the id
// sequence and the ordered set of documents that must be written again.
#pragma once

#include "core/change_journal.h"
#include "core/derived_data.h"
#include "core/record.h"
#include "core/record_table.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace kestrum {

// An ordered set of names: a name is entered once and keeps its place.
class DirtySet {
public:
    void mark(const QString &name);
    void unmark(const QString &name) { m_names.removeOne(name); }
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
    // Makes the settings the given map, as one change an operation may
    // take back.
    void setSettings(ValueMap settings);

    // While set, every put, removal, drawn number and settings change is
    // noted there (see ChangeJournal); an operation sets it for the
    // changes it makes without waiting in between.
    void recordInto(ChangeJournal *journal) { m_journal = journal; }
    ChangeJournal *recording() const { return m_journal; }
    // Takes back the changes of the journal that are still in place: a
    // record, counter or settings that another change has replaced since
    // keeps that change. Gives the tables that are exactly as they were
    // before the journal's first change of them (nothing else changed them
    // since), with the revision they had then.
    QHash<QString, quint64> takeBack(const ChangeJournal &journal);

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
    ChangeJournal *m_journal = nullptr;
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

// The number a stored counter holds. A counter is a whole number; a
// floating one is cut toward zero. Anything else (text, true, null, a number
// beyond 64 bits) is refused.
std::optional<qint64> counterValue(const Value &value);

// The records of a table, in table order, whose value under the key equals
// the given value: texts by their characters, numbers by their value (1
// equals 1.0), and a number never equals a text; an absent value equals
// only none.
std::vector<RecordPtr> recordsWhere(RecordDatabase &database, const QString &tableKey,
                                    const QString &fieldKey, const Value &value);

} // namespace kestrum
