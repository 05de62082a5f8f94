// The JSON readers of the store documents: what the parser accepts and
// builds, element by element and piece by piece alike, and what it refuses.
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include "core/record_database.h"

#include <QRandomGenerator>
#include <QTest>

#include <charconv>
#include <cstring>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace kestrum;

// Makes Value known to Qt's metatype system, through which QTest stores the cells of its data
// tables; the "expected" columns hold Values. The macro specialises a template of the global
// namespace, so it stands outside every namespace and takes the full type name.
Q_DECLARE_METATYPE(kestrum::Value)

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. The return after it serves a value that matches none of the cases.
const char *kindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::None: return "none";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Integer: return "integer";
    case Value::Kind::Double: return "double";
    case Value::Kind::Text: return "text";
    case Value::Kind::Date: return "date";
    case Value::Kind::List: return "list";
    case Value::Kind::Map: return "map";
    }
    return "?";
}

// The kind stands before the JSON because the JSON alone can hide a difference: an infinite double
// is written as null, just as an absent value is, and only "double null" against "none null" tells
// them apart in a failure message.
QByteArray describe(const Value &value)
{
    return QByteArray(kindName(value.kind())) + ' ' + writeJson(value);
}

// Bytes in a buffer with spare room after them, as the file store reads
// them, so the parser takes them in place.
QByteArray withSpareRoom(const QByteArray &text)
{
    // The room is reserved before the append, so the text is copied into a buffer that keeps at
    // least 128 bytes beyond its end. An empty text also gets such a buffer.
    QByteArray bytes;
    bytes.reserve(text.size() + 128);
    bytes.append(text);
    return bytes;
}

} // namespace

// QTest calls the slot named like a test with _data added first, then runs the test once for each
// row that slot made. The tests compare the ways into the reader with one another: parseJson for a
// whole text, JsonReader for many texts in turn, readJsonArray for the objects of an array, and
// readRecordTable for a table taken in pieces.
class TestJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesValues_data();
    void parsesValues();
    void keepsMemberOrder();
    void oneReaderReadsEachTextAsIfAlone();
    void repeatedMemberKeepsFirstPlaceAndLastValue();
    void rejectsInvalidText_data();
    void rejectsInvalidText();
    void parsesDeepNestingWithinLimit();
    void largeObjectKeepsOrderAndLastValueOfRepeatedName();
    void readsArrayElementByElement();
    void readArrayRefusesWhatIsNotOneArray_data();
    void readArrayRefusesWhatIsNotOneArray();
    void readsEveryNumberAsTheNearestDouble_data();
    void readsEveryNumberAsTheNearestDouble();
    void refusesNumbersBeyondTheDoubleRange_data();
    void refusesNumbersBeyondTheDoubleRange();
    void generatedNumbersReadAsTheNearestDouble();
    void textsKeepALeadingByteOrderMark_data();
    void textsKeepALeadingByteOrderMark();
    void namesThatDifferByAByteOrderMarkStayApart();
};

