// The key by which import columns are named and paired with fields: trimmed,
// lower-cased, and nothing left but a to z and 0 to 9.
#pragma once

#include <QString>

namespace kestrum {

QString normaliseMatchKey(const QString &text);

} // namespace kestrum
