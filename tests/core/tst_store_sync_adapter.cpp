// The record database as sync documents, and pulled documents applied back.
#include "core/store_sync_adapter.h"

#include "core/record_store.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QCryptographicHash>
#include <QTest>

using namespace kestrum;

namespace {

// Keys in the snapshot's own order, unsorted, so a comparison with a list checks the order of the
// documents as well as which ones are there.
QStringList keysOf(const SyncSnapshot &snapshot)
{
    QStringList keys;
    for (const SyncDocument &document : snapshot.documents())
        keys.append(document.key);
    return keys;
}

} // namespace

// Each test builds its own TempStore, so no records, settings, counters or dirty marks carry over
// from one test or data row to the next. Snapshots are tasks and have to be awaited, while
// applyRemote works at once and its effect is read straight from the database.
class TestStoreSyncAdapter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the slot of the same name without it and runs the
    // latter once for each row. Renaming one without the other cuts the test off from its rows.
    void digestIsSha1InLowerCaseHex_data();
    void digestIsSha1InLowerCaseHex();
    void emptyDatabaseHoldsSettingsAndCountersOnly();
    void snapshotFollowsDefinitionAndTableOrder();
    void snapshotFollowsEveryChange_data();
    void snapshotFollowsEveryChange();
    void appliedDocumentComesBackWithTheSameText();
    void appliedDocumentReadsLongFractionsAndByteOrderMarksAsWritten();
    void countersAreNeverLowered_data();
    void countersAreNeverLowered();
    void pulledDeletionOfTheSettingsKeepsThem();
    void documentsThisDefinitionDoesNotKnowAreIgnored_data();
    void documentsThisDefinitionDoesNotKnowAreIgnored();
    void pulledDeletionRemovesTheRecord();
    void malformedDocumentsThrow_data();
    void malformedDocumentsThrow();
};

void TestStoreSyncAdapter::digestIsSha1InLowerCaseHex_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    // FIPS 180 examples, then contents around the hash's 64-byte block.
    QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // No fixed digests here: Qt's own SHA-1 gives the expected value, so these rows check that
    // documentDigest agrees with it on JSON text of growing length.
    for (const int size : {55, 56, 63, 64, 65, 1000}) {
        const QByteArray content = QByteArray(R"({"note":")") + QByteArray(size, 'x') + "\"}";
        QTest::addRow("%d-byte text", size) << content
                                            << QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
    }
}

void TestStoreSyncAdapter::digestIsSha1InLowerCaseHex()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    // The comparison is byte for byte, so a digest in upper-case hex would fail even though it
    // names the same hash.
    QCOMPARE(documentDigest(content), expected);
}

void TestStoreSyncAdapter::emptyDatabaseHoldsSettingsAndCountersOnly()
{
    TempStore temp(testDefinition());
    StoreSyncAdapter adapter(temp.store());
    const SyncSnapshot snapshot = awaitTask(adapter.snapshot());
    // The two documents are there even with nothing to put in them, settings before counters, each
    // an empty object rather than a missing document.
    QCOMPARE(keysOf(snapshot), (QStringList{"_settings/all", "_counters/all"}));
    QCOMPARE(snapshot.documents()[0].content, QByteArray("{}"));
    QCOMPARE(snapshot.documents()[1].content, QByteArray("{}"));
    // The digest covers the content bytes alone, here the two bytes {}, and not the key. Both
    // documents have that same content.
    QCOMPARE(snapshot.documents()[0].digest, QByteArray("bf21a9e8fbc5a3846fb05b4fa0859e0917b2202f"));
}

