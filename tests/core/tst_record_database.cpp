// The in-memory database: table order, ids, numbers and the ordered set of
// documents to write.
#include "core/record_database.h"

#include "support/fixed_clock.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <thread>

using namespace kestrum;

namespace {

// Checks the in-memory database from its parts up: ids and counters, the order and index of a
// RecordTable, the log of changes that followers replay, the set of documents to write, objects
// derived from a database, and reading a table from JSON. Several tests hold the table against a
// simpler model, a plain list or a second table filled one record at a time, and compare both
// after the same steps. Change tests must ask for changes before making them, because a table
// keeps none until it is first asked. The count of living Derived objects is static and shared by
// the tests that use it.
const QString accounts = QStringLiteral("accounts");

// Something derived from a database, counting the living ones.
struct Derived {
    // The constructor and destructor must stay in balance. An implicit copy would not pass through
    // this constructor but would still be counted down, so Derived objects are used by reference
    // or pointer only.
    Derived() { ++living; }
    ~Derived() { --living; }
    static inline int living = 0;
    int reads = 0;
};

// A second type shows that the database keeps one object for each type; its reads must not mix
// with those of Derived.
struct OtherDerived {
    int reads = 0;
};

// The database can't be const here, because asking for the records of an unknown table creates
// that table.
QStringList idsOf(RecordDatabase &database, const QString &table)
{
    QStringList ids;
    for (const RecordPtr &record : database.records(table))
        ids << record->id;
    return ids;
}

} // namespace

class TestRecordDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newIdsDifferWithinOneMicrosecond();
    void newIdIsTimeThenSequenceInBase36();
    void nextNumber_data();
    void nextNumber();
    void putReplacesInPlaceAndAppendsNewIds();
    void removeLeavesNoGap();
    void findsEveryIdThroughPutsAndRemovals_data();
    void findsEveryIdThroughPutsAndRemovals();
    void putAllPlacesAsPutDoes_data();
    void putAllPlacesAsPutDoes();
    void changesReplayToTheCurrentRecords_data();
    void changesReplayToTheCurrentRecords();
    void changesAreKeptOnlyOnceAskedFor();
    void unknownTableIsCreatedEmptyWithoutMarking();
    void dirtySetKeepsFirstPlace();
    void derivedIsMadeOncePerDatabaseAndDroppedWithIt();
    void derivedMovesWithTheTables();
    void derivedIsMadeOnceWhenAskedFromSeveralThreads();
    void readTableTakesIdApart_data();
    void readTableTakesIdApart();
};

