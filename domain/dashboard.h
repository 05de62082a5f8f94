// The dashboard's four figures and its two lists of accounts.
#pragma once

#include "core/record.h"

#include <QString>

#include <vector>

namespace kestrum {

class MoneyFormat;
class RecordDatabase;

QString activeAccountsCard(RecordDatabase &data, const MoneyFormat &format);
QString moneyToCollectCard(RecordDatabase &data, const MoneyFormat &format);
QString overdueNowCard(RecordDatabase &data, const MoneyFormat &format);
QString collectedThisMonthCard(RecordDatabase &data, const MoneyFormat &format);

// Active accounts at least one day late, most days late first.
std::vector<RecordPtr> overdueAccountsList(RecordDatabase &data);
// Active accounts whose next unsettled entry falls due from today to seven
// days ahead, in table order.
std::vector<RecordPtr> dueInNextWeekList(RecordDatabase &data);

} // namespace kestrum
