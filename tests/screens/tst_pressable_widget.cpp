/*
 * Checks when a pressable widget activates: on Return, Enter or Space, and on a left click pressed
 * and released over it. A subclass counts the activations and opens the hover and press state to
 * the tests. Events are sent straight to the widget, which the tests do not show, so no real
 * pointer is needed.
 */
#include "screens/pressable_widget.h"

#include <QEnterEvent>
#include <QTest>

using namespace kestrum;

namespace {

// Counts its activations and shows its shading state to the test.
class CountingPressable : public PressableWidget {
public:
    using PressableWidget::isHovered;
    using PressableWidget::isPressed;
    using PressableWidget::PressableWidget;

    int activations = 0;

protected:
    void activate() override { ++activations; }
};

void sendEnter(QWidget *widget)
{
    // The widget is a window of its own here, so its local and window positions are both (5, 5),
    // and only the global one needs mapping.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

class TestPressableWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysActivate_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("activations");
        QTest::newRow("return") << int(Qt::Key_Return) << 1;
        QTest::newRow("enter") << int(Qt::Key_Enter) << 1;
        QTest::newRow("space") << int(Qt::Key_Space) << 1;
        QTest::newRow("letter") << int(Qt::Key_A) << 0;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0;
    }

    void keysActivate()
    {
        QFETCH(int, key);
        QFETCH(int, activations);
        CountingPressable widget;
        // keyClick sends a press and a release, so a count of 1 also shows that the pair activates
        // once.
        QTest::keyClick(&widget, Qt::Key(key));
        QCOMPARE(widget.activations, activations);
    }

    void leftClickReleasedOverItActivates()
    {
        CountingPressable widget;
        widget.resize(100, 40);
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(widget.isPressed());
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(!widget.isPressed());
        QCOMPARE(widget.activations, 1);

        // The count stays at the 1 from the left click above.
        QTest::mouseClick(&widget, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(widget.activations, 1);
    }

    void pressReleasedElsewhereDoesNothing()
    {
        CountingPressable widget;
        widget.resize(100, 40);
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        // x = 150 lies outside the 100 wide widget, so the press ends without activating.
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(widget.activations, 0);

        // Leaving with the button down takes the press back, even when the
        // pointer comes back before the release.
        sendEnter(&widget);
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        sendLeave(&widget);
        QVERIFY(!widget.isHovered());
        QVERIFY(!widget.isPressed());
        sendEnter(&widget);
        QVERIFY(widget.isHovered());
        // The release is inside and the widget is hovered again, yet the count stays 0 because the
        // press was dropped on leaving.
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(widget.activations, 0);
    }
};

QTEST_MAIN(TestPressableWidget)
#include "tst_pressable_widget.moc"
