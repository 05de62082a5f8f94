// Record values: their text form, equality across kinds, the shortest
// floating text, and objects that keep their member order.
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/value.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestrum;

// Pins down how Value and ValueMap behave as plain data: their text form, equality, storage of
// texts, copying and moving, and key order. Table-driven tests feed one value per row through the
// same checks, while the map tests change copies and then look at the source again, because maps
// with the same keys must still change independently. Several checks go through writeJson() and
// parseJson(), so the order and characters seen in memory are also held against the written form.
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
    void textsKeepEveryCharacter_data();
    void textsKeepEveryCharacter();
    void copiesAndMovesKeepEveryKind();
    void mapsOfOneShapeChangeApart();
    void parsedRecordsShareNamesAndChangeApart();
};

void TestValue::textForm_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << Value() << QString();
    QTest::newRow("text unchanged") << Value(QStringLiteral(" a b ")) << QStringLiteral(" a b ");
    QTest::newRow("whole number") << Value(12) << QStringLiteral("12");
    QTest::newRow("negative whole number") << Value(qint64(-40)) << QStringLiteral("-40");
    // A floating value keeps a point even when it is whole, so 1500.0 stays distinguishable from
    // the whole number 1500 once both are text.
    QTest::newRow("floating whole value") << Value(1500.0) << QStringLiteral("1500.0");
    QTest::newRow("floating zero") << Value(0.0) << QStringLiteral("0.0");
    QTest::newRow("fraction") << Value(0.1) << QStringLiteral("0.1");
    // The sum is a different double from 0.3, and 17 significant digits are needed to tell the two
    // apart.
    QTest::newRow("sum that is not one tenth and two") << Value(0.1 + 0.2) << QStringLiteral("0.30000000000000004");
    QTest::newRow("negative fraction") << Value(-12.5) << QStringLiteral("-12.5");
    QTest::newRow("large") << Value(1e21) << QStringLiteral("1e+21");
    // This number is about 1.2e20 and still prints in full, while 1e21 in the row above takes an
    // exponent. At the small end 0.000001 is plain and 1e-7 is not.
    QTest::newRow("below the exponent form") << Value(123456789012345680000.0) << QStringLiteral("123456789012345680000.0");
    QTest::newRow("large with digits") << Value(1.5e300) << QStringLiteral("1.5e+300");
    QTest::newRow("small") << Value(1e-7) << QStringLiteral("1e-7");
    QTest::newRow("small with digits") << Value(2.5e-8) << QStringLiteral("2.5e-8");
    QTest::newRow("above the exponent form") << Value(0.000001) << QStringLiteral("0.000001");
    QTest::newRow("largest double") << Value(std::numeric_limits<double>::max()) << QStringLiteral("1.7976931348623157e+308");
    QTest::newRow("true") << Value(true) << QStringLiteral("true");
    QTest::newRow("false") << Value(false) << QStringLiteral("false");
    // The time of day is dropped and the year is padded to four digits, so 987 becomes 0987.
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
    // The list mixes repeating fractions with edges of the format: 5e-324 is the smallest positive
    // double, and 9007199254740993 is 2^53 + 1, which no double can hold, so the literal itself
    // becomes 9007199254740992. Seventeen digits in the row name are enough to identify any
    // double.
    for (double number : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e10, 123.456, 5e-324, 9007199254740993.0, 1e22, 4.35, 0.007})
        QTest::newRow(qPrintable(QString::number(number, 'g', 17))) << number;
}

