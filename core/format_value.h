// The display text of one table cell or computed value.
#pragma once

#include "core/value.h"

namespace kestrum {

class RecordStore;
class MoneyFormat;

QString formatValue(RecordStore &store, const Value &value, bool money);
QString formatValue(const MoneyFormat &format, const Value &value, bool money);

} // namespace kestrum
