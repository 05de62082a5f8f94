// The sync state document, the keys in the secure storage and the device id.
#include "sync/sync_service.h"

#include "sync/sync_crypto.h"
#include "sync/sync_identity.h"
#include "sync/sync_state.h"
#include "support/sync_device.h"
#include "support/test_definition.h"

#include <QTest>

using namespace kestrum;

// Checks what loading makes of a prepared state document and prepared key storage. The state tests
// write sync-state.json, and where needed a secure storage value, before calling load, because
// load is what reads them; then they ask the sync service for the outcome. The device id tests go
// without a device and call readOrCreateDeviceId on a storage of their own. Table rows come from
// the _data functions, and each row starts with a new device or storage, so nothing carries over.
class TestSyncState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unusableStateLoadsAsSyncOff_data();
    void unusableStateLoadsAsSyncOff();
    void keysInAnOldStateDocumentMoveToTheSecureStorage();
    void storedKeysCountOnlyForTheVerifierTheyWereMadeFor();
    void lastSyncTimeReadsOnlyAWholeNumber_data();
    void lastSyncTimeReadsOnlyAWholeNumber();
    void deviceIdIsKeptOnlyWhenItLooksLikeOne_data();
    void deviceIdIsKeptOnlyWhenItLooksLikeOne();
    void failingDeviceIdWriteFailsTheIdentity();

private:
    std::unique_ptr<SyncTestServer> m_server;
};

void TestSyncState::initTestCase()
{
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->isRunning());
}

void TestSyncState::unusableStateLoadsAsSyncOff_data()
{
    QTest::addColumn<QByteArray>("document"); // null: no document
    QTest::newRow("missing") << QByteArray();
    // An empty QByteArray is not a null one: this row writes a file of no bytes, while the row
    // above writes no file.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("a list") << QByteArray("[1,2]");
    QTest::newRow("not JSON") << QByteArray("{\"on\":tru");
    // Well-formed and switched on, but with neither "k" nor "m" and no keys put into the secure
    // storage, so the service has to stay off.
    QTest::newRow("on without keys") << QByteArray(R"({"on":true,"v":"x","cursor":0,"shadow":{}})");
}

void TestSyncState::unusableStateLoadsAsSyncOff()
{
    QFETCH(QByteArray, document);
    SyncDevice device(testDefinition(), *m_server);
    if (!document.isNull())
        device.temp().writeFile(QStringLiteral("sync-state.json"), document);
    device.load();
    QVERIFY(!device.sync().isOn());
    // An unusable document counts as sync being off, not as a failure to report.
    QCOMPARE(device.sync().lastError(), std::nullopt);
}

void TestSyncState::keysInAnOldStateDocumentMoveToTheSecureStorage()
{
    SyncDevice device(testDefinition(), *m_server);
    const QByteArray aes = secureRandomBytes(32);
    const QByteArray hmac = secureRandomBytes(32);
    // The old form carries both keys in the document itself, in base64 under "k" and "m".
    device.temp().writeFile(QStringLiteral("sync-state.json"),
                            R"({"on":true,"v":"V","cursor":7,"shadow":{"customers/a":"00"},"k":")" + aes.toBase64()
                                + R"(","m":")" + hmac.toBase64() + R"("})");
    device.load();
    QVERIFY(device.sync().isOn());
    // Loading alone moves the keys; no save has happened yet.
    QVERIFY(device.secure().values.contains(syncKeysStorageKey));

    awaitTask(device.sync().saveState());
    // Compares the exact bytes: the other fields keep their values and order, and neither key is
    // left in the file.
    QCOMPARE(*device.temp().readFile(QStringLiteral("sync-state.json")),
             QByteArray(R"({"on":true,"v":"V","cursor":7,"shadow":{"customers/a":"00"}})"));

    // A later start finds the keys in the secure storage.
    SyncServiceOptions options;
    options.productKey = QStringLiteral("kestrum");
    options.secureSettings = device.temp().secureSettings;
    // Shares the file store and the secure settings with the device. The document no longer holds
    // the keys, so being on proves they came from the secure storage.
    SyncService later(device.store().fileStore(), options);
    awaitTask(later.loadState());
    QVERIFY(later.isOn());
    // The item key is the hex HMAC-SHA256 of the name under the second key, so a match shows that
    // the right bytes came back and that the two keys were not swapped.
    QCOMPARE(later.itemKey(QStringLiteral("customers/a")),
             QString::fromLatin1(hmacSha256Hex(hmac, "customers/a")));
}

