// Saving and restoring backups: the backup's exact text, the round trip
// through a file, the table of damaged and unusual backups, the size limits
// of picked files, the file name's day, and a restore whose store files
// cannot be written.
#include "core/json/json_writer.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_files.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/restore_backup.h"
#include "exchange/backup/save_backup.h"
#include "support/fake_file_dialogs.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum;

namespace {

const QString customers = QStringLiteral("customers");
const QString accounts = QStringLiteral("accounts");
const QString payments = QStringLiteral("payments");

// A shop with a little of everything the store can hold.
void fillShop(RecordDatabase &data)
{
    // The quotation marks in the name must be escaped in the backup, while the currency sign must
    // appear there as plain UTF-8.
    data.settings = {{QStringLiteral("business"), Value("Noor \"Electronics\"")},
                     {QStringLiteral("decimals"), Value(2)},
                     {QStringLiteral("currency"), Value("\u20B9")}};
    // Matches the account number ACC-0012 below. Customers get no counter, so the backup must not
    // invent one.
    data.setCounter(accounts, 12);
    data.setCounter(payments, 3);
    // c2 is put before c1 on purpose: the backup has to keep the order of insertion and not sort
    // by id.
    data.put(Record(customers, QStringLiteral("c2"),
                    {{QStringLiteral("name"), Value("Zara")}, {QStringLiteral("vip"), Value(true)}}));
    // A line break that needs escaping, and a field that is present but has no value and must come
    // out as null.
    data.put(Record(customers, QStringLiteral("c1"),
                    {{QStringLiteral("name"), Value("Ali\nKhan")}, {QStringLiteral("phone"), Value()}}));
    // The numbers take three forms that have to survive the round trip: a double with a whole
    // value, an integer and a fraction.
    data.put(Record(accounts, QStringLiteral("a1"),
                    {{QStringLiteral("customer"), Value("c1")},
                     {QStringLiteral("total"), Value(1500.0)},
                     {QStringLiteral("count"), Value(12)},
                     {QStringLiteral("rate"), Value(0.1)},
                     {QStringLiteral("number"), Value("ACC-0012")}}));
}

// Everything a restore can change, as one JSON text: settings, counters
// and every table the database holds, with its records in order.
QByteArray summary(RecordDatabase &data)
{
    // Counters are kept as plain integers in the database and are wrapped as Values here so that
    // they can go through the same JSON writer.
    ValueMap counters;
    for (const auto &[key, value] : data.counters)
        counters.set(key, Value(value));
    ValueMap tables;
    // Walks the keys the database itself reports and not a fixed list, so a table that a restore
    // added by mistake would show up in the comparison.
    for (const QString &key : data.tableKeys()) {
        ValueList records;
        for (const RecordPtr &record : data.table(key).all())
            records.push_back(record->toJson());
        tables.set(key, Value(std::move(records)));
    }
    // The member order and compact form must match the text of the constant "before" below, as the
    // tests compare the two byte for byte.
    return writeJson(Value(ValueMap{{QStringLiteral("settings"), Value(data.settings)},
                                    {QStringLiteral("counters"), Value(std::move(counters))},
                                    {QStringLiteral("tables"), Value(std::move(tables))}}));
}

// The store's files as they are on disk.
QMap<QString, QByteArray> filesOf(const TempStore &temp)
{
    // Keyed by file name, so comparing two of these maps catches files that were added or removed
    // as well as changed contents.
    QMap<QString, QByteArray> files;
    // Cutting five characters turns "accounts.json" into "accounts", the document name that
    // readFile takes. A name it cannot read is kept with empty contents.
    for (const QString &name : QDir(temp.folder()).entryList(QDir::Files))
        files.insert(name, temp.readFile(name.chopped(5)).value_or(QByteArray()));
    return files;
}

// Writes a file for a test to pick and returns its path. A failure, including a short write, ends
// the whole run, because the test would otherwise report on a file that is not there. The file is
// closed when the function returns, before anyone opens the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Makes a file of a given length by resizing it, without writing contents. It serves the tests of
// size limits, which need the length only.
QString writeSized(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

// The store before each restore, as its summary and as a backup.
const QByteArray before = R"({"settings":{"business":"Old shop"},"counters":{"accounts":7},)"
                          R"("tables":{"customers":[{"id":"old","name":"Old customer"}],"accounts":[],"payments":[]}})";
// mid(1) drops the opening brace of "before" so that the format member can be put in front.
// Restoring this text must therefore give a summary equal to "before". It has to be defined after
// "before", as constants in one source file are initialized in order.
const QByteArray beforeBackup = R"({"format":"tolvern-kestrum-backup",)" + before.mid(1);

} // namespace

// Most tests load a TempStore, restore the old shop of beforeBackup into it and then run the
// restore under test. The result is read in memory through summary and on disk through a second
// RecordStore over the same folder. The fake dialogs answer with a path set in advance, so the
// save and open actions run without a user.
class BackupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Compares whole bytes, so spacing, member order and number forms are all fixed: 1500.0 keeps
    // its decimal while 12 stays without one. The id comes first in each record, a null field is
    // written and not dropped, and the empty payments table still appears.
    void backupIsCompactInStoreOrderWithStoredNumberForms()
    {
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        fillShop(temp.database());
        QCOMPARE(backupJson(temp.store()),
                 QByteArray(R"({"format":"tolvern-kestrum-backup","version":1,)"
                            "\"settings\":{\"business\":\"Noor \\\"Electronics\\\"\",\"decimals\":2,\"currency\":\"₹\"},"
                            R"("counters":{"accounts":12,"payments":3},)"
                            R"("tables":{"customers":[{"id":"c2","name":"Zara","vip":true},)"
                            R"({"id":"c1","name":"Ali\nKhan","phone":null}],)"
                            R"("accounts":[{"id":"a1","customer":"c1","total":1500.0,"count":12,"rate":0.1,"number":"ACC-0012"}],)"
                            R"("payments":[]}})"));
    }

