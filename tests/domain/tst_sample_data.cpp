// The sample shop: four customers with an account each, sixteen receipts
// with their numbers, amounts, methods and dates relative to today, and a
// second run numbered on from the counters.
#include "domain/sample_data.h"

#include "domain/installment_schedule.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QSet>
#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

// Each test pins today, runs loadSampleData on an empty RecordDatabase and reads the records back
// by position. The sample's dates are counted from today, so the clock has to be fixed before the
// load, and the tests rely on records coming back in the order they were stored.
class TestSampleData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fourCustomersWithOneAccountEach();
    void receiptsOfTheFifteenthOfJuly_data();
    void receiptsOfTheFifteenthOfJuly();
    void startsAndReceiptDatesFollowToday_data();
    void startsAndReceiptDatesFollowToday();
    void firstAccountsSixthInstallmentFallsDueToday();
    void secondRunNumbersOnFromTheCounters();
};

void TestSampleData::fourCustomersWithOneAccountEach()
{
    // Must come before the load and stay in scope during it, as the starts and receipt dates are
    // worked out from today.
    FixedClock clock(QDate(2025, 7, 15));
    RecordDatabase data;
    loadSampleData(data);

    const auto customers = data.records(QStringLiteral("customers"));
    const auto accounts = data.records(QStringLiteral("accounts"));
    QCOMPARE(customers.size(), size_t(4));
    QCOMPARE(accounts.size(), size_t(4));
    // Filled with one text per customer; a size of 4 after the loop proves that no two customers
    // share a value.
    QSet<QString> names, phones, guarantors, idnos;
    const QStringList items{"Honda CD 70 motorcycle", "Samsung Galaxy A15", "LG 18 cu ft refrigerator", "Dell laptop i5"};
    const QList<qint64> cash{165000, 42000, 120000, 95000};
    const QList<qint64> totals{198000, 54000, 150000, 120000};
    const QList<qint64> downs{30000, 9000, 25000, 20000};
    const QList<qint64> counts{12, 9, 10, 8};
    // Customer i and account i belong together, so one index serves both lists and the expected
    // figures. The size checks above keep the indexing in range.
    for (int i = 0; i < 4; ++i) {
        const Record &customer = *customers[size_t(i)];
        const Record &account = *accounts[size_t(i)];
        names << recordText(customer, "name");
        phones << recordText(customer, "phone");
        guarantors << recordText(customer, "guarantor");
        idnos << recordText(customer, "idno");
        // Customers carry no number of their own; the numbered records are the accounts and the
        // receipts.
        QVERIFY(!customer.values.contains(QStringLiteral("number")));
        // The streets run from 3 to 6, as i goes from 0 to 3.
        QCOMPARE(recordText(customer, "address"), QStringLiteral("Main Market, Street %1").arg(i + 3));

        QCOMPARE(account.value("customer"), Value(customer.id));
        // Padded with zeros to four digits, so the first account is ACC-0001.
        QCOMPARE(account.value("number"), Value(QStringLiteral("ACC-%1").arg(i + 1, 4, 10, QLatin1Char('0'))));
        QCOMPARE(account.value("item"), Value(items[i]));
        QCOMPARE(account.value("cash"), Value(cash[i]));
        QCOMPARE(account.value("total"), Value(totals[i]));
        QCOMPARE(account.value("down"), Value(downs[i]));
        QCOMPARE(account.value("count"), Value(counts[i]));
        QCOMPARE(account.value("frequency"), Value("Monthly"));
        QCOMPARE(account.value("status"), Value("Active"));
        QVERIFY(!recordText(account, "agent").isEmpty());
    }
    QCOMPARE(names.size(), 4);
    QCOMPARE(phones.size(), 4);
    QCOMPARE(guarantors.size(), 4);
    QCOMPARE(idnos.size(), 4);
    // Two agents take turns: the first and third accounts share one, the second and fourth the
    // other.
    QCOMPARE(accounts[0]->value("agent"), accounts[2]->value("agent"));
    QCOMPARE(accounts[1]->value("agent"), accounts[3]->value("agent"));
    QVERIFY(accounts[0]->value("agent") != accounts[1]->value("agent"));
}

