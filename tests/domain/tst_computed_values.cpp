// The values computed on account and customer records: profit, paid,
// balance, overdue with its colour, the next due line and the customer's
// totals over their accounts.
#include "domain/computed_values.h"

#include "core/clock.h"
#include "domain/rule_colours.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

// Builds a small shop for each case, computes figures from its account and customer records and
// compares them with expected results. Qt Test runs each private slot as a test, and a slot whose
// name ends in _data first fills the table for the slot it is named after. QFETCH reads a row's
// columns by name and type, so the columns and the local variables must stay in step. Where a
// figure depends on today, a FixedClock is held in scope while it is computed. Expected figures
// are literals, except in the scope test, which gets them from the same functions called outside a
// scope.
class TestComputedValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void profitNeedsACashPrice_data();
    void profitNeedsACashPrice();
    void accountFiguresFollowItsPayments_data();
    void accountFiguresFollowItsPayments();
    void nextDueShowsWholeUnitsInItsOwnFormat_data();
    void nextDueShowsWholeUnitsInItsOwnFormat();
    void oneScopeGivesEachAccountItsOwnValues_data();
    void oneScopeGivesEachAccountItsOwnValues();
    void customerTotalsCountOnlyActiveAccounts();
    void customerWithNothingOverdueShowsZeroUncoloured();
    void sameMonthNeedsADate();
};

// The account's total is 198000, so a cash price of 165000 leaves 33000 profit, whether the price
// is stored as a number or as numeric text. A missing, zero, negative or unreadable price gives an
// empty value rather than a profit of the whole 198000.
void TestComputedValues::profitNeedsACashPrice_data()
{
    QTest::addColumn<Value>("cash");
    QTest::addColumn<Value>("profit");
    QTest::newRow("cash below total") << Value(qint64(165000)) << Value(33000.0);
    QTest::newRow("cash as text") << Value("165000") << Value(33000.0);
    QTest::newRow("no cash") << Value() << Value();
    QTest::newRow("cash 0") << Value(0.0) << Value();
    QTest::newRow("negative cash") << Value(-5.0) << Value();
    QTest::newRow("cash that is no number") << Value("a lot") << Value();
}

void TestComputedValues::profitNeedsACashPrice()
{
    QFETCH(Value, cash);
    QFETCH(Value, profit);
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), qint64(198000)}});
    // Leaves the field absent in the "no cash" row instead of storing an empty value under it.
    if (!cash.isNone())
        account->values.set(QStringLiteral("cash"), cash);
    QCOMPARE(profitOnInstallmentsValue(*account, shop.data), profit);
}

// Each installment is (198000 - 30000) / 12 = 14000, so 30000 + 2 x 14000 = 58000 is due by the
// fixed day. Overdue is that sum less what was paid: 58000 - 35000 = 23000 in the part paid row.
void TestComputedValues::accountFiguresFollowItsPayments_data()
{
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("overdue");
    QTest::addColumn<bool>("red");

    // Down 30000 on 31 January 2025, twelve installments of 14000; today is
    // 15 April 2025, so the down payment and two installments are due.
    QTest::newRow("nothing paid") << 0.0 << 198000.0 << 58000.0 << true;
    QTest::newRow("part paid") << 35000.0 << 163000.0 << 23000.0 << true;
    QTest::newRow("everything due paid") << 58000.0 << 140000.0 << 0.0 << false;
    // Paying more than the total brings balance and overdue to 0, not below it, while the paid
    // figure still shows the full 250000.
    QTest::newRow("overpaid") << 250000.0 << 0.0 << 0.0 << false;
}

