// The installment schedule: entries and amounts, allocation of payments,
// due dates by frequency and across clock changes, days late, reading an
// account's stored values (also damaged ones) and the payments index.
#include "domain/account_figures.h"
#include "domain/installment_schedule.h"
#include "domain/schedule_terms.h"

#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Switches the time zone for one test and back to UTC afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const QByteArray &zone) { useTimeZone(zone.constData()); }
    // The destructor sets UTC rather than the zone found before, so two guards must not be nested:
    // the end of the inner one would leave the rest of the outer scope in UTC.
    ~ZoneGuard() { useTimeZone("UTC"); }
};

// The three helpers below flatten one field of each entry into a list in schedule order, so a
// single compare checks the number of entries, their order and their values.
QStringList labelsOf(const InstallmentSchedule &schedule)
{
    QStringList labels;
    for (const Installment &entry : schedule.installments)
        labels << entry.label;
    return labels;
}

QList<double> amountsOf(const InstallmentSchedule &schedule)
{
    QList<double> amounts;
    for (const Installment &entry : schedule.installments)
        amounts << entry.amount;
    return amounts;
}

QList<double> paidOf(const InstallmentSchedule &schedule)
{
    QList<double> paid;
    for (const Installment &entry : schedule.installments)
        paid << entry.paid;
    return paid;
}

// Numbering starts at 1, as in the schedule's own labels. A count of 0 or less never enters the
// loop and gives an empty list.
QStringList installmentLabels(int count)
{
    QStringList labels;
    for (int j = 1; j <= count; ++j)
        labels << QStringLiteral("Installment %1").arg(j);
    return labels;
}

} // namespace

// QTest calls each private slot as a test. A slot whose name ends in _data runs first and fills
// the table for the slot of the same name without the suffix, which then runs once per row. The
// pairs must therefore keep matching names, and the column names must match those in QFETCH.
class TestInstallmentSchedule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void monthlyScheduleClampsEachMonthFromTheStart();
    void amountsSplitRestOverCount_data();
    void amountsSplitRestOverCount();
    void absurdCountIsBoundedAndStillAddsUp();
    void paymentsFillOldestEntriesFirst_data();
    void paymentsFillOldestEntriesFirst();
    void settledBelowHalfACent_data();
    void settledBelowHalfACent();
    void dueDatesFollowFrequencyByExactText_data();
    void dueDatesFollowFrequencyByExactText();
    void addMonthsClampsToShorterMonths_data();
    void addMonthsClampsToShorterMonths();
    void accountCountIsReadAndRounded_data();
    void accountCountIsReadAndRounded();
    void missingStartCountsFromToday();
    void daysLateCountFromFirstUnsettledOverdueEntry_data();
    void daysLateCountFromFirstUnsettledOverdueEntry();
    void overdueIncludesEverythingDueBeforeTheDate();
    void weeklyStepsAcrossClockChangesKeepElapsedTime_data();
    void weeklyStepsAcrossClockChangesKeepElapsedTime();
    void daysLateAreElapsedDaysAcrossClockChange_data();
    void daysLateAreElapsedDaysAcrossClockChange();
    void nonFiniteNumbersReadAsZero_data();
    void nonFiniteNumbersReadAsZero();
    void scheduleSeesEveryStoredChangeOfPayments();
    void scheduleOfANewDatabaseSeesOnlyItsPayments();
    void paymentsOfOtherKindsOrAccountsDoNotCount();
    void shopFiguresEqualTheSchedule_data();
    void shopFiguresEqualTheSchedule();
    void calendarDateReadsLikeStoredDate_data();
    void calendarDateReadsLikeStoredDate();
};

void TestInstallmentSchedule::monthlyScheduleClampsEachMonthFromTheStart()
{
    // Starting on the 31st shows that each due date is counted from the start and not from the
    // entry before. Stepping from the clamped 28 February would give 28 March, while the list
    // below expects 31 March.
    const InstallmentSchedule schedule =
        buildInstallmentSchedule(12, QStringLiteral("Monthly"), at(2025, 1, 31), 30000, 0, 198000);

    QCOMPARE(labelsOf(schedule), QStringList{QStringLiteral("Down payment")} + installmentLabels(12));
    QList<double> amounts{30000};
    // The rest after the down payment is 198000 - 30000 = 168000, and 168000 / 12 = 14000 without
    // a remainder.
    for (int j = 0; j < 12; ++j)
        amounts << 14000;
    QCOMPARE(amountsOf(schedule), amounts);

    // The first date belongs to the down payment, due on the start day itself. The date at index n
    // is that of installment n, so twelve installments need thirteen dates.
    const QList<QDate> due{{2025, 1, 31},  {2025, 2, 28},  {2025, 3, 31}, {2025, 4, 30}, {2025, 5, 31},
                           {2025, 6, 30},  {2025, 7, 31},  {2025, 8, 31}, {2025, 9, 30}, {2025, 10, 31},
                           {2025, 11, 30}, {2025, 12, 31}, {2026, 1, 31}};
    for (int i = 0; i < due.size(); ++i)
        QCOMPARE(schedule.installments[size_t(i)].dueDate, localMidnight(due[i]));
    QCOMPARE(schedule.totalPrice(), 198000.0);
}

