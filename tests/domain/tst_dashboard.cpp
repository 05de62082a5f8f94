// The dashboard's cards and lists over small shops: what counts as active,
// money still to collect, what is overdue, this month's collections, the
// overdue list's order and the week ahead's boundaries.
#include "domain/dashboard.h"

#include "core/money_format.h"
#include "domain/account_status.h"
#include "domain/installment_schedule.h"
#include "domain/payment_index.h"
#include "domain/reference_index.h"
#include "domain/reports.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

#include <optional>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Keeps the order of the records, so comparing the result checks a list's sorting as well as its
// contents.
QStringList idsOf(const std::vector<RecordPtr> &records)
{
    QStringList ids;
    for (const RecordPtr &record : records)
        ids << record->id;
    return ids;
}

// Gives the index that finds accounts by the customer id they hold, which the last test reads
// before and after its shop is replaced.
std::shared_ptr<const ReferenceIndex> accountsByCustomer(RecordDatabase &data)
{
    return ReferenceIndex::of(data, QStringLiteral("accounts"), QStringLiteral("customer"));
}

// Switches the time zone for the length of a block. The destructor goes back to UTC, not to the
// zone set before, so a guard nested in another would leave UTC in force for the rest of the outer
// block.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) { useTimeZone(zone); }
    ~ZoneGuard() { useTimeZone("UTC"); }
};

} // namespace

// Fills small shops with accounts and payments, then reads the dashboard's cards as formatted text
// and its lists as record ids. The early tests check single rules against literal figures. The
// later ones check that the figures agree with the schedules they summarise and stay right when
// records, the day, the time zone or the database itself change between readings. Tests that
// depend on today hold a FixedClock while they read, and those that depend on the zone declare a
// ZoneGuard before it, so the clock is released first.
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
    void cardsAndListsEqualTheSchedulesOfActiveAccounts_data();
    void cardsAndListsEqualTheSchedulesOfActiveAccounts();
    void figuresFollowEveryStoredChange();
    void figuresFollowTodayAndTheTimeZone();
    void paymentsReceivedOneByOneGiveTheFiguresOfAWholeReading();
    void figuresGoWithTheirDatabase();
};

// The loop's accounts name no status and still count as active. The closed one does not count, nor
// does the one with "active" in lower case, so the status must match exactly. The result has no
// thousands separator, unlike the money cards.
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

    // Adds 1000 - 250.50 = 749.50 for a1 and 3000 - 1000 = 2000 for a2; the defaulted a3 adds
    // nothing.
    QCOMPARE(moneyToCollectCard(shop.data, MoneyFormat(QStringLiteral("Rs"), 2)), QStringLiteral("Rs 2,749.50"));
    // Only a1 contributes. The first 1000 of a2 falls due on this very day and is already paid.
    QCOMPARE(overdueNowCard(shop.data, MoneyFormat(QStringLiteral("Rs"), 2)), QStringLiteral("Rs 749.50"));
    // The same 749.50 with no decimals rounds up to 750.
    QCOMPARE(overdueNowCard(shop.data, MoneyFormat(QStringLiteral("$"), 0)), QStringLiteral("$ 750"));
}

// The whole calendar month counts, including days after today such as the 31st. A date that is
// missing, unreadable or impossible leaves the payment out instead of placing it in some month.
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
    // The amount is stored as text and must still be added as a number. When it counts, the card
    // shows 100 + 1000 = 1,100; otherwise just the 100 of p0.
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
    // From 16 April to 15 July is 90 days.
    late(QStringLiteral("ninety"), QDate(2025, 4, 16));
    late(QStringLiteral("one"), QDate(2025, 7, 14));
    late(QStringLiteral("closed"), QDate(2025, 1, 1), "Closed");
    late(QStringLiteral("future"), QDate(2025, 8, 1));
    late(QStringLiteral("paid"), QDate(2025, 5, 1));
    shop.payment(QStringLiteral("p1"), QStringLiteral("paid"), 100.0);

    // The accounts were stored in another order, so the result shows the sorting. An entry due
    // today is not late yet, and the closed, future and paid accounts are left out.
    QCOMPARE(idsOf(overdueAccountsList(shop.data)), (QStringList{"ninety", "five", "one"}));
}

