// Sync runs against the tests' own sync service: first push in batches,
// quiet second runs, deletions, conflicts, service failures, the cursor,
// refused items, foreign or damaged blobs, odd pull pages, and the password
// setup.
#include "sync/sync_service.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/record_store.h"
#include "core/store_sync_adapter.h"
#include "sync/sync_crypto.h"
#include "sync/sync_error.h"
#include "sync/sync_identity.h"
#include "sync/sync_state.h"
#include "support/sync_device.h"
#include "support/test_definition.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace kestrum;

namespace {

const QString customers = QStringLiteral("customers");

QString uniqueIdentity()
{
    static int next = 0;
    return QStringLiteral("shop-%1-%2").arg(QCoreApplication::applicationPid()).arg(++next);
}

void addCustomers(SyncDevice &device, int count, const QString &prefix = QStringLiteral("c"))
{
    for (int i = 0; i < count; ++i)
        device.database().put(Record(customers, prefix + QString::number(i),
                                     {{"name", Value(QStringLiteral("Customer %1").arg(i))},
                                      {"phone", Value(QStringLiteral("0300-%1").arg(i, 7, 10, QLatin1Char('0')))}}));
    awaitTask(device.store().persist());
}

void putCustomer(SyncDevice &device, const QString &id, const QString &name)
{
    device.database().put(Record(customers, id, {{"name", Value(name)}}));
    awaitTask(device.store().persist());
}

QString nameOf(SyncDevice &device, const QString &id)
{
    const RecordPtr record = device.database().get(customers, id);
    return record ? recordText(*record, QStringLiteral("name")) : QString();
}

QList<int> pushSizes(SyncTestServer &server)
{
    QList<int> sizes;
    for (const Value &entry : server.log()) {
        if (entry.map().value(QStringLiteral("path")).textForm() == QLatin1String("push"))
            sizes.append(int(entry.map().value(QStringLiteral("body")).map().value(QStringLiteral("items")).list().size()));
    }
    return sizes;
}

ValueList pushedItems(SyncTestServer &server)
{
    ValueList items;
    for (const Value &entry : server.log()) {
        if (entry.map().value(QStringLiteral("path")).textForm() != QLatin1String("push"))
            continue;
        for (const Value &item : entry.map().value(QStringLiteral("body")).map().value(QStringLiteral("items")).list())
            items.push_back(item);
    }
    return items;
}

// The next request to the path is answered with the status and the body:
// a JSON object as such, anything else as raw text.
void answerNext(SyncTestServer &server, int status, const QString &body, const QString &path)
{
    const std::optional<Value> json = parseJson(body.toUtf8());
    server.failNext(status, json && json->isMap() ? *json : Value(body), path);
}

// Two devices of one business on the tests' service, each over a store
// folder of its own, both loaded and not yet syncing. A test takes them
// apart under the names it speaks of:
//     auto [identity, a, b] = TwoDevices(*m_server);
struct TwoDevices {
    explicit TwoDevices(SyncTestServer &server, const AppDefinition &firstDefinition = testDefinition(),
                        SyncDeviceOptions secondOptions = {})
        : identity(uniqueIdentity()), first(firstDefinition, server, identity),
          second(testDefinition(), server, withIdentity(std::move(secondOptions), identity))
    {
        first.load();
        second.load();
    }

    QString identity;
    SyncDevice first;
    SyncDevice second;

private:
    static SyncDeviceOptions withIdentity(SyncDeviceOptions options, const QString &identity)
    {
        options.identity = identity;
        return options;
    }
};

// The device starts the shared copy; the other device joins it with 40
// customers that the device has not pulled yet.
void joinWithFortyCustomers(SyncDevice &device, SyncDevice &other)
{
    device.enable(QStringLiteral("correct horse"));
    addCustomers(other, 40);
    other.enable(QStringLiteral("correct horse"));
}

// The other device edits customer c7; then the device starts again over
// its folder and syncs, and the other one syncs. What went wrong, or
// nothing when the edit is on both and both hold the same customers.
QString editSurvivesARestart(SyncTestServer &server, SyncDevice &device, SyncDevice &other, const QString &identity)
{
    const QString edited = QStringLiteral("Edited on the other device");
    putCustomer(other, QStringLiteral("c7"), edited);
    other.syncNow();
    SyncDevice restarted(testDefinition(), server, identity);
    restarted.reopenFolderOf(device);
    restarted.load();
    restarted.syncNow();
    if (restarted.sync().lastError())
        return *restarted.sync().lastError();
    other.syncNow();

    if (nameOf(restarted, QStringLiteral("c7")) != edited || nameOf(other, QStringLiteral("c7")) != edited)
        return QStringLiteral("the edit is lost: '%1' here, '%2' on the other device")
            .arg(nameOf(restarted, QStringLiteral("c7")), nameOf(other, QStringLiteral("c7")));
    if (restarted.database().table(customers).size() != other.database().table(customers).size())
        return QStringLiteral("the devices hold different customers");
    for (const RecordPtr &record : other.database().table(customers).all()) {
        const RecordPtr here = restarted.database().get(customers, record->id);
        if (!here || !(here->values == record->values))
            return QStringLiteral("customer %1 differs").arg(record->id);
    }
    return QString();
}

int runOnce(SyncDevice &device)
{
    StoreSyncAdapter adapter(device.store());
    return awaitTask(device.sync().run(adapter));
}

} // namespace

class TestSyncRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstRunPushesEveryDocumentInBatchesOf150();
    void secondRunWithoutChangesOnlyPulls();
    void deletionIsPushedWithNullContent();
    void changeOnBothSidesKeepsTheRightVersion_data();
    void changeOnBothSidesKeepsTheRightVersion();
    void serviceFailuresAreRecordedWithTheirMessage_data();
    void serviceFailuresAreRecordedWithTheirMessage();
    void answerThatIsNotTheServicesChangesNothing_data();
    void answerThatIsNotTheServicesChangesNothing();
    void setupNeverCreatesACopyOnAnAnswerThatIsNotTheServices_data();
    void setupNeverCreatesACopyOnAnAnswerThatIsNotTheServices();
    void answerBeyondTheBoundIsCutOffAsItArrives_data();
    void answerBeyondTheBoundIsCutOffAsItArrives();
    void pullThatNeverEndsFailsTheRun_data();
    void pullThatNeverEndsFailsTheRun();
    void cursorFastForwardsOnlyWhenNobodyElsePushed_data();
    void cursorFastForwardsOnlyWhenNobodyElsePushed();
    void refusedItemIsAdoptedFromTheSharedCopyNextRun();
    void revisionsRiseWithinOneMillisecond();
    void badBlobsNeverChangeARecord_data();
    void badBlobsNeverChangeARecord();
    void oddPullAnswersAreReadAsBefore_data();
    void oddPullAnswersAreReadAsBefore();
    void appliedDocumentsAreWrittenBeforeAFailedRunSavesItsState();
    void runCutShortAtAnyWriteLosesNoEditOfAnotherDevice();
    void saveDuringARunThatIsThenCutShortLosesNoEditOfAnotherDevice();
    void documentOfAnUnknownTableIsNeitherShadowedNorDeleted();
    void editMadeWhileTheRunWaitsIsNotReplaced();
    void shortPasswordFailsBeforeAnyRequest_data();
    void shortPasswordFailsBeforeAnyRequest();
    void newSharedCopySendsStateInitState();
    void joiningWithTheWrongPasswordChangesNothing();
    void largePullPageLeavesTheWindowItsEventsWhileItIsApplied();
    void passwordChangedOnAnotherDeviceTurnsSyncOff();
    void turningSyncOffDuringARunSavesNothing();
    void nothingIsSentWithoutTheDeploymentSettings_data();
    void nothingIsSentWithoutTheDeploymentSettings();

private:
    std::unique_ptr<SyncTestServer> m_server;
};

void TestSyncRun::initTestCase()
{
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->isRunning());
}

void TestSyncRun::firstRunPushesEveryDocumentInBatchesOf150()
{
    const QString identity = uniqueIdentity();
    SyncDevice device(testDefinition(), *m_server, identity);
    device.load();
    addCustomers(device, 318); // with the settings and the counters: 320 documents
    m_server->clearLog();

    device.enable(QStringLiteral("correct horse"));

    QCOMPARE(m_server->paths(), (QStringList{"state", "init", "state", "pull", "push", "push", "push"}));
    QCOMPARE(pushSizes(*m_server), (QList<int>{150, 150, 20}));
    QCOMPARE(device.sync().shadow().size(), 320);
    const ValueMap state = device.savedState();
    QCOMPARE(state.value("shadow").map().size(), 320);
    QCOMPARE(state.value("joined"), Value(true));
    QVERIFY(!state.contains("error"));
    QVERIFY(state.value("last").isInteger());
    QCOMPARE(m_server->sharedCopy(identity).value("items").list().size(), size_t(320));
}

void TestSyncRun::secondRunWithoutChangesOnlyPulls()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    addCustomers(device, 5);
    device.enable(QStringLiteral("correct horse"));
    m_server->clearLog();

    device.syncNow();

    QCOMPARE(m_server->paths(), QStringList{"pull"});
    QCOMPARE(device.sync().shadow().size(), 7);
    QVERIFY(!device.savedState().contains("error"));
}

void TestSyncRun::deletionIsPushedWithNullContent()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    addCustomers(device, 3);
    device.enable(QStringLiteral("correct horse"));
    QVERIFY(device.sync().shadow().contains("customers/c1"));
    m_server->clearLog();

    device.database().remove(*device.database().get(customers, QStringLiteral("c1")));
    awaitTask(device.store().persist());
    device.syncNow();

    const ValueList items = pushedItems(*m_server);
    QCOMPARE(items.size(), size_t(1));
    const ValueMap item = items.front().map();
    QCOMPARE(item.value("del"), Value(true));
    QCOMPARE(item.value("k").textForm(), device.sync().itemKey(QStringLiteral("customers/c1")));
    const std::optional<QString> plaintext = device.sync().decrypt(item.value("blob").textForm());
    QVERIFY(plaintext);
    QCOMPARE(*plaintext, QStringLiteral(R"({"key":"customers/c1","json":null})"));
    QVERIFY(!device.sync().shadow().contains("customers/c1"));
}

void TestSyncRun::changeOnBothSidesKeepsTheRightVersion_data()
{
    QTest::addColumn<bool>("firstJoin");
    QTest::addColumn<QString>("kept");
    QTest::newRow("after joining: this device's version wins") << false << QStringLiteral("B's name");
    QTest::newRow("first run after joining: the shared copy's wins") << true << QStringLiteral("A's name");
}

void TestSyncRun::changeOnBothSidesKeepsTheRightVersion()
{
    QFETCH(bool, firstJoin);
    QFETCH(QString, kept);
    auto [identity, a, b] = TwoDevices(*m_server);
    putCustomer(a, QStringLiteral("x"), QStringLiteral("first"));
    a.enable(QStringLiteral("correct horse"));
    if (!firstJoin) {
        b.enable(QStringLiteral("correct horse"));
        QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("first"));
    }
    putCustomer(a, QStringLiteral("x"), QStringLiteral("A's name"));
    a.syncNow();
    putCustomer(b, QStringLiteral("x"), QStringLiteral("B's name"));
    m_server->clearLog();

    if (firstJoin)
        b.enable(QStringLiteral("correct horse"));
    else
        b.syncNow();

    QCOMPARE(nameOf(b, QStringLiteral("x")), kept);
    bool pushedX = false;
    for (const Value &item : pushedItems(*m_server))
        pushedX = pushedX || item.map().value("k").textForm() == b.sync().itemKey(QStringLiteral("customers/x"));
    QCOMPARE(pushedX, !firstJoin);
    a.syncNow();
    QCOMPARE(nameOf(a, QStringLiteral("x")), kept);
}