void TestInstallmentSchedule::amountsSplitRestOverCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("total");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("amounts");

    // Each installment gets the whole part of rest / count and the last one takes what remains:
    // 100 / 3 gives 33, 33 and 100 - 66 = 34.
    QTest::newRow("100 over 3") << qint64(3) << 0.0 << 100.0 << installmentLabels(3) << QList<double>{33, 33, 34};
    // 100.5 / 3 is 33.5, and the expected 33 shows that the share is cut down to a whole number,
    // not rounded. The last entry is 100.5 - 66 = 34.5.
    QTest::newRow("100.5 over 3, last takes the fraction")
        << qint64(3) << 0.0 << 100.5 << installmentLabels(3) << QList<double>{33, 33, 34.5};
    QList<double> elevenZeros(11, 0.0);
    // 5 / 12 is below 1, so the first eleven shares are 0 and the last entry carries all 5.
    // Entries of 0 stay in the schedule.
    QTest::newRow("rest 5 over 12") << qint64(12) << 0.0 << 5.0 << installmentLabels(12)
                                    << (elevenZeros + QList<double>{5});
    // A count of 0 or less cannot divide the rest, so the rest becomes one entry labelled Balance,
    // here the whole 100 and in the next row 100 - 20 = 80.
    QTest::newRow("count 0 gives one balance entry")
        << qint64(0) << 0.0 << 100.0 << QStringList{QStringLiteral("Balance")} << QList<double>{100};
    QTest::newRow("negative count gives one balance entry")
        << qint64(-3) << 20.0 << 100.0 << QStringList{QStringLiteral("Down payment"), QStringLiteral("Balance")}
        << QList<double>{20, 80};
    // With no rest to divide, neither installments nor a Balance entry appear, although the count
    // is 12.
    QTest::newRow("total equal to down payment")
        << qint64(12) << 5000.0 << 5000.0 << QStringList{QStringLiteral("Down payment")} << QList<double>{5000};
    // The down payment is not cut to the smaller total: it stays 5000, and the negative rest of
    // -2000 makes no entry.
    QTest::newRow("total below down payment")
        << qint64(12) << 5000.0 << 3000.0 << QStringList{QStringLiteral("Down payment")} << QList<double>{5000};
    QTest::newRow("nothing at all") << qint64(12) << 0.0 << 0.0 << QStringList{} << QList<double>{};
}

void TestInstallmentSchedule::amountsSplitRestOverCount()
{
    QFETCH(qint64, count);
    QFETCH(double, down);
    QFETCH(double, total);
    QFETCH(QStringList, labels);
    QFETCH(QList<double>, amounts);

    // The arguments after the start date are the down payment, the amount paid so far and the
    // total price. Nothing is paid here, so the amounts are checked on their own.
    const InstallmentSchedule schedule =
        buildInstallmentSchedule(count, QStringLiteral("Monthly"), at(2025, 3, 5), down, 0, total);
    QCOMPARE(labelsOf(schedule), labels);
    QCOMPARE(amountsOf(schedule), amounts);
    // An empty schedule must still answer its queries: no balance, a null next entry, and no days
    // late even for a date years after the start.
    if (labels.isEmpty()) {
        QCOMPARE(schedule.balance(), 0.0);
        QVERIFY(!schedule.nextUnpaid());
        QCOMPARE(schedule.daysLate(at(2030, 1, 1)), qint64(0));
    }
    // The Balance entry is due on the start date itself, not one step of the frequency later.
    if (labels.contains(QStringLiteral("Balance")))
        QCOMPARE(schedule.installments.back().dueDate, at(2025, 3, 5));
}

