// The dashboard's cards and lists over small shops: what counts as active,
// money still to collect, what is overdue, this month's collections, the
// overdue list's order and the week ahead's boundaries.
#include "domain/dashboard.h"

#include "core/money_format.h"
#include "domain/account_status.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

QStringList idsOf(const std::vector<RecordPtr> &records)
{
    QStringList ids;
    for (const RecordPtr &record : records)
        ids << record->id;
    return ids;
}

class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) { useTimeZone(zone); }
    ~ZoneGuard() { useTimeZone("UTC"); }
};

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activeAccountsAreCountedWithoutGrouping();
    void moneyCardsSumActiveAccountsOnly();
    void collectedThisMonthCountsPaymentsDatedThisMonth_data();
    void collectedThisMonthCountsPaymentsDatedThisMonth();
    void overdueListPutsMostDaysLateFirst();
    void weekAheadIncludesTodayAndTheSeventhDay_data();
    void weekAheadIncludesTodayAndTheSeventhDay();
    void weekAheadIsElapsedTimeAcrossClockChanges_data();
    void weekAheadIsElapsedTimeAcrossClockChanges();
    void settledAccountsAreInNeitherList();
    void nearlyPaidAccountWithSmallRestIsStillDue();
    void emptyShopShowsZeros();
};

void TestDashboard::activeAccountsAreCountedWithoutGrouping()
{
    Shop shop;
    for (int i = 0; i < 1234; ++i)
        shop.account(QStringLiteral("a%1").arg(i), {{QStringLiteral("total"), 100.0}});
    shop.account(QStringLiteral("closed"), {{QStringLiteral("status"), "Closed"}});
    shop.account(QStringLiteral("lower"), {{QStringLiteral("status"), "active"}});
    QCOMPARE(activeAccountsCard(shop.data, MoneyFormat()), QStringLiteral("1234"));
}

void TestDashboard::moneyCardsSumActiveAccountsOnly()
{
    FixedClock clock(QDate(2025, 4, 15));
    Shop shop;
    // 1000 in two installments due 1 March and 1 April: both late.
    shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}, {QStringLiteral("count"), qint64(2)},
                                        {QStringLiteral("start"), stored(2025, 2, 1)}});
    // 3000 in three installments from 15 April: nothing late yet.
    shop.account(QStringLiteral("a2"), {{QStringLiteral("total"), 3000.0}, {QStringLiteral("count"), qint64(3)},
                                        {QStringLiteral("start"), stored(2025, 3, 15)}});
    shop.account(QStringLiteral("a3"), {{QStringLiteral("status"), "Defaulted"}, {QStringLiteral("total"), 9000.0},
                                        {QStringLiteral("start"), stored(2024, 1, 1)}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 250.5);
    shop.payment(QStringLiteral("p2"), QStringLiteral("a2"), 1000.0);

    QCOMPARE(moneyToCollectCard(shop.data, MoneyFormat(QStringLiteral("Rs"), 2)), QStringLiteral("Rs 2,749.50"));
    QCOMPARE(overdueNowCard(shop.data, MoneyFormat(QStringLiteral("Rs"), 2)), QStringLiteral("Rs 749.50"));
    QCOMPARE(overdueNowCard(shop.data, MoneyFormat(QStringLiteral("$"), 0)), QStringLiteral("$ 750"));
}

void TestDashboard::collectedThisMonthCountsPaymentsDatedThisMonth_data()
{
    QTest::addColumn<Value>("date");
    QTest::addColumn<bool>("counts");

    // Today is 15 March 2025.
    QTest::newRow("the first of this month") << Value(stored(2025, 3, 1)) << true;
    QTest::newRow("the last of this month") << Value(stored(2025, 3, 31)) << true;
    QTest::newRow("with a time of day") << Value("2025-03-10T09:00:00") << true;
    QTest::newRow("last day of the previous month") << Value(stored(2025, 2, 28)) << false;
    QTest::newRow("same month a year earlier") << Value(stored(2024, 3, 15)) << false;
    QTest::newRow("no date") << Value() << false;
    QTest::newRow("unreadable date") << Value("March 2025") << false;
    QTest::newRow("impossible date") << Value("2025-03-32") << false;
}

void TestDashboard::collectedThisMonthCountsPaymentsDatedThisMonth()
{
    QFETCH(Value, date);
    QFETCH(bool, counts);
    FixedClock clock(QDate(2025, 3, 15));
    Shop shop;
    shop.account(QStringLiteral("closed"), {{QStringLiteral("status"), "Closed"}});
    // A payment of a closed account counts like any other.
    shop.payment(QStringLiteral("p0"), QStringLiteral("closed"), 100.0, Value(stored(2025, 3, 2)));
    shop.payment(QStringLiteral("p1"), QStringLiteral("closed"), Value("1000"), date);
    QCOMPARE(collectedThisMonthCard(shop.data, MoneyFormat()), counts ? QStringLiteral("Rs 1,100") : QStringLiteral("Rs 100"));
}

