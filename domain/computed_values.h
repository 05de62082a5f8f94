// The values computed on account and customer records: shown on a
// record's page and, for headline values, on its list tile.
#pragma once

#include "core/record.h"

#include <QColor>

#include <optional>

namespace kestrum {

class RecordDatabase;

Value profitOnInstallmentsValue(const Record &account, RecordDatabase &data);
Value paidSoFarValue(const Record &account, RecordDatabase &data);
Value accountBalanceValue(const Record &account, RecordDatabase &data);
Value overdueNowValue(const Record &account, RecordDatabase &data);
std::optional<QColor> overdueNowColour(const Record &account, RecordDatabase &data);
Value nextDueValue(const Record &account, RecordDatabase &data);

Value customerAccountCountValue(const Record &customer, RecordDatabase &data);
Value customerBalanceDueValue(const Record &customer, RecordDatabase &data);
Value customerOverdueValue(const Record &customer, RecordDatabase &data);
std::optional<QColor> customerOverdueColour(const Record &customer, RecordDatabase &data);

// The customer's accounts in table order, whatever their status.
std::vector<RecordPtr> customerAccounts(const Record &customer, RecordDatabase &data);

// Same year and month by the local calendar; false when date is none.
bool isSameMonth(const std::optional<QDateTime> &date, const QDateTime &other);

} // namespace kestrum