void TestRecordDatabase::newIdsDifferWithinOneMicrosecond()
{
    // The clock stands still, so both ids share their time part and only the sequence can tell
    // them apart.
    const FixedClock clock(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    RecordDatabase database;
    const QString first = database.newId();
    const QString second = database.newId();
    QVERIFY(first != second);
    QCOMPARE(database.idSequence, 2);
}

void TestRecordDatabase::newIdIsTimeThenSequenceInBase36()
{
    const QDateTime now(QDate(2026, 6, 15), QTime(10, 30), Qt::UTC);
    const FixedClock clock(now.toLocalTime());
    RecordDatabase database;
    database.idSequence = 35;
    // The time part is microseconds since the epoch, here milliseconds times 1000. That is about
    // 1.78e15, between 36^9 and 36^10, hence the 10 digits.
    const QString time = QString::number(now.toMSecsSinceEpoch() * 1000, 36);
    QCOMPARE(time.size(), 10);
    // The sequence is used first and raised afterwards: 35 is "z", and the next id takes 36, which
    // is "10" in base 36.
    QCOMPARE(database.newId(), time + QStringLiteral("z"));
    QCOMPARE(database.newId(), time + QStringLiteral("10"));
    QCOMPARE(toBase36(0), QStringLiteral("0"));
    // 1295 is 35 * 36 + 35, the largest number with two digits.
    QCOMPARE(toBase36(36 * 36 - 1), QStringLiteral("zz"));
}

void TestRecordDatabase::nextNumber_data()
{
    QTest::addColumn<qint64>("counter"); // -1: no counter yet
    QTest::addColumn<QString>("expected");
    QTest::newRow("no counter") << qint64(-1) << QStringLiteral("ACC-0001");
    QTest::newRow("padded to four digits") << qint64(41) << QStringLiteral("ACC-0042");
    // Four digits are a minimum width, not a limit: 9999 is followed by 10000 with nothing cut
    // off.
    QTest::newRow("more than four digits") << qint64(9999) << QStringLiteral("ACC-10000");
}

void TestRecordDatabase::nextNumber()
{
    QFETCH(qint64, counter);
    QFETCH(QString, expected);
    RecordDatabase database;
    // The row with -1 leaves the counter unset, so that a missing counter is tested and not one
    // stored as 0.
    if (counter >= 0)
        database.setCounter(accounts, counter);
    QCOMPARE(database.nextNumber(accounts, QStringLiteral("ACC-")), expected);
    // For the unset counter, qMax turns -1 into 0, so the first number is 1.
    QCOMPARE(database.counter(accounts), qMax<qint64>(counter, 0) + 1);
    // Only the counters document needs writing; taking a number does not mark the accounts table
    // itself.
    QCOMPARE(database.dirty.names(), QStringList{RecordDatabase::countersName});
}

void TestRecordDatabase::putReplacesInPlaceAndAppendsNewIds()
{
    RecordDatabase database;
    database.put(Record(accounts, QStringLiteral("a1"), {{"item", Value("TV")}}));
    database.put(Record(accounts, QStringLiteral("a2")));
    database.put(Record(accounts, QStringLiteral("a3")));
    const RecordPtr replaced = database.put(Record(accounts, QStringLiteral("a1"), {{"item", Value("Fridge")}}));

    QCOMPARE(idsOf(database, accounts), (QStringList{"a1", "a2", "a3"}));
    // put returns the stored record itself, so this compares pointers: get must hand out the new
    // version, not an equal copy.
    QCOMPARE(database.get(accounts, QStringLiteral("a1")), replaced);
    QCOMPARE(replaced->value(QStringLiteral("item")), Value("Fridge"));
    // Four puts into one table mark it only once.
    QCOMPARE(database.dirty.names(), QStringList{accounts});
}

void TestRecordDatabase::removeLeavesNoGap()
{
    RecordDatabase database;
    for (const char *id : {"a1", "a2", "a3", "a4"})
        database.put(Record(accounts, QString::fromLatin1(id)));
    database.remove(Record(accounts, QStringLiteral("a2")));
    QCOMPARE(idsOf(database, accounts), (QStringList{"a1", "a3", "a4"}));
    // a4 moved from place 3 to place 2 when a2 went, so finding it shows that the index followed
    // the shift.
    QCOMPARE(database.get(accounts, QStringLiteral("a4"))->id, QStringLiteral("a4"));
    QVERIFY(!database.get(accounts, QStringLiteral("a2")));

    // Removing an id that isn't there is allowed and changes nothing.
    database.remove(Record(accounts, QStringLiteral("missing")));
    QCOMPARE(idsOf(database, accounts), (QStringList{"a1", "a3", "a4"}));
}

void TestRecordDatabase::findsEveryIdThroughPutsAndRemovals_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("idCount");
    // Each row makes three steps for every id: 36 steps over 12 ids hit the same ids often, while
    // 8000 ids make the table grow far more.
    QTest::newRow("few ids, many repeats") << 1 << 12;
    QTest::newRow("ids of a shop") << 2 << 3000;
    QTest::newRow("growing past every size") << 3 << 8000;
}

