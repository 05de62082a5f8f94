// Turning an import table into records: column pairing by label and key,
// defaults, conversion by field type, skipped rows, numbering and the one
// persist at the end.
#include "core/file_store.h"
#include "core/record_store.h"
#include "core/store_error.h"
#include "exchange/import/import_reader.h"
#include "exchange/import/import_rows.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace kestrum;

namespace {

// The first row given becomes the header row and the rest are data rows, so a test writes its file
// as plain nested lists without reading one from disk.
ImportTable table(ImportRows rows)
{
    return ImportReader::buildTable(std::move(rows));
}

const TableDefinition &tableOf(RecordStore &store, const char *key)
{
    return store.appDefinition().table(QString::fromLatin1(key));
}

// Puts a record straight into the database under a fresh id, going round the import and its
// pairing and conversion. Nothing here writes to disk; a test that needs the record in a file has
// to call persist() itself. The returned pointer gives access to the id that references are
// compared with.
RecordPtr putRecord(RecordStore &store, const QString &tableKey, ValueMap values)
{
    Record record(tableKey, store.database().newId(), std::move(values));
    return store.database().put(record);
}

} // namespace

// Each test that imports builds its own TempStore, so records and counters never carry over from
// one test to the next. The usual path is to put the records that references need, run
// importRows() through awaitTask(), then check both the ImportResult and what the database or the
// written files hold.
class TestImportRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsColumnsByLabelAndKey();
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row it added, so the two names must stay in step.
    void convertsCellsByType_data();
    void convertsCellsByType();
    void numbersKeepTheImportsOwnRuleInEveryLanguage_data();
    void numbersKeepTheImportsOwnRuleInEveryLanguage();
    void pairsReferencesByTitle();
    void skipsRowsWithoutARequiredValue();
    void numbersOnlyStoredRowsInFileOrder();
    void persistsOnceEvenWhenEveryRowSkips();
    void importsManyRowsAgainstAnIndexOfTitles();
    void failedPersistTakesTheImportBackAndARetryStoresEachRowOnce();
};

void TestImportRows::pairsColumnsByLabelAndKey()
{
    // The expected positions below follow the order of this table's fields: name, phone, address
    // and then the field labelled "Regular customer".
    const TableDefinition &customers = testDefinition().tables[0];
    // Label "Name", key "phone", an unknown column, and "Regular customer"
    // written in another case with symbols.
    const std::vector<std::optional<QString>> columns
        = pairColumns(customers, ImportReader::headerKeys({"Customer ID", "NAME", "phone", "regular-customer!", "Name"}));
    // The result has one entry per field, not per column, so the unknown "Customer ID" leaves no
    // trace in it.
    QCOMPARE(columns.size(), customers.fields.size());
    QCOMPARE(columns[0], std::optional<QString>("name")); // the first matching column
    QCOMPARE(columns[1], std::optional<QString>("phone"));
    QCOMPARE(columns[2], std::nullopt); // address
    // What comes back is the reduced form of the header, "regular-customer!" without case and
    // symbols, and not the field's own key, which is "vip".
    QCOMPARE(columns[3], std::optional<QString>("regularcustomer"));
}

void TestImportRows::convertsCellsByType_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected"); // an invalid QVariant: the default stays
    // Parentheses mean a negative amount and the comma is only grouping, so "(1,200)" becomes
    // -1200.
    QTest::newRow("money in parentheses") << "Installment price (total)" << "(1,200)" << "total" << QVariant(-1200.0);
    // Text without a number gives the integer 0, while a number that was read arrives as a double.
    // The type of the expected QVariant is therefore part of the expectation.
    QTest::newRow("number that is not one") << "count" << "abc" << "count" << QVariant(qint64(0));
    QTest::newRow("number with grouping") << "count" << "1,500" << "count" << QVariant(1500.0);
    // The day comes first: 05/03/2024 is 5 March and not 3 May.
    QTest::newRow("date day first") << "Sale date" << "05/03/2024" << "start" << QVariant("2024-03-05");
    // 31 February cannot be read as a date, so the field keeps its default, which is the day the
    // test's fixed clock shows.
    QTest::newRow("date that does not exist") << "Sale date" << "31/02/2024" << "start" << QVariant("2024-06-01");
    QTest::newRow("workbook serial is no date") << "start" << "45000" << "start" << QVariant("2024-06-01");
    QTest::newRow("choice not checked") << "Frequency" << "Fortnightly" << "frequency" << QVariant("Fortnightly");
    // A cell of nothing but spaces counts as empty and does not overwrite the default.
    QTest::newRow("empty cell keeps default") << "Frequency" << "  " << "frequency" << QVariant("Monthly");
    QTest::newRow("text trimmed") << "agent" << "  Imran  " << "agent" << QVariant("Imran");
}

