/*
 * Turns mouse and key events into the two flags that painting reads and into calls of activate().
 */
#include "screens/pressable_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kestrum {

void PressableWidget::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void PressableWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_pressed = false;
    update();
}

void PressableWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void PressableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the widget and released there does nothing.
    const bool wasPressed = m_pressed;
    // Cleared before activate() runs, so the action finds the widget no longer pressed.
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void PressableWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}

} // namespace kestrum