void TestSampleData::receiptsOfTheFifteenthOfJuly_data()
{
    QTest::addColumn<int>("account");
    QTest::addColumn<Value>("amount");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("method");

    // The receipt number doubles as the row's tag, and the test reads it back from there to find
    // its payment.
    const auto row = [](const char *number, int account, Value amount, const char *date, const char *method) {
        QTest::newRow(number) << account << amount << QString::fromLatin1(date) << QString::fromLatin1(method);
    };
    // Down payments are whole numbers and installments are doubles. An installment is the total
    // less the down payment, divided by the count: (198000 - 30000) / 12 = 14000 here, (54000 -
    // 9000) / 9 = 5000 for the second account.
    row("RCPT-0001", 0, qint64(30000), "2025-01-15", "Cash");
    row("RCPT-0002", 0, 14000.0, "2025-02-15", "Cash");
    row("RCPT-0003", 0, 14000.0, "2025-03-15", "Mobile wallet");
    row("RCPT-0004", 0, 14000.0, "2025-04-15", "Cash");
    row("RCPT-0005", 0, 14000.0, "2025-05-15", "Mobile wallet");
    // The first account has no receipt in June: its fifth installment is dated today, two months
    // after the fourth. That leaves the sixth installment open, due on this same day.
    row("RCPT-0006", 0, 14000.0, "2025-07-15", "Cash");
    row("RCPT-0007", 1, qint64(9000), "2025-02-15", "Cash");
    row("RCPT-0008", 1, 5000.0, "2025-03-15", "Cash");
    row("RCPT-0009", 1, 5000.0, "2025-04-15", "Mobile wallet");
    row("RCPT-0010", 2, qint64(25000), "2025-03-15", "Cash");
    row("RCPT-0011", 2, 12500.0, "2025-04-15", "Cash");
    row("RCPT-0012", 2, 12500.0, "2025-05-15", "Mobile wallet");
    row("RCPT-0013", 2, 12500.0, "2025-06-15", "Cash");
    row("RCPT-0014", 2, 12500.0, "2025-07-15", "Mobile wallet");
    row("RCPT-0015", 3, qint64(20000), "2025-04-15", "Cash");
    row("RCPT-0016", 3, 12500.0, "2025-05-15", "Cash");
}

void TestSampleData::receiptsOfTheFifteenthOfJuly()
{
    QFETCH(int, account);
    QFETCH(Value, amount);
    QFETCH(QString, date);
    QFETCH(QString, method);
    FixedClock clock(QDate(2025, 7, 15));
    RecordDatabase data;
    loadSampleData(data);

    const auto payments = data.records(QStringLiteral("payments"));
    QCOMPARE(payments.size(), size_t(16));
    // The tag of the running data row is the receipt number to look for.
    const QString number = QString::fromLatin1(QTest::currentDataTag());
    const auto found = std::find_if(payments.begin(), payments.end(),
                                    [&](const RecordPtr &p) { return recordText(*p, "number") == number; });
    // Has to pass before the iterator is dereferenced on the next line.
    QVERIFY(found != payments.end());
    const Record &payment = **found;
    const Record &owner = *data.records(QStringLiteral("accounts"))[size_t(account)];
    QCOMPARE(payment.value("account"), Value(owner.id));
    QCOMPARE(payment.value("amount"), amount);
    QCOMPARE(payment.value("date"), Value(date));
    QCOMPARE(payment.value("method"), Value(method));
    // A receipt carries the agent of the account it is paid on.
    QCOMPARE(payment.value("agent"), owner.value("agent"));
    // Receipts are stored in number order.
    QCOMPARE(int(found - payments.begin()) + 1, number.mid(5).toInt());
}

void TestSampleData::startsAndReceiptDatesFollowToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QStringList>("firstAccountReceipts");

    // The four accounts start six, five, four and three months before today, and the first
    // account's last receipt is dated today itself.
    QTest::newRow("15 July 2025") << QDate(2025, 7, 15)
                                  << QStringList{"2025-01-15", "2025-02-15", "2025-03-15", "2025-04-15"}
                                  << QStringList{"2025-01-15", "2025-02-15", "2025-03-15", "2025-04-15",
                                                 "2025-05-15", "2025-07-15"};
    // Six months before 31 August would be 31 February, so the start becomes the 28th. The other
    // starts are counted from today and keep the 31st where the month has one. The receipts are
    // counted from the start, so they stay on the 28th until the last one, which is dated today.
    QTest::newRow("31 August 2025") << QDate(2025, 8, 31)
                                    << QStringList{"2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31"}
                                    << QStringList{"2025-02-28", "2025-03-28", "2025-04-28", "2025-05-28",
                                                   "2025-06-28", "2025-08-31"};
    // Here the months are counted back across the turn of the year.
    QTest::newRow("10 March 2025") << QDate(2025, 3, 10)
                                   << QStringList{"2024-09-10", "2024-10-10", "2024-11-10", "2024-12-10"}
                                   << QStringList{"2024-09-10", "2024-10-10", "2024-11-10", "2024-12-10",
                                                  "2025-01-10", "2025-03-10"};
}

