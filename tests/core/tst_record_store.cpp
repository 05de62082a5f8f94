// The record store: loading the store folder, persisting changed documents,
// saving with numbers and required fields, deleting with references, new
// records, sample data, settings, language, the sync debounce and start-up.
#include "core/record_store.h"

#include "core/json/json_writer.h"
#include "core/record_json.h"
#include "core/start_up.h"
#include "core/translations.h"
#include "support/fixed_clock.h"
#include "support/memory_secure_settings.h"
#include "support/fake_sync_engine.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;

// Drives a record store over a temporary folder and compares what the database holds, which
// document names are marked dirty and which bytes the files contain. A test usually writes the
// starting files, awaits load(), changes something through the store or directly in the database,
// and awaits a save or persist before it looks again. An expected failure goes through runTask,
// which hands back the exception so that its type and message can be checked. Fixed clocks, a fake
// sync engine, in-memory secure settings and failing writes stand in for the surroundings. The
// current language is shared by the whole process, so cleanup() resets it between tests.
Q_DECLARE_METATYPE(kestrum::ValueMap)

namespace {

// A table key is also the name its document has in the dirty list, which is why dirty.names() is
// compared with these constants. The matching document is the key with ".json" added.
const QString customers = QStringLiteral("customers");
const QString accounts = QStringLiteral("accounts");
const QString payments = QStringLiteral("payments");

// The ids come in the order the table holds its records, so a comparison with this list also
// checks the places of the records.
QStringList idsOf(RecordDatabase &database, const QString &table)
{
    QStringList ids;
    for (const RecordPtr &record : database.records(table))
        ids << record->id;
    return ids;
}

// Gives the keys in the order the map holds them. That order matters because it is also the order
// in which the values are written to a document.
QStringList keysOf(const ValueMap &values)
{
    QStringList keys;
    for (const auto &[key, value] : values)
        keys << key;
    return keys;
}

// Matches the text anywhere in the file name, so a copy whose name got a further "-2" at its end
// is found too.
QStringList damagedCopies(const TempStore &temp)
{
    return temp.files().filter(QStringLiteral(".damaged-"));
}

RecordDatabase &database(TempStore &temp)
{
    return temp.database();
}

// Loads the store, giving up after the time limit: false when the load did
// not end by then.
bool loadWithin(RecordStore &store, int milliseconds)
{
    bool ended = false;
    // The store and the flag are passed as parameters, which the coroutine keeps in its own frame.
    // Captures would live in the lambda object instead.
    auto loading = [](RecordStore &target, bool &done) -> QCoro::Task<> {
        co_await target.load();
        done = true;
    };
    QCoro::Task<> task = loading(store, ended);
    QDeadlineTimer deadline(milliseconds);
    // Each round handles waiting events for at most 50 ms, so the deadline is looked at again even
    // when events keep arriving. An ended load leaves the loop at once.
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return ended;
}

// While it lives, the process runs as the user "nobody", so that files
// without read permission cannot be read (root reads them all). The store
// folder is opened to every user for the time being.
class RunAsOtherUser {
public:
    explicit RunAsOtherUser(const TempStore &temp)
    {
        // In Qt's permission flags each hexadecimal digit stands for one group of users: owner,
        // current user, group and others. A 7 in each place grants reading, writing and entering
        // to all four. This has to come before the change of user, since afterwards the process
        // may no longer own the folders.
        QFile::setPermissions(temp.basePath(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(temp.folder(), QFileDevice::Permissions(0x7777));
        // Only the effective user changes; the real one stays root, which is what lets the
        // destructor change back. For a process that is not root the call fails, and m_active
        // stays false.
        m_active = ::seteuid(65534) == 0;
    }
    ~RunAsOtherUser()
    {
        // Going on as the other user would make later tests fail for reasons of their own, so the
        // process is ended here instead.
        if (m_active && ::seteuid(0) != 0)
            qFatal("Could not become root again");
    }
    // A copy would change the user back when it is destroyed, while the original still counts on
    // the other user.
    RunAsOtherUser(const RunAsOtherUser &) = delete;
    RunAsOtherUser &operator=(const RunAsOtherUser &) = delete;
    bool active() const { return m_active; }

private:
    // Tells the destructor whether there is a change of user to undo.
    bool m_active = false;
};

// Records of a small shop: one customer with two accounts, the first with
// two payments, the second with one.
void putSmallShop(RecordDatabase &database)
{
    database.put(Record(customers, QStringLiteral("c1"), {{"name", Value("Ayesha Khan")}}));
    database.put(Record(customers, QStringLiteral("c2"), {{"name", Value("Bilal Ahmed")}}));
    // The number matters to the refused delete of c1, whose message names the first referring
    // account as "account ACC-0001".
    database.put(Record(accounts, QStringLiteral("a1"),
                        {{"customer", Value("c1")}, {"item", Value("Fridge")}, {"total", Value(60000)},
                         {"number", Value("ACC-0001")}}));
    database.put(Record(accounts, QStringLiteral("a2"),
                        {{"customer", Value("c1")}, {"item", Value("Phone")}, {"total", Value(30000)},
                         {"number", Value("ACC-0002")}}));
    // The payment of a2 stands between the two payments of a1. A delete of a1 that is taken back
    // must therefore fill a gap on both sides of p2 to reach the order p1, p2, p3 again.
    database.put(Record(payments, QStringLiteral("p1"), {{"account", Value("a1")}, {"amount", Value(5000)}}));
    database.put(Record(payments, QStringLiteral("p2"), {{"account", Value("a2")}, {"amount", Value(2500)}}));
    database.put(Record(payments, QStringLiteral("p3"), {{"account", Value("a1")}, {"amount", Value(5000)}}));
}

// Everything the database holds that its documents hold, as one text.
QByteArray memoryOf(RecordDatabase &database)
{
    QByteArray text = writeJson(Value(database.settings));
    for (const auto &[key, value] : database.counters)
        text += ' ' + key.toUtf8() + '=' + QByteArray::number(value);
    // The fixed order of tables, with the records in table order, makes two of these texts
    // comparable: a record that came back in another place gives a different text. Dirty marks are
    // not part of it.
    for (const QString &table : {customers, accounts, payments}) {
        text += ' ';
        appendTableJson(text, database.records(table));
    }
    return text;
}

// What a new start on the store's folder would hold.
QByteArray diskOf(TempStore &temp)
{
    TempStore reader(testDefinition());
    // The second store has a database of its own and shares only the folder with the first, so
    // whatever it holds after the load came from the files. The directory must be set before
    // load(), which reads from it.
    reader.store().fileStore().setBaseDirectory(temp.basePath());
    awaitTask(reader.store().load());
    return memoryOf(reader.database());
}

// A shop of two customers, two accounts and three payments with settings,
// loaded and written.
void writeSmallShop(TempStore &temp)
{
    awaitTask(temp.store().load());
    putSmallShop(temp.database());
    // Saving the settings persists what is dirty, so the tables filled in the line before reach
    // the disk with this one call.
    awaitTask(temp.store().saveSettings({{"business", Value("Al-Noor")}}));
}

// The record is taken by value because saveRecord works on the caller's object, into which it also
// puts a drawn number. The copy lives in this coroutine's frame until the save has ended. Dropping
// the returned record gives the operations of runOperation one common task type.
QCoro::Task<> saveCopy(RecordStore &store, Record record)
{
    co_await store.saveRecord(record);
}

// One operation of the store that changes the database and writes it.
QCoro::Task<> runOperation(const QString &operation, RecordStore &store)
{
    RecordDatabase &database = store.database();
    if (operation == QLatin1String("edit")) {
        // The dereference copies the record. Changing the stored one in place would alter the
        // database before the save began, and there would be no old state to go back to.
        Record edited = *database.get(customers, QStringLiteral("c1"));
        edited.values.set(QStringLiteral("name"), Value("Ayesha Changed"));
        return saveCopy(store, std::move(edited));
    }
    if (operation == QLatin1String("new account")) {
        // The account has no number, so saving it draws one. That changes the counters as well as
        // the accounts, which makes this an operation over two documents.
        return saveCopy(store, Record(accounts, QStringLiteral("a3"),
                                      {{"customer", Value("c2")}, {"item", Value("Stove")}, {"total", Value(9000)},
                                       {"count", Value(3)}, {"start", Value("2026-01-05")}}));
    }
    // Account a1 has the payments p1 and p3, so this delete changes the payments document as well
    // as the accounts.
    if (operation == QLatin1String("delete"))
        return store.deleteRecord(*database.get(accounts, QStringLiteral("a1")));
    if (operation == QLatin1String("sample data"))
        return store.addSampleData();
    // Reached for "settings", the one name not compared above. It replaces the business name and
    // adds a second key, all in a single document.
    return store.saveSettings({{"business", Value("Other")}, {"decimals", Value(2)}});
}

} // namespace

// Qt Test calls the private slots in their order of declaration. A slot whose name ends in "_data"
// fills the table of rows for the slot of the same name, which then runs once for each row.
class TestRecordStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadReadsSettingsCountersAndTablesInOrder();
    void loadTableDocument_data();
    void loadTableDocument();
    void loadCounters();
    void loadSettingsThatAreNotAnObject();
    void loadOnFirstLaunchCreatesTheFolder();
    void damagedDocumentIsKeptAsideBeforeItIsReplaced();
    void storeFolderThatCannotBeCreated();
    void roundTripIsByteIdentical();
    void persistWithNothingDirtyWritesNothingAndNotifies();
    void persistWritesCompactStoredForms();
    void failedWritesKeepTheirNamesDirtyAndOthersAreWritten();
    void documentThatCannotBeReadIsNeverWrittenOver_data();
    void documentThatCannotBeReadIsNeverWrittenOver();
    void heldDocumentIsReportedOnlyForChangesOfItsOwn();
    void loadTellsWhatItCouldNotUse();
    void valuesAreWrittenBackAsTheyWereRead_data();
    void valuesAreWrittenBackAsTheyWereRead();
    void damagedCopyNeverTakesAnExistingName();
    void documentThatStaysDamagedIsKeptOnce();
    void documentAtTheSizeLimitLoadsAndOneByteMoreIsKeptAside();
    void saveRecordNumbers_data();
    void saveRecordNumbers();
    void counterBehindItsTableNeverRepeatsANumber_data();
    void counterBehindItsTableNeverRepeatsANumber();
    void saveRecordChecksRequiredFields_data();
    void saveRecordChecksRequiredFields();
    void failedSaveKeepsTheDrawnNumber();
    void referencesFollowDefinitionFieldAndTableOrder();
    void deleteAccountRemovesItsPaymentsWritingPaymentsFirst();
    void deleteCustomerWithAccountsIsRefused();
    void newRecordTakesDefaultsAndGivenValues();
    void addSampleDataWritesEveryTable();
    void saveSettingsWritesTheSettingsDocument();
    void failedOperationIsTakenBackWhole_data();
    void failedOperationIsTakenBackWhole();
    void changesMadeWhileAFailedOperationWritesAreKept();
    void storeFolderRemovedWhileRunningIsWrittenAgainWhole();
    void temporaryFilesOfUnfinishedWritesAreRemovedAtStart();
    void replaceDatabaseMarksEveryDocument();
    void aTableTextMadeAheadIsWrittenOnlyWhileItsTableIsUnchanged();
    void changeLanguageNotifies();
    void noticeNamesWhatChanged_data();
    void noticeNamesWhatChanged();
    void noticeAfterAFailedPersistNamesItsWrittenDocumentsToo();
    void readJson_data();
    void readJson();
    void syncDebounceRestartsOnEachPersist();
    void syncDebounceStaysOffWhileApplyingPulledOrSyncOff();
    void startUpSyncsAtOnceAndPeriodicallyWhenSyncIsOn();
    void startUpWithSyncOffStartsNoTimer();
    void loadNotifiesOnceTablesAndSavedLanguageAreBothIn();
    void loadPreparationsReadTheLoadedTablesBeforeTheNotice();

private Q_SLOTS:
    // Qt Test calls this after each test function and after each row of data. Without it a
    // language set by one test, such as "de", would still be current when a later one expects
    // "en".
    void cleanup() { TranslationsAccess::reset(); }
};

// The customers file has z9 before a1, so a load that sorted by id would be noticed. There is no
// accounts file at all, which must give an empty table and not an error.
void TestRecordStore::loadReadsSettingsCountersAndTablesInOrder()
{
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("settings.json"), R"({"business":"Al-Noor","decimals":2})");
    temp.writeFile(QStringLiteral("counters.json"), R"({"accounts":2,"payments":7})");
    temp.writeFile(QStringLiteral("customers.json"),
                   R"([{"id":"z9","name":"Zara"},{"id":"a1","name":"Ali","phone":"0300","vip":true}])");
    temp.writeFile(QStringLiteral("payments.json"), R"([{"id":"p1","account":"x","amount":1500.5}])");
    // A document of a table the definition does not name is left alone.
    temp.writeFile(QStringLiteral("orders.json"), R"([{"id":"o1"}])");

    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    awaitTask(temp.store().load());

