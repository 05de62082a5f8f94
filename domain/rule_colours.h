// The few opaque colours that the installment rules hand to the screens:
// status chips, the red of overdue figures and the dashboard cards.
#pragma once

#include <QColor>

namespace kestrum {

inline QColor ruleGreen() { return QColor::fromRgba(0xFF4CAF50); }
inline QColor ruleTeal() { return QColor::fromRgba(0xFF009688); }
inline QColor ruleOrange() { return QColor::fromRgba(0xFFFF9800); }
inline QColor ruleRed() { return QColor::fromRgba(0xFFF44336); }
inline QColor ruleGrey() { return QColor::fromRgba(0xFF9E9E9E); }

} // namespace kestrum
