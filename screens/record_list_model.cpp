#include "screens/record_list_model.h"

#include "screens/record_tile.h"

namespace kestrum {

RecordListModel::RecordListModel(RecordStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
}

void RecordListModel::setRecords(std::vector<RecordPtr> records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

RecordPtr RecordListModel::recordAt(int row) const
{
    return row >= 0 && row < int(m_records.size()) ? m_records[size_t(row)] : nullptr;
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_records.size()))
        return {};
    const RecordPtr &record = m_records[size_t(index.row())];
    if (role == RecordIdRole)
        return record->id;
    // The delegate paints the row; a screen reader reads the same words
    // from here (Qt's item views name a row by this role). Not the display
    // role: typing in the list would then make the words of every row.
    if (role == Qt::AccessibleTextRole)
        return RecordTile::spokenText(RecordTile::build(m_store, *record));
    return {};
}

} // namespace kestrum
