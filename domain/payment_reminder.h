// The reminder a shop sends a customer through the chat service: the
// customer's phone and a ready-made English message.
#pragma once

#include "core/definition/table_definition.h"

#include <optional>

namespace kestrum {

class MoneyFormat;
class RecordDatabase;

// Nothing when the customer is missing or nothing is left to pay.
std::optional<Reminder> accountReminder(const Record &account, RecordDatabase &data, const MoneyFormat &format);

// The setting "business" as text; "" when it is missing.
QString businessName(const RecordDatabase &data);

} // namespace kestrum
