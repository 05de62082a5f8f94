// The account status chip (active test, fully paid, on time, days late,
// stored statuses) and the schedule table of an account's page.
#include "domain/account_status.h"

#include "domain/rule_colours.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

// Checks what a shop's user sees about one account: the status chip's label and colour, and the
// schedule table with its rows, total and note. Most tests build a Shop in memory, add one account
// with its payments, and pass the account together with shop.data to the code under test, since
// what is paid comes from payment records and not from the account. Where the result depends on
// today, a FixedClock is set up first. The expected values sit mainly on either side of a
// boundary, such as a due date, a rounding limit or the longest allowed schedule.
class TestAccountStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusFollowsPaymentsAndStoredText_data();
    void statusFollowsPaymentsAndStoredText();
    void onlyExactActiveIsActive_data();
    void onlyExactActiveIsActive();
    void scheduleTableRowsShowWhatIsLeftAndWhen_data();
    void scheduleTableRowsShowWhatIsLeftAndWhen();
    void emptyScheduleHasOnlyTheTotalRow();
    void totalRowCountsEveryPaymentButLeavesNothingNegative();
    void scheduleCutAtItsLimitSaysSo_data();
    void scheduleCutAtItsLimitSaysSo();
};

void TestAccountStatus::statusFollowsPaymentsAndStoredText_data()
{
    QTest::addColumn<Value>("status");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");

    // Total 1000 in 2 monthly installments of 500, the first due on the
    // given day; today is 15 July 2025.
    const Value active("Active");
    // An installment due today is not late yet; lateness begins the day after, as the row for 1
    // day shows.
    QTest::newRow("nothing due yet") << active << QDate(2025, 7, 15) << 0.0 << "On time" << ruleTeal();
    QTest::newRow("paid up to date") << active << QDate(2025, 7, 1) << 500.0 << "On time" << ruleTeal();
    // Both installments were due long ago, but the 0.4 still owed counts as nothing. At 0.5 in the
    // next row the account is open again, and it is on time because the second installment falls
    // due on 1 August.
    QTest::newRow("balance 0.4 is fully paid") << active << QDate(2025, 1, 1) << 999.6 << "Fully paid"
                                               << ruleGreen();
    QTest::newRow("balance 0.5 is not") << active << QDate(2025, 7, 1) << 999.5 << "On time" << ruleTeal();
    // From 16 May to 15 July is 15 + 30 + 15 = 60 days, the last orange day; one day earlier gives
    // 61 and red. The second installment is late as well, so the days are counted from the oldest
    // unpaid one.
    QTest::newRow("60 days late") << active << QDate(2025, 5, 16) << 0.0 << "60 days late" << ruleOrange();
    QTest::newRow("61 days late") << active << QDate(2025, 5, 15) << 0.0 << "61 days late" << ruleRed();
    QTest::newRow("1 day late") << active << QDate(2025, 7, 14) << 0.0 << "1 days late" << ruleOrange();
    // Nothing was paid since January, yet no lateness appears: a status other than Active is shown
    // as stored, without looking at the schedule. Of these, Closed is green and the rest are grey.
    QTest::newRow("closed") << Value("Closed") << QDate(2025, 1, 1) << 0.0 << "Closed" << ruleGreen();
    QTest::newRow("defaulted") << Value("Defaulted") << QDate(2025, 1, 1) << 0.0 << "Defaulted" << ruleGrey();
    QTest::newRow("returned") << Value("Returned") << QDate(2025, 1, 1) << 0.0 << "Returned" << ruleGrey();
    QTest::newRow("lower-case active") << Value("active") << QDate(2025, 1, 1) << 0.0 << "active" << ruleGrey();
    // A missing status still yields a chip, with an empty label in grey.
    QTest::newRow("no status") << Value() << QDate(2025, 1, 1) << 0.0 << "" << ruleGrey();
}

void TestAccountStatus::statusFollowsPaymentsAndStoredText()
{
    QFETCH(Value, status);
    QFETCH(QDate, start);
    QFETCH(double, paid);
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    // Must be in place before the chip is worked out, because days late are counted up to this
    // date.
    FixedClock clock(QDate(2025, 7, 15));

    Shop shop;
    // One month after the start the first installment falls due.
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0},
                                                                 {QStringLiteral("count"), qint64(2)},
                                                                 {QStringLiteral("start"), isoDate(start.addMonths(-1))}});
    // Shop::account() fills in Active by default, so an account without a status can only be had
    // by removing the key afterwards.
    if (status.isNone())
        account->values.remove(QStringLiteral("status"));
    else
        account->values.set(QStringLiteral("status"), status);
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), paid);

    const std::optional<StatusChipInfo> chip = accountStatusChip(*account, shop.data);
    // The result is optional and is read through the pointer below, so it has to be checked first.
    QVERIFY(chip);
    QCOMPARE(chip->label, label);
    QCOMPARE(chip->colour, colour);
    QCOMPARE(chip->colour.alpha(), 255);
}

