// Reading dates typed by people in imported cells.
#include "exchange/import/date_parser.h"

#include <QTest>

using namespace kestrum;

// Two tables drive these tests: one runs typed texts through parse, the other gives year, month
// and day numbers straight to checkedDate. In both, a refused date is an empty optional, never a
// corrected date.
class TestDateParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesTypedDates_data();
    void parsesTypedDates();
    void checkedDateRefusesOutOfRange_data();
    void checkedDateRefusesOutOfRange();
    void dateOrderHasItsTextForm();
};

void TestDateParser::parsesTypedDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid QDate: nothing

    const QDate march5(2024, 3, 5);
    QTest::newRow("iso") << "2024-03-05" << march5;
    QTest::newRow("iso with time") << "2024-3-5T10:30" << march5;
    // Both numbers could be a month, so the first is taken as the day: 5 March. In the next row 25
    // can't be a month, so the order turns around.
    QTest::newRow("day first when ambiguous") << "05/03/2024" << march5;
    QTest::newRow("month first when second over 12") << "03/25/2024" << QDate(2024, 3, 25);
    QTest::newRow("both over 12") << "13/25/2024" << QDate();
    QTest::newRow("two-digit year, points") << "5.3.24" << march5;
    // Two-digit years get 2000 added with no cut-off, so 99 becomes 2099 and not 1999.
    QTest::newRow("two-digit year lands in 2000s") << "5-3-99" << QDate(2099, 3, 5);
    QTest::newRow("three-digit year refused") << "5/3/999" << QDate();
    QTest::newRow("mixed separators") << "5/3.2024" << march5;
    QTest::newRow("year first slashes") << "2024/03/05" << march5;
    QTest::newRow("year first points") << "2024.3.5" << march5;
    QTest::newRow("year first with time") << "2024/3/5 10:30" << march5;
    QTest::newRow("month word, ordinal, comma") << "March 5th, 2024" << march5;
    QTest::newRow("day month-word year") << "5 mar 2024" << march5;
    QTest::newRow("year month-word day") << "2024 Mar 5" << march5;
    QTest::newRow("no day") << "Mar 2024" << QDate();
    // The short year is accepted in the all-number form only; beside a month word it needs four
    // digits.
    QTest::newRow("two-digit year in words") << "5 March 24" << QDate();
    // 31 February is refused, not carried over into March.
    QTest::newRow("no roll-over") << "31/02/2024" << QDate();
    QTest::newRow("not a leap year") << "29/02/2023" << QDate();
    QTest::newRow("leap year") << "29/02/2024" << QDate(2024, 2, 29);
    QTest::newRow("year below 1000") << "0999-01-01" << QDate();
    QTest::newRow("leading space trimmed") << " 2024-03-05" << march5;
    // Trimming covers more than the plain space: U+00A0 in front and U+3000 behind.
    QTest::newRow("no-break spaces trimmed") << QString::fromUtf16(u"\u00a02024-03-05\u3000") << march5;
    // Only the first three letters of the word count, so "maybe" reads as May.
    QTest::newRow("month by first three letters") << "maybe 1st 2024" << QDate(2024, 5, 1);
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("blank") << "   " << QDate();
    QTest::newRow("words only") << "soon" << QDate();
    QTest::newRow("iso with trailing junk") << "2024-03-05x" << QDate();
    // A time may follow the date, but it must stay on the same line.
    QTest::newRow("iso tail stops at a line break") << "2024-03-05 10:30\nlater" << QDate();
    QTest::newRow("day-first with time") << "05/03/2024 10:30" << march5;
    QTest::newRow("day-first five-digit year") << "05/03/20245" << QDate();
}

void TestDateParser::parsesTypedDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const auto result = DateParser{}.parse(text);
    // An invalid expected date stands for "nothing". If the parser does return one, it is shown in
    // the failure message.
    if (!expected.isValid()) {
        QVERIFY2(!result, qPrintable(result ? result->toString(Qt::ISODate) : QString()));
    } else {
        // On failure this leaves the function, so the optional is not read while empty.
        QVERIFY(result.has_value());
        QCOMPARE(*result, expected);
    }
}

void TestDateParser::checkedDateRefusesOutOfRange_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ordinary") << 2024 << 3 << 5 << true;
    // The years 1000 and 9999 are both accepted, and 999 and 10000 just outside are not.
    QTest::newRow("lowest year") << 1000 << 1 << 1 << true;
    QTest::newRow("highest year") << 9999 << 12 << 31 << true;
    QTest::newRow("year 999") << 999 << 1 << 1 << false;
    QTest::newRow("year 10000") << 10000 << 1 << 1 << false;
    QTest::newRow("month 0") << 2024 << 0 << 1 << false;
    QTest::newRow("month 13") << 2024 << 13 << 1 << false;
    QTest::newRow("day 0") << 2024 << 1 << 0 << false;
    QTest::newRow("april 31") << 2024 << 4 << 31 << false;
    // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has
    // one.
    QTest::newRow("century not leap") << 1900 << 2 << 29 << false;
    QTest::newRow("400-year leap") << 2000 << 2 << 29 << true;
}

void TestDateParser::checkedDateRefusesOutOfRange()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, valid);
    const auto date = DateParser::checkedDate(year, month, day);
    QCOMPARE(date.has_value(), valid);
    if (valid)
        QCOMPARE(*date, QDate(year, month, day));
}

void TestDateParser::dateOrderHasItsTextForm()
{
    // The text carries the type's name and a lower-case value, so it is not simply the C++
    // spelling.
    QCOMPARE(toString(DateOrder::Auto), QStringLiteral("DateOrder.auto"));
}

QTEST_GUILESS_MAIN(TestDateParser)
#include "tst_date_parser.moc"
