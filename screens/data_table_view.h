// One TableData on screen: a bold header row, the data rows, an optional
// bold total row; every cell through formatValue; numeric columns aligned
// to the end; wide tables scroll sideways inside their card.
#pragma once

#include "core/definition/table_data.h"

#include <QWidget>

class QTableView;

namespace kestrum {

class RecordStore;
class TableCellsModel;

class DataTableView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headingHeight = 42;
    static constexpr int minimumRowHeight = 38;
    static constexpr int maximumRowHeight = 52;

    DataTableView(RecordStore &store, const TableData &data, QWidget *parent = nullptr);

    // A column is numeric when some data row holds a number at its index;
    // the total row does not count.
    static bool isNumericColumn(const TableData &data, int column);

    // The table, or null when there were no rows to show.
    QTableView *table() const { return m_table; }
    TableCellsModel *model() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitHeight();
    void applyTheme();

    QTableView *m_table = nullptr;
    TableCellsModel *m_model = nullptr;
    int m_contentWidth = 0;
};

} // namespace kestrum
