// Reading numbers typed by people, for imports and the editor's number
// fields.
#include "exchange/import/import_number.h"

#include <QTest>

#include <cmath>

using namespace kestrum;

// Two readers are compared with tables of examples. parseImportNumber is lenient, dropping
// currency signs, letters and grouping and working out which separator is the decimal one;
// parsePlainDecimal takes only a sign, digits and a point. Both report text that is no number as
// NaN.
class TestImportNumber : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTypedNumbers_data();
    void readsTypedNumbers();
    void zeroInParenthesesIsNegativeZero();
    void plainDecimal_data();
    void plainDecimal();
};

// NaN in the expected column stands for "no number".
static void compareNumber(double actual, double expected)
{
    // NaN is not equal to itself under ==, so it is recognised with isnan. A failing check returns
    // from this function only, which is why the callers make it their last statement.
    if (std::isnan(expected)) {
        QVERIFY2(std::isnan(actual), qPrintable(QString::number(actual)));
    } else {
        QCOMPARE(actual, expected);
    }
}

void TestImportNumber::readsTypedNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    const double none = std::nan("");

    QTest::newRow("grouped, point decimal") << "1,234.56" << 1234.56;
    // When both separators occur, the last one is the decimal sign and the other is grouping.
    QTest::newRow("grouped, comma decimal") << "1.234,56" << 1234.56;
    QTest::newRow("comma decimal one digit") << "1,5" << 1.5;
    QTest::newRow("comma decimal two digits") << "1,50" << 1.5;
    // A single comma is judged by the digits after it: one or two make it a decimal comma (1,50 is
    // 1.5), three make it grouping (1,500 is 1500).
    QTest::newRow("comma thousands") << "1,500" << 1500.0;
    // More than one comma can only be grouping, whatever the group sizes.
    QTest::newRow("several commas") << "1,2,3" << 123.0;
    QTest::newRow("trailing comma") << "12," << 12.0;
    QTest::newRow("accounting negative") << "(1,200)" << -1200.0;
    // The parentheses do not turn a number that is already negative back into a positive one.
    QTest::newRow("negative in parentheses") << "(-5)" << -5.0;
    QTest::newRow("negative comma decimal") << "-1.234,5" << -1234.5;
    QTest::newRow("currency symbol") << QString::fromUtf16(u"\u20a8 1,200") << 1200.0;
    QTest::newRow("currency code") << "Rs 1,200" << 1200.0;
    QTest::newRow("percent") << "12%" << 12.0;
    // Letters are removed before reading, so exponents are not understood: 1e5 leaves the digits
    // 15.
    QTest::newRow("exponent letter dropped") << "1e5" << 15.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("trailing minus") << "7-" << none;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("lone minus") << "-" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("null") << QString() << none;
    QTest::newRow("blank") << " \t " << none;
    // Commas alone read as zero, unlike blank text or letters alone, which are no number.
    QTest::newRow("two commas") << ",," << 0.0;
    // Unlike repeated commas, repeated points are not taken as grouping.
    QTest::newRow("two points") << "1.2.3" << none;
    QTest::newRow("spaces around") << " 1500 " << 1500.0;
    QTest::newRow("letters only") << "abc" << none;
    // 400 nines go beyond the largest double, about 1.8e308, and must give no number rather than
    // infinity.
    QTest::newRow("too large") << QString(400, u'9') << none;
    QTest::newRow("too small reads as zero") << "0." + QString(400, u'0') + "1" << 0.0;
}

void TestImportNumber::readsTypedNumbers()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    compareNumber(parseImportNumber(text), expected);
}

void TestImportNumber::zeroInParenthesesIsNegativeZero()
{
    const double value = parseImportNumber(QStringLiteral("(0)"));
    // Negative zero equals zero, so this check cannot see the sign; signbit below can.
    QCOMPARE(value, 0.0);
    QVERIFY(std::signbit(value));
}

void TestImportNumber::plainDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    const double none = std::nan("");
    // Empty text is zero here but no number in parseImportNumber, so the two readers cannot be
    // swapped.
    QTest::newRow("empty is zero") << "" << 0.0;
    QTest::newRow("whole") << "42" << 42.0;
    QTest::newRow("signed") << "-4.25" << -4.25;
    QTest::newRow("point first") << "+.5" << 0.5;
    QTest::newRow("point only") << "." << none;
    QTest::newRow("comma") << "1,5" << none;
    QTest::newRow("exponent") << "1e5" << none;
    // Nothing is trimmed or dropped: a space, a comma or an exponent makes the whole text invalid.
    QTest::newRow("space") << " 1" << none;
    QTest::newRow("sign only") << "+" << none;
}

void TestImportNumber::plainDecimal()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    compareNumber(parsePlainDecimal(text), expected);
}

QTEST_GUILESS_MAIN(TestImportNumber)
#include "tst_import_number.moc"