// Random puts (new and again) and removals against a plain list: every id
// is found at its place, absent ids are not, and the order is kept.
void TestRecordDatabase::findsEveryIdThroughPutsAndRemovals()
{
    QFETCH(int, seed);
    QFETCH(int, idCount);
    // A fixed seed repeats the same steps in each run, so a failure can be reproduced.
    QRandomGenerator random{quint32(seed)};
    RecordTable table;
    std::vector<QString> expected;
    QSet<QString> held;
    // Two shapes of id, such as "ACC-3" for 3 and "63z" for 1 (7919 in base 36). Different n give
    // different ids: the largest n used here stays below 9000, so the product doesn't overflow 32
    // bits.
    const auto idOf = [](quint32 n) { return n % 3 == 0 ? QStringLiteral("ACC-%1").arg(n) : toBase36(n * 7919u); };
    for (int step = 0; step < 3 * idCount; ++step) {
        const QString id = idOf(random.bounded(quint32(idCount)));
        // About one step in four removes. remove must report whether the id was there, including
        // for ids never put or already gone.
        if (random.bounded(4) == 0) {
            QCOMPARE(table.remove(id), held.contains(id));
            if (held.remove(id))
                expected.erase(std::find(expected.begin(), expected.end(), id));
        } else {
            // Putting a held id again replaces the record where it stands, so the expected list
            // grows only for new ids.
            table.put(std::make_shared<Record>(QStringLiteral("t"), id));
            if (!held.contains(id)) {
                held.insert(id);
                expected.push_back(id);
            }
        }
        // The full comparison is costly, so it runs now and then and after the last step. With 12
        // ids that is every 4th step and step 35.
        if (step % (idCount / 4 + 1) != 0 && step != 3 * idCount - 1)
            continue;
        QCOMPARE(table.size(), int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(table.all()[i]->id, expected[i]);
            QCOMPARE(table.positionOf(expected[i]), int(i));
            QCOMPARE(table.get(expected[i])->id, expected[i]);
        }
        for (int k = 0; k < 50; ++k) {
            // Steps use numbers below idCount and these start at idCount, so such an id was never
            // put and every lookup has to miss.
            const QString other = idOf(quint32(idCount) + random.bounded(1000u));
            QVERIFY(!table.contains(other));
            QCOMPARE(table.positionOf(other), -1);
            QVERIFY(!table.get(other));
        }
    }
}

void TestRecordDatabase::putAllPlacesAsPutDoes_data()
{
    // Ids already held, then batches put at once; a repeated id stands for
    // a newer version of its record.
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QList<QStringList>>("batches");
    QTest::addColumn<bool>("changesAsked");
    QTest::newRow("into an empty table") << QStringList{} << QList<QStringList>{{"a1", "a2", "a3"}} << false;
    // The repeated ids keep their first places, giving a1, a2, a3, but a1 and a2 must end up as
    // their later versions.
    QTest::newRow("an id again in the batch")
        << QStringList{} << QList<QStringList>{{"a1", "a2", "a1", "a3", "a2"}} << false;
    // An empty batch in the middle must do no harm. The final order is a1, a2, a3, a4, since only
    // a3 and a4 are new.
    QTest::newRow("over held ids, in batches")
        << QStringList{"a1", "a2"} << QList<QStringList>{{"a3", "a2"}, {}, {"a1", "a4", "a3"}} << false;
    QStringList many;
    // 7 and 1500 have no common factor, so the first 1500 ids all differ and the last 500 repeat
    // the first 500. The second batch thus holds 600 new ids and 500 already stored by the first.
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("n%1").arg(i * 7 % 1500);
    QTest::newRow("growing the index") << QStringList{"n3"} << QList<QStringList>{many.mid(0, 900), many.mid(900)}
                                       << false;
    QTest::newRow("while changes are kept")
        << QStringList{"a1"} << QList<QStringList>{{"a2", "a1"}, {"a3"}} << true;
}

