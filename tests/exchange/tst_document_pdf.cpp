// Printed documents built into PDF bytes and read back through QtPdf: pages,
// header and footer on every page, repeated table headers, the summary box,
// the signature lines and the embedded faces.
#include "exchange/pdf/document_fonts.h"
#include "exchange/pdf/document_layout.h"
#include "exchange/pdf/pdf_writer.h"
#include "exchange/print_document.h"
#include "exchange/pdf_reading.h"
#include "support/temp_store.h"

#include <QRawFont>
#include <QtTest>

using namespace kestrum;

namespace {

// Checks printed documents at two levels. Tests of wording and embedded faces build PDF bytes and
// read the text back or search the bytes for font names; tests of geometry call layoutDocument and
// compare the rectangles it records under mark names. Several write that same layout with
// writePdf, so both views describe the same pages. The receipt and statement samples are the
// common starting point, and a test changes just the field it is about. The document fonts have to
// load first, which initTestCase makes sure of.
const QString businessName = QStringLiteral("Kestrum Traders");
const double contentLeft = documentMargins.left;
// Both limits are x positions measured from the page's left edge, so the right margin is
// subtracted from the width here.
const double contentRight = documentPageWidth - documentMargins.right;

BusinessHeader business(const QString &name = businessName)
{
    return BusinessHeader{name, QStringLiteral("12 Mall Road, Lahore"), QStringLiteral("0300 1112223"),
                          QStringLiteral("Thank you for your business.")};
}

// Tests depend on these contents: fieldRowsComeFirstInOrder counts the five party rows, and others
// search for the number, the date and the amounts. There is no table, so the body is field rows,
// summary and signature.
PrintDocument receipt()
{
    PrintDocument document;
    document.title = QStringLiteral("Payment receipt");
    document.number = QStringLiteral("RCPT-0001");
    document.dateText = QStringLiteral("05 Feb 2024");
    document.partyRows = {{QStringLiteral("Received from"), QStringLiteral("Ali Khan")},
                          {QStringLiteral("Account"), QStringLiteral("ACC-0001")},
                          {QStringLiteral("Item"), QStringLiteral("Samsung Galaxy A54")},
                          {QStringLiteral("Method"), QStringLiteral("Cash")},
                          {QStringLiteral("Collected by"), QStringLiteral("Usman")}};
    document.amountRows = {{QStringLiteral("Amount received"), QStringLiteral("Rs 14,000")},
                           {QStringLiteral("Balance after payment"), QStringLiteral("Rs 98,000")}};
    document.signatureLabels = {QStringLiteral("Received by")};
    return document;
}

// Used both to fill the schedule and to look rows up again, so the two spellings cannot drift
// apart.
QString installmentLabel(int number)
{
    return QStringLiteral("Installment %1").arg(number);
}

// The schedule gets one row per installment while everything else keeps its size, so the argument
// alone steers the page count.
PrintDocument statement(int installments)
{
    PrintDocument document;
    document.title = QStringLiteral("Account statement");
    document.number = QStringLiteral("ACC-0001");
    document.dateText = QStringLiteral("17 Dec 2026");
    document.partyRows = {{QStringLiteral("Customer"), QStringLiteral("Ali Khan")},
                          {QStringLiteral("Plan"), QStringLiteral("%1 × monthly from 05 Jan 2024").arg(installments)}};
    DocumentTable schedule;
    schedule.title = QStringLiteral("Schedule");
    schedule.headers = {QStringLiteral("#"), QStringLiteral("Due date"), QStringLiteral("Amount"),
                        QStringLiteral("Paid"), QStringLiteral("Left"), QStringLiteral("Status")};
    // Column indexes start at 0: 2, 3 and 4 are Amount, Paid and Left.
    schedule.moneyColumns = {2, 3, 4};
    for (int i = 1; i <= installments; ++i) {
        schedule.rows.push_back({installmentLabel(i), QStringLiteral("05 Feb 2024"), QStringLiteral("14,000"),
                                 QStringLiteral("0"), QStringLiteral("14,000"), QStringLiteral("Due")});
    }
    DocumentTable payments;
    payments.title = QStringLiteral("Payments received");
    payments.headers = {QStringLiteral("Receipt"), QStringLiteral("Date"), QStringLiteral("Method"),
                        QStringLiteral("Amount")};
    // Amount is the last column here, so its cells end at the table's right edge;
    // moneyColumnsAlignRight measures against that.
    payments.moneyColumns = {3};
    payments.rows.push_back({QStringLiteral("RCPT-0001"), QStringLiteral("05 Feb 2024"), QStringLiteral("Cash"),
                             QStringLiteral("14,000")});
    // The order matters to the tests: totalRowClosesTheTable changes the first table as the
    // schedule, and moneyColumnsAlignRight removes the first to keep the payments.
    document.tables = {schedule, payments};
    document.amountRows = {{QStringLiteral("Total price"), QStringLiteral("Rs 168,000")},
                           {QStringLiteral("Balance"), QStringLiteral("Rs 154,000")}};
    document.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Authorised signatory")};
    return document;
}

QByteArray build(const PrintDocument &document, const BusinessHeader &header = business())
{
    return awaitTask(buildDocumentPdf(document, header));
}

std::optional<DocumentFontSet> loadedFonts()
{
    return awaitTask(loadDocumentFonts());
}

// Joins the rectangles of all pages in page order and loses which page each came from. Tests that
// compare positions on a particular page ask that page's marksNamed instead.
std::vector<QRectF> marks(const pdf::LaidOutDocument &document, const QString &name)
{
    std::vector<QRectF> found;
    for (const pdf::LaidOutPage &page : document.pages) {
        const std::vector<QRectF> onPage = page.marksNamed(name);
        found.insert(found.end(), onPage.begin(), onPage.end());
    }
    return found;
}

} // namespace

class DocumentPdfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest skips the remaining tests when this one fails, so missing fonts show up as one clear
    // failure instead of many odd measurements.
    void initTestCase()
    {
        // The fonts come with the build's data folder; documents below are
        // checked in them.
        QVERIFY2(loadedFonts().has_value(), "the document fonts are missing from the data folder");
    }

    // A word cut by wrapping would come back from the PDF in two pieces, so finding it whole in
    // the extracted text shows that it was not split.
    void aNarrowTableBreaksItsCellsAtSpacesOnly()
    {
        // Nine columns on a portrait page: cells wrap between words, a
        // number or account number is never cut, and a header too wide for
        // its column is set smaller rather than split.
        PrintDocument document;
        document.title = QStringLiteral("Overdue by age");
        DocumentTable table;
        table.headers = {QStringLiteral("Account"), QStringLiteral("Customer"), QStringLiteral("Phone"),
                         QStringLiteral("Guarantor"), QStringLiteral("Agent"), QStringLiteral("Days late"),
                         QStringLiteral("Age"), QStringLiteral("Overdue"), QStringLiteral("Balance")};
        // Days late, Overdue and Balance; Age stays a text column because its values read like
        // "61-90 days".
        table.moneyColumns = {5, 7, 8};
        table.rows.push_back({QStringLiteral("ACC-0002"), QStringLiteral("Nasreen Akhtar Bibi Sahiba"),
                              QStringLiteral("0321-7654321"), QStringLiteral("Javed Akhtar Qureshi Sahib"),
                              QStringLiteral("Waseem Abbas Khan"), QStringLiteral("61"), QStringLiteral("61-90 days"),
                              QStringLiteral("Rs 10,000"), QStringLiteral("Rs 35,000")});
        table.rows.push_back({QStringLiteral("ACC-0004"), QStringLiteral("Rukhsana Bibi"),
                              QStringLiteral("0345-1357924"), QStringLiteral("Khalid Hussain"),
                              QStringLiteral("Waseem Abbas"), QStringLiteral("30"), QStringLiteral("1-30 days"),
                              QStringLiteral("Rs 1,212,500"), QStringLiteral("Rs 1,287,500")});
        // Long names take most of the width: the narrow columns fall below
        // their headers' words.
        table.rows.push_back({QStringLiteral("ACC-0005"),
                              QStringLiteral("Muhammad Imran Qureshi of Gulberg Main Boulevard near the old fort"),
                              QStringLiteral("0300-1112223"),
                              QStringLiteral("Chaudhry Abdul Ghafoor of Samanabad near the green mosque"),
                              QStringLiteral("Waseem"), QStringLiteral("200"), QStringLiteral("90+ days"),
                              QStringLiteral("Rs 400"), QStringLiteral("Rs 900")});
        document.tables = {table};
        const QString text = PdfReading(build(document)).allText();
        // The list mixes values with hyphens and commas, where a break other than at a space could
        // fall, a word from inside a long wrapped name, and header words that are wider than their
        // squeezed columns.
        for (const QString &word : {QStringLiteral("ACC-0002"), QStringLiteral("ACC-0004"), QStringLiteral("0321-7654321"),
                                    QStringLiteral("0345-1357924"), QStringLiteral("1,212,500"), QStringLiteral("1,287,500"),
                                    QStringLiteral("0300-1112223"), QStringLiteral("Boulevard"), QStringLiteral("Account"),
                                    QStringLiteral("Guarantor"),
                                    QStringLiteral("Balance"), QStringLiteral("Overdue")})
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" in: ") + text));
    }

    // leastPages is a lower bound, so a change in row height may add pages without failing the
    // longer cases. The value 1 is treated as exact: six installments must fit on a single page.
    void everyPageCarriesHeaderFooterAndTableHeader_data()
    {
        QTest::addColumn<int>("installments");
        QTest::addColumn<int>("leastPages");
        QTest::newRow("short statement") << 6 << 1;
        QTest::newRow("two pages") << 40 << 2;
        QTest::newRow("three pages and more") << 90 << 3;
    }

    void everyPageCarriesHeaderFooterAndTableHeader()
    {
        QFETCH(int, installments);
        QFETCH(int, leastPages);
        const PdfReading pdf(build(statement(installments)));
        QVERIFY(pdf.isValid());
        const int pages = pdf.pageCount();
        QVERIFY(pages >= leastPages);
        if (leastPages == 1)
            QCOMPARE(pages, 1);

        // Counts each installment label over the whole document. A row lost at a page break would
        // be missing from the map, and a row printed on both sides of the break would count 2.
        QMap<QString, int> seen;
        for (int page = 0; page < pages; ++page) {
            const QString text = pdf.pageText(page);
            QVERIFY(text.contains(businessName));
            // The title was given as "Account statement"; the page shows it in capitals.
            QVERIFY(text.contains(QStringLiteral("ACCOUNT STATEMENT")));
            QVERIFY(text.contains(QStringLiteral("ACC-0001")));
            QVERIFY(text.contains(QStringLiteral("Thank you for your business.")));
            QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages)), qPrintable(text));
            // The digits are matched greedily up to a word boundary, so "Installment 12" is
            // counted under its full label and not as "Installment 1".
            const QRegularExpression installment(QStringLiteral("Installment (\\d+)\\b"));
            // The last page may hold just the payments, the summary or the signatures, so the
            // column headings are demanded only where an installment row was found.
            bool holdsSchedule = false;
            for (const QRegularExpressionMatch &match : installment.globalMatch(text)) {
                ++seen[match.captured(0)];
                holdsSchedule = true;
            }
            // A page that the schedule continues on starts with its header row.
            if (holdsSchedule)
                QVERIFY(text.contains(QStringLiteral("Due date")) && text.contains(QStringLiteral("Status")));
        }
        // Together with the loop below this is exact: for 40 installments there are 40 different
        // labels, and each of 1 to 40 was seen once.
        QCOMPARE(seen.size(), installments);
        for (int i = 1; i <= installments; ++i)
            QCOMPARE(seen.value(installmentLabel(i)), 1);
    }

    // Ninety installments are enough for the schedule to run through the second page, so pages[1]
    // is a continuation page.
    void pagesOfTheLayoutAreThePagesOfThePdf()
    {
        const PrintDocument document = statement(90);
        const pdf::LaidOutDocument laidOut = layoutDocument(document, business(), loadedFonts());
        const PdfReading pdf(pdf::writePdf(laidOut));
        QCOMPARE(pdf.pageCount(), int(laidOut.pages.size()));
        // Continuation pages of the schedule begin with its header row right
        // under the page header.
        const std::vector<QRectF> headers = laidOut.pages[1].marksNamed(documentMarks::table + QStringLiteral(".header"));
        const std::vector<QRectF> pageHeader = laidOut.pages[1].marksNamed(documentMarks::header);
        QCOMPARE(int(pageHeader.size()), 1);
        QVERIFY(!headers.empty());
        QCOMPARE(headers.front().top(), pageHeader.front().bottom());
        QCOMPARE(headers.front().left(), contentLeft);
        QCOMPARE(headers.front().right(), contentRight);
    }

    // Each row names the text that must be missing as well, so printing the placeholder beside a
    // real name fails too.
    void headerShowsBusinessOrPlaceholder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("absent");
        QTest::newRow("empty name") << QString() << QStringLiteral("Your business name") << businessName;
        QTest::newRow("named") << businessName << businessName << QStringLiteral("Your business name");
    }

    void headerShowsBusinessOrPlaceholder()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, absent);
        const PdfReading pdf(build(receipt(), business(name)));
        QVERIFY(pdf.pageText(0).contains(shown));
        QVERIFY(!pdf.pageText(0).contains(absent));
    }

    // Only the business name is left in the header data. The searched strings are the values that
    // receipt() and business() normally supply; "0300" occurs in the business phone alone, so
    // finding it would mean that a default slipped in.
    void headerLeavesOutEmptyLines()
    {
        PrintDocument document = receipt();
        document.number.clear();
        document.dateText.clear();
        const QString text = PdfReading(build(document, BusinessHeader{businessName, {}, {}, {}})).pageText(0);
        QVERIFY(text.contains(QStringLiteral("PAYMENT RECEIPT")));
        QVERIFY(!text.contains(QStringLiteral("RCPT-0001")));
        QVERIFY(!text.contains(QStringLiteral("05 Feb 2024")));
        QVERIFY(!text.contains(QStringLiteral("Mall Road")));
        QVERIFY(!text.contains(QStringLiteral("0300")));
        QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    }

    // Read from the PDF's information entry, which keeps the title's own case although the page
    // prints it in capitals.
    void documentTitleGoesIntoThePdfInformation()
    {
        QCOMPARE(PdfReading(build(receipt())).title(), QStringLiteral("Payment receipt"));
    }

    void summaryBoxStandsAtTheRightOnlyWithAmounts_data()
    {
        QTest::addColumn<bool>("withAmounts");
        QTest::newRow("amounts") << true;
        QTest::newRow("no amounts") << false;
    }

    // The same layout is checked as rectangles and as text, so a box without its amounts, or
    // amounts without their box, is noticed.
    void summaryBoxStandsAtTheRightOnlyWithAmounts()
    {
        QFETCH(bool, withAmounts);
        PrintDocument document = receipt();
        if (!withAmounts)
            document.amountRows.clear();
        const pdf::LaidOutDocument laidOut = layoutDocument(document, business(), loadedFonts());
        const std::vector<QRectF> boxes = marks(laidOut, documentMarks::summaryBox);
        const QString text = PdfReading(pdf::writePdf(laidOut)).allText();
        if (!withAmounts) {
            QVERIFY(boxes.empty());
            QVERIFY(!text.contains(QStringLiteral("Amount received")));
            // Leaves before the checks below, which take front() of the list and need at least one
            // box.
            return;
        }
        // One box, 240 pt wide and flush with the right margin, which places its left edge at
        // contentRight - 240.
        QCOMPARE(int(boxes.size()), 1);
        QCOMPARE(boxes.front().width(), 240.0);
        QCOMPARE(boxes.front().right(), contentRight);
        QVERIFY(text.contains(QStringLiteral("Amount received")));
        QVERIFY(text.contains(QStringLiteral("Rs 98,000")));
    }

    void signatureBoxesSpreadFromEdgeToEdge_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{QStringLiteral("Received by")};
        QTest::newRow("two") << QStringList{QStringLiteral("Customer"), QStringLiteral("Authorised signatory")};
        QTest::newRow("three") << QStringList{QStringLiteral("Customer"), QStringLiteral("Guarantor"),
                                              QStringLiteral("Authorised signatory")};
    }

    // Boxes keep a width of 150 pt and the space between them takes up the rest. With three boxes
    // on a content width of 515 pt, each gap would be (515 - 450) / 2 = 32.5 pt. A single box has
    // no gap to share and stands at the left margin.
    void signatureBoxesSpreadFromEdgeToEdge()
    {
        QFETCH(QStringList, labels);
        PrintDocument document = receipt();
        document.signatureLabels = labels;
        const pdf::LaidOutDocument laidOut = layoutDocument(document, business(), loadedFonts());
        const std::vector<QRectF> boxes = marks(laidOut, documentMarks::signatureBox);
        QCOMPARE(int(boxes.size()), int(labels.size()));
        // Without labels there must be no signature row at all, so no blank signing space is left
        // at the end of the document.
        if (labels.isEmpty()) {
            QVERIFY(marks(laidOut, documentMarks::signatureRow).empty());
            return;
        }
        for (const QRectF &box : boxes)
            QCOMPARE(box.width(), 150.0);
        QCOMPARE(boxes.front().left(), contentLeft);
        if (labels.size() > 1) {
            QCOMPARE(boxes.back().right(), contentRight);
            // The gap between the first two boxes is the measure for all the others, so the test
            // needs no figure for the content width.
            const double gap = boxes[1].left() - boxes[0].right();
            for (size_t i = 1; i < boxes.size(); ++i)
                QCOMPARE(boxes[i].left() - boxes[i - 1].right(), gap);
        }
        // The space to sign: 50 pt between what precedes and the rules.
        const std::vector<QRectF> rows = marks(laidOut, documentMarks::signatureRow);
        // One row holds all the boxes. Its top lies above the signing space, so the distance from
        // there down to a box is that space.
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(boxes.front().top() - rows.front().top(), 50.0);
        const QString text = PdfReading(pdf::writePdf(laidOut)).allText();
        for (const QString &label : labels)
            QVERIFY(text.contains(label));
    }

    // Three installments keep both tables on the first page, hence the count of two. The first
    // table's top must equal the header's bottom: missing field rows leave no gap behind.
    void bodyStartsWithTheFirstTableWithoutPartyRows()
    {
        PrintDocument document = statement(3);
        document.partyRows.clear();
        const pdf::LaidOutDocument laidOut = layoutDocument(document, business(), loadedFonts());
        QVERIFY(marks(laidOut, documentMarks::fieldRow).empty());
        const std::vector<QRectF> tables = laidOut.pages[0].marksNamed(documentMarks::table);
        const std::vector<QRectF> header = laidOut.pages[0].marksNamed(documentMarks::header);
        QCOMPARE(int(tables.size()), 2);
        QCOMPARE(tables.front().top(), header.front().bottom());
    }

    void fieldRowsComeFirstInOrder()
    {
        const pdf::LaidOutDocument laidOut = layoutDocument(receipt(), business(), loadedFonts());
        const std::vector<QRectF> rows = marks(laidOut, documentMarks::fieldRow);
        QCOMPARE(int(rows.size()), 5);
        QCOMPARE(rows.front().top(), laidOut.pages[0].marksNamed(documentMarks::header).front().bottom());
        // Each row starts exactly where the one before it ended, so neither a gap nor an overlap
        // gets through.
        for (size_t i = 1; i < rows.size(); ++i)
            QCOMPARE(rows[i].top(), rows[i - 1].bottom());
        const QString text = PdfReading(pdf::writePdf(laidOut)).pageText(0);
        QVERIFY(text.indexOf(QStringLiteral("Received from")) < text.indexOf(QStringLiteral("Collected by")));
    }

    void totalRowClosesTheTable()
    {
        PrintDocument document = statement(3);
        // Three cells for six columns: the label, a blank under Due date, and under Amount the sum
        // of 3 × 14,000.
        document.tables.front().totalRow = QStringList{QStringLiteral("Total"), QString(), QStringLiteral("42,000")};
        const QString text = PdfReading(build(document)).allText();
        QVERIFY(text.contains(QStringLiteral("Total")));
        QVERIFY(text.indexOf(QStringLiteral("Total")) > text.indexOf(installmentLabel(3)));
        // The summary has a "Total price" too, but indexOf returns the first hit, so this needs a
        // "Total" standing before the payments table.
        QVERIFY(text.indexOf(QStringLiteral("Total")) < text.indexOf(QStringLiteral("Payments received")));
    }

    void publicSansIsEmbeddedAndArabicUsesTheFallback_data()
    {
        QTest::addColumn<bool>("inBusinessName");
        QTest::newRow("field value, regular") << false;
        QTest::newRow("business name, bold") << true;
    }

    // The same Arabic name is placed once in regular and once in bold text. The layout shows which
    // families were chosen, and the written bytes show which weight was embedded.
    void publicSansIsEmbeddedAndArabicUsesTheFallback()
    {
        QFETCH(bool, inBusinessName);
        PrintDocument document = receipt();
        const QString arabicName = QStringLiteral("محمد علي");
        BusinessHeader header = business();
        if (inBusinessName)
            header.name = arabicName;
        else
            document.partyRows.front().second = arabicName;
        const pdf::LaidOutDocument laidOut = layoutDocument(document, header, loadedFonts());
        QSet<QString> families;
        for (const pdf::PageItem &item : laidOut.pages[0].items) {
            for (const QGlyphRun &run : item.runs)
                families.insert(run.rawFont().familyName());
        }
        // The comparison is exact: a third family would fail it as well. Public Sans appears once
        // although two weights are used, since both share the family name.
        QCOMPARE(families, (QSet<QString>{QStringLiteral("Public Sans"), QStringLiteral("Noto Naskh Arabic")}));

        const QByteArray bytes = pdf::writePdf(laidOut);
        QVERIFY(bytes.contains("/PublicSans-Regular"));
        QVERIFY(bytes.contains("/PublicSans-Bold"));
        // Bold Arabic is the fallback face made bold by the writer, which
        // names the embedded face after the weight.
        QVERIFY(bytes.contains(inBusinessName ? "/NotoNaskhArabic-Bold" : "/NotoNaskhArabic-Regular"));
        // The PDF key under which an embedded TrueType font program is stored; a font merely
        // referred to by name has none.
        QVERIFY(bytes.contains("/FontFile2"));
    }

    void latinDocumentEmbedsNoFallbackFace()
    {
        const QByteArray bytes = build(receipt());
        QVERIFY(bytes.contains("/PublicSans-Regular"));
        // Searched without the leading slash or a weight, so neither the regular nor the bold
        // fallback gets through.
        QVERIFY(!bytes.contains("NotoNaskhArabic"));
    }

    void moneyColumnsAlignRight()
    {
        // The amount's text ends where its cell's padding begins.
        PrintDocument document = statement(1);
        // Removing the schedule leaves the payments table, whose money column is the last one.
        document.tables.erase(document.tables.begin());
        document.partyRows.clear();
        const pdf::LaidOutDocument laidOut = layoutDocument(document, business(), loadedFonts());
        const QRectF table = laidOut.pages[0].marksNamed(documentMarks::table).front();
        double rightmost = 0;
        for (const pdf::PageItem &item : laidOut.pages[0].items) {
            // Keeps only items whose origin lies within the table's height, since the page header,
            // summary and footer may reach other x positions.
            if (item.origin.y() < table.top() || item.origin.y() > table.bottom())
                continue;
            for (const QGlyphRun &run : item.runs)
                rightmost = std::max(rightmost, run.boundingRect().translated(item.origin).right());
        }
        // The cell padding is 5 pt. With a right limit of 560, the text must end between 554 and
        // 555.01: the 0.01 absorbs rounding, and the 1 pt allows for the blank strip a digit may
        // have at its right side. Text aligned left would end well short of that.
        QVERIFY(rightmost <= contentRight - 5 + 0.01);
        QVERIFY(rightmost > contentRight - 5 - 1);
    }
};

QTEST_MAIN(DocumentPdfTest)
#include "tst_document_pdf.moc"