// Both ends of the range belong to it: 0 and 7 days ahead are listed, -1 and 8 are not.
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
    // Covers exactly the down payment, which was due on the start date and would otherwise be the
    // account's first open entry.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 100.0);
    // Due today but not active, so it must be missing from the list in every row.
    shop.account(QStringLiteral("inactive"), {{QStringLiteral("status"), "Returned"}, {QStringLiteral("total"), 100.0},
                                              {QStringLiteral("count"), qint64(0)}, {QStringLiteral("start"), isoDate(today)}});
    QCOMPARE(idsOf(dueInNextWeekList(shop.data)), listed ? QStringList{"a1"} : QStringList{});
}

// From 25 March to 1 April Berlin's clocks go forward, making 167 hours between the two midnights;
// from 21 to 28 October they go back, making 169. The limit is 168 hours, so only the autumn week
// loses its seventh day.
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
    // Declared before the clock and the shop, so Berlin time holds for everything that follows and
    // ends after both are gone.
    ZoneGuard zone("Europe/Berlin");
    FixedClock clock(today);
    Shop shop;
    shop.account(QStringLiteral("seventh"), {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                                             {QStringLiteral("start"), isoDate(today.addDays(7))}});
    shop.account(QStringLiteral("sixth"), {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                                           {QStringLiteral("start"), isoDate(today.addDays(6))}});
    // The account due on the sixth day is listed in every row. The seventh stands before it
    // although it falls due later, so this list is not in order of due date.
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

// The status and the week ahead treat a small rest differently. With 0.3 of 1000 unpaid the label
// already says "Fully paid", yet the installment of 18 July still has money left and is listed.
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

// With no records the money cards still show the currency with a zero, and the count is a plain 0.
// No date is involved, so no clock is fixed.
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

void TestDashboard::cardsAndListsEqualTheSchedulesOfActiveAccounts_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
}

// Compares the dashboard with a separate walk over the schedules of the active accounts of the
// same shop. The expected figures come from that walk, so the test shows that the two agree, not
// that a particular amount is right.
void TestDashboard::cardsAndListsEqualTheSchedulesOfActiveAccounts()
{
    QFETCH(QByteArray, zone);
    ZoneGuard guard(zone.constData());
    // Two days after Berlin's clocks go back, so many of the schedules cross the change of hour.
    const QDate today(2025, 10, 28);
    FixedClock clock(today);

    // A spread of frequencies, starts, statuses, payments and damaged values.
    const QStringList frequencies{"Monthly", "Weekly", "Every 2 weeks", "Quarterly", "Yearly", "monthly"};
    const QStringList statuses{"Active", "Active", "Active", "Closed", "active"};
    Shop shop;
    // The different remainders combine the cases in many ways. Every fourth account has no down
    // payment, every thirteenth has its count as text, every seventeenth a start that is no date,
    // and every fifth a status in lower case. Starts run from 6 days ahead for a1 back to 888 days
    // ago for a299.
    for (int n = 0; n < 300; ++n) {
        const QString id = QStringLiteral("a%1").arg(n);
        ValueMap values{{"total", 5000.25 * (1 + n % 9)},
                        {"down", n % 4 == 0 ? Value() : Value(500.0)},
                        {"count", n % 13 == 0 ? Value("12") : Value(qint64(n % 10))},
                        {"frequency", frequencies[n % frequencies.size()]},
                        {"start", n % 17 == 0 ? Value("unknown") : Value(isoDate(today.addDays(9 - 3 * n)))},
                        {"status", statuses[n % statuses.size()]}};
        shop.account(id, values);
        // Gives 0 to 3 payments of 700.5, 1401 and 2101.5, dated 20 days apart going back from
        // today.
        for (int k = 0; k < n % 4; ++k)
            shop.payment(id + QStringLiteral("p%1").arg(k), id, 700.5 * (k + 1), Value(isoDate(today.addDays(-20 * k))));
    }

    const QDateTime midnight = todayDate();
    // The walk takes the function that builds a schedule as an argument; the same function gives
    // the days late below.
    const ScheduleWalk walk = walkActiveSchedules(shop.data, accountSchedule);
    const MoneyFormat format(QStringLiteral("Rs"), 2);
    QCOMPARE(moneyToCollectCard(shop.data, format), format.money(walk.balance));
    QCOMPARE(overdueNowCard(shop.data, format), format.money(walk.overdue));
    QCOMPARE(idsOf(dueInNextWeekList(shop.data)), walk.dueSoon);
    const std::vector<RecordPtr> listed = overdueAccountsList(shop.data);
    // QCOMPARE leaves the test when it fails, so unequal lengths end it here and the index into
    // the listed accounts stays in range.
    QCOMPARE(listed.size(), walk.late.size());
    // Compares days late and not ids, so accounts that are equally late may stand in either order.
    for (size_t i = 0; i < walk.late.size(); ++i)
        QCOMPARE(accountSchedule(*listed[i], shop.data).daysLate(midnight), walk.late[i].first);
}

