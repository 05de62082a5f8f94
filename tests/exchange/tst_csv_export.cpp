// CSV export of tables and reports: the table's columns and cell forms,
// the file-name rule, the bytes handed to the save dialog, a cancelled
// and a failed save, and a file read back by a real CSV reader.
#include "exchange/csv/csv_export.h"
#include "exchange/csv/csv_writer.h"
#include "exchange/csv/table_csv.h"
#include "exchange/files/file_dialogs.h"
#include "support/fake_file_dialogs.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace kestrum;

namespace {

// The shop's tables with two computed values on accounts: a whole number
// and a date.
AppDefinition exportDefinition()
{
    // The schema comes from makeTestDefinition; only the computed values of one table are set
    // here, so the other tables keep exactly what that helper gives them.
    AppDefinition definition = makeTestDefinition();
    // The index must point at the table whose key is "accounts": later tests look it up by that
    // key and expect the two computed columns there. If the helper's table order changes, this
    // index has to follow.
    TableDefinition &accounts = definition.tables[1];
    ComputedValue paidCount;
    paidCount.label = QStringLiteral("Installments paid");
    // An integer value, not a double, so the cell reads "3"; Value(3.0) would be written as "3.0"
    // and break the expected rows.
    paidCount.compute = [](const Record &, RecordDatabase &) { return Value(3); };
    ComputedValue nextDue;
    nextDue.label = QStringLiteral("Next due");
    // A real date value, which the export writes as 2025-03-05. The ordinary date field "Sale
    // date" goes out in display form instead, such as 05 Jan 2025, so the two date paths are
    // tested side by side.
    nextDue.compute = [](const Record &, RecordDatabase &) { return Value(localMidnight(QDate(2025, 3, 5))); };
    // The order in this list is the column order: "Installments paid" comes before "Next due", and
    // both stand after the table's own fields.
    accounts.computedValues = {paidCount, nextDue};
    return definition;
}

// Gives empty bytes when the file can't be opened, so a file that was never written shows up as a
// failed comparison in the caller. An existing but empty file looks the same.
QByteArray readFile(const QString &path)
{
    // The file is opened without the text flag, so line ends are compared as the bytes on disk and
    // not translated by the platform.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data feeds rows to the slot of
// the same name without that ending. The tests move from the file name, through the text built for
// a table, to the bytes saved by way of a fake dialog. Each test that needs records makes its own
// TempStore, so no records pass from one test to the next.
class CsvExportTest : public QObject {
    Q_OBJECT

private:
    // Built once with the test object and shared by its tests, which only read it. A test that
    // needs other computed values makes a definition of its own.
    AppDefinition m_definition = exportDefinition();

private Q_SLOTS:
    // Runs before each test and each data row. The translation table is shared by the whole
    // process, so an "ur" table set by one test would otherwise change the cells another test
    // expects.
    void init() { TranslationsAccess::reset(); }
    void cleanup() { TranslationsAccess::reset(); }

    void reportFileNameFollowsTheTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << QStringLiteral("Account balances") << QStringLiteral("account-balances.csv");
        QTest::newRow("three words") << QStringLiteral("Overdue by age") << QStringLiteral("overdue-by-age.csv");
        QTest::newRow("digits kept") << QStringLiteral("Top 10 agents 2025") << QStringLiteral("top-10-agents-2025.csv");
        // Each run of characters that are neither letters a to z nor digits becomes one dash: " &
        // " gives one, " (" gives one, and the closing bracket gives the dash before ".csv".
        QTest::newRow("run of punctuation is one dash") << QStringLiteral("Profit & loss (net)")
                                                        << QStringLiteral("profit-loss-net-.csv");
        // Accented letters are not kept or reduced to their base letter. In "Café crème" the é and
        // the space after it form one run, and è forms another, hence "caf-cr-me".
        QTest::newRow("accented letters") << QStringLiteral("Café crème") << QStringLiteral("caf-cr-me.csv");
        QTest::newRow("trailing characters leave a dash") << QStringLiteral("Agents!") << QStringLiteral("agents-.csv");
        // A dash at the start is kept just as one at the end is; the rule trims neither side.
        QTest::newRow("leading space") << QStringLiteral(" Monthly") << QStringLiteral("-monthly.csv");
    }

    void reportFileNameFollowsTheTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(reportCsvFileName(title), expected);
    }

