// What assistive technology (a screen reader through AT-SPI) is told of the
// widgets that paint their own content or that Qt would name by their
// value: painted rows and texts speak their words, pressable rows offer the
// press that a click gives, drop-downs are named by their label.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kestrum {

// Marks a widget that paints a fixed text as static text with that name.
void setStaticTextName(QWidget *widget, const QString &text);

// The pieces of a painted row, in reading order, as one line a screen
// reader speaks: empty pieces dropped, the isolates that keep names in
// their direction on screen left out.
QString spokenLine(const QStringList &pieces);

} // namespace kestrum