void TestJsonReader::parsesValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Value>("expected");

    QTest::newRow("empty object") << QByteArray("{}") << Value(ValueMap{});
    QTest::newRow("empty array") << QByteArray("[]") << Value(ValueList{});
    QTest::newRow("whole number") << QByteArray("12") << Value(12);
    QTest::newRow("negative whole number") << QByteArray("-5") << Value(-5);
    // 9223372036854775807 is 2^63 - 1, the last value a qint64 holds, and is expected as a whole
    // number. The row two below is one higher, 2^63, and is expected as a double.
    QTest::newRow("largest 64-bit whole number") << QByteArray("9223372036854775807")
                                                 << Value(std::numeric_limits<qint64>::max());
    QTest::newRow("smallest 64-bit whole number") << QByteArray("-9223372036854775808")
                                                  << Value(std::numeric_limits<qint64>::min());
    QTest::newRow("whole number beyond 64 bits") << QByteArray("9223372036854775808")
                                                 << Value(9223372036854775808.0);
    QTest::newRow("whole number far beyond 64 bits") << QByteArray("123456789012345678901234567890")
                                                     << Value(123456789012345678901234567890.0);
    QTest::newRow("negative far beyond 64 bits") << QByteArray("-123456789012345678901234567890")
                                                 << Value(-123456789012345678901234567890.0);
    // The 1 after the long number shows that reading goes on at the right byte once a number has
    // left the 64-bit range; the object row does the same with a second member.
    QTest::newRow("whole number beyond 64 bits inside an array")
        << QByteArray("[123456789012345678901234567890,1]")
        << Value(ValueList{Value(123456789012345678901234567890.0), Value(1)});
    QTest::newRow("whole number beyond 64 bits inside an object")
        << QByteArray(R"({"a":-123456789012345678901234567890,"b":2})")
        << Value(ValueMap{{QStringLiteral("a"), Value(-123456789012345678901234567890.0)},
                          {QStringLiteral("b"), Value(2)}});
    QTest::newRow("point makes a floating number") << QByteArray("1500.0") << Value(1500.0);
    QTest::newRow("fraction") << QByteArray("0.1") << Value(0.1);
    QTest::newRow("exponent makes a floating number") << QByteArray("1e2") << Value(100.0);
    QTest::newRow("large exponent") << QByteArray("1e+21") << Value(1e21);
    QTest::newRow("small exponent") << QByteArray("1e-7") << Value(1e-7);
    QTest::newRow("true") << QByteArray("true") << Value(true);
    QTest::newRow("false") << QByteArray("false") << Value(false);
    QTest::newRow("null") << QByteArray("null") << Value();
    QTest::newRow("white space around") << QByteArray(" \n\t{ \"a\" : 1 }\r\n ")
                                        << Value(ValueMap{{QStringLiteral("a"), Value(1)}});
    QTest::newRow("plain text") << QByteArray("\"Shop\"") << Value("Shop");
    QTest::newRow("escapes") << QByteArray(R"("q\" b\\ s\/ \b\f\n\r\t \u0001 \u00e9")")
                             << Value(QStringLiteral("q\" b\\ s/ \b\f\n\r\t \u0001 \u00e9"));
    // The two escapes are halves of one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, whose
    // UTF-8 form is the four bytes expected here. Decoding each half by itself would not give it.
    QTest::newRow("escaped pair of surrogates") << QByteArray(R"("\ud83d\ude00")")
                                                << Value(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QTest::newRow("raw UTF-8") << QByteArray("\"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xF0\x9F\x98\x80\"")
                               << Value(QString::fromUtf8("\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xF0\x9F\x98\x80"));
    QTest::newRow("escaped and plain member names and texts")
        << QByteArray(R"({"a\"b":"x\\","c":"d","\u0065":"\"", "f" : "g h" ,"i":""})")
        << Value(ValueMap{{QStringLiteral("a\"b"), Value("x\\")},
                          {QStringLiteral("c"), Value("d")},
                          {QStringLiteral("e"), Value("\"")},
                          {QStringLiteral("f"), Value("g h")},
                          {QStringLiteral("i"), Value("")}});
    QTest::newRow("texts in an array with white space") << QByteArray("[ \"a\" ,\n\"b\\n\" ,\"\"\t]")
                                                        << Value(ValueList{Value("a"), Value("b\n"), Value("")});
    QTest::newRow("nested") << QByteArray(R"({"a":[1,{"b":null}],"c":{}})")
                            << Value(ValueMap{
                                   {QStringLiteral("a"), Value(ValueList{Value(1), Value(ValueMap{{QStringLiteral("b"), Value()}})})},
                                   {QStringLiteral("c"), Value(ValueMap{})}});
}

void TestJsonReader::parsesValues()
{
    QFETCH(QByteArray, text);
    QFETCH(Value, expected);

    // Both the in-place path (spare room) and the copying path must agree.
    for (const QByteArray &bytes : {text, withSpareRoom(text)}) {
        // Parsed is checked before it is dereferenced: a failing QVERIFY2 returns from the test,
        // so the comparison below runs only on a value that exists.
        const std::optional<Value> parsed = parseJson(bytes);
        QVERIFY2(parsed, text.constData());
        QVERIFY2(*parsed == expected, describe(*parsed).constData());
    }
}

void TestJsonReader::oneReaderReadsEachTextAsIfAlone()
{
    // Texts one after another through one reader: objects sharing names in
    // other orders or with fewer of them, a repeated member, invalid texts
    // in between, a lone scalar, nesting, and enough longer texts that the
    // reader starts sharing them.
    QList<QByteArray> texts{
        R"({"key":"customers/a1","json":"{\"name\":\"Ali\"}"})",
        R"({"json":null,"key":"payments/p1"})",
        R"({"key":"x"})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":)",
        "12",
        R"([{"n":{"m":[1,2,{"k":"v"}]}},"t"])",
        "[\"\xFF\xFE\"]",
        R"({"key":"customers/a2","json":"{\"name\":\"عائشة\"}","extra":true})",
    };
    // The name takes one of seven texts and so repeats, while the number in the city makes each of
    // those distinct. For i = 8 the name ends in 1 and the city is "8 Lahore Road, Block 2".
    for (int i = 0; i < 200; ++i)
        texts.append(QStringLiteral(R"({"name":"A customer with a longer name %1","city":"%2 Lahore Road, Block %3"})")
                         .arg(i % 7)
                         .arg(i)
                         .arg(i % 3)
                         .toUtf8());
    // The nine handwritten texts come round again after the 200 long ones, so they also meet a
    // reader that has already gathered names and texts. The 9 must follow the length of the list
    // above when a text is added to it.
    texts += texts.mid(0, 9);

    JsonReader reader;
    for (const QByteArray &text : std::as_const(texts)) {
        // A fresh parseJson of the same text is the reference, so no expected values need to be
        // written out and anything carried over from an earlier text shows as a difference.
        const std::optional<Value> alone = parseJson(text);
        const std::optional<Value> read = reader.parse(text);
        // Compared before the values, so that a text refused alone must be refused by the shared
        // reader too, and the reader must still read the texts that follow it.
        QCOMPARE(read.has_value(), alone.has_value());
        if (alone) {
            QVERIFY2(*read == *alone, text.constData());
            // The written forms must agree byte for byte as well, which takes in the order of the
            // members.
            QCOMPARE(writeJson(*read), writeJson(*alone));
        }
    }
}

