/*
 * Drives a page stack and the snack bar with real widgets. A base screen lies at the bottom,
 * pushed pages cover it, and pop or Escape takes off the top one until only the base is left.
 * PageStack::of leads from a widget inside a page back to the stack that holds it. Popped pages
 * and finished snack bars are deleted later, so the tests watch them through a QPointer, which
 * turns null on deletion, and wait in the event loop.
 */
#include "screens/page_stack.h"

#include "screens/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace kestrum;

class TestPageStack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesGoOnTopAndComeOffAgain()
    {
        PageStack stack;
        auto *base = new QWidget;
        stack.setBase(base);
        // The base is not counted in depth(), though top() returns it once no page is left.
        QCOMPARE(stack.depth(), 0);
        QVERIFY(!stack.pop()); // the base stays

        auto *first = new QWidget;
        auto *second = new QWidget;
        stack.push(first);
        stack.push(second);
        QCOMPARE(stack.depth(), 2);
        QCOMPARE(stack.top(), second);

        QPointer<QWidget> gone = second;
        QVERIFY(stack.pop());
        QCOMPARE(stack.top(), first);
        QTRY_VERIFY(!gone); // deleted once back in the event loop
        QVERIFY(stack.pop());
        QCOMPARE(stack.top(), base);
    }

    void escapeLeavesThePageOnTop()
    {
        QWidget window;
        auto *stack = new PageStack(&window);
        auto *base = new QLineEdit;
        stack->setBase(base);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *first = new QWidget;
        auto *field = new QLineEdit(first);
        stack->push(first);
        auto *second = new QWidget;
        stack->push(second);

        // The key goes to the page itself, then to a field inside a page, then to the base. The
        // top moves from second to first to base and then stays there.
        QTest::keyClick(second, Qt::Key_Escape);
        QCOMPARE(stack->top(), first);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(stack->top(), base);
        // On the base screen Escape leaves everything as it is.
        QTest::keyClick(base, Qt::Key_Escape);
        QCOMPARE(stack->top(), base);
        QCOMPARE(stack->depth(), 0);
    }

    void aWidgetFindsItsStack()
    {
        PageStack stack;
        auto *page = new QWidget;
        auto *inner = new QLabel(page);
        stack.setBase(new QWidget);
        stack.push(page);
        QCOMPARE(PageStack::of(inner), &stack);
        QCOMPARE(PageStack::of(&stack), &stack);
        QWidget loose;
        QCOMPARE(PageStack::of(&loose), nullptr);
        QCOMPARE(PageStack::of(nullptr), nullptr);
    }

    void replacingTheBaseKeepsPagesOnTop()
    {
        PageStack stack;
        stack.setBase(new QWidget);
        auto *page = new QWidget;
        stack.push(page);
        auto *newBase = new QWidget;
        // The new base lies under the page and comes to the top only after the pop.
        stack.setBase(newBase);
        QCOMPARE(stack.top(), page);
        QCOMPARE(stack.depth(), 1);
        stack.pop();
        QCOMPARE(stack.top(), newBase);
    }

    void aSnackBarShowsOnItsPageForFourSeconds()
    {
        QWidget page;
        page.resize(800, 600);
        page.show();
        QPointer<SnackBar> bar = showSnackBar(&page, QStringLiteral("Saved."));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Saved."));
        QVERIFY(page.rect().contains(bar->geometry()));
        QVERIFY(bar->geometry().bottom() > 500); // at the bottom of the page
        // Checks the time from both sides: the bar is still there 500 ms before durationMs runs
        // out, and must be gone within 2 seconds after that check.
        QTest::qWait(SnackBar::durationMs - 500);
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(!bar, 2000);
    }

    void aNewSnackBarReplacesTheShownOne()
    {
        QWidget page;
        page.resize(800, 600);
        page.show();
        QPointer<SnackBar> first = showSnackBar(&page, QStringLiteral("One"));
        QPointer<SnackBar> second = showSnackBar(&page, QStringLiteral("Two"));
        // The replaced bar may already be deleted or just hidden; the null test comes first so
        // that a deleted one is not touched.
        QVERIFY(first.isNull() || !first->isVisible());
        QVERIFY(second->isVisible());
        QCOMPARE(showSnackBar(nullptr, QStringLiteral("nowhere")), nullptr);
    }

    void aSnackBarGoesWithItsPage()
    {
        PageStack stack;
        stack.setBase(new QWidget);
        auto *page = new QWidget;
        stack.push(page);
        QPointer<SnackBar> bar = showSnackBar(page, QStringLiteral("Deleted."));
        stack.pop();
        QTRY_VERIFY(!bar);
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_page_stack.moc"
