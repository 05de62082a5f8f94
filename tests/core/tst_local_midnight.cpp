// Local midnights read from the zone rules in memory: the same instants as
// QDateTime's start of each day, in zones whose clocks change at or around
// midnight, skip a day or change by half an hour.
#include "core/local_midnight.h"

#include "core/record.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;

class TestLocalMidnight : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { useTimeZone("UTC"); }
    void sameAsStartOfDay_data();
    void sameAsStartOfDay();
    void followsZoneRulesReadAgain();
};

void TestLocalMidnight::sameAsStartOfDay_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("no summer time") << QByteArray("Asia/Karachi");
    QTest::newRow("half hour ahead") << QByteArray("Asia/Kolkata");
    QTest::newRow("summer time at night") << QByteArray("Europe/Berlin");
    QTest::newRow("summer time behind UTC") << QByteArray("America/New_York");
    // Summer time began at midnight: those days started at 01:00.
    QTest::newRow("midnight skipped") << QByteArray("America/Sao_Paulo");
    // Summer time ended at 01:00, back to 00:00: midnight came twice.
    QTest::newRow("midnight twice") << QByteArray("America/Havana");
    QTest::newRow("changes at midnight") << QByteArray("Asia/Beirut");
    QTest::newRow("changes at 24:00") << QByteArray("America/Santiago");
    // 30 December 2011 never happened there.
    QTest::newRow("day skipped") << QByteArray("Pacific/Apia");
    QTest::newRow("half hour summer time") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("summer time around Ramadan") << QByteArray("Africa/Casablanca");
    QTest::newRow("negative summer time") << QByteArray("Europe/Dublin");
    QTest::newRow("far ahead of UTC") << QByteArray("Pacific/Kiritimati");
}

void TestLocalMidnight::sameAsStartOfDay()
{
    QFETCH(QByteArray, zone);
    useTimeZone(zone.constData());
    reloadZoneRules();
    int differing = 0;
    QString first;
    for (QDate day(1900, 1, 1); day <= QDate(2080, 12, 31); day = day.addDays(1)) {
        const qint64 expected = localMidnight(day).toMSecsSinceEpoch();
        if (localMidnightMs(day) != expected && differing++ == 0)
            first = day.toString(Qt::ISODate);
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 days differ, first %2").arg(differing).arg(first)));
}

void TestLocalMidnight::followsZoneRulesReadAgain()
{
    const QDate day(2026, 3, 10);
    reloadZoneRules();
    QCOMPARE(localMidnightMs(day), QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    qputenv("TZ", "Asia/Karachi");
    reloadZoneRules();
    QCOMPARE(localMidnightMs(day), QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - 5 * 3600 * 1000);
}

QTEST_GUILESS_MAIN(TestLocalMidnight)
#include "tst_local_midnight.moc"
