#include "core/record_database.h"

#include "core/clock.h"
#include "core/record_table_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <atomic>

namespace kestrum {

namespace {

// Equal for a lookup: a whole number and a floating one are the same number
// when they have the same value (1 read from one file, 1.0 from another);
// otherwise kinds stay apart, so a number never equals its text.
bool sameValue(const Value &stored, const Value &wanted)
{
    if (stored.isNumber() && wanted.isNumber() && stored.kind() != wanted.kind())
        return stored.toDouble() == wanted.toDouble();
    return stored == wanted;
}

} // namespace

std::optional<qint64> counterValue(const Value &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double whole = std::trunc(value.toDouble());
        if (std::isfinite(whole) && whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
            return qint64(whole);
    }
    return std::nullopt;
}

std::vector<RecordPtr> recordsWhere(RecordDatabase &database, const QString &tableKey,
                                    const QString &fieldKey, const Value &value)
{
    std::vector<RecordPtr> found;
    for (const RecordPtr &record : database.table(tableKey).all()) {
        const Value *candidate = record->values.find(fieldKey);
        if (candidate ? sameValue(*candidate, value) : value.isNone())
            found.push_back(record);
    }
    return found;
}

void DirtySet::mark(const QString &name)
{
    if (!m_names.contains(name))
        m_names.append(name);
}

QStringList DirtySet::takeAll()
{
    QStringList taken;
    taken.swap(m_names);
    return taken;
}

RecordTable &RecordDatabase::table(const QString &key)
{
    auto it = m_tables.find(key);
    if (it == m_tables.end()) {
        it = m_tables.insert(key, std::make_shared<RecordTable>());
        m_tableOrder.push_back(key);
    }
    return **it;
}

RecordPtr RecordDatabase::get(const QString &key, const QString &id)
{
    return table(key).get(id);
}

std::vector<RecordPtr> RecordDatabase::records(const QString &key)
{
    return table(key).all();
}

RecordPtr RecordDatabase::put(const Record &record)
{
    auto stored = std::make_shared<Record>(record);
    put(stored);
    return stored;
}

void RecordDatabase::put(RecordPtr record)
{
    const QString key = record->table;
    RecordTable &records = table(key);
    if (m_journal) {
        const quint64 revisionBefore = records.revision();
        const int position = records.positionOf(record->id);
        RecordPtr before = position >= 0 ? records.all()[size_t(position)] : nullptr;
        records.put(record);
        m_journal->noteRecord(key, position >= 0 ? position : records.size() - 1, std::move(before),
                              std::move(record), revisionBefore, records.revision());
    } else {
        records.put(std::move(record));
    }
    dirty.mark(key);
}

void RecordDatabase::remove(const Record &record)
{
    RecordTable &records = table(record.table);
    const int position = m_journal ? records.positionOf(record.id) : -1;
    if (position >= 0) {
        const quint64 revisionBefore = records.revision();
        RecordPtr before = records.all()[size_t(position)];
        records.remove(record.id);
        m_journal->noteRecord(record.table, position, std::move(before), nullptr, revisionBefore,
                              records.revision());
    } else {
        records.remove(record.id);
    }
    dirty.mark(record.table);
}

void RecordDatabase::setSettings(ValueMap newSettings)
{
    if (m_journal)
        m_journal->noteSettings(settings, newSettings);
    settings = std::move(newSettings);
    dirty.mark(settingsName);
}

QHash<QString, quint64> RecordDatabase::takeBack(const ChangeJournal &journal)
{
    // Which tables nobody else has changed since: taken back, they hold
    // again exactly the records they held before.
    QHash<QString, quint64> restored;
    for (auto it = journal.tableRevisions().cbegin(); it != journal.tableRevisions().cend(); ++it) {
        if (table(it.key()).revision() == it->after)
            restored.insert(it.key(), it->before);
    }
    const std::vector<ChangeJournal::RecordChange> &changes = journal.records();
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        RecordTable &records = table(change->table);
        const QString &id = change->after ? change->after->id : change->before->id;
        const int position = records.positionOf(id);
        const RecordPtr current = position >= 0 ? records.all()[size_t(position)] : nullptr;
        if (current != change->after)
            continue; // changed again since, by someone else
        if (!change->before)
            records.remove(id);
        else if (change->after)
            records.put(change->before);
        else
            records.insertAt(change->position, change->before);
        dirty.mark(change->table);
        // A taken-back number no longer counts as the table's highest.
        m_numberMarks.remove(change->table);
    }
    const std::vector<ChangeJournal::CounterChange> &counterChanges = journal.counters();
    for (auto change = counterChanges.rbegin(); change != counterChanges.rend(); ++change) {
        const auto found = std::find_if(counters.begin(), counters.end(),
                                        [&](const auto &counter) { return counter.first == change->key; });
        if (found == counters.end() || found->second != change->after)
            continue;
        if (change->before)
            found->second = *change->before;
        else
            counters.erase(found);
        dirty.mark(countersName);
    }
    if (const auto &changed = journal.settings(); changed && settings == changed->second) {
        settings = changed->first;
        dirty.mark(settingsName);
    }
    return restored;
}