void TestValue::shortestDoubleTextReadsBack()
{
    QFETCH(double, number);
    const QString text = shortestDoubleText(number);
    // Without a point or an exponent the text would look like a whole number, and the kind would
    // be lost on reading back.
    QVERIFY2(text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')), qPrintable(text));
    bool ok = false;
    QCOMPARE(text.toDouble(&ok), number);
    QVERIFY(ok);
    // Shortest: with one significant digit fewer the number no longer reads back.
    QString digits = text.section(QLatin1Char('e'), 0, 0);
    // Reduces the text to its significant digits. The exponent is already cut off, so its sign and
    // digits cannot be counted: 123.456 gives 123456, 0.007 gives 7 and 1e+22 gives 1.
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // Zeros at the end only place the point or come from the added ".0", so 9007199254740992.0
    // counts as 16 digits and not 17.
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // For 123.456 the try with five digits gives 123.46, a different number. A single significant
    // digit cannot be shortened, so such numbers skip this check.
    if (digits.size() > 1)
        QVERIFY(QString::number(number, 'g', int(digits.size()) - 1).toDouble() != number);
}

void TestValue::equalityKeepsKindsApart_data()
{
    QTest::addColumn<Value>("left");
    QTest::addColumn<Value>("right");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same text") << Value("a") << Value(QStringLiteral("a")) << true;
    // Kinds are compared before amounts: 1 and 1.0 differ although they are numerically equal.
    QTest::newRow("whole and floating") << Value(1) << Value(1.0) << false;
    QTest::newRow("number and its text") << Value(1) << Value("1") << false;
    QTest::newRow("none and empty text") << Value() << Value("") << false;
    QTest::newRow("false and none") << Value(false) << Value() << false;
    QTest::newRow("equal lists") << Value(ValueList{Value(1), Value("x")}) << Value(ValueList{Value(1), Value("x")}) << true;
    // Key order is part of a map's value, so the same entries in another order make the maps
    // unequal.
    QTest::newRow("maps in another order")
        << Value(ValueMap{{"a", Value(1)}, {"b", Value(2)}}) << Value(ValueMap{{"b", Value(2)}, {"a", Value(1)}}) << false;
}

void TestValue::equalityKeepsKindsApart()
{
    QFETCH(Value, left);
    QFETCH(Value, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    // Compared both ways round, since a rule that looks at the left side's kind first could answer
    // differently when the sides are swapped.
    QCOMPARE(right == left, equal);
}

void TestValue::mapKeepsOrderAndReplacesInPlace()
{
    ValueMap map{{"b", Value(1)}, {"a", Value(2)}};
    map.set(QStringLiteral("c"), Value(3));
    // The key b already exists, so its value changes and its place stays first, while the new key
    // c went to the end.
    map.set(QStringLiteral("b"), Value("x"));
    QStringList keys;
    for (const auto &[key, value] : map)
        keys << key;
    QCOMPARE(keys, (QStringList{"b", "a", "c"}));
    QCOMPARE(map.value(QStringLiteral("b")), Value("x"));
    QVERIFY(map.value(QStringLiteral("missing")).isNone());
    // find() gives a null result for a missing key, whereas value() above gives a none Value. A
    // caller that must tell a missing key from a stored none needs find() or contains().
    QVERIFY(!map.find(QStringLiteral("missing")));

    QVERIFY(map.remove(QStringLiteral("a")));
    // The second removal finds nothing and says so through its result, without failing.
    QVERIFY(!map.remove(QStringLiteral("a")));
    QCOMPARE(map.size(), 2);
    QVERIFY(!map.contains(QStringLiteral("a")));
}

void TestValue::accessorsOfOtherKindsGiveEmpty()
{
    const Value number(7);
    // Accessors read their own kind and do not convert: the number 7 has empty text() here, though
    // textForm() would write it out.
    QVERIFY(number.text().isEmpty());
    QVERIFY(number.list().empty());
    QVERIFY(number.map().isEmpty());
    QVERIFY(!number.toBool());
    // Widening a whole number to a double is the one conversion that works here. The text "7" is
    // not parsed, and 2.5 gives 0 as an integer instead of being cut to 2.
    QCOMPARE(number.toDouble(), 7.0);
    QCOMPARE(Value("7").toDouble(), 0.0);
    QCOMPARE(Value(2.5).toInteger(), 0);
}

void TestValue::textsKeepEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one letter") << QStringLiteral("a");
    QTest::newRow("14 ASCII, the most kept inside") << QStringLiteral("hjhx70b9c0n5cz");
    // One character more than the row before, so the two lengths sit on either side of the limit
    // named there.
    QTest::newRow("15 ASCII") << QStringLiteral("hjhx70b9c0n5czy");
    QTest::newRow("long ASCII") << QStringLiteral("House 640, Street 3, Lahore");
    QTest::newRow("Latin-1 inside") << QStringLiteral("Café Zoë");
    // Fourteen characters, but ÿ takes two bytes in UTF-8, so counting characters and counting
    // bytes give different answers: 14 against 15.
    QTest::newRow("Latin-1, 14 with the last above ASCII") << QStringLiteral("abcdefghijklm\u00ff");
    QTest::newRow("Latin-1, long") << QStringLiteral("Crème brûlée à la carte");
    // U+0100 is the first character that does not fit in one Latin-1 byte.
    QTest::newRow("one character past Latin-1") << QStringLiteral("\u0100");
    QTest::newRow("Arabic") << QStringLiteral("بلال احمد");
    QTest::newRow("Urdu, long") << QStringLiteral("مکان نمبر 640، گلی 3، لاہور");
    QTest::newRow("emoji") << QStringLiteral("ok 👍");
    // The length is passed explicitly because the text holds a NUL, which would otherwise end it
    // after the first letter.
    QTest::newRow("NUL and controls") << QString::fromUtf16(u"a\0b\x01\x1f", 5);
    QTest::newRow("lone surrogate") << QString::fromUtf16(u"x\xd800y", 3);
}

void TestValue::textsKeepEveryCharacter()
{
    QFETCH(QString, text);
    const Value value(text);
    QVERIFY(value.isText());
    QCOMPARE(value.text(), text);
    QCOMPARE(value.textForm(), text);
    QCOMPARE(value.textView().toString(), text);
    QCOMPARE(value, Value(QString(text))); // another copy of the characters
    if (text.size() > 0) {
        QString other = text;
        // Flipping the lowest bit of the last character, such as a (0x61) to 0x60, gives a text of
        // equal length that differs at the very end. Equality must therefore read every character,
        // not just the length or the start.
        other[other.size() - 1] = QChar(other.back().unicode() ^ 1);
        QVERIFY(!(value == Value(other)));
    }
    const QByteArray utf8 = text.toUtf8();
    // A lone surrogate has no UTF-8 form and comes back as something else, so that row skips the
    // UTF-8 and JSON checks.
    if (QString::fromUtf8(utf8) == text) {
        QCOMPARE(Value::fromUtf8(utf8.constData(), utf8.size()), value);
        // Written and read back as the store does.
        const std::optional<Value> read = parseJson(writeJson(Value(ValueList{value})));
        QVERIFY(read);
        QCOMPARE(read->list().front(), value);
        QCOMPARE(writeJson(value), writeJson(Value(QStringLiteral("%1").arg(text))));
    }
    // Every character must be below 256, otherwise toLatin1() would put a substitute in its place
    // and the comparison would fail for a reason unrelated to Value. The empty text passes this
    // test and is checked too.
    if (text.size() <= 255 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; }))
        QCOMPARE(Value::fromLatin1(QLatin1StringView(text.toLatin1())), value);
}

