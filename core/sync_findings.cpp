#include "core/sync_findings.h"

#include "core/record_database.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace kestrum {

namespace {

const QString numberKey = QStringLiteral("number");

// The reference fields of the definition: (referring table, field), in
// definition order, each naming a table of the definition.
std::vector<std::pair<const TableDefinition *, const FieldDefinition *>> referenceFields(
    const AppDefinition &definition)
{
    std::vector<std::pair<const TableDefinition *, const FieldDefinition *>> fields;
    for (const TableDefinition &table : definition.tables) {
        for (const FieldDefinition &field : table.fields) {
            if (field.type == FieldType::ref && field.refTable && definition.findTable(*field.refTable))
                fields.emplace_back(&table, &field);
        }
    }
    return fields;
}

// Reads one member of many records. Records read from one document share
// their member names, so the member's place found in one holds for the next
// of the same names, and a large table is read without a search per record.
class MemberReader {
public:
    explicit MemberReader(QString key) : m_key(std::move(key)) {}

    const Value *of(const Record &record)
    {
        const ValueMap &values = record.values;
        const int count = values.size();
        if (count == 0)
            return nullptr;
        const ValueMap::const_iterator first = values.begin();
        const QString *names = &first->first;
        if (names != m_names || count != m_count) {
            const Value *found = values.find(m_key);
            m_names = names;
            m_count = count;
            m_place = found ? int(found - &first->second) : -1;
        }
        return m_place < 0 ? nullptr : &first[m_place].second;
    }

    // The member as text ("" for none), written into the reader's own
    // buffer: a large table's texts are read without a new string each.
    const QString &textOf(const Record &record)
    {
        const Value *value = of(record);
        if (!value || !value->isText()) {
            m_text = value ? value->textForm() : QString();
            return m_text;
        }
        const QAnyStringView view = value->textView();
        m_text.resize(view.size()); // keeps the room it has
        QChar *into = m_text.data();
        view.visit([into](auto characters) {
            qsizetype i = 0;
            for (const auto c : characters)
                into[i++] = QChar(c);
        });
        return m_text;
    }

private:
    QString m_key;
    const QString *m_names = nullptr;
    int m_count = 0;
    int m_place = -1;
    QString m_text;
};

// The text a reference field holds, "" for none.
QString referenceOf(const Record &record, const QString &field)
{
    const Value *value = record.values.find(field);
    return value ? value->textForm() : QString();
}

// A text looked at where it is kept, whichever of the two forms a value
// keeps it in: equal and hashed by its characters.
struct CharactersKey {
    QAnyStringView view;
    friend bool operator==(const CharactersKey &a, const CharactersKey &b)
    {
        return QAnyStringView::compare(a.view, b.view) == 0;
    }
};

size_t qHash(const CharactersKey &key, size_t seed = 0)
{
    return key.view.visit([seed](auto characters) {
        size_t hash = seed ^ 0xcbf29ce484222325ull;
        for (const auto c : characters) {
            hash ^= size_t(char16_t(QChar(c).unicode()));
            hash *= 0x100000001b3ull;
        }
        return hash;
    });
}

// The ids of one table as a set of their 64-bit hashes, in one flat block:
// looking a reference up reads this block alone, where asking the table
// would reach into a record and its id for every reference. Two ids with
// the same 64-bit hash are as good as never met, so a reference is taken
// for existing only when its id's hash is there.
class IdHashes {
public:
    explicit IdHashes(const RecordTable &table)
    {
        size_t slots = 16;
        while (slots < size_t(table.size()) * 2)
            slots *= 2;
        m_slots.assign(slots, 0);
        m_mask = slots - 1;
        for (const RecordPtr &record : table.all())
            insert(hashOf(record->id));
    }

    bool contains(QStringView id) const
    {
        const quint64 hash = hashOf(id);
        for (size_t slot = size_t(hash) & m_mask;; slot = (slot + 1) & m_mask) {
            if (m_slots[slot] == hash)
                return true;
            if (m_slots[slot] == 0)
                return false;
        }
    }

private:
    // Never 0, which marks a free slot.
    static quint64 hashOf(QStringView id) { return quint64(qHash(id, 0x9e3779b97f4a7c15ull)) | 1; }

    void insert(quint64 hash)
    {
        size_t slot = size_t(hash) & m_mask;
        while (m_slots[slot] != 0 && m_slots[slot] != hash)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = hash;
    }

    std::vector<quint64> m_slots;
    size_t m_mask = 0;
};

// The numbers of one table's records, met one record after another: each
// number's first holder; a number met again opens a finding (at the place
// of its first holder) or joins the open one. The numbers are looked at
// where the records hold them.
class SharedNumbers {
public:
    SharedNumbers(const QString &table, qsizetype count) : m_table(table)
    {
        m_firstHolder.reserve(count);
        m_otherForms.reserve(size_t(count));
    }

