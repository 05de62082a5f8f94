// Makes Qt itself follow the UI language: the default locale, Qt's own
// translated control texts and the layout direction.
#pragma once

#include <QString>

namespace kestrum {

// Sets the default locale to the language, replaces Qt's own translations
// with those of the language (none when Qt has none for it) and, when a
// GUI application runs, sets the layout direction of the language.
void applyToolkitLanguage(const QString &code);

} // namespace kestrum
