// The records of a table grouped by the record id they refer to (payments
// by account, accounts by customer), so that one account's schedule does
// not scan every payment of the shop.
#pragma once

#include "core/record.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kestrum {

class RecordDatabase;
class RecordTable;

class ReferenceIndex {
public:
    // The index of the table's records by their text value under the field
    // key, current for the table as it is now. It is made again whenever the
    // table's revision has changed since the last call (every put and
    // removal changes it), so its answers always equal a fresh scan.
    static std::shared_ptr<const ReferenceIndex> of(RecordDatabase &data, const QString &tableKey,
                                                    const QString &fieldKey);

    // The records whose value under the field key is exactly this text, in
    // table order: the same list as recordsWhere with that text.
    std::vector<RecordPtr> recordsWith(const QString &text) const;
    // sumOfAmounts of recordsWith(text), without making the list.
    double sumOfAmounts(const QString &text) const;

    template <class Visit>
    void forEachWith(const QString &text, Visit &&visit) const
    {
        const auto found = m_groups.constFind(text);
        if (found == m_groups.cend())
            return;
        for (const RecordPtr &record : *found) {
            if (stillRefersTo(*record, text))
                visit(record);
        }
    }

private:
    explicit ReferenceIndex(QString fieldKey) : m_fieldKey(std::move(fieldKey)) {}
    static std::shared_ptr<const ReferenceIndex> build(const RecordTable &table, const QString &fieldKey);
    // A record changed in place after the index was made is not counted
    // under its old reference.
    bool stillRefersTo(const Record &record, const QString &text) const;

    QString m_fieldKey;
    QHash<QString, std::vector<RecordPtr>> m_groups;
};

} // namespace kestrum
