// Printing a report: the document table made from the report's raw cells,
// the document around it, and the PDF that reaches the print dialog, read
// back with QtPdf.
#include "core/money_format.h"
#include "exchange/pdf/document_fonts.h"
#include "exchange/pdf_reading.h"
#include "exchange/document_printing.h"
#include "exchange/printing/print_binding.h"
#include "exchange/report_printing.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kestrum;

namespace {

// Stands in for the print dialog. init() installs one through setPrintBinding, printReport hands
// its job to print(), and the test then reads the PDF back from the job kept in jobs.
class RecordingBinding : public PrintBinding {
public:
    // The co_return makes this a coroutine although it awaits nothing, so the job is already
    // stored when the returned task finishes and a test can look at it right after awaitTask.
    QCoro::Task<> print(PrintJob job) override
    {
        jobs.push_back(std::move(job));
        co_return;
    }
    // Printed jobs in order of arrival. The tests expect exactly one, which holds because init()
    // makes a new binding for each run.
    std::vector<PrintJob> jobs;
};

// An "Account balances"-shaped report of the given number of rows.
TableData balances(int rows)
{
    TableData data;
    data.headers = {QStringLiteral("Account"), QStringLiteral("Customer"), QStringLiteral("Item"),
                    QStringLiteral("Total"), QStringLiteral("Paid"), QStringLiteral("Balance")};
    // Zero-based indexes into headers: Total, Paid and Balance.
    data.moneyColumns = {3, 4, 5};
    double total = 0;
    // Counts from 1 to rows inclusive, so balances(150) ends with ACC-0150, the number the long
    // report test looks for on its last page.
    for (int i = 1; i <= rows; ++i) {
        // The account number is padded with zeros to four digits: 7 becomes ACC-0007.
        data.rows.push_back({Value(QStringLiteral("ACC-%1").arg(i, 4, 10, QLatin1Char('0'))),
                             Value(QStringLiteral("Customer %1").arg(i)), Value("Fridge"), Value(120000.0),
                             Value(20000.0), Value(100000.0)});
        total += 120000.0;
    }
    // The total row has as many cells as there are headers, with empty text under Customer and
    // Item, so that the sums stand under their own columns. For 150 rows the Total cell is 150 ×
    // 120,000 = 18,000,000.
    data.totalRow = TableRow{Value("Total"), Value(""), Value(""), Value(total), Value(rows * 20000.0),
                             Value(rows * 100000.0)};
    return data;
}

// The creation time is the one part of two builds of a document that may
// differ.
QByteArray withoutCreationTime(QByteArray pdf)
{
    // Matches from the key up to the first closing bracket, so nothing after the date is taken
    // along.
    static const QRegularExpression stamp(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    // Latin-1 maps each byte to one character and back, so the binary streams inside the PDF
    // survive the round trip. A UTF-8 conversion would alter them and could hide or invent a
    // difference.
    return QString::fromLatin1(pdf).replace(stamp, QStringLiteral("/CreationDate ()")).toLatin1();
}

} // namespace

// QTest::addColumn and QFETCH need the row type known to the meta-type system. The macro has to
// stand at global scope, hence the full type name.
Q_DECLARE_METATYPE(kestrum::TableRow)
Q_DECLARE_METATYPE(kestrum::DocumentTable)

class ReportPrintingTest : public QObject {
    Q_OBJECT

private:
    // Shared with the printing code through setPrintBinding. The test keeps its own pointer so
    // that it can read the jobs afterwards.
    std::shared_ptr<RecordingBinding> m_binding;

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the test functions, so missing fonts
        // show up as this one message instead of as a series of layout failures.
        QVERIFY2(awaitTask(loadDocumentFonts()).has_value(), "the document fonts are missing from the data folder");
    }

    // Qt Test runs this before each test function, and for a data-driven one before each data row.
    // The new binding starts with no jobs, which the checks for exactly one job depend on.
    void init()
    {
        TranslationsAccess::reset();
        m_binding = std::make_shared<RecordingBinding>();
        setPrintBinding(m_binding);
    }

    // Runs after a failed test too. A failing QCOMPARE returns from the test function at once, so
    // a reset at the end of the test itself would be skipped and its translations would reach the
    // next one.
    void cleanup()
    {
        setPrintBinding(nullptr);
        TranslationsAccess::reset();
    }