void TestImportRows::convertsCellsByType()
{
    QFETCH(QString, header);
    QFETCH(QString, cell);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    // The default of "start" is today's date, so the clock has to stand at 2024-06-01 for the rows
    // that expect the default to hold on any day.
    const FixedClock clock(QDate(2024, 6, 1));
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    // An account requires a customer. Without this record the reference would pair with nothing,
    // the row would be skipped and no account would be created.
    const RecordPtr customer = putRecord(store, "customers", {{QStringLiteral("name"), Value("Ayesha")}});

    ImportRows rows{{"Customer", "Item sold", "Installment price (total)", header},
                    {"Ayesha", "Fridge", "1000", cell}};
    // When the column under test is the price itself, the fixed price column has to go: the first
    // matching column wins, so "1000" would be taken instead of the cell under test.
    if (header == QLatin1String("Installment price (total)"))
        rows = {{"Customer", "Item sold", header}, {"Ayesha", "Fridge", cell}};
    const ImportResult result = awaitTask(importRows(store, tableOf(store, "accounts"), table(rows)));
    QCOMPARE(result.created, 1);
    const RecordPtr account = store.database().records("accounts").front();
    const Value value = account->value(field);
    // The type of the expected value picks the check. Numbers are checked for their stored kind as
    // well as their amount, since comparing the amount alone would not tell an integer 0 from a
    // double 0.0.
    switch (expected.typeId()) {
    case QMetaType::Double:
        QVERIFY(value.isDouble());
        QCOMPARE(value.toDouble(), expected.toDouble());
        break;
    case QMetaType::LongLong:
        QVERIFY(value.isInteger());
        QCOMPARE(value.toInteger(), expected.toLongLong());
        break;
    default:
        QCOMPARE(value.textForm(), expected.toString());
    }
}

void TestImportRows::numbersKeepTheImportsOwnRuleInEveryLanguage_data()
{
    // Files are read by the import's rule whatever the interface speaks:
    // every character but 0-9 . , + - goes, and a lone "." is the decimal
    // mark. (What a person types into a form is read otherwise.)
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QVariant>("expected");
    for (const char *language : {"en", "de", "ar"}) {
        const QString code = QString::fromLatin1(language);
        // The language goes into the row's name, as in "de grouped", so that a failure shows which
        // language it came from.
        const auto row = [&](const char *name, const QString &cell, const QVariant &expected) {
            QTest::newRow(qPrintable(code + u' ' + QLatin1String(name))) << code << cell << expected;
        };
        row("grouped", QStringLiteral("Rs 1,500"), QVariant(1500.0));
        // With both marks present the last one is the decimal mark: the point in "12.500,50" only
        // groups, which gives 12500.5.
        row("point groups", QStringLiteral("12.500,50"), QVariant(12500.5));
        // A single point is never taken for grouping, so this is 18 and not 18000, even under
        // German.
        row("lone point", QStringLiteral("18.000"), QVariant(18.0));
        // Only the letter is dropped and the digits close up: "1e3" becomes "13", not 1000.
        row("exponent letter dropped", QStringLiteral("1e3"), QVariant(13.0));
        // The escape takes exactly four hex digits, so the text is 150, the Arabic decimal mark,
        // then 50. Once the mark is dropped the digits join to 15050.
        row("Arabic decimal mark dropped", QString::fromUtf16(u"150\u066B50"), QVariant(15050.0));
        // These digits lie outside 0-9, so nothing is left to read and the result is the integer
        // 0, as for any text without a number.
        row("Arabic-Indic digits are no number", QString::fromUtf16(u"\u0661\u0665\u0660\u0660"), QVariant(qint64(0)));
    }
}