void TestSyncState::storedKeysCountOnlyForTheVerifierTheyWereMadeFor()
{
    SyncDevice device(testDefinition(), *m_server);
    // Both keys are well formed, so only the verifier, "OTHER" here against "V" in the document,
    // can be the reason for refusing them.
    const QString keys = QStringLiteral(R"({"v":"OTHER","k":"%1","m":"%2"})")
                             .arg(QString::fromLatin1(secureRandomBytes(32).toBase64()),
                                  QString::fromLatin1(secureRandomBytes(32).toBase64()));
    device.secure().values.insert(syncKeysStorageKey, keys);
    device.temp().writeFile(QStringLiteral("sync-state.json"), R"({"on":true,"v":"V","cursor":0,"shadow":{}})");
    device.load();
    QVERIFY(!device.sync().isOn());
}

void TestSyncState::lastSyncTimeReadsOnlyAWholeNumber_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("present");
    QTest::newRow("whole number") << QByteArray("1700000000000") << true;
    // The same digits as above, but in quotes they are a JSON string and not a number.
    QTest::newRow("text of a number") << QByteArray("\"1700000000000\"") << false;
    QTest::newRow("fraction") << QByteArray("1.5") << false;
}

void TestSyncState::lastSyncTimeReadsOnlyAWholeNumber()
{
    QFETCH(QByteArray, last);
    QFETCH(bool, present);
    SyncDevice device(testDefinition(), *m_server);
    // The row's text goes in unquoted, so the row itself decides the JSON type. The document has
    // no "on" field: the time is read even while sync is off.
    device.temp().writeFile(QStringLiteral("sync-state.json"), R"({"last":)" + last + "}");
    device.load();
    const std::optional<QDateTime> time = device.sync().lastSyncTime();
    // A mismatch ends the test here, so the time below is never read from an empty optional.
    QCOMPARE(time.has_value(), present);
    if (present)
        QCOMPARE(time->toMSecsSinceEpoch(), qint64(1700000000000));
}

void TestSyncState::deviceIdIsKeptOnlyWhenItLooksLikeOne_data()
{
    QTest::addColumn<QString>("stored"); // null: none
    QTest::addColumn<bool>("kept");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("10 characters") << QStringLiteral("abcdefghij") << false;
    // Has the accepted length of 32, so the plus sign alone must get it refused.
    QTest::newRow("holds a plus") << QStringLiteral("abcdefghijklmnop+rstuvwxyz012345") << false;
    // Shows that ids shorter than 32 characters are kept too, and that underscore and hyphen are
    // allowed.
    QTest::newRow("22 characters") << QStringLiteral("abcdefghijklmnopqrst_-") << true;
    QTest::newRow("32 characters") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345") << true;
    // In a regular expression $ also matches before a final line feed, so a check that relied on
    // it would let this id through.
    QTest::newRow("ends in a line feed") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n") << false;
    QTest::newRow("ends in a carriage return and line feed")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\r\n") << false;
}

void TestSyncState::deviceIdIsKeptOnlyWhenItLooksLikeOne()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    auto storage = std::make_shared<MemorySecureSettings>();
    if (!stored.isNull())
        storage->values.insert(deviceIdStorageKey, stored);
    const QString id = awaitTask(readOrCreateDeviceId(storage));
    if (kept) {
        QCOMPARE(id, stored);
        return;
    }
    QCOMPARE(id.size(), 32);
    // The size check above rules out a trailing line feed, which this pattern alone would accept.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(id).hasMatch());
    // The new id must replace the refused one in the storage; otherwise the second call below
    // would make yet another.
    QCOMPARE(storage->values.value(deviceIdStorageKey), id);
    QCOMPARE(awaitTask(readOrCreateDeviceId(storage)), id);
}

void TestSyncState::failingDeviceIdWriteFailsTheIdentity()
{
    auto storage = std::make_shared<MemorySecureSettings>();
    // The storage is empty, so an id has to be made and written. The failed write must come out of
    // the task, since an id that was not stored would be different at the next call.
    storage->failWrites = true;
    QVERIFY(runTask(readOrCreateDeviceId(storage)) != nullptr);
}

QTEST_GUILESS_MAIN(TestSyncState)
#include "tst_sync_state.moc"
