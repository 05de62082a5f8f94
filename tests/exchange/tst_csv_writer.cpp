// The CSV writer: the field text of every kind of cell, the formula guard
// with its number test, quoting, and the shape of a whole file.
#include "exchange/csv/csv_writer.h"

#include <QtTest>

#include <limits>

// Value is used as the type of a test data column, and Qt Test needs it known as a metatype for
// addColumn and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kestrum::Value)

using namespace kestrum;

// One table of values and expected fields drives two tests: escapeCell, which returns a field, and
// appendCell, which adds it to an existing text. The last two tests check how csvText joins such
// fields into lines.
class CsvWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapeCellWritesEachKindOfValue_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("expected");
        const double infinity = std::numeric_limits<double>::infinity();

        // An empty value gives an empty field, the same as an empty text further down; the file
        // does not tell them apart.
        QTest::newRow("nothing") << Value() << QString();
        // A double keeps ".0" even when whole, while the integer 3 below is written as "3".
        QTest::newRow("whole floating number") << Value(14000.0) << QStringLiteral("14000.0");
        QTest::newRow("zero floating number") << Value(0.0) << QStringLiteral("0.0");
        QTest::newRow("negative fraction") << Value(-0.5) << QStringLiteral("-0.5");
        QTest::newRow("negative zero") << Value(-0.0) << QStringLiteral("-0.0");
        QTest::newRow("negative whole floating number") << Value(-1500.0) << QStringLiteral("-1500.0");
        QTest::newRow("largest whole number below 2^53") << Value(9007199254740991.0)
                                                         << QStringLiteral("9007199254740991.0");
        QTest::newRow("2^53") << Value(9007199254740992.0) << QStringLiteral("9007199254740992.0");
        QTest::newRow("whole number with trailing zeros above 2^53") << Value(1e20)
                                                                     << QStringLiteral("100000000000000000000.0");
        QTest::newRow("integer") << Value(3) << QStringLiteral("3");
        QTest::newRow("negative integer") << Value(qint64(-42)) << QStringLiteral("-42");
        // Whole numbers are written out in full at 1e20 and in exponent form at 1e21. On the small
        // side 0.000001 is still plain and 1.5e-7 is not.
        QTest::newRow("large number in exponent form") << Value(1e21) << QStringLiteral("1e+21");
        QTest::newRow("tiny number in exponent form") << Value(1.5e-7) << QStringLiteral("1.5e-7");
        QTest::newRow("small number in plain form") << Value(0.000001) << QStringLiteral("0.000001");
        // A double that is infinite or not a number leaves the field empty. This concerns numbers
        // only; a text such as "-Infinity" is written out.
        QTest::newRow("infinite number") << Value(infinity) << QString();
        QTest::newRow("negative infinite number") << Value(-infinity) << QString();
        QTest::newRow("not a number") << Value(std::numeric_limits<double>::quiet_NaN()) << QString();
        QTest::newRow("boolean") << Value(true) << QStringLiteral("true");

        // The guard puts an apostrophe before a text that starts with a sign, "=", "@", a tab or a
        // carriage return. A signed text that reads as a number is spared, so "-12.5" stays as it
        // is.
        QTest::newRow("phone with plus and spaces") << Value("+92 300 1234567") << QStringLiteral("'+92 300 1234567");
        QTest::newRow("formula") << Value("=1+1") << QStringLiteral("'=1+1");
        QTest::newRow("at sign") << Value("@x") << QStringLiteral("'@x");
        QTest::newRow("lone minus") << Value("-") << QStringLiteral("'-");
        QTest::newRow("leading tab") << Value("\tx") << QStringLiteral("'\tx");
        // A carriage return needs both the guard and the quotes, whereas the tab above needs only
        // the guard.
        QTest::newRow("leading carriage return") << Value("\rx") << QStringLiteral("\"'\rx\"");
        QTest::newRow("negative number text") << Value("-12.5") << QStringLiteral("-12.5");
        QTest::newRow("positive number text") << Value("+7") << QStringLiteral("+7");
        QTest::newRow("signed exponent text") << Value("-1.5E+3") << QStringLiteral("-1.5E+3");
        QTest::newRow("point first") << Value("-.5") << QStringLiteral("-.5");
        QTest::newRow("point last") << Value("-5.") << QStringLiteral("-5.");
        QTest::newRow("signed infinity text") << Value("-Infinity") << QStringLiteral("-Infinity");
        QTest::newRow("signed NaN text") << Value("+NaN") << QStringLiteral("+NaN");
        // An exponent must have digits to count as a number, so this text is guarded, unlike
        // "-1.5E+3".
        QTest::newRow("exponent without digits") << Value("-1e") << QStringLiteral("'-1e");
        QTest::newRow("minus then letters") << Value("-e5") << QStringLiteral("'-e5");
        QTest::newRow("number with trailing space") << Value("-7 ") << QStringLiteral("-7 ");
        // The comma stops this from being a number. The apostrophe is put in first and the quotes
        // go around the result, so it stands inside them.
        QTest::newRow("grouped number") << Value("-1,000") << QStringLiteral("\"'-1,000\"");
        QTest::newRow("guarded text with a comma") << Value("=SUM(A1,B1)") << QStringLiteral("\"'=SUM(A1,B1)\"");
        QTest::newRow("comma") << Value("Lahore, Punjab") << QStringLiteral("\"Lahore, Punjab\"");
        QTest::newRow("double quotes") << Value("the \"blue\" one") << QStringLiteral("\"the \"\"blue\"\" one\"");
        QTest::newRow("multi-line text") << Value("House 4\nStreet 9") << QStringLiteral("\"House 4\nStreet 9\"");
        QTest::newRow("empty text") << Value("") << QString();
        QTest::newRow("plain text") << Value("Ali Khan") << QStringLiteral("Ali Khan");
        // Only the very first character decides; the space before "=" means no guard.
        QTest::newRow("text starting with a space") << Value(" =x") << QStringLiteral(" =x");
        QTest::newRow("arabic text") << Value("علی") << QStringLiteral("علی");
        QTest::newRow("arabic text with quotes and a comma")
            << Value("ٹی وی \"43\", نیا") << QStringLiteral("\"ٹی وی \"\"43\"\", نیا\"");
        QTest::newRow("arabic text like a formula") << Value("=علی") << QStringLiteral("'=علی");
        // The only character that needs quoting is the last of 17, so a search that stops early
        // would miss it.
        QTest::newRow("long Latin-1 text ending in a quote")
            << Value("Orient LED TV 43\"") << QStringLiteral("\"Orient LED TV 43\"\"\"");
    }

    void escapeCellWritesEachKindOfValue()
    {
        QFETCH(Value, value);
        QFETCH(QString, expected);
        QCOMPARE(CsvWriter::escapeCell(value), expected);
    }

    // Appended after what the text held, into a text shared with a copy
    // and grown piece by piece: the copy keeps its own, and the text ends
    // exactly after the field.
    void appendCellKeepsTheTextBeforeIt_data() { escapeCellWritesEachKindOfValue_data(); }

    void appendCellKeepsTheTextBeforeIt()
    {
        QFETCH(Value, value);
        QFETCH(QString, expected);
        QString text = QStringLiteral("a,b");
        // Qt shares the buffer between the two strings until one is changed, so appending must
        // first detach.
        const QString copy = text;
        QString repeated;
        // Forty rounds make the text grow several times, which tests that earlier fields survive
        // each growth.
        for (int i = 0; i < 40; ++i) {
            CsvWriter::appendCell(text, value);
            repeated += expected;
        }
        QCOMPARE(copy, QStringLiteral("a,b"));
        QCOMPARE(text, QStringLiteral("a,b") + repeated);
        QCOMPARE(text.size(), 3 + repeated.size());
    }

    void csvTextStartsWithMarkAndEndsEveryLine()
    {
        // Rows may be shorter than the headings: they are not filled up with commas, and an empty
        // row is a lone line feed.
        const QString text = csvText({QStringLiteral("Name"), QStringLiteral("Amount")},
                                     {{Value("Ali"), Value(14000.0)}, {Value("Sara, Khan")}, {}});
        QCOMPARE(text, QStringLiteral("\uFEFFName,Amount\nAli,14000.0\n\"Sara, Khan\"\n\n"));
        QCOMPARE(text.toUtf8().left(3), QByteArray("\xEF\xBB\xBF"));
        QVERIFY(!text.contains(QLatin1Char('\r')));
    }

    void headersAreGuardedLikeCells()
    {
        // Headings pass through the same guard and quoting, so "=Total" gets its apostrophe here
        // too.
        QCOMPARE(csvText({QStringLiteral("=Total"), QStringLiteral("A,B")}, {}),
                 QStringLiteral("\uFEFF'=Total,\"A,B\"\n"));
    }
};

QTEST_GUILESS_MAIN(CsvWriterTest)
#include "tst_csv_writer.moc"
