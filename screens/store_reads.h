// What a page draws from the store, so that it is drawn again only after a
// change notice that names something of it.
#pragma once

#include "core/store_change.h"

#include <QSet>
#include <QString>

#include <vector>

namespace kestrum {

struct AppDefinition;
struct FieldDefinition;
struct TableDefinition;

class StoreReads {
public:
    // Nothing of the data: such a page follows only a notice of everything
    // (a load, a restore, a new language).
    StoreReads() = default;
    // Any record, the settings or the counters: the page runs the
    // definition's own computations, which may read any table.
    static StoreReads anyData();
    // A tile of each record of the table, as the lists show them.
    static StoreReads tilesOf(const AppDefinition &definition, const TableDefinition &table);
    // The page of one record of the table, with the tiles of its records in
    // the child tables.
    static StoreReads recordPageOf(const AppDefinition &definition, const TableDefinition &table,
                                   const std::vector<const TableDefinition *> &children);

    bool concerns(const StoreChange &change) const;

private:
    // The table's records, the titles of the records its references name
    // and the settings, which shape how money and dates read.
    void addFieldsOf(const AppDefinition &definition, const TableDefinition &table);
    // The table the field refers to, for the titles of its records, and
    // onwards where such a title is itself a reference.
    void addTitlesNamedBy(const AppDefinition &definition, const FieldDefinition &field);

    bool m_anyData = false;
    QSet<QString> m_names;
};

} // namespace kestrum
