/*
 * Builds a window filled by a page stack with an empty base widget, and shows it at once. Pushing
 * and resizing process pending events before they return, so a test can look at the result
 * straight away.
 */
#include "support/page_host.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace kestrum {

PageHost::PageHost(int width, int height) : m_window(std::make_unique<QWidget>())
{
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the stack gets the window's full size.
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new PageStack(m_window.get());
    layout->addWidget(m_stack);
    m_base = new QWidget;
    m_base->setObjectName(QStringLiteral("basePage"));
    m_stack->setBase(m_base);
    m_window->resize(width, height);
    m_window->show();
    // A window that is not exposed only logs a warning, and the test goes on.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the test window was not exposed");
}

PageHost::~PageHost()
{
    // Let pages popped during the test go before the window does.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PageHost::push(QWidget *page)
{
    m_stack->push(page);
    QApplication::processEvents();
}

void PageHost::resize(int width, int height)
{
    m_window->resize(width, height);
    QApplication::processEvents();
}

} // namespace kestrum