// Putting records in batches leaves the table as putting them one by one
// does: the same records at the same places, each found by its id.
void TestRecordDatabase::putAllPlacesAsPutDoes()
{
    QFETCH(QStringList, held);
    QFETCH(QList<QStringList>, batches);
    QFETCH(bool, changesAsked);
    RecordTable oneByOne;
    RecordTable together;
    for (const QString &id : held) {
        const auto record = std::make_shared<Record>(QStringLiteral("t"), id);
        // Both tables share the same record objects, so the comparisons below are by pointer and
        // would notice an older version left in place.
        oneByOne.put(record);
        together.put(record);
    }
    const quint64 start = together.revision();
    // The first question makes the table start keeping changes, so it has to come before the
    // batches.
    if (changesAsked)
        QVERIFY(together.changesSince(start).has_value());
    for (const QStringList &batch : batches) {
        std::vector<RecordPtr> records;
        std::vector<size_t> hashes;
        for (const QString &id : batch) {
            records.push_back(std::make_shared<Record>(QStringLiteral("t"), id));
            // The hashes run parallel to the records, one for each id in the same order.
            hashes.push_back(qHash(QStringView(id)));
            // This put has to come before putAll, which takes the vector over.
            oneByOne.put(records.back());
        }
        together.putAll(std::move(records), hashes);
    }
    // Equal lists mean the same records in the same order; the lookups that follow test the index
    // apart from the list.
    QCOMPARE(together.all(), oneByOne.all());
    for (const RecordPtr &record : oneByOne.all())
        QCOMPARE(together.get(record->id), record);
    QVERIFY(!together.contains(QStringLiteral("missing")));
    qsizetype puts = 0;
    for (const QStringList &batch : batches)
        puts += batch.size();
    // Each put is a change that the caches following the table can replay.
    if (changesAsked)
        QCOMPARE(together.changesSince(start)->size(), size_t(puts));
    // Every row puts at least one record, so the revision must have moved whether or not changes
    // were kept.
    QVERIFY(together.revision() != start);
}

void TestRecordDatabase::changesReplayToTheCurrentRecords_data()
{
    // Steps: "+id" puts a new record (or a new version of a stored one),
    // "-id" removes one.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("followed");
    QTest::newRow("nothing") << QStringList{} << true;
    QTest::newRow("added") << QStringList{"+a4", "+a5"} << true;
    QTest::newRow("saved again") << QStringList{"+a2", "+a2", "+a1"} << true;
    // From a1, a2, a3 the steps lead to a3, a4, a2: the a2 put back goes to the end and not to its
    // old place, and a1 is replaced before it is removed.
    QTest::newRow("removed and added back") << QStringList{"-a2", "+a4", "+a2", "+a1", "-a1"} << true;
    // Removing an unknown id must leave nothing in the log that would upset the replay.
    QTest::newRow("missing id removed") << QStringList{"-none", "+a3"} << true;
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("+n%1").arg(i);
    // 300 puts are more than the log holds, so the table must answer that it can't tell, rather
    // than give a partial list.
    QTest::newRow("more than are kept") << many << false;
}

void TestRecordDatabase::changesReplayToTheCurrentRecords()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, followed);
    RecordDatabase database;
    for (const char *id : {"a1", "a2", "a3"})
        database.put(Record(accounts, QString::fromLatin1(id)));
    const RecordTable &table = database.table(accounts);
    const quint64 start = table.revision();
    // Asking once here starts the log; without it the later question would find nothing kept.
    QVERIFY(table.changesSince(start).has_value());
    // A copy of the records at the start revision, on which the changes are replayed.
    std::vector<RecordPtr> replayed = table.all();

    int version = 0;
    for (const QString &step : steps) {
        const QString id = step.mid(1);
        if (step.startsWith('+'))
            database.put(Record(accounts, id, {{"version", Value(qint64(++version))}}));
        else
            database.remove(Record(accounts, id));
    }
    const auto changes = table.changesSince(start);
    // No value means the changes since that revision are no longer all known, and a follower has
    // to read the whole table again.
    QCOMPARE(changes.has_value(), followed);
    if (!followed)
        return;
    for (const TableChange &change : *changes) {
        QVERIFY(change.position >= 0);
        // A change without a record before it is an addition. Its position must be the end of the
        // list as it stands at that point of the replay.
        if (!change.before) {
            QCOMPARE(size_t(change.position), replayed.size());
            replayed.push_back(change.after);
            continue;
        }
        // Positions are those at the time of the change, so the changes work only in order.
        // Finding the old record there proves that the replay is still in step.
        QCOMPARE(replayed.at(size_t(change.position)), change.before);
        // With a record after it the change is a replacement in place; without one it is a
        // removal, and later records move up.
        if (change.after)
            replayed[size_t(change.position)] = change.after;
        else
            replayed.erase(replayed.begin() + change.position);
    }
    QCOMPARE(replayed, table.all());
    // Asking from the current revision gives an empty list, which is different from no answer.
    QCOMPARE(table.changesSince(table.revision())->size(), size_t(0));
}