void TestSyncRun::serviceFailuresAreRecordedWithTheirMessage_data()
{
    QTest::addColumn<int>("fault"); // 0 status, 1 delay past the time-out, 2 not JSON
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("503 without error") << 0 << 503 << QStringLiteral("{}") << QStringLiteral("Sync failed (503).");
    QTest::newRow("503 with error") << 0 << 503 << QStringLiteral(R"({"error":"Down for maintenance."})")
                                    << QStringLiteral("Down for maintenance.");
    QTest::newRow("400 with a text body") << 0 << 400 << QStringLiteral("\"plain text\"")
                                          << QStringLiteral("Sync failed (400).");
    QTest::newRow("time-out") << 1 << 0 << QString() << QStringLiteral("No connection. Sync will try again later.");
}

void TestSyncRun::serviceFailuresAreRecordedWithTheirMessage()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    SyncDeviceOptions options;
    options.identity = uniqueIdentity();
    options.timeoutMs = 400;
    SyncDevice device(testDefinition(), *m_server, options);
    device.load();
    addCustomers(device, 2);
    device.enable(QStringLiteral("correct horse"));
    putCustomer(device, QStringLiteral("c0"), QStringLiteral("changed"));
    const QByteArray customersBefore = *device.temp().readFile(QStringLiteral("customers.json"));

    if (fault == 0)
        m_server->failNext(status, *parseJson(body.toUtf8()));
    else
        m_server->delayNext(1.5);
    device.syncNow(); // the store drops the failure: it is in the state

    QCOMPARE(device.sync().lastError(), std::optional<QString>(message));
    QCOMPARE(device.savedState().value("error").textForm(), message);
    QVERIFY(device.sync().isOn());
    QCOMPARE(*device.temp().readFile(QStringLiteral("customers.json")), customersBefore);
    if (fault == 1)
        QTest::qWait(1300); // let the delayed answer go before the next test

    // The next run that completes clears the message.
    device.syncNow();
    QCOMPARE(device.sync().lastError(), std::nullopt);
}

void TestSyncRun::answerThatIsNotTheServicesChangesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    const QString portal = QStringLiteral("<html>Sign in to the hotel wifi</html>");
    QTest::newRow("push: a portal's page") << QStringLiteral("push") << 200 << portal;
    QTest::newRow("push: no accepted list") << QStringLiteral("push") << 200 << QStringLiteral(R"({"seq":7})");
    QTest::newRow("push: accepted not a list") << QStringLiteral("push") << 200
                                               << QStringLiteral(R"({"accepted":"all","seq":7})");
    QTest::newRow("push: redirect") << QStringLiteral("push") << 302 << portal;
    QTest::newRow("pull: a portal's page") << QStringLiteral("pull") << 200 << portal;
    QTest::newRow("pull: no items") << QStringLiteral("pull") << 200 << QStringLiteral(R"({"more":false})");
    QTest::newRow("pull: redirect") << QStringLiteral("pull") << 307 << QString();
}

void TestSyncRun::answerThatIsNotTheServicesChangesNothing()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, body);
    const QString identity = uniqueIdentity();
    SyncDevice device(testDefinition(), *m_server, identity);
    device.load();
    addCustomers(device, 3);
    device.enable(QStringLiteral("correct horse"));
    putCustomer(device, QStringLiteral("c0"), QStringLiteral("changed here"));
    const QByteArray stateBefore = writeJson(Value(device.savedState()));
    const QByteArray customersBefore = *device.temp().readFile(QStringLiteral("customers.json"));
    const qint64 seqBefore = m_server->sharedCopy(identity).value("seq").toInteger();

    answerNext(*m_server, status, body, path);
    device.syncNow();

    QCOMPARE(device.sync().lastError(), std::optional<QString>(QStringLiteral("Sync failed (%1).").arg(status)));
    ValueMap state = device.savedState();
    state.remove(QStringLiteral("error"));
    QCOMPARE(writeJson(Value(state)), stateBefore); // nothing adopted, the cursor where it was
    QCOMPARE(*device.temp().readFile(QStringLiteral("customers.json")), customersBefore);
    QCOMPARE(m_server->sharedCopy(identity).value("seq").toInteger(), seqBefore);

    // The next run that reaches the service pushes the edit as usual.
    device.syncNow();
    QCOMPARE(device.sync().lastError(), std::nullopt);
    QCOMPARE(m_server->sharedCopy(identity).value("seq").toInteger(), seqBefore + 1);
    QCOMPARE(nameOf(device, QStringLiteral("c0")), QStringLiteral("changed here"));
}

void TestSyncRun::setupNeverCreatesACopyOnAnAnswerThatIsNotTheServices_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::newRow("a portal's page") << 200 << QStringLiteral("<html>Sign in to the hotel wifi</html>");
    QTest::newRow("no ready") << 200 << QStringLiteral(R"({"salt":null,"verifier":null})");
    QTest::newRow("ready not a boolean") << 200 << QStringLiteral(R"({"ready":"no"})");
    QTest::newRow("redirect") << 303 << QString();
}

void TestSyncRun::setupNeverCreatesACopyOnAnAnswerThatIsNotTheServices()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    auto [identity, first, joining] = TwoDevices(*m_server);
    first.enable(QStringLiteral("correct horse"));
    const Value verifier = m_server->sharedCopy(identity).value("verifier");
    m_server->clearLog();

    answerNext(*m_server, status, body, QStringLiteral("state"));
    QString message;
    try {
        joining.enable(QStringLiteral("correct horse"));
    } catch (const SyncError &error) {
        message = error.message();
    }

    QCOMPARE(message, QStringLiteral("Sync failed (%1).").arg(status));
    QCOMPARE(m_server->paths(), QStringList{"state"}); // no "init"
    QCOMPARE(m_server->sharedCopy(identity).value("verifier"), verifier);
    QVERIFY(!joining.sync().isOn());
    QVERIFY(!joining.temp().readFile(QStringLiteral("sync-state.json")));
}

void TestSyncRun::answerBeyondTheBoundIsCutOffAsItArrives_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("endless chunked answer") << true;
    QTest::newRow("declared longer than the bound") << false;
}

