// Printing a report: its table of raw values turned into a printable
// document table (cells formatted as on screen, numeric columns to the
// right) under the report's English title, then the system print dialog.
#pragma once

#include "core/definition/app_definition.h"
#include "core/definition/print_document.h"

#include <qcoro/qcorotask.h>

namespace kestrum {

class MoneyFormat;
class RecordStore;

// The printed table of a report's data: the headers unchanged, every row
// cut or padded to the header count, each cell through formatValue (money
// columns as money), and as right-aligned columns every column that holds a
// number in some data row (the total row not counted).
DocumentTable reportDocumentTable(RecordStore &store, const TableData &data);
DocumentTable reportDocumentTable(const MoneyFormat &format, const TableData &data);

// The document of a printed report: the English title, today's date and the
// one table; no number, party rows, amounts or signatures.
PrintDocument reportPrintDocument(RecordStore &store, const ReportDefinition &report, const TableData &data);

// Prints exactly the given data; completes when the print dialog has closed.
// The document is made here, on the calling thread, from the data of the
// moment; laying it out and writing the PDF happen off the UI thread.
QCoro::Task<> printReport(RecordStore &store, const ReportDefinition &report, TableData data);

} // namespace kestrum
