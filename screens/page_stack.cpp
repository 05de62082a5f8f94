#include "screens/page_stack.h"

namespace kestrum {

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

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