    RecordDatabase &database = temp.database();
    QVERIFY(temp.store().loaded());
    // One notice is sent for the whole load, not one for each document.
    QCOMPARE(changed.count(), 1);
    // Loading marks nothing. Otherwise the next persist would rewrite documents that nobody had
    // changed.
    QVERIFY(database.dirty.isEmpty());
    QCOMPARE(database.settings, (ValueMap{{"business", Value("Al-Noor")}, {"decimals", Value(2)}}));
    QCOMPARE(database.counter(accounts), 2);
    QCOMPARE(database.counter(payments), 7);
    QCOMPARE(idsOf(database, customers), (QStringList{"z9", "a1"}));
    const RecordPtr ali = database.get(customers, QStringLiteral("a1"));
    QVERIFY(ali);
    QCOMPARE(ali->table, customers);
    // The id is kept apart from the values, so it is not among the keys; the other keys stay in
    // the order of the file.
    QCOMPARE(keysOf(ali->values), (QStringList{"name", "phone", "vip"}));
    QCOMPARE(ali->value(QStringLiteral("vip")), Value(true));
    QCOMPARE(database.get(payments, QStringLiteral("p1"))->value(QStringLiteral("amount")), Value(1500.5));
    QVERIFY(database.records(accounts).empty());
    QVERIFY(!std::count(database.tableKeys().begin(), database.tableKeys().end(), QStringLiteral("orders")));
    QVERIFY(damagedCopies(temp).isEmpty());
}

// Each row gives the bytes of customers.json, the ids expected in the table and whether a copy
// must be kept aside. A missing or empty file and odd elements inside a sound array are accepted.
// Text that is not wholly valid JSON, is not an array or is too large gives an empty table and a
// copy; the records before the bad place are not loaded either.
void TestRecordStore::loadTableDocument_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("missing") << false << QByteArray() << QStringList() << false;
    // A file of no bytes counts as an empty table, not as damage, although it is not valid JSON.
    QTest::newRow("empty file") << true << QByteArray() << QStringList() << false;
    QTest::newRow("empty array") << true << QByteArray("[]") << QStringList() << false;
    // Five elements, one of them an object: only the object becomes a record. The others are
    // passed over without a copy being kept.
    QTest::newRow("elements that are not objects are skipped")
        << true << QByteArray(R"([1,{"id":"a","name":"A"},"x",null,[]])") << QStringList{"a"} << false;
    // A record without an id is kept under the text "null", the same id that an explicit null
    // gives in the next row.
    QTest::newRow("object without id") << true << QByteArray(R"([{"name":"x"}])") << QStringList{"null"} << false;
    QTest::newRow("null id") << true << QByteArray(R"([{"id":null,"name":"x"}])") << QStringList{"null"} << false;
    // Ids are texts in the database, so 5, 1.5 and true become "5", "1.5" and "true".
    QTest::newRow("number ids by their text form")
        << true << QByteArray(R"([{"id":5},{"id":1.5},{"id":true}])") << QStringList{"5", "1.5", "true"} << false;
    // The second "a" replaces the values of the first but not its place: the order is a, b and the
    // value v is 2, which loadTableDocument checks separately.
    QTest::newRow("repeated id keeps the first place")
        << true << QByteArray(R"([{"id":"a","v":1},{"id":"b"},{"id":"a","v":2}])") << QStringList{"a", "b"}
        << false;
    QTest::newRow("object instead of array") << true << QByteArray(R"({"id":"a"})") << QStringList() << true;
    QTest::newRow("truncated") << true << QByteArray(R"([{"id":"a","name":"Ay)") << QStringList() << true;
    QTest::newRow("not UTF-8") << true << QByteArray("[{\"id\":\"a\",\"name\":\"\xFF\"}]") << QStringList() << true;
    // A byte-order mark at the start of the document makes it damaged, even though an empty array
    // follows. Marks inside texts are another matter and are kept.
    QTest::newRow("byte-order mark") << true << QByteArray("\xEF\xBB\xBF[]") << QStringList() << true;
    QTest::newRow("trailing content") << true << QByteArray(R"([{"id":"a"}] x)") << QStringList() << true;
    QTest::newRow("not UTF-8 between elements")
        << true << QByteArray("[{\"id\":\"a\"},\xFF{\"id\":\"b\"}]") << QStringList() << true;
    // Strict JSON allows no comma after the last element, so the sound record before it is not
    // loaded either.
    QTest::newRow("comma before the end") << true << QByteArray(R"([{"id":"a"},])") << QStringList() << true;
    // Read as an infinity, such a number would be written back as null.
    QTest::newRow("number beyond the double range")
        << true << QByteArray(R"([{"id":"a","total":1e400}])") << QStringList() << true;
    QTest::newRow("negative number beyond the double range")
        << true << QByteArray(R"([{"id":"a","total":-1e400}])") << QStringList() << true;
    QTest::newRow("1e999 in a list") << true << QByteArray(R"([{"id":"a","v":[1e999]}])") << QStringList() << true;
    // Too small a number loses its value but stays finite: 1e-400 is read as 0, which can be
    // written back as a number. That is why it is accepted while 1e400 is not.
    QTest::newRow("number below the double range is zero")
        << true << QByteArray(R"([{"id":"a","total":1e-400}])") << QStringList{"a"} << false;
    // Read in several pieces, one element larger than a piece.
    QByteArray many = "[";
    QStringList manyIds;
    for (int i = 0; i < 30'000; ++i) {
        manyIds << QString::number(i);
        // The names contain a comma and square brackets. Code that looked for the ends of elements
        // without minding quotes would cut inside such a name.
        many += R"({"id":")" + QByteArray::number(i) + R"(","name":"Customer, [)" + QByteArray::number(i) + R"(]"},)";
    }
    // This note alone is three times the size of a piece, so the element cannot be complete within
    // any one piece and has to be put together from several.
    many += R"({"id":"long","note":")" + QByteArray(3 * documentPieceBytes, 'n') + "\"}]";
    manyIds << QStringLiteral("long");
    QTest::newRow("many pieces") << true << many << manyIds << false;
    // Cutting three bytes removes the closing quote, brace and bracket, so the last text never
    // ends. The 30,000 good records before it must be dropped as well.
    QTest::newRow("many pieces, the last one cut short") << true << many.chopped(3) << QStringList() << true;
    // The document is valid JSON. The spaces alone fill the limit, and the record and brackets
    // push it over, so size is the only ground for keeping it aside.
    QByteArray huge = R"([{"id":"a"})" + QByteArray(maxDocumentBytes, ' ') + "]";
    QTest::newRow("over the size limit") << true << huge << QStringList() << true;
}

void TestRecordStore::loadTableDocument()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ids);
    QFETCH(bool, keptAside);

    TempStore temp(testDefinition());
    if (present)
        temp.writeFile(QStringLiteral("customers.json"), bytes);
    awaitTask(temp.store().load());

    QVERIFY(temp.store().loaded());
    QCOMPARE(idsOf(temp.database(), customers), ids);
    // Even a table left empty because of damage is not marked, so the load itself gives no cause
    // to write an empty document over the file.
    QVERIFY(temp.database().dirty.isEmpty());
    const QStringList copies = damagedCopies(temp);
    QCOMPARE(copies.size(), keptAside ? 1 : 0);
    if (keptAside) {
        // The document called "customers.json" has the file name "customers.json.json" in the
        // folder. The copy's name adds ".damaged-" and a time to that file name.
        QVERIFY(copies.first().startsWith(QStringLiteral("customers.json.json.damaged-")));
        QFile copy(temp.folder() + QLatin1Char('/') + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must equal the file byte for byte, bytes that are not UTF-8 included, since it
        // is what remains for a later repair.
        QCOMPARE(copy.readAll(), bytes);
    }
    if (QTest::currentDataTag() == QByteArray("repeated id keeps the first place"))
        QCOMPARE(temp.database().get(customers, QStringLiteral("a"))->value(QStringLiteral("v")), Value(2));
}

// Of the seven entries three stay. Fractions are cut towards zero, so 2.9 gives 2 and -3.7 gives
// -3. A text, null, a list and 1e300, which no 64-bit integer can hold, are left out without
// failing the load. An entry for a name that is no table, such as "loans", is kept.
void TestRecordStore::loadCounters()
{
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("counters.json"),
                   R"({"accounts":5,"payments":2.9,"loans":-3.7,"text":"7","none":null,"huge":1e300,"list":[1]})");
    awaitTask(temp.store().load());

    const auto &counters = temp.database().counters;
    QCOMPARE(counters.size(), size_t(3));
    QCOMPARE(counters[0], (std::pair<QString, qint64>{accounts, 5}));
    QCOMPARE(counters[1], (std::pair<QString, qint64>{payments, 2}));
    QCOMPARE(counters[2], (std::pair<QString, qint64>{QStringLiteral("loans"), -3}));
    // The counter holds the last number given: 2 is raised to 3 and padded to four digits.
    QCOMPARE(temp.database().nextNumber(payments, QStringLiteral("RCPT-")), QStringLiteral("RCPT-0003"));
}

// Both files are valid JSON, but neither holds an object. That counts as damage: settings and
// counters start empty and each file gets its copy.
void TestRecordStore::loadSettingsThatAreNotAnObject()
{
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("settings.json"), R"(["business","Shop"])");
    temp.writeFile(QStringLiteral("counters.json"), R"(12)");
    awaitTask(temp.store().load());

    QVERIFY(temp.database().settings.isEmpty());
    QVERIFY(temp.database().counters.empty());
    QCOMPARE(damagedCopies(temp).size(), 2);
}

// The folder does not exist before the load. Afterwards it does, but it is empty, because a load
// writes no documents for tables that have none.
void TestRecordStore::loadOnFirstLaunchCreatesTheFolder()
{
    TempStore temp(testDefinition());
    QVERIFY(!QFileInfo::exists(temp.folder()));
    awaitTask(temp.store().load());

    QVERIFY(QFileInfo(temp.folder()).isDir());
    QVERIFY(temp.files().isEmpty());
    QVERIFY(temp.store().loaded());
    for (const QString &table : {customers, accounts, payments})
        QVERIFY(temp.database().records(table).empty());
    // With no saved language the choice is English. This relies on cleanup() having undone the
    // language of an earlier test.
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("en"));
}

// The copy is made while loading. From then on the table counts as empty, and the first save may
// replace the damaged file without losing its bytes.
void TestRecordStore::damagedDocumentIsKeptAsideBeforeItIsReplaced()
{
    // The copy's name is built from the current time. With the clock fixed at 10:15:30 on 7 March
    // 2024 it ends in "20240307-101530" and can be opened by name below.
    const FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(10, 15, 30)));
    TempStore temp(testDefinition());
    const QByteArray damaged = R"([{"id":"c1","name":"Ayesha"},{"id":"c2","na)";
    temp.writeFile(QStringLiteral("customers.json"), damaged);
    awaitTask(temp.store().load());
    QVERIFY(temp.database().records(customers).empty());

    Record customer = temp.store().newRecord(testDefinition().table(customers), {{"name", Value("New")}});
    awaitTask(temp.store().saveRecord(customer));

    QFile copy(temp.filePath(QStringLiteral("customers.json")) + QStringLiteral(".damaged-20240307-101530"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);
    QVERIFY(temp.readFile(QStringLiteral("customers.json"))->contains("\"New\""));
}

