/*
 * Builds a record under a new id, numbers it if asked and if its number is empty, then puts it, so
 * the stored record already carries its number.
 */
#include "domain/insert_record.h"

#include "core/record_database.h"

namespace kestrum {

RecordPtr insertRecord(RecordDatabase &data, const QString &tableKey, const ValueMap &values,
                       const std::optional<QString> &numberPrefix)
{
    auto record = std::make_shared<Record>(tableKey, data.newId(), values);
    if (numberPrefix && recordText(*record, QStringLiteral("number")).isEmpty())
        record->values.set(QStringLiteral("number"), data.nextNumber(tableKey, *numberPrefix));
    data.put(record);
    return record;
}

} // namespace kestrum