void TestStoreSyncAdapter::snapshotFollowsDefinitionAndTableOrder()
{
    TempStore temp(testDefinition());
    RecordDatabase &data = temp.database();
    // Put in an order that differs from the expected one on purpose: the payment goes in first but
    // comes out after the customers, while z stays before a because records keep the order they
    // were put in and are not sorted by id.
    data.put(Record(QStringLiteral("payments"), QStringLiteral("p1"), {{"amount", Value(1500.0)}}));
    data.put(Record(QStringLiteral("customers"), QStringLiteral("z"), {{"name", Value("Zara")}, {"phone", Value("1")}}));
    data.put(Record(QStringLiteral("customers"), QStringLiteral("a"), {{"name", Value("Ali")}}));
    data.settings.set(QStringLiteral("business"), Value("Shop"));
    data.setCounter(QStringLiteral("payments"), 3);

    StoreSyncAdapter adapter(temp.store());
    const SyncSnapshot snapshot = awaitTask(adapter.snapshot());

    QCOMPARE(keysOf(snapshot), (QStringList{"customers/z", "customers/a", "payments/p1", "_settings/all",
                                            "_counters/all"}));
    QCOMPARE(snapshot.find("customers/z")->content, QByteArray(R"({"name":"Zara","phone":"1"})"));
    // A double keeps its fraction in the text, 1500.0 and not 1500. The digest is taken over the
    // text, so a change in how numbers are written would change the digest of an unchanged record.
    QCOMPARE(snapshot.find("payments/p1")->content, QByteArray(R"({"amount":1500.0})"));
    QCOMPARE(snapshot.find("_settings/all")->content, QByteArray(R"({"business":"Shop"})"));
    QCOMPARE(snapshot.find("_counters/all")->content, QByteArray(R"({"payments":3})"));
    QCOMPARE(snapshot.find("customers/a")->digest,
             QCryptographicHash::hash(R"({"name":"Ali"})", QCryptographicHash::Sha1).toHex());
}

void TestStoreSyncAdapter::snapshotFollowsEveryChange_data()
{
    QTest::addColumn<int>("records"); // a large table is written in slices
    // The test renames record 1, removes record 2 and compares record 0, so a row needs at least
    // three records.
    QTest::newRow("small table") << 3;
    QTest::newRow("large table") << 500;
}

void TestStoreSyncAdapter::snapshotFollowsEveryChange()
{
    QFETCH(int, records);
    TempStore temp(testDefinition());
    RecordDatabase &data = temp.database();
    for (int i = 0; i < records; ++i)
        data.put(Record(QStringLiteral("customers"), QString::number(i), {{"name", Value(QString::number(i))}}));
    StoreSyncAdapter adapter(temp.store());
    const SyncSnapshot first = awaitTask(adapter.snapshot());
    // One document for each record, plus the settings and the counters: 3 records give 5
    // documents. After one removal below there are 4, which is records + 1.
    QCOMPARE(first.size(), records + 2);

    // Changed in place and put back, as the receive-payment action does.
    RecordPtr changed = data.get(QStringLiteral("customers"), QStringLiteral("1"));
    // The edit goes through the shared pointer, so the database holds the new name before put is
    // called, and put receives the very object it already has. The second snapshot comes from the
    // same adapter and must still show the new text, so anything kept from the first one may not
    // be reused just because the pointer is the same.
    changed->values.set(QStringLiteral("name"), Value("renamed"));
    data.put(changed);
    data.remove(*data.get(QStringLiteral("customers"), QStringLiteral("2")));

    const SyncSnapshot second = awaitTask(adapter.snapshot());
    QCOMPARE(second.size(), records + 1);
    QCOMPARE(second.find("customers/1")->content, QByteArray(R"({"name":"renamed"})"));
    QVERIFY(!second.find("customers/2"));
    QCOMPARE(second.find("customers/0")->content, first.find("customers/0")->content);
}

void TestStoreSyncAdapter::appliedDocumentComesBackWithTheSameText()
{
    TempStore temp(testDefinition());
    StoreSyncAdapter adapter(temp.store());
    // Each part would show a different loss on the way through the database: zeta before alpha
    // shows sorted keys, 1 beside 1.0 shows integers and doubles merged, the Urdu name shows a
    // wrong encoding, and the list shows dropped booleans or nulls.
    const QString content = QStringLiteral(R"({"zeta":1,"alpha":1.0,"name":"عائشة","tags":[true,null]})");
    QVERIFY(adapter.applyRemote(QStringLiteral("customers/x1"), content));
    const SyncSnapshot snapshot = awaitTask(adapter.snapshot());
    QCOMPARE(QString::fromUtf8(snapshot.find("customers/x1")->content), content);
    // Applying a document marks the table it changed, and no other.
    QCOMPARE(temp.database().dirty.names(), QStringList{"customers"});
}

