// The app bar of a page pushed on the page stack (a record's page, a
// report): a row that starts with the back arrow, which takes the stack
// back to what stood under the page. The page adds its title and actions.
#pragma once

#include <QString>

class QHBoxLayout;
class QWidget;

namespace kestrum {

// A new bar (without a parent: the page lays it out) with the object name,
// holding the back arrow, named "backButton"; returns the bar's row, whose
// parentWidget() is the bar.
QHBoxLayout *pageAppBar(QWidget *page, const QString &objectName);

} // namespace kestrum
