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

// Phone numbers, e-mail addresses and amounts read left to right in every
// language, so their input fields are laid out left to right in a
// right-to-left screen too, as such fields are in other right-to-left
// programs: the text starts at the left, "+92 42 1234567" keeps its order
// while it is typed, and a currency symbol or "%" stands before or after the
// number as in the amounts shown elsewhere ("Rs 5,000"). Call it before the
// field's alignment is taken from its direction.
inline void layOutLeftToRight(QWidget *field)
{
    field->setLayoutDirection(Qt::LeftToRight);
}

} // namespace kestrum