void TestComputedValues::accountFiguresFollowItsPayments()
{
    QFETCH(double, paid);
    QFETCH(double, balance);
    QFETCH(double, overdue);
    QFETCH(bool, red);
    // Overdue is measured against today, so the clock has to be in place before the figures are
    // computed and live until the last of them is.
    FixedClock clock(QDate(2025, 4, 15));

    Shop shop;
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), qint64(198000)}, {QStringLiteral("down"), qint64(30000)},
                               {QStringLiteral("count"), qint64(12)}, {QStringLiteral("start"), stored(2025, 1, 31)}});
    // The "nothing paid" row also stores a payment, of amount 0, so its paid figure comes from a
    // payment record.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), paid);

    QCOMPARE(paidSoFarValue(*account, shop.data), Value(paid));
    QCOMPARE(accountBalanceValue(*account, shop.data), Value(balance));
    QCOMPARE(overdueNowValue(*account, shop.data), Value(overdue));
    // The colour goes with the amount: red when something is overdue, and no colour at all, rather
    // than a neutral one, when it is 0.
    QCOMPARE(overdueNowColour(*account, shop.data), red ? std::optional<QColor>(ruleRed()) : std::nullopt);
}

// The line joins the date of the first entry not yet fully paid to what is left of that entry, not
// of the whole account. With no down payment the first installment falls one month after the
// start, on 5 March.
void TestComputedValues::nextDueShowsWholeUnitsInItsOwnFormat_data()
{
    QTest::addColumn<ValueMap>("settings");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("text");

    // Three installments of 14000 from 5 February 2025.
    const QString dot = QStringLiteral(" \u00B7 ");
    QTest::newRow("default currency") << ValueMap{} << 0.0 << "05 Mar 2025" + dot + "Rs 14,000";
    // The stored number of decimals has no effect on this line, which stays in whole units; the
    // currency is still taken from the settings.
    QTest::newRow("dollars with two decimals set")
        << ValueMap{{"currency", "$"}, {"decimals", qint64(2)}} << 0.0 << "05 Mar 2025" + dot + "$ 14,000";
    // An empty currency also drops the space that would follow it, which is different from a
    // missing setting, where Rs is used.
    QTest::newRow("empty currency") << ValueMap{{"currency", ""}} << 0.0 << "05 Mar 2025" + dot + "14,000";
    // 14000 - 5000.5 leaves 8999.5, shown as 9,000.
    QTest::newRow("half a unit rounds up") << ValueMap{} << 5000.5 << "05 Mar 2025" + dot + "Rs 9,000";
    // A payment that exactly covers the first installment moves the line on to the second, with
    // its full amount.
    QTest::newRow("next is the second") << ValueMap{} << 14000.0 << "05 Apr 2025" + dot + "Rs 14,000";
    QTest::newRow("nothing left") << ValueMap{} << 42000.0 << "Nothing left";
}

void TestComputedValues::nextDueShowsWholeUnitsInItsOwnFormat()
{
    QFETCH(ValueMap, settings);
    QFETCH(double, paid);
    QFETCH(QString, text);
    FixedClock clock(QDate(2025, 2, 10));

    Shop shop;
    // Replaces the whole settings map, so a row with an empty map shows what the defaults give.
    shop.data.settings = settings;
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), qint64(42000)}, {QStringLiteral("count"), qint64(3)},
                               {QStringLiteral("start"), stored(2025, 2, 5)}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), paid);
    QCOMPARE(nextDueValue(*account, shop.data), Value(text));
}