void TestStoreSyncAdapter::appliedDocumentReadsLongFractionsAndByteOrderMarksAsWritten()
{
    TempStore temp(testDefinition());
    StoreSyncAdapter adapter(temp.store());
    QVERIFY(adapter.applyRemote(QStringLiteral("payments/p1"),
                                QStringLiteral(R"({"amount":0.99999999999999999999,"\ufeffnote":"\ufeffx"})")));
    const RecordPtr payment = temp.database().get(QStringLiteral("payments"), QStringLiteral("p1"));
    QVERIFY(payment);
    QCOMPARE(payment->value(QStringLiteral("amount")), Value(1.0));
    const QString mark(QChar(0xFEFF));
    QCOMPARE(payment->value(mark + QStringLiteral("note")), Value(mark + QStringLiteral("x")));
    // The mark is part of the key. Were it stripped, the value would turn up under plain "note".
    QVERIFY(!payment->values.find(QStringLiteral("note")));
}

void TestStoreSyncAdapter::countersAreNeverLowered_data()
{
    QTest::addColumn<qint64>("local"); // -1: none
    QTest::addColumn<QString>("pulled");
    QTest::addColumn<qint64>("expected");
    // A fraction is cut off, not rounded: 12.7 counts as 12. Against a local 15 the larger 15
    // stays; against 9 in the next row the result is 12, not 13.
    QTest::newRow("12.7 over 15") << qint64(15) << QStringLiteral(R"({"accounts":12.7})") << qint64(15);
    QTest::newRow("12.7 over 9") << qint64(9) << QStringLiteral(R"({"accounts":12.7})") << qint64(12);
    QTest::newRow("none here") << qint64(-1) << QStringLiteral(R"({"accounts":4})") << qint64(4);
}

void TestStoreSyncAdapter::countersAreNeverLowered()
{
    QFETCH(qint64, local);
    QFETCH(QString, pulled);
    QFETCH(qint64, expected);
    TempStore temp(testDefinition());
    // With -1 the counter is never set, so that row tests a pulled counter with no local one to
    // compare with.
    if (local >= 0)
        temp.database().setCounter(QStringLiteral("accounts"), local);
    StoreSyncAdapter adapter(temp.store());
    QVERIFY(adapter.applyRemote(QStringLiteral("_counters/all"), pulled));
    QCOMPARE(temp.database().counter(QStringLiteral("accounts")), expected);
    // Holds in every row, also where the local 15 wins and the value stays as it was.
    QVERIFY(temp.database().dirty.contains(QStringLiteral("_counters")));
}

void TestStoreSyncAdapter::pulledDeletionOfTheSettingsKeepsThem()
{
    TempStore temp(testDefinition());
    temp.database().settings.set(QStringLiteral("business"), Value("Shop"));
    StoreSyncAdapter adapter(temp.store());
    // No content means the document was deleted on the other side. For the settings this still
    // returns true, as for a document that was handled, but the values stay.
    QVERIFY(adapter.applyRemote(QStringLiteral("_settings/all"), std::nullopt));
    QCOMPARE(temp.database().settings.value(QStringLiteral("business")), Value("Shop"));
    QCOMPARE(temp.database().dirty.names(), QStringList{"_settings"});
}

void TestStoreSyncAdapter::documentsThisDefinitionDoesNotKnowAreIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown table") << QStringLiteral("notes/n1");
    QTest::newRow("no slash") << QStringLiteral("customers");
    // The slash is there but the table name before it is empty, so this differs from the row
    // without any slash.
    QTest::newRow("slash first") << QStringLiteral("/customers");
}