void TestAccountStatus::onlyExactActiveIsActive_data()
{
    QTest::addColumn<Value>("status");
    QTest::addColumn<bool>("active");
    QTest::newRow("Active") << Value("Active") << true;
    QTest::newRow("lower case") << Value("active") << false;
    // The comparison neither trims nor ignores case, so near matches count as inactive.
    QTest::newRow("trailing space") << Value("Active ") << false;
    QTest::newRow("Closed") << Value("Closed") << false;
    QTest::newRow("missing") << Value() << false;
    QTest::newRow("a number") << Value(qint64(1)) << false;
}

void TestAccountStatus::onlyExactActiveIsActive()
{
    QFETCH(Value, status);
    QFETCH(bool, active);
    // Built directly and not through Shop, whose default status of Active would hide the missing
    // case.
    Record account(QStringLiteral("accounts"), QStringLiteral("a1"));
    if (!status.isNone())
        account.values.set(QStringLiteral("status"), status);
    QCOMPARE(isActiveAccount(account), active);
}

void TestAccountStatus::scheduleTableRowsShowWhatIsLeftAndWhen_data()
{
    QTest::addColumn<double>("paid");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("statuses");
    // Payments fill the entries in order of due date. Of 19000, the down payment takes 14000 and
    // the first installment the other 5000, which leaves 9000 on it and the full 14000 on the
    // second.
    QTest::addColumn<QList<double>>("left");

    // Down payment 14000 on 10 January 2025, installments of 14000 on 10
    // February and 10 March.
    QTest::newRow("installment due today, part paid")
        << 19000.0 << QDate(2025, 2, 10) << QStringList{"Paid", "Part paid", "Due"}
        << QList<double>{0, 9000, 14000};
    // The same payment a day later: only the entry whose date has passed turns late, and the
    // untouched one due in March stays Due.
    QTest::newRow("the day after, part paid and late")
        << 19000.0 << QDate(2025, 2, 11) << QStringList{"Paid", "Part paid, late", "Due"}
        << QList<double>{0, 9000, 14000};
    // On the due date itself an unpaid entry is Due; it becomes Overdue the next day.
    QTest::newRow("unpaid due today") << 14000.0 << QDate(2025, 2, 10) << QStringList{"Paid", "Due", "Due"}
                                      << QList<double>{0, 14000, 14000};
    QTest::newRow("unpaid the day after") << 14000.0 << QDate(2025, 2, 11) << QStringList{"Paid", "Overdue", "Due"}
                                          << QList<double>{0, 14000, 14000};
    QTest::newRow("nothing paid, all late") << 0.0 << QDate(2025, 4, 1)
                                            << QStringList{"Overdue", "Overdue", "Overdue"}
                                            << QList<double>{14000, 14000, 14000};
}

void TestAccountStatus::scheduleTableRowsShowWhatIsLeftAndWhen()
{
    QFETCH(double, paid);
    QFETCH(QDate, today);
    QFETCH(QStringList, statuses);
    QFETCH(QList<double>, left);
    FixedClock clock(today);

    Shop shop;
    // The down payment comes off the total first: 42000 - 14000 = 28000, spread over 2
    // installments, gives 14000 each, the same as the down payment. That is why one amount fits
    // all three rows below.
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), 42000.0}, {QStringLiteral("down"), 14000.0},
                               {QStringLiteral("count"), qint64(2)}, {QStringLiteral("start"), stored(2025, 1, 10)}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), paid);

    const TableData table = scheduleSectionTable(*account, shop.data);
    QCOMPARE(table.headers, (QStringList{"#", "Due date", "Amount", "Paid", "Left", "Status"}));
    // Column positions counted from 0: Amount, Paid and Left.
    QCOMPARE(table.moneyColumns, (QSet<int>{2, 3, 4}));
    QCOMPARE(table.rows.size(), size_t(3));
    const QStringList labels{"Down payment", "Installment 1", "Installment 2"};
    // The down payment is due on the start date itself and each installment a further month later.
    const QList<QDateTime> due{at(2025, 1, 10), at(2025, 2, 10), at(2025, 3, 10)};
    for (size_t i = 0; i < 3; ++i) {
        const TableRow &row = table.rows[i];
        QCOMPARE(row.size(), size_t(6));
        QCOMPARE(row[0], Value(labels[int(i)]));
        QVERIFY(row[1].isDate());
        QCOMPARE(row[1].toDateTime(), due[int(i)]);
        QCOMPARE(row[2].toDouble(), 14000.0);
        // Paid and Left must add up to the amount in each row, whatever share of the payment
        // reached it.
        QCOMPARE(row[3].toDouble() + row[4].toDouble(), 14000.0);
        QCOMPARE(row[4].toDouble(), left[int(i)]);
        QCOMPARE(row[5], Value(statuses[int(i)]));
    }
    QVERIFY(table.totalRow);
    QCOMPARE(*table.totalRow, (TableRow{"Total", "", 42000.0, paid, 42000.0 - paid, ""}));
}

