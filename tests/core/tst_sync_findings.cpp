// The check after a sync run, over a definition that is not the shop's:
// it knows tables, numbered tables and reference fields only through the
// definition.
#include "core/record_database.h"
#include "core/sync_findings.h"

#include <QTest>

using namespace kestrum;

namespace {

// A field with its key as its label and everything else, the type included, left at the
// FieldDefinition defaults.
FieldDefinition plain(const QString &key)
{
    FieldDefinition field;
    field.key = key;
    field.label = key;
    return field;
}

// The second argument is the key of the table referred to and has to match a TableDefinition key
// in orderBook().
FieldDefinition reference(const QString &key, const QString &table)
{
    FieldDefinition field = plain(key);
    field.type = FieldType::ref;
    field.refTable = table;
    return field;
}

// Suppliers; orders numbered "ORD-" from a supplier; lines of an order
// (numbered too) naming a product of a supplier through two references.
const AppDefinition &orderBook()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // good across all tests. It is const, so no test can change it for another.
    static const AppDefinition definition = [] {
        AppDefinition made;
        TableDefinition suppliers;
        suppliers.key = QStringLiteral("suppliers");
        // Suppliers get no number prefix, so the definition holds one table without numbers beside
        // two with them.
        suppliers.fields = {plain(QStringLiteral("name"))};
        TableDefinition orders;
        orders.key = QStringLiteral("orders");
        orders.numberPrefix = QStringLiteral("ORD-");
        orders.fields = {reference(QStringLiteral("supplier"), QStringLiteral("suppliers"))};
        TableDefinition lines;
        lines.key = QStringLiteral("lines");
        lines.numberPrefix = QStringLiteral("L-");
        // "order" is both the parent field and a reference, while "maker" below is a reference
        // only. The parent field has to name one of the table's own fields.
        lines.parentFieldKey = QStringLiteral("order");
        lines.fields = {reference(QStringLiteral("order"), QStringLiteral("orders")),
                        reference(QStringLiteral("maker"), QStringLiteral("suppliers"))};
        made.tables = {std::move(suppliers), std::move(orders), std::move(lines)};
        return made;
    }();
    return definition;
}

// Returns the pointer from the database, which lets a test hold on to a record after removing it.
RecordPtr put(RecordDatabase &database, const QString &table, const QString &id, ValueMap values)
{
    return database.put(Record(table, id, std::move(values)));
}

// Fills in the touched tables only. Tests that need pulled deletions or kept records add them to
// the returned trace.
SyncRunTrace touching(std::initializer_list<QString> tables)
{
    SyncRunTrace trace;
    for (const QString &table : tables)
        trace.touchedTables.insert(table);
    return trace;
}

} // namespace