void TestImportRows::numbersKeepTheImportsOwnRuleInEveryLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, cell);
    QFETCH(QVariant, expected);
    TranslationsAccess::setTable(language, {});
    // A failing QCOMPARE or QVERIFY returns from the function at once, so the reset hangs on a
    // scope guard. Otherwise the language set here would leak into the tests that follow.
    const auto english = qScopeGuard([] { TranslationsAccess::reset(); });
    const FixedClock clock(QDate(2024, 6, 1));
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    putRecord(store, "customers", {{QStringLiteral("name"), Value("Ayesha")}});
    const ImportResult result = awaitTask(importRows(
        store, tableOf(store, "accounts"), table({{"Customer", "Item sold", "Installment price (total)"}, {"Ayesha", "Fridge", cell}})));
    QCOMPARE(result.created, 1);
    const Value value = store.database().records("accounts").front()->value(QStringLiteral("total"));
    if (expected.typeId() == QMetaType::Double) {
        QVERIFY(value.isDouble());
        QCOMPARE(value.toDouble(), expected.toDouble());
    } else {
        QVERIFY(value.isInteger());
        QCOMPARE(value.toInteger(), expected.toLongLong());
    }
}

void TestImportRows::pairsReferencesByTitle()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    // The two titles differ only in case, so both match the cell "ayesha khan"; the one stored
    // first has to win.
    const RecordPtr first = putRecord(store, "customers", {{QStringLiteral("name"), Value("Ayesha Khan")}});
    putRecord(store, "customers", {{QStringLiteral("name"), Value("AYESHA KHAN")}});

    const ImportResult result = awaitTask(importRows(
        store, tableOf(store, "accounts"),
        table({{"customer", "item", "total", "Notes"}, {"ayesha khan", "TV", "100", "x"}, {"Nobody", "TV", "100", "y"}})));
    // The second row names no customer, and the customer is required.
    QCOMPARE(result.created, 1);
    QCOMPARE(result.messages, QStringList{"Skipped a row with a missing required value."});
    // The account stores the customer's id, not the text of the cell.
    QCOMPARE(recordText(*store.database().records("accounts").front(), "customer"), first->id);
}

void TestImportRows::skipsRowsWithoutARequiredValue()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    const ImportResult result = awaitTask(importRows(
        store, tableOf(store, "customers"),
        table({{"Name", "Phone", "Regular customer"}, {"", "1", "Y"}, {"Bilal", "2", "No"}, {" ", "3", "yes"},
               {"Sara", "", "maybe"}, {"Zara", "", "TRUE"}})));
    QCOMPARE(result.created, 3);
    // Each skipped row adds its own message, even when the wording is the same. Here those are the
    // rows whose names are "" and " ".
    QCOMPARE(result.messages, (QStringList{"Skipped a row with a missing required value.",
                                           "Skipped a row with a missing required value."}));
    const std::vector<RecordPtr> customers = store.database().records("customers");
    QCOMPARE(customers.size(), size_t(3));
    // The stored customers are Bilal, Sara and Zara in file order. "No" and the unknown word
    // "maybe" both give false, while "TRUE" gives true whatever its case.
    QCOMPARE(customers[0]->value("vip").toBool(), false);
    QCOMPARE(customers[1]->value("vip").toBool(), false);
    QCOMPARE(customers[2]->value("vip").toBool(), true);
    // Written to disk by the persist at the end.
    QVERIFY(temp.readFile("customers.json").value_or(QByteArray()).contains("Zara"));
}

void TestImportRows::numbersOnlyStoredRowsInFileOrder()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    putRecord(store, "customers", {{QStringLiteral("name"), Value("Ayesha")}});
    // The counter holds the last number given out, so the first stored row gets 8.
    store.database().setCounter("accounts", 7);
    const ImportResult result = awaitTask(importRows(
        store, tableOf(store, "accounts"),
        table({{"Customer", "Item", "Total"}, {"Ayesha", "A", "1"}, {"Ayesha", "", "1"}, {"Ayesha", "B", "1"},
               {"Ayesha", "C", "1"}})));
    QCOMPARE(result.created, 3);
    // Item and number are joined so that one comparison covers both order and numbering. The row
    // without an item is skipped and uses up no number, which is why B follows A directly with 9.
    QStringList numbers;
    for (const RecordPtr &account : store.database().records("accounts"))
        numbers << recordText(*account, "item") + "=" + recordText(*account, "number");
    QCOMPARE(numbers, (QStringList{"A=ACC-0008", "B=ACC-0009", "C=ACC-0010"}));
    QVERIFY(temp.readFile("counters.json").value_or(QByteArray()).contains("10"));
}

