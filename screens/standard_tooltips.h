// The tooltips of the standard buttons (back, close) in Qt's own words, so
// they come in the language of Qt's translations like its other standard
// texts (dialog buttons, the date picker, context menus).
#pragma once

#include <QString>

namespace kestrum {

// "Back", as Qt's file dialog names its back button.
QString backTooltip();
// "Close", as Qt names the standard Close button.
QString closeTooltip();

} // namespace kestrum
