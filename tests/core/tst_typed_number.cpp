// Reading a number as a person types it into the program's own fields:
// digits of every script, the Arabic marks, the point as the interface's
// language writes it, and no letter between digits read away.
#include "core/typed_number.h"

#include <QTest>

#include <cmath>

using namespace kestrum;

// The tests keep no state: each passes text or a language code to a free function and compares the
// result. The long table covers the reading rules one by one, and the digit test scans Unicode
// instead of listing scripts.
class TestTypedNumber : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatWasTyped_data();
    void readsWhatWasTyped();
    void decimalDigitsOfEveryScript();
    void languagesThatGroupWithAPoint_data();
    void languagesThatGroupWithAPoint();
};

namespace {

// Expected value of rows that hold no readable number. Any ordinary double could be a real
// reading, and because NaN is not equal to itself it has to be tested with std::isnan.
const double none = std::nan("");

} // namespace

void TestTypedNumber::readsWhatWasTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pointMarksThousands");
    QTest::addColumn<double>("expected");

    // Forms pasted as shops write amounts.
    QTest::newRow("currency code before") << "Rs 1,500" << false << 1500.0;
    // With both marks present the last one is the decimal: the point in "1.500,00" groups and the
    // comma starts the decimals, also where a point does not mark thousands.
    QTest::newRow("point groups, comma decimal") << "1.500,00" << false << 1500.0;
    QTest::newRow("point groups, comma decimal, larger") << "12.500,50" << false << 12500.5;
    // Indian grouping puts two digits in the groups before the last three, so 1,50,000 is 150000.
    QTest::newRow("lakh") << "1,50,000" << false << 150000.0;
    QTest::newRow("Indian grouping with decimals") << "12,34,567.89" << false << 1234567.89;
    QTest::newRow("currency word after") << QString::fromUtf16(u"15,000 \u0631\u0648\u067E\u06D2") << false << 15000.0;
    QTest::newRow("dash of only") << "Rs 1,500/-" << false << 1500.0;
    QTest::newRow("abbreviation point before") << "Rs. 1,500" << false << 1500.0;
    // The point belongs to the abbreviation. Taken as a leading decimal point, as in ".5" further
    // down, it would make this 0.5.
    QTest::newRow("abbreviation point touching") << "Rs.500" << false << 500.0;
    QTest::newRow("spaces group thousands") << QString::fromUtf16(u"12\u202F345,67") << false << 12345.67;
    // A single comma is judged by the digits after it: one or two make it a decimal, as here,
    // while three make it a group, as in "Rs 1,500".
    QTest::newRow("comma decimal") << "1,5" << false << 1.5;
    QTest::newRow("comma decimal two digits") << "1,50" << false << 1.5;
    QTest::newRow("percent after") << "12.5%" << false << 12.5;
    QTest::newRow("accounting negative") << "(1,200)" << false << -1200.0;
    QTest::newRow("minus before the symbol") << "-Rs 1,500" << false << -1500.0;
    QTest::newRow("minus after the symbol") << "Rs -1,500" << false << -1500.0;
    QTest::newRow("minus sign") << QString::fromUtf16(u"\u22121500") << false << -1500.0;
    QTest::newRow("leading point") << ".5" << false << 0.5;
    QTest::newRow("trailing point") << "5." << false << 5.0;

    // Arabic marks, digits of other scripts.
    QTest::newRow("Arabic decimal mark") << QString::fromUtf16(u"150\u066B50") << false << 150.5;
    QTest::newRow("Arabic decimal mark, Arabic-Indic digits")
        << QString::fromUtf16(u"\u0661\u0665\u0660\u0660\u066B\u0665\u0660") << false << 1500.5;
    QTest::newRow("Arabic thousands mark") << QString::fromUtf16(u"\u0661\u066C\u0665\u0660\u0660") << false << 1500.0;
    QTest::newRow("both Arabic marks")
        << QString::fromUtf16(u"\u0661\u066C\u0665\u0660\u0660\u066B\u0665\u0660") << false << 1500.5;
    QTest::newRow("Extended Arabic-Indic") << QString::fromUtf16(u"\u06F1\u06F8\u06F0\u06F0\u06F0") << false << 18000.0;
    QTest::newRow("Devanagari with grouping")
        << QString::fromUtf16(u"\u0967,\u096B\u0966,\u0966\u0966\u0966") << false << 150000.0;
    QTest::newRow("Bengali") << QString::fromUtf16(u"\u09E8\u09E6\u09E6\u09E6") << false << 2000.0;
    QTest::newRow("Arabic percent after") << QString::fromUtf16(u"\u0661\u0665\u066A") << false << 15.0;

    // A lone point before three digits, by the language.
    QTest::newRow("18.000 groups where a point does") << "18.000" << true << 18000.0;
    // The same text as the row above, so the flag alone decides between 18000 and 18.
    QTest::newRow("18.000 is a decimal elsewhere") << "18.000" << false << 18.0;
    QTest::newRow("2.000 groups where a point does") << "2.000" << true << 2000.0;
    // Two digits cannot be a thousands group, so the point is a decimal even where the language
    // groups with points.
    QTest::newRow("1.50 stays a decimal") << "1.50" << true << 1.5;
    QTest::newRow("several point groups") << "1.500.000" << true << 1500000.0;
    QTest::newRow("point before three digits only") << ".500" << true << 0.5;

    // Letters and stray marks between digits.
    QTest::newRow("exponent letter") << "1e3" << false << none;
    QTest::newRow("letter inside") << "12a5" << false << none;
    QTest::newRow("two points") << "1.2.3" << false << none;
    QTest::newRow("two points where a point groups") << "1.2.3" << true << none;
    QTest::newRow("several points elsewhere") << "1.500.000" << false << none;
    QTest::newRow("two decimal commas") << "1,2.3,4" << false << none;
    QTest::newRow("marks in a row") << "1,,500" << false << none;
    // The last group needs exactly three digits. This row is too short and the next too long, and
    // both are refused rather than guessed at.
    QTest::newRow("short group") << "1,2,3" << false << none;
    QTest::newRow("long group") << "1,5000" << false << none;
    QTest::newRow("space in a group") << "12 5" << false << none;
    QTest::newRow("two Arabic decimal marks") << QString::fromUtf16(u"1\u066B5\u066B0") << false << none;
    QTest::newRow("dash between") << "12-5" << false << none;
    QTest::newRow("minus after") << "7-" << false << none;
    QTest::newRow("two signs") << "--5" << false << none;

    QTest::newRow("no digits") << "abc" << false << none;
    QTest::newRow("lone minus") << "-" << false << none;
    QTest::newRow("blank") << " \t " << false << none;
    QTest::newRow("null") << QString() << false << none;
    // 400 nines are beyond the range of a double, about 1.8e308, and must come back as no number
    // rather than as infinity.
    QTest::newRow("too large") << QString(400, u'9') << false << none;
}

