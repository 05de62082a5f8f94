// The shop's real documents (receipt and account statement, built from
// records by the installment rules) laid out and written as PDF. With
// KESTRUM_PREVIEW_DIR set, the files are kept there for a look at every
// page (scripts/document-previews.sh turns them into images).
#include "core/record_database.h"
#include "domain/receipt_documents.h"
#include "exchange/document_printing.h"
#include "exchange/pdf_reading.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"

#include <QDir>
#include <QtTest>

using namespace kestrum;

namespace {

// One customer with one account and its payments.
struct Shop {
    // The account and the payments below are records put into this database, and the settings that
    // the page header is built from live here too.
    RecordDatabase data;
    RecordPtr account;
    // Kept in the order paid, so back() is the latest payment: RCPT-0004 when four are made.
    std::vector<RecordPtr> payments;
};

// The first payment is the down payment and the later ones are installments, so 4 payments mean
// 20000 down plus three times 14000, 62000 in all. The payments should number at least one where a
// test takes back(), since the vector is empty otherwise.
Shop makeShop(const QString &customerName, int installments, int payments, const QString &business)
{
    Shop shop;
    // An empty name leaves address and phone unset as well, so the shop looks like one whose owner
    // has not filled in the business details. Footer and currency are set in both cases.
    if (!business.isEmpty()) {
        shop.data.settings.set(QStringLiteral("business"), business);
        shop.data.settings.set(QStringLiteral("address"), QStringLiteral("14 Circular Road, Lahore"));
        shop.data.settings.set(QStringLiteral("phone"), QStringLiteral("042 3712 4400"));
    }
    shop.data.settings.set(QStringLiteral("footer"), QStringLiteral("Goods once sold are not taken back. Thank you for your business."));
    shop.data.settings.set(QStringLiteral("currency"), QStringLiteral("Rs"));

    // The id c1 is what the account's customer field refers to, so the two must change together.
    const Record customer(QStringLiteral("customers"), QStringLiteral("c1"),
                          {{QStringLiteral("name"), customerName},
                           {QStringLiteral("phone"), QStringLiteral("0300 1234567")},
                           {QStringLiteral("idno"), QStringLiteral("35202-1234567-1")},
                           {QStringLiteral("guarantor"), QStringLiteral("Bilal Ahmed")},
                           {QStringLiteral("gphone"), QStringLiteral("0301 7654321")}});
    shop.data.put(customer);
    const double amount = 14000;
    // The total is the down payment plus all installments: with 12 installments, 20000 + 12 *
    // 14000 = 188000. Changing one of these figures alone would make the account disagree with its
    // own payments.
    shop.account = shop.data.put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                                        {{QStringLiteral("number"), QStringLiteral("ACC-0007")},
                                         {QStringLiteral("customer"), QStringLiteral("c1")},
                                         {QStringLiteral("item"), QStringLiteral("Honda CD 70 motorcycle")},
                                         {QStringLiteral("serial"), QStringLiteral("Engine 4471902")},
                                         {QStringLiteral("total"), 20000 + amount * installments},
                                         {QStringLiteral("down"), 20000.0},
                                         {QStringLiteral("count"), qint64(installments)},
                                         {QStringLiteral("frequency"), QStringLiteral("Monthly")},
                                         {QStringLiteral("start"), QStringLiteral("2023-01-05")},
                                         {QStringLiteral("status"), QStringLiteral("Active")},
                                         {QStringLiteral("agent"), QStringLiteral("Usman")}}));
    const QStringList methods{QStringLiteral("Cash"), QStringLiteral("Bank transfer"), QStringLiteral("Mobile wallet")};
    // Counting starts at 1 because i goes into the record id and the receipt number, while the
    // date and the method use i - 1.
    for (int i = 1; i <= payments; ++i) {
        // The first payment falls on the account's start date and each later one a month on:
        // payment 4 on 5 April 2023, payment 30 on 5 June 2025.
        const QDate date = QDate(2023, 1, 5).addMonths(i - 1);
        // The number is padded to four digits, so 4 becomes RCPT-0004, the form the tests look
        // for. The methods take turns: payment 4 gives index 3 % 3 = 0, which is Cash again.
        shop.payments.push_back(shop.data.put(Record(
            QStringLiteral("payments"), QStringLiteral("p%1").arg(i),
            {{QStringLiteral("number"), QStringLiteral("RCPT-%1").arg(i, 4, 10, QLatin1Char('0'))},
             {QStringLiteral("account"), QStringLiteral("a1")},
             {QStringLiteral("amount"), i == 1 ? 20000.0 : amount},
             {QStringLiteral("date"), isoDate(date)},
             {QStringLiteral("method"), methods[(i - 1) % methods.size()]},
             {QStringLiteral("agent"), QStringLiteral("Usman")}})));
    }
    return shop;
}

} // namespace

// Each test builds a shop in memory, has the domain code turn its records into a PrintDocument,
// and passes that to writeDocument, which makes the PDF, writes it to the output folder and reads
// it back as text. The checks are made on that text, page by page for statements. The output
// folder is chosen once in initTestCase, before the first test runs.
class DocumentPreviewTest : public QObject {
    Q_OBJECT

private:
    // Set by initTestCase; a default QDir would point at the working directory.
    QDir m_output;
    bool m_keep = false;
    // A member rather than a local, because the folder is deleted when this object is destroyed
    // and has to outlast the tests. It stays empty when the caller names a folder to keep.
    std::optional<QTemporaryDir> m_temporary;