class TestSyncFindings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbersHeldTwiceAreFoundInTouchedTablesOnly()
    {
        RecordDatabase database;
        put(database, "suppliers", "s1", {{"name", Value("North")}});
        // o1, o3 and o6 share one number, and o2 and o5 another, interleaved so that equal numbers
        // are not neighbours. o4 and o7 both have an empty number, which counts as no number and
        // not as a shared one.
        const std::pair<const char *, const char *> orders[] = {{"o1", "ORD-0001"}, {"o2", "ORD-0002"},
                                                                {"o3", "ORD-0001"}, {"o4", ""},
                                                                {"o5", "ORD-0002"}, {"o6", "ORD-0001"},
                                                                {"o7", ""}};
        for (const auto &[id, number] : orders)
            put(database, "orders", id, {{"supplier", Value("s1")}, {"number", Value(number)}});
        put(database, "lines", "l1", {{"order", Value("o1")}, {"number", Value("L-0001")}});
        put(database, "lines", "l2", {{"order", Value("o2")}, {"number", Value("L-0001")}});

        // The last argument holds the findings of an earlier run, none here. The two lines share
        // L-0001 as well, but only orders is touched, so two findings are expected and not three.
        const std::vector<SyncFinding> found = findSyncFindings(orderBook(), database, touching({"orders"}), {});
        QCOMPARE(found.size(), size_t(2));
        QCOMPARE(found[0].kind, SyncFinding::Kind::sharedNumber);
        QCOMPARE(found[0].number, QStringLiteral("ORD-0001"));
        // One finding lists all holders of a number, in the order they were put, rather than one
        // finding for each pair.
        QCOMPARE(found[0].recordIds, (QStringList{"o1", "o3", "o6"}));
        QCOMPARE(found[1].number, QStringLiteral("ORD-0002"));
        QCOMPARE(found[1].recordIds, (QStringList{"o2", "o5"}));
        // The lines' shared number is found once a run touches them.
        QCOMPARE(findSyncFindings(orderBook(), database, touching({"lines"}), {}).size(), size_t(1));
    }

    void referencesToMissingRecordsAreFoundFromEitherEnd_data()
    {
        QTest::addColumn<QString>("touched");
        QTest::addColumn<bool>("pulledDeletion");
        // The two rows reach the same broken reference from opposite ends. In the first, lines is
        // touched and its references are looked up; in the second, lines is not touched and only
        // the pulled deletion of s2 leads to the line that names it.
        QTest::newRow("the referring table, the record deleted here") << "lines" << false;
        QTest::newRow("the referred table, by a pulled deletion") << "suppliers" << true;
    }
    void referencesToMissingRecordsAreFoundFromEitherEnd()
    {
        QFETCH(QString, touched);
        QFETCH(bool, pulledDeletion);
        RecordDatabase database;
        put(database, "suppliers", "s1", {{"name", Value("North")}});
        // Kept in a variable because the trace needs the whole record after it has left the
        // database.
        const RecordPtr gone = put(database, "suppliers", "s2", {{"name", Value("South")}});
        put(database, "orders", "o1", {{"supplier", Value("s1")}, {"number", Value("ORD-0001")}});
        put(database, "lines", "l1", {{"order", Value("o1")}, {"maker", Value("s2")}, {"number", Value("L-0001")}});
        // An empty maker is no reference, so l2 gives no finding. All other references lead to
        // records that exist, which leaves l1 to s2 as the only broken one.
        put(database, "lines", "l2", {{"order", Value("o1")}, {"maker", Value("")}, {"number", Value("L-0002")}});
        database.remove(*gone);
        SyncRunTrace trace = touching({touched});
        if (pulledDeletion)
            trace.pulledDeletions.push_back(gone);

        const std::vector<SyncFinding> found = findSyncFindings(orderBook(), database, trace, {});
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].kind, SyncFinding::Kind::missingReference);
        QCOMPARE(found[0].table, QStringLiteral("lines"));
        QCOMPARE(found[0].recordIds, QStringList{"l1"});
        QCOMPARE(found[0].field, QStringLiteral("maker"));
        QCOMPARE(found[0].otherTable, QStringLiteral("suppliers"));
        QCOMPARE(found[0].otherIds, QStringList{"s2"});
        // Only a deletion that came with the run counts as made elsewhere; the same gap caused by
        // a local removal is reported without the flag.
        QCOMPARE(found[0].deletedElsewhere, pulledDeletion);

        // Found again by a later run that touches something else, still
        // told as deleted elsewhere; gone once the reference is mended.
        const std::vector<SyncFinding> again = findSyncFindings(orderBook(), database, touching({"orders"}), found);
        QCOMPARE(again, found);
        put(database, "lines", "l1", {{"order", Value("o1")}, {"maker", Value("s1")}, {"number", Value("L-0001")}});
        // A finding that no longer holds comes back as an empty optional.
        QVERIFY(!currentFinding(orderBook(), database, found[0]));
        QVERIFY(findSyncFindings(orderBook(), database, touching({"orders"}), found).empty());
    }

    void keptRecordIsFoundWithWhatWentWithTheDeletion()
    {
        RecordDatabase database;
        put(database, "suppliers", "s1", {{"name", Value("North")}});
        put(database, "orders", "o1", {{"supplier", Value("s1")}, {"number", Value("ORD-0001")}});
        put(database, "orders", "o2", {{"supplier", Value("s1")}, {"number", Value("ORD-0002")}});
        std::vector<RecordPtr> deleted;
        // These lines are built on their own and never put in the database, just as a pulled
        // deletion leaves them: known to the trace, gone from the tables.
        for (const char *id : {"l1", "l2", "l3"})
            deleted.push_back(std::make_shared<Record>(QStringLiteral("lines"), QString::fromLatin1(id),
                                                       ValueMap{{"order", Value("o1")}}));
        // Another order's line went too; it says nothing of o1.
        deleted.push_back(std::make_shared<Record>(QStringLiteral("lines"), QStringLiteral("l9"),
                                                   ValueMap{{"order", Value("o2")}}));
        SyncRunTrace trace = touching({"lines"});
        trace.pulledDeletions = deleted;
        // Three kept records give two findings: o1 with its three deleted lines, and s1 with
        // nothing deleted along. "gone" is not in the database, so there is nothing to report
        // about it.
        trace.keptOverDeletion = {{"orders", "o1"}, {"suppliers", "s1"}, {"orders", "gone"}};

        const std::vector<SyncFinding> found = findSyncFindings(orderBook(), database, trace, {});
        QCOMPARE(found.size(), size_t(2));
        QCOMPARE(found[0].kind, SyncFinding::Kind::keptOverDeletion);
        QCOMPARE(found[0].table, QStringLiteral("orders"));
        QCOMPARE(found[0].recordIds, QStringList{"o1"});
        QCOMPARE(found[0].otherTable, QStringLiteral("lines"));
        // l9 was deleted in the same run but its order is o2, so it is left out here.
        QCOMPARE(found[0].otherIds, (QStringList{"l1", "l2", "l3"}));
        // Kept with nothing deleted along: told once, not found again.
        QCOMPARE(found[1].table, QStringLiteral("suppliers"));
        QVERIFY(found[1].otherTable.isEmpty());

        // Only the o1 finding is carried on. The one for s1 names no missing records that could be
        // checked again, so it is dropped although suppliers is touched.
        const std::vector<SyncFinding> again = findSyncFindings(orderBook(), database, touching({"suppliers"}), found);
        QCOMPARE(again, std::vector<SyncFinding>{found[0]});
        // One line put back: the rest are still missing; all back, it is
        // mended.
        put(database, "lines", "l2", {{"order", Value("o1")}, {"number", Value("L-0002")}});
        // The result lists what is still missing: with l2 back, l1, l2, l3 shrinks to l1, l3.
        const std::optional<SyncFinding> narrowed = currentFinding(orderBook(), database, found[0]);
        QVERIFY(narrowed);
        QCOMPARE(narrowed->otherIds, (QStringList{"l1", "l3"}));
        put(database, "lines", "l1", {{"order", Value("o1")}, {"number", Value("L-0001")}});
        put(database, "lines", "l3", {{"order", Value("o1")}, {"number", Value("L-0003")}});
        // The earlier finding still lists all three lines, so it goes away because the database is
        // looked at again and not because the list was emptied.
        QVERIFY(findSyncFindings(orderBook(), database, touching({"suppliers"}), again).empty());
    }
};

QTEST_GUILESS_MAIN(TestSyncFindings)
#include "tst_sync_findings.moc"