void TestInstallmentSchedule::absurdCountIsBoundedAndStillAddsUp()
{
    // The count comes from stored data, so a huge one must not make the schedule allocate that
    // many entries. The largest qint64 also catches arithmetic on the count that would overflow
    // before the bound applies.
    for (const qint64 count : {qint64(1'000'000'000), std::numeric_limits<qint64>::max()}) {
        const InstallmentSchedule schedule =
            buildInstallmentSchedule(count, QStringLiteral("Monthly"), at(2025, 1, 1), 1000, 0, 1'000'000);
        // The extra entry is the down payment, which does not use up any of the bound.
        QCOMPARE(schedule.installments.size(), size_t(maxInstallments) + 1);
        QCOMPARE(schedule.installments.back().label, QStringLiteral("Installment %1").arg(maxInstallments));
        // The bound must be applied before the rest is divided. Building entries for the full
        // count and dropping the surplus would lose part of the price.
        QCOMPARE(schedule.totalPrice(), 1'000'000.0);
    }
    // A count equal to the bound is still taken as it is. The first amount of 1 relies on 1200 /
    // maxInstallments having the whole part 1, so this total needs another value if the bound is
    // moved to 600 or below, or above 1200.
    const InstallmentSchedule atBound =
        buildInstallmentSchedule(maxInstallments, QStringLiteral("Monthly"), at(2025, 1, 1), 0, 0, 1200);
    QCOMPARE(atBound.installments.size(), size_t(maxInstallments));
    QCOMPARE(atBound.installments.front().amount, 1.0);
}

void TestInstallmentSchedule::paymentsFillOldestEntriesFirst_data()
{
    QTest::addColumn<double>("paidTotal");
    QTest::addColumn<QList<double>>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("next");
    QTest::addColumn<double>("nextRemaining");

    // Down payment 30000, then three installments of 14000.
    QTest::newRow("nothing paid") << 0.0 << QList<double>{0, 0, 0, 0} << 72000.0 << "Down payment" << 30000.0;
    // 35000 covers the 30000 down payment and leaves 5000 for the first installment, which then
    // lacks 14000 - 5000 = 9000. The balance is 72000 - 35000 = 37000.
    QTest::newRow("down payment and part of the first")
        << 35000.0 << QList<double>{30000, 5000, 0, 0} << 37000.0 << "Installment 1" << 9000.0;
    QTest::newRow("exactly everything") << 72000.0 << QList<double>{30000, 14000, 14000, 14000} << 0.0 << ""
                                        << 0.0;
    // No entry takes more than its own amount, and the balance stops at 0 instead of going to
    // 72000 - 90000 = -18000.
    QTest::newRow("more than everything stays unallocated")
        << 90000.0 << QList<double>{30000, 14000, 14000, 14000} << 0.0 << "" << 0.0;
    // The entries stay untouched, but the negative total still counts in the balance: 72000 -
    // (-500) = 72500.
    QTest::newRow("a negative total allocates nothing")
        << -500.0 << QList<double>{0, 0, 0, 0} << 72500.0 << "Down payment" << 30000.0;
}

void TestInstallmentSchedule::paymentsFillOldestEntriesFirst()
{
    QFETCH(double, paidTotal);
    QFETCH(QList<double>, paid);
    QFETCH(double, balance);
    QFETCH(QString, next);
    QFETCH(double, nextRemaining);

    const InstallmentSchedule schedule =
        buildInstallmentSchedule(3, QStringLiteral("Monthly"), at(2025, 1, 10), 30000, paidTotal, 72000);
    QCOMPARE(paidOf(schedule), paid);
    // The paid total is kept as given, also when it is negative or more than the entries can take.
    QCOMPARE(schedule.paidTotal, paidTotal);
    QCOMPARE(schedule.balance(), balance);
    // The pointer is null once every entry is settled. That case is mapped to an empty label so
    // the rows can state it, and the remaining amount is compared only when there is an entry.
    const Installment *nextEntry = schedule.nextUnpaid();
    QCOMPARE(nextEntry ? nextEntry->label : QString(), next);
    if (nextEntry)
        QCOMPARE(nextEntry->remaining(), nextRemaining);
}

void TestInstallmentSchedule::settledBelowHalfACent_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("paid");
    QTest::addColumn<bool>("settled");

    // An entry counts as settled when less than 0.005 is left, so that small leftovers of
    // floating-point sums do not keep it open. These two rows stand on either side of the limit,
    // and the limit itself is not settled.
    QTest::newRow("0.004 left") << 0.004 << 0.0 << true;
    QTest::newRow("0.005 left") << 0.005 << 0.0 << false;
    // 10 - 12 would be -2, but the remaining amount is held at 0, which the test checks for every
    // row.
    QTest::newRow("overpaid entry has nothing left") << 10.0 << 12.0 << true;
    QTest::newRow("untouched entry of 0 is settled") << 0.0 << 0.0 << true;
}

void TestInstallmentSchedule::settledBelowHalfACent()
{
    QFETCH(double, amount);
    QFETCH(double, paid);
    QFETCH(bool, settled);
    const Installment entry{QStringLiteral("Installment 1"), at(2025, 1, 1), amount, paid};
    QCOMPARE(entry.isSettled(), settled);
    QVERIFY(entry.remaining() >= 0);
}

void TestInstallmentSchedule::dueDatesFollowFrequencyByExactText_data()
{
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<qint64>("j");
    QTest::addColumn<QDate>("due");

    QTest::newRow("monthly") << "Monthly" << QDate(2025, 1, 31) << qint64(1) << QDate(2025, 2, 28);
    // Frequencies in weeks add days and never clamp: two weeks from 31 January is 14 days, so 14
    // February. In the next row three steps of two weeks are 42 days, so 14 March.
    QTest::newRow("weekly") << "Weekly" << QDate(2025, 1, 31) << qint64(2) << QDate(2025, 2, 14);
    QTest::newRow("every 2 weeks") << "Every 2 weeks" << QDate(2025, 1, 31) << qint64(3) << QDate(2025, 3, 14);
    // Three months after 30 November would be 30 February, so the date is clamped to the last day
    // of that month.
    QTest::newRow("quarterly from 30 November") << "Quarterly" << QDate(2024, 11, 30) << qint64(1)
                                                << QDate(2025, 2, 28);
    QTest::newRow("every 6 months") << "Every 6 months" << QDate(2025, 3, 15) << qint64(2) << QDate(2026, 3, 15);
    QTest::newRow("yearly from a leap day") << "Yearly" << QDate(2024, 2, 29) << qint64(1) << QDate(2025, 2, 28);
    // The frequency is matched by its exact text, and a text that is not known steps by months.
    // Two steps from 31 January thus give 31 March, where a weekly reading would give 14 February.
    QTest::newRow("weekly in lower case steps by months")
        << "weekly" << QDate(2025, 1, 31) << qint64(2) << QDate(2025, 3, 31);
    QTest::newRow("trailing space steps by months")
        << "Weekly " << QDate(2025, 1, 31) << qint64(1) << QDate(2025, 2, 28);
    QTest::newRow("empty steps by months") << "" << QDate(2025, 1, 15) << qint64(12) << QDate(2026, 1, 15);
}

void TestInstallmentSchedule::dueDatesFollowFrequencyByExactText()
{
    QFETCH(QString, frequency);
    QFETCH(QDate, start);
    QFETCH(qint64, j);
    QFETCH(QDate, due);
    QCOMPARE(installmentDueDate(localMidnight(start), frequency, j), localMidnight(due));

    // With no down payment and j installments, the last entry is installment j, so the schedule
    // must agree with the date computed directly. This needs j of at least 1 and a total above 0
    // in every row.
    const InstallmentSchedule schedule = buildInstallmentSchedule(j, frequency, localMidnight(start), 0, 0, 1000);
    QCOMPARE(schedule.installments.back().dueDate, localMidnight(due));
}

void TestInstallmentSchedule::addMonthsClampsToShorterMonths_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("months");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("31 January plus 1") << at(2025, 1, 31) << qint64(1) << QDate(2025, 2, 28);
    QTest::newRow("31 January plus 1 in a leap year") << at(2024, 1, 31) << qint64(1) << QDate(2024, 2, 29);
    QTest::newRow("31 January plus 3") << at(2025, 1, 31) << qint64(3) << QDate(2025, 4, 30);
    // A negative number of months steps back and may cross into the year before: March minus 6 is
    // September 2024.
    QTest::newRow("15 March minus 6") << at(2025, 3, 15) << qint64(-6) << QDate(2024, 9, 15);
    QTest::newRow("30 November plus 3") << at(2024, 11, 30) << qint64(3) << QDate(2025, 2, 28);
    QTest::newRow("30 November plus 3 into a leap year") << at(2023, 11, 30) << qint64(3) << QDate(2024, 2, 29);
    QTest::newRow("15 January minus 1") << at(2025, 1, 15) << qint64(-1) << QDate(2024, 12, 15);
    QTest::newRow("29 February plus 12") << at(2024, 2, 29) << qint64(12) << QDate(2025, 2, 28);
    // Counting months from 0, January minus 13 is -13, which is -2 years plus month 11, so
    // December 2023. Plain C++ division truncates toward zero and would borrow only one year.
    QTest::newRow("minus 13 borrows two years")
        << at(2025, 1, 10) << qint64(-13) << QDate(2023, 12, 10);
    // The result is at local midnight of the day whatever time went in, even when the month does
    // not change.
    QTest::newRow("0 months drops the time of day")
        << QDateTime(QDate(2025, 6, 7), QTime(15, 30)) << qint64(0) << QDate(2025, 6, 7);
}