void TestSyncRun::answerBeyondTheBoundIsCutOffAsItArrives()
{
    QFETCH(bool, endless);
    SyncDeviceOptions options;
    // Far longer than the cut takes: only the bound may end the exchange.
    options.timeoutMs = 60'000;
    auto [identity, a, b] = TwoDevices(*m_server, testDefinition(), options);
    putCustomer(a, QStringLiteral("x"), QStringLiteral("first"));
    a.enable(QStringLiteral("correct horse"));
    b.enable(QStringLiteral("correct horse"));
    putCustomer(a, QStringLiteral("x"), QStringLiteral("from A"));
    a.syncNow();
    const QByteArray stateBefore = writeJson(Value(b.savedState()));
    m_server->clearLog();

    if (endless)
        m_server->endlessNext(QStringLiteral("pull"));
    else
        m_server->overlongNext(QStringLiteral("pull"), maxSyncAnswerBytes + 1);
    b.syncNow();

    QCOMPARE(b.sync().lastError(), std::optional<QString>(QStringLiteral("The sync service's answer is too large.")));
    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("first"));
    ValueMap state = b.savedState();
    state.remove(QStringLiteral("error"));
    QCOMPARE(writeJson(Value(state)), stateBefore);
    if (endless) {
        // What went out before the client hung up: the bound, and what the
        // connection's buffers hold.
        qint64 sent = -1;
        QTRY_VERIFY((sent = m_server->log().front().map().value("sent").toInteger(), sent > 0));
        QVERIFY2(sent < maxSyncAnswerBytes + (64 << 20), QByteArray::number(sent).constData());
    }

    b.syncNow();
    QCOMPARE(b.sync().lastError(), std::nullopt);
    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("from A"));
}

void TestSyncRun::pullThatNeverEndsFailsTheRun_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("pageBound");
    QTest::addColumn<int>("pulls");
    QTest::newRow("cursor left where it was") << QStringLiteral("stuck") << maxPullPagesPerRun << 1;
    QTest::newRow("cursor creeping past the run's pages") << QStringLiteral("creeping") << 5 << 5;
}

void TestSyncRun::pullThatNeverEndsFailsTheRun()
{
    QFETCH(QString, mode);
    QFETCH(int, pageBound);
    QFETCH(int, pulls);
    SyncDeviceOptions options;
    options.identity = uniqueIdentity();
    options.maxPullPages = pageBound;
    SyncDevice device(testDefinition(), *m_server, options);
    device.load();
    addCustomers(device, 2);
    device.enable(QStringLiteral("correct horse"));
    putCustomer(device, QStringLiteral("c0"), QStringLiteral("changed here"));
    const qint64 cursorBefore = device.savedState().value("cursor").toInteger();
    m_server->clearLog();

    m_server->setPullPages(mode);
    device.syncNow();
    m_server->setPullPages(QString());

    QCOMPARE(device.sync().lastError(),
             std::optional<QString>(QStringLiteral("The sync service does not finish sending changes.")));
    QCOMPARE(m_server->paths(), QStringList(pulls, QStringLiteral("pull"))); // and no push
    // The cursor the pages reached is kept for the next run.
    QCOMPARE(device.savedState().value("cursor").toInteger(), cursorBefore + (mode == "stuck" ? 0 : pulls));
}

void TestSyncRun::cursorFastForwardsOnlyWhenNobodyElsePushed_data()
{
    QTest::addColumn<int>("othersPushed");
    QTest::addColumn<qint64>("cursor");
    QTest::newRow("seq 1150: fast-forward") << 0 << qint64(1150);
    QTest::newRow("seq 1160: stays") << 10 << qint64(1000);
}

void TestSyncRun::cursorFastForwardsOnlyWhenNobodyElsePushed()
{
    QFETCH(int, othersPushed);
    QFETCH(qint64, cursor);
    const QString identity = uniqueIdentity();
    m_server->setSequence(identity, 1000);
    SyncDevice device(testDefinition(), *m_server, identity);
    device.load();
    addCustomers(device, 148); // 150 documents: one batch
    if (othersPushed)
        m_server->bumpBeforeNextPush(othersPushed);

    device.enable(QStringLiteral("correct horse"));

    QCOMPARE(device.sync().stateMembers().value("cursor"), Value(cursor));
    // Without the fast-forward the next pull brings this device's own items
    // back and applies them again, with the same contents.
    const QByteArray before = *device.temp().readFile(QStringLiteral("customers.json"));
    const int applied = runOnce(device);
    QCOMPARE(applied, othersPushed ? 150 : 0);
    QCOMPARE(*device.temp().readFile(QStringLiteral("customers.json")), before);
}

void TestSyncRun::refusedItemIsAdoptedFromTheSharedCopyNextRun()
{
    auto [identity, a, b] = TwoDevices(*m_server);
    putCustomer(a, QStringLiteral("x"), QStringLiteral("shared"));
    a.enable(QStringLiteral("correct horse"));
    b.enable(QStringLiteral("correct horse"));
    putCustomer(b, QStringLiteral("x"), QStringLiteral("refused here"));
    m_server->refuse({b.sync().itemKey(QStringLiteral("customers/x"))});

    b.syncNow();

    QCOMPARE(b.sync().stateMembers().value("cursor"), Value(qint64(0)));
    QCOMPARE(b.sync().stateMembers().value("adopt"), Value(ValueList{Value("customers/x")}));
    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("refused here"));
    m_server->refuse({});

    b.syncNow();

    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("shared"));
    QCOMPARE(b.sync().stateMembers().value("adopt"), Value(ValueList{}));
}

void TestSyncRun::revisionsRiseWithinOneMillisecond()
{
    SyncDeviceOptions options;
    options.identity = uniqueIdentity();
    options.clock = [] { return qint64(1'700'000'000'000); };
    SyncDevice device(testDefinition(), *m_server, options);
    device.load();
    addCustomers(device, 2);
    m_server->clearLog();
    device.enable(QStringLiteral("correct horse"));

    QList<qint64> revisions;
    for (const Value &item : pushedItems(*m_server))
        revisions.append(item.map().value("rev").toInteger());
    QCOMPARE(revisions, (QList<qint64>{1'700'000'000'000, 1'700'000'000'001, 1'700'000'000'002,
                                       1'700'000'000'003}));
}

