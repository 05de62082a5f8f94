// Where the members an export reads stand in each record's values.
#pragma once

#include "core/record.h"

#include <QStringList>

#include <vector>

namespace kestrum {

// Where each wanted member stands in a record's values. The records of a
// table mostly hold the same member names in the same order, so the
// places are found once per list of names rather than by name for every
// cell.
class MemberPlaces {
public:
    explicit MemberPlaces(QStringList keys)
        : m_keys(std::move(keys)), m_indexes(size_t(m_keys.size()), -1), m_places(size_t(m_keys.size()))
    {
    }

    // The record's values of the wanted members, in their order; null
    // where a member is missing. Valid while the record is unchanged.
    const std::vector<const Value *> &of(const Record &record);

private:
    // The names are those of the last record, in the same order: most
    // often the very same strings, compared without reading them.
    bool sameNames(const ValueMap &values) const;

    QStringList m_keys;
    std::vector<int> m_indexes;
    std::vector<const Value *> m_places;
    std::vector<QString> m_names;
    // The list m_names was taken from (the records are alive while the
    // export runs, so it is not reused for another).
    const QString *m_shared = nullptr;
};

} // namespace kestrum
