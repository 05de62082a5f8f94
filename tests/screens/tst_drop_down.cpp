// The drop-down of choice and reference fields: a wheel turned over a field
// the user is not in scrolls the page and leaves the value alone.
#include "screens/drop_down.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using namespace kestrum;

class DropDownTest : public QObject {
    Q_OBJECT

private:
    // One wheel step is 120 units of angle; the negative sign turns the wheel down, which moves a
    // drop-down to its next entry. sendEvent() delivers at once, so the caller can check right
    // after.
    static void turnWheel(QWidget *widget, int steps)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

private Q_SLOTS:
    void wheelChangesOnlyTheFieldTheUserIsIn_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("not in the field") << false << 0;
        QTest::newRow("in the field") << true << 1;
    }

    void wheelChangesOnlyTheFieldTheUserIsIn()
    {
        QFETCH(bool, focused);
        QFETCH(int, expectedIndex);
        QScrollArea area;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        // A second field to hold the focus, so that the drop-down is surely without it in the
        // first case.
        auto *other = new QLineEdit(page);
        column->addWidget(other);
        auto *dropDown = new DropDown(page);
        dropDown->addItems({QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("Returned")});
        column->addWidget(dropDown);
        // Makes the page far taller than the 200-pixel area, so there is something to scroll.
        column->addSpacing(2000);
        area.setWidget(page);
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        if (focused)
            dropDown->setFocus();
        else
            other->setFocus();
        QTRY_COMPARE(dropDown->hasFocus(), focused);
        turnWheel(dropDown, 1);
        QCOMPARE(dropDown->currentIndex(), expectedIndex);
        // The turn must not bring the focus either, or a second turn would change the value. From
        // "Active" at 0, one step in the focused field gives "Closed" at 1.
        QCOMPARE(dropDown->hasFocus(), focused);
    }
};

QTEST_MAIN(DropDownTest)
#include "tst_drop_down.moc"
