// The CSV text of one table's records, as the record list exports it. A
// free function over the store rather than a member of it: the store lives
// in core, which knows nothing of CSV.
#pragma once

#include "core/definition/table_definition.h"

#include <QString>
#include <QStringList>

namespace kestrum {

class RecordStore;

// The header cells: "Number" when the table numbers its records, then the
// English labels of its fields and of its computed values, in order.
QStringList tableCsvHeaders(const TableDefinition &table);

// The CSV text of the table's records in store order: the record number,
// then number, money and percent fields as numbers (0.0 when missing), the
// other fields as the store shows them (choices and toggles in the user's
// language), then every computed value as it comes, a date as its stored
// year-month-day text.
QString tableCsv(RecordStore &store, const TableDefinition &table);

} // namespace kestrum
