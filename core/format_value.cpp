// The display text of one table cell or computed value.
#include "core/format_value.h"

#include "core/money_format.h"
#include "core/translations.h"

#include <cmath>

namespace kestrum {

QString formatValue(RecordStore &store, const Value &value, bool money)
{
    return formatValue(MoneyFormat::fromStore(store), value, money);
}

QString formatValue(const MoneyFormat &format, const Value &value, bool money)
{
    if (value.isNone())
        return QString();
    if (value.isDate())
        return format.date(value.toDateTime());
    // Texts such as "Paid" or "Installment 3" are shown in the UI language.
    if (!value.isNumber())
        return tr(value.textForm());
    const double number = value.toDouble();
    if (money)
        return format.money(number);
    // Whole numbers show without decimals, others with two, whatever the
    // money setting says.
    const bool hasFraction = std::isfinite(number) && number != std::trunc(number);
    return format.number(number, hasFraction ? 2 : 0);
}

} // namespace kestrum
