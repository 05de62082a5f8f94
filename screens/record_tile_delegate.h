// Draws each row of a record list as a record tile, with a thin divider
// between two rows. Every row has the same height, so the view lays out
// thousands of rows without making their content.
#pragma once

#include <QStyledItemDelegate>

namespace kestrum {

class RecordListModel;
class RecordStore;

class RecordTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RecordTileDelegate(RecordStore &store, RecordListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Rows drawn since the count was last reset (benchmarks check that
    // scrolling draws only the rows in view).
    int paintedRows() const { return m_painted; }
    void resetPaintedRows() { m_painted = 0; }

private:
    RecordStore &m_store;
    RecordListModel &m_model;
    mutable int m_painted = 0;
};

} // namespace kestrum