    void tableWithoutRecordsIsMarkAndHeaderOnly()
    {
        // No record is put into this store, so the result shows the smallest file: the byte order
        // mark, the headings and one line feed.
        TempStore temp(m_definition);
        const TableDefinition &customers = m_definition.table(QStringLiteral("customers"));
        QCOMPARE(tableCsv(temp.store(), customers),
                 QStringLiteral("\uFEFFName,Phone,Address,Regular customer,Notes\n"));
    }

    void numberedTableStartsWithNumberAndEndsWithComputedValues()
    {
        const TableDefinition &accounts = m_definition.table(QStringLiteral("accounts"));
        // Customers has no "Number" heading while accounts starts with one, so every later test
        // that counts columns in accounts must count the number as column 0.
        QCOMPARE(tableCsvHeaders(accounts),
                 QStringList({QStringLiteral("Number"), QStringLiteral("Customer"), QStringLiteral("Item sold"),
                              QStringLiteral("Installment price (total)"), QStringLiteral("Number of installments"),
                              QStringLiteral("Frequency"), QStringLiteral("Sale date"),
                              QStringLiteral("Recovery agent"), QStringLiteral("Status"), QStringLiteral("Notes"),
                              QStringLiteral("Installments paid"), QStringLiteral("Next due")}));
    }

