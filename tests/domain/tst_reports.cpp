// The four reports: which accounts and payments they take, their order,
// their totals, the age bands and the cells of missing customers.
#include "domain/reports.h"

#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Gives one column from top to bottom as text, so a test can compare row order or formatted cells
// with a plain string list. The index is not checked against the row's width; it counts from zero,
// so 0 is the first header's column.
QStringList column(const TableData &table, int index)
{
    QStringList cells;
    for (const TableRow &row : table.rows)
        cells << row[size_t(index)].textForm();
    return cells;
}

// Today is 15 July 2025 in every test here. Each late account owes one
// balance entry of 1000 due on its start.
void addLateAccount(Shop &shop, const QString &id, int daysLate, const ValueMap &more = {})
{
    // The start is counted back from the pinned day: 10 days late gives 2025-07-05. The number is
    // the id in capitals, which is why account a1 shows up as "A1" in the report's first column.
    ValueMap values{{QStringLiteral("total"), 1000.0}, {QStringLiteral("count"), qint64(0)},
                    {QStringLiteral("start"), isoDate(QDate(2025, 7, 15).addDays(-daysLate))},
                    {QStringLiteral("number"), id.toUpper()}};
    // Set after the defaults, so a test adds only what matters to it, such as a status, a customer
    // or an agent.
    for (const auto &[key, value] : more)
        values.set(key, value);
    shop.account(id, values);
}

} // namespace

// Each test fills its own Shop, passes shop.data to one report function and compares the returned
// TableData cell by cell. No shop is shared between tests; the pinned clock is the one thing they
// have in common.
class TestReports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The day must stay the one
    // addLateAccount counts back from, or every expected number of days late shifts.
    void init() { Clock::setFixedDate(QDate(2025, 7, 15)); }
    // Runs after a failed check too, so the pinned day does not outlast its test.
    void cleanup() { Clock::reset(); }

    void emptyShopGivesHeadersAndZeroTotals();
    void overdueByAgeBandsAndOrdersLateAccounts_data();
    void overdueByAgeBandsAndOrdersLateAccounts();
    void overdueByAgeShowsTheCustomerToContact();
    void collectionsByAgentGroupsByExactAgentText();
    void monthlyCollectionsNewestMonthFirst();
    void accountBalancesListsActiveAccountsInTableOrder();
};

void TestReports::emptyShopGivesHeadersAndZeroTotals()
{
    Shop shop;
    const TableData overdue = overdueByAgeReport(shop.data);
    QCOMPARE(overdue.headers, (QStringList{"Account", "Customer", "Phone", "Guarantor", "Agent", "Days late", "Age",
                                           "Overdue", "Balance"}));
    QVERIFY(overdue.rows.empty());
    // With no rows the total row is still there: the label, blank texts under the text columns and
    // 0.0 under the two sums. The blanks are empty texts, not absent values.
    QCOMPARE(*overdue.totalRow, (TableRow{"Total", "", "", "", "", "", "", 0.0, 0.0}));
    // Column indexes count from zero, so 7 and 8 are Overdue and Balance. "Days late" at 5 is a
    // plain number and stays out.
    QCOMPARE(overdue.moneyColumns, (QSet<int>{7, 8}));

    const TableData agents = collectionsByAgentReport(shop.data);
    QCOMPARE(agents.headers, (QStringList{"Agent", "Receipts", "This month", "All time"}));
    QVERIFY(agents.rows.empty());
    // This is the one report of the four without a total row, so code that shows a table has to
    // test for it before dereferencing.
    QVERIFY(!agents.totalRow);
    QCOMPARE(agents.moneyColumns, (QSet<int>{2, 3}));

    const TableData monthly = monthlyCollectionsReport(shop.data);
    QCOMPARE(monthly.headers, (QStringList{"Month", "Collected"}));
    QVERIFY(monthly.rows.empty());
    QCOMPARE(*monthly.totalRow, (TableRow{"Total", 0.0}));
    QCOMPARE(monthly.moneyColumns, (QSet<int>{1}));

    const TableData balances = accountBalancesReport(shop.data);
    QCOMPARE(balances.headers, (QStringList{"Account", "Customer", "Item", "Total", "Paid", "Balance"}));
    QVERIFY(balances.rows.empty());
    QCOMPARE(*balances.totalRow, (TableRow{"Total", "", "", 0.0, 0.0, 0.0}));
    QCOMPARE(balances.moneyColumns, (QSet<int>{3, 4, 5}));
}