void TestRecordStore::storeFolderThatCannotBeCreated()
{
    TempStore temp(testDefinition());
    // A plain file stands where the base directory should be, so no folder can be made below it.
    // Unlike missing permissions, this stops root as well.
    QFile blocker(temp.basePath() + QStringLiteral("/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    temp.store().fileStore().setBaseDirectory(blocker.fileName());

    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    awaitTask(temp.store().load());
    // The load ends normally with empty tables; the trouble is reported by the first save that
    // needs the folder.
    QVERIFY(temp.store().loaded());
    QCOMPARE(changed.count(), 1);

    Record customer(customers, QStringLiteral("c1"), {{"name", Value("Ayesha")}});
    const std::exception_ptr error = runTask(temp.store().saveRecord(customer));
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
    QVERIFY2(messageOf(error).startsWith(QStringLiteral("Your changes could not be saved: ")),
             qPrintable(messageOf(error)));
    // The save is taken back, and the pages told to draw the store as it
    // is; the table, never read, stays to be written once it can be.
    QVERIFY(!temp.database().get(customers, QStringLiteral("c1")));
    QCOMPARE(temp.database().dirty.names(), QStringList{customers});
    // One notice came from the load, the other from taking the save back.
    QCOMPARE(changed.count(), 2);
}

// Each document must come back with the same bytes, which covers the order of keys, the escapes,
// the way numbers are written and keys the definition may not know. The expected texts are
// therefore the very ones that were loaded.
void TestRecordStore::roundTripIsByteIdentical()
{
    const QByteArray settings =
        R"({"business":"Al-Noor Traders","address":"Shop 4\nMain Bazaar","currency":"Rs","decimals":2,"footer":"Thank you"})";
    const QByteArray counters = R"({"accounts":12,"payments":340})";
    const QByteArray customerTable =
        "[{\"id\":\"lx2abc0\",\"name\":\"\xD8\xB9\xD9\x84\xDB\x8C \\\"Ali\\\"\",\"phone\":\"0300\",\"vip\":false,\"notes\":null},"
        "{\"id\":\"lx2abc1\",\"name\":\"Tab\\there\\u0001\"}]";
    // The total 60000 is an integer and the down payment 1500.0 a double that keeps its ".0".
    // Reading both into one number type would lose that difference. The nested value of "extra"
    // must survive too.
    const QByteArray accountTable =
        R"([{"id":"lx2abd0","customer":"lx2abc0","item":"Fridge","total":60000,"down":1500.0,"rate":0.1,"count":12,"start":"2024-03-07","number":"ACC-0012","extra":{"a":[1,2.5]}}])";
    const QByteArray paymentTable = R"([])";

    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("settings.json"), settings);
    temp.writeFile(QStringLiteral("counters.json"), counters);
    temp.writeFile(QStringLiteral("customers.json"), customerTable);
    temp.writeFile(QStringLiteral("accounts.json"), accountTable);
    temp.writeFile(QStringLiteral("payments.json"), paymentTable);
    awaitTask(temp.store().load());

    // A persist writes only the names that are marked, and loading marked none, so all five are
    // marked by hand.
    for (const QString &name : {RecordDatabase::settingsName, RecordDatabase::countersName, customers, accounts, payments})
        temp.database().dirty.mark(name);
    // Clear the files so that what is compared below was written now.
    for (const QString &file : temp.files())
        QVERIFY(QFile::remove(temp.folder() + QLatin1Char('/') + file));
    awaitTask(temp.store().persist());

    QCOMPARE(temp.readFile(QStringLiteral("settings.json")), settings);
    QCOMPARE(temp.readFile(QStringLiteral("counters.json")), counters);
    QCOMPARE(temp.readFile(QStringLiteral("customers.json")), customerTable);
    QCOMPARE(temp.readFile(QStringLiteral("accounts.json")), accountTable);
    QCOMPARE(temp.readFile(QStringLiteral("payments.json")), paymentTable);
}

// Persisting with nothing to write still sends the notice, but creates no file and starts no sync
// timer. The fake engine is switched on, so the missing timer is due to there being nothing
// written and not to sync being off.
void TestRecordStore::persistWithNothingDirtyWritesNothingAndNotifies()
{
    TempStore temp(testDefinition());
    FakeSyncEngine *sync = installFakeSyncEngine(temp.store());
    sync->on = true;
    QSignalSpy changed(&temp.store(), &RecordStore::changed);

    awaitTask(temp.store().persist());

    QCOMPARE(changed.count(), 1);
    QVERIFY(temp.files().isEmpty());
    QVERIFY(!temp.store().debounceTimer() || !temp.store().debounceTimer()->isActive());
    QCOMPARE(sync->runs, 0);
}

void TestRecordStore::persistWritesCompactStoredForms()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    RecordDatabase &database = temp.database();
    database.put(Record(customers, QStringLiteral("c1"),
                        {{"name", Value("Ayesha \"Ash\"")}, {"vip", Value(true)}, {"credit", Value(2500.0)},
                         {"visits", Value(3)}, {"notes", Value()}}));
    // Drawing a number raises the counter to 1 and marks the counters document, even though the
    // returned text is not used here.
    database.nextNumber(accounts, QStringLiteral("ACC-"));
    database.put(Record(accounts, QStringLiteral("a1"), {{"number", Value("ACC-0001")}}));
    // The account is added and removed again, but its table stays marked: the document must be
    // written as "[]", since an older file could still hold records.
    database.remove(*database.get(accounts, QStringLiteral("a1")));
    // The names stand in the order in which they were first marked. Accounts was marked twice, by
    // the put and by the remove, and appears once.
    QCOMPARE(database.dirty.names(), (QStringList{customers, RecordDatabase::countersName, accounts}));

    awaitTask(temp.store().persist());

    QCOMPARE(temp.readFile(QStringLiteral("customers.json")),
             QByteArray(R"([{"id":"c1","name":"Ayesha \"Ash\"","vip":true,"credit":2500.0,"visits":3,"notes":null}])"));
    QCOMPARE(temp.readFile(QStringLiteral("counters.json")), QByteArray(R"({"accounts":1})"));
    QCOMPARE(temp.readFile(QStringLiteral("accounts.json")), QByteArray("[]"));
    // Only the three marked documents have files: no settings, no payments and no temporary files
    // left over.
    QCOMPARE(temp.files(), (QStringList{"accounts.json.json", "counters.json.json", "customers.json.json"}));
    QVERIFY(database.dirty.isEmpty());
}

void TestRecordStore::failedWritesKeepTheirNamesDirtyAndOthersAreWritten()
{
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("accounts.json"), R"([{"id":"old"}])");
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c0"}])");
    awaitTask(temp.store().load());
    RecordDatabase &database = temp.database();
    // The small shop is added to the records already loaded, so the customers are c0, c1, c2 and
    // the accounts old, a1, a2.
    putSmallShop(database);
    database.settings.set(QStringLiteral("business"), Value("Al-Noor"));
    database.dirty.mark(RecordDatabase::settingsName);
    QCOMPARE(database.dirty.names(), (QStringList{customers, accounts, payments, RecordDatabase::settingsName}));

    // Folders in place of the temporary files make the customers and the
    // accounts writes fail the way a full disk does; the payments and the
    // settings can still be written, and are.
    const QString accountsBlocker = temp.filePath(QStringLiteral("accounts.json")) + QStringLiteral(".tmp");
    const QString customersBlocker = temp.filePath(QStringLiteral("customers.json")) + QStringLiteral(".tmp");
    // A folder that has something in it can neither be opened as a file nor be removed as an empty
    // folder, so the write has no way past it.
    QVERIFY(QDir().mkpath(accountsBlocker + QStringLiteral("/inside")));
    QVERIFY(QDir().mkpath(customersBlocker + QStringLiteral("/inside")));
    QSignalSpy changed(&temp.store(), &RecordStore::changed);

    const std::exception_ptr error = runTask(temp.store().persist());
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
    const QString message = messageOf(error);
    QVERIFY2(message.startsWith(QStringLiteral("Your changes could not be saved: ")), qPrintable(message));
    // One message has to name both files: the persist goes on after the first failure and gathers
    // the reasons.
    QVERIFY2(message.contains(QStringLiteral("customers.json.json.tmp")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("accounts.json.json.tmp")), qPrintable(message));
    // A failed persist sends no notice, although two of the four documents were written.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(temp.readFile(QStringLiteral("customers.json")), QByteArray(R"([{"id":"c0"}])"));
    QCOMPARE(temp.readFile(QStringLiteral("accounts.json")), QByteArray(R"([{"id":"old"}])"));
    QVERIFY(temp.readFile(QStringLiteral("payments.json"))->contains("\"p3\""));
    QCOMPARE(temp.readFile(QStringLiteral("settings.json")), QByteArray(R"({"business":"Al-Noor"})"));
    // Payments and settings lost their marks because they are on disk. The two that failed keep
    // theirs, in their old order, for the next attempt.
    QCOMPARE(database.dirty.names(), (QStringList{customers, accounts}));
    // persist() takes nothing back: the new accounts stay in memory. Only operations such as
    // saveRecord undo their own change when the writing fails.
    QCOMPARE(idsOf(database, accounts), (QStringList{"old", "a1", "a2"}));

    // Once one of them can be written, the next persist writes it and still
    // tells about the other.
    QVERIFY(QDir(customersBlocker).removeRecursively());
    const std::exception_ptr again = runTask(temp.store().persist());
    QVERIFY(again);
    QVERIFY2(!messageOf(again).contains(QStringLiteral("customers.json")), qPrintable(messageOf(again)));
    QVERIFY(temp.readFile(QStringLiteral("customers.json"))->contains("\"c2\""));
    QCOMPARE(database.dirty.names(), QStringList{accounts});

    QVERIFY(QDir(accountsBlocker).removeRecursively());
    awaitTask(temp.store().persist());
    // The two failed attempts sent nothing, so this is the notice of the persist that went
    // through.
    QCOMPARE(changed.count(), 1);
    QVERIFY(database.dirty.isEmpty());
    QVERIFY(temp.readFile(QStringLiteral("accounts.json"))->contains("\"a2\""));
}

// In each row something stands in the document's place that exists but cannot be read as a file.
// That differs from a damaged document, whose bytes can be read and copied aside, after which it
// may be replaced.
void TestRecordStore::documentThatCannotBeReadIsNeverWrittenOver_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("no permission to read") << QStringLiteral("permission");
}

