// The display text of table cells and computed values.
#include "core/format_value.h"
#include "core/money_format.h"
#include "core/translations.h"

#include "support/translations_access.h"

#include <QTest>

#include <limits>

using namespace kestrum;

// Checks formatValue, which turns a Value into the text of a cell, by comparing a table of inputs
// with their expected texts. A German translation table is loaded before each row and dropped
// after the last one, because the text and boolean rows depend on it. The decimals column reaches
// the call through a MoneyFormat, and the money flag decides whether that format's symbol and
// decimals apply.
class TestFormatValue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void cellText_data();
    void cellText();
};

void TestFormatValue::init()
{
    // Qt Test calls init before each data row, so every row starts from this same table. In the
    // {n} entry the number is a gap: "Installment 3" finds it and comes back as "Rate 3".
    TranslationsAccess::setTable(QStringLiteral("de"), {
        {QStringLiteral("Paid"), QStringLiteral("Bezahlt")},
        {QStringLiteral("Installment {n}"), QStringLiteral("Rate {n}")},
        {QStringLiteral("true"), QStringLiteral("wahr")},
    });
}

void TestFormatValue::cleanupTestCase()
{
    TranslationsAccess::reset();
}

void TestFormatValue::cellText_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<Value>("value");
    QTest::addColumn<bool>("money");
    QTest::addColumn<QString>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("none") << 0 << Value() << false << "";
    QTest::newRow("none as money") << 0 << Value() << true << "";
    QTest::newRow("date-time") << 0 << Value(QDateTime(QDate(2024, 3, 5), QTime(10, 30))) << false << "05 Mar 2024";
    QTest::newRow("text translated") << 0 << Value("Paid") << false << "Bezahlt";
    QTest::newRow("text through the number rule") << 0 << Value("Installment 3") << false << "Rate 3";
    QTest::newRow("unknown text stays English") << 0 << Value("Overdue") << false << "Overdue";
    QTest::newRow("boolean by its text form") << 0 << Value(true) << false << "wahr";
    QTest::newRow("whole floating number") << 0 << Value(12.0) << false << "12";
    QTest::newRow("fraction gets two decimals") << 0 << Value(12.5) << false << "12.50";
    QTest::newRow("whole number") << 0 << Value(12) << false << "12";
    QTest::newRow("grouped") << 0 << Value(1234567) << false << "1,234,567";
    // Without the money flag the 2 decimals have no effect: 12.0 stays "12", just as 12.5 above
    // gets two places although its decimals are 0.
    QTest::newRow("number ignores money decimals") << 2 << Value(12.0) << false << "12";
    QTest::newRow("money with no decimals") << 0 << Value(1234.5) << true << "Rs 1,235";
    QTest::newRow("money with two decimals") << 2 << Value(25000) << true << "Rs 25,000.00";
    // NaN has no digits to show, so the cell falls back to zero.
    QTest::newRow("not a number") << 0 << Value(nan) << false << "0";
}

void TestFormatValue::cellText()
{
    QFETCH(int, decimals);
    QFETCH(Value, value);
    QFETCH(bool, money);
    QFETCH(QString, expected);
    QCOMPARE(formatValue(MoneyFormat(QStringLiteral("Rs"), decimals), value, money), expected);
}

QTEST_GUILESS_MAIN(TestFormatValue)
#include "tst_format_value.moc"