// The ages come in pairs on both sides of each band's edge: 30 is the last day of the first band
// and 31 the first day of the second. 400 shows that the last band has no upper end.
void TestReports::overdueByAgeBandsAndOrdersLateAccounts_data()
{
    QTest::addColumn<int>("daysLate");
    QTest::addColumn<QString>("age");
    QTest::newRow("1") << 1 << "1-30 days";
    QTest::newRow("30") << 30 << "1-30 days";
    QTest::newRow("31") << 31 << "31-60 days";
    QTest::newRow("60") << 60 << "31-60 days";
    QTest::newRow("61") << 61 << "61-90 days";
    QTest::newRow("90") << 90 << "61-90 days";
    QTest::newRow("91") << 91 << "90+ days";
    QTest::newRow("400") << 400 << "90+ days";
}

void TestReports::overdueByAgeBandsAndOrdersLateAccounts()
{
    QFETCH(int, daysLate);
    QFETCH(QString, age);
    Shop shop;
    // Due today means 0 days late, so this account must stay out of the report. The closed one is
    // later than a1 and must stay out as well, which leaves a1 as the single row.
    addLateAccount(shop, QStringLiteral("a0"), 0);
    addLateAccount(shop, QStringLiteral("a1"), daysLate);
    addLateAccount(shop, QStringLiteral("closed"), daysLate + 5, {{QStringLiteral("status"), "Closed"}});
    const TableData table = overdueByAgeReport(shop.data);
    // A failed QCOMPARE returns from the test, so the indexing of rows[0] below is reached only
    // when the row exists.
    QCOMPARE(table.rows.size(), size_t(1));
    QCOMPARE(table.rows[0][5], Value(qint64(daysLate)));
    QCOMPARE(table.rows[0][6], Value(age));
}

void TestReports::overdueByAgeShowsTheCustomerToContact()
{
    Shop shop;
    shop.customer(QStringLiteral("c1"), {{QStringLiteral("name"), "Test Customer"},
                                         {QStringLiteral("phone"), "0300-1"},
                                         {QStringLiteral("guarantor"), "Guarantor One"}});
    addLateAccount(shop, QStringLiteral("a1"), 10, {{QStringLiteral("customer"), "c1"}, {QStringLiteral("agent"), "Rashid"}});
    // No customer has the id "gone". The account must still be listed, with its customer, phone
    // and guarantor cells left without a value.
    addLateAccount(shop, QStringLiteral("a2"), 95, {{QStringLiteral("customer"), "gone"}});
    addLateAccount(shop, QStringLiteral("a3"), 40, {{QStringLiteral("customer"), "c1"}});
    // Part payment: a3 owes 1000 - 250 = 750, which is checked in its Overdue cell below.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a3"), 250.0);

    const TableData table = overdueByAgeReport(shop.data);
    // The longest overdue comes first: 95, 40 and 10 days, whatever order the accounts were added
    // in.
    QCOMPARE(column(table, 0), (QStringList{"A2", "A3", "A1"}));
    QCOMPARE(table.rows[0][1], Value());
    QCOMPARE(table.rows[0][2], Value());
    QCOMPARE(table.rows[0][3], Value());
    QCOMPARE(table.rows[2],
             (TableRow{"A1", "Test Customer", "0300-1", "Guarantor One", "Rashid", qint64(10), "1-30 days", 1000.0, 1000.0}));
    QCOMPARE(table.rows[1][7], Value(750.0));
    // 1000 + 750 + 1000 = 2750. Overdue and Balance agree because the whole balance of each
    // account here is already due.
    QCOMPARE(*table.totalRow, (TableRow{"Total", "", "", "", "", "", "", 2750.0, 2750.0}));
}

void TestReports::collectionsByAgentGroupsByExactAgentText()
{
    Shop shop;
    // All payments go to a closed account, so the figures below also show that the account's
    // status does not keep its receipts out.
    shop.account(QStringLiteral("closed"), {{QStringLiteral("status"), "Closed"}});
    const auto pay = [&shop](const QString &id, double amount, const QString &date, const Value &agent) {
        ValueMap more;
        // A none agent leaves the field out of the payment, while "" stores an empty text. Both
        // kinds must end up in the same "(not set)" row.
        if (!agent.isNone())
            more.set(QStringLiteral("agent"), agent);
        shop.payment(id, QStringLiteral("closed"), amount, date.isEmpty() ? Value() : Value(date), more);
    };
    pay(QStringLiteral("p1"), 100, stored(2025, 7, 1), "Rashid");
    pay(QStringLiteral("p2"), 500, stored(2025, 6, 30), "Waseem");
    pay(QStringLiteral("p3"), 50, stored(2025, 7, 15), "rashid");
    pay(QStringLiteral("p4"), 70, stored(2025, 7, 2), Value());
    // Without a date the payment counts in All time but not in This month, hence 70 against 100 in
    // the "(not set)" row.
    pay(QStringLiteral("p5"), 30, QString(), "");
    // The same month a year earlier: comparing months without the year would give Rashid 300
    // instead of 100 for this month.
    pay(QStringLiteral("p6"), 200, stored(2024, 7, 2), "Rashid");

    const TableData table = collectionsByAgentReport(shop.data);
    QCOMPARE(table.rows.size(), size_t(4));
    // Rows fall by the All time column: 500, 300, 100, 50. "Rashid" and "rashid" stay apart
    // because agent texts are matched exactly.
    QCOMPARE(table.rows[0], (TableRow{"Waseem", qint64(1), 0.0, 500.0}));
    QCOMPARE(table.rows[1], (TableRow{"Rashid", qint64(2), 100.0, 300.0}));
    QCOMPARE(table.rows[2], (TableRow{"(not set)", qint64(2), 70.0, 100.0}));
    QCOMPARE(table.rows[3], (TableRow{"rashid", qint64(1), 50.0, 50.0}));
}

