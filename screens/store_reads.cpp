/*
 * Works out which tables a page depends on and checks change notices against them. The factories
 * return either a set of names or the any-data mark, and the mark takes precedence when a notice
 * is tested. The names are gathered by walking the table's fields and following references from
 * title to title.
 */
#include "screens/store_reads.h"

#include "core/definition/app_definition.h"
#include "core/record_database.h"

#include <algorithm>

namespace kestrum {

StoreReads StoreReads::anyData()
{
    StoreReads reads;
    reads.m_anyData = true;
    return reads;
}

StoreReads StoreReads::tilesOf(const AppDefinition &definition, const TableDefinition &table)
{
    // A headline value or a status chip is computed by the definition.
    const bool computed = table.statusChip
                          || std::any_of(table.computedValues.begin(), table.computedValues.end(),
                                         [](const ComputedValue &value) { return value.headline; });
    if (computed)
        return anyData();
    StoreReads reads;
    reads.addFieldsOf(definition, table);
    return reads;
}

StoreReads StoreReads::recordPageOf(const AppDefinition &definition, const TableDefinition &table,
                                    const std::vector<const TableDefinition *> &children)
{
    // Wider than the test for tiles: here a computed value counts even when it is no headline, as
    // do reminders, sections and actions with a visibility condition.
    const bool computed = table.statusChip || table.reminder || !table.computedValues.empty()
                          || !table.sections.empty()
                          || std::any_of(table.actions.begin(), table.actions.end(),
                                         [](const RecordAction &action) { return bool(action.visibleWhen); });
    if (computed)
        return anyData();
    StoreReads reads;
    reads.addFieldsOf(definition, table);
    for (const TableDefinition *child : children) {
        const StoreReads tiles = tilesOf(definition, *child);
        // One child that computes makes the whole page any-data, since a list of names would miss
        // the tables its computation reads.
        if (tiles.m_anyData)
            return anyData();
        reads.m_names.unite(tiles.m_names);
    }
    return reads;
}

void StoreReads::addFieldsOf(const AppDefinition &definition, const TableDefinition &table)
{
    m_names.insert(RecordDatabase::settingsName);
    m_names.insert(table.key);
    // Every field, not only those of the tile: a search matches the texts
    // of them all.
    for (const FieldDefinition &field : table.fields)
        addTitlesNamedBy(definition, field);
}

void StoreReads::addTitlesNamedBy(const AppDefinition &definition, const FieldDefinition &field)
{
    // A name already in the set is not followed again, which ends the recursion when two tables'
    // titles refer to each other.
    if (field.type != FieldType::ref || !field.refTable || m_names.contains(*field.refTable))
        return;
    // Inserted before the recursion, as the check above relies on it. If orders refer to customers
    // and a customer's title refers to regions, both customers and regions are added.
    m_names.insert(*field.refTable);
    const TableDefinition *referenced = definition.findTable(*field.refTable);
    if (!referenced)
        return;
    if (const FieldDefinition *title = referenced->field(referenced->titleKey()))
        addTitlesNamedBy(definition, *title);
}

bool StoreReads::concerns(const StoreChange &change) const
{
    if (change.isEverything())
        return true;
    // The definition's computations count from today.
    if (m_anyData)
        return change.touchesToday();
    return std::any_of(m_names.begin(), m_names.end(), [&](const QString &name) { return change.touches(name); });
}

} // namespace kestrum