void TestRecordStore::documentThatCannotBeReadIsNeverWrittenOver()
{
    QFETCH(QString, inPlace);
    TempStore temp(testDefinition());
    // A readable document next to the unreadable one shows that the load goes on and that saving
    // still works for the other tables.
    temp.writeFile(QStringLiteral("accounts.json"), R"([{"id":"a0"}])");
    const QString document = temp.filePath(QStringLiteral("customers.json"));
    const QByteArray stored = R"([{"id":"c1","name":"Ayesha"}])";
    // Being optional, the change of user can be made in one of the three cases only and ended
    // before the final checks, which need the rights of the first user.
    std::optional<RunAsOtherUser> otherUser;
    if (inPlace == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(document));
        // The file inside shows at the end that the folder was neither replaced nor emptied.
        QFile inside(document + QStringLiteral("/note"));
        QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write(stored) == stored.size());
    } else if (inPlace == QLatin1String("pipe")) {
        // Opening a named pipe for reading normally waits until somebody opens it for writing.
        // Nobody does here, so a load that simply opened it would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(document).constData(), 0600), 0);
    } else {
        temp.writeFile(QStringLiteral("customers.json"), stored);
        // The owner may write but not read. A store that only tried to write would succeed and
        // destroy records it never saw.
        QVERIFY(QFile::setPermissions(document, QFileDevice::WriteOwner));
        // The owner of every file reads it as root: run as another user.
        if (::geteuid() == 0) {
            otherUser.emplace(temp);
            if (!otherUser->active())
                QSKIP("Running as root, and changing to another user is not allowed here");
        }
    }

    // The load ends (a pipe must not hold it) with the table empty and the
    // other tables read.
    if (!loadWithin(temp.store(), 20000)) {
        // Let a read that waits on the pipe go, so the test can end.
        const int writer = ::open(QFile::encodeName(document).constData(), O_WRONLY | O_NONBLOCK);
        // Without blocking, the open fails when nobody is reading from the pipe, and then there is
        // no descriptor to close.
        if (writer >= 0)
            ::close(writer);
        QFAIL("The load did not end");
    }
    QVERIFY(temp.database().records(customers).empty());
    QCOMPARE(idsOf(temp.database(), accounts), QStringList{"a0"});

    // Every persist that holds the document says so, naming it; the other
    // documents are written; the save is taken back, and the held
    // document stays marked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Record customer(customers, QStringLiteral("n%1").arg(attempt), {{"name", Value("New")}});
        // The account is put into the database directly and is written by the persist inside
        // saveRecord. It thus shares a persist with the held document, and must reach the disk
        // although that persist reports an error.
        database(temp).put(Record(accounts, QStringLiteral("a%1").arg(attempt + 1), {{"item", Value("TV")}}));
        const std::exception_ptr error = runTask(temp.store().saveRecord(customer));
        QVERIFY2(error, "the document was written over");
        QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
        QVERIFY2(messageOf(error).contains(QDir::toNativeSeparators(document)), qPrintable(messageOf(error)));
        QVERIFY2(messageOf(error).contains(QStringLiteral("could not be read")), qPrintable(messageOf(error)));
        QVERIFY(!temp.database().get(customers, customer.id));
        // Accounts was written and lost its mark. Customers keeps its mark although the save was
        // taken back, because its document still has not been written.
        QCOMPARE(temp.database().dirty.names(), QStringList{customers});
        QVERIFY(temp.readFile(QStringLiteral("accounts.json"))->contains(QStringLiteral("a%1").arg(attempt + 1).toUtf8()));
    }
    // Ends the change of user first, so that the permissions can be set and the file read again
    // below.
    otherUser.reset();

    const QFileInfo after(document);
    if (inPlace == QLatin1String("folder")) {
        QVERIFY(after.isDir());
        QFile inside(document + QStringLiteral("/note"));
        QVERIFY(inside.open(QIODevice::ReadOnly));
        QCOMPARE(inside.readAll(), stored);
    } else if (inPlace == QLatin1String("pipe")) {
        QVERIFY(!after.isFile() && after.exists());
    } else {
        QVERIFY(QFile::setPermissions(document, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(temp.readFile(QStringLiteral("customers.json")), stored);
        // A later start that can read it loads it as usual.
        RecordStore restarted(testDefinition());
        restarted.fileStore().setBaseDirectory(temp.basePath());
        awaitTask(restarted.load());
        QCOMPARE(idsOf(restarted.database(), customers), QStringList{"c1"});
    }
    // Keeping a copy is for documents that were read and found damaged; one that could not be read
    // gets none.
    QVERIFY(damagedCopies(temp).isEmpty());
}

// The held table stays marked for the whole run. An error must come only from a persist that
// follows a new change of that table, or each save of an account would report the same customers
// file again.
void TestRecordStore::heldDocumentIsReportedOnlyForChangesOfItsOwn()
{
    TempStore temp(testDefinition());
    const QString document = temp.filePath(QStringLiteral("customers.json"));
    QVERIFY(QDir().mkpath(document));
    awaitTask(temp.store().load());

    const auto saveCustomer = [&temp](const QString &id) {
        // Goes through put() and persist() instead of saveRecord, so that the change is not taken
        // back: it stays in memory and the table stays marked during the later saves.
        temp.database().put(Record(customers, id, {{"name", Value("New")}}));
        return runTask(temp.store().persist());
    };
    const auto saveAccount = [&temp](const QString &id) {
        temp.database().put(Record(accounts, id, {{"item", Value("TV")}}));
        return runTask(temp.store().persist());
    };

    // A change of the held table is not saved, and the save says so.
    std::exception_ptr error = saveCustomer(QStringLiteral("c1"));
    QVERIFY(error);
    QVERIFY2(messageOf(error).contains(QDir::toNativeSeparators(document)), qPrintable(messageOf(error)));

    // Saves that change only other tables are written and report nothing.
    for (const QString &id : {QStringLiteral("a1"), QStringLiteral("a2")}) {
        error = saveAccount(id);
        QVERIFY2(!error, qPrintable(messageOf(error)));
        QVERIFY(temp.readFile(QStringLiteral("accounts.json"))->contains(id.toUtf8()));
        // The mark for customers is still there although the persist reported nothing, so its
        // change is not forgotten.
        QCOMPARE(temp.database().dirty.names(), QStringList{customers});
    }

    // The next change of the held table is reported again.
    error = saveCustomer(QStringLiteral("c2"));
    QVERIFY(error);
    QVERIFY2(messageOf(error).contains(QDir::toNativeSeparators(document)), qPrintable(messageOf(error)));
    QVERIFY(QFileInfo(document).isDir());
}

void TestRecordStore::loadTellsWhatItCouldNotUse()
{
    const FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(10, 0)));
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c1","na)");
    temp.writeFile(QStringLiteral("accounts.json"), R"([{"id":"a1"}])");
    temp.writeFile(QStringLiteral("settings.json"), R"(["not an object"])");
    // Within this function the name stands for the path of the file and hides the table key, which
    // is why the key is written out as a literal further down.
    const QString payments = temp.filePath(QStringLiteral("payments.json"));
    QVERIFY(QDir().mkpath(payments));
    awaitTask(temp.store().load());

    // This is a copy of the list. The store's own is emptied by the dismissal below, while the
    // entries here are still needed for the comparison with the next start.
    const std::vector<LoadProblem> problems = temp.store().loadProblems();
    QCOMPARE(problems.size(), size_t(3));
    // The problems come with the tables first, in the order of the definition, and the settings
    // after them. Accounts loaded well and has no entry.
    QCOMPARE(problems[0].name, customers);
    QCOMPARE(problems[0].keptAsideAs,
             QDir::toNativeSeparators(temp.filePath(QStringLiteral("customers.json")) + ".damaged-20240307-100000"));
    QVERIFY(QFile::exists(problems[0].keptAsideAs));
    // An entry fills one of its two paths: the copy for a damaged document, or the file itself for
    // one that could not be read and is held.
    QVERIFY(problems[0].heldFile.isEmpty());
    QCOMPARE(problems[1].name, QStringLiteral("payments"));
    QVERIFY(problems[1].keptAsideAs.isEmpty());
    QCOMPARE(problems[1].heldFile, QDir::toNativeSeparators(payments));
    QCOMPARE(problems[2].name, RecordDatabase::settingsName);
    QCOMPARE(problems[2].keptAsideAs,
             QDir::toNativeSeparators(temp.filePath(QStringLiteral("settings.json")) + ".damaged-20240307-100000"));

    temp.store().dismissLoadProblems();
    QVERIFY(temp.store().loadProblems().empty());

    // The next start tells again what it still cannot use, and only that.
    QVERIFY(QDir(payments).removeRecursively());
    RecordStore restarted(testDefinition());
    restarted.fileStore().setBaseDirectory(temp.basePath());
    awaitTask(restarted.load());
    QCOMPARE(restarted.loadProblems().size(), size_t(2));
    // The damaged file still holds the same bytes, so the new start points to the existing copy
    // and makes no second one.
    QCOMPARE(restarted.loadProblems()[0].keptAsideAs, problems[0].keptAsideAs);
    QCOMPARE(restarted.loadProblems()[1].name, RecordDatabase::settingsName);
}

// Each row gives the stored text and the text expected after one load and one persist. The two
// differ where the same value has another written form.
void TestRecordStore::valuesAreWrittenBackAsTheyWereRead_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written");
    // The nearest double to this long row of nines is 1 itself, so the value is written as 1.0. It
    // stays a double and does not become the integer 1.
    QTest::newRow("long fraction below 1") << QStringLiteral("payments.json")
        << QByteArray(R"([{"id":"p1","account":"a1","amount":0.99999999999999999999}])")
        << QByteArray(R"([{"id":"p1","account":"a1","amount":1.0}])");
    // The digits after the first lie far below the precision of a double, so the value is the
    // double nearest to 0.1 and gets its shortest text.
    QTest::newRow("long fraction just above a tenth") << QStringLiteral("payments.json")
        << QByteArray(R"([{"id":"p1","amount":0.1000000000000000000000001}])")
        << QByteArray(R"([{"id":"p1","amount":0.1}])");
    QTest::newRow("long negative fraction") << QStringLiteral("payments.json")
        << QByteArray(R"([{"id":"p1","amount":-0.9999999999999999999999925}])")
        << QByteArray(R"([{"id":"p1","amount":-1.0}])");
    QTest::newRow("byte order marks in texts and names") << QStringLiteral("customers.json")
        << QByteArray(R"([{"id":"c1","name":"\ufeffAmina","phone":"\ufeff0300","\ufeffnotes":"x","notes":"y"}])")
        << QByteArray("[{\"id\":\"c1\",\"name\":\"\xEF\xBB\xBF" "Amina\",\"phone\":\"\xEF\xBB\xBF" "0300\",\"\xEF\xBB\xBF"
                      "notes\":\"x\",\"notes\":\"y\"}]");
    // If the mark were dropped, both ids would be "x" and the second record would replace the
    // first.
    QTest::newRow("byte order mark in an id") << QStringLiteral("customers.json")
        << QByteArray(R"([{"id":"\ufeffx","name":"A"},{"id":"x","name":"B"}])")
        << QByteArray("[{\"id\":\"\xEF\xBB\xBF" "x\",\"name\":\"A\"},{\"id\":\"x\",\"name\":\"B\"}]");
}

void TestRecordStore::valuesAreWrittenBackAsTheyWereRead()
{
    QFETCH(QString, document);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);
    TempStore temp(testDefinition());
    temp.writeFile(document, stored);
    awaitTask(temp.store().load());
    // Cuts off the five characters of ".json": the dirty list names a document without them.
    temp.database().dirty.mark(document.chopped(5));
    awaitTask(temp.store().persist());
    QCOMPARE(*temp.readFile(document), written);
    // None of these texts counts as damage, so the load must not have kept a copy either.
    QVERIFY(damagedCopies(temp).isEmpty());
}

// The time in a copy's name is only exact to the second, so two copies can want the same name. The
// later one gets "-2" added and the earlier one stays as it was.
void TestRecordStore::damagedCopyNeverTakesAnExistingName()
{
    const FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(10, 15, 30)));
    TempStore temp(testDefinition());
    const QByteArray damaged = R"([{"id":"c1","name":"Ayesha"},{"id":"c2","na)";
    temp.writeFile(QStringLiteral("customers.json"), damaged);
    // A copy of other bytes under the name this second would take.
    const QString taken = temp.filePath(QStringLiteral("customers.json")) + QStringLiteral(".damaged-20240307-101530");
    QFile other(taken);
    // The count of 15 is the length of the text, so a short write would fail here and not confuse
    // the comparison below.
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("[earlier damage") == 15);
    other.close();

    awaitTask(temp.store().load());
    Record customer(customers, QStringLiteral("n1"), {{"name", Value("New")}});
    awaitTask(temp.store().saveRecord(customer));

    QCOMPARE(damagedCopies(temp), (QStringList{"customers.json.json.damaged-20240307-101530",
                                               "customers.json.json.damaged-20240307-101530-2"}));
    // Opens the earlier copy again after the load and the save, to show that its bytes were not
    // replaced.
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("[earlier damage"));
    QFile copy(taken + QStringLiteral("-2"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);
    QVERIFY(temp.readFile(QStringLiteral("customers.json"))->contains("\"New\""));
}