void TestStoreSyncAdapter::documentsThisDefinitionDoesNotKnowAreIgnored()
{
    QFETCH(QString, key);
    TempStore temp(testDefinition());
    StoreSyncAdapter adapter(temp.store());
    // An unknown key is answered with false and no exception; throwing is kept for content that
    // cannot be read. The content here is valid, so only the key can be the reason.
    QVERIFY(!adapter.applyRemote(key, QStringLiteral(R"({"text":"x"})")));
    QVERIFY(temp.database().dirty.isEmpty());
    QCOMPARE(temp.database().table(QStringLiteral("customers")).size(), 0);
}

void TestStoreSyncAdapter::pulledDeletionRemovesTheRecord()
{
    TempStore temp(testDefinition());
    // The id itself holds a slash. The key customers/a/b has to be split at its first slash, into
    // customers and a/b; split at the last one it would name a table customers/a, which does not
    // exist.
    temp.database().put(Record(QStringLiteral("customers"), QStringLiteral("a/b"), {{"name", Value("A")}}));
    // Clears the mark left by the put above, so the check at the end sees only what applyRemote
    // marked.
    temp.database().dirty.takeAll();
    StoreSyncAdapter adapter(temp.store());
    QVERIFY(adapter.applyRemote(QStringLiteral("customers/a/b"), std::nullopt));
    QCOMPARE(temp.database().table(QStringLiteral("customers")).size(), 0);
    QCOMPARE(temp.database().dirty.names(), QStringList{"customers"});
}

void TestStoreSyncAdapter::malformedDocumentsThrow_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("content");
    QTest::newRow("record not an object") << QStringLiteral("customers/x") << QStringLiteral("[1]");
    QTest::newRow("record not JSON") << QStringLiteral("customers/x") << QStringLiteral("{name");
    QTest::newRow("counter not a number") << QStringLiteral("_counters/all") << QStringLiteral(R"({"a":"7"})");
    // 1e19 is an ordinary double but larger than the greatest signed 64-bit value, about 9.22e18.
    // Such a number has to be refused before it is converted, since converting a double that does
    // not fit is undefined in C++.
    QTest::newRow("counter beyond 64 bits") << QStringLiteral("_counters/all") << QStringLiteral(R"({"a":1e19})");
    QTest::newRow("counter below 64 bits") << QStringLiteral("_counters/all") << QStringLiteral(R"({"a":-1e300})");
    QTest::newRow("settings not an object") << QStringLiteral("_settings/all") << QStringLiteral("\"x\"");
    // 1e400 is valid JSON syntax but beyond the largest double, about 1.8e308. The good name in
    // front of it shows that one bad number refuses the whole record; the next row hides the
    // number in a list, so nested values count too.
    QTest::newRow("record with a number beyond the double range")
        << QStringLiteral("customers/x") << QStringLiteral(R"({"name":"Zara","limit":1e400})");
    QTest::newRow("record with 1e999 in a list")
        << QStringLiteral("customers/x") << QStringLiteral(R"({"name":"Zara","v":[1e999]})");
    QTest::newRow("settings with a number beyond the double range")
        << QStringLiteral("_settings/all") << QStringLiteral(R"({"decimals":-1e400})");
    QTest::newRow("counter beyond the double range") << QStringLiteral("_counters/all") << QStringLiteral(R"({"a":1e400})");
}

void TestStoreSyncAdapter::malformedDocumentsThrow()
{
    QFETCH(QString, key);
    QFETCH(QString, content);
    TempStore temp(testDefinition());
    StoreSyncAdapter adapter(temp.store());
    // Passes for std::runtime_error and classes derived from it; another exception type, or none,
    // fails the row.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, adapter.applyRemote(key, content));
    // Nothing may be half applied: the rows with a valid name and a bad number must not leave a
    // customer behind.
    QCOMPARE(temp.database().table(QStringLiteral("customers")).size(), 0);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStoreSyncAdapter)
#include "tst_store_sync_adapter.moc"
