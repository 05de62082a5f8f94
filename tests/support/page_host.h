// A window holding a page stack for screen tests: a blank base page, pages
// pushed on top, shown offscreen at a chosen size.
#pragma once

#include "screens/page_stack.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kestrum {

class PageHost {
public:
    explicit PageHost(int width = 1000, int height = 760);
    ~PageHost();

    PageStack &stack() { return *m_stack; }
    QWidget *base() const { return m_base; }
    QWidget *window() const { return m_window.get(); }
    QWidget *top() const { return m_stack->top(); }
    template<typename T>
    T *topAs() const { return qobject_cast<T *>(m_stack->top()); }

    // Pushes the page and waits until it is laid out and shown.
    void push(QWidget *page);
    void resize(int width, int height);

private:
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    QPointer<QWidget> m_base;
};

} // namespace kestrum
