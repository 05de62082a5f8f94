// The two CSV export actions (a table from its record list, a report from
// its page) and the saving of a CSV file through the platform's save
// dialog. The actions show nothing themselves: a failure to write reaches
// whoever started them (the screens show it in a snack bar).
#pragma once

#include "core/definition/app_definition.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace kestrum {

class RecordStore;

// The file name of a report's CSV file: the English title lower-cased,
// every run of characters other than a-z and 0-9 made one "-", then
// ".csv" ("Account balances" gives account-balances.csv).
QString reportCsvFileName(const QString &title);

// The rows a report exports: its rows, then its total row when it has one,
// every date as its stored year-month-day text and every other cell as it is.
std::vector<ValueList> reportCsvRows(const TableData &data);

// Encodes the text as UTF-8 and hands it to the save dialog under the
// suggested name. True when a file was saved, false when the dialog was
// cancelled; throws FileError when the chosen file could not be written.
QCoro::Task<bool> saveCsvFile(QString name, QString text);

// The record list's export: the table's CSV text offered as "<key>.csv".
QCoro::Task<> exportTableCsv(RecordStore &store, const TableDefinition &table);

// The report page's export of exactly the data it shows.
QCoro::Task<> exportReportCsv(const ReportDefinition &report, TableData data);

} // namespace kestrum
