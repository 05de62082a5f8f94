#include "screens/page_stack.h"

#include <QApplication>
#include <QShortcut>

namespace kestrum {

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
    // Escape leaves the page on top as its back or close button does; the
    // base screen stays. Open lists, menus and dialogs are windows of their
    // own and take their Escape first.
    m_back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_back->setContext(Qt::WidgetWithChildrenShortcut);
    m_back->setEnabled(false);
    connect(m_back, &QShortcut::activated, this, [this] {
        // An open dialog or list answers its own Escape.
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        pop();
    });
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
    addWidget(page);
    setCurrentWidget(page);
    m_back->setEnabled(true);
    page->setFocus();
    Q_EMIT pushed(page);
}

bool PageStack::pop()
{
    if (depth() == 0)
        return false;
    QWidget *page = widget(count() - 1);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    m_back->setEnabled(depth() > 0);
    // Keyboard users carry on where they were before the page opened.
    if (QWidget *below = currentWidget(); below && !below->isAncestorOf(QApplication::focusWidget()))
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
