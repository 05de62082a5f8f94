/*
 * Looks texts up in Qt's own translation contexts; without a translation the English source
 * returns.
 */
#include "screens/standard_tooltips.h"

#include <QCoreApplication>

namespace kestrum {

QString backTooltip()
{
    return QCoreApplication::translate("QFileDialog", "Back");
}

QString closeTooltip()
{
    return QCoreApplication::translate("QPlatformTheme", "Close");
}

} // namespace kestrum
