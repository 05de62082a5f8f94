// The four reports of the shop, each a table built afresh from the stored
// records whenever it is opened, exported or printed.
#pragma once

#include "core/definition/table_data.h"
#include "core/record.h"

namespace kestrum {

class RecordDatabase;

// The customer the account names, or null when there is none.
RecordPtr customerOfAccount(const Record &account, RecordDatabase &data);

// The age band of an account that many days late: "1-30 days" to "90+ days".
QString overdueAgeText(qint64 daysLate);

TableData overdueByAgeReport(RecordDatabase &data);
TableData collectionsByAgentReport(RecordDatabase &data);
TableData monthlyCollectionsReport(RecordDatabase &data);
TableData accountBalancesReport(RecordDatabase &data);

} // namespace kestrum
