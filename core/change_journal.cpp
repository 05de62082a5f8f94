/*
 * Collects an operation's changes in the order they are noted: records and counters as one entry
 * per call, settings and table revisions folded into one before and after.
 */
#include "core/change_journal.h"

namespace kestrum {

void ChangeJournal::noteRecord(const QString &table, int position, RecordPtr before, RecordPtr after,
                               quint64 revisionBefore, quint64 revisionAfter)
{
    m_records.push_back({table, position, std::move(before), std::move(after)});
    // Only the first before is kept: notes of 5 to 6 and then 6 to 7 leave 5 and 7.
    auto found = m_revisions.find(table);
    if (found == m_revisions.end())
        m_revisions.insert(table, {revisionBefore, revisionAfter});
    else
        found->after = revisionAfter;
}

void ChangeJournal::noteCounter(const QString &key, std::optional<qint64> before, qint64 after)
{
    m_counters.push_back({key, before, after});
}

void ChangeJournal::noteSettings(const ValueMap &before, const ValueMap &after)
{
    if (m_settings)
        m_settings->second = after; // the first before stays
    else
        m_settings.emplace(before, after);
}

} // namespace kestrum
