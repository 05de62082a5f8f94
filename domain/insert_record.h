// Putting a new record straight into the database, numbered when the
// table numbers its records; used by the payment action and the sample data.
#pragma once

#include "core/record.h"

#include <optional>

namespace kestrum {

class RecordDatabase;

// A new id, a copy of the values and, with a prefix and no number among
// the values yet, the table's next number. Neither persists nor notifies.
RecordPtr insertRecord(RecordDatabase &data, const QString &tableKey, const ValueMap &values,
                       const std::optional<QString> &numberPrefix = std::nullopt);

} // namespace kestrum