void TestAccountStatus::emptyScheduleHasOnlyTheTotalRow()
{
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 0.0},
                                                                 {QStringLiteral("down"), 0.0}});
    // A payment against an account that owes nothing. There is no entry to put it on, so it shows
    // up in the total row alone, and Left stays 0 instead of going to -50.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 50.0);
    const TableData table = scheduleTable(*account, shop.data);
    QCOMPARE(table.headers.size(), 6);
    QVERIFY(table.rows.empty());
    QCOMPARE(*table.totalRow, (TableRow{"Total", "", 0.0, 50.0, 0.0, ""}));
}

void TestAccountStatus::totalRowCountsEveryPaymentButLeavesNothingNegative()
{
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0},
                                                                 {QStringLiteral("count"), qint64(2)}});
    // The payments come to 1500 against 1000 owed. The first covers one installment of 500 and
    // passes 300 on to the next, and the second completes that with 200, leaving 500 over.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 800.0);
    shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), 700.0);
    const TableData table = scheduleTable(*account, shop.data);
    double paidColumn = 0;
    for (const TableRow &row : table.rows) {
        paidColumn += row[3].toDouble();
        QCOMPARE(row[5], Value("Paid"));
    }
    // The extra 500 is put on no row, so the Paid column sums to 1000 while the total row reports
    // all 1500.
    QCOMPARE(paidColumn, 1000.0);
    QCOMPARE(*table.totalRow, (TableRow{"Total", "", 1000.0, 1500.0, 0.0, ""}));
}

QTEST_GUILESS_MAIN(TestAccountStatus)
#include "tst_account_status.moc"

void TestAccountStatus::scheduleCutAtItsLimitSaysSo_data()
{
    QTest::addColumn<Value>("count");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("installments");
    QTest::addColumn<bool>("noted");
    QTest::newRow("within the limit") << Value(qint64(12)) << 1200.0 << 12 << false;
    // The limit itself is allowed: 1200 rows and no note. The note appears once the count goes
    // beyond it.
    QTest::newRow("exactly the limit") << Value(qint64(1200)) << 120000.0 << 1200 << false;
    QTest::newRow("typed 100000") << Value(qint64(100000)) << 120000.0 << 1200 << true;
    // A count stored as a floating number is read and limited like a whole one.
    QTest::newRow("100000 as a real number") << Value(100000.0) << 120000.0 << 1200 << true;
    // The count is over the limit, but with a total of 0 no installments arise, so nothing was cut
    // and no note is due.
    QTest::newRow("nothing left to spread") << Value(qint64(100000)) << 0.0 << 0 << false;
}

void TestAccountStatus::scheduleCutAtItsLimitSaysSo()
{
    QFETCH(Value, count);
    QFETCH(double, total);
    QFETCH(int, installments);
    QFETCH(bool, noted);
    Shop shop;
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), total}, {QStringLiteral("count"), count},
                               {QStringLiteral("start"), stored(2025, 1, 10)}});
    const TableData table = scheduleSectionTable(*account, shop.data);
    // The account has no down payment, so each row is an installment and the row count can be
    // compared directly.
    QCOMPARE(int(table.rows.size()), installments);
    if (noted) {
        // The note keeps its {n} placeholder, and the number travels separately in noteValues. It
        // names the limit of 1200, not the count that was typed.
        QCOMPARE(table.note, QStringLiteral("This schedule is limited to {n} installments."));
        QCOMPARE(table.noteValues.value(QStringLiteral("n")), Value(qint64(1200)));
    } else {
        QVERIFY(table.note.isEmpty());
    }
    // The stored count is left as typed.
    QCOMPARE(account->value(QStringLiteral("count")), count);
}