void TestRecordDatabase::changesAreKeptOnlyOnceAskedFor()
{
    RecordDatabase database;
    // The reference stays valid through the puts below, so the table can be followed without
    // fetching it again.
    const RecordTable &table = database.table(accounts);
    database.put(Record(accounts, QStringLiteral("a1")));
    const quint64 before = table.revision();
    database.put(Record(accounts, QStringLiteral("a2")));
    // Nobody asked yet: the table kept nothing since.
    QVERIFY(!table.changesSince(before).has_value());
    const quint64 asked = table.revision();
    database.put(Record(accounts, QStringLiteral("a3")));
    // The question above, though it got no answer, started the log, so the put of a3 is now known.
    QCOMPARE(table.changesSince(asked)->size(), size_t(1));
    // A revision of another table is not one of this one's.
    RecordDatabase other;
    other.put(Record(accounts, QStringLiteral("b1")));
    // Revisions of two tables must not be mistaken for each other, or a follower would replay
    // changes onto the wrong records.
    QVERIFY(!table.changesSince(other.table(accounts).revision()).has_value());
}

void TestRecordDatabase::unknownTableIsCreatedEmptyWithoutMarking()
{
    RecordDatabase database;
    QVERIFY(!database.get(QStringLiteral("loans"), QStringLiteral("x")));
    QVERIFY(database.records(QStringLiteral("orders")).empty());
    // Both reads above left an empty table behind, though nothing was put into either.
    QCOMPARE(database.tableKeys(), (std::vector<QString>{"loans", "orders"}));
    // A table made by reading holds nothing to save, so it is not marked for writing.
    QVERIFY(database.dirty.isEmpty());
}

void TestRecordDatabase::dirtySetKeepsFirstPlace()
{
    DirtySet dirty;
    dirty.mark(QStringLiteral("payments"));
    dirty.mark(RecordDatabase::countersName);
    // Marking payments again neither adds a second entry nor moves it behind the counters.
    dirty.mark(QStringLiteral("payments"));
    dirty.mark(QStringLiteral("accounts"));
    QCOMPARE(dirty.names(), (QStringList{"payments", "_counters", "accounts"}));
    // takeAll hands over the names in order and empties the set in one go.
    QCOMPARE(dirty.takeAll(), (QStringList{"payments", "_counters", "accounts"}));
    QVERIFY(dirty.isEmpty());
}

void TestRecordDatabase::derivedIsMadeOncePerDatabaseAndDroppedWithIt()
{
    {
        RecordDatabase first;
        RecordDatabase second;
        // Making a database creates no derived object; that waits for the first request.
        QCOMPARE(Derived::living, 0);
        ++first.derived<Derived>().reads;
        ++first.derived<Derived>().reads;
        ++first.derived<OtherDerived>().reads;
        // Three requests have made one Derived. OtherDerived is a type of its own and not part of
        // this count.
        QCOMPARE(Derived::living, 1);
        QCOMPARE(first.derived<Derived>().reads, 2);
        QCOMPARE(first.derived<OtherDerived>().reads, 1);
        // The second database starts with its own object at 0, untouched by the reads of the
        // first.
        QCOMPARE(second.derived<Derived>().reads, 0);
        QCOMPARE(Derived::living, 2);
    }
    // The closing brace above destroyed both databases, and their derived objects had to go with
    // them.
    QCOMPARE(Derived::living, 0);
}

