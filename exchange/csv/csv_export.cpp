/*
 * Turns a table or a report into CSV text and offers it for saving. A table's text comes whole
 * from tableCsv, while a report's cells pass through reportCsvRows and csvText first. Both paths
 * end in saveCsvFile, where the text becomes bytes.
 */
#include "exchange/csv/csv_export.h"

#include "core/text.h"
#include "exchange/csv/csv_writer.h"
#include "exchange/csv/table_csv.h"
#include "exchange/files/file_dialogs.h"

namespace kestrum {

QString reportCsvFileName(const QString &title)
{
    const QString lower = lowerCased(title);
    QString name;
    name.reserve(lower.size() + 4);
    bool inRun = false;
    for (const QChar c : lower) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept) {
            name.append(c);
            inRun = false;
        } else if (!inRun) {
            // The first character of a run writes the dash and the rest are skipped; runs at
            // either end count too, so "Sales (2024)" gives sales-2024-.csv.
            name.append(QLatin1Char('-'));
            inRun = true;
        }
    }
    return name + QStringLiteral(".csv");
}

std::vector<ValueList> reportCsvRows(const TableData &data)
{
    std::vector<ValueList> rows;
    rows.reserve(data.rows.size() + (data.totalRow ? 1 : 0));
    auto add = [&rows](const TableRow &row) {
        ValueList cells;
        cells.reserve(row.size());
        for (const Value &cell : row)
            cells.push_back(cell.isDate() ? Value(isoDate(cell.toDateTime())) : cell);
        rows.push_back(std::move(cells));
    };
    for (const TableRow &row : data.rows)
        add(row);
    if (data.totalRow)
        add(*data.totalRow);
    return rows;
}

QCoro::Task<bool> saveCsvFile(QString name, QString text)
{
    // The dialog writes exactly these bytes, byte-order mark included.
    co_return co_await saveBytesAs(std::move(name), text.toUtf8());
}

QCoro::Task<> exportTableCsv(RecordStore &store, const TableDefinition &table)
{
    // The text is made before the dialog opens, so it holds the records of
    // the moment the user asked.
    QString text = tableCsv(store, table);
    co_await saveCsvFile(table.key + QStringLiteral(".csv"), std::move(text));
}

QCoro::Task<> exportReportCsv(const ReportDefinition &report, TableData data)
{
    // The report is read only before the first wait, so the reference need not outlive the dialog;
    // the data is held by the coroutine itself.
    QString name = reportCsvFileName(report.title);
    QString text = csvText(data.headers, reportCsvRows(data));
    co_await saveCsvFile(std::move(name), std::move(text));
}

} // namespace kestrum