void TestReports::monthlyCollectionsNewestMonthFirst()
{
    Shop shop;
    shop.account(QStringLiteral("returned"), {{QStringLiteral("status"), "Returned"}});
    const QString account = QStringLiteral("returned");
    shop.payment(QStringLiteral("p1"), account, 100.0, Value("2025-03-05"));
    shop.payment(QStringLiteral("p2"), account, 200.0, Value("2024-12-31"));
    shop.payment(QStringLiteral("p3"), account, 300.0, Value("2025-03-28"));
    shop.payment(QStringLiteral("p4"), account, 400.0, Value("2025-02-01"));
    // Too short for a year and a two-digit month, so it goes under "?" together with the undated
    // p6: 5 + 6 = 11.
    shop.payment(QStringLiteral("p5"), account, 5.0, Value("2025-3"));
    shop.payment(QStringLiteral("p6"), account, 6.0);
    // The amount is a text and still counts as 7. The date is cut to its first seven characters,
    // which gives the group "March 2".
    shop.payment(QStringLiteral("p7"), account, Value("7"), Value("March 2025"));

    const TableData table = monthlyCollectionsReport(shop.data);
    // Plain character order, descending: a letter before "?", "?" before digits.
    QCOMPARE(column(table, 0), (QStringList{"March 2", "?", "2025-03", "2025-02", "2024-12"}));
    QCOMPARE(column(table, 1), (QStringList{"7.0", "11.0", "400.0", "400.0", "200.0"}));
    // 7 + 11 + 400 + 400 + 200 = 1018, so payments without a usable month are part of the total.
    QCOMPARE(*table.totalRow, (TableRow{"Total", 1018.0}));
}

void TestReports::accountBalancesListsActiveAccountsInTableOrder()
{
    Shop shop;
    shop.customer(QStringLiteral("c1"), {{QStringLiteral("name"), "Test Customer"}});
    shop.account(QStringLiteral("a1"), {{QStringLiteral("number"), "ACC-0001"}, {QStringLiteral("customer"), "c1"},
                                        {QStringLiteral("item"), "Fridge"}, {QStringLiteral("total"), 1000.0}});
    // A closed account is left out together with its payment of 5000, so neither the Total nor the
    // Paid sum below includes it.
    shop.account(QStringLiteral("a2"), {{QStringLiteral("number"), "ACC-0002"}, {QStringLiteral("status"), "Closed"},
                                        {QStringLiteral("total"), 5000.0}});
    shop.account(QStringLiteral("a3"), {{QStringLiteral("number"), "ACC-0003"}, {QStringLiteral("customer"), "gone"},
                                        {QStringLiteral("item"), "Laptop"}, {QStringLiteral("total"), 500.0}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 400.0);
    shop.payment(QStringLiteral("p2"), QStringLiteral("a3"), 800.0);
    shop.payment(QStringLiteral("p3"), QStringLiteral("a2"), 5000.0);

    const TableData table = accountBalancesReport(shop.data);
    QCOMPARE(table.rows.size(), size_t(2));
    QCOMPARE(table.rows[0], (TableRow{"ACC-0001", "Test Customer", "Fridge", 1000.0, 400.0, 600.0}));
    // 800 paid on 500 gives a balance of 0.0, not -300. The balance total therefore adds 600 and
    // 0, and is not 1500 - 1200 = 300.
    QCOMPARE(table.rows[1], (TableRow{"ACC-0003", Value(), "Laptop", 500.0, 800.0, 0.0}));
    // Overpaid accounts make the Paid total exceed the Total column's.
    QCOMPARE(*table.totalRow, (TableRow{"Total", "", "", 1500.0, 1200.0, 600.0}));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
