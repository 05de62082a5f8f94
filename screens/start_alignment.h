// Text set at the start edge of the screen's layout direction whatever the
// text's own direction, so an English name or a number in an Arabic screen
// stands at the right like the translated texts around it. (Qt otherwise
// aligns a label by the direction of its first strong character.)
#pragma once

#include <QGuiApplication>
#include <QWidget>

namespace kestrum {

inline Qt::Alignment startAlignment(const QWidget *widget, Qt::Alignment vertical = Qt::AlignVCenter)
{
    const bool rtl = widget ? widget->layoutDirection() == Qt::RightToLeft
                            : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | vertical;
}

} // namespace kestrum