    void recordRowsWriteNumbersDisplayTextsAndStoredDates()
    {
        TempStore temp(m_definition);
        RecordDatabase &data = temp.database();
        // Choices and toggles are written in the user's language.
        TranslationsAccess::setTable(QStringLiteral("ur"),
                                     {{QStringLiteral("Monthly"), QStringLiteral("ماہانہ")},
                                      {QStringLiteral("Yes"), QStringLiteral("ہاں")}});
        // Each member tests one rule: the comma forces quotes, the leading plus of a text that is
        // no number gets an apostrophe, the line feed is kept inside quotes, and the toggle
        // becomes the translated "Yes". The notes are left out and give an empty last cell.
        data.put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                        {{QStringLiteral("name"), Value("Ali, Khan")},
                         {QStringLiteral("phone"), Value("+92 300 1234567")},
                         {QStringLiteral("address"), Value("House 4\nStreet 9")},
                         {QStringLiteral("vip"), Value(true)}}));
        // The customer member holds the id "c1", and the cell must show that customer's name
        // instead. The count, agent and notes are left out on purpose, to show what a missing
        // number and a missing text become.
        data.put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                        {{QStringLiteral("number"), Value("ACC-0001")},
                         {QStringLiteral("customer"), Value("c1")},
                         {QStringLiteral("item"), Value("=Fridge")},
                         {QStringLiteral("total"), Value(14000)},
                         {QStringLiteral("frequency"), Value("Monthly")},
                         {QStringLiteral("start"), Value("2025-01-05")},
                         {QStringLiteral("status"), Value("Active")}}));

        // This split knows nothing of CSV quoting. The line feed inside the address therefore cuts
        // the single customer record into items 1 and 2, which are checked separately below.
        const QStringList customerLines =
            tableCsv(temp.store(), m_definition.table(QStringLiteral("customers"))).split(QLatin1Char('\n'));
        QCOMPARE(customerLines.at(1),
                 QStringLiteral("\"Ali, Khan\",'+92 300 1234567,\"House 4"));
        // The comma at the end is followed by the empty notes cell.
        QCOMPARE(customerLines.at(2), QStringLiteral("Street 9\",ہاں,"));

        // No account cell holds a line feed, so here one item is one record. "Active" has no entry
        // in the translation table and stays as it is.
        const QStringList accountLines =
            tableCsv(temp.store(), m_definition.table(QStringLiteral("accounts"))).split(QLatin1Char('\n'));
        // A money field holding 14000 is 14000.0, a missing number 0.0; the
        // date field in display form, the computed date in stored form.
        QCOMPARE(accountLines.at(1), QStringLiteral("ACC-0001,\"Ali, Khan\",'=Fridge,14000.0,0.0,ماہانہ,05 Jan 2025,,"
                                                    "Active,,3,2025-03-05"));
        QCOMPARE(accountLines.size(), 3); // header, one row, the empty rest after the last line feed
    }

    // Records whose members stand in different orders or are missing,
    // texts kept as Latin-1 and as UTF-16, values of other kinds where a
    // text is expected, and references repeated or to nothing: every cell
    // is the one the general writer makes of the store's text for it.
    void everyCellIsTheStoresTextOfItWrittenAlone()
    {
        // The expected file is built here cell by cell from the store's own texts and compared
        // with the export as a whole, so a shortcut in the export must not change a single
        // character.
        TempStore temp(m_definition);
        RecordDatabase &data = temp.database();
        // Only "Monthly" has a translation, so the frequency column holds both translated and
        // untranslated choices.
        TranslationsAccess::setTable(QStringLiteral("ur"), {{QStringLiteral("Monthly"), QStringLiteral("ماہانہ")}});
        data.put(Record(QStringLiteral("customers"), QStringLiteral("c1"), {{QStringLiteral("name"), Value("Ali, Khan")}}));
        // Accented letters that fit in Latin-1, together with quotes that have to be doubled.
        data.put(Record(QStringLiteral("customers"), QStringLiteral("c2"),
                        {{QStringLiteral("name"), Value("Zoë \"Z\" Ångström")}}));
        // Both the id and the name lie outside Latin-1, so the reference lookup is tested with
        // such keys too.
        data.put(Record(QStringLiteral("customers"), QStringLiteral("علی"), {{QStringLiteral("name"), Value("علی رضا")}}));
        data.put(Record(QStringLiteral("customers"), QStringLiteral("سارہ"), {{QStringLiteral("name"), Value("سارہ بی بی")}}));
        // The values are taken by copy and then moved into the record. That lets the same map be
        // passed several times below and changed between the calls.
        const auto account = [&data](const char *id, ValueMap values) {
            data.put(Record(QStringLiteral("accounts"), QString::fromLatin1(id), std::move(values)));
        };
        account("a1", {{QStringLiteral("number"), Value("ACC-0001")}, {QStringLiteral("customer"), Value("c1")},
                       {QStringLiteral("item"), Value("Fridge")}, {QStringLiteral("total"), Value(14000)},
                       {QStringLiteral("frequency"), Value("Monthly")}, {QStringLiteral("start"), Value("2025-01-05")},
                       {QStringLiteral("status"), Value("Active")}});
        // The members stand in another order than in a1, so a cell must be found by name and not
        // by position. The total is a text with spaces around it, and 30 February is a date that
        // doesn't exist.
        account("a2", {{QStringLiteral("status"), Value("Closed")}, {QStringLiteral("customer"), Value("علی")},
                       {QStringLiteral("item"), Value("ٹی وی \"43\"")}, {QStringLiteral("total"), Value(" 1500.5 ")},
                       {QStringLiteral("number"), Value("ACC-0002")}, {QStringLiteral("start"), Value("2025-02-30")}});
        // Wrong kinds of value: integers for the number and the notes, and a text for the count.
        // The customer "gone" names no record, and the item looks like a formula.
        account("a3", {{QStringLiteral("number"), Value(qint64(3))}, {QStringLiteral("customer"), Value("gone")},
                       {QStringLiteral("item"), Value("=1+1")}, {QStringLiteral("count"), Value("12")},
                       {QStringLiteral("frequency"), Value("Weekly")}, {QStringLiteral("notes"), Value(qint64(7))}});
        // Negative zero, a boolean where a choice is expected, and an agent that is present but
        // empty, unlike the other records where it is missing.
        account("a4", {{QStringLiteral("number"), Value("ACC-0004")}, {QStringLiteral("customer"), Value("c2")},
                       {QStringLiteral("item"), Value("Sofa, 3 seats")}, {QStringLiteral("total"), Value(-0.0)},
                       {QStringLiteral("frequency"), Value(true)}, {QStringLiteral("start"), Value("2025-01-05")},
                       {QStringLiteral("agent"), Value("")}});
        // The total is 2^53 + 1, which a double can't hold; it is rounded to 9007199254740992.
        // Customer, item, frequency and date repeat those of a1, so a text already made once is
        // needed again.
        account("a5", {{QStringLiteral("number"), Value("ACC-0005")}, {QStringLiteral("customer"), Value("c1")},
                       {QStringLiteral("item"), Value("Fridge")}, {QStringLiteral("total"), Value(9007199254740993.0)},
                       {QStringLiteral("frequency"), Value("Monthly")}, {QStringLiteral("start"), Value("2025-01-05")},
                       {QStringLiteral("status"), Value("Active")}});
        // No number, item or total at all, while the customer and the impossible date repeat those
        // of a2.
        account("a6", {{QStringLiteral("customer"), Value("علی")}, {QStringLiteral("frequency"), Value("Monthly")},
                       {QStringLiteral("status"), Value("Active")}, {QStringLiteral("start"), Value("2025-02-30")}});
        account("a7", {{QStringLiteral("customer"), Value("سارہ")}, {QStringLiteral("start"), Value("2025-01-05")}});
        // Copies share their list of member names, as records read from one
        // document do, until one gains a member.
        ValueMap shared = data.get(QStringLiteral("accounts"), QStringLiteral("a2"))->values;
        // Both members exist in a2 already, so only their values change and no member is added.
        shared.set(QStringLiteral("item"), Value("Washer"));
        shared.set(QStringLiteral("customer"), Value("c2"));
        account("a8", shared);
        // The total exists as well, but its text is replaced by a number. The record a9 thus has
        // the member names of a8 with another kind of value under one of them.
        shared.set(QStringLiteral("total"), Value(250.0));
        account("a9", shared);
        // The agent is not among the members of a2, so this is the step that adds a name, and b1
        // has one member more than a8 and a9.
        shared.set(QStringLiteral("agent"), Value("Asif"));
        account("b1", shared);

        const TableDefinition &accounts = m_definition.table(QStringLiteral("accounts"));
        // Each row must follow the order of tableCsvHeaders: the number, the fields, then the
        // computed values.
        std::vector<ValueList> rows;
        // Rows are taken in the order the database gives its records, so the comparison also holds
        // the export to that order.
        for (const RecordPtr &record : data.records(accounts.key)) {
            ValueList row{Value(recordText(*record, QStringLiteral("number")))};
            for (const FieldDefinition &field : accounts.fields) {
                // These three types go in as doubles and are written with a fraction, such as
                // 14000.0, with 0.0 for a missing one. A number type added to FieldType has to be
                // added here if the export treats it the same way.
                const bool number = field.type == FieldType::number || field.type == FieldType::money
                    || field.type == FieldType::percent;
                row.push_back(number ? Value(record->numberValue(field.key))
                                     : Value(temp.store().fieldText(*record, field)));
            }
            for (const ComputedValue &computed : accounts.computedValues) {
                const Value value = computed.compute(*record, data);
                // A computed date is turned into its stored form first. Other kinds pass
                // unchanged, so the integer 3 is still written as "3".
                row.push_back(value.isDate() ? Value(isoDate(value.toDateTime())) : value);
            }
            rows.push_back(row);
        }
        // One comparison covers the mark, the headings, every cell and every line end.
        QCOMPARE(tableCsv(temp.store(), accounts), csvText(tableCsvHeaders(accounts), rows));
    }

    // The customer column shows each named customer's title, as the store
    // shows it, whether the export names most customers or a few of many.
    void referenceColumnShowsTheTitleOfTheRecordNamed_data()
    {
        // Four customers are always made and named by accounts. With 0 others all of them are
        // named; with 20 others only 4 of 24 are, which covers both cases with the same expected
        // cells.
        QTest::addColumn<int>("otherCustomers");
        QTest::newRow("most customers named") << 0;
        QTest::newRow("few of many named") << 20;
    }

    void referenceColumnShowsTheTitleOfTheRecordNamed()
    {
        QFETCH(int, otherCustomers);
        TempStore temp(m_definition);
        RecordDatabase &data = temp.database();
        const auto customer = [&data](const QString &id, ValueMap values) {
            data.put(Record(QStringLiteral("customers"), id, std::move(values)));
        };
        customer(QStringLiteral("c1"), {{QStringLiteral("name"), Value("Ali, Khan")}});
        customer(QStringLiteral("c2"), {}); // no name: "(untitled)"
        customer(QStringLiteral("c3"), {{QStringLiteral("name"), Value("=HYPERLINK(1)")}});
        customer(QStringLiteral("زید"), {{QStringLiteral("name"), Value("زید \"ZK\"")}});
        // The customers x0 to x19 are named by no account; they only make the table larger.
        for (int i = 0; i < otherCustomers; ++i)
            customer(QStringLiteral("x%1").arg(i), {{QStringLiteral("name"), Value(QStringLiteral("Other %1").arg(i))}});
        // c1 stands here twice, "gone" has no record, and the last entry is an empty reference.
        const QStringList named{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),
                                QStringLiteral("زید"), QStringLiteral("c1"), QStringLiteral("gone"), QString()};
        for (qsizetype i = 0; i < named.size(); ++i) {
            data.put(Record(QStringLiteral("accounts"), QStringLiteral("a%1").arg(i),
                            {{QStringLiteral("number"), Value(QStringLiteral("ACC-%1").arg(i))},
                             {QStringLiteral("customer"), Value(named[i])}}));
        }

        const TableDefinition &accounts = m_definition.table(QStringLiteral("accounts"));
        // Skipping empty parts drops the rest after the last line feed. None of these cells holds
        // a line feed, so each remaining line is the heading or one record.
        const QStringList lines = tableCsv(temp.store(), accounts).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), named.size() + 1);
        qsizetype row = 1;
        for (const RecordPtr &record : data.records(accounts.key)) {
            QString expected = recordText(*record, QStringLiteral("number")) + QLatin1Char(',');
            // The expected start of a line is the number, a comma and the title as the writer puts
            // it; for the first account that is ACC-0,"Ali, Khan" with its quotes.
            CsvWriter::appendText(expected, temp.store().fieldText(*record, QStringLiteral("customer")));
            // The added comma closes the cell. Without it, a longer title that merely begins with
            // the expected text would pass, and so would anything at all after an empty one.
            QVERIFY2(lines.at(row).startsWith(expected + QLatin1Char(',')), qPrintable(lines.at(row)));
            ++row;
        }
        QVERIFY(lines.at(2).startsWith(QLatin1String("ACC-1,(untitled),")));
        QVERIFY(lines.at(3).startsWith(QLatin1String("ACC-2,'=HYPERLINK(1),")));
    }

    void numberTextsThatAreNoNumberAreWrittenAsZero_data()
    {
        QTest::addColumn<QString>("text");
        // The text serves as the row's name too, so a failure shows which one it was. 1e999 is
        // well formed but too large for a double; the rest spell NaN or infinity in several ways.
        for (const char *text : {"nan", "NaN", "-nan", " nan ", "inf", "-inf", "Infinity", "1e999"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void numberTextsThatAreNoNumberAreWrittenAsZero()
    {
        QFETCH(QString, text);
        TempStore temp(m_definition);
        // The total is stored as text, so the export has to turn it into a number before it can
        // write the cell.
        temp.database().put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                                   {{QStringLiteral("number"), Value("ACC-0001")},
                                    {QStringLiteral("total"), Value(text)}}));
        const QStringList lines =
            tableCsv(temp.store(), m_definition.table(QStringLiteral("accounts"))).split(QLatin1Char('\n'));
        // The money field "total" is the fourth column.
        QCOMPARE(lines.at(1).section(QLatin1Char(','), 3, 3), QStringLiteral("0.0"));
    }

    // Midnight passing while a long export runs: every row still speaks of
    // the day the export started on.
    void everyRowSpeaksOfTheDayTheExportStarted()
    {
        // A definition of its own, since the computed value below replaces the usual two.
        AppDefinition definition = makeTestDefinition();
        TableDefinition &accounts = definition.tables[1];
        ComputedValue today;
        today.label = QStringLiteral("Today");
        today.compute = [](const Record &, RecordDatabase &) {
            const QDateTime now = todayDate();
            // Each call moves the clock on by one day. If every row read the moved clock, the
            // three rows would say 2025-03-05, 2025-03-06 and 2025-03-07.
            Clock::setFixedDate(now.date().addDays(1)); // the next row comes after midnight
            return Value(now);
        };
        accounts.computedValues = {today};
        TempStore temp(definition);
        // Set before the export, as this is the day on which it starts. The object has a name so
        // that it lives to the end of the test.
        const FixedClock clock(QDate(2025, 3, 5));
        for (const char *id : {"a1", "a2", "a3"})
            temp.database().put(Record(QStringLiteral("accounts"), QString::fromLatin1(id), {}));

        const QStringList lines = tableCsv(temp.store(), definition.table(QStringLiteral("accounts")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // The computed value is the last column, so the end of the line is enough to check it; the
        // heading line is left out.
        for (const QString &line : lines.mid(1))
            QVERIFY2(line.endsWith(QLatin1String(",2025-03-05")), qPrintable(line));
    }

    void tableExportSavesTheBuiltBytesUnderTheTableKey()
    {
        TempStore temp(m_definition);
        temp.database().put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                                   {{QStringLiteral("name"), Value("Ali")}}));
        // Has to exist before the export asks for a path, as its answer takes the place of a
        // person's choice.
        ScopedFakeFileDialogs dialogs;
        const QString target = temp.basePath() + QStringLiteral("/chosen.csv");
        dialogs->saveAnswer = target;
        const TableDefinition &customers = m_definition.table(QStringLiteral("customers"));
        awaitTask(exportTableCsv(temp.store(), customers));
        // The suggested name is the table's key with ".csv" added. The person's choice,
        // "chosen.csv", may differ and is where the bytes go.
        QCOMPARE(dialogs->askedName, QStringLiteral("customers.csv"));
        // The saved bytes are the UTF-8 form of the same text tableCsv builds, with nothing added
        // or changed on the way.
        QCOMPARE(readFile(target), tableCsv(temp.store(), customers).toUtf8());
        QVERIFY(readFile(target).startsWith("\xEF\xBB\xBF" "Name,"));
    }

    void cancelledSaveWritesNothingAndIsNoFailure()
    {
        ScopedFakeFileDialogs dialogs;
        // No path stands for a closed dialog. The task must then end with false instead of an
        // exception, so that a caller can tell a change of mind from a failed save.
        dialogs->saveAnswer = std::nullopt;
        QCOMPARE(awaitTask(saveCsvFile(QStringLiteral("customers.csv"), QStringLiteral("\uFEFFName\n"))), false);
        QCOMPARE(dialogs->saveCalls, 1);
    }

    void unwritableFolderFailsWithTheFileName()
    {
        // A folder that is in fact a file cannot take the CSV file, even
        // for a user whom permissions do not stop.
        QTemporaryDir base;
        const QString notAFolder = base.filePath(QStringLiteral("exports"));
        // Opening for writing creates the file, and closing it leaves an ordinary file where the
        // path below needs a folder.
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScopedFakeFileDialogs dialogs;
        dialogs->saveAnswer = notAFolder + QStringLiteral("/overdue-by-age.csv");
        ReportDefinition report{QStringLiteral("Overdue by age"), QString(), nullptr};
        // Here the exception is wanted as a value, so runTask is used; the tests that expect
        // success use awaitTask.
        const std::exception_ptr error = runTask(exportReportCsv(report, TableData{}));
        QVERIFY(error);
        QCOMPARE(messageOf(error), QStringLiteral("Could not save overdue-by-age.csv."));
    }

    void reportExportWritesRowsThenTotalWithStoredDates()
    {
        TableData data;
        data.headers = {QStringLiteral("Month"), QStringLiteral("Due"), QStringLiteral("Collected")};
        // The rows mix a date, a fraction, an empty value and an integer. The integer 7 must come
        // out as "7" and not "7.0", even though its column is listed as money.
        data.rows = {{Value("2025-03"), Value(localMidnight(QDate(2025, 3, 5))), Value(1500.5)},
                     {Value("?"), Value(), Value(qint64(7))}};
        // The total is given here, not added up by the export. Its middle cell is an empty text
        // while the row above has no value there; both must give an empty cell.
        data.totalRow = TableRow{Value("Total"), Value(""), Value(1507.5)};
        data.moneyColumns = {2};
        // Report texts are written as they are, untranslated.
        TranslationsAccess::setTable(QStringLiteral("ur"), {{QStringLiteral("Total"), QStringLiteral("کل")}});
        QTemporaryDir base;
        ScopedFakeFileDialogs dialogs;
        const QString chosen = base.filePath(QStringLiteral("report.csv"));
        dialogs->saveAnswer = chosen;
        ReportDefinition report{QStringLiteral("Monthly collections"), QString(), nullptr};
        awaitTask(exportReportCsv(report, data));
        QCOMPARE(dialogs->askedName, QStringLiteral("monthly-collections.csv"));
        // The total row follows the last data row directly and ends with a line feed like the
        // others.
        QCOMPARE(readFile(chosen),
                 QByteArray("\xEF\xBB\xBF" "Month,Due,Collected\n2025-03,2025-03-05,1500.5\n?,,7\nTotal,,1507.5\n"));
    }

    void spreadsheetReaderReadsTheFileBack()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // Without python3 the test is skipped, not failed, so the suite still runs on a machine
        // that lacks it.
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        TableData data;
        data.headers = {QStringLiteral("Customer"), QStringLiteral("Phone"), QStringLiteral("Notes"),
                        QStringLiteral("Balance")};
        // The first row needs quoting for a comma, for quotes and for a line feed. In the second,
        // the text "-" gets an apostrophe while the number -0.5 does not.
        data.rows = {{Value("Khan, Ali"), Value("+92 300 1234567"), Value("said \"later\"\nthen paid"), Value(14000.0)},
                     {Value("سارہ"), Value("-"), Value(""), Value(-0.5)}};
        QTemporaryDir base;
        ScopedFakeFileDialogs dialogs;
        const QString chosen = base.filePath(QStringLiteral("balances.csv"));
        dialogs->saveAnswer = chosen;
        awaitTask(exportReportCsv(ReportDefinition{QStringLiteral("Account balances"), QString(), nullptr}, data));

        QProcess reader;
        // The arguments go as a list, so no shell has to quote the path. The encoding utf-8-sig
        // removes the mark, which would otherwise stick to the first heading, and newline=''
        // leaves line ends to the csv module. By default json.dumps writes only ASCII, so the
        // output doesn't depend on the console's encoding.
        reader.start(python, {QStringLiteral("-c"),
                              QStringLiteral("import csv, json, sys\n"
                                             "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                             "    rows = list(csv.reader(f))\n"
                                             "sys.stdout.write(json.dumps(rows))\n"),
                              chosen});
        // This also gives false when the process could not start or takes longer than 30 seconds.
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        // The headings and two records; the line feed inside the note must not make a fourth row.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toArray().at(0).toString(), QStringLiteral("Customer"));
        const QJsonArray first = rows.at(1).toArray();
        QCOMPARE(first.at(0).toString(), QStringLiteral("Khan, Ali"));
        // The apostrophe is part of the cell for a plain CSV reader and comes back with the text.
        QCOMPARE(first.at(1).toString(), QStringLiteral("'+92 300 1234567"));
        QCOMPARE(first.at(2).toString(), QStringLiteral("said \"later\"\nthen paid"));
        // The reader returns every cell as text, so the number is compared as text, ".0" included.
        QCOMPARE(first.at(3).toString(), QStringLiteral("14000.0"));
        const QJsonArray second = rows.at(2).toArray();
        QCOMPARE(second.at(0).toString(), QStringLiteral("سارہ"));
        QCOMPARE(second.at(1).toString(), QStringLiteral("'-"));
        QCOMPARE(second.at(2).toString(), QString());
        QCOMPARE(second.at(3).toString(), QStringLiteral("-0.5"));
    }
};

// A core application is enough, since the dialogs are fakes and no window opens. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CsvExportTest)
#include "tst_csv_export.moc"
