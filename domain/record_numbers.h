// How the installment rules read a record's numbers: what is no usable
// number reads as 0, and counts are rounded the one way the rules round.
#pragma once

#include "core/record.h"

#include <QString>

namespace kestrum {

// A number of a record as the installment rules read it: Record::numberValue,
// except that a value that is not finite, or so large that sums of it
// could overflow (beyond 10^300 either way), reads as 0 like any other
// value that is no usable number. Every amount, price and count the rules
// read goes through here, so no NaN or infinity reaches a figure.
double recordNumber(const Record &record, const QString &key);
// The same rule for a number already read.
double usableNumber(double value);

// Rounds to the nearest whole number, halves away from zero; the result
// saturates at the limits of qint64.
qint64 roundHalfAway(double value);

} // namespace kestrum
