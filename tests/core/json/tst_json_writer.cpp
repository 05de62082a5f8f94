// The JSON writer of the store documents: the exact text it produces, and
// byte-identical round trips through the reader.
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>

#include <cmath>
#include <limits>

using namespace kestrum;

// Checks the store's JSON writer in three ways: against exact expected bytes, through the reader
// and back, and by comparing how one text comes out as a string value and as a member name. The
// table-driven tests take their rows from a data slot, build or parse a Value and compare the
// bytes of writeJson. The number test instead compares values, since it starts from generated
// doubles and not from known text. The meta-type declaration here lets Value itself stand in a
// test data column.
Q_DECLARE_METATYPE(kestrum::Value)

class TestJsonWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // for each row, so the two must be renamed together.
    void writesStoredForms_data();
    void writesStoredForms();
    void writesLoneSurrogateAsReplacement();
    void roundTripIsByteIdentical_data();
    void roundTripIsByteIdentical();
    void writtenNumbersReadBackUnchanged();
    void latin1TextIsWrittenAsItsUtf16Form_data();
    void latin1TextIsWrittenAsItsUtf16Form();
};

void TestJsonWriter::writesStoredForms_data()
{
    // QFETCH looks columns up by this name and type, so both must match the fetch in
    // writesStoredForms.
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none") << Value() << QByteArray("null");
    QTest::newRow("true") << Value(true) << QByteArray("true");
    QTest::newRow("false") << Value(false) << QByteArray("false");
    QTest::newRow("whole number") << Value(12) << QByteArray("12");
    // This is -(2^53 + 1), which a double cannot hold: a whole number that passed through one
    // would end in 992 instead of 993.
    QTest::newRow("negative whole number") << Value(qint64(-9007199254740993)) << QByteArray("-9007199254740993");
    // The point tells a floating 1500.0 from a whole 1500, so the number keeps its kind when read
    // back.
    QTest::newRow("floating whole value keeps its point") << Value(1500.0) << QByteArray("1500.0");
    QTest::newRow("fraction") << Value(0.1) << QByteArray("0.1");
    // Plain digits give way to an exponent at 1e21 and, for small numbers, somewhere between 1e-6
    // and 1e-7. The rows up to 1e-6 hold both sides of each change.
    QTest::newRow("large floating number") << Value(1e21) << QByteArray("1e+21");
    QTest::newRow("just below the exponent form") << Value(1e20) << QByteArray("100000000000000000000.0");
    QTest::newRow("small floating number") << Value(1e-7) << QByteArray("1e-7");
    QTest::newRow("just above the exponent form") << Value(1e-6) << QByteArray("0.000001");
    // JSON has no notation for NaN or the infinities, so the kind of the value is lost here on
    // purpose of the format: null is all that a reader gets.
    QTest::newRow("not a number is null") << Value(std::nan("")) << QByteArray("null");
    QTest::newRow("infinity is null") << Value(std::numeric_limits<double>::infinity()) << QByteArray("null");
    QTest::newRow("negative infinity is null") << Value(-std::numeric_limits<double>::infinity())
                                               << QByteArray("null");
    // The largest numbers in a form the reader takes back.
    QTest::newRow("largest double") << Value(std::numeric_limits<double>::max())
                                    << QByteArray("1.7976931348623157e+308");
    QTest::newRow("largest negative double") << Value(-std::numeric_limits<double>::max())
                                             << QByteArray("-1.7976931348623157e+308");
    QTest::newRow("text") << Value("Shop") << QByteArray("\"Shop\"");
    QTest::newRow("quotation mark and backslash") << Value(QStringLiteral("a\"b\\c"))
                                                  << QByteArray(R"("a\"b\\c")");
    QTest::newRow("named control characters") << Value(QStringLiteral("\b\f\n\r\t"))
                                              << QByteArray(R"("\b\f\n\r\t")");
    QTest::newRow("other control characters") << Value(QString(QChar(0x01)) + QChar(0x1f))
                                              << QByteArray(R"("\u0001\u001f")");
    // Slash, DEL, the line separator U+2028 (E2 80 A8) and the HTML characters pass through as
    // they are.
    QTest::newRow("nothing else escaped") << Value(QString::fromUtf8("/ \x7f \xE2\x80\xA8 <>&'"))
                                          << QByteArray("\"/ \x7f \xE2\x80\xA8 <>&'\"");
    QTest::newRow("non-ASCII as UTF-8") << Value(QString::fromUtf8("\xC3\xA9\xE0\xA4\xB9\xF0\x9F\x98\x80"))
                                        << QByteArray("\"\xC3\xA9\xE0\xA4\xB9\xF0\x9F\x98\x80\"");
    // Texts longer than the writer's stretch of a few thousand characters.
    QTest::newRow("long text of escapes") << Value(QString(5000, QLatin1Char('"')))
                                          << "\"" + QByteArray("\\\"").repeated(5000) + "\"";
    QTest::newRow("long text of control characters") << Value(QString(4097, QChar(0x01)))
                                                     << "\"" + QByteArray("\\u0001").repeated(4097) + "\"";
    // The emoji's two UTF-16 halves sit at indexes 4095 and 4096, so a cut after 4096 units falls
    // between them. Halves converted apart would each become a replacement character.
    QTest::newRow("pair of surrogates across a stretch's end")
        << Value(QString(4095, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("\u0639"))
        << "\"" + QByteArray(4095, 'a') + "\xF0\x9F\x98\x80\xD8\xB9\"";
    // Both characters grow to two bytes: E9 becomes C3 A9 and the backslash is doubled, so 8000
    // characters give 16000 bytes between the quotation marks.
    QTest::newRow("long Latin-1 text") << Value::fromLatin1(QLatin1StringView(QByteArray("\xE9\\").repeated(4000)))
                                       << "\"" + QByteArray("\xC3\xA9\\\\").repeated(4000) + "\"";
    QTest::newRow("date as its stored text") << Value(QDateTime(QDate(2024, 3, 7), QTime(0, 0)))
                                             << QByteArray("\"2024-03-07\"");
    QTest::newRow("empty object") << Value(ValueMap{}) << QByteArray("{}");
    QTest::newRow("empty array") << Value(ValueList{}) << QByteArray("[]");
    // Putting z before a shows that members keep the order they were given in and are not sorted.
    QTest::newRow("object in member order") << Value(ValueMap{{QStringLiteral("z"), Value(1)},
                                                              {QStringLiteral("a"), Value(ValueList{Value(true), Value()})}})
                                            << QByteArray(R"({"z":1,"a":[true,null]})");
}

void TestJsonWriter::writesStoredForms()
{
    QFETCH(Value, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(writeJson(value), expected);

    // appendJson must add to what the buffer already holds, so the leading x has to survive.
    QByteArray appended("x");
    appendJson(appended, value);
    QCOMPARE(appended, "x" + expected);
}

void TestJsonWriter::writesLoneSurrogateAsReplacement()
{
    const QString lone = QString(QChar(0xd800)) + QStringLiteral("a");
    // The literal is split after \xBD because a hex escape takes in every hex digit that follows,
    // and the a would be read as one. The a after the lone surrogate must still be written.
    QCOMPARE(writeJson(Value(lone)), QByteArray("\"\xEF\xBF\xBD" "a\""));
}

// Each document must already be in the writer's own form, without spaces between tokens and with
// numbers as it writes them. A row with 1e21 would fail, for example, because the writer gives
// 1e+21.
void TestJsonWriter::roundTripIsByteIdentical_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("settings") << QByteArray(
        R"({"business":"Al-Noor Traders","address":"Shop 4, Main Bazaar\nLahore","phone":"+92 300 1234567","currency":"Rs","footer":"Thank you","decimals":2})");
    QTest::newRow("counters") << QByteArray(R"({"accounts":1234,"payments":56789})");
    QTest::newRow("table") << QByteArray(
        R"([{"id":"m3x1a2b3c0","name":"Ayesha \"Ash\" Khan","phone":"0300-1112223","vip":true,"notes":null},)"
        R"({"id":"m3x1a2b3c1","customer":"m3x1a2b3c0","total":185000,"down":12500.5,"rate":0.1,"big":1e+21,"tiny":1e-7,"start":"2024-03-07","number":"ACC-0001"}])");
    QTest::newRow("unicode and escapes") << QByteArray(
        "[{\"id\":\"a\",\"name\":\"\xD8\xB9\xD9\x84\xDB\x8C \xF0\x9F\x98\x80\",\"notes\":\"tab\\there\\u0007\\\\\"}]");
    QTest::newRow("empty table") << QByteArray("[]");
    QTest::newRow("nested values") << QByteArray(R"({"a":[[],{}],"b":{"c":[1,2.5,"x",false]}})");
}

