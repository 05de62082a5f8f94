// Reading a backup's tables in pieces: whatever sizes the arrays are cut
// into, the records, their order and the document texts made beside them
// are those of one reading of each whole array, and a fault anywhere in an
// array is found.
#include "core/record_json.h"
#include "exchange/backup/backup_reading.h"

#include <QtTest>

#include <limits>

using namespace kestrum;

namespace {

// Must equal the format member in every JSON text below, since it is handed to readBackup beside
// them.
const QString format = QStringLiteral("tolvern-kestrum-backup");
// Same order as the tables in backupWith, and the order in which theTextsOutliveTheBackupsBytes
// expects the texts: customers first, then accounts.
const QStringList tableKeys{QStringLiteral("customers"), QStringLiteral("accounts")};

// Splices both arrays in as raw bytes without checking them, so rows can pass in broken JSON or
// bytes that are not UTF-8. The members around them stay well formed, so the array given is what a
// row tests.
QByteArray backupWith(const QByteArray &customers, const QByteArray &accounts = "[]")
{
    return R"({"format":"tolvern-kestrum-backup","settings":{},"counters":{"accounts":2},"tables":{"customers":)"
        + customers + R"(,"accounts":)" + accounts + "}}";
}

// What a reading gave: its fault, then per table its records and its text.
QByteArray outcome(BackupReading &reading)
{
    // The fault goes in as a number ahead of the contents, so two failed readings match only if
    // they fail alike and leave the same records and texts behind.
    QByteArray out = QByteArray::number(int(reading.fault));
    for (const QString &key : reading.database.tableKeys()) {
        out += '\n' + key.toUtf8() + ": ";
        appendTableJson(out, reading.database.table(key).all());
    }
    for (const TableText &text : reading.texts)
        out += '\n' + text.tableKey.toUtf8() + " text: " + text.utf8;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus _data. A renamed test must therefore have its _data slot renamed too.
class BackupReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPieceSizeReadsAsTheWholeArray_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<bool>("valid");

        QTest::newRow("as the program writes it")
            << backupWith(R"([{"id":"c1","name":"Ali"},{"id":"c2","name":"Zara","vip":true},{"id":"c3","n":1.5}])",
                          R"([{"id":"a1","customer":"c1","total":1500.0},{"id":"a2","customer":"c2","count":12}])")
            << true;
        QTest::newRow("white space around the elements")
            << backupWith("[ {\"id\":\"c1\"} ,\n\t{\"id\":\"c2\"}\r\n, {\"id\":\"c3\"} ]") << true;
        // With small pieces the two c1 records can fall into different pieces, so a repeated id
        // has to be resolved across the whole table.
        QTest::newRow("an id again in a later element")
            << backupWith(R"([{"id":"c1","n":1},{"id":"c2"},{"id":"c3"},{"id":"c1","n":2},{"id":"c4"}])") << true;
        // The nested array holds a comma of its own, which must not be taken for the end of an
        // element. Elements that are not objects are no fault.
        QTest::newRow("elements that are not objects")
            << backupWith(R"([1,{"id":"c1"},"x",[{"id":"z"},2],null,{"id":"c2"},{}])") << true;
        // Once C++ has undone its escapes, the first t is "x,],[{\"\\" and the second is "\\" in
        // the JSON. The closing quote there follows an escaped backslash, so looking only one
        // character back would wrongly take it as escaped and run past the end of the text.
        QTest::newRow("commas and brackets inside texts")
            << backupWith("[{\"id\":\"c1\",\"t\":\"x,],[{\\\"\\\\\"},{\"id\":\"c2\",\"t\":\"\\\\\",\"u\":\",\\\"}\"},"
                          "{\"id\":\"c3\"}]")
            << true;
        QTest::newRow("forms the program writes otherwise")
            << backupWith("[{\"name\":\"n\",\"id\":5},{\"id\":\"c2\",\"v\":1.50,\"w\":1e2,\"u\":\"\\u00e9\\/\"},"
                          "{\"id\":null}]")
            << true;
        QTest::newRow("empty arrays") << backupWith("[]", "[ ]") << true;
        QTest::newRow("a comma after the last element") << backupWith(R"([{"id":"c1"},{"id":"c2"},])") << false;
        QTest::newRow("a comma before the first element") << backupWith(R"([,{"id":"c1"},{"id":"c2"}])") << false;
        QTest::newRow("two commas in a row") << backupWith(R"([{"id":"c1"},,{"id":"c2"}])") << false;
        QTest::newRow("only white space between commas") << backupWith("[{\"id\":\"c1\"},  ,{\"id\":\"c2\"}]") << false;
        QTest::newRow("a damaged element") << backupWith(R"([{"id":"c1"},{"id":"c2",},{"id":"c3"}])") << false;
        // The customers are sound, so the fault comes only after one whole table could already
        // have been read.
        QTest::newRow("a damaged element in the last table")
            << backupWith(R"([{"id":"c1"}])", R"([{"id":"a1"},{"id":"a2" "x":1}])") << false;
    }

    void everyPieceSizeReadsAsTheWholeArray()
    {
        QFETCH(QByteArray, backup);
        QFETCH(bool, valid);
        // No array can exceed this piece size, so this reading is the reference for the others.
        BackupReading whole = readBackup(backup, format, tableKeys, std::numeric_limits<qsizetype>::max());
        // Fixes whether the reference succeeds. Without it, a reader that failed alike at every
        // size would pass the comparisons below.
        QCOMPARE(whole.fault == BackupReading::Fault::none, valid);
        const QByteArray expected = outcome(whole);
        for (const qsizetype pieceBytes : {qsizetype(1), qsizetype(3), qsizetype(16), qsizetype(40), backupPieceBytes}) {
            BackupReading pieces = readBackup(backup, format, tableKeys, pieceBytes);
            QVERIFY2(outcome(pieces) == expected, qPrintable(QStringLiteral("pieces of %1 bytes").arg(pieceBytes)));
        }
    }

