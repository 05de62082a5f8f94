// Whether an account is active, the status chip that says how its customer
// is paying, and the table of its schedule shown on its page.
#pragma once

#include "core/definition/table_definition.h"
#include "domain/installment_schedule.h"

#include <optional>

namespace kestrum {

class RecordDatabase;

// The "status" text is exactly "Active" (case and spaces count).
bool isActiveAccount(const Record &account);

// "Fully paid", "On time", "n days late" for an active account; the stored
// status text otherwise.
StatusChipInfo accountStatus(const Record &account, RecordDatabase &data);
std::optional<StatusChipInfo> accountStatusChip(const Record &account, RecordDatabase &data);

// The label of an account that is n whole days late.
QString daysLateLabel(qint64 days);

// "Paid", "Part paid, late", "Part paid", "Overdue" or "Due".
QString installmentStatusText(const Installment &entry, const QDateTime &today);

TableData scheduleTable(const Record &account, RecordDatabase &data);
TableData scheduleSectionTable(const Record &account, RecordDatabase &data);

} // namespace kestrum