    void rowsAreFormattedAndFittedToTheHeaders_data()
    {
        QTest::addColumn<TableRow>("row");
        QTest::addColumn<QStringList>("printed");
        // Columns follow the headers in the test function, where index 1 is the money column:
        // 14000.0 there gets the currency symbol, while the integer 45 in the next column stays a
        // bare number.
        QTest::newRow("money, plain number and text")
            << TableRow{Value("ACC-0001"), Value(14000.0), Value(qint64(45)), Value("31-60 days")}
            << QStringList{QStringLiteral("ACC-0001"), QStringLiteral("Rs 14,000"), QStringLiteral("45"),
                           QStringLiteral("31-60 days")};
        // One value against four headers: three empty cells are added, so the row still matches
        // the table's width.
        QTest::newRow("short row gets empty cells")
            << TableRow{Value("ACC-0002")}
            << QStringList{QStringLiteral("ACC-0002"), QString(), QString(), QString()};
        // The fifth and sixth values have no header and are dropped. 2.5 stands outside the money
        // column and prints with two decimals and no symbol.
        QTest::newRow("long row loses its extra values")
            << TableRow{Value("a"), Value(1.0), Value(2.5), Value("b"), Value("extra"), Value(9)}
            << QStringList{QStringLiteral("a"), QStringLiteral("Rs 1"), QStringLiteral("2.50"), QStringLiteral("b")};
        // An empty value in the money column prints as an empty cell, not as an amount of zero.
        QTest::newRow("nothing and a date")
            << TableRow{Value(), Value(), Value(localMidnight(QDate(2025, 3, 5))), Value()}
            << QStringList{QString(), QString(), QStringLiteral("05 Mar 2025"), QString()};
    }

    void rowsAreFormattedAndFittedToTheHeaders()
    {
        QFETCH(TableRow, row);
        QFETCH(QStringList, printed);
        TableData data;
        data.headers = {QStringLiteral("Account"), QStringLiteral("Overdue"), QStringLiteral("Days late"),
                        QStringLiteral("Age")};
        data.moneyColumns = {1};
        data.rows = {row};
        const DocumentTable table = reportDocumentTable(MoneyFormat(QStringLiteral("Rs"), 0), data);
        QCOMPARE(table.headers, data.headers);
        QCOMPARE(table.rows.size(), size_t(1));
        QCOMPARE(table.rows.front(), printed);
        // The title stays unset, and without a total row in the data none is made up.
        QVERIFY(!table.title);
        QVERIFY(!table.totalRow);
    }

    void numericColumnsOfDataRowsAlignRight()
    {
        TableData data;
        data.headers = {QStringLiteral("Agent"), QStringLiteral("Receipts"), QStringLiteral("Note"),
                        QStringLiteral("All time")};
        data.moneyColumns = {3};
        // The count column is right-aligned though it is no money; the
        // note column is not, though the total row holds a number there.
        data.rows = {{Value("Imran"), Value(qint64(4)), Value("late"), Value(500.0)}};
        data.totalRow = TableRow{Value("Total"), Value(qint64(4)), Value(7.0), Value(500.0)};
        const DocumentTable table = reportDocumentTable(MoneyFormat(), data);
        // Only column 3 was declared as money. Column 1 joins the set because its data cell is a
        // number, so in the finished table this set decides alignment and not just currency.
        QCOMPARE(table.moneyColumns, QSet<int>({1, 3}));
        // The 7.0 in the note column is still formatted as a number in the total row. As a whole
        // number it prints without decimals, unlike the 2.5 that prints as 2.50 in the test above.
        QCOMPARE(*table.totalRow, QStringList({QStringLiteral("Total"), QStringLiteral("4"), QStringLiteral("7"),
                                               QStringLiteral("Rs 500")}));
    }