void TestRecordStore::documentThatStaysDamagedIsKeptOnce()
{
    TempStore temp(testDefinition());
    const QByteArray damaged = R"([{"id":"c1","name":"Ayesha"},{"id":"c2","na)";
    temp.writeFile(QStringLiteral("customers.json"), damaged);
    temp.writeFile(QStringLiteral("settings.json"), "[not settings");

    // Three starts a minute apart with the same damage: one copy each.
    for (int start = 0; start < 3; ++start) {
        // Each start has its own time, 10:00, 10:01 and 10:02. Copies named by time alone would
        // add up to three for each document.
        const FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(10, start, 0)));
        RecordStore store(testDefinition());
        store.fileStore().setBaseDirectory(temp.basePath());
        awaitTask(store.load());
    }
    // The names carry the time of the first start: the two later ones found a copy with the same
    // bytes and made no other.
    QCOMPARE(damagedCopies(temp), (QStringList{"customers.json.json.damaged-20240307-100000",
                                               "settings.json.json.damaged-20240307-100000"}));

    // Other damage is other data: it gets its own copy.
    temp.writeFile(QStringLiteral("customers.json"), damaged + "me");
    const FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(11, 0, 0)));
    RecordStore store(testDefinition());
    store.fileStore().setBaseDirectory(temp.basePath());
    awaitTask(store.load());
    // At 11:00 only customers gets a second copy. The settings are still damaged in the same way
    // and keep their single one.
    QCOMPARE(damagedCopies(temp), (QStringList{"customers.json.json.damaged-20240307-100000",
                                               "customers.json.json.damaged-20240307-110000",
                                               "settings.json.json.damaged-20240307-100000"}));
}

void TestRecordStore::documentAtTheSizeLimitLoadsAndOneByteMoreIsKeptAside()
{
    TempStore temp(testDefinition());
    QByteArray document = R"([{"id":"c1","name":"Ayesha"})";
    // One byte is left for the closing bracket, so the document has exactly maxDocumentBytes bytes
    // once that is added.
    document += QByteArray(maxDocumentBytes - document.size() - 1, ' ');
    document += ']';
    // Fixes the limit as a number: 64 times 1024 times 1024 bytes. Changing the constant makes
    // this line fail.
    QCOMPARE(document.size(), qsizetype(67'108'864));
    temp.writeFile(QStringLiteral("customers.json"), document);
    awaitTask(temp.store().load());
    QCOMPARE(idsOf(temp.database(), customers), QStringList{"c1"});
    QVERIFY(damagedCopies(temp).isEmpty());

    // A space after the opening bracket keeps the JSON valid, so the one extra byte is the only
    // reason for the document to be turned away.
    document.insert(1, ' ');
    temp.writeFile(QStringLiteral("customers.json"), document);
    RecordStore store(testDefinition());
    store.fileStore().setBaseDirectory(temp.basePath());
    awaitTask(store.load());
    QVERIFY(store.database().records(customers).empty());
    const QStringList copies = damagedCopies(temp);
    QCOMPARE(copies.size(), 1);
    // The copy has the full size of 67,108,865 bytes; it is not cut at the limit that applies to
    // reading.
    QCOMPARE(QFileInfo(temp.folder() + QLatin1Char('/') + copies.first()).size(), qint64(67'108'865));
}

void TestRecordStore::saveRecordNumbers_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("givenNumber");
    QTest::addColumn<QString>("expectedNumber");
    QTest::addColumn<qint64>("expectedCounter");

    // The counter stands at 7, so the next number is 8, and both the record and the counter must
    // show it.
    QTest::newRow("new record draws the next number") << false << QString() << QStringLiteral("ACC-0008") << qint64(8);
    // A number that is already there is taken as it is, and the counter stays at 7 even though 100
    // is higher.
    QTest::newRow("imported number is kept") << false << QStringLiteral("ACC-0100") << QStringLiteral("ACC-0100")
                                             << qint64(7);
    // The stored account has no number and gets none when it is saved again: numbers are drawn for
    // new records only.
    QTest::newRow("existing record is never renumbered") << true << QString() << QString() << qint64(7);
}

void TestRecordStore::saveRecordNumbers()
{
    QFETCH(bool, existing);
    QFETCH(QString, givenNumber);
    QFETCH(QString, expectedNumber);
    QFETCH(qint64, expectedCounter);

    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("counters.json"), R"({"accounts":7})");
    // The store tells an existing record by its id being in the table. This file holds the same a1
    // that is saved below, with other values.
    if (existing)
        temp.writeFile(QStringLiteral("accounts.json"), R"([{"id":"a1","customer":"c1","item":"TV","total":1,"count":1,"start":"2024-01-01"}])");
    awaitTask(temp.store().load());

    Record account(accounts, QStringLiteral("a1"),
                   {{"customer", Value("c1")}, {"item", Value("Fridge")}, {"total", Value(60000)},
                    {"count", Value(12)}, {"start", Value("2024-03-07")}});
    if (!givenNumber.isEmpty())
        account.values.set(QStringLiteral("number"), Value(givenNumber));
    const RecordPtr saved = awaitTask(temp.store().saveRecord(account));

    // For an existing record both texts are empty: the number is absent before and after the save.
    QCOMPARE(recordText(*saved, QStringLiteral("number")), expectedNumber);
    QCOMPARE(temp.database().counter(accounts), expectedCounter);
    // The given values must be stored in either case; for the existing record "Fridge" replaces
    // "TV".
    QCOMPARE(temp.database().get(accounts, QStringLiteral("a1"))->value(QStringLiteral("item")), Value("Fridge"));
    QCOMPARE(temp.readFile(QStringLiteral("counters.json")),
             expectedCounter == 8 ? std::optional<QByteArray>(R"({"accounts":8})")
                                  : std::optional<QByteArray>(R"({"accounts":7})"));
}

// The next number is one more than the larger of the counter and the highest number found in the
// table. That guards against a counters document that is older than its table, where counting on
// from 2 would give ACC-0003 a second time.
void TestRecordStore::counterBehindItsTableNeverRepeatsANumber_data()
{
    QTest::addColumn<QByteArray>("counters");
    QTest::addColumn<QStringList>("numbersOnDisk");
    QTest::addColumn<QStringList>("expectedNumbers");

    // The highest number stands in the middle, so looking only at the last record would give
    // ACC-0005 again.
    const QStringList upToFive{"ACC-0003", "ACC-0005", "ACC-0004"};
    QTest::newRow("counter behind the highest number")
        << QByteArray(R"({"accounts":2})") << upToFive << QStringList{"ACC-0006", "ACC-0007"};
    QTest::newRow("no counter at all") << QByteArray("{}") << upToFive << QStringList{"ACC-0006", "ACC-0007"};
    // The table's highest is 5 but the counter is at 9, so 10 follows. Numbers already given to
    // records that are gone are not used again.
    QTest::newRow("counter ahead keeps its own way")
        << QByteArray(R"({"accounts":9})") << upToFive << QStringList{"ACC-0010", "ACC-0011"};
    // Only the exact prefix followed by nothing but digits counts. Another prefix, a trailing
    // letter, small letters and a prefix alone are passed over, so the counter's 1 leads to 2.
    QTest::newRow("numbers of another form do not count")
        << QByteArray(R"({"accounts":1})") << QStringList{"INV-0090", "ACC-12a", "acc-0050", "ACC-"}
        << QStringList{"ACC-0002", "ACC-0003"};
    // Four digits are the least width, not the greatest: 10004 is read in full, is higher than
    // 9998, and is followed by 10005.
    QTest::newRow("five digits and more")
        << QByteArray(R"({"accounts":9998})") << QStringList{"ACC-10004"} << QStringList{"ACC-10005", "ACC-10006"};
}

void TestRecordStore::counterBehindItsTableNeverRepeatsANumber()
{
    QFETCH(QByteArray, counters);
    QFETCH(QStringList, numbersOnDisk);
    QFETCH(QStringList, expectedNumbers);

    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("counters.json"), counters);
    QByteArray table = "[";
    // The comma goes before each element but the first, which keeps the array valid. The first
    // arg() fills the id, the second the number.
    for (qsizetype i = 0; i < numbersOnDisk.size(); ++i)
        table += (i ? "," : "") + QStringLiteral(R"({"id":"old%1","customer":"c1","number":"%2"})")
                                      .arg(i)
                                      .arg(numbersOnDisk[i])
                                      .toUtf8();
    temp.writeFile(QStringLiteral("accounts.json"), table + "]");
    awaitTask(temp.store().load());

    // Two new accounts, one after the other: the second number follows the
    // first, which was taken by a record in between.
    QStringList drawn;
    for (int i = 0; i < 2; ++i) {
        Record account = temp.store().newRecord(testDefinition().table(accounts),
                                                {{"customer", Value("c1")}, {"item", Value("Fridge")},
                                                 {"total", Value(60000)}, {"count", Value(12)},
                                                 {"start", Value("2024-03-07")}});
        drawn << recordText(*awaitTask(temp.store().saveRecord(account)), QStringLiteral("number"));
    }
    QCOMPARE(drawn, expectedNumbers);
    // Skips the four characters of "ACC-", so "ACC-0007" gives 7, the value the counter must hold
    // in memory and on disk.
    const qint64 last = expectedNumbers.last().mid(4).toLongLong();
    QCOMPARE(temp.database().counter(accounts), last);
    QCOMPARE(temp.readFile(QStringLiteral("counters.json")),
             std::optional<QByteArray>(QStringLiteral(R"({"accounts":%1})").arg(last).toUtf8()));
}

void TestRecordStore::saveRecordChecksRequiredFields_data()
{
    QTest::addColumn<QString>("table");
    // A column of this type works because ValueMap is declared as a Qt metatype at the top.
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<QString>("error");

    // The values that pass. No customer c1 exists in the test's database, so the check asks only
    // that the field is filled, not that the record it names is there.
    const ValueMap account{{"customer", Value("c1")}, {"item", Value("Fridge")}, {"total", Value(60000)},
                           {"count", Value(12)}, {"start", Value("2024-03-07")}};
    // The map is taken by value, so each row changes a copy and the base account stays complete
    // for the next row.
    auto with = [](ValueMap values, const QString &key, Value value) {
        values.set(key, std::move(value));
        return values;
    };
    auto without = [](ValueMap values, const QString &key) {
        values.remove(key);
        return values;
    };

    QTest::newRow("all present") << accounts << account << QString();
    // Zero is a filled-in value. Only null, an absent key and a text of nothing but white space
    // count as blank.
    QTest::newRow("number 0 passes") << accounts << with(account, "count", Value(0)) << QString();
    QTest::newRow("money 0.0 passes") << accounts << with(account, "total", Value(0.0)) << QString();
    QTest::newRow("spaces only") << accounts << with(account, "item", Value("   ")) << QStringLiteral("Item sold is required.");
    // The no-break space, the em space, the ideographic space and the byte-order mark count as
    // white space here, next to the line break and the tab.
    QTest::newRow("Unicode spaces and line breaks")
        << accounts << with(account, "item", Value(QStringLiteral("\u00a0\u2003\n\t\u3000\ufeff")))
        << QStringLiteral("Item sold is required.");
    // The message carries the label of the field, "Installment price (total)", and not its key.
    QTest::newRow("none") << accounts << with(account, "total", Value()) << QStringLiteral("Installment price (total) is required.");
    QTest::newRow("absent") << accounts << without(account, "start") << QStringLiteral("Sale date is required.");
    // Both the customer and the total are blank. The message names the customer because its field
    // comes first in the table; one error is reported at a time.
    QTest::newRow("first blank in field order")
        << accounts << with(without(account, "total"), "customer", Value(""))
        << QStringLiteral("Customer is required.");
    // A toggle switched off holds false, which is an answer. Only a toggle without any value is
    // refused, as the next row shows.
    QTest::newRow("required toggle holding false passes")
        << customers << ValueMap{{"name", Value("Ayesha")}, {"vip", Value(false)}} << QString();
    QTest::newRow("required toggle absent")
        << customers << ValueMap{{"name", Value("Ayesha")}} << QStringLiteral("Regular customer is required.");
}

void TestRecordStore::saveRecordChecksRequiredFields()
{
    QFETCH(QString, table);
    QFETCH(ValueMap, values);
    QFETCH(QString, error);

    // A definition of its own, so making the toggle required does not touch the one other tests
    // share.
    AppDefinition definition = makeTestDefinition();
    for (TableDefinition &tableDefinition : definition.tables) {
        for (FieldDefinition &field : tableDefinition.fields) {
            if (field.key == QLatin1String("vip"))
                field.required = true;
        }
    }
    TempStore temp(definition);
    awaitTask(temp.store().load());

    Record record(table, QStringLiteral("r1"), values);
    const std::exception_ptr thrown = runTask(temp.store().saveRecord(record));
    if (error.isEmpty()) {
        QVERIFY2(!thrown, qPrintable(messageOf(thrown)));
        QVERIFY(temp.database().get(table, QStringLiteral("r1")));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(thrown));
    QCOMPARE(messageOf(thrown), error);
    // A refused record must leave no trace: not in memory, and no document, not even an empty one.
    QVERIFY(!temp.database().get(table, QStringLiteral("r1")));
    QVERIFY(!temp.readFile(table + QStringLiteral(".json")));
}