qint64 RecordDatabase::counter(const QString &key) const
{
    for (const auto &[name, value] : counters) {
        if (name == key)
            return value;
    }
    return 0;
}

void RecordDatabase::setCounter(const QString &key, qint64 value)
{
    for (auto &[name, current] : counters) {
        if (name == key) {
            current = value;
            return;
        }
    }
    counters.emplace_back(key, value);
}

namespace {

// The number of a record when its "number" is the prefix followed by
// decimal digits only (as nextNumber makes them); 0 otherwise.
qint64 numberAfterPrefix(const Record &record, const QString &prefix)
{
    const Value *number = record.values.find(QStringLiteral("number"));
    if (!number || !number->isText())
        return 0;
    const QString &text = number->text();
    if (!text.startsWith(prefix) || text.size() == prefix.size() || text.size() - prefix.size() > 18)
        return 0;
    qint64 value = 0;
    for (qsizetype i = prefix.size(); i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

qint64 RecordDatabase::highestNumber(const QString &key, const QString &prefix)
{
    const auto found = m_tables.constFind(key);
    if (found == m_tables.cend())
        return 0;
    const RecordTable &table = **found;
    NumberMark &mark = m_numberMarks[key];
    if (mark.prefix == prefix && mark.revision != 0) {
        // Only the records put since the last draw are looked at; a removed
        // number stays counted, which skips a number at most.
        if (const auto changes = table.changesSince(mark.revision)) {
            for (const TableChange &change : *changes) {
                if (change.after)
                    mark.highest = std::max(mark.highest, numberAfterPrefix(*change.after, prefix));
            }
            mark.revision = table.revision();
            return mark.highest;
        }
    }
    table.changesSince(table.revision()); // keeps the changes from here on
    mark = NumberMark{prefix, table.revision(), 0};
    for (const RecordPtr &record : table.all())
        mark.highest = std::max(mark.highest, numberAfterPrefix(*record, prefix));
    return mark.highest;
}

QString RecordDatabase::nextNumber(const QString &key, const QString &prefix)
{
    // A counter behind the numbers its table holds (a store cut short
    // between writing the table and the counters by an older version, a
    // backup edited by hand, a record pulled before its counter) moves up
    // past them first: a number is never handed out twice.
    const qint64 next = std::max(counter(key), highestNumber(key, prefix)) + 1;
    if (m_journal) {
        const bool held = std::any_of(counters.begin(), counters.end(),
                                      [&key](const auto &counter) { return counter.first == key; });
        m_journal->noteCounter(key, held ? std::optional<qint64>(counter(key)) : std::nullopt, next);
    }
    setCounter(key, next);
    dirty.mark(countersName);
    if (next < 0)
        return prefix + QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0'));
    // Written in place: an import numbers every row it stores.
    char digits[24];
    const int length = int(std::to_chars(digits, digits + sizeof digits, next).ptr - digits);
    QString number = prefix;
    number.reserve(prefix.size() + std::max(length, 4));
    for (int pad = length; pad < 4; ++pad)
        number.append(QLatin1Char('0'));
    number.append(QLatin1StringView(digits, length));
    return number;
}

QString RecordDatabase::newId()
{
    const qint64 micros = Clock::microsecondsSinceEpoch();
    const QString id = toBase36(quint64(micros)) + toBase36(quint64(idSequence));
    ++idSequence;
    return id;
}

std::shared_ptr<RecordTable> readRecordTable(const QByteArray &utf8, const QString &tableKey)
{
    return readRecordTable(utf8, tableKey, documentPieceBytes);
}

std::shared_ptr<RecordTable> readRecordTable(const QByteArray &utf8, const QString &tableKey, qsizetype pieceSize)
{
    // The bytes go through the same reader as a table document read from
    // its file, piece by piece.
    RecordTableReader reader(tableKey);
    const qsizetype size = utf8.size();
    pieceSize = std::max<qsizetype>(pieceSize, 1);
    if (size > 0)
        reader.begin(size);
    for (qsizetype done = 0; done < size;) {
        const qsizetype piece = std::min(pieceSize, size - done);
        std::memcpy(reader.space(piece), utf8.constData() + done, size_t(piece));
        if (!reader.take(piece))
            return nullptr;
        done += piece;
    }
    return reader.finish() ? reader.table() : nullptr;
}

QString toBase36(quint64 value)
{
    return QString::number(value, 36);
}

} // namespace kestrum
