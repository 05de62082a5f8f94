/*
 * Filters the window's focus widget by ancestry; isAncestorOf excludes the widget itself, hence
 * the separate equality test.
 */
#include "screens/keyboard_focus.h"

#include <QWidget>

namespace kestrum {

QWidget *focusWithin(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *focused = widget->window()->focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused)) ? focused : nullptr;
}

} // namespace kestrum