// The number is drawn before the required fields are checked. A refused save therefore still
// raises the counter, and the record keeps its number so that none is skipped when the user
// completes the form.
void TestRecordStore::failedSaveKeepsTheDrawnNumber()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    Record account(accounts, QStringLiteral("a1"), {{"customer", Value("c1")}});

    QVERIFY(runTask(temp.store().saveRecord(account)));
    QCOMPARE(temp.database().counter(accounts), 1);
    // The counters are marked but not written: the check failed before the persist. The next
    // successful persist writes them.
    QCOMPARE(temp.database().dirty.names(), QStringList{RecordDatabase::countersName});
    QVERIFY(temp.files().isEmpty());

    // The record kept the number it drew, so saving it again (now valid)
    // uses that number and draws no other.
    QCOMPARE(recordText(account, QStringLiteral("number")), QStringLiteral("ACC-0001"));
    account.values.set(QStringLiteral("item"), Value("Fridge"));
    account.values.set(QStringLiteral("total"), Value(1000.0));
    account.values.set(QStringLiteral("count"), Value(10));
    account.values.set(QStringLiteral("start"), Value("2026-01-05"));
    const std::exception_ptr second = runTask(temp.store().saveRecord(account));
    QVERIFY2(!second, qPrintable(messageOf(second)));
    QCOMPARE(recordText(*temp.database().get(accounts, QStringLiteral("a1")), QStringLiteral("number")),
             QStringLiteral("ACC-0001"));
    // Still 1, since the second save found a number in the record.
    QCOMPARE(temp.database().counter(accounts), 1);
}

void TestRecordStore::referencesFollowDefinitionFieldAndTableOrder()
{
    AppDefinition definition = makeTestDefinition();
    FieldDefinition second;
    second.key = QStringLiteral("buyer");
    second.label = QStringLiteral("Second buyer");
    // A second reference field from accounts to customers, so that one account can point to the
    // same customer twice.
    second.type = FieldType::ref;
    second.refTable = customers;
    for (TableDefinition &table : definition.tables) {
        if (table.key == accounts)
            table.fields.push_back(second);
    }
    TempStore temp(definition);
    RecordDatabase &database = temp.database();
    putSmallShop(database);
    // Changes the stored record in place, without marking its table. That is enough here, as
    // references are looked up in memory.
    database.get(accounts, QStringLiteral("a2"))->values.set(QStringLiteral("buyer"), Value("c1"));
    database.put(Record(accounts, QStringLiteral("a3"), {{"buyer", Value("c1")}, {"customer", Value("c2")}}));
    // A number never equals an id's text.
    database.put(Record(accounts, QStringLiteral("a4"), {{"customer", Value(1)}}));

    // A record with only a table and an id is enough to search by; its values play no part.
    const Record c1(customers, QStringLiteral("c1"));
    QStringList found;
    for (const RecordReference &reference : temp.store().referencesTo(c1))
        found << reference.table->key + QLatin1Char('/') + reference.record->id;
    // Account a2 names c1 in both of its reference fields and appears twice, once for each field.
    // Account a3 appears for the buyer alone, since its customer is c2.
    QCOMPARE(found, (QStringList{"accounts/a1", "accounts/a2", "accounts/a2", "accounts/a3"}));

    // Account a4 holds the number 1, and the customer sought has the id "1". A reference is a
    // text, so they do not match.
    QCOMPARE(temp.store().referencesTo(Record(customers, QStringLiteral("1"))).size(), size_t(0));
}

// Payments are written before the account they belong to. If the work stops in between, the disk
// holds an account without payments, not payments whose account is gone.
void TestRecordStore::deleteAccountRemovesItsPaymentsWritingPaymentsFirst()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    putSmallShop(temp.database());
    awaitTask(temp.store().persist());
    const QByteArray accountsBefore = *temp.readFile(QStringLiteral("accounts.json"));

    const QByteArray paymentsBefore = *temp.readFile(QStringLiteral("payments.json"));

    // Block the accounts write: the payments document is written before it.
    const QString blocker = temp.filePath(QStringLiteral("accounts.json")) + QStringLiteral(".tmp");
    QVERIFY(QDir().mkpath(blocker));
    // Holds the record by shared pointer. It stays valid after the delete has taken it out of the
    // table, and serves for the second delete below.
    const RecordPtr account = temp.database().get(accounts, QStringLiteral("a1"));
    QVERIFY(runTask(temp.store().deleteRecord(*account)));
    QCOMPARE(temp.readFile(QStringLiteral("payments.json")), QByteArray(R"([{"id":"p2","account":"a2","amount":2500}])"));
    QCOMPARE(temp.readFile(QStringLiteral("accounts.json")), accountsBefore);

    // The failed delete is taken back whole, in their places, and the
    // payments written without them are written again with them.
    QCOMPARE(idsOf(temp.database(), payments), (QStringList{"p1", "p2", "p3"}));
    QCOMPARE(idsOf(temp.database(), accounts), (QStringList{"a1", "a2"}));
    // The payments file lacks p1 and p3, which are back in memory, so it must be written again.
    // The accounts file was never changed and agrees with memory, so it needs no mark.
    QCOMPARE(temp.database().dirty.names(), QStringList{payments});
    QVERIFY(QDir(blocker).removeRecursively());
    awaitTask(temp.store().persist());
    QCOMPARE(temp.readFile(QStringLiteral("payments.json")), paymentsBefore);

    awaitTask(temp.store().deleteRecord(*account));
    QCOMPARE(idsOf(temp.database(), payments), QStringList{"p2"});
    QCOMPARE(idsOf(temp.database(), accounts), QStringList{"a2"});
    QVERIFY(!temp.readFile(QStringLiteral("accounts.json"))->contains("\"a1\""));
    // Deleting goes down to the payments of the account, not up to its customer.
    QCOMPARE(idsOf(temp.database(), customers), (QStringList{"c1", "c2"}));
}

void TestRecordStore::deleteCustomerWithAccountsIsRefused()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    putSmallShop(temp.database());
    awaitTask(temp.store().persist());
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    // A copy, so the same record can be given to several deletes without depending on what the
    // table holds.
    const Record customer = *temp.database().get(customers, QStringLiteral("c1"));

    std::exception_ptr error = runTask(temp.store().deleteRecord(customer));
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
    QCOMPARE(messageOf(error),
             QStringLiteral("This record is used by 2 other records (account ACC-0001). Delete or change those first."));

    // The label of the referring table is translated, then lower-cased;
    // German keeps the capital that every noun has.
    TranslationsAccess::setTable(QStringLiteral("es"), {{QStringLiteral("Account"), QStringLiteral("Cuenta")}});
    error = runTask(temp.store().deleteRecord(customer));
    QVERIFY2(messageOf(error).contains(QStringLiteral("(cuenta ACC-0001)")), qPrintable(messageOf(error)));
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Account"), QStringLiteral("Konto")}});
    error = runTask(temp.store().deleteRecord(customer));
    QVERIFY2(messageOf(error).contains(QStringLiteral("(Konto ACC-0001)")), qPrintable(messageOf(error)));

    QCOMPARE(idsOf(temp.database(), customers), (QStringList{"c1", "c2"}));
    QCOMPARE(idsOf(temp.database(), accounts), (QStringList{"a1", "a2"}));
    // The refusal comes before any change: nothing is marked, and the pages get no notice.
    QVERIFY(temp.database().dirty.isEmpty());
    QCOMPARE(changed.count(), 0);

    // A customer nobody refers to goes.
    awaitTask(temp.store().deleteRecord(*temp.database().get(customers, QStringLiteral("c2"))));
    QCOMPARE(idsOf(temp.database(), customers), QStringList{"c1"});
    QVERIFY(!temp.readFile(QStringLiteral("customers.json"))->contains("\"c2\""));

    // One record in the way is named as one.
    TranslationsAccess::setTable(QStringLiteral("en"), {});
    // Taken out of the database directly, which leaves a1 as the only reference and switches the
    // message to its wording for one record.
    temp.database().remove(*temp.database().get(accounts, QStringLiteral("a2")));
    error = runTask(temp.store().deleteRecord(customer));
    QCOMPARE(messageOf(error),
             QStringLiteral("This record is used by another record (account ACC-0001). Delete or change it first."));
}

void TestRecordStore::newRecordTakesDefaultsAndGivenValues()
{
    // The default of the start date is today, so the day is fixed to 7 March 2024.
    const FixedClock clock(QDate(2024, 3, 7));
    TempStore temp(testDefinition());
    const TableDefinition &accountTable = testDefinition().table(accounts);

    const Record fresh = temp.store().newRecord(accountTable);
    QVERIFY(!fresh.id.isEmpty());
    QCOMPARE(fresh.table, accounts);
    // Only fields with a default get a value, in the order of the definition. The others are
    // absent and do not hold null.
    QCOMPARE(keysOf(fresh.values), (QStringList{"count", "frequency", "start", "status"}));
    QCOMPARE(fresh.value(QStringLiteral("count")), Value(12));
    QCOMPARE(fresh.value(QStringLiteral("frequency")), Value("Monthly"));
    QCOMPARE(fresh.value(QStringLiteral("start")), Value("2024-03-07"));
    QCOMPARE(fresh.value(QStringLiteral("status")), Value("Active"));
    // The number is not drawn yet but when the record is saved, so a form that is opened and left
    // uses up none.
    QVERIFY(!fresh.values.contains(QStringLiteral("number")));

    const Record given = temp.store().newRecord(accountTable, {{"extra", Value("x")}, {"status", Value("Closed")}});
    // A given value replaces a default in its place, as with the status, while a key without a
    // default goes to the end.
    QCOMPARE(keysOf(given.values), (QStringList{"count", "frequency", "start", "status", "extra"}));
    QCOMPARE(given.value(QStringLiteral("status")), Value("Closed"));
    QVERIFY(given.id != fresh.id);

    // newRecord only builds the record. Until it is saved, the database neither holds it nor has
    // anything marked.
    QVERIFY(temp.database().records(accounts).empty());
    QVERIFY(temp.database().dirty.isEmpty());
}

void TestRecordStore::addSampleDataWritesEveryTable()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    awaitTask(temp.store().addSampleData());

    QCOMPARE(changed.count(), 1);
    // The settings document is missing because sample data does not touch it. The counters are
    // there because the samples drew one number each for accounts and payments.
    QCOMPARE(temp.files(), (QStringList{"accounts.json.json", "counters.json.json", "customers.json.json",
                                        "payments.json.json"}));
    QCOMPARE(temp.readFile(QStringLiteral("counters.json")), QByteArray(R"({"accounts":1,"payments":1})"));
    QCOMPARE(temp.database().records(payments).size(), size_t(1));

    // Without a hook every table is still written.
    AppDefinition bare = makeTestDefinition();
    // With no hook no records are made, but the tables are still marked, so each gets a document
    // holding an empty array.
    bare.sampleDataHook = nullptr;
    TempStore empty(bare);
    awaitTask(empty.store().addSampleData());
    QCOMPARE(empty.readFile(QStringLiteral("payments.json")), QByteArray("[]"));
}

// Each operation fails once before anything was written. Those that change several documents also
// fail after the first write, when the disk already holds part of the change. Edit and settings
// change one document each and have no such row.
void TestRecordStore::failedOperationIsTakenBackWhole_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("writesBeforeFailure");
    for (const char *operation : {"edit", "new account", "delete", "sample data", "settings"})
        QTest::addRow("%s, nothing written", operation) << QString::fromLatin1(operation) << 0;
    // Operations that change several documents, cut short after the first.
    for (const char *operation : {"new account", "delete", "sample data"})
        QTest::addRow("%s, first document written", operation) << QString::fromLatin1(operation) << 1;
}