namespace {

using Compute = Value (*)(const Record &, RecordDatabase &);
// The five functions share one signature, so they can be called in a loop. Their order fixes the
// positions in the lists that are compared below.
const std::vector<Compute> accountValues{profitOnInstallmentsValue, paidSoFarValue, accountBalanceValue,
                                         overdueNowValue, nextDueValue};

// Computes the account's five values one after another, so inside a scope the later ones can meet
// whatever the earlier ones left behind.
ValueList accountValuesOf(const Record &account, RecordDatabase &data)
{
    ValueList all;
    for (const Compute value : accountValues)
        all.push_back(value(account, data));
    return all;
}

// Six accounts of different terms, monthly and weekly, each part paid.
void putSixAccounts(Shop &shop)
{
    // Total, count, start and payment all change with i, so one account's values handed to another
    // would show. For i = 1 that is 13000 in 4 weekly installments from 9 February with 1500 paid.
    // The days run from 5 to 25, which exist in every month used.
    for (int i = 0; i < 6; ++i) {
        const QString id = QStringLiteral("a%1").arg(i);
        shop.account(id, {{QStringLiteral("total"), 12000.0 + 1000 * i}, {QStringLiteral("cash"), 10000.0},
                          {QStringLiteral("count"), qint64(3 + i)},
                          {QStringLiteral("frequency"), i % 2 ? QStringLiteral("Weekly") : QStringLiteral("Monthly")},
                          {QStringLiteral("start"), stored(2025, 1 + i % 3, 5 + 4 * i)}});
        shop.payment(QStringLiteral("p%1").arg(i), id, 1500.0 * i);
    }
}

// An edited copy of a1, not saved.
Record editedCopy(Shop &shop)
{
    // The copy keeps the id a1 but has another total, and is monthly where the stored a1 is
    // weekly. Values remembered by id alone would therefore be wrong for one of the two.
    Record copy = *shop.data.get(QStringLiteral("accounts"), QStringLiteral("a1"));
    copy.values.set(QStringLiteral("total"), 50000.0);
    copy.values.set(QStringLiteral("frequency"), QStringLiteral("Monthly"));
    return copy;
}

// Both markers are negative so that they cannot be mistaken for a position in the list of
// accounts.
constexpr int unsavedCopy = -1;
constexpr int paymentArrives = -2;

} // namespace

void TestComputedValues::oneScopeGivesEachAccountItsOwnValues_data()
{
    // Positions in table order of the accounts, in the order asked; or an
    // unsaved edited copy of a1; or a payment of 700 to a2 received there.
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("table order") << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("newest first") << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("every other, then back") << QList<int>{0, 2, 4, 1, 3, 5, 0};
    QTest::newRow("an account asked again") << QList<int>{1, 2, 2, 1, 1};
    // Account a1 is asked before and after its copy, so the copy must neither receive the stored
    // account's values nor leave its own behind.
    QTest::newRow("an unsaved copy beside its account") << QList<int>{0, 1, unsavedCopy, 2, 1};
    // Account a2 is asked on both sides of the payment, so its paid figure must go from 3000 to
    // 3700 within one scope.
    QTest::newRow("a payment between rows") << QList<int>{0, 1, 2, paymentArrives, 3, 2, 1};
}

// The expected lists are built first in a separate shop with the same records, with no scope open.
// The order under test then runs in a second shop inside a single TodayScope, and each answer must
// equal the one the account gave alone.
void TestComputedValues::oneScopeGivesEachAccountItsOwnValues()
{
    QFETCH(QList<int>, order);
    FixedClock clock(QDate(2025, 4, 15));
    // Each account's values asked alone, outside any scope, before and
    // after the payment.
    std::vector<ValueList> before, after;
    ValueList copyValues;
    {
        // This shop lives in its own block, so it is gone before the second one is built.
        Shop alone;
        putSixAccounts(alone);
        for (const RecordPtr &account : alone.data.records(QStringLiteral("accounts")))
            before.push_back(accountValuesOf(*account, alone.data));
        copyValues = accountValuesOf(editedCopy(alone), alone.data);
        alone.payment(QStringLiteral("p9"), QStringLiteral("a2"), 700.0);
        for (const RecordPtr &account : alone.data.records(QStringLiteral("accounts")))
            after.push_back(accountValuesOf(*account, alone.data));
    }

    Shop shop;
    putSixAccounts(shop);
    const std::vector<RecordPtr> accounts = shop.data.records(QStringLiteral("accounts"));
    const Record copy = editedCopy(shop);
    bool paid = false;
    // Opened after the clock is fixed and, being declared later, closed before the clock is
    // released. It spans the whole loop, so all the questions in a row share it.
    const TodayScope scope;
    for (const int at : order) {
        if (at == paymentArrives) {
            shop.payment(QStringLiteral("p9"), QStringLiteral("a2"), 700.0);
            paid = true;
        } else if (at == unsavedCopy) {
            QCOMPARE(accountValuesOf(copy, shop.data), copyValues);
        } else {
            // The markers were handled above, so the index is not negative here. After the payment
            // the expected values come from the second set, which differs from the first for a2.
            QCOMPARE(accountValuesOf(*accounts[size_t(at)], shop.data), (paid ? after : before)[size_t(at)]);
        }
    }
}

