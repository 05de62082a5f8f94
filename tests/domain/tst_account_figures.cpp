// The shop-wide figures' today: its date and local midnight follow the
// clock's date and the time zone, though the midnight is looked up once per
// day and zone and then shared by every card, list and status chip.
#include "domain/account_figures.h"

#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>
#include <QTimeZone>

using namespace kestrum;
using namespace kestrum::testing;

class TestAccountFigures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Clock::reset();
        useTimeZone("UTC");
    }
    void todayFollowsDateAndZone_data();
    void todayFollowsDateAndZone();
    void dayOfAnInstantIsItsLocalDate_data();
    void dayOfAnInstantIsItsLocalDate();
};

void TestAccountFigures::todayFollowsDateAndZone_data()
{
    // Each step: the clock's local date, then the zone.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("zone changes, same day") << QStringList{"2026-03-10 UTC", "2026-03-10 Asia/Kolkata",
                                                           "2026-03-10 America/New_York", "2026-03-10 UTC"};
    QTest::newRow("next day and back") << QStringList{"2026-03-10 UTC", "2026-03-11 UTC", "2026-03-10 UTC"};
    QTest::newRow("day and zone change together")
        << QStringList{"2026-03-29 Europe/Berlin", "2026-03-30 Europe/London", "2026-03-29 Europe/London"};
    // Summer time began at midnight there: the day started at 01:00.
    QTest::newRow("midnight skipped by summer time")
        << QStringList{"2018-11-03 America/Sao_Paulo", "2018-11-04 America/Sao_Paulo", "2018-11-04 UTC"};
}

void TestAccountFigures::todayFollowsDateAndZone()
{
    QFETCH(QStringList, steps);
    Shop shop;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        const QDate date = QDate::fromString(parts[0], Qt::ISODate);
        useTimeZone(parts[1].toLatin1().constData());
        Clock::setFixed(QDateTime(date, QTime(12, 0)));
        // A monthly account started 40 days ago with nothing paid: its first
        // installment fell due one month after the start.
        const QDate start = date.addDays(-40);
        const RecordPtr account = shop.account(QStringLiteral("a1"), {{QStringLiteral("total"), 1200.0},
                                                                     {QStringLiteral("count"), qint64(12)},
                                                                     {QStringLiteral("start"), isoDate(start)}});

        ShopToday today(shop.data);
        const qint64 midnight = localMidnight(date).toMSecsSinceEpoch();
        QCOMPARE(today.today(), CalendarDay::of(date));
        QCOMPARE(today.todayMs(), midnight);
        QCOMPARE(today.todayKey().zone, QTimeZone::systemTimeZoneId());
        QCOMPARE(today.midnightMs(CalendarDay::of(date)), midnight);
        const qint64 firstDue = localMidnight(start.addMonths(1)).toMSecsSinceEpoch();
        QCOMPARE(accountFigures(*account, today).daysLate, (midnight - firstDue) / millisecondsPerDay);
    }
}

void TestAccountFigures::dayOfAnInstantIsItsLocalDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("today");
    QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("2026-03-10");
    QTest::newRow("ahead of UTC") << QByteArray("Asia/Kolkata") << QStringLiteral("2026-03-10");
    QTest::newRow("summer time starts") << QByteArray("Europe/Berlin") << QStringLiteral("2026-03-20");
    QTest::newRow("summer time ends") << QByteArray("America/New_York") << QStringLiteral("2026-10-25");
    QTest::newRow("midnight skipped") << QByteArray("America/Sao_Paulo") << QStringLiteral("2018-10-25");
}

// Entries stepped by elapsed time fall due at any instant: the day shown
// for one is the local date of that instant, whichever side of a midnight
// or a change of the clocks it lies, however far from today.
void TestAccountFigures::dayOfAnInstantIsItsLocalDate()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, today);
    useTimeZone(zone.constData());
    const QDate date = QDate::fromString(today, Qt::ISODate);
    Clock::setFixed(QDateTime(date, QTime(12, 0)));
    Shop shop;
    ShopToday view(shop.data);
    const qint64 start = localMidnight(date).toMSecsSinceEpoch();
    constexpr qint64 hour = 3'600'000;
    for (qint64 ms = start - 40 * millisecondsPerDay; ms < start + 40 * millisecondsPerDay; ms += hour - 1) {
        for (const qint64 instant : {ms, localMidnight(QDateTime::fromMSecsSinceEpoch(ms).date()).toMSecsSinceEpoch() - 1}) {
            QCOMPARE(view.dayOf(instant), CalendarDay::of(QDateTime::fromMSecsSinceEpoch(instant).date()));
        }
    }
}

QTEST_GUILESS_MAIN(TestAccountFigures)
#include "tst_account_figures.moc"