// The names are in neither ascending nor descending order, so a map that sorted its keys could not
// pass by chance.
void TestJsonReader::keepsMemberOrder()
{
    const std::optional<Value> parsed = parseJson(R"({"zeta":1,"alpha":2,"mid":3})");
    QVERIFY(parsed && parsed->isMap());
    QStringList keys;
    for (const auto &[key, value] : parsed->map())
        keys << key;
    QCOMPARE(keys, (QStringList{"zeta", "alpha", "mid"}));
}

void TestJsonReader::repeatedMemberKeepsFirstPlaceAndLastValue()
{
    const std::optional<Value> parsed = parseJson(R"({"a":1,"b":2,"a":3})");
    QVERIFY(parsed);
    QCOMPARE(writeJson(*parsed), QByteArray(R"({"a":3,"b":2})"));
}

void TestJsonReader::rejectsInvalidText_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("white space only") << QByteArray("  \n");
    QTest::newRow("truncated object") << QByteArray(R"({"a":)");
    // The object inside is complete and only the closing bracket is absent, so the end of the text
    // has to be noticed at the level of the array.
    QTest::newRow("truncated array") << QByteArray(R"([{"id":"a"})");
    QTest::newRow("unclosed text") << QByteArray(R"(["abc])");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("missing comma") << QByteArray("[1 2]");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("single quotes") << QByteArray("['a']");
    QTest::newRow("bare word") << QByteArray("tru");
    QTest::newRow("null misspelt") << QByteArray("nul");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("point without digits") << QByteArray("1.");
    QTest::newRow("not a number") << QByteArray("NaN");
    QTest::newRow("bad escape") << QByteArray(R"(["\x"])");
    QTest::newRow("content after array") << QByteArray("[1] x");
    QTest::newRow("two objects") << QByteArray("{} {}");
    QTest::newRow("two numbers") << QByteArray("1 2");
    QTest::newRow("content after text") << QByteArray(R"("a" "b")");
    // The bytes FF and FE occur nowhere in valid UTF-8, so this text is refused for its encoding
    // although its brackets and quotes are in order.
    QTest::newRow("not UTF-8") << QByteArray("[\"\xFF\xFE\"]");
    // A mark before the document is refused, whereas one inside a text or a member name belongs to
    // that text and is kept; textsKeepALeadingByteOrderMark checks the second half.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("two scalars with a comma") << QByteArray("1,2");
    // Without the point this would be a valid number beyond 64 bits, read as a double. Digits must
    // follow a point, and that rule has to hold for such long numbers too.
    QTest::newRow("long number with a fraction typo") << QByteArray("[123456789012345678901234567890.]");
    // The C++ escape puts a raw line feed inside the text. JSON wants it written as a backslash
    // and an n, as in the "escapes" row of the accepted texts.
    QTest::newRow("control character in text") << QByteArray("[\"a\nb\"]");
}

void TestJsonReader::rejectsInvalidText()
{
    QFETCH(QByteArray, text);
    QVERIFY(!parseJson(text));
    QVERIFY(!parseJson(withSpareRoom(text)));
}

void TestJsonReader::parsesDeepNestingWithinLimit()
{
    // Together with the "too deep" row of readArrayRefusesWhatIsNotOneArray, which has 1001 levels
    // and must be refused, this places the limit at 500 levels or more and below 1001. Change the
    // limit only with both in mind.
    const int depth = 500;
    const QByteArray text = QByteArray(depth, '[') + QByteArray(depth, ']');
    const std::optional<Value> parsed = parseJson(text);
    QVERIFY(parsed);
    // The innermost pair is an empty array and every other one holds a single array, so the writer
    // has no comma or space to add and must give back exactly the input.
    QCOMPARE(writeJson(*parsed), text);

    // Far deeper than any document: refused, not a crash.
    const QByteArray tooDeep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QVERIFY(!parseJson(tooDeep));
}

void TestJsonReader::largeObjectKeepsOrderAndLastValueOfRepeatedName()
{
    // Far more members than any store object; a repeated name keeps its
    // first place and takes the last value, as in a small object.
    const int count = 100000;
    // Each member of the loop ends with a comma, which is right only because one more member, the
    // repeated k5, is added before the closing brace.
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    text += "\"k5\":\"last\"}";
    const std::optional<Value> parsed = parseJson(text);
    QVERIFY(parsed);
    const ValueMap &members = parsed->map();
    // 100001 members are written but k5 occurs twice, so 100000 remain. The repeated one is looked
    // for at position 5, and the last member must be k99999 rather than the k5 that ends the text.
    QCOMPARE(members.size(), count);
    QCOMPARE(members.begin()->first, QStringLiteral("k0"));
    QCOMPARE((members.begin() + 5)->second, Value(QStringLiteral("last")));
    QCOMPARE((members.end() - 1)->first, QStringLiteral("k99999"));
}