void TestSyncRun::badBlobsNeverChangeARecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("made with another key") << QStringLiteral("foreign");
    QTest::newRow("tampered") << QStringLiteral("tampered");
    QTest::newRow("not base64") << QStringLiteral("garbage");
}

void TestSyncRun::badBlobsNeverChangeARecord()
{
    QFETCH(QString, kind);
    const QString identity = uniqueIdentity();
    SyncDevice device(testDefinition(), *m_server, identity);
    device.load();
    putCustomer(device, QStringLiteral("x"), QStringLiteral("Ayesha"));
    device.enable(QStringLiteral("correct horse"));
    const QByteArray plaintext = R"({"key":"customers/x","json":"{\"name\":\"Mallory\"}"})";
    QString blob;
    if (kind == QLatin1String("foreign")) {
        blob = QString::fromLatin1(sealBytes(secureRandomBytes(32), plaintext).toBase64());
    } else if (kind == QLatin1String("tampered")) {
        QByteArray sealed = QByteArray::fromBase64(device.sync().encrypt(QString::fromUtf8(plaintext)).toLatin1());
        sealed[20] = char(sealed[20] ^ 0x40);
        blob = QString::fromLatin1(sealed.toBase64());
    } else {
        blob = QStringLiteral("%%% not a blob %%%");
    }
    m_server->inject(identity, QString(64, QLatin1Char('e')), blob);

    QCOMPARE(runOnce(device), 0);

    QCOMPARE(nameOf(device, QStringLiteral("x")), QStringLiteral("Ayesha"));
    QCOMPARE(device.sync().lastError(), std::nullopt);
}

