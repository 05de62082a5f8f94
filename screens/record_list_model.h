// The records a list shows, in order, for a QListView that draws each row
// with the record tile delegate. Rows hold only the record; a tile's text is
// made when its row is drawn, or when a screen reader asks for the row's
// words.
#pragma once

#include "core/record.h"

#include <QAbstractListModel>

#include <vector>

namespace kestrum {

class RecordStore;

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int RecordIdRole = Qt::UserRole + 1;

    explicit RecordListModel(RecordStore &store, QObject *parent = nullptr);

    void setRecords(std::vector<RecordPtr> records);
    const std::vector<RecordPtr> &records() const { return m_records; }
    RecordPtr recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    RecordStore &m_store;
    std::vector<RecordPtr> m_records;
};

} // namespace kestrum