void TestValue::copiesAndMovesKeepEveryKind()
{
    // One value or more of each kind, with texts of different lengths and scripts. The whole
    // number lies beyond 2^53, so passing it through a double on the way would change its last
    // digit.
    const QList<Value> kinds{Value(),
                             Value(true),
                             Value(qint64(-9007199254740993)),
                             Value(-0.5),
                             Value(QStringLiteral("short")),
                             Value(QStringLiteral("a text longer than fourteen")),
                             Value(QStringLiteral("نص عربي")),
                             Value(QDateTime(QDate(2026, 12, 17), QTime(9, 30))),
                             Value(ValueList{Value(1), Value(QStringLiteral("a text longer than fourteen"))}),
                             Value(ValueMap{{"k", Value(QStringLiteral("v"))}})};
    for (const Value &original : kinds) {
        // Kept to show at the end of the loop that none of the copies and moves below disturbed
        // the original.
        const QString form = original.textForm();
        Value copy(original);
        QCOMPARE(copy, original);
        Value moved(std::move(copy));
        QCOMPARE(moved, original);
        QVERIFY(copy.isNone()); // NOLINT: a moved-from value is none
        // Starts with a long text so that the assignment has something to replace; the move
        // assignment further down does the same over a list.
        Value assigned(QStringLiteral("a text longer than fourteen, replaced"));
        assigned = moved;
        QCOMPARE(assigned, original);
        // An assignment that released the old content before copying would destroy its own source
        // here.
        assigned = assigned; // NOLINT: assigned to itself
        QCOMPARE(assigned, original);
        Value moveAssigned(ValueList{Value(2)});
        moveAssigned = std::move(moved);
        QCOMPARE(moveAssigned, original);
        // Every kind over every other, so each kind's storage is released.
        for (const Value &other : kinds) {
            // Ten kinds over ten make 100 pairs, including a value over an equal one. The kind is
            // compared as well as the value, so the target must have taken over both.
            Value target(original);
            target = other;
            QCOMPARE(target, other);
            QCOMPARE(target.kind(), other.kind());
        }
        QCOMPARE(original.textForm(), form);
    }
}