void TestJsonReader::readsArrayElementByElement()
{
    QByteArrayList objects;
    // Of the six elements three are objects, and only these reach the callback: 7, "s" and null
    // are passed over without making the read fail. The empty object counts as an object, and the
    // last one arrives with its repeated id already settled as "c".
    const bool read = readJsonArray(R"([{"id":"a","v":[1,{"x":null}]},7,"s",{},null,{"id":"b","id":"c"}])",
                                    [&objects](ValueMap &members) { objects << writeJson(Value(members)); });
    QVERIFY(read);
    QCOMPARE(objects, (QByteArrayList{R"({"id":"a","v":[1,{"x":null}]})", "{}", R"({"id":"c"})"}));

    // An empty array is a success without calls, so a caller can't take the absence of calls for a
    // failure; the result tells the two apart.
    int calls = 0;
    QVERIFY(readJsonArray("[]", [&calls](ValueMap &) { ++calls; }));
    QCOMPARE(calls, 0);
}

void TestJsonReader::readArrayRefusesWhatIsNotOneArray_data()
{
    QTest::addColumn<QByteArray>("text");
    // Tells whether parseJson accepts the text. An object or a scalar is sound JSON and is refused
    // by readJsonArray only because it is no array, while the other rows are refused by both.
    QTest::addColumn<bool>("otherJson");
    QTest::newRow("object") << QByteArray(R"({"id":"a"})") << true;
    QTest::newRow("scalar") << QByteArray("12") << true;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("truncated after an element") << QByteArray(R"([{"id":"a"},{"id":)") << false;
    QTest::newRow("bad element later") << QByteArray(R"([{"id":"a"},tru])") << false;
    QTest::newRow("content after the array") << QByteArray(R"([{"id":"a"}] [])") << false;
    // The outer pair and the 1000 inside it make 1001 levels, one of which is the array whose
    // elements are read.
    QTest::newRow("too deep") << QByteArray("[" + QByteArray(1000, '[') + QByteArray(1000, ']') + "]") << false;
}

void TestJsonReader::readArrayRefusesWhatIsNotOneArray()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, otherJson);
    QCOMPARE(parseJson(text).has_value(), otherJson);
    // The callback does nothing because only the result is tested here. A fault can follow
    // complete elements, as in the truncated row, so a caller has to judge by the result and not
    // by the objects it was given.
    QVERIFY(!readJsonArray(text, [](ValueMap &) {}));
    QVERIFY(!readJsonArray(withSpareRoom(text), [](ValueMap &) {}));
}