void TestJsonWriter::roundTripIsByteIdentical()
{
    QFETCH(QByteArray, document);
    const std::optional<Value> parsed = parseJson(document);
    // A failed QVERIFY leaves the function, so the optional is not dereferenced when parsing
    // fails.
    QVERIFY(parsed);
    QCOMPARE(writeJson(*parsed), document);
}

void TestJsonWriter::writtenNumbersReadBackUnchanged()
{
    // Doubles of every magnitude from random bit patterns, plus the plainly
    // written range from 1e17 to 1e21 in particular; one document holds them
    // all, as a table document holds its amounts.
    QRandomGenerator random(20240307);
    std::vector<double> numbers;
    while (numbers.size() < 60000) {
        const quint64 bits = random.generate64();
        double number;
        // Copying the bytes turns the random bits into a double without the undefined behaviour of
        // a pointer cast.
        std::memcpy(&number, &bits, sizeof number);
        // Infinities and NaN, about one pattern in 2048, are skipped because they are written as
        // null and could not read back as numbers. The loop counts accepted numbers, so 60000 are
        // still collected.
        if (std::isfinite(number))
            numbers.push_back(number);
    }
    for (int i = 0; i < 40000; ++i) {
        const double exponent = 17.0 + 4.0 * random.generateDouble();
        const double number = std::pow(10.0, exponent) * (random.bounded(2) ? 1 : -1);
        numbers.push_back(i % 2 ? number : std::round(number));
    }

    ValueList values;
    values.reserve(numbers.size());
    for (const double number : numbers)
        values.emplace_back(number);
    const QByteArray text = writeJson(Value(values));
    const std::optional<Value> parsed = parseJson(text);
    QVERIFY(parsed);
    // Equal sizes must be established first, as the loop below indexes the parsed list by
    // positions in numbers.
    QCOMPARE(parsed->list().size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        const Value &value = parsed->list().at(i);
        // The kind is checked as well as the value, so a double that came back as something else
        // fails. The sign bit is compared because -0.0 and 0.0 count as equal.
        if (!value.isDouble() || value.toDouble() != numbers[i]
            || std::signbit(value.toDouble()) != std::signbit(numbers[i]))
            QFAIL(qPrintable(QStringLiteral("%1 read back as %2").arg(shortestDoubleText(numbers[i]), value.textForm())));
    }
}