void TestRecordStore::failedOperationIsTakenBackWhole()
{
    QFETCH(QString, operation);
    QFETCH(int, writesBeforeFailure);
    TempStore temp(testDefinition());
    writeSmallShop(temp);
    RecordDatabase &database = temp.database();
    const QByteArray before = memoryOf(database);
    // Memory and files must agree at the start, or the same comparison at the end would prove
    // nothing.
    QCOMPARE(diskOf(temp), before);

    std::exception_ptr error;
    {
        // Counts down the writes that may still succeed and makes the following ones fail while it
        // lives. The block ends it before the later save, which has to work.
        FailingWrites failing(writesBeforeFailure);
        error = runTask(runOperation(operation, temp.store()));
    }
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
    QVERIFY2(messageOf(error).startsWith(QStringLiteral("Your changes could not be saved: ")),
             qPrintable(messageOf(error)));
    // Nothing of the operation stays in memory.
    QCOMPARE(memoryOf(database), before);

    // A later change of another record is written, and the files then hold
    // what memory holds: nothing of the failed operation, whatever part of
    // it had reached the disk.
    Record other = *database.get(customers, QStringLiteral("c2"));
    other.values.set(QStringLiteral("name"), Value("Bilal Changed"));
    awaitTask(temp.store().saveRecord(other));
    // Makes sure the later save really changed memory; otherwise the next line could pass on the
    // old state.
    QVERIFY(memoryOf(database) != before);
    QCOMPARE(diskOf(temp), memoryOf(database));
    QVERIFY(database.dirty.isEmpty());
}

// Taking a save back must undo just what that save changed. Restoring the whole table as it was
// before would also throw away the changes that came in during the writing.
void TestRecordStore::changesMadeWhileAFailedOperationWritesAreKept()
{
    TempStore temp(testDefinition());
    writeSmallShop(temp);
    RecordDatabase &database = temp.database();
    std::exception_ptr error;
    {
        FailingWrites failing;
        Record edited = *database.get(customers, QStringLiteral("c1"));
        edited.values.set(QStringLiteral("name"), Value("Ayesha Changed"));
        // A QCoro task starts running when it is called and returns at its first real wait. So the
        // edit is already in the database here, and the writes are not yet finished.
        QCoro::Task<RecordPtr> saving = temp.store().saveRecord(edited);
        // While its documents are being written, another change arrives in
        // the same table and in another.
        database.put(Record(customers, QStringLiteral("c2"), {{"name", Value("Bilal Meanwhile")}}));
        database.put(Record(payments, QStringLiteral("p4"), {{"account", Value("a2")}, {"amount", Value(100)}}));
        // The save has to end inside this block, while writing still fails.
        error = runTask(std::move(saving));
    }
    QVERIFY(error);
    QCOMPARE(recordText(*database.get(customers, QStringLiteral("c1")), QStringLiteral("name")),
             QStringLiteral("Ayesha Khan"));
    QCOMPARE(recordText(*database.get(customers, QStringLiteral("c2")), QStringLiteral("name")),
             QStringLiteral("Bilal Meanwhile"));
    QVERIFY(database.get(payments, QStringLiteral("p4")));
    // Both customers are in their old places, the one taken back and the one changed meanwhile.
    QCOMPARE(idsOf(database, customers), (QStringList{"c1", "c2"}));

    awaitTask(temp.store().persist());
    QCOMPARE(diskOf(temp), memoryOf(database));
}

void TestRecordStore::storeFolderRemovedWhileRunningIsWrittenAgainWhole()
{
    // With the folder gone, writing only the changed table would leave a folder holding customers
    // alone, and the next start would find the other tables empty. The store notices that it had
    // to make the folder again and writes each document.
    TempStore temp(testDefinition());
    writeSmallShop(temp);
    QSignalSpy remade(&temp.store(), &RecordStore::storeFolderRemade);
    QVERIFY(QDir(temp.folder()).removeRecursively());

    Record customer(customers, QStringLiteral("c3"), {{"name", Value("Chanda")}});
    const std::exception_ptr error = runTask(temp.store().saveRecord(customer));
    QVERIFY2(!error, qPrintable(messageOf(error)));
    // Every document is there again, not only the one that changed.
    QCOMPARE(diskOf(temp), memoryOf(temp.database()));
    // Looks for a payment the save did not touch, so the comparison above cannot pass with missing
    // tables.
    QVERIFY(diskOf(temp).contains("\"p3\""));
    QCOMPARE(remade.count(), 1);
    // The signal carries the folder in the form shown to users, with the separators of the
    // platform.
    QCOMPARE(remade.first().first().toString(), QDir::toNativeSeparators(temp.folder()));

    // Told once: the next save finds the folder there.
    customer.values.set(QStringLiteral("name"), Value("Chanda Devi"));
    awaitTask(temp.store().saveRecord(customer));
    QCOMPARE(remade.count(), 1);
}

void TestRecordStore::temporaryFilesOfUnfinishedWritesAreRemovedAtStart()
{
    TempStore temp(testDefinition());
    // No load has run yet, so the folder must be made here before the files are put into it.
    QVERIFY(QDir().mkpath(temp.folder()));
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c1","name":"Ayesha"}])");
    // A kill during a write of the customers, and one during a change of
    // several documents whose marker was written: that change is finished
    // and nothing else is left.
    QFile leftover(temp.filePath(QStringLiteral("customers.json")) + QStringLiteral(".tmp"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    // This rest is not named in the marker, so it is thrown away and the finished customers
    // document stays in use.
    leftover.write(QByteArray(4096, '['));
    leftover.close();
    // The marker names this file, which means the change had been decided. Its temporary file
    // becomes the payments document, although none existed before.
    QFile moved(temp.filePath(QStringLiteral("payments.json")) + QStringLiteral(".tmp"));
    QVERIFY(moved.open(QIODevice::WriteOnly));
    moved.write(R"([{"id":"p1","account":"a1"}])");
    moved.close();
    QFile marker(temp.folder() + QLatin1Char('/') + changeMarkerName);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // The marker lists the real file names, one to a line, with the second ".json" and without
    // ".tmp".
    marker.write("payments.json.json\n");
    marker.close();

    awaitTask(temp.store().load());
    // Neither a temporary file nor the marker is left over, so a second start has nothing more to
    // finish.
    QCOMPARE(temp.files(), (QStringList{"customers.json.json", "payments.json.json"}));
    QCOMPARE(idsOf(temp.database(), customers), QStringList{"c1"});
    QCOMPARE(idsOf(temp.database(), payments), QStringList{"p1"});
    QVERIFY(temp.store().loadProblems().empty());
}

void TestRecordStore::saveSettingsWritesTheSettingsDocument()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    awaitTask(temp.store().saveSettings({{"business", Value("Al-Noor")}, {"decimals", Value(2)}, {"phone", Value("")}}));

    // The keys are written in the given order, and the empty phone is kept as an empty text.
    QCOMPARE(temp.readFile(QStringLiteral("settings.json")), QByteArray(R"({"business":"Al-Noor","decimals":2,"phone":""})"));
    QCOMPARE(temp.database().settings.value(QStringLiteral("decimals")), Value(2));
}

void TestRecordStore::replaceDatabaseMarksEveryDocument()
{
    TempStore temp(testDefinition());
    RecordDatabase restored;
    // Only this table is filled; the rest of the restored database is empty.
    restored.table(customers).put(std::make_shared<Record>(customers, QStringLiteral("c9")));
    temp.store().replaceDatabase(std::move(restored));

    // Documents for which the restored data has nothing are marked too. Otherwise their old files
    // would stay and mix with the restored records at the next start.
    const QStringList dirty = temp.database().dirty.names();
    for (const QString &name : {RecordDatabase::settingsName, RecordDatabase::countersName, customers, accounts, payments})
        QVERIFY2(dirty.contains(name), qPrintable(name));
    awaitTask(temp.store().persist());
    QCOMPARE(temp.files().size(), 5);
    QCOMPARE(temp.readFile(QStringLiteral("customers.json")), QByteArray(R"([{"id":"c9"}])"));
    QCOMPARE(temp.readFile(QStringLiteral("settings.json")), QByteArray("{}"));
}

// A restore hands the store each table's text, made while it read the
// backup: the persist writes that text as it is, unless the table changed
// in between; then the records are written as they are now.
void TestRecordStore::aTableTextMadeAheadIsWrittenOnlyWhileItsTableIsUnchanged()
{
    TempStore temp(testDefinition());
    RecordDatabase restored;
    restored.table(customers).put(std::make_shared<Record>(customers, QStringLiteral("c1")));
    restored.table(accounts).put(std::make_shared<Record>(accounts, QStringLiteral("a1")));
    // The revision is taken after the record is in. It ties the text to this state of the table: a
    // later change gives the table another revision, and the text no longer counts.
    const quint64 customersRevision = restored.table(customers).revision();
    const quint64 accountsRevision = restored.table(accounts).revision();
    temp.store().replaceDatabase(std::move(restored),
                                 {{customers, customersRevision, QByteArray(R"([{"id":"c1","made":"ahead"}])")},
                                  {accounts, accountsRevision, QByteArray(R"([{"id":"a1","made":"ahead"}])")}});
    // Changes accounts after its text was made. Writing the text now would lose a2.
    temp.database().put(Record(accounts, QStringLiteral("a2")));

    awaitTask(temp.store().persist());
    QCOMPARE(temp.readFile(QStringLiteral("customers.json")), QByteArray(R"([{"id":"c1","made":"ahead"}])"));
    QCOMPARE(temp.readFile(QStringLiteral("accounts.json")), QByteArray(R"([{"id":"a1"},{"id":"a2"}])"));

    // A text is used once: later persists write the records.
    temp.database().dirty.mark(customers);
    awaitTask(temp.store().persist());
    QCOMPARE(temp.readFile(QStringLiteral("customers.json")), QByteArray(R"([{"id":"c1"}])"));
}

// No document changes with the language, yet a notice is needed so that the pages draw their texts
// anew.
void TestRecordStore::changeLanguageNotifies()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    awaitTask(temp.store().changeLanguage(QStringLiteral("de")));

    QCOMPARE(changed.count(), 1);
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
}

// A notice that tells of everything lists no names, so a reader must ask touches() and not look
// for a name in the list.
void TestRecordStore::noticeNamesWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("syncStatus");
    QTest::newRow("load") << "load" << true << QStringList() << true;
    QTest::newRow("customer saved") << "customer saved" << false << QStringList{customers} << false;
    // Saving a payment draws a receipt number, so the notice names the counters next to the
    // payments.
    QTest::newRow("payment numbered") << "payment saved" << false
                                      << QStringList{RecordDatabase::countersName, payments} << false;
    QTest::newRow("settings") << "settings" << false << QStringList{RecordDatabase::settingsName} << false;
    QTest::newRow("nothing to write") << "persist" << false << QStringList() << false;
    QTest::newRow("sync turned off") << "sync off" << false << QStringList() << true;
    QTest::newRow("restore") << "restore" << true << QStringList() << true;
    QTest::newRow("language") << "language" << true << QStringList() << true;
}

