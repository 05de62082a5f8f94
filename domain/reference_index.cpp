#include "domain/reference_index.h"

#include "core/record_database.h"
#include "domain/installment_schedule.h"

#include <mutex>

namespace kestrum {

namespace {

// One kept index per (table key, field key). The table's address and its
// revision together tell whether the kept index is current: revisions are
// never reused, so a new database with a table at a recycled address does
// not match either.
struct KeptIndex {
    QString tableKey;
    QString fieldKey;
    const RecordTable *table = nullptr;
    quint64 revision = 0;
    std::shared_ptr<const ReferenceIndex> index;
};

std::mutex keptMutex;
std::vector<KeptIndex> &keptIndexes()
{
    static std::vector<KeptIndex> kept;
    return kept;
}

} // namespace

std::shared_ptr<const ReferenceIndex> ReferenceIndex::of(RecordDatabase &data, const QString &tableKey,
                                                         const QString &fieldKey)
{
    const RecordTable &table = data.table(tableKey);
    std::lock_guard lock(keptMutex);
    auto &kept = keptIndexes();
    KeptIndex *slot = nullptr;
    for (KeptIndex &candidate : kept) {
        if (candidate.tableKey == tableKey && candidate.fieldKey == fieldKey) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        kept.push_back({tableKey, fieldKey, nullptr, 0, nullptr});
        slot = &kept.back();
    }
    if (!slot->index || slot->table != &table || slot->revision != table.revision()) {
        slot->index = build(table, fieldKey);
        slot->table = &table;
        slot->revision = table.revision();
    }
    return slot->index;
}

std::shared_ptr<const ReferenceIndex> ReferenceIndex::build(const RecordTable &table, const QString &fieldKey)
{
    std::shared_ptr<ReferenceIndex> index(new ReferenceIndex(fieldKey));
    index->m_groups.reserve(table.size());
    for (const RecordPtr &record : table.all()) {
        // Ids are texts, and a text never equals a number or any other
        // kind, so only text references can name a record.
        const Value *reference = record->values.find(fieldKey);
        if (reference && reference->isText())
            index->m_groups[reference->text()].push_back(record);
    }
    return index;
}

bool ReferenceIndex::stillRefersTo(const Record &record, const QString &text) const
{
    const Value *reference = record.values.find(m_fieldKey);
    return reference && reference->isText() && reference->text() == text;
}

std::vector<RecordPtr> ReferenceIndex::recordsWith(const QString &text) const
{
    std::vector<RecordPtr> found;
    forEachWith(text, [&found](const RecordPtr &record) { found.push_back(record); });
    return found;
}

double ReferenceIndex::sumOfAmounts(const QString &text) const
{
    double sum = 0;
    forEachWith(text, [&sum](const RecordPtr &record) { sum += recordNumber(*record, QStringLiteral("amount")); });
    return sum;
}

} // namespace kestrum