void TestJsonReader::readsEveryNumberAsTheNearestDouble_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Value>("expected");
    // Long floating numbers: the writer puts every value from 1e17 to 1e21
    // in plain notation, with a point.
    QTest::newRow("1e18 as written") << QByteArray("1000000000000000000.0") << Value(1e18);
    QTest::newRow("1e20 as written") << QByteArray("100000000000000000000.0") << Value(1e20);
    QTest::newRow("just below 1e21") << QByteArray("999999999999999900000.0") << Value(999999999999999900000.0);
    QTest::newRow("eighteen digits and a point") << QByteArray("123456789012345678.0") << Value(123456789012345678.0);
    QTest::newRow("many decimals") << QByteArray("3.14159265358979323846264") << Value(3.14159265358979323846264);
    QTest::newRow("negative long floating number") << QByteArray("-1234567890123456789.5")
                                                   << Value(-1234567890123456789.5);
    // Doubles near 1e20 lie 16384 apart, so a number that is 1 short of 1e20 has 1e20 as its
    // nearest.
    QTest::newRow("twenty nines round up") << QByteArray("99999999999999999999.0") << Value(1e20);
    // This is 2^53 + 1, exactly midway between the doubles 2^53 and 2^53 + 2. The tie goes to the
    // one with the even mantissa, 9007199254740992.
    QTest::newRow("halfway rounds to even") << QByteArray("9007199254740993.0") << Value(9007199254740992.0);
    QTest::newRow("ninety-four digits") << QByteArray("1" + QByteArray(93, '0') + ".0") << Value(1e93);
    // The 800 decimals far exceed the 17 or so that settle a double; the result is the double
    // nearest to one third.
    QTest::newRow("eight hundred decimals")
        << QByteArray("0." + QByteArray(799, '3') + "4") << Value(0.33333333333333333);
    QTest::newRow("long exponent form") << QByteArray("1.00000000000000000000000001e+21") << Value(1e21);
    QTest::newRow("upper-case exponent") << QByteArray("2.5E-3") << Value(0.0025);
    QTest::newRow("zero exponent") << QByteArray("7e0") << Value(7.0);
    // Whole numbers beyond 64 bits become the nearest double.
    QTest::newRow("largest unsigned 64-bit") << QByteArray("18446744073709551615") << Value(18446744073709551615.0);
    // This is 2^64, which a double holds exactly. The row above is 2^64 - 1, whose nearest double
    // is the same 2^64, so both rows expect one value.
    QTest::newRow("just beyond unsigned 64 bits") << QByteArray("18446744073709551616") << Value(18446744073709551616.0);
    QTest::newRow("just below signed 64 bits") << QByteArray("-9223372036854775809") << Value(-9223372036854775809.0);
    // The edges of the double range.
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << Value(1.7976931348623157e308);
    // Above the largest double but less than half a step above it, so it rounds down and stays
    // finite. The halfway point is about 1.7976931348623158079e308; the refusal test has a number
    // just past it.
    QTest::newRow("rounds down to the largest double") << QByteArray("1.7976931348623158e308")
                                                      << Value(1.7976931348623157e308);
    QTest::newRow("below the smallest double") << QByteArray("1e-400") << Value(0.0);
    // Too small for any double, it becomes a zero that keeps its sign. Since -0.0 equals 0.0, the
    // signbit comparison in the test is what tells this row from the one above.
    QTest::newRow("below the smallest double, negative") << QByteArray("-1e-400") << Value(-0.0);
    QTest::newRow("smallest subnormal") << QByteArray("4.9406564584124654e-324") << Value(4.9406564584124654e-324);
    // Half of the smallest subnormal is about 2.47032822920623272e-324. This number lies just
    // above that half and rounds up; the next row, ending in 7 instead of 8, lies just below it
    // and becomes zero.
    QTest::newRow("rounds up to the smallest subnormal") << QByteArray("2.4703282292062328e-324")
                                                        << Value(4.9406564584124654e-324);
    QTest::newRow("rounds down to zero") << QByteArray("2.4703282292062327e-324") << Value(0.0);
    QTest::newRow("smallest normal") << QByteArray("2.2250738585072014e-308") << Value(2.2250738585072014e-308);
    // Lies between the largest subnormal and the smallest normal double, a little short of the
    // middle, so the nearest double is the subnormal one.
    QTest::newRow("hard to round") << QByteArray("2.2250738585072011e-308") << Value(2.2250738585072011e-308);
    // Below 1 with 20 or more significant digits.
    QTest::newRow("twenty nines after the point") << QByteArray("0.99999999999999999999") << Value(1.0);
    QTest::newRow("long fraction just above a tenth") << QByteArray("0.1000000000000000000000001") << Value(0.1);
    QTest::newRow("long negative fraction") << QByteArray("-0.9999999999999999999999925") << Value(-1.0);
    QTest::newRow("long fraction of an amount") << QByteArray("0.086407522692809194599032009328676627145165")
                                                << Value(0.086407522692809194599032009328676627145165);
    QTest::newRow("leading zeros and a long tail") << QByteArray("0.0000211980432951416822681123297232")
                                                   << Value(0.0000211980432951416822681123297232);
    QTest::newRow("long fraction with an exponent") << QByteArray("0.12345678901234567890123e-300")
                                                    << Value(0.12345678901234567890123e-300);
    // The point is shifted by one place: 0.494e-323 is 4.94e-324, the smallest subnormal. The
    // exponent alone does not show how small the number is.
    QTest::newRow("long subnormal") << QByteArray("0.49406564584124654417656879286822137236505980e-323")
                                    << Value(4.9406564584124654e-324);
    QTest::newRow("negative zero") << QByteArray("-0.0") << Value(-0.0);
    QTest::newRow("long negative zero") << QByteArray("-0.000000000000000000000000e-5") << Value(-0.0);
}

