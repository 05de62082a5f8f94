// Two stores of one shop, each with its own folder and secure settings,
// kept in step through the tests' sync service.
#include "core/record_store.h"
#include "support/sync_device.h"
#include "support/test_definition.h"

#include <QTest>

using namespace kestrum;

class TestTwoDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsAndDeletionsReachTheOtherDevice();
};

void TestTwoDevices::recordsAndDeletionsReachTheOtherDevice()
{
    SyncTestServer server;
    QVERIFY(server.isRunning());
    SyncDevice counter(testDefinition(), server);
    SyncDevice laptop(testDefinition(), server);
    counter.load();
    laptop.load();

    // The counter starts the shared copy with a sale and its first payment.
    Record customer(QStringLiteral("customers"), QStringLiteral("cust1"),
                    {{"name", Value("Ayesha Khan")}, {"phone", Value("0300-1234567")}});
    awaitTask(counter.store().saveRecord(customer));
    Record account = counter.store().newRecord(testDefinition().table(QStringLiteral("accounts")),
                                               {{"customer", Value("cust1")}, {"item", Value("Fridge")},
                                                {"total", Value(60000.0)}});
    const RecordPtr savedAccount = awaitTask(counter.store().saveRecord(account));
    Record payment = counter.store().newRecord(testDefinition().table(QStringLiteral("payments")),
                                               {{"account", Value(savedAccount->id)}, {"amount", Value(5000.0)}});
    const RecordPtr firstPayment = awaitTask(counter.store().saveRecord(payment));
    counter.enable(QStringLiteral("shop password 1"));

    laptop.enable(QStringLiteral("shop password 1"));
    QCOMPARE(laptop.database().get(QStringLiteral("customers"), QStringLiteral("cust1"))->values,
             customer.values);
    QCOMPARE(recordText(*laptop.database().get(QStringLiteral("payments"), firstPayment->id), "number"),
             QStringLiteral("RCPT-0001"));
    QCOMPARE(laptop.database().counter(QStringLiteral("payments")), qint64(1));
    // Written to the laptop's own files, not only held in memory.
    QVERIFY(laptop.temp().readFile(QStringLiteral("payments.json"))->contains("RCPT-0001"));

    // The laptop takes the next payment; its number follows the counter.
    Record second = laptop.store().newRecord(testDefinition().table(QStringLiteral("payments")),
                                             {{"account", Value(savedAccount->id)}, {"amount", Value(5000.0)}});
    const RecordPtr secondPayment = awaitTask(laptop.store().saveRecord(second));
    QCOMPARE(recordText(*secondPayment, "number"), QStringLiteral("RCPT-0002"));
    laptop.syncNow();
    counter.syncNow();
    QVERIFY(counter.database().get(QStringLiteral("payments"), secondPayment->id));
    QCOMPARE(counter.database().counter(QStringLiteral("payments")), qint64(2));

    // A deletion travels too; counters are never lowered by it.
    counter.database().remove(*counter.database().get(QStringLiteral("payments"), firstPayment->id));
    awaitTask(counter.store().persist());
    counter.syncNow();
    laptop.syncNow();
    QVERIFY(!laptop.database().get(QStringLiteral("payments"), firstPayment->id));
    QCOMPARE(laptop.database().table(QStringLiteral("payments")).size(), 1);
    QCOMPARE(laptop.database().counter(QStringLiteral("payments")), qint64(2));

    // Both end in step: a further run on either side changes nothing.
    QCOMPARE(laptop.sync().lastError(), std::nullopt);
    QCOMPARE(counter.sync().lastError(), std::nullopt);
    server.clearLog();
    counter.syncNow();
    laptop.syncNow();
    QCOMPARE(server.paths(), (QStringList{"pull", "pull"}));
}

QTEST_GUILESS_MAIN(TestTwoDevices)
#include "tst_two_devices.moc"