void TestInstallmentSchedule::addMonthsClampsToShorterMonths()
{
    QFETCH(QDateTime, date);
    QFETCH(qint64, months);
    QFETCH(QDate, expected);
    QCOMPARE(addMonthsClamped(date, months), localMidnight(expected));
}

// Rows hold the count as it may be stored: a number, a text or nothing. Values that cannot be read
// as a number act as 0 and lead to the single Balance entry.
void TestInstallmentSchedule::accountCountIsReadAndRounded_data()
{
    QTest::addColumn<Value>("count");
    QTest::addColumn<QStringList>("labels");

    const QStringList balanceOnly{QStringLiteral("Balance")};
    QTest::newRow("whole number") << Value(qint64(3)) << installmentLabels(3);
    QTest::newRow("text 12") << Value("12") << installmentLabels(12);
    // The count is rounded to the nearest whole number with halves going away from zero, so 2.5
    // gives 3. In the same way -2.5 is negative after rounding and yields no installments.
    QTest::newRow("2.5 rounds away from zero") << Value(2.5) << installmentLabels(3);
    QTest::newRow("2.4 rounds down") << Value(2.4) << installmentLabels(2);
    QTest::newRow("-2.5 is no installments") << Value(-2.5) << balanceOnly;
    QTest::newRow("text that is no number") << Value("twelve") << balanceOnly;
    QTest::newRow("missing") << Value() << balanceOnly;
    QTest::newRow("a billion is bounded") << Value(1e9) << installmentLabels(int(maxInstallments));
}

void TestInstallmentSchedule::accountCountIsReadAndRounded()
{
    QFETCH(Value, count);
    QFETCH(QStringList, labels);

    Shop shop;
    ValueMap values{{QStringLiteral("total"), 120000.0}, {QStringLiteral("start"), stored(2025, 1, 5)}};
    // For the missing row the key is left out of the record entirely instead of being stored with
    // an empty value.
    if (!count.isNone())
        values.set(QStringLiteral("count"), count);
    const RecordPtr account = shop.account(QStringLiteral("a1"), values);
    const InstallmentSchedule schedule = accountSchedule(*account, shop.data);
    QCOMPARE(labelsOf(schedule), labels);
    // The price must come out the same however the count was read, since the entries always share
    // out the whole total.
    QCOMPARE(schedule.totalPrice(), 120000.0);
}