    void see(const std::vector<RecordPtr> &records, qsizetype i)
    {
        const Record &record = *records[size_t(i)];
        const Value *value = m_numbers.of(record);
        if (!value)
            return;
        CharactersKey number;
        if (value->isText()) {
            number.view = value->textView();
        } else {
            // Reserved for every record, so never moved while viewed.
            m_otherForms.push_back(value->textForm());
            number.view = m_otherForms.back();
        }
        if (number.view.isEmpty())
            return;
        const auto first = m_firstHolder.constFind(number);
        if (first == m_firstHolder.cend()) {
            m_firstHolder.insert(number, i);
            return;
        }
        const auto open = m_openFinding.constFind(number);
        if (open != m_openFinding.cend()) {
            m_shared[*open].second.recordIds.append(record.id);
            return;
        }
        SyncFinding finding;
        finding.kind = SyncFinding::Kind::sharedNumber;
        finding.table = m_table;
        finding.number = number.view.toString();
        finding.recordIds = {records[size_t(*first)]->id, record.id};
        m_openFinding.insert(number, m_shared.size());
        m_shared.emplace_back(*first, std::move(finding));
    }

    // The findings in the order of their first holders.
    void takeInto(std::vector<SyncFinding> &found)
    {
        std::stable_sort(m_shared.begin(), m_shared.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[place, finding] : m_shared)
            found.push_back(std::move(finding));
    }

private:
    QString m_table;
    MemberReader m_numbers{numberKey};
    QHash<CharactersKey, qsizetype> m_firstHolder;
    QHash<CharactersKey, size_t> m_openFinding;
    std::vector<QString> m_otherForms;
    std::vector<std::pair<qsizetype, SyncFinding>> m_shared;
};

// The document key of a record: its table and id.
QString recordKey(const QString &table, const QString &id)
{
    return table + u'/' + id;
}

} // namespace

