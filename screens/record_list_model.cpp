#include "screens/record_list_model.h"

namespace kestrum {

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
    if (role == RecordIdRole)
        return m_records[size_t(index.row())]->id;
    return {};
}

} // namespace kestrum