void TestInstallmentSchedule::missingStartCountsFromToday()
{
    // The fallback date is today, so the clock is fixed before any schedule is read. Otherwise the
    // expected dates would hold on one day only.
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    // Three ways of having no usable start: no value, a text that is no date, and a text shaped
    // like a date for a day that does not exist. The last must not roll over into March.
    for (const Value &start : {Value(), Value("someday"), Value("2025-02-30")}) {
        ValueMap values{{QStringLiteral("total"), 300.0}, {QStringLiteral("count"), qint64(3)}};
        if (!start.isNone())
            values.set(QStringLiteral("start"), start);
        const RecordPtr account = shop.account(QStringLiteral("a1"), values);
        const InstallmentSchedule schedule = accountSchedule(*account, shop.data);
        QCOMPARE(schedule.installments.size(), size_t(3));
        // No down payment is stored, so the first entry is installment 1, one month after today.
        // No frequency is stored either, which steps by months.
        QCOMPARE(schedule.installments[0].dueDate, at(2025, 8, 15));
        QCOMPARE(schedule.installments[2].dueDate, at(2025, 10, 15));
    }
}

void TestInstallmentSchedule::daysLateCountFromFirstUnsettledOverdueEntry_data()
{
    QTest::addColumn<double>("paidTotal");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("daysLate");

    // Down payment 100 on 10 January, installments of 100 on 10 February and 10 March.
    QTest::newRow("on the down payment's day") << 0.0 << at(2025, 1, 10) << qint64(0);
    QTest::newRow("one day after it") << 0.0 << at(2025, 1, 11) << qint64(1);
    // Only the oldest open entry counts: 10 January to 20 March is 21 + 28 + 20 = 69 days, and the
    // later entries that are also overdue are not added.
    QTest::newRow("later entries add nothing") << 0.0 << at(2025, 3, 20) << qint64(69);
    // With the down payment settled the count starts at 10 February: 18 + 20 = 38 days.
    QTest::newRow("down payment paid, first installment late")
        << 100.0 << at(2025, 3, 20) << qint64(38);
    QTest::newRow("a part paid entry still counts") << 150.0 << at(2025, 2, 12) << qint64(2);
    // 200 covers the down payment and the first installment. The second is open but due on the
    // very date asked for, so it is not late yet.
    QTest::newRow("everything due is paid") << 200.0 << at(2025, 3, 10) << qint64(0);
    // The time of day counts in the elapsed time, but only full days are reported: 23 hours and 59
    // minutes give 0.
    QTest::newRow("late within the day is not a day") << 0.0 << QDateTime(QDate(2025, 1, 10), QTime(23, 59))
                                                       << qint64(0);
}

void TestInstallmentSchedule::daysLateCountFromFirstUnsettledOverdueEntry()
{
    QFETCH(double, paidTotal);
    QFETCH(QDateTime, date);
    QFETCH(qint64, daysLate);
    const InstallmentSchedule schedule =
        buildInstallmentSchedule(2, QStringLiteral("Monthly"), at(2025, 1, 10), 100, paidTotal, 300);
    QCOMPARE(schedule.daysLate(date), daysLate);
}

void TestInstallmentSchedule::overdueIncludesEverythingDueBeforeTheDate()
{
    // 100 down, 3 x 100 monthly from 10 January; 150 paid.
    const InstallmentSchedule schedule =
        buildInstallmentSchedule(3, QStringLiteral("Monthly"), at(2025, 1, 10), 100, 150, 400);
    QCOMPARE(schedule.overdueAt(at(2025, 1, 10)), 0.0);  // the down payment is settled
    QCOMPARE(schedule.overdueAt(at(2025, 2, 10)), 0.0);  // due today is not yet overdue
    // The 150 paid fill the down payment and 50 of the first installment, so 50 is overdue from
    // the day after 10 February. A month later the next 100 joins it.
    QCOMPARE(schedule.overdueAt(at(2025, 2, 11)), 50.0);
    QCOMPARE(schedule.overdueAt(at(2025, 3, 11)), 150.0);
    // Once every due date has passed, the overdue amount equals the open balance of 400 - 150 =
    // 250.
    QCOMPARE(schedule.overdueAt(at(2026, 1, 1)), 250.0);
}

void TestInstallmentSchedule::weeklyStepsAcrossClockChangesKeepElapsedTime_data()
{
    // The zone is passed as a QByteArray because QTest stores a plain literal as a QString, which
    // would not match the column's type. The frequency column relies on just that conversion.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDateTime>("due");

    QTest::newRow("UTC weekly") << QByteArray("UTC") << "Weekly" << QDate(2025, 3, 24)
                                << QDateTime(QDate(2025, 3, 31), QTime(0, 0));
    // One week is a fixed 168 hours. The night of 30 March loses an hour in Berlin, so 168 hours
    // after midnight on 24 March the clock shows 01:00 on 31 March.
    QTest::newRow("Berlin weekly over the change to summer time")
        << QByteArray("Europe/Berlin") << "Weekly" << QDate(2025, 3, 24) << QDateTime(QDate(2025, 3, 31), QTime(1, 0));
    // The gained hour works the other way: 336 hours after midnight on 13 October end at 23:00 on
    // 26 October, one calendar day earlier than 14 days by date.
    QTest::newRow("Berlin fortnightly over the change back")
        << QByteArray("Europe/Berlin") << "Every 2 weeks" << QDate(2025, 10, 13)
        << QDateTime(QDate(2025, 10, 26), QTime(23, 0));
    // Monthly steps go by the calendar and end at local midnight, so the clock change between the
    // two dates does not show.
    QTest::newRow("Berlin monthly stays at midnight")
        << QByteArray("Europe/Berlin") << "Monthly" << QDate(2025, 3, 24) << QDateTime(QDate(2025, 4, 24), QTime(0, 0));
}

