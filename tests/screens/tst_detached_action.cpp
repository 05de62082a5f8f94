// An action nobody awaits still shows its failure over the page that
// started it, and shows nothing when the page has gone.
#include "core/store_error.h"
#include "exchange/files/file_dialogs.h"
#include "screens/detached_action.h"
#include "screens/snack_bar.h"

#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <QCoro/QCoroTimer>

using namespace kestrum;

namespace {

// Waits 10 ms in the event loop first, so the failure comes after startDetached() has returned.
// The exception is taken by value and so lives in the coroutine across the wait.
QCoro::Task<> failLater(std::exception_ptr error)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    std::rethrow_exception(error);
}

QCoro::Task<> succeedLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
}

} // namespace

// Lets an exception pointer be a column of test data.
Q_DECLARE_METATYPE(std::exception_ptr)

class DetachedActionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three kinds of exception, each of which must show its own message unchanged.
    void failureShowsInTheHostsSnackBar_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("store error") << std::make_exception_ptr(StoreError(QStringLiteral("Disk full.")))
                                     << QStringLiteral("Disk full.");
        QTest::newRow("file error") << std::make_exception_ptr(FileError(QStringLiteral("Could not save a.csv.")))
                                    << QStringLiteral("Could not save a.csv.");
        QTest::newRow("other error") << std::make_exception_ptr(std::runtime_error("printer jammed"))
                                     << QStringLiteral("printer jammed");
    }

    void failureShowsInTheHostsSnackBar()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, shown);
        QWidget page;
        page.resize(400, 300);
        page.show();
        startDetached(&page, failLater(error));
        QTRY_VERIFY(page.findChild<SnackBar *>());
        QCOMPARE(page.findChild<SnackBar *>()->text(), shown);
    }

    void successShowsNothing()
    {
        QWidget page;
        bool done = false;
        // The flag is a parameter, not a capture: a coroutine keeps its parameters itself, while
        // captures stay in the lambda object. Being a reference, it needs done to outlive the
        // task, which the wait below sees to.
        auto task = [](bool &flag) -> QCoro::Task<> {
            co_await succeedLater();
            flag = true;
        };
        startDetached(&page, task(done));
        QTRY_VERIFY(done);
        QVERIFY(!page.findChild<SnackBar *>());
    }

    void goneHostIsLeftAlone()
    {
        auto *page = new QWidget;
        startDetached(page, failLater(std::make_exception_ptr(StoreError(QStringLiteral("x")))));
        // The page goes while the task is still in its 10 ms wait. The 50 ms that follow let the
        // failure arrive without a host; the test passes if nothing crashes.
        delete page;
        QTest::qWait(50);
    }
};

QTEST_MAIN(DetachedActionTest)
#include "tst_detached_action.moc"