    void titleAndHeadersStayEnglishWhileTextCellsAreTranslated()
    {
        TempStore temp(testDefinition());
        // Pins today's date, from which the document's dateText is expected.
        FixedClock clock(QDate(2025, 6, 15));
        // The title and a header have translations here on purpose. Without them the English texts
        // below would prove nothing, as an untranslated text could look the same.
        TranslationsAccess::setTable(QStringLiteral("ur"), {{QStringLiteral("Total"), QStringLiteral("کل")},
                                                            {QStringLiteral("Account balances"), QStringLiteral("کھاتوں کے بقایا")},
                                                            {QStringLiteral("Account"), QStringLiteral("کھاتہ")}});
        // The rows are passed in separately as finished TableData, so the definition can do
        // without its last member here.
        const ReportDefinition report{QStringLiteral("Account balances"), QString(), nullptr};
        const PrintDocument document = reportPrintDocument(temp.store(), report, balances(1));
        QCOMPARE(document.title, QStringLiteral("Account balances"));
        QCOMPARE(document.number, QString());
        QCOMPARE(document.dateText, QStringLiteral("15 Jun 2025"));
        // A report fills just the title, the date and its table. The parts for parties, amounts
        // and signatures must stay empty.
        QVERIFY(document.partyRows.empty() && document.amountRows.empty() && document.signatureLabels.isEmpty());
        QCOMPARE(document.tables.size(), size_t(1));
        QCOMPARE(document.tables.front().headers.first(), QStringLiteral("Account"));
        QCOMPARE(document.tables.front().totalRow->first(), QStringLiteral("کل"));
    }