void TestInstallmentSchedule::weeklyStepsAcrossClockChangesKeepElapsedTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, frequency);
    QFETCH(QDate, start);
    QFETCH(QDateTime, due);
    // The guard must come before localMidnight(), which has to use the row's zone.
    ZoneGuard guard(zone);
    const QDateTime first = installmentDueDate(localMidnight(start), frequency, 1);
    // The expected value was built in the data function, before the zone was switched. Its date
    // and clock time are therefore compared separately instead of comparing two instants.
    QCOMPARE(first.date(), due.date());
    QCOMPARE(first.time(), due.time());
    QCOMPARE(first.timeSpec(), Qt::LocalTime);
}

void TestInstallmentSchedule::daysLateAreElapsedDaysAcrossClockChange_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("daysLate");

    // Due 29 March 2025, read on 1 April: three calendar days, of which
    // Berlin's lost an hour on 30 March.
    QTest::newRow("UTC") << QByteArray("UTC") << qint64(3);
    // From midnight on 29 March to midnight on 1 April only 71 hours pass in Berlin, which is 2
    // full days. In UTC it is 72 hours and so 3 days.
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << qint64(2);
}

void TestInstallmentSchedule::daysLateAreElapsedDaysAcrossClockChange()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, daysLate);
    // The zone is switched before the clock is fixed and the dates are read, so that all of them
    // refer to the same local midnights.
    ZoneGuard guard(zone);
    FixedClock clock(QDate(2025, 4, 1));

    Shop shop;
    // A count of 0 gives a single Balance entry due on the start date, so the days late depend on
    // that one date alone.
    const RecordPtr account = shop.account(
        QStringLiteral("a1"), {{QStringLiteral("total"), 100.0}, {QStringLiteral("count"), qint64(0)},
                               {QStringLiteral("start"), stored(2025, 3, 29)}});
    QCOMPARE(accountSchedule(*account, shop.data).daysLate(todayDate()), daysLate);
    // The figures reach the same count by another path and must treat the lost hour alike.
    ShopToday today(shop.data);
    QCOMPARE(accountFigures(*account, today).daysLate, daysLate);
}

void TestInstallmentSchedule::nonFiniteNumbersReadAsZero_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Value>("value");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The first three keys are fields of the account, while amount is a field of the payment. The
    // test below has to place the value accordingly.
    for (const char *key : {"total", "down", "count", "amount"}) {
        QTest::newRow(QByteArray(key).append(" NaN").constData()) << QString::fromLatin1(key) << Value(nan);
        QTest::newRow(QByteArray(key).append(" infinity").constData()) << QString::fromLatin1(key) << Value(infinity);
        QTest::newRow(QByteArray(key).append(" minus infinity").constData())
            << QString::fromLatin1(key) << Value(-infinity);
        QTest::newRow(QByteArray(key).append(" text nan").constData()) << QString::fromLatin1(key) << Value("nan");
        QTest::newRow(QByteArray(key).append(" text inf").constData()) << QString::fromLatin1(key) << Value("inf");
        QTest::newRow(QByteArray(key).append(" beyond double").constData())
            << QString::fromLatin1(key) << Value("1e400");
        // 1.7e308 is still finite, but two of them added go beyond the range of a double. Checking
        // each value for being finite would not be enough, so such sizes are expected to read as 0
        // too.
        QTest::newRow(QByteArray(key).append(" huge").constData()) << QString::fromLatin1(key) << Value(1.7e308);
        QTest::newRow(QByteArray(key).append(" huge negative").constData())
            << QString::fromLatin1(key) << Value(-1.7e308);
    }
}

void TestInstallmentSchedule::nonFiniteNumbersReadAsZero()
{
    QFETCH(QString, key);
    QFETCH(Value, value);
    FixedClock clock(QDate(2025, 7, 15));

    Shop shop;
    // These are sound values, and one row damages only a single one of them, so a wrong figure can
    // be traced to its key.
    ValueMap values{{QStringLiteral("total"), 1200.0}, {QStringLiteral("down"), 200.0},
                    {QStringLiteral("count"), qint64(4)}, {QStringLiteral("start"), stored(2025, 1, 15)}};
    if (key != QLatin1String("amount"))
        values.set(key, value);
    const RecordPtr account = shop.account(QStringLiteral("a1"), values);
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), key == QLatin1String("amount") ? value : Value(300.0));
    // A second huge payment would overflow a sum were huge values kept.
    shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), key == QLatin1String("amount") ? value : Value(0.0));

    const InstallmentSchedule schedule = accountSchedule(*account, shop.data);
    const QDateTime today = todayDate();
    // One value that is not finite would spread through every sum it enters, so both the totals
    // and, below, the single entries are checked.
    for (const double figure : {schedule.totalPrice(), schedule.paidTotal, schedule.balance(),
                                schedule.overdueAt(today)}) {
        QVERIFY2(std::isfinite(figure), qPrintable(QString::number(figure)));
    }
    for (const Installment &entry : schedule.installments) {
        QVERIFY(std::isfinite(entry.amount));
        QVERIFY(std::isfinite(entry.paid));
    }
    ShopToday shopToday(shop.data);
    const AccountFigures figures = accountFigures(*account, shopToday);
    QCOMPARE(figures.balance, schedule.balance());
    QCOMPARE(figures.overdue, schedule.overdueAt(today));

    // The damaged value counts as 0, like a value that is no number.
    Shop plain;
    // A second shop holds a plain 0 where the damaged value was. For a damaged down payment both
    // give 1200 - 300 = 900. The second payment is left out because it counts as 0 in either case.
    ValueMap zeroed = values;
    if (key != QLatin1String("amount"))
        zeroed.set(key, 0.0);
    const RecordPtr same = plain.account(QStringLiteral("a1"), zeroed);
    plain.payment(QStringLiteral("p1"), QStringLiteral("a1"), key == QLatin1String("amount") ? Value(0.0) : Value(300.0));
    QCOMPARE(accountSchedule(*same, plain.data).balance(), schedule.balance());
}