void TestSyncRun::oddPullAnswersAreReadAsBefore_data()
{
    // Every answer below answers one pull of a device holding customer x
    // ("Ayesha"). In an answer, $X stands for the blob of customer x named
    // "Zara", $Y for customer y named "Yusuf", $E for $X with its first
    // character written as a \u escape, and $B for the blob of the row's
    // own plaintext.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("plaintext");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("nameOfX");
    QTest::addColumn<QString>("nameOfY");

    const QString ok = QStringLiteral("ok");
    const QString notTheService = QStringLiteral("Sync failed (200).");
    const QString notAnObject = QStringLiteral("a pulled document is not a JSON object");
    const QString utf8 = QStringLiteral("utf-8");
    const QString plain = QStringLiteral("text/plain");
    const QString page = QStringLiteral(R"({"items":[{"k":"k1","rev":1,"del":false,"blob":"$X"}],"seq":50,"more":false})");
    const auto row = [&](const char *name, const QString &answer, const QString &outcome, const char *x,
                         const char *y = "") {
        QTest::newRow(name) << answer << QString() << utf8 << plain << outcome << QString::fromUtf8(x)
                            << QString::fromUtf8(y);
    };
    const auto deep = [](int levels) {
        return QStringLiteral(R"({"items":[{"blob":"$X","k":%1%2}],"more":false})")
            .arg(QString(levels, QLatin1Char('[')), QString(levels, QLatin1Char(']')));
    };

    row("a page as the service sends it", page, ok, "Zara");
    row("items an object", QStringLiteral(R"({"items":{"0":{"blob":"$X"}},"more":false})"), notTheService, "Ayesha");
    row("items repeated: the last counts",
        QStringLiteral(R"({"items":[{"blob":"$X"}],"items":[{"blob":"$Y"}],"more":false})"), ok, "Ayesha", "Yusuf");
    row("items repeated: the last is no list", QStringLiteral(R"({"items":[{"blob":"$X"}],"items":null})"),
        notTheService, "Ayesha");
    row("an item that is not an object", QStringLiteral(R"({"items":[{"blob":"$X"},7,{"blob":"$Y"}]})"),
        QStringLiteral("a pulled item is not an object"), "Zara");
    row("blob a number", QStringLiteral(R"({"items":[{"blob":12345},{"blob":"$Y"}],"more":false})"), ok, "Ayesha",
        "Yusuf");
    row("blob missing", QStringLiteral(R"({"items":[{"k":"k1"}],"more":false})"), ok, "Ayesha");
    row("blob repeated: the last counts", QStringLiteral(R"({"items":[{"blob":"$Y","blob":"$X"}]})"), ok, "Zara");
    row("blob with an escape", QStringLiteral(R"({"items":[{"blob":"$E"}]})"), ok, "Zara");
    row("del repeated: the last counts", QStringLiteral(R"({"items":[{"del":true,"del":false,"blob":"$X"}]})"), ok,
        "Zara");
    row("del a text", QStringLiteral(R"({"items":[{"del":"true","blob":"$X"}]})"), ok, "Zara");
    row("escaped member names",
        QStringLiteral(R"({"it\u0065ms":[{"\u0062lob":"$X","d\u0065l":true}],"mor\u0065":false})"), ok, "");
    row("more repeated: the last counts", QStringLiteral(R"({"items":[{"blob":"$X"}],"more":true,"more":false})"),
        ok, "Zara");
    row("truncated", page.left(page.size() - 12), notTheService, "Ayesha");
    row("text after the object", page + QStringLiteral(" x"), notTheService, "Ayesha");
    row("an array", QLatin1Char('[') + page + QLatin1Char(']'), notTheService, "Ayesha");
    row("a bad number in a member not used", QStringLiteral(R"({"items":[{"blob":"$X","rev":01}]})"),
        notTheService, "Ayesha");
    row("a bad literal in a member not used", QStringLiteral(R"({"items":[{"blob":"$X"}],"other":nul})"),
        notTheService, "Ayesha");
    row("nested as deep as any answer may be", deep(510), ok, "Zara");
    row("nested deeper than any answer may be", deep(511), notTheService, "Ayesha");

    const QString latin1Page = QStringLiteral(R"({"items":[{"blob":"$X","note":"café"}],"more":false})");
    QTest::newRow("charset UTF-16") << page << QString() << QStringLiteral("utf-16-le")
                                    << QStringLiteral("application/json; charset=utf-16le") << ok << "Zara" << "";
    QTest::newRow("charset Latin-1") << latin1Page << QString() << QStringLiteral("latin-1")
                                     << QStringLiteral("application/json; charset=\"ISO-8859-1\"") << ok << "Zara"
                                     << "";
    QTest::newRow("Latin-1 bytes without a charset")
        << latin1Page << QString() << QStringLiteral("latin-1") << plain << notTheService << "Ayesha" << "";
    QTest::newRow("a charset nobody knows") << page << QString() << utf8
                                            << QStringLiteral("application/json; charset=x-nobody") << notTheService
                                            << "Ayesha" << "";

    const auto plaintextRow = [&](const char *name, const QString &plaintext, const QString &outcome, const char *x,
                                  bool deleted = false) {
        const QString answer = deleted ? QStringLiteral(R"({"items":[{"del":true,"blob":"$B"}]})")
                                       : QStringLiteral(R"({"items":[{"del":false,"blob":"$B"}]})");
        QTest::newRow(name) << answer << plaintext << utf8 << plain << outcome << QString::fromUtf8(x) << QString();
    };
    plaintextRow("plaintext with escapes",
                 QStringLiteral(R"({"key":"customers/\u0078","json":"{\"name\":\"Z\u00e4ra\"}"})"), ok, "Zära");
    plaintextRow("plaintext with short escapes",
                 QStringLiteral(R"({"key":"customers\/x","json":"{\"name\":\"Zara\"}\n"})"), ok, "Zara");
    plaintextRow("plaintext with a control character",
                 QStringLiteral("{\"key\":\"customers/x\",\"json\":\"{\\\"name\\\":\\\"Za\x01ra\\\"}\"}"),
                 notAnObject, "Ayesha");
    plaintextRow("plaintext with another member",
                 QStringLiteral(R"({"rev":3,"key":"customers/x","json":"{\"name\":\"Zara\"}"})"), ok, "Zara");
    plaintextRow("plaintext with key repeated",
                 QStringLiteral(R"({"key":"customers/y","key":"customers/x","json":"{\"name\":\"Zara\"}"})"), ok,
                 "Zara");
    plaintextRow("plaintext with a byte order mark",
                 QChar(0xFEFF) + QStringLiteral(R"({"key":"customers/x","json":"{\"name\":\"Zara\"}"})"), ok, "Zara");
    plaintextRow("plaintext with white space", QStringLiteral(R"( { "json" : "{\"name\":\"Zara\"}" , "key" : "customers/x" } )"),
                 ok, "Zara");
    plaintextRow("plaintext key a number", QStringLiteral(R"({"key":5,"json":"{\"name\":\"Zara\"}"})"), ok,
                 "Ayesha");
    plaintextRow("plaintext without a key", QStringLiteral(R"({"json":"{\"name\":\"Zara\"}"})"), ok, "Ayesha");
    plaintextRow("plaintext json null, not deleted", QStringLiteral(R"({"key":"customers/x","json":null})"),
                 notAnObject, "Ayesha");
    plaintextRow("plaintext json a number", QStringLiteral(R"({"key":"customers/x","json":12})"), notAnObject,
                 "Ayesha");
    plaintextRow("plaintext json missing", QStringLiteral(R"({"key":"customers/x"})"), notAnObject, "Ayesha");
    plaintextRow("plaintext an array", QStringLiteral(R"([{"key":"customers/x"}])"), notAnObject, "Ayesha");
    plaintextRow("plaintext truncated", QStringLiteral(R"({"key":"customers/x","json":"{\"name\":\"Za)"),
                 notAnObject, "Ayesha");
    plaintextRow("plaintext with text after it", QStringLiteral(R"({"key":"customers/x","json":"{}"} 1)"),
                 notAnObject, "Ayesha");
    plaintextRow("plaintext json with a number beyond the double range",
                 QStringLiteral(R"({"key":"customers/x","json":"{\"name\":\"Zara\",\"limit\":1e400}"})"),
                 notAnObject, "Ayesha");
    plaintextRow("deletion", QStringLiteral(R"({"key":"customers/x","json":null})"), ok, "", true);
}

void TestSyncRun::oddPullAnswersAreReadAsBefore()
{
    QFETCH(QString, answer);
    QFETCH(QString, plaintext);
    QFETCH(QString, encoding);
    QFETCH(QString, contentType);
    QFETCH(QString, outcome);
    QFETCH(QString, nameOfX);
    QFETCH(QString, nameOfY);
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    putCustomer(device, QStringLiteral("x"), QStringLiteral("Ayesha"));
    device.enable(QStringLiteral("correct horse"));
    const auto blobOf = [&device](const char *key, const char *name) {
        return device.sync().encrypt(QStringLiteral(R"({"key":"customers/%1","json":"{\"name\":\"%2\"}"})")
                                         .arg(QLatin1String(key), QLatin1String(name)));
    };
    const QString x = blobOf("x", "Zara");
    const QString escaped = QStringLiteral("\\u%1").arg(x.at(0).unicode(), 4, 16, QLatin1Char('0')) + x.mid(1);
    answer.replace(QStringLiteral("$X"), x).replace(QStringLiteral("$Y"), blobOf("y", "Yusuf"));
    answer.replace(QStringLiteral("$E"), escaped).replace(QStringLiteral("$B"), device.sync().encrypt(plaintext));

    m_server->answerNextWith(QStringLiteral("pull"), 200, answer, encoding, contentType);
    QString seen = QStringLiteral("ok");
    try {
        device.syncNow();
        seen = device.sync().lastError().value_or(seen);
    } catch (const std::exception &error) {
        seen = QString::fromUtf8(error.what());
    }

    QCOMPARE(seen, outcome);
    QCOMPARE(nameOf(device, QStringLiteral("x")), nameOfX);
    QCOMPARE(nameOf(device, QStringLiteral("y")), nameOfY);
}

void TestSyncRun::appliedDocumentsAreWrittenBeforeAFailedRunSavesItsState()
{
    auto [identity, a, b] = TwoDevices(*m_server);
    putCustomer(a, QStringLiteral("from-a"), QStringLiteral("Bilal"));
    a.enable(QStringLiteral("correct horse"));
    putCustomer(b, QStringLiteral("from-b"), QStringLiteral("Sana"));
    m_server->failNext(503, Value(ValueMap()), QStringLiteral("push"));

    b.enable(QStringLiteral("correct horse"));

    QCOMPARE(b.sync().lastError(), std::optional<QString>(QStringLiteral("Sync failed (503).")));
    QVERIFY(b.savedState().value("shadow").map().contains("customers/from-a"));
    // On disk, not only in memory: a program that ends now keeps it.
    QVERIFY(b.temp().readFile(QStringLiteral("customers.json"))->contains("from-a"));
}

// The device's run is stopped after each file change in turn, as a crash
// would stop it, while it writes the customers it pulled; the other device
// then edits one of them. The device started again must neither push its
// copies over that edit nor miss it, and both end with the same records.
void TestSyncRun::runCutShortAtAnyWriteLosesNoEditOfAnotherDevice()
{
    int stops = 0;
    for (int changes = 0;; ++changes) {
        QVERIFY2(changes < 20, "the run never ended");
        auto [identity, device, other] = TwoDevices(*m_server);
        joinWithFortyCustomers(device, other);

        stopFileChangesAfter(changes);
        const std::exception_ptr stopped = runTask(device.store().syncNow());
        stopFileChangesAfter(-1);

        const QString problem = editSurvivesARestart(*m_server, device, other, identity);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("stopped after %1 changes: %2").arg(changes).arg(problem)));
        if (!stopped)
            break;
        ++stops;
    }
    QVERIFY(stops >= 2); // before and after the documents and the state
}

// A record saved here while the run waits for its push writes the customers
// document, pulled customers and all, before the run ends; the process then
// dies before the run writes anything. The pulled customers must still count
// as in step at the next start.
void TestSyncRun::saveDuringARunThatIsThenCutShortLosesNoEditOfAnotherDevice()
{
    auto [identity, device, other] = TwoDevices(*m_server);
    joinWithFortyCustomers(device, other);
    putCustomer(device, QStringLiteral("mine"), QStringLiteral("Made here"));

    m_server->clearLog();
    m_server->delayNext(0);   // the pull
    m_server->delayNext(1.0); // the push
    bool done = false;
    auto running = [&]() -> QCoro::Task<> {
        try {
            co_await device.store().syncNow();
        } catch (const std::exception &) {
        }
        done = true;
    };
    running();
    QTRY_VERIFY(m_server->paths().contains(QStringLiteral("push")));
    QVERIFY(device.database().get(customers, QStringLiteral("c7")));
    putCustomer(device, QStringLiteral("saved"), QStringLiteral("Saved meanwhile"));
    QVERIFY(device.temp().readFile(QStringLiteral("customers.json"))->contains("c7"));
    stopFileChangesAfter(0);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    stopFileChangesAfter(-1);

    const QString problem = editSurvivesARestart(*m_server, device, other, identity);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(nameOf(other, QStringLiteral("saved")), QStringLiteral("Saved meanwhile"));
}

void TestSyncRun::documentOfAnUnknownTableIsNeitherShadowedNorDeleted()
{
    AppDefinition wider = makeTestDefinition();
    TableDefinition notes;
    notes.key = QStringLiteral("notes");
    notes.pluralLabel = QStringLiteral("Notes");
    notes.singularLabel = QStringLiteral("Note");
    wider.tables.push_back(notes);
    auto [identity, newer, older] = TwoDevices(*m_server, wider);
    newer.database().put(Record(QStringLiteral("notes"), QStringLiteral("n1"), {{"text", Value("keep me")}}));
    awaitTask(newer.store().persist());
    newer.enable(QStringLiteral("correct horse"));

    older.enable(QStringLiteral("correct horse"));
    QVERIFY(!older.sync().shadow().contains("notes/n1"));
    m_server->clearLog();
    older.syncNow();

    QCOMPARE(m_server->paths(), QStringList{"pull"});
    newer.syncNow();
    QCOMPARE(newer.database().table(QStringLiteral("notes")).size(), 1);
}

void TestSyncRun::editMadeWhileTheRunWaitsIsNotReplaced()
{
    auto [identity, a, b] = TwoDevices(*m_server);
    putCustomer(a, QStringLiteral("x"), QStringLiteral("first"));
    a.enable(QStringLiteral("correct horse"));
    b.enable(QStringLiteral("correct horse"));
    putCustomer(a, QStringLiteral("x"), QStringLiteral("from A"));
    a.syncNow();
    m_server->clearLog();
    m_server->delayNext(0.8);

    bool done = false;
    auto running = [&]() -> QCoro::Task<> {
        co_await b.store().syncNow();
        done = true;
    };
    running();
    QTRY_VERIFY(m_server->paths().contains(QStringLiteral("pull")));
    putCustomer(b, QStringLiteral("x"), QStringLiteral("edited on B meanwhile"));
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);

    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("edited on B meanwhile"));
    b.syncNow();
    a.syncNow();
    QCOMPARE(nameOf(a, QStringLiteral("x")), QStringLiteral("edited on B meanwhile"));
}

void TestSyncRun::shortPasswordFailsBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("7 characters") << QStringLiteral("abcdefg") << false;
    QTest::newRow("8 characters, some not ASCII") << QStringLiteral("pässwörd") << true;
}

void TestSyncRun::shortPasswordFailsBeforeAnyRequest()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    m_server->clearLog();

    QString message;
    try {
        device.enable(password);
    } catch (const SyncError &error) {
        message = error.message();
    }

    QCOMPARE(message, accepted ? QString() : QStringLiteral("Use at least 8 characters."));
    QCOMPARE(m_server->paths().isEmpty(), !accepted);
    QCOMPARE(device.sync().isOn(), accepted);
}

