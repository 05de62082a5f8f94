/*
 * Finds a record's wanted members by position. Positions worked out for one record serve the next
 * until sameNames meets other names. The pointers are made anew for each record.
 */
#include "exchange/csv/member_places.h"

namespace kestrum {

const std::vector<const Value *> &MemberPlaces::of(const Record &record)
{
    const ValueMap &values = record.values;
    if (!sameNames(values)) {
        m_names.clear();
        for (const auto &member : values)
            m_names.push_back(member.first);
        for (qsizetype k = 0; k < m_keys.size(); ++k) {
            const Value *found = values.find(m_keys[k]);
            // An offset from the first value holds for any record with the same names: a member
            // standing third gives 2.
            m_indexes[size_t(k)] = found ? int(found - &(*values.begin()).second) : -1;
        }
    }
    m_shared = values.isEmpty() ? nullptr : &(*values.begin()).first;
    const Value *first = values.isEmpty() ? nullptr : &(*values.begin()).second;
    for (size_t k = 0; k < m_places.size(); ++k)
        m_places[k] = m_indexes[k] < 0 ? nullptr : first + m_indexes[k];
    return m_places;
}

bool MemberPlaces::sameNames(const ValueMap &values) const
{
    // An empty record never counts as a match, so the first name is not read from an empty map.
    if (size_t(values.size()) != m_names.size() || m_names.empty())
        return false;
    // Records read from one document share one list of names.
    const QString *names = &(*values.begin()).first;
    if (names == m_shared)
        return true;
    size_t i = 0;
    for (const auto &member : values) {
        const QString &name = m_names[i++];
        if (member.first.size() != name.size()
            || (member.first.constData() != name.constData() && member.first != name))
            return false;
    }
    return true;
}

} // namespace kestrum
