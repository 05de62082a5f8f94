#include "screens/page_stack.h"

#include "screens/keyboard_focus.h"
#include "screens/widget_place.h"

#include <QApplication>
#include <QKeyEvent>

namespace kestrum {

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

// Escape leaves the page on top as its back or close button does; the base
// screen stays. The key comes here when no control on the page used it:
// an open list or menu and a dialog take their own Escape first.
void PageStack::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && depth() > 0) {
        pop();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    // With the focus nowhere (the page redrew under it) the window itself
    // gets the key.
    if (watched == window() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && depth() > 0
            && !QApplication::focusWidget()) {
            pop();
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void PageStack::showEvent(QShowEvent *event)
{
    QStackedWidget::showEvent(event);
    if (window() != this)
        window()->installEventFilter(this);
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (QWidget *w = widget ? const_cast<QWidget *>(widget) : nullptr; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

void PageStack::setBase(QWidget *base)
{
    QWidget *old = m_base;
    m_base = base;
    insertWidget(0, base);
    if (count() == 1 || currentWidget() == old)
        setCurrentWidget(base);
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
}

void PageStack::push(QWidget *page)
{
    if (QWidget *below = currentWidget()) {
        if (QWidget *opener = focusWithin(below))
            m_openers.insert(page, {opener, widgetPath(below, opener)});
    }
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    Q_EMIT pushed(page);
}

bool PageStack::pop()
{
    if (depth() == 0)
        return false;
    QWidget *page = widget(count() - 1);
    const Opener opener = m_openers.take(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    // Keyboard users carry on where they were before the page opened: at
    // the control that opened it, or its twin where the screen below was
    // made anew meanwhile.
    QWidget *below = currentWidget();
    QWidget *control = opener.control && below && below->isAncestorOf(opener.control)
                           ? opener.control.data()
                           : (below && !opener.path.isEmpty() ? widgetAtPath(below, opener.path) : nullptr);
    if (control && control->isVisible() && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
    else if (below && !below->isAncestorOf(QApplication::focusWidget()))
        below->setFocus();
    Q_EMIT popped(page);
    page->deleteLater();
    return true;
}

void PageStack::popTo(QWidget *page)
{
    const int index = indexOf(page);
    if (index < 1)
        return;
    while (count() > index)
        pop();
}

int PageStack::depth() const
{
    return m_base ? count() - 1 : count();
}

} // namespace kestrum