void TestInstallmentSchedule::scheduleSeesEveryStoredChangeOfPayments()
{
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0},
                                                                 {QStringLiteral("count"), qint64(4)},
                                                                 {QStringLiteral("start"), stored(2025, 1, 1)}});
    shop.account(QStringLiteral("a2"), {{QStringLiteral("total"), 500.0}, {QStringLiteral("count"), qint64(1)}});
    // Reading before the first payment exists matters: whatever is remembered from this call about
    // an account without payments must not hide the payment added next.
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 0.0);

    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 250.0);
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 250.0);

    const RecordPtr second = shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), 100.0);
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 350.0);

    // Edited through the database: the amount, then the account it belongs to.
    Record edited = *second;
    // Only the copy changes here. The stored record keeps its old amount until put() replaces it.
    edited.values.set(QStringLiteral("amount"), 50.0);
    shop.data.put(edited);
    // The new amount replaces the old one: 250 + 50 = 300, not 350 + 50.
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 300.0);
    // Moving a payment must change two accounts: a1 falls back to 250 and a2 gains the 50.
    edited.values.set(QStringLiteral("account"), QStringLiteral("a2"));
    shop.data.put(edited);
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 250.0);
    QCOMPARE(accountSchedule(*shop.data.get(QStringLiteral("accounts"), QStringLiteral("a2")), shop.data).paidTotal,
             50.0);

    // The other payment now belongs to a2, so removing this one leaves a1 with nothing paid.
    shop.data.remove(*shop.data.get(QStringLiteral("payments"), QStringLiteral("p1")));
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 0.0);
}

void TestInstallmentSchedule::scheduleOfANewDatabaseSeesOnlyItsPayments()
{
    // Two databases of the same shape one after the other (a restore, a
    // reload): each schedule reads its own payments.
    for (const double amount : {100.0, 40.0, 100.0}) {
        // Each shop is destroyed at the end of its round, so the next one may get the same
        // address, with the same ids and the same number of changes. Sums remembered by any of
        // these would show up as the amount of the round before, which is why neighbouring amounts
        // differ.
        auto shop = std::make_unique<Shop>();
        const RecordPtr account = shop->account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}});
        shop->payment(QStringLiteral("p1"), QStringLiteral("a1"), amount);
        QCOMPARE(accountSchedule(*account, shop->data).paidTotal, amount);
    }
    Shop first;
    Shop second;
    const RecordPtr a = first.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}});
    const RecordPtr b = second.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}});
    first.payment(QStringLiteral("p1"), QStringLiteral("a1"), 10.0);
    second.payment(QStringLiteral("p1"), QStringLiteral("a1"), 20.0);
    // Reading the two shops in turn, and the first one again, shows that neither answer replaces
    // the other while both are alive.
    QCOMPARE(accountSchedule(*a, first.data).paidTotal, 10.0);
    QCOMPARE(accountSchedule(*b, second.data).paidTotal, 20.0);
    QCOMPARE(accountSchedule(*a, first.data).paidTotal, 10.0);
}

void TestInstallmentSchedule::paymentsOfOtherKindsOrAccountsDoNotCount()
{
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1000.0}});
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 10.0);
    // Account ids are compared exactly, so a different case or, in the next payment, a trailing
    // space belongs to another account.
    shop.payment(QStringLiteral("p2"), QStringLiteral("A1"), 20.0);
    shop.payment(QStringLiteral("p3"), QStringLiteral("a1 "), 40.0);
    shop.payment(QStringLiteral("p4"), QStringLiteral("a1"), Value("5.5"));
    // The text 5.5 reads as a number, but a thousands separator makes this one unreadable, so it
    // counts as 0.
    shop.payment(QStringLiteral("p5"), QStringLiteral("a1"), Value("1,000"));
    // A payment without an account belongs to no schedule, yet it is still part of the sum over
    // all payments.
    shop.data.put(Record(QStringLiteral("payments"), QStringLiteral("p6"), {{QStringLiteral("amount"), 80.0}}));
    // Only 10 + 5.5 reach the account. The sum over all records ignores the account: 10 + 20 + 40
    // + 5.5 + 0 + 80 = 155.5.
    QCOMPARE(accountSchedule(*account, shop.data).paidTotal, 15.5);
    QCOMPARE(sumOfAmounts(shop.data.records(QStringLiteral("payments"))), 155.5);
}

void TestInstallmentSchedule::shopFiguresEqualTheSchedule_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("today");

    QTest::newRow("UTC mid-year") << QByteArray("UTC") << QDate(2025, 7, 15);
    // Both Berlin dates lie a few days after a clock change, so many of the periods counted back
    // from today contain a day of 23 or 25 hours.
    QTest::newRow("Berlin after the change to summer time") << QByteArray("Europe/Berlin") << QDate(2025, 4, 2);
    QTest::newRow("Berlin after the change back") << QByteArray("Europe/Berlin") << QDate(2025, 10, 28);
}

