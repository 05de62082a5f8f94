// What one operation changed in the database, noted as it changes it, so
// that an operation whose writing fails can be taken back without touching
// what other operations changed meanwhile.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrum {

class ChangeJournal {
public:
    // A record put into or removed from a table: what stood under its id
    // before (null when the id was new) and after (null when removed), and
    // its position then. revisionAfter is the table's revision once done.
    struct RecordChange {
        QString table;
        int position = 0;
        RecordPtr before;
        RecordPtr after;
    };
    struct CounterChange {
        QString key;
        std::optional<qint64> before;
        qint64 after = 0;
    };

    void noteRecord(const QString &table, int position, RecordPtr before, RecordPtr after, quint64 revisionBefore,
                    quint64 revisionAfter);
    void noteCounter(const QString &key, std::optional<qint64> before, qint64 after);
    void noteSettings(const ValueMap &before, const ValueMap &after);

    bool isEmpty() const { return m_records.empty() && m_counters.empty() && !m_settings; }
    const std::vector<RecordChange> &records() const { return m_records; }
    const std::vector<CounterChange> &counters() const { return m_counters; }
    const std::optional<std::pair<ValueMap, ValueMap>> &settings() const { return m_settings; }
    // Per table changed: its revision before the first change and after
    // the last one.
    struct Revisions {
        quint64 before = 0;
        quint64 after = 0;
    };
    const QHash<QString, Revisions> &tableRevisions() const { return m_revisions; }

private:
    std::vector<RecordChange> m_records;
    std::vector<CounterChange> m_counters;
    std::optional<std::pair<ValueMap, ValueMap>> m_settings; // before, after
    QHash<QString, Revisions> m_revisions;
};

} // namespace kestrum
