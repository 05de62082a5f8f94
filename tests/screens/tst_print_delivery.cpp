// What happens after the print dialog was accepted: a PDF file chosen as the
// output gets the built bytes unchanged, a printer gets the laid-out pages,
// scaled to fit paper that is not A4.
#include "exchange/pdf/pdf_writer.h"
#include "exchange/document_printing.h"
#include "screens/system_print_binding.h"
#include "exchange/pdf_reading.h"
#include "support/temp_store.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum;

namespace {

// The installment count steers the length: each installment adds one schedule row, so 5 rows make
// a short statement and the tests that need several pages ask for 70.
PrintDocument statement(int installments)
{
    PrintDocument document;
    document.title = QStringLiteral("Account statement");
    document.number = QStringLiteral("ACC-0009");
    document.dateText = QStringLiteral("20 Jan 2026");
    document.partyRows = {{QStringLiteral("Customer"), QStringLiteral("Ali Raza Khan")}};
    DocumentTable schedule;
    schedule.title = QStringLiteral("Schedule");
    schedule.headers = {QStringLiteral("#"), QStringLiteral("Due date"), QStringLiteral("Amount")};
    schedule.moneyColumns = {2};
    for (int i = 1; i <= installments; ++i)
        schedule.rows.push_back({QStringLiteral("Installment %1").arg(i), QStringLiteral("05 Feb 2024"),
                                 QStringLiteral("14,000")});
    document.tables = {schedule};
    document.amountRows = {{QStringLiteral("Balance"), QStringLiteral("Rs 14,000")}};
    document.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Authorised signatory")};
    return document;
}

// Packs a built document the way a print job carries it, with the PDF bytes for file output and
// the laid-out pages for a printer.
PrintJob jobOf(const BuiltDocument &built)
{
    PrintJob job;
    job.name = QStringLiteral("Account statement ACC-0009");
    // The callback ignores the page layout it is given and returns its own captured copy of the
    // bytes, so the paper proposed by the printer cannot change them.
    job.document = [bytes = built.pdf](const QPageLayout &) { return bytes; };
    job.pages = built.pages;
    return job;
}

// Stands in for the printer an accepted dialog would give. The output format is set to PDF
// explicitly, and the file name decides where the bytes are expected.
std::shared_ptr<QPrinter> pdfPrinter(const QString &fileName, const QPageSize &paper)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    printer->setPageSize(paper);
    // Full page puts the origin at the corner of the paper instead of inside the printer's
    // margins.
    printer->setFullPage(true);
    return printer;
}

// A file that cannot be opened gives an empty array, so a missing output shows up as a failed
// comparison instead of stopping the test run.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PrintDeliveryTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole class and is removed with the object, so the tests write under
    // different names: statement.pdf, printed-<paper>.pdf and range.pdf.
    QTemporaryDir m_folder;

private Q_SLOTS:
    void printToFileWritesTheBuiltBytesUnchanged()
    {
        const BuiltDocument built = awaitTask(buildDocument(statement(5), BusinessHeader{}));
        const QString path = m_folder.filePath(QStringLiteral("statement.pdf"));
        // Letter paper proposed: the file still gets the A4 bytes built before.
        awaitTask(deliverPrintJob(pdfPrinter(path, QPageSize(QPageSize::Letter)), jobOf(built)));
        QCOMPARE(readAll(path), built.pdf);
    }

    void fileThatCannotBeWrittenIsReported()
    {
        const BuiltDocument built = awaitTask(buildDocument(statement(1), BusinessHeader{}));
        // The folder in this path is never created, so opening the file for writing must fail.
        const QString path = m_folder.filePath(QStringLiteral("no such folder/statement.pdf"));
        // runTask hands the failure back as an exception pointer, which lets the test look at its
        // message instead of being ended by it.
        const std::exception_ptr error =
            runTask(deliverPrintJob(pdfPrinter(path, QPageSize(QPageSize::A4)), jobOf(built)));
        QVERIFY(error);
        QVERIFY(messageOf(error).contains(QStringLiteral("statement.pdf")));
        QVERIFY(!QFile::exists(path));
    }

    void printerGetsEveryPageWithinItsPaper_data()
    {
        // The page size travels as an int and is turned back into a PageSizeId in the test, which
        // also lets it serve as part of the file name.
        QTest::addColumn<int>("paper");
        QTest::newRow("A4") << int(QPageSize::A4);
        QTest::newRow("Letter") << int(QPageSize::Letter);
        QTest::newRow("A5") << int(QPageSize::A5);
    }

    void printerGetsEveryPageWithinItsPaper()
    {
        QFETCH(int, paper);
        const QPageSize paperSize{QPageSize::PageSizeId(paper)};
        const BuiltDocument built = awaitTask(buildDocument(statement(70), BusinessHeader{}));
        const int pages = int(built.pages->pages.size());
        // With one page the loop below would prove nothing about page breaks, so the test insists
        // on at least two.
        QVERIFY(pages >= 2);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(paperSize);
        printer.setFullPage(true);
        const QString path = m_folder.filePath(QStringLiteral("printed-%1.pdf").arg(paper));
        printer.setOutputFileName(path);
        printLaidOutPages(printer, *built.pages);

        const PdfReading printed(readAll(path));
        QCOMPARE(printed.pageCount(), pages);
        QPdfDocument document;
        QCOMPARE(document.load(path), QPdfDocument::Error::None);
        for (int page = 0; page < pages; ++page) {
            const QSizeF size = document.pagePointSize(page);
            // The PDF gives fractional points while sizePoints() is whole, so the size is rounded
            // first: 595.3 by 841.9 compares as 595 by 842.
            QCOMPARE(size.toSize(), paperSize.sizePoints());
            const QPdfSelection text = document.getAllText(page);
            QVERIFY(text.text().contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages)));
            // Nothing falls off the paper: every line lies within it.
            QVERIFY(QRectF(QPointF(), size).adjusted(-0.5, -0.5, 0.5, 0.5).contains(text.boundingRectangle()));
        }
    }

    // The page range is set on the printer itself, so this checks that printLaidOutPages reads it
    // from there.
    void printerRangePrintsTheChosenPagesOnly()
    {
        const BuiltDocument built = awaitTask(buildDocument(statement(70), BusinessHeader{}));
        const int pages = int(built.pages->pages.size());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setFullPage(true);
        printer.setPrintRange(QPrinter::PageRange);
        // Printer pages count from 1 and both ends are included, so 2 to 2 is the second page
        // alone.
        printer.setFromTo(2, 2);
        const QString path = m_folder.filePath(QStringLiteral("range.pdf"));
        printer.setOutputFileName(path);
        printLaidOutPages(printer, *built.pages);
        const PdfReading printed(readAll(path));
        QCOMPARE(printed.pageCount(), 1);
        // Index 0 is the first page of the printed file, yet it must carry the text of page 2. The
        // total still counts the whole document, not the printed range.
        QVERIFY(printed.pageText(0).contains(QStringLiteral("Page 2 of %1").arg(pages)));
    }
};

QTEST_MAIN(PrintDeliveryTest)
#include "tst_print_delivery.moc"