void TestJsonWriter::latin1TextIsWrittenAsItsUtf16Form_data()
{
    QTest::addColumn<QByteArray>("latin1");
    QByteArray every;
    for (int c = 0; c < 256; ++c)
        every.append(char(c));
    QTest::newRow("every character") << every;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("every character, across stretches") << every.repeated(40);
    QByteArray random;
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    QRandomGenerator generator(20261218);
    for (int i = 0; i < 9000; ++i)
        random.append(char(generator.bounded(256)));
    QTest::newRow("random characters") << random;
}

void TestJsonWriter::latin1TextIsWrittenAsItsUtf16Form()
{
    // Texts kept as Latin-1 are escaped by a writer of their own; member
    // names always take the UTF-16 one. Both must write the same bytes.
    QFETCH(QByteArray, latin1);
    const QLatin1StringView text(latin1);
    // Converting to QString makes the name UTF-16, and the null value keeps the rest of the object
    // constant. For the text ab the result is {"ab":null}.
    const QByteArray asMemberName = writeJson(Value(ValueMap{{QString(text), Value()}}));
    QCOMPARE(asMemberName, '{' + writeJson(Value::fromLatin1(text)) + ":null}");
}

// Provides a main that needs no GUI. The moc file is included after it because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_json_writer.moc"