void TestJsonReader::readsEveryNumberAsTheNearestDouble()
{
    QFETCH(QByteArray, text);
    QFETCH(Value, expected);

    // The standard library's reader, correctly rounded, agrees on each.
    if (expected.isDouble() && std::isfinite(expected.toDouble())) {
        // The start value matters: for a number too small for a double, such as 1e-400, from_chars
        // reports the range error and leaves the variable as it was, so the 0 set here is what
        // gets compared.
        double reference = 0;
        std::from_chars(text.constData(), text.constData() + text.size(), reference);
        QCOMPARE(reference, expected.toDouble());
    }

    // On its own, inside an array and an object, and in a table document
    // read element by element: the same value each time.
    QList<Value> read;
    // From here seven readings are gathered: two alone, one in an array, one in an object, one
    // through readJsonArray and two from record tables. The loop at the end holds all of them to
    // the same expectation.
    for (const QByteArray &bytes : {text, withSpareRoom(text)}) {
        const std::optional<Value> alone = parseJson(bytes);
        QVERIFY2(alone, bytes.constData());
        read << *alone;
    }
    // The 1 after the number, like the members "b" and "n" further down, shows that the reader
    // stopped at the number's last character and took up the next element correctly.
    const std::optional<Value> inArray = parseJson("[" + text + ",1]");
    QVERIFY(inArray && inArray->list().size() == 2);
    QCOMPARE(inArray->list().at(1), Value(1));
    read << inArray->list().front();
    const std::optional<Value> inObject = parseJson(R"({"a":)" + text + R"(,"b":2})");
    QVERIFY(inObject);
    QCOMPARE(inObject->map().value(QStringLiteral("b")), Value(2));
    read << inObject->map().value(QStringLiteral("a"));
    const QByteArray document = R"([{"id":"a","total":)" + text + R"(,"n":3}])";
    QVERIFY(readJsonArray(document, [&read](ValueMap &members) { read << members.value(QStringLiteral("total")); }));
    // With pieces of 3, any number longer than that has to be put together from several pieces.
    // 65536 is larger than any document made here, so the same table then arrives in one piece.
    for (const qsizetype pieceSize : {qsizetype(3), qsizetype(65536)}) {
        const std::shared_ptr<RecordTable> table = readRecordTable(document, QStringLiteral("t"), pieceSize);
        QVERIFY(table && table->size() == 1);
        read << table->all().front()->values.value(QStringLiteral("total"));
    }

    for (const Value &value : read) {
        // The kind is checked first because rows such as 18446744073709551615 have neither point
        // nor exponent, yet must come out as doubles.
        QVERIFY2(value.isDouble(), describe(value).constData());
        QCOMPARE(value.toDouble(), expected.toDouble());
        QCOMPARE(std::signbit(value.toDouble()), std::signbit(expected.toDouble()));
    }
}

void TestJsonReader::refusesNumbersBeyondTheDoubleRange_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("1e400") << QByteArray("1e400");
    QTest::newRow("-1e400") << QByteArray("-1e400");
    QTest::newRow("1e999") << QByteArray("1e999");
    QTest::newRow("just beyond the largest double") << QByteArray("1.8e308");
    // Just past the halfway point between the largest double and 2^1024, so correct rounding leads
    // to infinity. A check of the exponent alone would let it through, since 308 is within the
    // range.
    QTest::newRow("rounds up to infinity") << QByteArray("1.797693134862315808e308");
    QTest::newRow("whole number of 400 digits") << QByteArray("1" + QByteArray(400, '0'));
    QTest::newRow("negative whole number of 400 digits") << QByteArray("-1" + QByteArray(400, '0'));
    // The exponent takes away only five places: 1e400 becomes 1e395, still far beyond the range.
    // The digits before the point have to be counted together with the exponent.
    QTest::newRow("beyond the range through its digits") << QByteArray("1" + QByteArray(400, '0') + ".0e-5");
    // The exponent has twenty digits and doesn't fit in 64 bits itself. Wrapped round, it could
    // look like a small one and let the number pass.
    QTest::newRow("huge exponent") << QByteArray("2e99999999999999999999");
}

void TestJsonReader::refusesNumbersBeyondTheDoubleRange()
{
    // Read as an infinity, such a number would be written back as null: it
    // is refused as a syntax error is, alone, in an array, in an object and
    // in a table document read whole or piece by piece.
    QFETCH(QByteArray, text);
    QVERIFY(!parseJson(text));
    QVERIFY(!parseJson(withSpareRoom(text)));
    QVERIFY(!parseJson("[1," + text + "]"));
    QVERIFY(!parseJson(R"({"a":)" + text + R"(,"b":2})"));
    QVERIFY(!JsonReader().parseObject(R"({"a":)" + text + "}"));
    const QByteArray document = R"([{"id":"a","total":)" + text + R"(,"n":3}])";
    QVERIFY(!readJsonArray(document, [](ValueMap &) {}));
    // A refused table is a null pointer, and one bad number refuses the whole document: the sound
    // id and "n" beside it don't yield a partial table.
    for (const qsizetype pieceSize : {qsizetype(3), qsizetype(65536)})
        QVERIFY(!readRecordTable(document, QStringLiteral("t"), pieceSize));
}

