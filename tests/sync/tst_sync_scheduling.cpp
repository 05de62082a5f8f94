// When the store runs sync: the debounce after saves, the periodic timer
// from turning on, one run at a time, and turning off.
#include "core/record_store.h"
#include "support/sync_device.h"
#include "support/test_definition.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrum;

namespace {

// Drives the store against one shared SyncTestServer and judges scheduling by the request paths
// the server logged and by the state of the store's timers. Since the server outlives the single
// tests, each test takes a fresh identity from uniqueIdentity, and the tests that read the log
// clear it before the step they measure. Where intervals matter they are set before load and
// enable, with the timer that is not under test made too long to fire.
QString uniqueIdentity()
{
    // The counter keeps identities apart within a process and the process id keeps them apart
    // between processes: the third call in process 4711 gives "sched-4711-3".
    static int next = 0;
    return QStringLiteral("sched-%1-%2").arg(QCoreApplication::applicationPid()).arg(++next);
}

// Waits until the save task is over, so a caller may look at the debounce timer or the server log
// right after it returns.
void saveCustomer(SyncDevice &device, const QString &id, const QString &name)
{
    Record record(QStringLiteral("customers"), id, {{"name", Value(name)}});
    awaitTask(device.store().saveRecord(record));
}

} // namespace

class TestSyncScheduling : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void savesInQuickSuccessionStartOneRun();
    void turningOffCancelsAPendingDebounce();
    void turningOnRunsTheFirstSyncAndRestartsThePeriod();
    void runThatAppliesDocumentsPersistsWithoutADebounce();
    void syncNowDuringARunDoesNothing();
    void periodicTickWhileSyncIsOffSendsNothing();

private:
    std::unique_ptr<SyncTestServer> m_server;
};

void TestSyncScheduling::initTestCase()
{
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->isRunning());
}

void TestSyncScheduling::savesInQuickSuccessionStartOneRun()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    // The debounce of 500 ms is longer than the 200 ms waits below, and the ten-minute period
    // keeps periodic runs out of the count.
    device.store().setSyncIntervals(500, 600'000);
    device.load();
    device.enable(QStringLiteral("correct horse"));
    m_server->clearLog();

    // Each save comes before the previous one's debounce ends.
    for (int i = 0; i < 3; ++i) {
        saveCustomer(device, QStringLiteral("c%1").arg(i), QStringLiteral("Customer"));
        QTest::qWait(200);
        // The saves fall at about 0, 200 and 400 ms and the last check at about 600 ms. That is
        // past the first save's 500 ms, so an empty log there shows that a later save restarts the
        // debounce.
        QVERIFY(m_server->paths().isEmpty());
    }
    QTRY_COMPARE(m_server->paths().count(QStringLiteral("pull")), 1);
    QTRY_VERIFY(!device.store().syncing());
    // Longer than the debounce, so a second run set off by the first one would have shown up by
    // the next check.
    QTest::qWait(700);
    QCOMPARE(m_server->paths().count(QStringLiteral("pull")), 1);
    QCOMPARE(device.sync().shadow().size(), 5);
}

void TestSyncScheduling::turningOffCancelsAPendingDebounce()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.store().setSyncIntervals(300, 600'000);
    device.load();
    device.enable(QStringLiteral("correct horse"));
    saveCustomer(device, QStringLiteral("c1"), QStringLiteral("Customer"));
    // Without this check the test would also pass if the save had never started a debounce.
    QVERIFY(device.store().debounceTimer()->isActive());
    m_server->clearLog();

    awaitTask(device.store().turnOffSync());

    QVERIFY(!device.store().debounceTimer()->isActive());
    QVERIFY(!device.store().periodicSyncTimer()->isActive());
    // Outlasts the 300 ms debounce, so a timer that was still pending would have sent its requests
    // by now.
    QTest::qWait(500);
    QVERIFY(m_server->paths().isEmpty());
    QVERIFY(!device.sync().isOn());
    // Turning off ends the syncing only; the saved customer stays in the database.
    QCOMPARE(device.database().table(QStringLiteral("customers")).size(), 1);
}

void TestSyncScheduling::turningOnRunsTheFirstSyncAndRestartsThePeriod()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    // A debounce of 8 s is longer than the 5 s QTRY_VERIFY waits by default, so the pulls counted
    // at the end must come from the 400 ms period.
    device.store().setSyncIntervals(8000, 400);
    device.load();
    m_server->clearLog();

    device.enable(QStringLiteral("correct horse"));

    // The first run is over when turning on returns.
    QCOMPARE(m_server->paths(), (QStringList{"state", "init", "state", "pull", "push"}));
    QTimer *periodic = device.store().periodicSyncTimer();
    QVERIFY(periodic && periodic->isActive() && !periodic->isSingleShot());
    QCOMPARE(periodic->interval(), 400);
    m_server->clearLog();
    // Two pulls are asked for because one would not show that the timer repeats.
    QTRY_VERIFY(m_server->paths().count(QStringLiteral("pull")) >= 2);
}

void TestSyncScheduling::runThatAppliesDocumentsPersistsWithoutADebounce()
{
    // Both devices share this identity; that is what lets b receive the records a pushes.
    const QString identity = uniqueIdentity();
    SyncDevice a(testDefinition(), *m_server, identity);
    SyncDevice b(testDefinition(), *m_server, identity);
    a.load();
    b.load();
    a.enable(QStringLiteral("correct horse"));
    b.enable(QStringLiteral("correct horse"));
    for (int i = 0; i < 3; ++i)
        saveCustomer(a, QStringLiteral("c%1").arg(i), QStringLiteral("From A"));
    a.syncNow();
    // A debounce left over from enabling would look the same as one started by the run below, so
    // it is stopped first. The timer may not exist yet, hence the null check.
    if (QTimer *debounce = b.store().debounceTimer())
        debounce->stop();
    QSignalSpy changed(&b.store(), &RecordStore::changed);

    b.syncNow();

    QCOMPARE(b.database().table(QStringLiteral("customers")).size(), 3);
    QVERIFY(b.temp().readFile(QStringLiteral("customers.json"))->contains("c2"));
    // An active debounce would mean that pulled records were taken for local edits and had
    // scheduled another run.
    QVERIFY(!b.store().debounceTimer() || !b.store().debounceTimer()->isActive());
    QVERIFY(!b.store().applyingPulled());
    QVERIFY(changed.count() >= 2); // at the start and at the end of the run
}

void TestSyncScheduling::syncNowDuringARunDoesNothing()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    device.enable(QStringLiteral("correct horse"));
    m_server->clearLog();
    // Holds back the server's next answer, which keeps the first run open while the second call is
    // made.
    m_server->delayNext(0.5);

    bool done = false;
    // The coroutine reaches its captures through the closure object, so the closure, the device
    // and the flag must stay in scope until it has finished.
    auto first = [&]() -> QCoro::Task<> {
        co_await device.store().syncNow();
        done = true;
    };
    // The task starts at once and comes back here at its first suspension, with the run still
    // waiting for the server.
    first();
    QVERIFY(device.store().syncing());
    device.syncNow(); // returns at once
    // The second call has returned while the first is still open, so it neither waited for that
    // run nor queued behind it.
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QCOMPARE(m_server->paths(), QStringList{"pull"});
}

void TestSyncScheduling::periodicTickWhileSyncIsOffSendsNothing()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    m_server->clearLog();
    // Calls the tick directly instead of waiting for a timer; this device has never been enabled.
    device.store().periodicSyncTick();
    QVERIFY(!device.store().syncing());
    QVERIFY(m_server->paths().isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncScheduling)
#include "tst_sync_scheduling.moc"
