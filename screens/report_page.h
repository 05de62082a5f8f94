// The page of one report, pushed over the reports list: the report's table
// built from the store when the page is drawn, with a print action and a
// CSV export that act on exactly the data on screen.
#pragma once

#include "core/definition/app_definition.h"

#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestrum {

class CircularProgress;
class DataTableView;
class RecordStore;

class ReportPage : public QWidget {
    Q_OBJECT
public:
    ReportPage(RecordStore &store, const ReportDefinition &report, QWidget *parent = nullptr);

    const ReportDefinition &report() const { return m_report; }
    // The data of the last drawing: what the table shows, prints and exports.
    const TableData &data() const { return m_data; }

    // Builds the report's data from the store's current records and draws
    // the page. The page does not follow the store by itself.
    void build();

    // The handlers of the app bar's actions; neither waits for its action.
    // A print already under way makes a second press do nothing.
    void print();
    void exportCsv();
    bool isPrinting() const { return m_printing; }

    QToolButton *printButton() const { return m_printButton; }
    QToolButton *exportButton() const { return m_exportButton; }
    DataTableView *tableView() const { return m_table; }

Q_SIGNALS:
    // The print action has ended, printed, cancelled or failed.
    void printFinished();

private:
    QWidget *buildAppBar();
    QWidget *buildBody();
    void setPrinting(bool printing);

    RecordStore &m_store;
    const ReportDefinition &m_report;
    TableData m_data;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_scaffold = nullptr;
    QToolButton *m_printButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    CircularProgress *m_printProgress = nullptr;
    DataTableView *m_table = nullptr;
    bool m_printing = false;
};

} // namespace kestrum