void TestValue::mapsOfOneShapeChangeApart()
{
    const ValueMap first{{"name", Value(QStringLiteral("Nadia Butt"))}, {"phone", Value(QStringLiteral("0377"))}};
    // Both copies start with the same keys as first. One then gains a key and the other loses one,
    // and first must keep its two keys and their values.
    ValueMap second = first;
    ValueMap third = first;
    second.set(QStringLiteral("phone"), Value(QStringLiteral("0300")));
    second.set(QStringLiteral("city"), Value(QStringLiteral("Lahore")));
    QVERIFY(third.remove(QStringLiteral("name")));

    const auto keysOf = [](const ValueMap &map) {
        QStringList keys;
        for (const auto &entry : map)
            keys << entry.first;
        return keys;
    };
    QCOMPARE(keysOf(first), (QStringList{"name", "phone"}));
    QCOMPARE(first.value(QStringLiteral("phone")), Value(QStringLiteral("0377")));
    QCOMPARE(keysOf(second), (QStringList{"name", "phone", "city"}));
    QCOMPARE(second.value(QStringLiteral("phone")), Value(QStringLiteral("0300")));
    QCOMPARE(keysOf(third), (QStringList{"phone"}));
    QVERIFY(!(first == second));
    // Leads second back to the content of first by another route. The result must be equal,
    // because equality depends on keys, order and values and not on how the map came about.
    ValueMap again = second;
    QVERIFY(again.remove(QStringLiteral("city")));
    again.set(QStringLiteral("phone"), Value(QStringLiteral("0377")));
    QCOMPARE(again, first);

    // Changing values through iteration leaves the copies alone.
    ValueMap edited = first;
    // The entry is a copy, yet assigning to its second changes edited, so the entry must refer to
    // the stored value rather than hold it. A key can be read this way and used as the new value.
    for (auto entry : edited)
        entry.second = Value(entry.first);
    QCOMPARE(edited.value(QStringLiteral("name")), Value(QStringLiteral("name")));
    QCOMPARE(first.value(QStringLiteral("name")), Value(QStringLiteral("Nadia Butt")));

    ValueMap cleared = first;
    cleared.clear();
    QVERIFY(cleared.isEmpty());
    cleared.set(QStringLiteral("x"), Value(1));
    QCOMPARE(keysOf(cleared), QStringList{"x"});
    QCOMPARE(first.size(), 2);
}

void TestValue::parsedRecordsShareNamesAndChangeApart()
{
    // Records read from one document: same names, then one of another shape.
    const std::optional<Value> read = parseJson(
        R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"b":"z","a":3},{"a":4,"b":"w","a":5}])");
    QVERIFY(read);
    // The maps are copied out of the parsed list, so the edits below must show in these copies and
    // leave the list itself as read.
    std::vector<ValueMap> maps;
    for (const Value &item : read->list())
        maps.push_back(item.map());
    maps[0].set(QStringLiteral("c"), Value(true));
    maps[1].remove(QStringLiteral("a"));
    QCOMPARE(writeJson(Value(maps[0])), QByteArray(R"({"a":1,"b":"x","c":true})"));
    QCOMPARE(writeJson(Value(maps[1])), QByteArray(R"({"b":"y"})"));
    QCOMPARE(writeJson(Value(maps[2])), QByteArray(R"({"b":"z","a":3})"));
    QCOMPARE(writeJson(Value(maps[3])), QByteArray(R"({"a":5,"b":"w"})"));
    // The added c and the removed a are absent here, which proves the parsed document was not
    // changed through its copies.
    QCOMPARE(writeJson(*read), QByteArray(R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"b":"z","a":3},{"a":5,"b":"w"}])"));
}

QTEST_GUILESS_MAIN(TestValue)
#include "tst_value.moc"