// Reads the cards after each change to the same shop. A figure kept from the reading before would
// show up as the old amount at the next comparison.
void TestDashboard::figuresFollowEveryStoredChange()
{
    FixedClock clock(QDate(2025, 4, 15));
    Shop shop;
    // 1000 in two installments due 1 March and 1 April.
    shop.account(QStringLiteral("a1"), {{"total", 1000.0}, {"count", qint64(2)}, {"start", stored(2025, 2, 1)}});
    shop.account(QStringLiteral("a2"), {{"total", 400.0}, {"count", qint64(0)}, {"start", stored(2025, 4, 15)}});
    const MoneyFormat format;
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 1,400"));
    QCOMPARE(activeAccountsCard(shop.data, format), QStringLiteral("2"));

    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 300.0, Value(stored(2025, 4, 2)));
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 1,100"));
    // Both installments of a1 are past, so 1000 - 300 is overdue. The 400 of a2 falls due today
    // and is not counted as late.
    QCOMPARE(overdueNowCard(shop.data, format), QStringLiteral("Rs 700"));
    QCOMPARE(collectedThisMonthCard(shop.data, format), QStringLiteral("Rs 300"));

    Record edited = *shop.data.get(QStringLiteral("accounts"), QStringLiteral("a1"));
    edited.values.set(QStringLiteral("total"), 2000.0);
    shop.data.put(edited);
    // 2000 - 300 for a1 and 400 for a2.
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 2,100"));

    edited.values.set(QStringLiteral("status"), QStringLiteral("Closed"));
    shop.data.put(edited);
    // Closing a1 takes its remaining 1700 out of the sum and leaves the 400 of a2.
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 400"));
    QCOMPARE(activeAccountsCard(shop.data, format), QStringLiteral("1"));
    QVERIFY(overdueAccountsList(shop.data).empty());

    // A stored record changed in place and put again is read anew.
    const RecordPtr second = shop.data.get(QStringLiteral("accounts"), QStringLiteral("a2"));
    // This changes the very object the database handed out, and the same pointer is put back.
    // Noticing a change by comparing record pointers would therefore miss it.
    second->values.set(QStringLiteral("total"), 900.0);
    shop.data.put(second);
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 900"));

    Record payment = *shop.data.get(QStringLiteral("payments"), QStringLiteral("p1"));
    // Moves the payment from 2 April to the last day of March, so this month's collections drop to
    // zero although the payment still exists.
    payment.values.set(QStringLiteral("date"), stored(2025, 3, 31));
    shop.data.put(payment);
    QCOMPARE(collectedThisMonthCard(shop.data, format), QStringLiteral("Rs 0"));

    shop.data.remove(*second);
    // With a2 removed and a1 closed, no active account is left.
    QCOMPARE(moneyToCollectCard(shop.data, format), QStringLiteral("Rs 0"));
    QCOMPARE(activeAccountsCard(shop.data, format), QStringLiteral("0"));
}

// One unchanged shop is read under different days and zones. Each block releases its clock before
// the next one is fixed, so any change in the figures comes from the day or the zone alone.
void TestDashboard::figuresFollowTodayAndTheTimeZone()
{
    Shop shop;
    // Weekly installments of 100 from 24 March 2025: the first falls due at
    // midnight in UTC, at 01:00 in Berlin (after the change to summer time).
    shop.account(QStringLiteral("a1"), {{"total", 400.0}, {"count", qint64(4)}, {"frequency", "Weekly"},
                                        {"start", stored(2025, 3, 24)}});
    const MoneyFormat format;
    {
        // The first installment falls due on this day, so nothing is overdue and the account
        // belongs to the week ahead. The installment of 7 April lies within that week too, yet the
        // account is listed once.
        FixedClock clock(QDate(2025, 3, 31));
        QCOMPARE(overdueNowCard(shop.data, format), QStringLiteral("Rs 0"));
        QCOMPARE(idsOf(dueInNextWeekList(shop.data)), QStringList{"a1"});
    }
    {
        FixedClock clock(QDate(2025, 4, 10));
        // The installments of 31 March and 7 April have passed, 100 each; the next is due on 14
        // April.
        QCOMPARE(overdueNowCard(shop.data, format), QStringLiteral("Rs 200"));
        QCOMPARE(idsOf(overdueAccountsList(shop.data)), QStringList{"a1"});
    }
    {
        // 10 April in Berlin: the first entry (31 March, 01:00) is 9 days
        // and 23 hours late.
        ZoneGuard zone("Europe/Berlin");
        FixedClock clock(QDate(2025, 4, 10));
        QCOMPARE(overdueNowCard(shop.data, format), QStringLiteral("Rs 200"));
        // Part of a day is dropped, so 9 days and 23 hours count as 9. The report below must give
        // the same number in its sixth column.
        QCOMPARE(accountSchedule(*shop.data.get("accounts", "a1"), shop.data).daysLate(todayDate()), qint64(9));
        QCOMPARE(overdueByAgeReport(shop.data).rows.at(0).at(5), Value(qint64(9)));
    }
    // Back in UTC nothing of Berlin's hours is left over.
    FixedClock clock(QDate(2025, 4, 10));
    // The same day in UTC gives 10 full days, so days late worked out under Berlin time must not
    // be used again here.
    QCOMPARE(accountSchedule(*shop.data.get("accounts", "a1"), shop.data).daysLate(todayDate()), qint64(10));
    QCOMPARE(overdueByAgeReport(shop.data).rows.at(0).at(5), Value(qint64(10)));
}