std::vector<SyncFinding> findSyncFindings(const AppDefinition &definition, RecordDatabase &database,
                                          const SyncRunTrace &trace, const std::vector<SyncFinding> &earlier)
{
    QSet<QString> checked = trace.touchedTables;
    for (const SyncFinding &finding : earlier) {
        checked.insert(finding.table);
        if (finding.kind == SyncFinding::Kind::missingReference)
            checked.insert(finding.otherTable);
    }
    std::vector<SyncFinding> found;

    // A reference is checked when either end of it is in a checked table:
    // a pulled deletion leaves the references to it behind, a pulled record
    // may name one deleted here.
    const auto fields = referenceFields(definition);
    QSet<QString> deletedElsewhere;
    // Per record named by a deleted one's reference, the deleted records
    // that named it.
    QHash<QString, std::vector<const Record *>> deletedReferrers;
    for (const RecordPtr &deleted : trace.pulledDeletions) {
        deletedElsewhere.insert(recordKey(deleted->table, deleted->id));
        for (const auto &[table, field] : fields) {
            if (table->key != deleted->table)
                continue;
            const QString id = referenceOf(*deleted, field->key);
            if (!id.isEmpty())
                deletedReferrers[recordKey(*field->refTable, id)].push_back(deleted.get());
        }
    }
    QSet<QString> earlierDeletedElsewhere;
    for (const SyncFinding &finding : earlier) {
        if (finding.kind == SyncFinding::Kind::missingReference && finding.deletedElsewhere)
            earlierDeletedElsewhere.insert(recordKey(finding.table, finding.recordIds.value(0)) + u'/' + finding.field);
    }

    // Each table is read once, for its numbers and its references together:
    // on a large shop the time goes into reaching the records.
    std::map<QString, IdHashes> targetIds;
    const auto idHashes = [&](const QString &table) -> const IdHashes & {
        auto made = targetIds.find(table);
        if (made == targetIds.end())
            made = targetIds.emplace(table, IdHashes(database.table(table))).first;
        return made->second;
    };
    std::vector<SyncFinding> missing;
    for (const TableDefinition &table : definition.tables) {
        struct ReferenceCheck {
            const FieldDefinition *field;
            const IdHashes *targets;
            MemberReader reader;
        };
        std::vector<ReferenceCheck> references;
        for (const auto &[referring, field] : fields) {
            if (referring == &table && (checked.contains(table.key) || checked.contains(*field->refTable)))
                references.push_back({field, &idHashes(*field->refTable), MemberReader(field->key)});
        }
        const bool numbered = table.numberPrefix && checked.contains(table.key);
        if (!numbered && references.empty())
            continue;
        const std::vector<RecordPtr> &records = database.table(table.key).all();
        std::optional<SharedNumbers> numbers;
        if (numbered)
            numbers.emplace(table.key, qsizetype(records.size()));
        for (qsizetype i = 0; i < qsizetype(records.size()); ++i) {
            if (numbers)
                numbers->see(records, i);
            for (ReferenceCheck &check : references) {
                const Record &record = *records[size_t(i)];
                const QString &reference = check.reader.textOf(record);
                if (reference.isEmpty() || check.targets->contains(reference))
                    continue;
                const QString &target = *check.field->refTable;
                SyncFinding finding;
                finding.kind = SyncFinding::Kind::missingReference;
                finding.table = table.key;
                finding.recordIds = {record.id};
                finding.otherTable = target;
                finding.otherIds = {reference};
                finding.field = check.field->key;
                finding.deletedElsewhere =
                    deletedElsewhere.contains(recordKey(target, reference))
                    || earlierDeletedElsewhere.contains(recordKey(table.key, record.id) + u'/' + check.field->key);
                missing.push_back(std::move(finding));
            }
        }
        if (numbers)
            numbers->takeInto(found);
    }
    for (SyncFinding &finding : missing)
        found.push_back(std::move(finding));

    // Records kept over a deletion, with what referred to them and went
    // with the deletion: from this run, then the earlier ones that still
    // lack referring records.
    std::vector<SyncFinding> kept;
    for (const auto &[tableKey, id] : trace.keptOverDeletion) {
        if (!database.table(tableKey).contains(id))
            continue;
        const auto already = std::find_if(kept.begin(), kept.end(), [&](const SyncFinding &finding) {
            return finding.concerns(tableKey, id);
        });
        if (already != kept.end())
            continue;
        const std::vector<const Record *> referrers = deletedReferrers.value(recordKey(tableKey, id));
        bool anyReferrer = false;
        for (const TableDefinition &referring : definition.tables) {
            SyncFinding finding;
            finding.kind = SyncFinding::Kind::keptOverDeletion;
            finding.table = tableKey;
            finding.recordIds = {id};
            finding.otherTable = referring.key;
            for (const Record *deleted : referrers) {
                if (deleted->table == referring.key && !finding.otherIds.contains(deleted->id)
                    && !database.table(referring.key).contains(deleted->id))
                    finding.otherIds.append(deleted->id);
            }
            if (!finding.otherIds.isEmpty()) {
                anyReferrer = true;
                kept.push_back(std::move(finding));
            }
        }
        if (!anyReferrer) {
            SyncFinding finding;
            finding.kind = SyncFinding::Kind::keptOverDeletion;
            finding.table = tableKey;
            finding.recordIds = {id};
            kept.push_back(std::move(finding));
        }
    }
    for (const SyncFinding &finding : earlier) {
        if (finding.kind != SyncFinding::Kind::keptOverDeletion || finding.otherTable.isEmpty())
            continue;
        const bool renewed = std::any_of(kept.begin(), kept.end(), [&](const SyncFinding &mine) {
            return mine.table == finding.table && mine.recordIds == finding.recordIds
                   && mine.otherTable == finding.otherTable;
        });
        if (renewed)
            continue;
        if (std::optional<SyncFinding> current = currentFinding(definition, database, finding))
            kept.push_back(*std::move(current));
    }
    for (SyncFinding &finding : kept)
        found.push_back(std::move(finding));
    return found;
}

std::optional<SyncFinding> currentFinding(const AppDefinition &definition, RecordDatabase &database,
                                          const SyncFinding &finding)
{
    if (!definition.findTable(finding.table))
        return std::nullopt;
    const RecordTable &table = database.table(finding.table);
    SyncFinding current = finding;
    switch (finding.kind) {
    case SyncFinding::Kind::sharedNumber: {
        current.recordIds.clear();
        for (const RecordPtr &record : table.all()) {
            if (recordText(*record, numberKey) == finding.number)
                current.recordIds.append(record->id);
        }
        if (current.recordIds.size() < 2)
            return std::nullopt;
        return current;
    }
    case SyncFinding::Kind::missingReference: {
        const RecordPtr record = table.get(finding.recordIds.value(0));
        if (!record || referenceOf(*record, finding.field) != finding.otherIds.value(0)
            || database.table(finding.otherTable).contains(finding.otherIds.value(0)))
            return std::nullopt;
        return current;
    }
    case SyncFinding::Kind::keptOverDeletion: {
        if (!table.contains(finding.recordIds.value(0)))
            return std::nullopt;
        if (finding.otherTable.isEmpty())
            return current;
        const RecordTable &others = database.table(finding.otherTable);
        current.otherIds.clear();
        for (const QString &id : finding.otherIds) {
            if (!others.contains(id))
                current.otherIds.append(id);
        }
        if (current.otherIds.isEmpty())
            return std::nullopt;
        return current;
    }
    }
    return std::nullopt;
}

} // namespace kestrum
