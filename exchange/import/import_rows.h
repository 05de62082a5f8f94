// Turning an import table into new records of one table: columns paired
// with fields by name, each row made from the table's defaults and its
// cells converted by field type, rows without a required value skipped,
// one persist at the end.
//
// It lives here rather than in the store because it reads cells with the
// import's own date and number readers; it goes through the store's public
// operations only (newRecord, the database, recordTitle, persist).
#pragma once

#include "exchange/import/import_table.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrum {

class RecordStore;
struct TableDefinition;

struct ImportResult {
    int created = 0;
    // One translated message per skipped row, in row order.
    QStringList messages;
};

// The header key each field of the table reads from, in field order, or
// nothing when no column matches its label or key.
std::vector<std::optional<QString>> pairColumns(const TableDefinition &table, const QStringList &headers);

// Creates the records and persists once; the result is ready after the
// persist. Throws only what the persist throws. The table definition must
// outlive the task.
QCoro::Task<ImportResult> importRows(RecordStore &store, const TableDefinition &table, ImportTable importTable);

} // namespace kestrum