// One shop is read again and again as payments arrive, so its figures can grow from the previous
// reading; the other is read for the first time at the end. Both hold the same records, stored in
// the same order, and must give the same results.
void TestDashboard::paymentsReceivedOneByOneGiveTheFiguresOfAWholeReading()
{
    FixedClock clock(QDate(2025, 6, 20));
    // The same shop twice: one is read after every payment received, the
    // other only at the end, in one pass over its payments.
    Shop received;
    Shop whole;
    for (Shop *shop : {&received, &whole}) {
        for (int n = 0; n < 40; ++n) {
            shop->account(QStringLiteral("a%1").arg(n), {{"total", 1000.1 * (1 + n % 7)},
                                                        {"count", qint64(n % 5)},
                                                        {"start", stored(2025, 1 + n % 6, 1 + n % 28)}});
        }
        shop->payment(QStringLiteral("p0"), QStringLiteral("a1"), 100.1, Value(stored(2025, 6, 1)));
    }
    const MoneyFormat format(QStringLiteral("Rs"), 2);
    QStringList cards;
    const auto readCards = [&](RecordDatabase &data) {
        return QStringList{moneyToCollectCard(data, format), overdueNowCard(data, format),
                           collectedThisMonthCard(data, format), activeAccountsCard(data, format)};
    };
    // The first reading comes before the loop, so the payments that follow arrive at a shop whose
    // figures have already been read.
    cards = readCards(received.data);

    // Amounts that do not add up exactly in binary, accounts with and
    // without earlier payments, some never seen before, one named by a
    // number, payments without a date; sometimes several between two
    // readings, and enough of them to be read again whole on the way.
    for (int k = 1; k <= 300; ++k) {
        // For example, payment 49 goes to a9, 27 to new3, for which no account is stored, and 50
        // to the number 3 instead of an id.
        const Value account = k % 50 == 0 ? Value(qint64(3))
                                           : Value(k % 9 == 0 ? QStringLiteral("new%1").arg(k % 4)
                                                              : QStringLiteral("a%1").arg(k % 40));
        // Every sixth payment has no date; the others fall in April, May or June, on days 1 to 28.
        const Value date = k % 6 == 0 ? Value() : Value(stored(2025, 6 - k % 3, 1 + k % 28));
        for (Shop *shop : {&received, &whole}) {
            ValueMap values{{"account", account}, {"amount", 0.1 * k + 0.07}};
            if (!date.isNone())
                values.set("date", date);
            // Stored directly as a record, so the account can be a number and the date field can
            // be left out altogether.
            shop->data.put(Record(QStringLiteral("payments"), QStringLiteral("p%1").arg(k), values));
        }
        // Skips the reading after every fifth payment, so the next reading has two new payments to
        // take in.
        if (k % 5 != 0)
            cards = readCards(received.data);
        // Makes sure the extending path is really taken; otherwise equal totals could come from
        // two complete readings.
        if (k == 12) // read by going on from the last reading
            QVERIFY(PaymentIndex::of(received.data)->extends() != nullptr);
    }
    cards = readCards(received.data);
    const QStringList overdue = idsOf(overdueAccountsList(received.data));
    const QStringList dueSoon = idsOf(dueInNextWeekList(received.data));
    const auto receivedIndex = PaymentIndex::of(received.data);

    // This is the first time the cards of the second shop are read, after all its payments are
    // stored.
    QCOMPARE(cards, readCards(whole.data));
    QCOMPARE(overdue, idsOf(overdueAccountsList(whole.data)));
    QCOMPARE(dueSoon, idsOf(dueInNextWeekList(whole.data)));
    const auto wholeIndex = PaymentIndex::of(whole.data);
    // Two separate indexes are needed here, since comparing one with itself would prove nothing.
    QVERIFY(receivedIndex != wholeIndex);
    // Covers accounts with payments, ids that appear in payments alone, and "none", which has no
    // payment at all.
    for (const QString account : {"a0", "a1", "a9", "a39", "new0", "new3", "none"}) {
        // Exactly: the totals are added in the same order.
        QVERIFY2(receivedIndex->paidTotal(account) == wholeIndex->paidTotal(account), qPrintable(account));
        QCOMPARE(idsOf(receivedIndex->paymentsOf(account)), idsOf(wholeIndex->paymentsOf(account)));
    }
    // January to March have no payments, so empty months are compared as well.
    for (int month = 1; month <= 6; ++month)
        QVERIFY(receivedIndex->collectedIn(2025, month) == wholeIndex->collectedIn(2025, month));
}

