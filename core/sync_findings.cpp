#include "core/sync_findings.h"

#include "core/record_database.h"

#include <QHash>

#include <algorithm>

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

    // The member as text ("" for none); a text is read in place.
    QString textOf(const Record &record)
    {
        const Value *value = of(record);
        if (!value)
            return QString();
        return value->isText() ? value->text() : value->textForm();
    }

private:
    QString m_key;
    const QString *m_names = nullptr;
    int m_count = 0;
    int m_place = -1;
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

void findSharedNumbers(const TableDefinition &table, RecordDatabase &database, std::vector<SyncFinding> &found)
{
    const std::vector<RecordPtr> &records = database.table(table.key).all();
    // Each number's first holder; a number met again opens a finding (at
    // the place of its first holder) or joins the open one. The numbers
    // are looked at where the records hold them.
    MemberReader numbers(numberKey);
    QHash<CharactersKey, qsizetype> firstHolder;
    QHash<CharactersKey, size_t> openFinding;
    firstHolder.reserve(qsizetype(records.size()));
    std::vector<QString> otherForms; // numbers stored as something else than text
    otherForms.reserve(records.size());
    std::vector<std::pair<qsizetype, SyncFinding>> shared;
    for (qsizetype i = 0; i < qsizetype(records.size()); ++i) {
        const Record &record = *records[size_t(i)];
        const Value *value = numbers.of(record);
        if (!value)
            continue;
        CharactersKey number;
        if (value->isText()) {
            number.view = value->textView();
        } else {
            otherForms.push_back(value->textForm());
            number.view = otherForms.back();
        }
        if (number.view.isEmpty())
            continue;
        const auto first = firstHolder.constFind(number);
        if (first == firstHolder.cend()) {
            firstHolder.insert(number, i);
            continue;
        }
        const auto open = openFinding.constFind(number);
        if (open != openFinding.cend()) {
            shared[*open].second.recordIds.append(record.id);
            continue;
        }
        SyncFinding finding;
        finding.kind = SyncFinding::Kind::sharedNumber;
        finding.table = table.key;
        finding.number = number.view.toString();
        finding.recordIds = {records[size_t(*first)]->id, record.id};
        openFinding.insert(number, shared.size());
        shared.emplace_back(*first, std::move(finding));
    }
    std::stable_sort(shared.begin(), shared.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[place, finding] : shared)
        found.push_back(std::move(finding));
}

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

    for (const TableDefinition &table : definition.tables) {
        if (table.numberPrefix && checked.contains(table.key))
            findSharedNumbers(table, database, found);
    }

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
    for (const auto &[table, field] : fields) {
        const QString &target = *field->refTable;
        if (!checked.contains(table->key) && !checked.contains(target))
            continue;
        const RecordTable &targets = database.table(target);
        MemberReader references(field->key);
        for (const RecordPtr &record : database.table(table->key).all()) {
            const QString id = references.textOf(*record);
            if (id.isEmpty() || targets.contains(id))
                continue;
            SyncFinding finding;
            finding.kind = SyncFinding::Kind::missingReference;
            finding.table = table->key;
            finding.recordIds = {record->id};
            finding.otherTable = target;
            finding.otherIds = {id};
            finding.field = field->key;
            finding.deletedElsewhere =
                deletedElsewhere.contains(recordKey(target, id))
                || earlierDeletedElsewhere.contains(recordKey(table->key, record->id) + u'/' + field->key);
            found.push_back(std::move(finding));
        }
    }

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
