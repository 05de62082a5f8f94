// A record's values read as text, numbers and dates; stored dates; the JSON
// form; records found by a value.
#include "core/record.h"

#include "core/json/json_writer.h"
#include "core/record_database.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;

// Checks how a Record's loosely typed values are read back as text, numbers and dates, how a
// record becomes JSON, and how recordsWhere picks records by a value. The conversion tests run
// from data tables whose columns carry a Value, and most of them wrap it in a Record to go through
// its accessors too. Input that can't be read gives an empty text, 0.0 or no date rather than an
// error. The test of today's date changes the process time zone and sets it back to UTC at its
// end.
Q_DECLARE_METATYPE(kestrum::Value)

class TestRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordTextOfValues_data();
    void recordTextOfValues();
    void numberValue_data();
    void numberValue();
    void parseStoredDate_data();
    void parseStoredDate();
    void isoDatePadsYearMonthAndDay_data();
    void isoDatePadsYearMonthAndDay();
    void todayIsLocalMidnightOfTheClock();
    void jsonFormHasIdFirst();
    void recordsWhereMatchesExactly();
};

void TestRecord::recordTextOfValues_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    // A floating value keeps its ".0", so 1500.0 and a whole 1500 stay distinct as text.
    QTest::newRow("floating whole value") << Value(1500.0) << QStringLiteral("1500.0");
    QTest::newRow("whole number") << Value(12) << QStringLiteral("12");
    QTest::newRow("text") << Value("Fridge") << QStringLiteral("Fridge");
    QTest::newRow("none") << Value() << QString();
    QTest::newRow("false") << Value(false) << QStringLiteral("false");
    QTest::newRow("stored date") << Value("2024-03-07") << QStringLiteral("2024-03-07");
}

void TestRecord::recordTextOfValues()
{
    QFETCH(Value, value);
    QFETCH(QString, expected);
    const Record record(QStringLiteral("accounts"), QStringLiteral("a1"), {{"v", value}});
    QCOMPARE(recordText(record, QStringLiteral("v")), expected);
    // A key the record doesn't have reads as empty text, the same as a value of none.
    QCOMPARE(recordText(record, QStringLiteral("absent")), QString());
}

void TestRecord::numberValue_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("whole number") << Value(7) << 7.0;
    QTest::newRow("floating number") << Value(2.5) << 2.5;
    QTest::newRow("text with spaces around") << Value(" 12.5 ") << 12.5;
    // A byte order mark and a no-break space in front and an ideographic space behind are trimmed
    // just like plain spaces.
    QTest::newRow("text with Unicode spaces around")
        << Value(QString::fromUtf16(u"\ufeff\u00a012.5\u3000")) << 12.5;
    QTest::newRow("text with exponent") << Value("1e3") << 1000.0;
    QTest::newRow("negative text") << Value("-4.25") << -4.25;
    // The text must be a number as a whole. "1,500" gives 0 rather than 1500 or 1, and "12 months"
    // gives 0 rather than 12.
    QTest::newRow("grouping separator") << Value("1,500") << 0.0;
    QTest::newRow("trailing words") << Value("12 months") << 0.0;
    QTest::newRow("not a number") << Value("abc") << 0.0;
    QTest::newRow("empty text") << Value("") << 0.0;
    QTest::newRow("none") << Value() << 0.0;
    // A boolean is not counted as a number, so true gives 0 and not 1.
    QTest::newRow("true") << Value(true) << 0.0;
    QTest::newRow("plus sign") << Value("+7") << 7.0;
    QTest::newRow("point first") << Value(".5") << 0.5;
    QTest::newRow("point last") << Value("5.") << 5.0;
    // Long digit strings are rounded to the nearest double: twenty nines after the point are
    // closer to 1.0 than to the double just below it.
    QTest::newRow("long fraction") << Value("0.99999999999999999999") << 1.0;
    QTest::newRow("many digits") << Value("0.1000000000000000000000001") << 0.1;
    // Not a number, nor an infinity, in any spelling: no number.
    QTest::newRow("nan") << Value("nan") << 0.0;
    QTest::newRow("NaN") << Value("NaN") << 0.0;
    QTest::newRow("-nan") << Value("-nan") << 0.0;
    QTest::newRow("nan with spaces") << Value(" nan ") << 0.0;
    QTest::newRow("inf") << Value("inf") << 0.0;
    QTest::newRow("-inf") << Value("-inf") << 0.0;
    QTest::newRow("Infinity") << Value("Infinity") << 0.0;
    QTest::newRow("-Infinity") << Value("-Infinity") << 0.0;
    // The exponent overflows a double. The result is 0 and not infinity, which would spoil every
    // sum it entered.
    QTest::newRow("beyond the double range") << Value("1e999") << 0.0;
    QTest::newRow("hexadecimal") << Value("0x10") << 0.0;
    QTest::newRow("lone point") << Value(".") << 0.0;
    QTest::newRow("exponent without digits") << Value("1e") << 0.0;
    QTest::newRow("Arabic-Indic digits") << Value(QString::fromUtf16(u"\u0661\u0662")) << 0.0;
}

void TestRecord::numberValue()
{
    QFETCH(Value, value);
    QFETCH(double, expected);
    const Record record(QStringLiteral("payments"), QStringLiteral("p1"), {{"amount", value}});
    QCOMPARE(record.numberValue(QStringLiteral("amount")), expected);
    QCOMPARE(record.numberValue(QStringLiteral("absent")), 0.0);
}