// Figures and indexes kept for a database must not outlive it or be handed to another one. The
// test reads a shop, destroys it, builds a different one in the same storage and compares that
// with a shop that was never anywhere else.
void TestDashboard::figuresGoWithTheirDatabase()
{
    FixedClock clock(QDate(2025, 6, 20));
    const MoneyFormat format(QStringLiteral("Rs"), 2);
    // Joins each list of ids into one string, so a single comparison covers four cards and two
    // lists.
    const auto readCards = [&](RecordDatabase &data) {
        return QStringList{activeAccountsCard(data, format), moneyToCollectCard(data, format),
                           overdueNowCard(data, format), collectedThisMonthCard(data, format),
                           idsOf(overdueAccountsList(data)).join(u' '), idsOf(dueInNextWeekList(data)).join(u' ')};
    };
    // Uses the same ids for every shop; the number of accounts and the amount paid are what tell
    // one filling from another.
    const auto fill = [](Shop &shop, int accounts, double amount) {
        for (int n = 0; n < accounts; ++n) {
            const QString id = QStringLiteral("a%1").arg(n);
            shop.customer(QStringLiteral("c%1").arg(n));
            shop.account(id, {{"customer", QStringLiteral("c%1").arg(n)}, {"total", 1000.0}, {"count", qint64(4)},
                              {"start", stored(2025, 1 + n % 5, 1 + n)}});
            shop.payment(QStringLiteral("p%1").arg(n), id, amount, Value(stored(2025, 6, 1)));
        }
    };

    // Two shops in turn in the same place, each read through every kept
    // figure and index, with the same ids but other records.
    std::optional<Shop> shop;
    // Weak pointers watch the records without keeping them alive, so they expire once the last
    // owner lets go.
    std::weak_ptr<const Record> firstAccount;
    std::weak_ptr<const Record> firstPayment;
    {
        shop.emplace();
        fill(*shop, 6, 100.0);
        firstAccount = shop->data.get(QStringLiteral("accounts"), QStringLiteral("a1"));
        firstPayment = shop->data.get(QStringLiteral("payments"), QStringLiteral("p1"));
        // This reading fills whatever is kept for the first shop; without it the checks after the
        // reset would have nothing to find.
        QCOMPARE(readCards(shop->data).size(), 6);
        QCOMPARE(idsOf(accountsByCustomer(shop->data)->recordsWith(QStringLiteral("c5"))), QStringList{"a5"});
        QCOMPARE(PaymentIndex::of(shop->data)->paidTotal(QStringLiteral("a1")), 100.0);
    }
    shop.reset();
    // Nothing read from it holds its records once the database is gone.
    QVERIFY(firstAccount.expired());
    QVERIFY(firstPayment.expired());

    shop.emplace();
    fill(*shop, 3, 250.0);
    Shop fresh;
    fill(fresh, 3, 250.0);
    // The second shop must read like one built elsewhere with the same contents: three accounts
    // with 250 paid on each, and no trace of the earlier six.
    QCOMPARE(readCards(shop->data), readCards(fresh.data));
    QCOMPARE(PaymentIndex::of(shop->data)->paidTotal(QStringLiteral("a1")), 250.0);
    // Customer c5 existed in the first shop only, so finding a5 here would mean that the old index
    // was still in use.
    QCOMPARE(idsOf(accountsByCustomer(shop->data)->recordsWith(QStringLiteral("c5"))), QStringList());
}

QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
