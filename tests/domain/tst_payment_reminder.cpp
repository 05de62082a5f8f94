// The reminder message: overdue and due wording, exact text, money in the
// format handed in, and the accounts that have no reminder.
#include "domain/payment_reminder.h"

#include "core/money_format.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Test Customer's fridge, ACC-0007: four installments of 10000 from 1 June
// 2025, or two of 5000 from 5 February 2025.
RecordPtr addFridgeAccount(Shop &shop, bool overdueTerms, const QString &status = QStringLiteral("Active"))
{
    // The name and phone set here are what the message and reminder->phone are compared with, so
    // changing them means changing the expected texts too.
    shop.customer(QStringLiteral("c1"), {{QStringLiteral("name"), "Test Customer"},
                                         {QStringLiteral("phone"), "0300 1234567"}});
    // No down payment is given, so the total splits evenly: 40000 over 4 gives 10000, and 10000
    // over 2 gives 5000. The expected messages put the first installment one month after the
    // start: 1 July for the overdue terms, 5 March for the others.
    return shop.account(QStringLiteral("a1"),
                        {{QStringLiteral("customer"), "c1"},
                         {QStringLiteral("item"), "Fridge"},
                         {QStringLiteral("number"), "ACC-0007"},
                         {QStringLiteral("status"), status},
                         {QStringLiteral("total"), overdueTerms ? 40000.0 : 10000.0},
                         {QStringLiteral("count"), qint64(overdueTerms ? 4 : 2)},
                         {QStringLiteral("start"), overdueTerms ? stored(2025, 6, 1) : stored(2025, 2, 5)}});
}

} // namespace

class TestPaymentReminder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageNamesWhatIsOwed_data();
    void messageNamesWhatIsOwed();
    void noReminderWithoutCustomerOrWithNothingLeft();
    void businessNameIsTheSettingAsText();
};

void TestPaymentReminder::messageNamesWhatIsOwed_data()
{
    // Rows fill these columns by position, so the order and types here must match the << chain of
    // each row below.
    QTest::addColumn<bool>("overdueTerms");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<ValueMap>("settings");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");

    const ValueMap shop{{"business", "Test Shop"}};
    QTest::newRow("overdue") << true << QDate(2025, 7, 15) << shop << "Active"
                             << "Dear Test Customer, your installment of Rs 10,000 for Fridge (ACC-0007) is overdue. "
                                "Please pay at your earliest. Balance: Rs 40,000. Test Shop";
    // On 20 February nothing is past due yet, so the text names the coming date, 5 March, and
    // leaves the balance out.
    QTest::newRow("due") << false << QDate(2025, 2, 20) << shop << "Active"
                         << "Dear Test Customer, a reminder that your installment of Rs 5,000 for Fridge (ACC-0007) "
                            "is due on 05 Mar 2025. Test Shop";
    // The text is compared exactly, including the space that stays at the end when no name follows
    // it.
    QTest::newRow("without a business name") << false << QDate(2025, 2, 20) << ValueMap{} << "Active"
                                             << "Dear Test Customer, a reminder that your installment of Rs 5,000 "
                                                "for Fridge (ACC-0007) is due on 05 Mar 2025. ";
    QTest::newRow("two decimals") << true << QDate(2025, 7, 15)
                                  << ValueMap{{"business", "Test Shop"}, {"decimals", qint64(2)}} << "Active"
                                  << "Dear Test Customer, your installment of Rs 10,000.00 for Fridge (ACC-0007) is "
                                     "overdue. Please pay at your earliest. Balance: Rs 40,000.00. Test Shop";
    // By 15 August the installments of 1 July and 1 August are both unpaid: 2 times 10000 is 20000
    // overdue, out of a balance of 40000.
    QTest::newRow("a defaulted account still owes")
        << true << QDate(2025, 8, 15) << shop << "Defaulted"
        << "Dear Test Customer, your installment of Rs 20,000 for Fridge (ACC-0007) is overdue. "
           "Please pay at your earliest. Balance: Rs 40,000. Test Shop";
}

void TestPaymentReminder::messageNamesWhatIsOwed()
{
    QFETCH(bool, overdueTerms);
    QFETCH(QDate, today);
    QFETCH(ValueMap, settings);
    QFETCH(QString, status);
    QFETCH(QString, message);
    FixedClock clock(today);

    Shop shop;
    shop.data.settings = settings;
    const RecordPtr account = addFridgeAccount(shop, overdueTerms, status);
    const std::optional<Reminder> reminder =
        accountReminder(*account, shop.data, MoneyFormat::fromDatabase(shop.data));
    // QVERIFY leaves the function when it fails, so the lines below do not read an empty optional.
    QVERIFY(reminder);
    QCOMPARE(reminder->phone, QStringLiteral("0300 1234567"));
    QCOMPARE(reminder->message, message);
}

void TestPaymentReminder::noReminderWithoutCustomerOrWithNothingLeft()
{
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    const RecordPtr account = addFridgeAccount(shop, true);
    // The account keeps its customer id "c1", but the id no longer leads to a record.
    shop.data.remove(*shop.data.get(QStringLiteral("customers"), QStringLiteral("c1")));
    QVERIFY(!accountReminder(*account, shop.data, MoneyFormat()));

    // A second shop, in which the customer still exists, so that a missing reminder can come only
    // from the 40000 paid.
    Shop paid;
    const RecordPtr settled = addFridgeAccount(paid, true);
    paid.payment(QStringLiteral("p1"), QStringLiteral("a1"), 40000.0);
    QVERIFY(!accountReminder(*settled, paid.data, MoneyFormat()));
}

void TestPaymentReminder::businessNameIsTheSettingAsText()
{
    RecordDatabase data;
    QCOMPARE(businessName(data), QString());
    data.settings.set(QStringLiteral("business"), QStringLiteral("Test Shop"));
    QCOMPARE(businessName(data), QStringLiteral("Test Shop"));
    // A setting may hold a number instead of text; the name is then the number written out.
    data.settings.set(QStringLiteral("business"), qint64(42));
    QCOMPARE(businessName(data), QStringLiteral("42"));
}

// A QCoreApplication is enough, as no window is opened. The .moc include below must stay, because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPaymentReminder)
#include "tst_payment_reminder.moc"