    // Nothing is loaded or stored here, so the three table names must come from the definition and
    // not from the tables the database holds.
    void aTableTheDatabaseHasNotMadeIsAnEmptyArray()
    {
        TempStore temp(testDefinition());
        QVERIFY(backupJson(temp.store()).endsWith(R"("tables":{"customers":[],"accounts":[],"payments":[]}})"));
    }

    void savedAndRestoredGivesTheSameStoreAndRewritesItsFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        QByteArray saved;
        {
            // This scope ends the first shop and its dialogs before the second shop starts, so
            // only the file at path and the saved summary carry over.
            TempStore shop(testDefinition());
            awaitTask(shop.store().load());
            fillShop(shop.database());
            ScopedFakeFileDialogs dialogs;
            dialogs->saveAnswer = path;
            QVERIFY(awaitTask(saveBackup(shop.store())));
            saved = summary(shop.database());
        }

        TempStore other(testDefinition());
        awaitTask(other.store().load());
        // Gives the second store different contents first; the check below makes sure that the
        // match after the restore cannot be there from the start.
        awaitTask(restoreBackup(other.store(), QString::fromUtf8(beforeBackup)));
        QVERIFY(summary(other.database()) != saved);

        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = path;
        QString shown;
        // The action reports through the callback instead of returning a message, so the lambda
        // keeps the text for the check.
        awaitTask(restoreBackupAction(other.store(), [&shown](const QString &message) { shown = message; }));
        QCOMPARE(shown, QStringLiteral("Backup restored."));
        QCOMPARE(dialogs->askedExtensions, QStringList{QStringLiteral("json")});
        QCOMPARE(summary(other.database()), saved);