void TestTypedNumber::readsWhatWasTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, pointMarksThousands);
    QFETCH(double, expected);
    const double actual = parseTypedNumber(text, pointMarksThousands);
    // On failure the first branch prints the number that was wrongly read, with enough digits to
    // identify it. QCOMPARE on doubles allows a tiny relative difference, which values such as
    // 1234567.89 may need.
    if (std::isnan(expected))
        QVERIFY2(std::isnan(actual), qPrintable(QString::number(actual, 'g', 17)));
    else
        QCOMPARE(actual, expected);
}

void TestTypedNumber::decimalDigitsOfEveryScript()
{
    // Every decimal digit Unicode knows reads as its value, whatever its
    // script, also outside the Basic Multilingual Plane.
    int scripts = 0;
    for (char32_t zero = 0; zero <= 0x10FFFF; ++zero) {
        // Stops at the zero of each script. Unicode lays decimal digits out in unbroken runs from
        // 0 to 9, so the next four code points are that script's 1 to 4.
        if (QChar::category(zero) != QChar::Number_DecimalDigit || QChar::digitValue(zero) != 0)
            continue;
        ++scripts;
        QString typed;
        // Beyond the Basic Multilingual Plane a digit takes two UTF-16 units, which fromUcs4
        // produces and a single QChar could not hold.
        for (char32_t digit : {zero + 1, zero + 2, zero + 3, zero + 4})
            typed += QString::fromUcs4(&digit, 1);
        QCOMPARE(parseTypedNumber(typed, false), 1234.0);
    }
    // Without this the test would also pass if the scan found no digits at all.
    QVERIFY(scripts > 30);
}

void TestTypedNumber::languagesThatGroupWithAPoint_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("groups");
    // Together the two lists name the 17 supported languages, so a new one needs an entry here.
    // False does not mean that a comma groups: French and Russian use spaces.
    for (const char *code : {"de", "es", "id", "pt", "tr", "vi"})
        QTest::newRow(code) << QString::fromLatin1(code) << true;
    for (const char *code : {"en", "ar", "bn", "fr", "hi", "ja", "ko", "ru", "sw", "ur", "zh"})
        QTest::newRow(code) << QString::fromLatin1(code) << false;
}

void TestTypedNumber::languagesThatGroupWithAPoint()
{
    QFETCH(QString, code);
    QFETCH(bool, groups);
    QCOMPARE(writesThousandsWithPoint(code), groups);
}

// Parsing text needs no GUI, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestTypedNumber)
#include "tst_typed_number.moc"
