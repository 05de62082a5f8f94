// Trimming, blank tests and case mapping with the program's own white-space
// set and the locale-independent Unicode default case mappings.
#pragma once

#include <QString>

namespace kestrum {

bool isProgramSpace(char32_t c);
QString trimmed(const QString &text);
bool isBlank(const QString &text);
QString lowerCased(const QString &text);
QString upperCased(const QString &text);

} // namespace kestrum