void TestSyncRun::newSharedCopySendsStateInitState()
{
    const QString identity = uniqueIdentity();
    SyncDevice device(testDefinition(), *m_server, identity);
    device.load();
    m_server->clearLog();

    awaitTask(device.sync().setPassword(QStringLiteral("correct horse"), false));

    const ValueList log = m_server->log();
    QCOMPARE(m_server->paths(), (QStringList{"state", "init", "state"}));
    const ValueMap init = log[1].map().value("body").map();
    QCOMPARE(init.value("salt").textForm().size(), 24);
    QCOMPARE(init.value("reset"), Value(false));
    QCOMPARE(init.value("verifier").textForm().size(), 68);
    // The identity comes first in every body.
    QCOMPARE(init.begin()->first, QStringLiteral("copy_id"));
    QCOMPARE((init.begin() + 1)->first, QStringLiteral("device_id"));
    QCOMPARE(init.value("app"), Value("kestrum"));
    QCOMPARE(log[0].map().value("content_type").textForm(), QStringLiteral("application/json"));
    const ValueMap state = device.savedState();
    QCOMPARE(writeJson(Value(state)),
             QByteArray(R"({"on":true,"v":")") + init.value("verifier").textForm().toLatin1()
                 + R"(","cursor":0,"shadow":{}})");
    // No key ever lands in the state document.
    QVERIFY(!device.temp().readFile(QStringLiteral("sync-state.json"))->contains("\"k\""));
}

