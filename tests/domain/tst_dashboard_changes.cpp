// The dashboard kept between stored changes: over random runs of saved,
// edited and deleted payments and accounts, several changes at once, more
// changes than a table keeps, a new day and another time zone, its cards
// and lists equal a reading of the same records from scratch after every
// step, figure for figure (to the last binary digit) and in the same order.
#include "domain/dashboard.h"

#include "core/money_format.h"
#include "domain/account_status.h"
#include "domain/installment_schedule.h"
#include "domain/payment_index.h"
#include "domain/schedule_terms.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Enough decimals to show every bit of the sums of this shop's amounts.
const MoneyFormat exact(QStringLiteral("Rs"), 40);

struct Reading {
    QStringList cards;
    QStringList overdue;
    QStringList dueSoon;
    bool operator==(const Reading &) const = default;
};

QStringList idsOf(const std::vector<RecordPtr> &records)
{
    QStringList ids;
    for (const RecordPtr &record : records)
        ids << record->id;
    return ids;
}

double scannedCollected(RecordDatabase &data, int year, int month)
{
    double collected = 0;
    for (const RecordPtr &payment : data.table(QStringLiteral("payments")).all()) {
        const std::optional<QDateTime> date = payment->dateValue(QStringLiteral("date"));
        if (date && date->date().year() == year && date->date().month() == month)
            collected += paymentAmount(*payment);
    }
    return collected;
}

Reading dashboardReading(RecordDatabase &data)
{
    return {{activeAccountsCard(data, exact), moneyToCollectCard(data, exact), overdueNowCard(data, exact),
             collectedThisMonthCard(data, exact)},
            idsOf(overdueAccountsList(data)),
            idsOf(dueInNextWeekList(data))};
}

// The paid total of an account from a scan of every payment.
double scannedPaidTotal(RecordDatabase &data, const QString &accountId)
{
    return sumOfAmounts(recordsWhere(data, QStringLiteral("payments"), QStringLiteral("account"), Value(accountId)));
}

// The schedule of an account from its record and a scan of every payment,
// without any index or figure kept from an earlier reading.
InstallmentSchedule scannedSchedule(const Record &account, RecordDatabase &data)
{
    const AccountReading reading = readAccount(account);
    QDateTime start = reading.start ? parseStoredDate(*reading.start).value_or(QDateTime()) : QDateTime();
    if (!start.isValid())
        start = todayDate();
    return buildInstallmentSchedule(reading.terms.count, reading.frequency, start, reading.terms.down,
                                    scannedPaidTotal(data, account.id), reading.terms.total);
}

// The same records read from scratch, account by account with the full
// schedule of each.
Reading readingFromScratch(RecordDatabase &data)
{
    const ScheduleWalk walk = walkActiveSchedules(data, scannedSchedule);
    QStringList overdueIds;
    for (const auto &[days, id] : walk.late)
        overdueIds << id;
    const QDate today = todayDate().date();
    return {{QString::number(walk.active), exact.money(walk.balance), exact.money(walk.overdue),
             exact.money(scannedCollected(data, today.year(), today.month()))},
            overdueIds,
            walk.dueSoon};
}

class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) { useTimeZone(zone); }
    ~ZoneGuard() { useTimeZone("UTC"); }
};

// A small shop and random changes to it, reproducible from the seed.
class ChangingShop {
public:
    explicit ChangingShop(quint32 seed, QDate today)
        : m_random(seed), m_today(today)
    {
        for (int n = 0; n < 24; ++n)
            newAccount();
        for (int n = 0; n < 60; ++n)
            newPayment();
    }

    Shop shop;

    int pick(int bound) { return int(m_random.bounded(bound)); }

    void newAccount()
    {
        static const QStringList frequencies{"Monthly", "Weekly", "Every 2 weeks", "Quarterly", "monthly"};
        static const QStringList statuses{"Active", "Active", "Active", "Active", "Closed", "active"};
        const int n = m_nextAccount++;
        ValueMap values{{"total", 1000.1 * (1 + pick(9)) + 0.07 * n},
                        {"down", pick(4) == 0 ? Value() : Value(100.3 * pick(5))},
                        {"count", pick(11) == 0 ? Value("6") : Value(qint64(pick(12)))},
                        {"frequency", frequencies[pick(int(frequencies.size()))]},
                        {"start", pick(15) == 0 ? Value("unknown") : Value(isoDate(m_today.addDays(20 - pick(400))))},
                        {"status", statuses[pick(int(statuses.size()))]}};
        shop.account(QStringLiteral("a%1").arg(n), values);
    }

    void newPayment()
    {
        const int n = m_nextPayment++;
        ValueMap values{{"account", accountReference()}, {"amount", 0.1 * pick(5000) + 0.07}};
        if (const Value date = paymentDate(); !date.isNone())
            values.set("date", date);
        shop.data.put(Record(QStringLiteral("payments"), QStringLiteral("p%1").arg(n), values));
    }

    void editPayment()
    {
        const RecordPtr payment = any(QStringLiteral("payments"));
        if (!payment)
            return newPayment();
        // A copy saved under the same id, as the editor saves.
        Record edited = *payment;
        switch (pick(3)) {
        case 0: edited.values.set("amount", 0.1 * pick(5000) + 0.03); break;
        case 1: edited.values.set("date", paymentDate()); break;
        default: edited.values.set("account", accountReference()); break;
        }
        shop.data.put(edited);
    }

    void editAccount()
    {
        const RecordPtr account = any(QStringLiteral("accounts"));
        if (!account)
            return newAccount();
        Record edited = *account;
        switch (pick(4)) {
        case 0: edited.values.set("total", 500.3 * (1 + pick(20))); break;
        case 1: edited.values.set("count", qint64(pick(12))); break;
        case 2: edited.values.set("status", pick(2) ? "Active" : "Closed"); break;
        default: edited.values.set("start", isoDate(m_today.addDays(20 - pick(400)))); break;
        }
        shop.data.put(edited);
    }