void TestRecord::parseStoredDate_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QDate>("expected"); // invalid for none

    QTest::newRow("stored date") << Value("2024-03-07") << QDate(2024, 3, 7);
    // Only the first 10 characters count, so a time or words after the date are ignored.
    QTest::newRow("date followed by a time") << Value("2024-03-07T18:45:00") << QDate(2024, 3, 7);
    QTest::newRow("date and words") << Value("2024-03-07 paid late") << QDate(2024, 3, 7);
    // The parts must be padded: this text has 8 characters and is refused, although its year,
    // month and day could be told apart.
    QTest::newRow("fewer than 10 characters") << Value("2024-3-7") << QDate();
    QTest::newRow("first 10 characters not a date") << Value("07/03/2024") << QDate();
    // The form is right but the day doesn't exist; it is refused and not moved on to 1 March.
    QTest::newRow("day out of range") << Value("2024-02-30") << QDate();
    QTest::newRow("month out of range") << Value("2024-13-01") << QDate();
    QTest::newRow("leap day") << Value("2024-02-29") << QDate(2024, 2, 29);
    QTest::newRow("none") << Value() << QDate();
    // A number is not read as a date, even when its digits spell one.
    QTest::newRow("number") << Value(20240307) << QDate();
    QTest::newRow("date-time value") << Value(QDateTime(QDate(2024, 3, 7), QTime(23, 59))) << QDate(2024, 3, 7);
}

void TestRecord::parseStoredDate()
{
    QFETCH(Value, value);
    QFETCH(QDate, expected);
    // The namespace is needed: inside this class the plain name means the test function itself.
    const std::optional<QDateTime> date = kestrum::parseStoredDate(value);
    // An invalid QDate in the expected column stands for no date, and the checks below would have
    // nothing to look into.
    if (!expected.isValid()) {
        QVERIFY(!date);
        return;
    }
    QVERIFY(date);
    QCOMPARE(date->date(), expected);
    // The result is the midnight that starts the day, so the 23:59 of the date-time row is
    // dropped.
    QCOMPARE(date->time(), QTime(0, 0));

    const Record record(QStringLiteral("payments"), QStringLiteral("p1"), {{"date", value}});
    QCOMPARE(record.dateValue(QStringLiteral("date")), date);
}

void TestRecord::isoDatePadsYearMonthAndDay_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short year") << QDate(987, 1, 5) << QStringLiteral("0987-01-05");
    QTest::newRow("ordinary") << QDate(2024, 12, 31) << QStringLiteral("2024-12-31");
    QTest::newRow("first year") << QDate(1, 2, 3) << QStringLiteral("0001-02-03");
    QTest::newRow("last four-digit year") << QDate(9999, 10, 9) << QStringLiteral("9999-10-09");
}

void TestRecord::isoDatePadsYearMonthAndDay()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(isoDate(date), expected);
    // The padding is what lets the text be read back: year 987 becomes "0987-01-05", which has the
    // 10 characters that parseStoredDate needs.
    QCOMPARE(kestrum::parseStoredDate(Value(expected))->date(), date);
}

void TestRecord::todayIsLocalMidnightOfTheClock()
{
    // The zone is set before the clock is built, because toLocalTime converts with the zone in
    // force. Karachi is 5 hours ahead, so 22:30 UTC becomes 03:30 the next day.
    useTimeZone("Asia/Karachi");
    {
        // 22:30 UTC on the 6th is already the 7th in Karachi.
        const FixedClock clock(QDateTime(QDate(2024, 3, 6), QTime(22, 30), Qt::UTC).toLocalTime());
        QCOMPARE(todayDate(), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
        QCOMPARE(isoDate(todayDate()), QStringLiteral("2024-03-07"));
    }
    useTimeZone("UTC");
}

void TestRecord::jsonFormHasIdFirst()
{
    const Record record(QStringLiteral("customers"), QStringLiteral("c1"),
                        {{"name", Value("Ayesha")}, {"vip", Value(true)}, {"credit", Value(2500.0)}});
    // After the id the values keep the order they were given in, not that of the alphabet, and
    // 2500.0 keeps its ".0".
    QCOMPARE(writeJson(record.toJson()), QByteArray(R"({"id":"c1","name":"Ayesha","vip":true,"credit":2500.0})"));
}

void TestRecord::recordsWhereMatchesExactly()
{
    // The five payments differ only in their account: "a1" twice, "A1" in capitals, the number 1,
    // and p4 with no account at all.
    RecordDatabase database;
    database.put(Record(QStringLiteral("payments"), QStringLiteral("p1"), {{"account", Value("a1")}}));
    database.put(Record(QStringLiteral("payments"), QStringLiteral("p2"), {{"account", Value("A1")}}));
    database.put(Record(QStringLiteral("payments"), QStringLiteral("p3"), {{"account", Value(1)}}));
    database.put(Record(QStringLiteral("payments"), QStringLiteral("p4")));
    database.put(Record(QStringLiteral("payments"), QStringLiteral("p5"), {{"account", Value("a1")}}));

    auto ids = [&](const Value &value) {
        QStringList found;
        for (const RecordPtr &record : recordsWhere(database, QStringLiteral("payments"), QStringLiteral("account"), value))
            found << record->id;
        return found;
    };
    QCOMPARE(ids(Value("a1")), (QStringList{"p1", "p5"}));
    QCOMPARE(ids(Value(1)), QStringList{"p3"});
    // A number read as 1.0 from one file finds the 1 read from another.
    QCOMPARE(ids(Value(1.0)), QStringList{"p3"});
    QCOMPARE(ids(Value(1.5)), QStringList());
    // The text "1" does not match the number 1; only whole and floating numbers are compared
    // across types.
    QCOMPARE(ids(Value("1")), QStringList());
    // Searching for none finds records that lack the key, here p4.
    QCOMPARE(ids(Value()), QStringList{"p4"});
    // A table nobody has filled gives an empty result and no error.
    QVERIFY(recordsWhere(database, QStringLiteral("unknown"), QStringLiteral("account"), Value("a1")).empty());
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