        // The files hold the restored store: a fresh load reads it back.
        RecordStore reloaded(testDefinition());
        // The new store has to be pointed at the same folder before it loads, otherwise it would
        // not read the restored files.
        reloaded.fileStore().setBaseDirectory(other.basePath());
        awaitTask(reloaded.load());
        QCOMPARE(summary(reloaded.database()), saved);
        // Reading the files back must leave no table marked as still to be written.
        QVERIFY(reloaded.database().dirty.isEmpty());
    }

    // Each row holds a backup, the expected failure message and the expected summary. An empty
    // message means that the restore succeeds; a row with a message expects the old shop
    // unchanged.
    void restoreHandlesEveryShapeOfBackup_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("after");

        const QByteArray &unchanged = before;
        const QString notOurs = QStringLiteral("This is not a Kestrum backup file.");
        // An object left open: each row adds its own members and the closing brace.
        const QByteArray head = R"({"format":"tolvern-kestrum-backup","version":1,)";
        const QByteArray emptyTables = R"("tables":{"customers":[],"accounts":[],"payments":[]})";

        QTest::newRow("another product") << QByteArray(R"({"format":"tolvern-ledgr-backup","settings":{}})")
                                         << notOurs << unchanged;
        QTest::newRow("a JSON array") << QByteArray(R"([{"format":"tolvern-kestrum-backup"}])") << notOurs << unchanged;
        QTest::newRow("format not a text") << QByteArray(R"({"format":1})") << notOurs << unchanged;
        QTest::newRow("no format") << QByteArray(R"({"settings":{"business":"X"}})") << notOurs << unchanged;
        // The format is right but the text breaks off, so the message is about the JSON and not
        // about the kind of file.
        QTest::newRow("not JSON") << QByteArray(R"({"format":"tolvern-kestrum-backup",)")
                                  << QStringLiteral("The file is not valid JSON.") << unchanged;
        // The valid accounts counter of 3 must not be taken over either: one bad counter refuses
        // the whole backup, and accounts stays at 7.
        QTest::newRow("counter is a text") << head + R"("counters":{"accounts":3,"payments":"4"}})"
                                           << QStringLiteral("The counter payments in this backup is not a number.")
                                           << unchanged;
        QTest::newRow("counter is null") << head + R"("counters":{"accounts":null}})"
                                         << QStringLiteral("The counter accounts in this backup is not a number.")
                                         << unchanged;

        // Whatever the backup leaves out becomes empty. The old shop's settings, its counter and
        // its customer are gone, since a restore replaces and does not merge.
        QTest::newRow("no settings, no counters, no version")
            << QByteArray(R"({"format":"tolvern-kestrum-backup","tables":{"customers":[{"id":"n","name":"New"}]}})")
            << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[{"id":"n","name":"New"}],)"
                          R"("accounts":[],"payments":[]}})");
        // The fraction is dropped, not rounded: 5.7 gives 5 and -2.9 gives -2, not -3. 1e3 is a
        // valid number and gives 1000.
        QTest::newRow("counters cut toward zero")
            << head + R"("settings":{"business":"B"},"counters":{"accounts":5.7,"payments":-2.9,"customers":1e3}})"
            << QString()
            << QByteArray(R"({"settings":{"business":"B"},"counters":{"accounts":5,"payments":-2,"customers":1000},)")
                   + emptyTables + "}";
        // A table the definition does not know is dropped without an error, and a known table that
        // is not an array counts as empty.
        QTest::newRow("unknown table ignored, accounts not an array")
            << head + R"("tables":{"suppliers":[{"id":"s1"}],"accounts":{"id":"a1"},"payments":[{"id":"p1"}]}})"
            << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[],"accounts":[],)"
                          R"("payments":[{"id":"p1"}]}})");
        // The settings are still restored, and all tables come out empty.
        QTest::newRow("tables not an object")
            << head + R"("settings":{"phone":"1"},"tables":[1,2]})" << QString()
            << QByteArray(R"({"settings":{"phone":"1"},"counters":{},)") + emptyTables + "}";
        // The record without an id, named A, is left out. Other ids become text: null turns into
        // "null" and 2.50 into "2.5". The last record gives its id second, and the summary shows
        // it first again.
        QTest::newRow("ids: absent, null, number, text")
            << head + R"("tables":{"customers":[{"name":"A"},{"id":null,"name":"B"},{"id":7,"name":"C"},)"
                      R"({"id":2.50,"name":"D"},{"name":"E","id":"x"}]}})"
            << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[{"id":"null","name":"B"},)"
                          R"({"id":"7","name":"C"},{"id":"2.5","name":"D"},{"id":"x","name":"E"}],)"
                          R"("accounts":[],"payments":[]}})");
        // The second record with id a takes the place of the first, so it stands before b although
        // it comes after it in the backup.
        QTest::newRow("same id twice keeps the later at the first place")
            << head + R"("tables":{"customers":[{"id":"a","n":1},{"id":"b"},{"id":"a","n":2,"m":true}]}})"
            << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[{"id":"a","n":2,"m":true},)"
                          R"({"id":"b"}],"accounts":[],"payments":[]}})");
        // The twenty nines are closer together than a double can tell from one, so the amount
        // reads as 1.0. The byte order marks belong to the name and the text and must not be
        // stripped; they come back as their three UTF-8 bytes.
        QTest::newRow("long fractions and byte order marks read as written")
            << head + R"("tables":{"payments":[{"id":"p","amount":0.99999999999999999999,"\ufeffnote":"\ufeffx"}]}})"
            << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[],"accounts":[],)"
                          "\"payments\":[{\"id\":\"p\",\"amount\":1.0,\"\xEF\xBB\xBFnote\":\"\xEF\xBB\xBFx\"}]}}");
        // The backup is read member by member, each table straight into
        // its records: every shape JSON allows reads as the whole text would.
        const QString notJson = QStringLiteral("The file is not valid JSON.");
        // The expected store of several rows below, which write the same single customer in
        // different ways.
        const QByteArray onlyCustomerA = QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[{"id":"a"}],)")
            + R"("accounts":[],"payments":[]}})";
        // The payment of the first "tables" must not survive, so records already read have to be
        // thrown away when the member comes again.
        QTest::newRow("tables twice: the later counts")
            << head + R"("tables":{"payments":[{"id":"p"}]},"tables":{"customers":[{"id":"a"}]}})" << QString()
            << onlyCustomerA;
        QTest::newRow("a table twice: the later counts")
            << head + R"("tables":{"customers":[{"id":"b"}],"customers":[{"id":"a"}]}})" << QString() << onlyCustomerA;
        // The later value is not an array and still counts, so the account read before it must be
        // dropped.
        QTest::newRow("a table, then the same name not an array")
            << head + R"("tables":{"accounts":[{"id":"b"}],"accounts":7,"customers":[{"id":"a"}]}})" << QString()
            << onlyCustomerA;
        QTest::newRow("escaped member names")
            << QByteArray("{\"form\\u0061t\":\"tolvern-kestrum-backup\",\"t\\u0061bles\":"
                          "{\"c\\u0075stomers\":[{\"id\":\"a\"}]}}")
            << QString() << onlyCustomerA;
        QTest::newRow("white space between every token")
            << QByteArray(" {\n \"format\" : \"tolvern-kestrum-backup\" ,\t\"tables\" : { \"customers\" :\r\n"
                          " [ { \"id\" : \"a\" } ] } } \n")
            << QString() << onlyCustomerA;
        // Anything that skips a member or splits an array by counting brackets has to leave out
        // those inside texts, and must not take the escaped quote for the end of the text.
        QTest::newRow("brackets and quotes inside texts")
            << head + "\"note\":\"}{][\",\"tables\":{\"customers\":[{\"id\":\"a\",\"n\":\"]},{\\\"x\"}]}}"
            << QString()
            << QByteArray("{\"settings\":{},\"counters\":{},\"tables\":{\"customers\":[{\"id\":\"a\",\"n\":\"]},{\\\"x\"}],"
                          "\"accounts\":[],\"payments\":[]}}");
        // A member that the restore makes no use of must still be checked as JSON. The same goes
        // for unknown tables and for tables that a later member replaces, in the rows below.
        QTest::newRow("bad JSON in a member not read") << head + R"("extra":[1,},"tables":{}})" << notJson << unchanged;
        QTest::newRow("bad JSON in an unknown table")
            << head + R"("tables":{"suppliers":[{"id":}],"customers":[]}})" << notJson << unchanged;
        QTest::newRow("bad JSON in a table") << head + R"("tables":{"customers":[{"id":"a",}]}})" << notJson
                                             << unchanged;
        QTest::newRow("bad JSON in a replaced table")
            << head + R"("tables":{"customers":[{"id":"a"]},"customers":[]}})" << notJson << unchanged;
        QTest::newRow("bad JSON in replaced tables")
            << head + R"("tables":{"customers":[nul]},"tables":{}})" << notJson << unchanged;
        // JSON does not allow a raw line break inside a string; it would have to be written as \n.
        QTest::newRow("a line break inside a member name")
            << QByteArray("{\"for\nmat\":\"tolvern-kestrum-backup\"}") << notJson << unchanged;
        QTest::newRow("text after the object") << head + R"("tables":{}} x)" << notJson << unchanged;
        // The format names another product, but the literal "tru" makes the text invalid, and that
        // message has to win.
        QTest::newRow("not JSON comes before another product")
            << QByteArray(R"({"format":"tolvern-ledgr-backup","version":tru})") << notJson << unchanged;
        // Read as an infinity, such a number would be written back as null.
        QTest::newRow("a number beyond the double range in a table")
            << head + R"("tables":{"payments":[{"id":"p","amount":1e400}]}})" << notJson << unchanged;
        QTest::newRow("a number beyond the double range in the settings")
            << head + R"("settings":{"decimals":-1e400},"tables":{}})" << notJson << unchanged;
        // Fails as invalid JSON while it is being read, before the check that gives the message
        // about a counter that is not a number.
        QTest::newRow("a counter beyond the double range")
            << head + R"("counters":{"accounts":1e999},"tables":{}})" << notJson << unchanged;
        QTest::newRow("a number beyond the double range in an unknown table")
            << head + R"("tables":{"suppliers":[{"id":"s","limit":1e400}],"customers":[]}})" << notJson << unchanged;
        // Only the object at the end becomes a record; the number, the text, the null and the
        // inner array cause no error.
        QTest::newRow("elements that are not objects are skipped")
            << head + R"("tables":{"payments":[1,"two",null,[3],{"id":"p","amount":1500.0}]}})" << QString()
            << QByteArray(R"({"settings":{},"counters":{},"tables":{"customers":[],"accounts":[],)"
                          R"("payments":[{"id":"p","amount":1500.0}]}})");
    }

    void restoreHandlesEveryShapeOfBackup()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QString, failure);
        QFETCH(QByteArray, after);

        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        // Starts from a known old shop with a setting, a counter and a customer, so leftovers of
        // it would be seen in the result.
        awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));
        const QMap<QString, QByteArray> filesBefore = filesOf(temp);
        int notifications = 0;
        // Connected after the old shop is in place, so the count covers only the restore under
        // test.
        connect(&temp.store(), &RecordStore::changed, this, [&notifications] { ++notifications; });

        // runTask hands the failure back instead of throwing it. Without a failure messageOf gives
        // an empty text, which matches the empty failure column.
        const std::exception_ptr error = runTask(restoreBackup(temp.store(), QString::fromUtf8(backup)));
        QCOMPARE(messageOf(error), failure);
        QCOMPARE(summary(temp.database()), after);
        // A refused backup leaves no trace: the files are the same byte for byte and nobody was
        // told of a change.
        if (error) {
            QCOMPARE(filesOf(temp), filesBefore);
            QCOMPARE(notifications, 0);
        } else {
            // One notification for the whole restore, not one for each table, so a listener does
            // not see a half restored shop.
            QCOMPARE(notifications, 1);
            RecordStore reloaded(testDefinition());
            reloaded.fileStore().setBaseDirectory(temp.basePath());
            awaitTask(reloaded.load());
            QCOMPARE(summary(reloaded.database()), after);
        }
    }

    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte character, and
    // the quotation mark after it cannot continue one. Decoding must therefore fail instead of
    // quietly putting a replacement character into the business name.
    void aFileThatIsNotUtf8ChangesNothing()
    {
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        // Valid JSON of a backup but for one Latin-1 byte in a name.
        dialogs->openAnswer = writeFile(dir, QStringLiteral("latin1.json"),
                                        R"({"format":"tolvern-kestrum-backup","settings":{"business":"Caf)"
                                        "\xE9" R"("}})");
        QString shown;
        awaitTask(restoreBackupAction(temp.store(), [&shown](const QString &message) { shown = message; }));
        QCOMPARE(shown, QStringLiteral("The file is not valid UTF-8 text."));
        QCOMPARE(summary(temp.database()), before);
    }

    void importSizedPicksStopAtFifteenMegabytes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 15 * 1024 * 1024 = 15,728,640. The limit itself is still accepted, and one byte more is
        // not.
        QTest::newRow("exactly 15,728,640 bytes") << qint64(15'728'640) << true;
        QTest::newRow("one byte more") << qint64(15'728'641) << false;
    }

    void importSizedPicksStopAtFifteenMegabytes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = writeSized(dir, QStringLiteral("big.json"), size);
        // Picks the file without parsing it, so the contents do not matter here even though they
        // are not JSON.
        const std::exception_ptr error = runTask(pickFile({QStringLiteral("json")}));
        QCOMPARE(messageOf(error), accepted ? QString() : QStringLiteral("The file is larger than 15 MB."));
    }

    // Restoring must not go through the smaller limit that holds for other picked files. The test
    // saves a large shop through the real save action, checks the size of the file and then
    // restores it into an empty store.
    void restoreReadsABackupOverFifteenMegabytes()
    {
        // A shop whose backup weighs more than the import limit, as a busy
        // shop's does after a few years.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kestrum-backup-2026-06-15.json"));
        QByteArray saved;
        {
            TempStore shop(testDefinition());
            awaitTask(shop.store().load());
            RecordDatabase &data = shop.database();
            // 60,000 notes of 300 characters alone make 18,000,000 bytes, more than the 15,728,640
            // of the import limit.
            const QString note = QString(300, u'n');
            for (int i = 0; i < 60'000; ++i) {
                data.put(Record(customers, QStringLiteral("c%1").arg(i),
                                {{QStringLiteral("name"), Value(QStringLiteral("Customer %1").arg(i))},
                                 {QStringLiteral("notes"), Value(note)}}));
            }
            ScopedFakeFileDialogs dialogs;
            dialogs->saveAnswer = path;
            QVERIFY(awaitTask(saveBackup(shop.store())));
            saved = summary(data);
        }
        // Without this check the test would still pass, and prove nothing, if the saved file
        // became smaller than the limit.
        QVERIFY(QFileInfo(path).size() > pickedFileLimit);

        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = path;
        QString shown;
        awaitTask(restoreBackupAction(temp.store(), [&shown](const QString &message) { shown = message; }));
        QCOMPARE(shown, QStringLiteral("Backup restored."));
        QCOMPARE(temp.database().table(customers).size(), 60'000);
        QCOMPARE(summary(temp.database()), saved);
    }

    void restoreRefusesAFileOverTheBackupLimitBeforeReadingIt()
    {
        QTemporaryDir dir;
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));
        ScopedFakeFileDialogs dialogs;
        // Sparse: the size is reported without any byte being written.
        dialogs->openAnswer = writeSized(dir, QStringLiteral("huge.json"), backupFileLimit + 1);
        QString shown;
        awaitTask(restoreBackupAction(temp.store(), [&shown](const QString &message) { shown = message; }));
        // The limit in the message is worked out from the constant, so changing backupFileLimit
        // does not break this check.
        QCOMPARE(shown, QStringLiteral("The file is larger than %1 MB.").arg(backupFileLimit / (1024 * 1024)));
        QCOMPARE(summary(temp.database()), before);
    }

    // Works out the largest backup a shop can produce and requires that the restore accepts it. If
    // a table is added to the definition or the document limit raised, this test tells whether
    // backupFileLimit has to grow too.
    void theBackupLimitTakesInEveryDocumentOfTheShop()
    {
        // Every store document of the installment shop at the store's own
        // limit, with the backup's own members around them.
        const AppDefinition &shop = installmentAppDefinition();
        // One document for each table and two more. In the same way the three tables of the test
        // definition make the five documents counted in the restore tests below.
        const qint64 documents = qint64(shop.tables.size()) + 2;
        TempStore empty(shop);
        // The backup of an empty store is just the format, the version, the member names and the
        // brackets around the data.
        const qint64 wrapper = qint64(backupJson(empty.store()).size());
        // The product is taken in qint64, so a large document limit does not overflow a 32-bit
        // integer.
        QVERIFY(documents * maxDocumentBytes + wrapper <= backupFileLimit);
        QVERIFY(backupFileLimit > pickedFileLimit);
    }

    // No openAnswer is set, so the fake dialog behaves as if the user had cancelled. That is
    // neither a success nor a failure, and no message may appear.
    void aCancelledOpenDialogShowsNothing()
    {
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        ScopedFakeFileDialogs dialogs;
        bool shown = false;
        awaitTask(restoreBackupAction(temp.store(), [&shown](const QString &) { shown = true; }));
        // Shows that the dialog was really opened, so the missing message comes from the cancel
        // and not from an action that did nothing.
        QCOMPARE(dialogs->openCalls, 1);
        QVERIFY(!shown);
    }

    void theFileNameCarriesTheDayItIsSaved_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("name");
        // A single-digit month and day are padded with a zero, so the file names sort by date.
        QTest::newRow("5 January 2025") << QDate(2025, 1, 5) << "kestrum-backup-2025-01-05.json";
        QTest::newRow("31 December 2026") << QDate(2026, 12, 31) << "kestrum-backup-2026-12-31.json";
    }

    void theFileNameCarriesTheDayItIsSaved()
    {
        QFETCH(QDate, day);
        QFETCH(QString, name);
        // The proposed name takes its date from the clock, so the day has to be pinned before the
        // save is asked for.
        const FixedClock clock(day);
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        ScopedFakeFileDialogs dialogs;
        // Twice on the same day: the same name is proposed both times.
        for (int i = 0; i < 2; ++i) {
            // Without a saveAnswer the dialog is cancelled and saveBackup gives false. The name it
            // proposed is recorded all the same.
            QVERIFY(!awaitTask(saveBackup(temp.store())));
            QCOMPARE(dialogs->askedName, name);
        }
        QCOMPARE(dialogs->saveCalls, 2);
    }

    // A cancelled save gives false, but a write that fails must end in an exception, or the user
    // would believe that there is a backup. The message names the file without its folder.
    void aBackupThatCannotBeWrittenFailsAloud()
    {
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        // The folder does not exist, so the file cannot be created there.
        dialogs->saveAnswer = dir.filePath(QStringLiteral("no-such-folder/kestrum-backup.json"));
        const std::exception_ptr error = runTask(saveBackup(temp.store()));
        QCOMPARE(messageOf(error), QStringLiteral("Could not save kestrum-backup.json."));
    }

    // The process stopped after each file change of the restore in turn,
    // as a crash would stop it: a fresh start finds the old shop whole or
    // the backup whole, never a mix of them.
    void aRestoreCutShortAtAnyWriteLeavesTheOldShopOrTheRestoredOne()
    {
        TempStore source(testDefinition());
        fillShop(source.database());
        // Adds a payment, so that all three tables have contents and a mix of old and restored
        // files would show in the summary.
        source.database().put(Record(payments, QStringLiteral("p1"),
                                     {{QStringLiteral("account"), Value("a1")}, {QStringLiteral("number"), Value("RCPT-0003")}}));
        const QByteArray backup = backupJson(source.store());
        // Stands for the next start of the program: a new store over the same folder, which sees
        // only what is on disk. Loading also settles a restore that was cut short.
        const auto reload = [](const TempStore &temp) {
            RecordStore fresh(testDefinition());
            fresh.fileStore().setBaseDirectory(temp.basePath());
            awaitTask(fresh.load());
            return summary(fresh.database());
        };

        // The expected result comes from a restore that runs to its end and is read back the same
        // way as the interrupted ones.
        QByteArray restored;
        {
            TempStore whole(testDefinition());
            awaitTask(whole.store().load());
            awaitTask(restoreBackupBytes(whole.store(), backup));
            restored = reload(whole);
        }

        int stops = 0;
        // Allows no file change at first, then one, then two and so on. The loop has no end
        // condition of its own: it stops at the first round in which the restore finishes without
        // an error.
        for (int changes = 0;; ++changes) {
            // Keeps the test from running forever if the restore fails in each round.
            QVERIFY2(changes < 50, "the restore never ended");
            TempStore temp(testDefinition());
            awaitTask(temp.store().load());
            awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));
            const QByteArray old = reload(temp);

            // Lets this many file changes through and stops those after them. The -1 below lifts
            // the stop, which must happen before the reload, because a start may itself have to
            // change files to finish or discard the restore.
            stopFileChangesAfter(changes);
            const std::exception_ptr error = runTask(restoreBackupBytes(temp.store(), backup));
            stopFileChangesAfter(-1);

            const QByteArray found = reload(temp);
            QVERIFY2(found == old || found == restored,
                     qPrintable(QStringLiteral("stopped after %1 changes: %2").arg(changes).arg(QString::fromUtf8(found))));
            // The marker of an unfinished change must be gone after the reload, whichever shop was
            // found; otherwise a later start would act on it again.
            QVERIFY(!QFile::exists(temp.folder() + QLatin1Char('/') + changeMarkerName));
            // No error means that all changes went through, so the old shop is no longer an
            // acceptable result in this round.
            if (!error) {
                QCOMPARE(found, restored);
                break;
            }
            ++stops;
        }
        QVERIFY(stops >= 5); // one stop for each document at least
    }

    // A restore whose documents cannot be written (a full disk) leaves the
    // program on the old shop, and a save after it writes nothing of the
    // backup: no counters or settings of the backup beside the old tables.
    void aRestoreThatFailsToWriteKeepsTheOldShopInMemoryAndOnDisk_data()
    {
        QTest::addColumn<int>("changesBeforeFailure");
        // The number is how many file changes succeed before writes begin to fail. With 5, each
        // document is already written beside its file, and the old files must still be the ones
        // that count.
        QTest::newRow("no file written") << 0;
        QTest::newRow("one document beside its file") << 1;
        QTest::newRow("every document beside its file") << 5;
    }

    void aRestoreThatFailsToWriteKeepsTheOldShopInMemoryAndOnDisk()
    {
        QFETCH(int, changesBeforeFailure);
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));
        const QMap<QString, QByteArray> oldFiles = filesOf(temp);
        // Created after the old shop is in place, so only a replacement by the failing restore
        // would be counted.
        QSignalSpy replaced(&temp.store(), &RecordStore::databaseReplaced);

        TempStore source(testDefinition());
        fillShop(source.database());
        // A business name different from the old shop's, so that settings leaking from the backup
        // would be recognized.
        source.database().settings.set(QStringLiteral("business"), Value("Backup shop"));
        QTemporaryDir dir;
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = writeFile(dir, QStringLiteral("backup.json"), backupJson(source.store()));
        QString shown;
        std::exception_ptr error;
        {
            // The writes fail only within this scope. The picked file is made before it, and the
            // save further down needs working writes again.
            FailingWrites failing(changesBeforeFailure);
            error = runTask(restoreBackupAction(temp.store(), [&shown](const QString &message) { shown = message; }));
        }
        // The action turns the failure into a message for the user, so no exception may come out
        // of it.
        QVERIFY2(!error, qPrintable(messageOf(error)));
        QVERIFY2(shown.startsWith(QStringLiteral("Your changes could not be saved:")), qPrintable(shown));
        QCOMPARE(summary(temp.database()), before);
        // No announcement either: listeners must not be told of a new database while the old one
        // stays in use.
        QCOMPARE(replaced.count(), 0);
        // The documents are untouched (a stopped write may leave its
        // temporary file, which the next start removes).
        QMap<QString, QByteArray> documents = filesOf(temp);
        documents.removeIf([](const auto &file) { return file.key().endsWith(QLatin1String(".tmp")); });
        QCOMPARE(documents, oldFiles);

        Record customer(customers, QStringLiteral("new"), {{QStringLiteral("name"), Value("New customer")}});
        // An ordinary save after the failure. If the restore had left parts of the backup in
        // memory, they would reach the disk with it.
        awaitTask(temp.store().saveRecord(customer));
        RecordStore reloaded(testDefinition());
        reloaded.fileStore().setBaseDirectory(temp.basePath());
        awaitTask(reloaded.load());
        QCOMPARE(summary(reloaded.database()), summary(temp.database()));
        // 7 is the old shop's counter; the backup's is 12. A mixed store would go on numbering
        // accounts from the wrong shop.
        QCOMPARE(reloaded.database().counter(accounts), 7);
        QCOMPARE(reloaded.database().settings.value(QStringLiteral("business")).textForm(), QStringLiteral("Old shop"));
    }

    void aRestoreWhoseFilesCannotBeWrittenIsWrittenByTheNextPersist()
    {
        TempStore temp(testDefinition());
        awaitTask(temp.store().load());
        awaitTask(restoreBackup(temp.store(), QString::fromUtf8(beforeBackup)));

        // A folder where the accounts document belongs: its write fails.
        const QString blocker = temp.filePath(QStringLiteral("accounts.json"));
        // The document has to be removed first, because a folder cannot be made where a file of
        // the same name stands.
        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));

        TempStore source(testDefinition());
        fillShop(source.database());
        const QByteArray backup = backupJson(source.store());
        // Calls the restore itself and not the action, so the failure comes back as an exception.
        // Unlike in the test above, the store then keeps the restored data in memory.
        const std::exception_ptr error = runTask(restoreBackupBytes(temp.store(), backup));
        QVERIFY(messageOf(error).startsWith(QStringLiteral("Your changes could not be saved:")));
        // In memory the backup is restored; what could be written was, and
        // what was not is still to be written.
        QCOMPARE(summary(temp.database()), summary(source.database()));
        // Only the blocked table stays marked as still to be written. The mark is what makes the
        // next persist write it.
        QVERIFY(temp.database().dirty.contains(accounts));
        QVERIFY(!temp.database().dirty.contains(payments));

        // Clears the way for the document; the folder has a child, so it must be removed with its
        // contents.
        QVERIFY(QDir(blocker).removeRecursively());
        // Nothing is edited in between: the mark left by the failed write is enough to get the
        // table written.
        awaitTask(temp.store().persist());
        RecordStore reloaded(testDefinition());
        reloaded.fileStore().setBaseDirectory(temp.basePath());
        awaitTask(reloaded.load());
        QCOMPARE(summary(reloaded.database()), summary(source.database()));
    }
};

QTEST_GUILESS_MAIN(BackupTest)
#include "tst_backup.moc"