void TestSyncRun::largePullPageLeavesTheWindowItsEventsWhileItIsApplied()
{
    // One page brings all 1,200 customers (and the settings and counters).
    auto [identity, a, b] = TwoDevices(*m_server);
    addCustomers(a, 1200);
    a.enable(QStringLiteral("correct horse"));
    m_server->setPageSize(5000);
    const auto defaultPages = qScopeGuard([this] { m_server->setPageSize(100); });

    // What the window would find at each turn of its event loop.
    QList<int> seen;
    QTimer turn;
    connect(&turn, &QTimer::timeout, this, [&] { seen.append(b.database().table(customers).size()); });
    turn.start(0);
    b.enable(QStringLiteral("correct horse"));
    turn.stop();

    QCOMPARE(b.database().table(customers).size(), 1200);
    QVERIFY2(std::any_of(seen.begin(), seen.end(), [](int count) { return count > 0 && count < 1200; }),
             "the event loop never ran while the page was applied");
}

void TestSyncRun::joiningWithTheWrongPasswordChangesNothing()
{
    auto [identity, a, b] = TwoDevices(*m_server);
    a.enable(QStringLiteral("correct horse"));

    QString message;
    try {
        b.enable(QStringLiteral("wrong horse"));
    } catch (const SyncError &error) {
        message = error.message();
    }

    QCOMPARE(message, QStringLiteral("That is not the sync password set on your other device."));
    QVERIFY(!b.sync().isOn());
    QVERIFY(!b.temp().readFile(QStringLiteral("sync-state.json")));
    QVERIFY(!b.secure().values.contains(syncKeysStorageKey));
}

void TestSyncRun::passwordChangedOnAnotherDeviceTurnsSyncOff()
{
    auto [identity, a, b] = TwoDevices(*m_server);
    putCustomer(a, QStringLiteral("x"), QStringLiteral("Ayesha"));
    a.enable(QStringLiteral("correct horse"));
    b.enable(QStringLiteral("correct horse"));
    a.enable(QStringLiteral("battery staple"), true);
    const QByteArray before = *b.temp().readFile(QStringLiteral("customers.json"));

    b.syncNow();

    const QString message = QStringLiteral(
        "The sync password was changed on another device. Turn sync on again with the new password.");
    QVERIFY(!b.sync().isOn());
    QCOMPARE(writeJson(Value(b.savedState())), writeJson(Value(ValueMap{{"error", Value(message)}})));
    QVERIFY(!b.secure().values.contains(syncKeysStorageKey));
    QCOMPARE(*b.temp().readFile(QStringLiteral("customers.json")), before);

    b.enable(QStringLiteral("battery staple"));
    QVERIFY(b.sync().isOn());
    QCOMPARE(nameOf(b, QStringLiteral("x")), QStringLiteral("Ayesha"));
}

void TestSyncRun::turningSyncOffDuringARunSavesNothing()
{
    SyncDevice device(testDefinition(), *m_server, uniqueIdentity());
    device.load();
    addCustomers(device, 3);
    device.enable(QStringLiteral("correct horse"));
    putCustomer(device, QStringLiteral("c1"), QStringLiteral("changed"));
    if (QTimer *debounce = device.store().debounceTimer())
        debounce->stop();
    m_server->clearLog();
    m_server->delayNext(0.6);

    bool done = false;
    auto running = [&]() -> QCoro::Task<> {
        co_await device.store().syncNow();
        done = true;
    };
    running();
    QTRY_VERIFY(m_server->paths().contains(QStringLiteral("pull")));
    awaitTask(device.store().turnOffSync());
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);

    QVERIFY(!device.store().syncing());
    QVERIFY(!device.sync().isOn());
    QCOMPARE(writeJson(Value(device.savedState())), QByteArray("{}"));
    QCOMPARE(m_server->paths(), QStringList{"pull"});
    QCOMPARE(nameOf(device, QStringLiteral("c1")), QStringLiteral("changed"));
}

void TestSyncRun::nothingIsSentWithoutTheDeploymentSettings_data()
{
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QString>("identity");
    QTest::newRow("no address") << false << QStringLiteral("shop-1");
    QTest::newRow("no identity") << true << QString();
}

void TestSyncRun::nothingIsSentWithoutTheDeploymentSettings()
{
    QFETCH(bool, withAddress);
    QFETCH(QString, identity);
    SyncDeviceOptions options;
    options.identity = identity;
    options.withAddress = withAddress;
    SyncDevice device(testDefinition(), *m_server, options);
    device.load();
    m_server->clearLog();

    QString message;
    try {
        device.enable(QStringLiteral("correct horse"));
    } catch (const SyncError &error) {
        message = error.message();
    }

    QCOMPARE(message, QStringLiteral("Sync is not set up on this computer."));
    QCOMPARE(device.sync().setupProblem(), std::optional<QString>(message));
    QVERIFY(m_server->paths().isEmpty());
    QVERIFY(!device.secure().values.contains(deviceIdStorageKey));
}

QTEST_GUILESS_MAIN(TestSyncRun)
#include "tst_sync_run.moc"