    void bytesThatAreNotUtf8AreFoundAnywhere_data()
    {
        QTest::addColumn<QByteArray>("backup");
        // In UTF-8 the byte E9 opens a sequence of three, but here a quote follows it, so the
        // sequence is broken wherever this is spliced in.
        const QByteArray latin1 = "Caf\xE9";
        QTest::newRow("in a record's text")
            << backupWith(R"([{"id":"c1"},{"id":"c2","name":")" + latin1 + R"("},{"id":"c3"}])");
        QTest::newRow("in a record's member name") << backupWith(R"([{"id":"c1",")" + latin1 + R"(":1}])");
        QTest::newRow("in the last table") << backupWith("[]", R"([{"id":")" + latin1 + R"("}])");
        QTest::newRow("in a table's name")
            << QByteArray(R"({"format":"tolvern-kestrum-backup","tables":{")" + latin1 + R"(":[]}})");
        QTest::newRow("in a member's name") << QByteArray(R"({"format":"tolvern-kestrum-backup",")" + latin1 + R"(":1})");
        QTest::newRow("in the settings")
            << QByteArray(R"({"format":"tolvern-kestrum-backup","settings":{"business":")" + latin1 + R"("}})");
        // Here and in the next row something else is wrong as well, a doubled comma or an array at
        // the top, yet notUtf8 is the fault expected.
        QTest::newRow("in damaged JSON") << backupWith(R"([{"id":")" + latin1 + R"("},,])");
        QTest::newRow("in an array") << QByteArray("[\"" + latin1 + "\"]");
        QTest::newRow("a lone continuation byte") << backupWith(R"([{"id":"c1","t":"\u00e9)" "\x80" R"("}])");
    }

    void bytesThatAreNotUtf8AreFoundAnywhere()
    {
        QFETCH(QByteArray, backup);
        for (const qsizetype pieceBytes : {qsizetype(1), qsizetype(16), backupPieceBytes}) {
            const BackupReading reading = readBackup(backup, format, tableKeys, pieceBytes);
            QCOMPARE(reading.fault, BackupReading::Fault::notUtf8);
            // No texts may be left even when an earlier table was sound, as in the row for the
            // last table.
            QVERIFY(reading.texts.empty());
        }
    }

    // A backup as the program writes it gives its tables' texts as they
    // stand in it, and they stay whole once the backup's bytes are gone,
    // whether the bytes were held in memory of their own or not.
    void theTextsOutliveTheBackupsBytes_data()
    {
        QTest::addColumn<bool>("rawData");
        QTest::newRow("bytes of their own") << false;
        QTest::newRow("raw data") << true;
    }

    void theTextsOutliveTheBackupsBytes()
    {
        QFETCH(bool, rawData);
        const QByteArray customers = R"([{"id":"c1","name":"Ali"},{"id":"c2","name":"Zara"}])";
        const QByteArray accounts = R"([{"id":"a1","total":1500.5}])";
        BackupReading reading;
        {
            QByteArray held = backupWith(customers, accounts);
            // fromRawData copies nothing, so backup points straight into held's memory. The other
            // branch shares held's data by reference count.
            const QByteArray backup = rawData ? QByteArray::fromRawData(held.constData(), held.size()) : held;
            reading = readBackup(backup, format, tableKeys, 16);
            // With raw data this overwrites the very bytes that were read, so a text still
            // pointing into them would turn to x. With shared data held detaches first, and the
            // old bytes are freed at the end of the scope unless something still refers to them.
            held.fill('x');
        }
        QCOMPARE(reading.fault, BackupReading::Fault::none);
        // QCOMPARE leaves the test when it fails, so the indexing below is reached only with two
        // texts.
        QCOMPARE(reading.texts.size(), size_t(2));
        QCOMPARE(reading.texts[0].utf8, customers);
        QCOMPARE(reading.texts[1].utf8, accounts);
    }

    // The texts are what the store writes for the tables' records, so that
    // they can be written in their place.
    void theTextsAreTheTablesDocuments()
    {
        const QByteArray backup =
            backupWith("[{\"name\":\"n\",\"id\":5},{\"id\":\"c2\",\"v\":1.50,\"u\":\"\\u00e9\"},{\"id\":\"c3\"},"
                       "{\"id\":\"c2\",\"v\":2}]",
                       R"([{"id":"a1","total":1500.0}])");
        BackupReading reading = readBackup(backup, format, tableKeys, 1);
        QCOMPARE(reading.fault, BackupReading::Fault::none);
        QCOMPARE(reading.texts.size(), size_t(2));
        for (const TableText &text : reading.texts) {
            const RecordTable &table = reading.database.table(text.tableKey);
            // The text has to belong to the table's present state, so its revision must match as
            // well as its bytes.
            QCOMPARE(text.revision, table.revision());
            QByteArray document;
            appendTableJson(document, table.all());
            QCOMPARE(text.utf8, document);
        }
        // The number 5 becomes the id "5" and is written before name. The second c2 replaces the
        // first entirely, so u is gone and v is 2, and it stands ahead of c3, where the first one
        // was.
        QCOMPARE(reading.texts.front().utf8,
                 QByteArray(R"([{"id":"5","name":"n"},{"id":"c2","v":2},{"id":"c3"}])"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BackupReadingTest)
#include "tst_backup_reading.moc"
