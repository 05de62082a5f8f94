// Numbers typed by people: currency symbols, grouping separators, a comma
// or a point as the decimal mark, accounting parentheses for negatives.
#pragma once

#include <QString>

namespace kestrum {

// The number the text names, or NaN when there is none (also for a null
// or blank text).
double parseImportNumber(const QString &text);

// An optional sign and decimal digits with at most one point: its value;
// "" gives 0; anything else NaN.
double parsePlainDecimal(const QString &text);

} // namespace kestrum
