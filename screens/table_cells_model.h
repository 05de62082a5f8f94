// The texts of a DataTableView as a light table model: one string per cell,
// alignment by column and a bold last row, so that a report of tens of
// thousands of rows makes no item objects.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>

#include <vector>

namespace kestrum {

class TableCellsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TableCellsModel(QStringList headers, std::vector<QStringList> rows, std::vector<bool> endAligned,
                    bool boldLastRow, QFont boldFont, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QString &text(int row, int column) const { return m_rows[size_t(row)][column]; }
    // The row of the column's widest text in the given font, found without
    // measuring every cell: character advances are summed and only the
    // few widest candidates are shaped.
    int widestRow(int column, const QFont &font, const QFont &lastRowFont) const;

private:
    Qt::Alignment alignment(int column) const;

    QStringList m_headers;
    std::vector<QStringList> m_rows;
    std::vector<bool> m_endAligned;
    bool m_boldLastRow;
    QFont m_boldFont;
};

} // namespace kestrum
