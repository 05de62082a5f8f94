#include "exchange/report_printing.h"

#include "core/format_value.h"
#include "core/money_format.h"
#include "core/record.h"
#include "core/record_store.h"
#include "exchange/document_printing.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace kestrum {

namespace {

QStringList printedRow(const MoneyFormat &format, const TableData &data, const TableRow &row, int columns)
{
    QStringList cells;
    cells.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        if (column < int(row.size()))
            cells.append(formatValue(format, row[size_t(column)], data.moneyColumns.contains(column)));
        else
            cells.append(QString());
    }
    return cells;
}

// Fills the printed table a stretch of rows at a time, so that a report of
// tens of thousands of rows can be made between the UI thread's events.
class PrintedTableMaker {
public:
    PrintedTableMaker(const MoneyFormat &format, const TableData &data)
        : m_format(format), m_data(data), m_columns(int(data.headers.size())), m_numeric(size_t(m_columns), false)
    {
        m_table.headers = data.headers;
        m_table.rows.reserve(data.rows.size());
    }

    bool done() const { return m_next >= m_data.rows.size(); }

    void addRows(size_t count)
    {
        const size_t end = std::min(m_data.rows.size(), m_next + count);
        for (; m_next < end; ++m_next) {
            const TableRow &row = m_data.rows[m_next];
            m_table.rows.push_back(printedRow(m_format, m_data, row, m_columns));
            const int shared = std::min(m_columns, int(row.size()));
            for (int column = 0; column < shared; ++column) {
                if (row[size_t(column)].isNumber())
                    m_numeric[size_t(column)] = true;
            }
        }
    }

    DocumentTable finish()
    {
        addRows(m_data.rows.size());
        if (m_data.totalRow)
            m_table.totalRow = printedRow(m_format, m_data, *m_data.totalRow, m_columns);
        // A count or a number of days lines up at the right like money does.
        for (int column = 0; column < m_columns; ++column) {
            if (m_numeric[size_t(column)])
                m_table.moneyColumns.insert(column);
        }
        return std::move(m_table);
    }

private:
    const MoneyFormat &m_format;
    const TableData &m_data;
    const int m_columns;
    std::vector<bool> m_numeric;
    size_t m_next = 0;
    DocumentTable m_table;
};

PrintDocument reportDocumentFrame(const MoneyFormat &format, const ReportDefinition &report)
{
    PrintDocument document;
    // Printed documents keep their English title whatever the language.
    document.title = report.title;
    document.dateText = format.date(todayDate());
    return document;
}

} // namespace

DocumentTable reportDocumentTable(RecordStore &store, const TableData &data)
{
    return reportDocumentTable(MoneyFormat::fromStore(store), data);
}

DocumentTable reportDocumentTable(const MoneyFormat &format, const TableData &data)
{
    return PrintedTableMaker(format, data).finish();
}

PrintDocument reportPrintDocument(RecordStore &store, const ReportDefinition &report, const TableData &data)
{
    const MoneyFormat format = MoneyFormat::fromStore(store);
    PrintDocument document = reportDocumentFrame(format, report);
    document.tables.push_back(reportDocumentTable(format, data));
    return document;
}

QCoro::Task<> printReport(RecordStore &store, const ReportDefinition &report, TableData data)
{
    // The cells are formatted here, where the language and the settings
    // live, a slice of rows at a time with the UI thread's events in
    // between; the formatted copy is what the document thread lays out.
    constexpr size_t rowsPerSlice = 2000;
    const MoneyFormat format = MoneyFormat::fromStore(store);
    PrintDocument document = reportDocumentFrame(format, report);
    PrintedTableMaker maker(format, data);
    maker.addRows(rowsPerSlice);
    while (!maker.done()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        maker.addRows(rowsPerSlice);
    }
    document.tables.push_back(maker.finish());
    // Tens of thousands of rows of values take a while to free; nothing of
    // them is needed any more.
    releaseOnDocumentThread(std::make_shared<TableData>(std::move(data)));
    co_await printDocument(store, std::move(document));
}

} // namespace kestrum