void TestImportRows::persistsOnceEvenWhenEveryRowSkips()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    QSignalSpy changed(&store, &RecordStore::changed);
    // The table has no name column at all, so both rows lack the required value.
    const ImportResult result
        = awaitTask(importRows(store, tableOf(store, "customers"), table({{"Phone"}, {"1"}, {"2"}})));
    QCOMPARE(result.created, 0);
    QCOMPARE(result.messages.size(), 2);
    // One signal for the whole import: neither one per row nor none because nothing was stored.
    QCOMPARE(changed.count(), 1);
}

// A large import: 4,000 payments against 400 accounts, each paired through
// the index of titles (the benchmark runs the full 200,000 rows).
void TestImportRows::importsManyRowsAgainstAnIndexOfTitles()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    // An account's title is its number, which is set by hand here because these records do not
    // pass through the import that would assign it.
    for (int i = 1; i <= 400; ++i)
        putRecord(store, "accounts", {{QStringLiteral("number"), Value(QStringLiteral("ACC-%1").arg(i, 4, 10, QLatin1Char('0')))}});
    ImportRows rows{{"Account", "Amount", "Date"}};
    // The references are written in lower case and run through the accounts in turn, so each of
    // the 400 accounts gets 10 payments.
    for (int i = 0; i < 4000; ++i)
        rows.push_back({QStringLiteral("acc-%1").arg(i % 400 + 1, 4, 10, QLatin1Char('0')), "500", "2024-01-15"});
    const ImportResult result = awaitTask(importRows(store, tableOf(store, "payments"), table(rows)));
    QCOMPARE(result.created, 4000);
    const std::vector<RecordPtr> payments = store.database().records("payments");
    const std::vector<RecordPtr> accounts = store.database().records("accounts");
    // For index 401 the loop wrote 401 % 400 + 1 = 2, that is "acc-0002", the second account put.
    QCOMPARE(recordText(*payments[401], "account"), accounts[1]->id);
    QCOMPARE(recordText(*payments.back(), "number"), QStringLiteral("RCPT-4000"));
}

// The import ends with the persist's failure, which the import action shows;
// nothing of it stays in memory or is written later, and importing the same
// file again once it can be written stores every row once.
void TestImportRows::failedPersistTakesTheImportBackAndARetryStoresEachRowOnce()
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    awaitTask(store.load());
    putRecord(store, "customers", {{"name", Value("Chanda")}});
    // Chanda is on disk before the failure, which lets the test tell records that were there
    // already from those the failed import added.
    awaitTask(store.persist());
    // The spy starts after the setup so that it counts only signals from the import that fails.
    QSignalSpy changed(&store, &RecordStore::changed);
    std::exception_ptr failure;
    {
        // Writes fail only while this object lives. The inner block ends it, so the later persist
        // and the retry can write again.
        FailingWrites failing;
        // Here runTask() hands back the exception instead of the result, and a null pointer would
        // mean that the import had succeeded.
        failure = runTask(importRows(store, tableOf(store, "customers"), table({{"Name"}, {"Ayesha"}, {"Bilal"}})));
    }
    QVERIFY(failure);
    QVERIFY2(messageOf(failure).startsWith("Your changes could not be saved"), qPrintable(messageOf(failure)));
    QCOMPARE(store.database().records("customers").size(), size_t(1));
    // The screens that may have drawn the rows draw the store again.
    QCOMPARE(changed.count(), 1);
    // A further persist would write any row still waiting in memory, so this shows that the failed
    // rows are gone and not merely unsaved.
    awaitTask(store.persist());
    QVERIFY(!temp.readFile("customers.json").value_or(QByteArray()).contains("Bilal"));

    const ImportResult retried
        = awaitTask(importRows(store, tableOf(store, "customers"), table({{"Name"}, {"Ayesha"}, {"Bilal"}})));
    QCOMPARE(retried.created, 2);
    // Chanda plus the two rows of the retry. Had the first attempt left its rows behind, there
    // would be five.
    QCOMPARE(store.database().records("customers").size(), size_t(3));
    const QByteArray written = temp.readFile("customers.json").value_or(QByteArray());
    QCOMPARE(written.count("Bilal"), 1);
}

// A core application is enough here because nothing is drawn. The moc file has to be included
// below since the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestImportRows)
#include "tst_import_rows.moc"