    void longReportRepeatsItsHeaderRowOnEveryPage()
    {
        TempStore temp(testDefinition());
        const ReportDefinition report{QStringLiteral("Account balances"), QString(), nullptr};
        // awaitTask returns once the printing coroutine is done, so the job can be read on the
        // next line.
        awaitTask(printReport(temp.store(), report, balances(150)));
        QCOMPARE(m_binding->jobs.size(), size_t(1));
        const PrintJob &job = m_binding->jobs.front();
        QCOMPARE(job.name, QStringLiteral("Account balances"));
        // The job makes its PDF when document() is called with a page layout. A
        // default-constructed layout is enough for the tests.
        const PdfReading pdf(job.document(QPageLayout()));
        QVERIFY(pdf.isValid());
        // Three pages or more mean that the loop below also sees a page that is neither the first
        // nor the last.
        QVERIFY2(pdf.pageCount() >= 3, qPrintable(QString::number(pdf.pageCount())));
        QCOMPARE(pdf.pageCount(), int(job.pages->pages.size()));
        QCOMPARE(pdf.title(), QStringLiteral("Account balances"));
        for (int page = 0; page < pdf.pageCount(); ++page) {
            const QString text = pdf.pageText(page);
            // The heading on the page is printed in capitals, while the PDF's title property,
            // checked above, keeps the report's own spelling.
            QVERIFY2(text.contains(QStringLiteral("ACCOUNT BALANCES")), qPrintable(text.left(200)));
            // "Paid" stands only in the header row.
            QVERIFY2(text.contains(QStringLiteral("Paid")),
                     qPrintable(QStringLiteral("no header row on page %1").arg(page + 1)));
            QVERIFY(text.contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pdf.pageCount())));
        }
        QVERIFY(pdf.pageText(0).contains(QStringLiteral("ACC-0001")));
        const QString last = pdf.pageText(pdf.pageCount() - 1);
        QVERIFY(last.contains(QStringLiteral("ACC-0150")));
        // The sum of the Total column, 150 × 120,000, must come out on the last page along with
        // the last row.
        QVERIFY(last.contains(QStringLiteral("Rs 18,000,000")));
    }

    void reportWithoutRowsStillPrints()
    {
        TempStore temp(testDefinition());
        TableData empty;
        empty.headers = {QStringLiteral("Agent"), QStringLiteral("Receipts")};
        const ReportDefinition report{QStringLiteral("Collections by agent"), QString(), nullptr};
        awaitTask(printReport(temp.store(), report, empty));
        QCOMPARE(m_binding->jobs.size(), size_t(1));
        const PdfReading pdf(m_binding->jobs.front().document(QPageLayout()));
        // No data rows and no total row still give one page with the header row on it, not an
        // empty PDF.
        QCOMPARE(pdf.pageCount(), 1);
        QVERIFY(pdf.pageText(0).contains(QStringLiteral("Receipts")));
    }

    void anAmountIsNeverBrokenOverTwoLines_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale"); // of every amount
        QTest::newRow("English") << QStringLiteral("en") << 1.0;
        QTest::newRow("Arabic") << QStringLiteral("ar") << 1.0;
        // The smallest amount, 10,000, becomes 1,000,000,000 and the largest 12,250,000,000, which
        // puts the most pressure on the column widths.
        QTest::newRow("Arabic, amounts in the billions") << QStringLiteral("ar") << 100000.0;
    }

    void anAmountIsNeverBrokenOverTwoLines()
    {
        // "Overdue by age" printed from the Arabic window: nine columns, the
        // age buckets and the total in Arabic. Every amount, totals
        // included, stays whole with its symbol on one line.
        QFETCH(QString, language);
        QFETCH(double, scale);
        // The English run sets no table, so its labels print as they stand in the cells.
        if (language != QLatin1String("en")) {
            const QString days = QStringLiteral(" \u064A\u0648\u0645\u064B\u0627");
            TranslationsAccess::setTable(language, {{QStringLiteral("61-90 days"), QStringLiteral("61-90") + days},
                                                    {QStringLiteral("1-30 days"), QStringLiteral("1-30") + days},
                                                    {QStringLiteral("Total"),
                                                     QStringLiteral("\u0627\u0644\u0625\u062C\u0645\u0627\u0644\u064A")}});
        }
        TempStore temp(testDefinition());
        TableData data;
        data.headers = {QStringLiteral("Account"),   QStringLiteral("Customer"), QStringLiteral("Phone"),
                        QStringLiteral("Guarantor"), QStringLiteral("Agent"),    QStringLiteral("Days late"),
                        QStringLiteral("Age"),       QStringLiteral("Overdue"),  QStringLiteral("Balance")};
        data.moneyColumns = {7, 8};
        data.rows = {{Value("ACC-0002"), Value("Nasreen Akhtar"), Value("0321-7654321"), Value("Javed Akhtar"),
                      Value("Waseem Abbas"), Value(qint64(61)), Value("61-90 days"), Value(10000.0 * scale),
                      Value(35000.0 * scale)},
                     {Value("ACC-0004"), Value("Rukhsana Bibi"), Value("0345-1357924"), Value("Khalid Hussain"),
                      Value("Waseem Abbas"), Value(qint64(30)), Value("1-30 days"), Value(12500.0 * scale),
                      Value(87500.0 * scale)}};
        // The empty values keep the sums under columns 7 and 8: 10,000 + 12,500 = 22,500 and
        // 35,000 + 87,500 = 122,500, both times the scale.
        data.totalRow = TableRow{Value("Total"), Value(), Value(), Value(), Value(), Value(), Value(),
                                 Value(22500.0 * scale), Value(122500.0 * scale)};
        const ReportDefinition report{QStringLiteral("Overdue by age"), QString(), nullptr};
        awaitTask(printReport(temp.store(), report, data));
        QCOMPARE(m_binding->jobs.size(), size_t(1));
        const QString text = PdfReading(m_binding->jobs.front().document(QPageLayout())).allText();
        // Reads the format from the same store that was given to printReport, so the search uses
        // the full text of an amount, symbol included. A line break inside the amount would make
        // contains() fail.
        const MoneyFormat money = MoneyFormat::fromStore(temp.store());
        // Counts instead of stopping at the first failure, so one run warns about each broken
        // amount.
        int whole = 0;
        for (const double amount : {10000.0, 35000.0, 12500.0, 87500.0, 22500.0, 122500.0}) {
            const QString shown = money.money(amount * scale);
            if (text.contains(shown))
                ++whole;
            else
                qWarning("%s is broken: %s", qPrintable(shown), qPrintable(text));
        }
        // Four amounts from the data rows and two from the total row.
        QCOMPARE(whole, 6);
    }

    void documentMadeOffTheUiThreadHasTheSameBytes()
    {
        TempStore temp(testDefinition());
        const ReportDefinition report{QStringLiteral("Account balances"), QString(), nullptr};
        const PrintDocument document = reportPrintDocument(temp.store(), report, balances(120));
        const BusinessHeader business{QStringLiteral("Al-Noor Electronics"), QStringLiteral("Main Bazar"),
                                      QStringLiteral("0300 1234567"), QStringLiteral("Thank you")};
        // The same document and header go through both routes: the awaited build, and the direct
        // build below, which has to be given the fonts.
        const BuiltDocument elsewhere = awaitTask(buildDocument(document, business));
        const BuiltDocument here = buildDocumentNow(document, business, awaitTask(loadDocumentFonts()));
        // Comparing page counts first gives a readable failure before the comparison of raw bytes.
        QCOMPARE(elsewhere.pages->pages.size(), here.pages->pages.size());
        QCOMPARE(withoutCreationTime(elsewhere.pdf), withoutCreationTime(here.pdf));
    }
};

// Printing needs fonts, so this main creates a GUI application and not just a core one. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ReportPrintingTest)
#include "tst_report_printing.moc"