void TestSampleData::startsAndReceiptDatesFollowToday()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, starts);
    QFETCH(QStringList, firstAccountReceipts);
    FixedClock clock(today);
    RecordDatabase data;
    loadSampleData(data);

    QStringList actualStarts;
    for (const RecordPtr &account : data.records(QStringLiteral("accounts")))
        actualStarts << recordText(*account, "start");
    QCOMPARE(actualStarts, starts);

    // Accounts are stored in the order they are made, so index 0 is the account whose receipts the
    // data rows list.
    const QString firstId = data.records(QStringLiteral("accounts"))[0]->id;
    QStringList receipts;
    for (const RecordPtr &payment : data.records(QStringLiteral("payments"))) {
        if (recordText(*payment, "account") == firstId)
            receipts << recordText(*payment, "date");
    }
    // Compares the order as well as the dates, since the receipts were collected in stored order.
    QCOMPARE(receipts, firstAccountReceipts);
}

void TestSampleData::firstAccountsSixthInstallmentFallsDueToday()
{
    FixedClock clock(QDate(2025, 7, 15));
    RecordDatabase data;
    loadSampleData(data);
    const RecordPtr first = data.records(QStringLiteral("accounts"))[0];
    const InstallmentSchedule schedule = accountSchedule(*first, data);
    // 30000 down and five installments of 14000 make 100000, so the payments cover everything up
    // to the sixth installment.
    QCOMPARE(schedule.paidTotal, 30000.0 + 5 * 14000.0);
    const Installment *next = schedule.nextUnpaid();
    // nextUnpaid gives a pointer, which is checked here before the label and the date are read
    // through it.
    QVERIFY(next);
    QCOMPARE(next->label, QStringLiteral("Installment 6"));
    QCOMPARE(next->dueDate, todayDate());
    // An installment due today is not late yet; the count starts the day after.
    QCOMPARE(schedule.daysLate(todayDate()), qint64(0));
}

void TestSampleData::secondRunNumbersOnFromTheCounters()
{
    FixedClock clock(QDate(2025, 7, 15));
    RecordDatabase data;
    loadSampleData(data);
    // The second run works on the same database, so it must add a new set beside the first and
    // leave the first in place.
    loadSampleData(data);

    QCOMPARE(data.records(QStringLiteral("customers")).size(), size_t(8));
    const auto accounts = data.records(QStringLiteral("accounts"));
    QCOMPARE(accounts.size(), size_t(8));
    QCOMPARE(recordText(*accounts[4], "number"), QStringLiteral("ACC-0005"));
    QCOMPARE(recordText(*accounts[7], "number"), QStringLiteral("ACC-0008"));
    const auto payments = data.records(QStringLiteral("payments"));
    QCOMPARE(payments.size(), size_t(32));
    // The first run stored sixteen receipts at 0 to 15, so index 16 is the first receipt of the
    // second run.
    QCOMPARE(recordText(*payments[16], "number"), QStringLiteral("RCPT-0017"));
    QCOMPARE(recordText(*payments[31], "number"), QStringLiteral("RCPT-0032"));
    // The counter holds the last number given out, not the next one.
    QCOMPARE(data.counter(QStringLiteral("payments")), qint64(32));
    QSet<QString> ids;
    for (const RecordPtr &account : accounts)
        ids << account->id;
    // Eight different ids: the second run does not reuse an id, which would have replaced an
    // account of the first run.
    QCOMPARE(ids.size(), 8);
    // The second set's accounts refer to the second set's customers.
    QCOMPARE(recordText(*accounts[4], "customer"), data.records(QStringLiteral("customers"))[4]->id);
}

QTEST_GUILESS_MAIN(TestSampleData)
#include "tst_sample_data.moc"
