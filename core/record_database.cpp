#include "core/record_database.h"

#include "core/clock.h"
#include "core/record_table_reader.h"

#include <algorithm>
#include <charconv>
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
    table(key).put(std::move(record));
    dirty.mark(key);
}

void RecordDatabase::remove(const Record &record)
{
    table(record.table).remove(record.id);
    dirty.mark(record.table);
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
