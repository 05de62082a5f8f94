// Numbers, money and dates as text: exact rounding, grouping, the symbol
// and decimals taken from the settings, and the display date form.
#include "core/money_format.h"
#include "core/record_database.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestrum;

// Checks how MoneyFormat writes numbers, money and dates, and how it is set up from a database's
// settings. Most tests are pairs: a _data function fills a table and the function of the same name
// runs once for each row. The number rows fix the rounding and grouping that the money rows then
// build on with a symbol in front. The tests share no state, as each builds its own format.
class TestMoneyFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numberRoundsExactValueAndGroups_data();
    void numberRoundsExactValueAndGroups();
    void numberUsesFormatDecimalsByDefault();
    void moneyPutsSymbolAndSpaceBeforeNumber_data();
    void moneyPutsSymbolAndSpaceBeforeNumber();
    void dateShowsDayMonthAbbreviationAndYear_data();
    void dateShowsDayMonthAbbreviationAndYear();
    void dateOfNothingIsEmpty();
    void settingsChooseSymbolAndDecimals_data();
    void settingsChooseSymbolAndDecimals();
};

void TestMoneyFormat::numberRoundsExactValueAndGroups_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    // Grouping sets a comma after every three digits of the whole part, counted from the point;
    // the decimals stay ungrouped.
    QTest::newRow("grouped with decimals") << 1234567.891 << 2 << "1,234,567.89";
    QTest::newRow("negative grouped") << -1500.0 << 0 << "-1,500";
    QTest::newRow("three digits stay ungrouped") << 999.0 << 0 << "999";
    QTest::newRow("four digits grouped") << 1000.0 << 0 << "1,000";
    QTest::newRow("seven digits") << 1234567.0 << 0 << "1,234,567";
    QTest::newRow("half goes up") << 2.5 << 0 << "3";
    QTest::newRow("half goes up, not to even") << 0.5 << 0 << "1";
    QTest::newRow("negative half goes away from zero") << -2.5 << 0 << "-3";
    // 0.125 is held exactly in binary, so it is a true half at two places and goes up to 0.13.
    QTest::newRow("exact binary half at two places") << 0.125 << 2 << "0.13";
    // The double nearest to 1.005 lies slightly below it, so the exact value rounds down. Scaling
    // by 100 first could hide that and give 1.01.
    QTest::newRow("binary value below the half") << 1.005 << 2 << "1.00";
    // Here the nearest double lies slightly above 999.995, so it rounds up, and the carry runs
    // through the point and adds a fourth digit and its comma.
    QTest::newRow("binary value above the half carries") << 999.995 << 2 << "1,000.00";
    QTest::newRow("carry through nines adds a group") << 999999.5 << 0 << "1,000,000";
    QTest::newRow("whole number gets zero decimals") << 123.0 << 2 << "123.00";
    QTest::newRow("small fraction") << 0.07 << 2 << "0.07";
    // 1e21 is exact as a double but far beyond a 64-bit integer, so the digits can't come from a
    // plain integer conversion.
    QTest::newRow("large exact whole number") << 1e21 << 0 << "1,000,000,000,000,000,000,000";
    QTest::newRow("smallest double") << 5e-324 << 2 << "0.00";
    QTest::newRow("zero") << 0.0 << 0 << "0";
    QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
    // The sign depends on the rounded result, not on the input: -0.4 becomes "0", never "-0",
    // while -0.005 below still has a digit left and keeps its minus.
    QTest::newRow("negative rounding to zero has no sign") << -0.4 << 0 << "0";
    QTest::newRow("negative rounding to zero at two places") << -0.004 << 2 << "0.00";
    QTest::newRow("negative rounding away from zero keeps sign") << -0.005 << 2 << "-0.01";
    QTest::newRow("not a number shows zero") << nan << 2 << "0.00";
    QTest::newRow("infinity shows zero") << infinity << 0 << "0";
    QTest::newRow("negative infinity shows zero") << -infinity << 0 << "0";
    QTest::newRow("negative decimal count acts as none") << 12.6 << -1 << "13";
    // Adding 0.5 to this value in double arithmetic gives 1.0, so rounding by "add a half and cut"
    // would show 1 instead of 0.
    QTest::newRow("largest double below one half") << 0.49999999999999994 << 0 << "0";
    QTest::newRow("negative half goes away from zero to one") << -0.5 << 0 << "-1";
    // Doubles from 2^52 upwards have no fraction. This one is 2^52 - 0.5, the last that can hold a
    // half, and it goes up to 2^52.
    QTest::newRow("largest half below 2^53") << 4503599627370495.5 << 0 << "4,503,599,627,370,496";
    // Adding 0.5 here can't be held in a double and would land on 2^53, one too many; whole
    // numbers must come through unchanged.
    QTest::newRow("largest whole number below 2^53") << 9007199254740991.0 << 0 << "9,007,199,254,740,991";
    QTest::newRow("2^53") << 9007199254740992.0 << 0 << "9,007,199,254,740,992";
    QTest::newRow("above 2^53") << 1e16 << 0 << "10,000,000,000,000,000";
}

void TestMoneyFormat::numberRoundsExactValueAndGroups()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(MoneyFormat().number(value, decimals), expected);
}

