// What a sync run may leave inconsistent among the records, although each
// document followed the sync rules: one number held by several records of a
// table, a reference to a record that does not exist, and a record this
// device's change kept over a deletion made elsewhere while the records that
// referred to it were deleted there. Found over the definition alone (its
// tables, numbered tables and reference fields); the check changes nothing.
#pragma once

#include "core/definition/app_definition.h"
#include "core/record.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrum {

class RecordDatabase;

struct SyncFinding {
    enum class Kind { sharedNumber, keptOverDeletion, missingReference };
    Kind kind = Kind::sharedNumber;
    // The table of the records the finding is about.
    QString table;
    // sharedNumber: every record that holds the number, in table order;
    // otherwise the one record.
    QStringList recordIds;
    // sharedNumber: the number they share.
    QString number;
    // keptOverDeletion: the table of the records that referred to the kept
    // one and were deleted elsewhere ("" when none were), and their ids.
    // missingReference: the table referred to and the id it lacks.
    QString otherTable;
    QStringList otherIds;
    // missingReference: the reference field.
    QString field;
    // missingReference: the record referred to was removed by a deletion
    // pulled from another device.
    bool deletedElsewhere = false;

    bool concerns(const QString &tableKey, const QString &id) const
    {
        return table == tableKey && recordIds.contains(id);
    }
    friend bool operator==(const SyncFinding &, const SyncFinding &) = default;
};

// What one run did to the database, noted as the run applied and skipped
// pulled documents.
struct SyncRunTrace {
    // Tables that pulled documents were applied to.
    QSet<QString> touchedTables;
    // Records removed by pulled deletions, as they were before.
    std::vector<RecordPtr> pulledDeletions;
    // Records (table, id) whose change on this device was kept over a
    // deletion pulled from another device.
    std::vector<std::pair<QString, QString>> keptOverDeletion;

    bool isEmpty() const { return touchedTables.isEmpty() && keptOverDeletion.empty(); }
};

// The findings after a run: the tables the run touched are checked, and
// those of the earlier findings again, so that an inconsistency that stays
// is found again and one that was mended is not. In definition order of the
// tables: shared numbers, then missing references, then kept records.
std::vector<SyncFinding> findSyncFindings(const AppDefinition &definition, RecordDatabase &database,
                                          const SyncRunTrace &trace, const std::vector<SyncFinding> &earlier);

// The finding as the records stand now (the records that still share the
// number, the referring records still missing), or nothing when it no
// longer holds.
std::optional<SyncFinding> currentFinding(const AppDefinition &definition, RecordDatabase &database,
                                          const SyncFinding &finding);

} // namespace kestrum
