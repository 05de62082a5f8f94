// Record values: their text form, equality across kinds, the shortest
// floating text, and objects that keep their member order.
#include "core/value.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestrum;

Q_DECLARE_METATYPE(kestrum::Value)

class TestValue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textForm_data();
    void textForm();
    void shortestDoubleTextReadsBack_data();
    void shortestDoubleTextReadsBack();
    void equalityKeepsKindsApart_data();
    void equalityKeepsKindsApart();
    void mapKeepsOrderAndReplacesInPlace();
    void accessorsOfOtherKindsGiveEmpty();
};

void TestValue::textForm_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << Value() << QString();
    QTest::newRow("text unchanged") << Value(QStringLiteral(" a b ")) << QStringLiteral(" a b ");
    QTest::newRow("whole number") << Value(12) << QStringLiteral("12");
    QTest::newRow("negative whole number") << Value(qint64(-40)) << QStringLiteral("-40");
    QTest::newRow("floating whole value") << Value(1500.0) << QStringLiteral("1500.0");
    QTest::newRow("floating zero") << Value(0.0) << QStringLiteral("0.0");
    QTest::newRow("fraction") << Value(0.1) << QStringLiteral("0.1");
    QTest::newRow("sum that is not one tenth and two") << Value(0.1 + 0.2) << QStringLiteral("0.30000000000000004");
    QTest::newRow("negative fraction") << Value(-12.5) << QStringLiteral("-12.5");
    QTest::newRow("large") << Value(1e21) << QStringLiteral("1e+21");
    QTest::newRow("below the exponent form") << Value(123456789012345680000.0) << QStringLiteral("123456789012345680000.0");
    QTest::newRow("large with digits") << Value(1.5e300) << QStringLiteral("1.5e+300");
    QTest::newRow("small") << Value(1e-7) << QStringLiteral("1e-7");
    QTest::newRow("small with digits") << Value(2.5e-8) << QStringLiteral("2.5e-8");
    QTest::newRow("above the exponent form") << Value(0.000001) << QStringLiteral("0.000001");
    QTest::newRow("largest double") << Value(std::numeric_limits<double>::max()) << QStringLiteral("1.7976931348623157e+308");
    QTest::newRow("true") << Value(true) << QStringLiteral("true");
    QTest::newRow("false") << Value(false) << QStringLiteral("false");
    QTest::newRow("date") << Value(QDateTime(QDate(987, 1, 5), QTime(15, 30))) << QStringLiteral("0987-01-05");
}

void TestValue::textForm()
{
    QFETCH(Value, value);
    QFETCH(QString, expected);
    QCOMPARE(value.textForm(), expected);
}

void TestValue::shortestDoubleTextReadsBack_data()
{
    QTest::addColumn<double>("number");
    for (double number : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e10, 123.456, 5e-324, 9007199254740993.0, 1e22, 4.35, 0.007})
        QTest::newRow(qPrintable(QString::number(number, 'g', 17))) << number;
}

void TestValue::shortestDoubleTextReadsBack()
{
    QFETCH(double, number);
    const QString text = shortestDoubleText(number);
    QVERIFY2(text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')), qPrintable(text));
    bool ok = false;
    QCOMPARE(text.toDouble(&ok), number);
    QVERIFY(ok);
    // Shortest: with one significant digit fewer the number no longer reads back.
    QString digits = text.section(QLatin1Char('e'), 0, 0);
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.size() > 1)
        QVERIFY(QString::number(number, 'g', int(digits.size()) - 1).toDouble() != number);
}

void TestValue::equalityKeepsKindsApart_data()
{
    QTest::addColumn<Value>("left");
    QTest::addColumn<Value>("right");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same text") << Value("a") << Value(QStringLiteral("a")) << true;
    QTest::newRow("whole and floating") << Value(1) << Value(1.0) << false;
    QTest::newRow("number and its text") << Value(1) << Value("1") << false;
    QTest::newRow("none and empty text") << Value() << Value("") << false;
    QTest::newRow("false and none") << Value(false) << Value() << false;
    QTest::newRow("equal lists") << Value(ValueList{Value(1), Value("x")}) << Value(ValueList{Value(1), Value("x")}) << true;
    QTest::newRow("maps in another order")
        << Value(ValueMap{{"a", Value(1)}, {"b", Value(2)}}) << Value(ValueMap{{"b", Value(2)}, {"a", Value(1)}}) << false;
}

void TestValue::equalityKeepsKindsApart()
{
    QFETCH(Value, left);
    QFETCH(Value, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
}

void TestValue::mapKeepsOrderAndReplacesInPlace()
{
    ValueMap map{{"b", Value(1)}, {"a", Value(2)}};
    map.set(QStringLiteral("c"), Value(3));
    map.set(QStringLiteral("b"), Value("x"));
    QStringList keys;
    for (const auto &[key, value] : map)
        keys << key;
    QCOMPARE(keys, (QStringList{"b", "a", "c"}));
    QCOMPARE(map.value(QStringLiteral("b")), Value("x"));
    QVERIFY(map.value(QStringLiteral("missing")).isNone());
    QVERIFY(!map.find(QStringLiteral("missing")));

    QVERIFY(map.remove(QStringLiteral("a")));
    QVERIFY(!map.remove(QStringLiteral("a")));
    QCOMPARE(map.size(), 2);
    QVERIFY(!map.contains(QStringLiteral("a")));
}

void TestValue::accessorsOfOtherKindsGiveEmpty()
{
    const Value number(7);
    QVERIFY(number.text().isEmpty());
    QVERIFY(number.list().empty());
    QVERIFY(number.map().isEmpty());
    QVERIFY(!number.toBool());
    QCOMPARE(number.toDouble(), 7.0);
    QCOMPARE(Value("7").toDouble(), 0.0);
    QCOMPARE(Value(2.5).toInteger(), 0);
}

QTEST_GUILESS_MAIN(TestValue)
#include "tst_value.moc"