namespace {

QByteArray randomDigits(QRandomGenerator &random, int count, bool nonZeroFirst)
{
    QByteArray digits(count, '0');
    for (int i = 0; i < count; ++i)
        digits[i] = char('0' + random.bounded(10));
    // JSON allows no leading zero before further digits, so digits that go before the point ask
    // for a first digit from 1 to 9: "042" might become "742". After the point a zero is welcome,
    // and the callers pass false.
    if (nonZeroFirst && count > 0 && digits[0] == '0')
        digits[0] = char('1' + random.bounded(9));
    return digits;
}

// A valid JSON number token of the kinds that are hard to read: long
// mantissas (17 to 800 digits) above and below 1, exponents near both ends
// of the double range, subnormals, zeros with a sign.
QByteArray hardNumberToken(QRandomGenerator &random)
{
    QByteArray token = random.bounded(2) ? "-" : "";
    // One token in four gets 17 to 800 digits, the others 17 to 40; bounded(n) gives 0 to n - 1.
    // The shorter range keeps the document small while the long mantissas still occur often.
    const int length = random.bounded(4) == 0 ? 17 + random.bounded(784) : 17 + random.bounded(24);
    switch (random.bounded(6)) {
    case 0: // below 1
        token += "0." + QByteArray(random.bounded(6), '0') + randomDigits(random, length, false);
        break;
    case 1: // above 1
        token += randomDigits(random, 1 + random.bounded(20), true) + '.' + randomDigits(random, length, false);
        break;
    case 2: // near the top of the range
        // The exponent runs from 280 to 319, across the upper end of the range near 1.8e308, so
        // this case gives both readable numbers and ones that must be refused.
        token += randomDigits(random, 1, true) + '.' + randomDigits(random, length, false) + 'e'
            + QByteArray::number(280 + random.bounded(40));
        break;
    case 3: // subnormals and below
        // Exponents from -300 to -329 go from normal doubles through the subnormals, which begin
        // below about 2.2e-308, down to numbers that round to zero.
        token += randomDigits(random, 1, true) + '.' + randomDigits(random, length, false) + "e-"
            + QByteArray::number(300 + random.bounded(30));
        break;
    case 4: // a fraction with an exponent
        // The exponent is 0 to 329 with either sign, and the letter changes case along with the
        // sign, so both spellings and both ends of the range are met.
        token += "0." + randomDigits(random, length, false) + (random.bounded(2) ? "E+" : "e-")
            + QByteArray::number(random.bounded(330));
        break;
    default: // zero in many forms
        // A zero stays zero whatever its exponent, even 399, so a reader must not refuse it for
        // the exponent. With the minus sign from above it must become -0.0.
        token += "0." + QByteArray(random.bounded(30) + 1, '0') + "e" + QByteArray::number(random.bounded(400));
        break;
    }
    return token;
}

} // namespace

void TestJsonReader::generatedNumbersReadAsTheNearestDouble()
{
    // Each token against the C library's strtod, which rounds correctly;
    // all of them in one table document, read whole and piece by piece.
    // A token beyond the double range is refused on its own instead.
    QRandomGenerator random(20261217);
    QList<QByteArray> tokens;
    QByteArray document = "[";
    int beyondRange = 0;
    // The generator starts from a fixed number, so each run draws the same tokens and a failure
    // can be repeated. Only tokens within the range count towards the 20000.
    while (tokens.size() < 20000) {
        const QByteArray token = hardNumberToken(random);
        // strtod returns an infinity for a number beyond the range. Such a token is kept out of
        // the document, since a single one would make the whole of it be refused, and is tested in
        // a small array instead.
        if (std::isinf(std::strtod(token.constData(), nullptr))) {
            if (parseJson("[" + token + "]"))
                QFAIL(qPrintable(QStringLiteral("%1 is beyond the double range but was read").arg(QString::fromLatin1(token))));
            ++beyondRange;
            continue;
        }
        if (!tokens.isEmpty())
            document += ',';
        // The id is the number of tokens so far, taken before the token is appended, so it equals
        // the token's index: "0" for the first.
        document += R"({"id":")" + QByteArray::number(tokens.size()) + R"(","amount":)" + token + '}';
        tokens << token;
    }
    document += ']';
    // Guards the test itself: if a change to the generator stopped giving tokens beyond the range,
    // the refusal branch would go untested without any sign.
    QVERIFY(beyondRange > 0);

    const std::optional<Value> whole = parseJson(document);
    // The document is many times longer than 4096, so piece borders fall at many different places,
    // within numbers as well as between them.
    const std::shared_ptr<RecordTable> pieces = readRecordTable(document, QStringLiteral("payments"), 4096);
    QVERIFY(whole && pieces);
    QCOMPARE(pieces->size(), tokens.size());
    for (int i = 0; i < tokens.size(); ++i) {
        const double expected = std::strtod(tokens[i].constData(), nullptr);
        const Value fromWhole = whole->list().at(i).map().value(QStringLiteral("amount"));
        const Value fromPieces = pieces->all().at(size_t(i))->values.value(QStringLiteral("amount"));
        for (const Value &value : {fromWhole, fromPieces}) {
            // The values are compared with !=, without tolerance, so a result one step from the
            // nearest double fails. The sign needs its own comparison because -0.0 and 0.0 are
            // equal.
            if (!value.isDouble() || value.toDouble() != expected
                || std::signbit(value.toDouble()) != std::signbit(expected))
                QFAIL(qPrintable(QStringLiteral("%1 read as %2, not %3")
                                     .arg(QString::fromLatin1(tokens[i]), QString::fromUtf8(describe(value)),
                                          shortestDoubleText(expected))));
        }
    }
}