void TestInstallmentSchedule::shopFiguresEqualTheSchedule()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, today);
    ZoneGuard guard(zone);
    FixedClock clock(today);

    // Every frequency, a spread of starts around the clock changes and of
    // amounts paid, some damaged values: the quick shop-wide figures must
    // equal the full schedule's to the last bit.
    const QStringList frequencies{QStringLiteral("Monthly"),   QStringLiteral("Weekly"),
                                  QStringLiteral("Every 2 weeks"), QStringLiteral("Quarterly"),
                                  QStringLiteral("Every 6 months"), QStringLiteral("Yearly"),
                                  QStringLiteral("weekly")};
    Shop shop;
    int n = 0;
    for (const QString &frequency : frequencies) {
        // Twelve starts from 400 days ago to 7 days ahead, so some accounts have many overdue
        // entries and others have none due yet.
        for (int startOffset = -400; startOffset <= 30; startOffset += 37) {
            // 999.999 leaves 0.001 of a 1000 down payment open, which already counts as settled.
            // 25000 is more than any total made here.
            for (const double paid : {0.0, 999.999, 3333.0, 25000.0}) {
                const QString id = QStringLiteral("a%1").arg(++n);
                // The divisors 3, 7 and 11 share no factor, and 336 accounts are made, more than 3
                // * 7 * 11 = 231. Every mix of no down payment, each count from 0 to 6 and a
                // missing start therefore occurs.
                ValueMap values{{QStringLiteral("total"), 10000.5 + n},
                                {QStringLiteral("down"), n % 3 == 0 ? 0.0 : 1000.0},
                                {QStringLiteral("count"), Value(qint64(n % 7))},
                                {QStringLiteral("frequency"), frequency},
                                {QStringLiteral("start"), isoDate(today.addDays(startOffset))}};
                if (n % 11 == 0)
                    values.remove(QStringLiteral("start"));
                shop.account(id, values);
                shop.payment(id + QStringLiteral("p"), id, paid);
            }
        }
    }
    // One ShopToday serves all accounts in the loop. It is made after the clock is fixed and the
    // shop is filled, so both sides work on the same day and the same payments.
    ShopToday shopToday(shop.data);
    const QDateTime todayMidnight = todayDate();
    for (const RecordPtr &account : shop.data.records(QStringLiteral("accounts"))) {
        const InstallmentSchedule schedule = accountSchedule(*account, shop.data);
        const AccountFigures figures = accountFigures(*account, shopToday);
        QCOMPARE(figures.totalPrice, schedule.totalPrice());
        QCOMPARE(figures.paidTotal, schedule.paidTotal);
        QCOMPARE(figures.balance, schedule.balance());
        QCOMPARE(figures.overdue, schedule.overdueAt(todayMidnight));
        QCOMPARE(figures.daysLate, schedule.daysLate(todayMidnight));
        // The pointer refers to an entry inside the schedule and is valid only while that schedule
        // lives, here until the end of the round.
        const Installment *next = schedule.nextUnpaid();
        QCOMPARE(figures.hasNext, next != nullptr);
        if (next) {
            // The due date is compared as an instant in milliseconds, so a difference of one hour
            // after a clock change would fail even on the same calendar day.
            QCOMPARE(shopToday.nextDueMs(figures), next->dueDate.toMSecsSinceEpoch());
            QCOMPARE(figures.nextRemaining, next->remaining());
        }
    }
}

// The rows do not say which values are valid. They cover accepted and doubtful forms alike, and
// the test only demands that both readers decide the same way.
void TestInstallmentSchedule::calendarDateReadsLikeStoredDate_data()
{
    QTest::addColumn<Value>("value");
    QTest::newRow("date") << Value("2024-03-07");
    QTest::newRow("date and time") << Value("2024-03-07T10:20:00");
    QTest::newRow("short") << Value("2024-3-7");
    QTest::newRow("30 February") << Value("2025-02-30");
    QTest::newRow("month 13") << Value("2025-13-01");
    QTest::newRow("year 0") << Value("0000-01-01");
    QTest::newRow("letters") << Value("abcdefghij");
    QTest::newRow("slashes") << Value("2024/03/07");
    QTest::newRow("number") << Value(qint64(20240307));
    QTest::newRow("none") << Value();
    // A late hour would reveal a reader that moves the value to another zone before taking its
    // day.
    QTest::newRow("date-time value") << Value(QDateTime(QDate(2024, 5, 6), QTime(22, 0)));
}

void TestInstallmentSchedule::calendarDateReadsLikeStoredDate()
{
    QFETCH(Value, value);
    const std::optional<QDateTime> stored = parseStoredDate(value);
    // Acceptance is compared first, because the dates may be read from the optionals only when
    // both hold one.
    const std::optional<QDate> calendar = parseStoredCalendarDate(value);
    QCOMPARE(calendar.has_value(), stored.has_value());
    if (stored)
        QCOMPARE(*calendar, stored->date());
}

// This main function creates a QCoreApplication without a GUI, so the tests run without a display.
// The moc file is included below because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestInstallmentSchedule)
#include "tst_installment_schedule.moc"