void TestComputedValues::customerTotalsCountOnlyActiveAccounts()
{
    FixedClock clock(QDate(2025, 4, 15));
    Shop shop;
    const RecordPtr customer = shop.customer(QStringLiteral("c1"), {{QStringLiteral("name"), "Test Customer"}});
    shop.customer(QStringLiteral("c2"));
    // Active: 1000 in two installments from 1 February, the first late.
    shop.account(QStringLiteral("a1"), {{QStringLiteral("customer"), "c1"}, {QStringLiteral("total"), 1000.0},
                                        {QStringLiteral("count"), qint64(2)},
                                        {QStringLiteral("start"), stored(2025, 2, 1)}});
    shop.account(QStringLiteral("a2"), {{QStringLiteral("customer"), "c1"}, {QStringLiteral("status"), "Closed"},
                                        {QStringLiteral("total"), 5000.0}, {QStringLiteral("start"), stored(2024, 1, 1)}});
    shop.account(QStringLiteral("a3"), {{QStringLiteral("customer"), "c2"}, {QStringLiteral("total"), 700.0}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 100.0);

    // The count takes in the closed a2 as well; the money figures below leave it out.
    QCOMPARE(customerAccountCountValue(*customer, shop.data), Value(qint64(2)));
    QCOMPARE(customerBalanceDueValue(*customer, shop.data), Value(900.0));
    // The two installments of 500 fall due on 1 March and 1 April, both before 15 April. All of
    // 1000 - 100 is therefore overdue, and the figure equals the balance.
    QCOMPARE(customerOverdueValue(*customer, shop.data), Value(900.0));
    QCOMPARE(customerOverdueColour(*customer, shop.data), std::optional<QColor>(ruleRed()));

    // An account moved to another customer leaves this one's figures.
    Record moved = *shop.data.get(QStringLiteral("accounts"), QStringLiteral("a1"));
    moved.values.set(QStringLiteral("customer"), QStringLiteral("c2"));
    shop.data.put(moved);
    // The closed a2 still belongs to c1, so the count falls to 1 and not to 0, while the balance
    // has no active account left to add.
    QCOMPARE(customerAccountCountValue(*customer, shop.data), Value(qint64(1)));
    QCOMPARE(customerBalanceDueValue(*customer, shop.data), Value(0.0));
}

// A customer without accounts gets real zeros, not empty values. No clock is fixed because without
// accounts there is no due date to compare with today.
void TestComputedValues::customerWithNothingOverdueShowsZeroUncoloured()
{
    Shop shop;
    const RecordPtr customer = shop.customer(QStringLiteral("c1"));
    QCOMPARE(customerAccountCountValue(*customer, shop.data), Value(qint64(0)));
    QCOMPARE(customerBalanceDueValue(*customer, shop.data), Value(0.0));
    QCOMPARE(customerOverdueValue(*customer, shop.data), Value(0.0));
    QCOMPARE(customerOverdueColour(*customer, shop.data), std::nullopt);
}

// A missing date matches no month. Year and month must both agree: March 2024 is not March 2025,
// and 28 February and 1 March 2025 differ although they are adjacent days.
void TestComputedValues::sameMonthNeedsADate()
{
    QVERIFY(!isSameMonth(std::nullopt, at(2025, 3, 1)));
    QVERIFY(isSameMonth(at(2025, 3, 31), at(2025, 3, 1)));
    QVERIFY(!isSameMonth(at(2024, 3, 15), at(2025, 3, 15)));
    QVERIFY(!isSameMonth(at(2025, 2, 28), at(2025, 3, 1)));
}

QTEST_GUILESS_MAIN(TestComputedValues)
#include "tst_computed_values.moc"