void TestRecordDatabase::derivedMovesWithTheTables()
{
    RecordDatabase first;
    first.table(accounts);
    ++first.derived<Derived>().reads;
    RecordDatabase moved(std::move(first));
    QCOMPARE(moved.derived<Derived>().reads, 1);
    // The moved-from database can still be used: it lost its object and makes a fresh one with no
    // reads.
    QCOMPARE(first.derived<Derived>().reads, 0);

    RecordDatabase assigned;
    // Two reads here against one in moved, so the value after the assignment shows which object
    // survived.
    ++assigned.derived<Derived>().reads;
    ++assigned.derived<Derived>().reads;
    assigned = std::move(moved);
    // The object came over with the tables; the assigned database's own one, with 2 reads, is
    // gone.
    QCOMPARE(assigned.derived<Derived>().reads, 1);
    QCOMPARE(moved.derived<Derived>().reads, 0);
    // first, moved and assigned: the one replaced by the assignment is gone.
    QCOMPARE(Derived::living, 3);
}

void TestRecordDatabase::derivedIsMadeOnceWhenAskedFromSeveralThreads()
{
    RecordDatabase database;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that already has its full size, so the
    // slots need no lock.
    std::vector<Derived *> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&database, &seen, i] { seen[i] = &database.derived<Derived>(); });
    // Joining first makes the threads' writes visible here and keeps the captured references valid
    // until they are done.
    for (std::thread &thread : threads)
        thread.join();
    // Every thread must have been given the same object, even if several asked before it existed.
    for (Derived *derived : seen)
        QCOMPARE(derived, &database.derived<Derived>());
}

void TestRecordDatabase::readTableTakesIdApart_data()
{
    QTest::addColumn<QByteArray>("document");
    // Each record as id=value keys in order, records joined by "|".
    QTest::addColumn<QString>("records");
    QTest::newRow("id first") << QByteArray(R"([{"id":"a","x":1,"y":"t"}])") << "a:x,y";
    QTest::newRow("id in the middle") << QByteArray(R"([{"x":1,"id":"a","y":2}])") << "a:x,y";
    // The second id wins, and neither appears among the record's values.
    QTest::newRow("repeated id counts by its last value") << QByteArray(R"([{"id":"a","x":1,"id":"b"}])") << "b:x";
    // A missing id and a null id both become the text "null". The two records therefore share an
    // id, and the second replaces the first, leaving only y.
    QTest::newRow("missing and null id") << QByteArray(R"([{"x":1},{"id":null,"y":2}])") << "null:y";
    QTest::newRow("number id") << QByteArray(R"([{"id":7,"x":1}])") << "7:x";
    QTest::newRow("repeated name keeps first place, last value")
        << QByteArray(R"([{"x":1,"y":2,"x":3}])") << "null:x,y";
    // The new version replaces the whole record: x is gone and not merged with y, while the place
    // before b is kept.
    QTest::newRow("later same id replaces in place")
        << QByteArray(R"([{"id":"a","x":1},{"id":"b"},{"id":"a","y":1}])") << "a:y|b:";
    // Numbers, texts, null and nested arrays are passed over, and the one object among them is
    // still read.
    QTest::newRow("other elements skipped") << QByteArray(R"([1,"s",{"id":"a"},null,[2]])") << "a:";
}

void TestRecordDatabase::readTableTakesIdApart()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, records);
    const auto table = readRecordTable(document, QStringLiteral("t"));
    QVERIFY(table);
    QStringList seen;
    for (const RecordPtr &record : table->all()) {
        QStringList keys;
        for (const auto &[key, value] : record->values)
            keys << key;
        QCOMPARE(record->table, QStringLiteral("t"));
        // The id is joined to the names of the remaining values, so an id left among them would
        // show up as a key.
        seen << record->id + u':' + keys.join(u',');
    }
    QCOMPARE(seen.join(u'|'), records);
    // The joined text shows names only, so the row about the last value needs this check of its
    // own: x must be 3 and not 1.
    if (QTest::currentDataTag() == QByteArray("repeated name keeps first place, last value"))
        QCOMPARE(table->all().front()->values.value(QStringLiteral("x")), Value(qint64(3)));
}

QTEST_GUILESS_MAIN(TestRecordDatabase)
#include "tst_record_database.moc"
