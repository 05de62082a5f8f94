// The prefixes of the numbers the installment shop gives its accounts and
// receipts, named once for the definition that numbers new records and for
// the sample data that numbers its own the same way.
#pragma once

#include <QString>

namespace kestrum {

inline QString accountNumberPrefix() { return QStringLiteral("ACC-"); }
inline QString receiptNumberPrefix() { return QStringLiteral("RCPT-"); }

} // namespace kestrum