void TestDashboard::overdueListPutsMostDaysLateFirst()
{
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    // Balance entries due on the start date.
    const auto late = [&shop](const QString &id, const QDate &due, const char *status = "Active") {
        shop.account(id, {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                          {QStringLiteral("start"), isoDate(due)}, {QStringLiteral("status"), status}});
    };
    late(QStringLiteral("five"), QDate(2025, 7, 10));
    late(QStringLiteral("today"), QDate(2025, 7, 15));
    late(QStringLiteral("ninety"), QDate(2025, 4, 16));
    late(QStringLiteral("one"), QDate(2025, 7, 14));
    late(QStringLiteral("closed"), QDate(2025, 1, 1), "Closed");
    late(QStringLiteral("future"), QDate(2025, 8, 1));
    late(QStringLiteral("paid"), QDate(2025, 5, 1));
    shop.payment(QStringLiteral("p1"), QStringLiteral("paid"), 100.0);

    QCOMPARE(idsOf(overdueAccountsList(shop.data)), (QStringList{"ninety", "five", "one"}));
}

void TestDashboard::weekAheadIncludesTodayAndTheSeventhDay_data()
{
    QTest::addColumn<int>("daysAhead");
    QTest::addColumn<bool>("listed");
    QTest::newRow("due yesterday (overdue instead)") << -1 << false;
    QTest::newRow("due today") << 0 << true;
    QTest::newRow("due in 3 days") << 3 << true;
    QTest::newRow("due in 7 days") << 7 << true;
    QTest::newRow("due in 8 days") << 8 << false;
}

void TestDashboard::weekAheadIncludesTodayAndTheSeventhDay()
{
    QFETCH(int, daysAhead);
    QFETCH(bool, listed);
    const QDate today(2025, 7, 15);
    FixedClock clock(today);
    Shop shop;
    // Down payment paid; the first monthly installment is the next entry.
    shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1100.0}, {QStringLiteral("down"), 100.0},
                                        {QStringLiteral("count"), qint64(2)},
                                        {QStringLiteral("start"), isoDate(today.addDays(daysAhead).addMonths(-1))}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 100.0);
    shop.account(QStringLiteral("inactive"), {{QStringLiteral("status"), "Returned"}, {QStringLiteral("total"), 100.0},
                                              {QStringLiteral("count"), qint64(0)}, {QStringLiteral("start"), isoDate(today)}});
    QCOMPARE(idsOf(dueInNextWeekList(shop.data)), listed ? QStringList{"a1"} : QStringList{});
}

void TestDashboard::weekAheadIsElapsedTimeAcrossClockChanges_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("seventhDayListed");
    // The week holding the change to summer time is an hour short, so the
    // seventh day's midnight lies within 7 x 24 hours; the week holding
    // the change back is an hour long, so it lies beyond.
    QTest::newRow("spring") << QDate(2025, 3, 25) << true;
    QTest::newRow("autumn") << QDate(2025, 10, 21) << false;
    QTest::newRow("ordinary week") << QDate(2025, 7, 15) << true;
}

void TestDashboard::weekAheadIsElapsedTimeAcrossClockChanges()
{
    QFETCH(QDate, today);
    QFETCH(bool, seventhDayListed);
    ZoneGuard zone("Europe/Berlin");
    FixedClock clock(today);
    Shop shop;
    shop.account(QStringLiteral("seventh"), {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                                             {QStringLiteral("start"), isoDate(today.addDays(7))}});
    shop.account(QStringLiteral("sixth"), {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                                           {QStringLiteral("start"), isoDate(today.addDays(6))}});
    QCOMPARE(idsOf(dueInNextWeekList(shop.data)),
             seventhDayListed ? (QStringList{"seventh", "sixth"}) : QStringList{"sixth"});
}

void TestDashboard::settledAccountsAreInNeitherList()
{
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 300.0}, {QStringLiteral("count"), qint64(3)},
                                        {QStringLiteral("start"), stored(2025, 7, 10)}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 300.0);
    QVERIFY(overdueAccountsList(shop.data).empty());
    QVERIFY(dueInNextWeekList(shop.data).empty());
}

void TestDashboard::nearlyPaidAccountWithSmallRestIsStillDue()
{
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    // Two installments of 500 due 18 June and 18 July; 0.3 of the second is left.
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}, {QStringLiteral("count"), qint64(2)},
                               {QStringLiteral("start"), stored(2025, 5, 18)}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 999.7);
    QCOMPARE(idsOf(dueInNextWeekList(shop.data)), QStringList{"a1"});
    QVERIFY(overdueAccountsList(shop.data).empty());
    QCOMPARE(accountStatus(*account, shop.data).label, QStringLiteral("Fully paid"));
}

void TestDashboard::emptyShopShowsZeros()
{
    Shop shop;
    const MoneyFormat format;
    QCOMPARE(activeAccountsCard(shop.data, format), QStringLiteral("0"));
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 0"));
    QCOMPARE(overdueNowCard(shop.data, format), QStringLiteral("Rs 0"));
    QCOMPARE(collectedThisMonthCard(shop.data, format), QStringLiteral("Rs 0"));
    QVERIFY(overdueAccountsList(shop.data).empty());
    QVERIFY(dueInNextWeekList(shop.data).empty());
}

QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