void TestJsonReader::textsKeepALeadingByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString mark(QChar(0xFEFF));
    QTest::newRow("escaped in a value") << QByteArray(R"([{"id":"c1","name":"\ufeffAmina"}])") << "c1" << "name"
                                        << mark + "Amina";
    // The literal is split after \xBF because a hexadecimal escape takes in every hex digit that
    // follows, and 0300 would become part of it. The same holds for "account" below, which begins
    // with a, c and c.
    QTest::newRow("raw in a value") << QByteArray("[{\"id\":\"c1\",\"phone\":\"\xEF\xBB\xBF" "0300\"}]") << "c1"
                                    << "phone" << mark + "0300";
    QTest::newRow("escaped in a key") << QByteArray(R"([{"id":"c1","\ufeffnotes":"x"}])") << "c1" << mark + "notes"
                                      << "x";
    QTest::newRow("raw in a key") << QByteArray("[{\"id\":\"c1\",\"\xEF\xBB\xBF" "account\":\"a1\"}]") << "c1"
                                  << mark + "account" << "a1";
    // Here the mark is in the id, which the record keeps apart from its other values. The other
    // member is the whole number 1, compared by its text form "1".
    QTest::newRow("escaped in an id") << QByteArray(R"([{"id":"\ufeffx","n":1}])") << mark + "x" << "n" << "1";
    QTest::newRow("only the mark") << QByteArray(R"([{"id":"c1","name":"\ufeff"}])") << "c1" << "name" << mark;
    // Both marks must survive, which a reader that dropped just the first would fail to show.
    QTest::newRow("two marks") << QByteArray(R"([{"id":"c1","name":"\ufeff\ufeffA"}])") << "c1" << "name"
                               << mark + mark + "A";
    QTest::newRow("long text") << QByteArray(R"([{"id":"c1","name":"\ufeffAmina Bibi of Street Number Twelve, Lahore"}])")
                               << "c1" << "name" << mark + "Amina Bibi of Street Number Twelve, Lahore";
}

void TestJsonReader::textsKeepALeadingByteOrderMark()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, id);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const std::optional<Value> whole = parseJson(document);
    QVERIFY(whole);
    const ValueMap &object = whole->list().front().map();
    QCOMPARE(object.value(QStringLiteral("id")).textForm(), id);
    QCOMPARE(object.value(key).textForm(), value);
    // A QCOMPARE that fails in here leaves only the lambda, not the test, but QTest has recorded
    // the failure by then.
    QVERIFY(readJsonArray(document, [&](ValueMap &members) { QCOMPARE(members.value(key).textForm(), value); }));
    const std::shared_ptr<RecordTable> pieces = readRecordTable(document, QStringLiteral("customers"), 5);
    QVERIFY(pieces && pieces->size() == 1);
    QCOMPARE(pieces->all().front()->id, id);
    QCOMPARE(pieces->all().front()->values.value(key).textForm(), value);
    // Each document has an id and one more member. The id goes to the record's own field and not
    // into its values, so exactly one value is left.
    QCOMPARE(pieces->all().front()->values.size(), 1);
    // Written again, the document holds the same texts.
    const QByteArray written = writeJson(*whole);
    QVERIFY(written.contains(value.toUtf8()));
    QCOMPARE(writeJson(*parseJson(written)), written);
}

void TestJsonReader::namesThatDifferByAByteOrderMarkStayApart()
{
    // The names come in pairs that differ only by the mark. Were it dropped, the second "account"
    // would replace "a2" by "a1", and the marked id would replace "c1" by "x".
    const QByteArray document = R"([{"id":"c1","\ufeffaccount":"a2","account":"a1","\ufeffid":"x"}])";
    const std::shared_ptr<RecordTable> pieces = readRecordTable(document, QStringLiteral("payments"), 7);
    QVERIFY(pieces && pieces->size() == 1);
    const Record &record = *pieces->all().front();
    QCOMPARE(record.id, QStringLiteral("c1"));
    // Of the four members the plain id becomes the record's id; the marked "id" is an ordinary
    // value and stays with the two accounts. The map of the whole parse, checked last, keeps the
    // plain id too and so has four.
    QCOMPARE(record.values.size(), 3);
    QCOMPARE(record.values.value(QStringLiteral("account")).textForm(), QStringLiteral("a1"));
    QCOMPARE(record.values.value(QChar(0xFEFF) + QStringLiteral("account")).textForm(), QStringLiteral("a2"));
    QCOMPARE(record.values.value(QChar(0xFEFF) + QStringLiteral("id")).textForm(), QStringLiteral("x"));
    const std::optional<Value> whole = parseJson(document);
    QVERIFY(whole);
    QCOMPARE(whole->list().front().map().size(), 4);
}

// Runs the slots under a QCoreApplication, with no window system needed. The moc file follows
// because a class with Q_OBJECT that is declared in a .cpp file needs its generated code included
// after the declaration.
QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_json_reader.moc"