    void remove(const QString &table)
    {
        if (const RecordPtr record = any(table))
            shop.data.remove(*record);
    }

    // One random change of the stored records.
    void change()
    {
        const int kind = pick(100);
        if (kind < 35)
            newPayment();
        else if (kind < 52)
            editPayment();
        else if (kind < 62)
            remove(QStringLiteral("payments"));
        else if (kind < 77)
            editAccount();
        else if (kind < 83)
            remove(QStringLiteral("accounts"));
        else
            newAccount();
    }

    QDate today() const { return m_today; }
    void nextDay(int days) { m_today = m_today.addDays(days); }

private:
    RecordPtr any(const QString &table)
    {
        const std::vector<RecordPtr> &records = shop.data.table(table).all();
        return records.empty() ? RecordPtr() : records[size_t(pick(int(records.size())))];
    }

    // Mostly an account of the shop, sometimes one that does not exist
    // (yet: new accounts take the next number) or a number.
    Value accountReference()
    {
        const int kind = pick(20);
        if (kind == 0)
            return Value(qint64(3));
        if (kind == 1)
            return Value(QStringLiteral("a%1").arg(m_nextAccount));
        const RecordPtr account = any(QStringLiteral("accounts"));
        return account ? Value(account->id) : Value(QStringLiteral("a0"));
    }

    Value paymentDate()
    {
        if (pick(10) == 0)
            return Value();
        return Value(isoDate(m_today.addDays(-pick(70))));
    }

    QRandomGenerator m_random;
    QDate m_today;
    int m_nextAccount = 0;
    int m_nextPayment = 0;
};

} // namespace

class TestDashboardChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptFiguresEqualAReadingFromScratch_data();
    void keptFiguresEqualAReadingFromScratch();
};

void TestDashboardChanges::keptFiguresEqualAReadingFromScratch_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("today");
    QTest::newRow("UTC, mid month") << 1u << QByteArray("UTC") << QDate(2025, 6, 15);
    QTest::newRow("UTC, end of month") << 2u << QByteArray("UTC") << QDate(2025, 1, 30);
    QTest::newRow("Berlin, clocks change") << 3u << QByteArray("Europe/Berlin") << QDate(2025, 3, 27);
    QTest::newRow("Sydney") << 4u << QByteArray("Australia/Sydney") << QDate(2025, 4, 3);
    QTest::newRow("Karachi, more changes") << 5u << QByteArray("Asia/Karachi") << QDate(2024, 2, 27);
}

void TestDashboardChanges::keptFiguresEqualAReadingFromScratch()
{
    QFETCH(quint32, seed);
    QFETCH(QByteArray, zone);
    QFETCH(QDate, today);

    ChangingShop changing(seed, today);
    std::optional<ZoneGuard> zoneGuard(std::in_place, zone.constData());
    std::optional<FixedClock> clock(std::in_place, changing.today());
    QCOMPARE(dashboardReading(changing.shop.data), readingFromScratch(changing.shop.data));

    for (int step = 0; step < 250; ++step) {
        const int kind = changing.pick(100);
        QString what;
        if (kind < 80) {
            changing.change();
            what = QStringLiteral("one change");
        } else if (kind < 90) {
            for (int n = 2 + changing.pick(6); n > 0; --n)
                changing.change();
            what = QStringLiteral("several changes");
        } else if (kind < 92) {
            // More than a table keeps between two readings.
            for (int n = 0; n < 300; ++n)
                changing.newPayment();
            what = QStringLiteral("many payments");
        } else if (kind < 96) {
            changing.nextDay(1 + changing.pick(9));
            clock.reset();
            clock.emplace(changing.today());
            what = QStringLiteral("another day");
        } else {
            static const char *zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"};
            zoneGuard.reset();
            zoneGuard.emplace(zones[changing.pick(4)]);
            what = QStringLiteral("another zone");
        }
        const Reading kept = dashboardReading(changing.shop.data);
        const Reading scratch = readingFromScratch(changing.shop.data);
        QVERIFY2(kept == scratch, qPrintable(QStringLiteral("step %1 (%2): cards %3 / %4, overdue %5 / %6, soon %7 / %8")
                                                 .arg(step)
                                                 .arg(what, kept.cards.join('|'), scratch.cards.join('|'),
                                                      kept.overdue.join(','), scratch.overdue.join(','),
                                                      kept.dueSoon.join(','), scratch.dueSoon.join(','))));
        // The payments index the figures come from answers as a scan does:
        // each account's payments and total, each month's collections.
        const auto index = PaymentIndex::of(changing.shop.data);
        for (const RecordPtr &account : changing.shop.data.table(QStringLiteral("accounts")).all()) {
            const std::vector<RecordPtr> scanned = recordsWhere(changing.shop.data, QStringLiteral("payments"),
                                                                QStringLiteral("account"), Value(account->id));
            QCOMPARE(index->paymentsOf(account->id), scanned);
            QVERIFY(index->paidTotal(account->id) == scannedPaidTotal(changing.shop.data, account->id));
        }
        for (int back = 0; back < 4; ++back) {
            const QDate month = changing.today().addMonths(-back);
            QVERIFY(index->collectedIn(month.year(), month.month())
                    == scannedCollected(changing.shop.data, month.year(), month.month()));
        }
        // A second reading with nothing changed in between gives the same.
        if (step % 7 == 0)
            QCOMPARE(dashboardReading(changing.shop.data), kept);
    }
}

QTEST_GUILESS_MAIN(TestDashboardChanges)
#include "tst_dashboard_changes.moc"