void TestRecordStore::noticeNamesWhatChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, everything);
    QFETCH(QStringList, names);
    QFETCH(bool, syncStatus);
    TempStore temp(testDefinition());
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    if (change != QLatin1String("load")) {
        awaitTask(temp.store().load());
        // Drops the notice of the load, so that the single one counted below belongs to the
        // change.
        changed.clear();
    }
    RecordStore &store = temp.store();
    if (change == QLatin1String("load")) {
        awaitTask(store.load());
    } else if (change == QLatin1String("customer saved")) {
        Record customer = store.newRecord(store.appDefinition().table(customers), {{"name", Value("Bilal")}});
        awaitTask(store.saveRecord(customer));
    } else if (change == QLatin1String("payment saved")) {
        putSmallShop(temp.database());
        awaitTask(store.persist());
        // The notice of the small shop would name customers and accounts as well and is dropped
        // too.
        changed.clear();
        Record payment = store.newRecord(store.appDefinition().table(payments),
                                         {{"account", Value("a1")}, {"amount", Value(100)}});
        awaitTask(store.saveRecord(payment));
    } else if (change == QLatin1String("settings")) {
        awaitTask(store.saveSettings({{QStringLiteral("business"), Value("Al-Noor")}}));
    } else if (change == QLatin1String("persist")) {
        awaitTask(store.persist());
    } else if (change == QLatin1String("sync off")) {
        installFakeSyncEngine(store);
        awaitTask(store.turnOffSync());
    } else if (change == QLatin1String("restore")) {
        store.replaceDatabase(RecordDatabase());
        // replaceDatabase followed by this persist must give one notice together, as the count
        // below requires.
        awaitTask(store.persistAsOneChange());
    } else if (change == QLatin1String("language")) {
        awaitTask(store.changeLanguage(QStringLiteral("de")));
    }

    QCOMPARE(changed.count(), 1);
    const auto notice = changed.takeFirst().at(0).value<StoreChange>();
    QCOMPARE(notice.isEverything(), everything);
    QCOMPARE(notice.names(), names);
    QCOMPARE(notice.touchesSyncStatus(), syncStatus);
    // After a notice about everything each name counts as touched; otherwise exactly the listed
    // ones do.
    for (const QString &name : {customers, accounts, payments, RecordDatabase::settingsName})
        QCOMPARE(notice.touches(name), everything || names.contains(name));
}

void TestRecordStore::noticeAfterAFailedPersistNamesItsWrittenDocumentsToo()
{
    // The payment is written, its counter is not; the notice after the next
    // persist tells of both.
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    putSmallShop(temp.database());
    awaitTask(temp.store().persist());
    const QString blocker = temp.filePath(QStringLiteral("counters.json")) + QStringLiteral(".tmp");
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    // Changed outside an operation (as applied sync data is): a failed
    // persist keeps the change and tells nobody yet.
    RecordDatabase &database = temp.database();
    Record payment(payments, QStringLiteral("p9"), {{"account", Value("a1")}, {"amount", Value(100)}});
    // Draws the number by hand, as no saveRecord is involved. This marks the counters, whose write
    // is the one that is blocked.
    payment.values.set(QStringLiteral("number"), Value(database.nextNumber(payments, QStringLiteral("RCPT-"))));
    database.put(payment);
    QVERIFY(runTask(temp.store().persist()));
    QCOMPARE(changed.count(), 0);

    QVERIFY(QDir(blocker).removeRecursively());
    // The counters are still marked from the failed persist and are written along with the
    // settings.
    awaitTask(temp.store().saveSettings({{QStringLiteral("business"), Value("Al-Noor")}}));
    QCOMPARE(changed.count(), 1);
    const auto notice = changed.takeFirst().at(0).value<StoreChange>();
    // Payments was written by the persist that failed and told nobody. Without carrying its name
    // over, the pages would go on showing the old payments.
    QCOMPARE(notice.names(), (QStringList{RecordDatabase::countersName, payments, RecordDatabase::settingsName}));
}

// An empty expected text means that readJson gives no value. Missing, empty and cut-off files all
// end that way, so a caller cannot tell them apart.
void TestRecordStore::readJson_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // written back, or empty for nothing

    QTest::newRow("missing") << false << QByteArray() << QByteArray();
    QTest::newRow("empty object") << true << QByteArray("{}") << QByteArray("{}");
    QTest::newRow("empty file") << true << QByteArray() << QByteArray();
    QTest::newRow("truncated") << true << QByteArray(R"({"a":)") << QByteArray();
    // Unlike the table and settings documents, any kind of JSON value is accepted, with spaces
    // around it.
    QTest::newRow("any JSON value") << true << QByteArray(" 42 ") << QByteArray("42");
}

void TestRecordStore::readJson()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);

    TempStore temp(testDefinition());
    if (present)
        temp.writeFile(QStringLiteral("sync-state.json"), bytes);
    const std::optional<Value> value = awaitTask(temp.store().readJson(QStringLiteral("sync-state.json")));
    QCOMPARE(value ? writeJson(*value) : QByteArray(), expected);
    // A file read through readJson is only read: damage gives no value, but no copy is kept aside.
    QVERIFY(damagedCopies(temp).isEmpty());
}

void TestRecordStore::syncDebounceRestartsOnEachPersist()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    FakeSyncEngine *sync = installFakeSyncEngine(temp.store());
    sync->on = true;
    // A reference to the engine's count, so each comparison below sees its current value.
    const int &syncs = sync->runs;

    Record first(customers, QStringLiteral("c1"), {{"name", Value("A")}});
    awaitTask(temp.store().saveRecord(first));
    QTimer *timer = temp.store().debounceTimer();
    QVERIFY(timer && timer->isActive());
    QVERIFY(timer->isSingleShot());
    // Eight seconds of quiet after the last save come before a sync.
    QCOMPARE(timer->interval(), 8000);

    // A second save while the timer runs starts it over: one sync follows,
    // a full interval after the second save.
    // (Intervals long enough that a slow save on a loaded machine cannot
    // outlast the timer.)
    timer->setInterval(1500);
    timer->start();
    QTest::qWait(500);
    Record second(customers, QStringLiteral("c2"), {{"name", Value("B")}});
    awaitTask(temp.store().saveRecord(second));
    // Half a second has passed, so a timer left running would have 1000 ms or less to go. More
    // than that means the save started it over, with the interval set above.
    QVERIFY(timer->remainingTime() > 1000);
    QTest::qWait(500);
    QCOMPARE(syncs, 0);
    QTRY_COMPARE(syncs, 1);
    // Waits longer than one interval, so a second sync would have shown itself.
    QTest::qWait(1600);
    QCOMPARE(syncs, 1);
}

void TestRecordStore::syncDebounceStaysOffWhileApplyingPulledOrSyncOff()
{
    TempStore temp(testDefinition());
    awaitTask(temp.store().load());
    FakeSyncEngine *sync = installFakeSyncEngine(temp.store());
    bool &on = sync->on;
    const int &syncs = sync->runs;

    awaitTask(temp.store().saveSettings({{"business", Value("A")}}));
    // With sync off the timer is not even created, so callers have to expect a null pointer here.
    QVERIFY(!temp.store().debounceTimer());

    on = true;
    // While pulled data is being applied, saving must not start the timer: writing what a sync
    // brought would otherwise set off the next sync, again and again.
    temp.store().setApplyingPulled(true);
    awaitTask(temp.store().saveSettings({{"business", Value("B")}}));
    QVERIFY(!temp.store().debounceTimer());

    temp.store().setApplyingPulled(false);
    awaitTask(temp.store().saveSettings({{"business", Value("C")}}));
    // With both conditions lifted the next save creates the timer and starts it.
    QVERIFY(temp.store().debounceTimer() && temp.store().debounceTimer()->isActive());
    QCOMPARE(syncs, 0);
}

void TestRecordStore::startUpSyncsAtOnceAndPeriodicallyWhenSyncIsOn()
{
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c1","name":"A"}])");
    bool loadedAtSync = false;
    RecordStore &store = temp.store();
    FakeSyncEngine *sync = installFakeSyncEngine(store);
    sync->on = true;
    // Takes the place of the engine's own run and notes whether the tables were in by then. A sync
    // before the load had ended would work on an empty database.
    sync->onRun = [&](StoreSyncAdapter &) -> QCoro::Task<int> {
        loadedAtSync = store.loaded();
        co_return 0;
    };
    const int &syncs = sync->runs;

    awaitTask(startUp(store));

    QCOMPARE(syncs, 1);
    QVERIFY(loadedAtSync);
    QVERIFY(store.periodicSyncTimer() && store.periodicSyncTimer()->isActive());
    // The interval is in milliseconds: ten minutes between syncs, repeated for as long as the
    // store lives.
    QCOMPARE(store.periodicSyncTimer()->interval(), 600000);
    QVERIFY(!store.periodicSyncTimer()->isSingleShot());
    QCOMPARE(idsOf(store.database(), customers), QStringList{"c1"});
}

void TestRecordStore::startUpWithSyncOffStartsNoTimer()
{
    TempStore temp(testDefinition());
    // The saved language is read from the secure settings under this key and must be there before
    // the start-up begins.
    temp.secureSettings->values.insert(QStringLiteral("kx.lang.v1"), QStringLiteral("fr"));
    awaitTask(startUp(temp.store()));

    QVERIFY(temp.store().loaded());
    QVERIFY(!temp.store().periodicSyncTimer());
    QVERIFY(!temp.store().debounceTimer());
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("fr"));
    // Choosing a language must be possible once the start-up has ended, even though there is no
    // sync.
    QVERIFY(languageMenuEnabled());
}

void TestRecordStore::loadNotifiesOnceTablesAndSavedLanguageAreBothIn()
{
    // The language is read while the tables load; the first notification
    // still comes with both in place.
    TempStore temp(testDefinition());
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c1","name":"A"},{"id":"c2","name":"B"}])");
    temp.secureSettings->values.insert(QStringLiteral("kx.lang.v1"), QStringLiteral("de"));
    RecordStore &store = temp.store();
    QStringList idsAtNotice;
    QString languageAtNotice;
    bool loadedAtNotice = false;
    // Announced once, while loading, when every document has been read.
    int parsingNoticesAtNotice = -1;
    QSignalSpy parsing(&store, &RecordStore::tablesBeingParsed);
    connect(&store, &RecordStore::changed, &store, [&] {
        // Keeps what was found by the first notice that saw customers; later notices must not
        // replace it.
        if (!idsAtNotice.isEmpty())
            return;
        parsingNoticesAtNotice = int(parsing.count());
        idsAtNotice = idsOf(store.database(), customers);
        languageAtNotice = Translations::instance().currentLanguage();
        loadedAtNotice = store.loaded();
    });

    awaitTask(store.load());

    QCOMPARE(idsAtNotice, (QStringList{"c1", "c2"}));
    QCOMPARE(languageAtNotice, QStringLiteral("de"));
    QVERIFY(loadedAtNotice);
    // The parsing signal had already been sent when the notice came, and the count after the load
    // shows that it is not sent again.
    QCOMPARE(parsingNoticesAtNotice, 1);
    QCOMPARE(parsing.count(), 1);
}

void TestRecordStore::loadPreparationsReadTheLoadedTablesBeforeTheNotice()
{
    AppDefinition definition = testDefinition();
    // The preparations run on worker threads and may do so at the same time, so the shared list is
    // only touched under this lock.
    std::mutex seenMutex;
    QStringList seen; // what each preparation found, on which thread
    const auto sees = [&](const QString &tableKey) {
        // The table key is captured by copy because the parameter is gone when the preparation
        // runs. The list and its lock are captured by reference and live until the test ends.
        return [&, tableKey](RecordDatabase &data) {
            const QString line = tableKey + QLatin1Char(' ') + QString::number(data.table(tableKey).size())
                + (QThread::currentThread() == qApp->thread() ? QStringLiteral(" ui") : QStringLiteral(" worker"));
            std::lock_guard lock(seenMutex);
            seen << line;
        };
    };
    // The second preparation throws. The one after it must still run, and the error must not reach
    // the caller of load().
    definition.loadPreparations = {sees(customers), [](RecordDatabase &) { throw std::runtime_error("no room"); },
                                   sees(accounts)};
    TempStore temp(definition);
    temp.writeFile(QStringLiteral("customers.json"), R"([{"id":"c1"},{"id":"c2"}])");
    temp.writeFile(QStringLiteral("accounts.json"), R"([{"id":"a1","customer":"c1"}])");
    QStringList seenAtNotice;
    connect(&temp.store(), &RecordStore::changed, &temp.store(), [&] {
        std::lock_guard lock(seenMutex);
        seenAtNotice = seen;
    });

    awaitTask(temp.store().load());

    // Both ran on a worker with every table in; one that fails costs the
    // load nothing.
    seenAtNotice.sort();
    QCOMPARE(seenAtNotice, (QStringList{"accounts 1 worker", "customers 2 worker"}));
    QVERIFY(temp.store().loaded());
    QCOMPARE(idsOf(temp.store().database(), customers), (QStringList{"c1", "c2"}));
}

// Runs the tests with a core application and no window system. The event loop it provides is what
// the timers and the awaited tasks need.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_record_store.moc"