void TestMoneyFormat::numberUsesFormatDecimalsByDefault()
{
    // With no decimals argument, number uses those of the format: 2 gives "1.00", and 0 rounds 1.5
    // up to "2".
    QCOMPARE(MoneyFormat(QStringLiteral("Rs"), 2).number(1), QStringLiteral("1.00"));
    QCOMPARE(MoneyFormat(QStringLiteral("Rs"), 0).number(1.5), QStringLiteral("2"));
}

void TestMoneyFormat::moneyPutsSymbolAndSpaceBeforeNumber_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no decimals") << "Rs" << 0 << 25000.0 << "Rs 25,000";
    QTest::newRow("two decimals") << "Rs" << 2 << 25000.0 << "Rs 25,000.00";
    // The minus stays with the number, after the symbol and its space.
    QTest::newRow("negative") << "Rs" << 0 << -1500.0 << "Rs -1,500";
    QTest::newRow("rounded to the format's decimals") << "$" << 0 << 1234.5 << "$ 1,235";
    // An empty symbol drops the space as well, so the text doesn't start with a blank.
    QTest::newRow("empty symbol: the number alone") << "" << 0 << 5.0 << "5";
    QTest::newRow("empty symbol, large amount") << "" << 0 << 644738577.0 << "644,738,577";
}

void TestMoneyFormat::moneyPutsSymbolAndSpaceBeforeNumber()
{
    QFETCH(QString, symbol);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(MoneyFormat(symbol, decimals).money(value), expected);
    // Appended, it follows what the text held.
    QString text = QStringLiteral("Due: ");
    // appendMoney must add to the text rather than replace it, and write the same characters that
    // money returns.
    MoneyFormat(symbol, decimals).appendMoney(text, value);
    QCOMPARE(text, QStringLiteral("Due: ") + expected);
}

void TestMoneyFormat::dateShowsDayMonthAbbreviationAndYear_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");

    const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Months count from 1 and the array from 0, so month 3 reads months[2], "Mar".
    for (int month = 1; month <= 12; ++month) {
        QTest::addRow("month %d", month)
            << QDate(2024, month, 15) << QStringLiteral("15 %1 2024").arg(QLatin1String(months[month - 1]));
    }
    QTest::newRow("day padded") << QDate(2024, 3, 5) << "05 Mar 2024";
    QTest::newRow("year not padded") << QDate(987, 1, 5) << "05 Jan 987";
}

void TestMoneyFormat::dateShowsDayMonthAbbreviationAndYear()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(MoneyFormat().date(date), expected);
    // The same day given as a date-time one minute before midnight must show the same text: the
    // time is neither shown nor rounded into the next day.
    QCOMPARE(MoneyFormat().date(std::optional<QDateTime>(QDateTime(date, QTime(23, 59)))), expected);
}

void TestMoneyFormat::dateOfNothingIsEmpty()
{
    // Three ways of having no date, an empty optional, an optional holding an invalid date-time
    // and an invalid QDate, all give empty text.
    QCOMPARE(MoneyFormat().date(std::optional<QDateTime>()), QString());
    QCOMPARE(MoneyFormat().date(std::optional<QDateTime>(QDateTime())), QString());
    QCOMPARE(MoneyFormat().date(QDate()), QString());
}

void TestMoneyFormat::settingsChooseSymbolAndDecimals_data()
{
    QTest::addColumn<ValueMap>("settings");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("decimals");

    QTest::newRow("no settings") << ValueMap{} << "Rs" << 0;
    QTest::newRow("currency text") << ValueMap{{QStringLiteral("currency"), "PKR"}} << "PKR" << 0;
    // An empty currency is a choice of its own and is kept, whereas the null below falls back to
    // "Rs".
    QTest::newRow("empty currency") << ValueMap{{QStringLiteral("currency"), ""}} << "" << 0;
    QTest::newRow("currency as number") << ValueMap{{QStringLiteral("currency"), 5}} << "5" << 0;
    QTest::newRow("currency null counts as unset") << ValueMap{{QStringLiteral("currency"), nullptr}} << "Rs" << 0;
    QTest::newRow("decimals whole 2") << ValueMap{{QStringLiteral("decimals"), 2}} << "Rs" << 2;
    QTest::newRow("decimals floating 2") << ValueMap{{QStringLiteral("decimals"), 2.0}} << "Rs" << 2;
    // Only a number equal to 2 turns decimals on, be it whole or floating. The text "2", the
    // number 3 and true all leave them at 0.
    QTest::newRow("decimals text 2") << ValueMap{{QStringLiteral("decimals"), "2"}} << "Rs" << 0;
    QTest::newRow("decimals 3") << ValueMap{{QStringLiteral("decimals"), 3}} << "Rs" << 0;
    QTest::newRow("decimals true") << ValueMap{{QStringLiteral("decimals"), true}} << "Rs" << 0;
}

void TestMoneyFormat::settingsChooseSymbolAndDecimals()
{
    QFETCH(ValueMap, settings);
    QFETCH(QString, symbol);
    QFETCH(int, decimals);

    RecordDatabase database;
    database.settings = settings;
    const MoneyFormat format = MoneyFormat::fromDatabase(database);
    QCOMPARE(format.symbol, symbol);
    QCOMPARE(format.decimals, decimals);
}

QTEST_GUILESS_MAIN(TestMoneyFormat)
#include "tst_money_format.moc"