    // The reading is made from the bytes in memory, not from the file, so what the tests check
    // does not depend on the copy on disk.
    PdfReading writeDocument(const QString &fileName, const PrintDocument &document, RecordDatabase &data)
    {
        // The header comes from the same database as the document, so the business name on the
        // page is the one given to makeShop.
        const QByteArray bytes = awaitTask(buildDocumentPdf(document, businessHeaderFromSettings(data.settings)));
        QFile file(m_output.filePath(fileName));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return PdfReading(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An unset variable reads as an empty string, so unset and empty both lead to the
        // temporary folder.
        const QString keep = qEnvironmentVariable("KESTRUM_PREVIEW_DIR");
        if (!keep.isEmpty()) {
            // mkpath makes missing parent folders and succeeds when the folder is already there.
            // If it fails, Qt Test runs none of the test functions.
            QVERIFY(QDir().mkpath(keep));
            m_output = QDir(keep);
        } else {
            m_temporary.emplace();
            m_output = QDir(m_temporary->path());
        }
    }

    void receiptFitsOnePage_data()
    {
        // The file name is part of the row so that kept files do not overwrite one another.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("customer");
        QTest::newRow("english") << "receipt.pdf" << "Ali Raza Khan";
        // A right-to-left name has to pass through layout and PDF writing and still leave the
        // receipt on one page. The checks below do not look for the name itself.
        QTest::newRow("arabic name") << "receipt-arabic.pdf" << QStringLiteral("محمد علي خان");
    }

    void receiptFitsOnePage()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, customer);
        // Created before the shop and the document, so the day is fixed while they are built. It
        // lies after the last payment of this shop, 5 April 2023.
        FixedClock clock(QDate(2023, 6, 20));
        Shop shop = makeShop(customer, 12, 4, QStringLiteral("Kestrum Motors"));
        const PrintDocument document = receiptDocument(*shop.payments.back(), shop.data);
        const PdfReading pdf = writeDocument(fileName, document, shop.data);
        // Exactly one page, where the statements below are only given a lower bound.
        QCOMPARE(pdf.pageCount(), 1);
        const QString text = pdf.pageText(0);
        QVERIFY(text.contains(QStringLiteral("PAYMENT RECEIPT")));
        QVERIFY(text.contains(QStringLiteral("RCPT-0004")));
        QVERIFY(text.contains(QStringLiteral("Amount received")));
        QVERIFY(text.contains(QStringLiteral("Received by")));
        QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    }

    void statementsRunOverTheirPages_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("business");
        QTest::addColumn<int>("installments");
        QTest::addColumn<int>("payments");
        // A lower bound, so small changes to spacing do not break the test as long as the long
        // statement still needs several pages.
        QTest::addColumn<int>("leastPages");
        QTest::newRow("short") << "statement-short.pdf" << "Kestrum Motors" << 6 << 3 << 1;
        // With no name the header falls back to a placeholder text, which the test expects on each
        // page.
        QTest::newRow("no business name") << "statement-no-business.pdf" << "" << 6 << 3 << 1;
        // 48 installments and 30 payments are enough lines to force page breaks.
        QTest::newRow("three pages") << "statement-long.pdf" << "Kestrum Motors" << 48 << 30 << 3;
    }

    void statementsRunOverTheirPages()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, business);
        QFETCH(int, installments);
        QFETCH(int, payments);
        QFETCH(int, leastPages);
        // After the last payment of the longest row, which is dated 5 June 2025.
        FixedClock clock(QDate(2026, 1, 20));
        Shop shop = makeShop(QStringLiteral("Ali Raza Khan"), installments, payments, business);
        const PrintDocument document = accountStatementDocument(*shop.account, shop.data);
        const PdfReading pdf = writeDocument(fileName, document, shop.data);
        QVERIFY(pdf.pageCount() >= leastPages);
        // Has to match the placeholder that the page header shows when the business setting is
        // missing.
        const QString shownName = business.isEmpty() ? QStringLiteral("Your business name") : business;
        // Header, title and page number must be repeated on each page. Pages are counted from 0
        // here but printed from 1, so index 0 of three pages reads "Page 1 of 3".
        for (int page = 0; page < pdf.pageCount(); ++page) {
            const QString text = pdf.pageText(page);
            QVERIFY(text.contains(shownName));
            QVERIFY(text.contains(QStringLiteral("ACCOUNT STATEMENT")));
            QVERIFY(text.contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pdf.pageCount())));
        }
        // The last installment, the last receipt and the signature line can land on different
        // pages, so they are looked for in the whole text. Finding the last of each shows that no
        // list was cut short at a page break.
        const QString all = pdf.allText();
        QVERIFY(all.contains(QStringLiteral("Installment %1").arg(installments)));
        QVERIFY(all.contains(QStringLiteral("RCPT-%1").arg(payments, 4, 10, QLatin1Char('0'))));
        QVERIFY(all.contains(QStringLiteral("Authorised signatory")));
    }
};

// Starts a GUI application object, which Qt needs for working with fonts.
QTEST_MAIN(DocumentPreviewTest)
#include "tst_document_preview.moc"
