// Printing a document: the business header from the settings, the job
// name, and the hand-over of the built bytes to the print dialog.
#include "core/record_form_and_print_hooks.h"
#include "exchange/document_printing.h"
#include "exchange/printing/print_binding.h"
#include "exchange/pdf_reading.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QtTest>

using namespace kestrum;

namespace {

// The default number suits most tests; passing a null string gives a document without one, whose
// job name is then the title alone.
PrintDocument receipt(const QString &number = QStringLiteral("RCPT-0001"))
{
    PrintDocument document;
    document.title = QStringLiteral("Payment receipt");
    document.number = number;
    document.dateText = QStringLiteral("05 Feb 2024");
    document.partyRows = {{QStringLiteral("Received from"), QStringLiteral("Ali Khan")}};
    document.amountRows = {{QStringLiteral("Amount received"), QStringLiteral("Rs 14,000")}};
    document.signatureLabels = {QStringLiteral("Received by")};
    return document;
}

// Stands in for the system print dialog: keeps every job it is handed.
class RecordingBinding : public PrintBinding {
public:
    // The job is taken by value and moved into the list. The co_return makes this a coroutine
    // although it waits for nothing.
    QCoro::Task<> print(PrintJob job) override
    {
        jobs.push_back(std::move(job));
        co_return;
    }
    // In the order printed, so jobs[1] is the second print.
    std::vector<PrintJob> jobs;
};

} // namespace

// Printing goes through two process-wide settings, the print binding and the print hook. Each test
// starts with a fresh RecordingBinding in place, prints through printDocument or the hook, and
// then inspects the jobs that arrived. Tests about failures put another binding, or none, in its
// place. No system dialog is opened.
class PrintDocumentTest : public QObject {
    Q_OBJECT

private:
    // Shared with the printing code, so the test can still look at the jobs after a print.
    std::shared_ptr<RecordingBinding> m_binding;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so the job count starts from
    // zero every time.
    void init()
    {
        m_binding = std::make_shared<RecordingBinding>();
        setPrintBinding(m_binding);
    }

    // Runs after a failed test too. Binding and hook outlive the test object's functions, so
    // without this a replaced binding or an installed hook would leak into the next test.
    void cleanup()
    {
        setPrintBinding(nullptr);
        printHook() = nullptr;
    }

    void jobNameIsTitleAndNumber_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("jobName");
        QTest::newRow("receipt") << "Payment receipt" << "RCPT-0001" << "Payment receipt RCPT-0001";
        // Without a number there is no space left hanging after the title.
        QTest::newRow("report without number") << "Overdue accounts" << "" << "Overdue accounts";
        // The ends are trimmed, and the no-break space U+00A0 counts as a space there.
        QTest::newRow("spaces at the ends") << " Account statement" << "ACC-0002\u00A0" << "Account statement ACC-0002";
        QTest::newRow("number only") << "" << "ACC-0003" << "ACC-0003";
    }

    void jobNameIsTitleAndNumber()
    {
        QFETCH(QString, title);
        QFETCH(QString, number);
        QFETCH(QString, jobName);
        PrintDocument document;
        document.title = title;
        document.number = number;
        QCOMPARE(printJobName(document), jobName);
    }

    void businessHeaderTakesTheTextFormOfSettings_data()
    {
        // The column holds a Value rather than a string, because a setting may be stored as a
        // number or a boolean and still has to show as text.
        QTest::addColumn<Value>("business");
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << Value(QStringLiteral("Kestrum Traders")) << "Kestrum Traders";
        QTest::newRow("whole number") << Value(qint64(42)) << "42";
        QTest::newRow("floating number") << Value(1.5) << "1.5";
        QTest::newRow("true") << Value(true) << "true";
        QTest::newRow("absent") << Value() << "";
    }

    void businessHeaderTakesTheTextFormOfSettings()
    {
        QFETCH(Value, business);
        QFETCH(QString, name);
        ValueMap settings;
        // For the absent row the key is left out altogether, instead of being stored with an empty
        // value.
        if (!business.isNone())
            settings.set(QStringLiteral("business"), business);
        settings.set(QStringLiteral("footer"), QStringLiteral("Goods once sold are not returned."));
        const BusinessHeader header = businessHeaderFromSettings(settings);
        QCOMPARE(header.name, name);
        // Address and phone are in none of the rows, so missing settings must give empty text. A
        // null and an empty QString compare equal, so either passes.
        QCOMPARE(header.address, QString());
        QCOMPARE(header.phone, QString());
        QCOMPARE(header.footer, QStringLiteral("Goods once sold are not returned."));
    }

    void printHookHandsTheBuiltBytesToTheDialog()
    {
        TempStore temp(testDefinition());
        temp.database().settings.set(QStringLiteral("business"), QStringLiteral("First Shop"));
        // init sets only the binding; the hook has to be installed here and is removed again in
        // cleanup.
        installPrintHook();
        QVERIFY(printHook());
        awaitTask(printHook()(temp.store(), receipt()));

        // QCOMPARE wants the same type on both sides, hence the cast from size_t.
        QCOMPARE(int(m_binding->jobs.size()), 1);
        const PrintJob &job = m_binding->jobs.front();
        QCOMPARE(job.name, QStringLiteral("Payment receipt RCPT-0001"));
        // Checked first because the page count below is read through this pointer.
        QVERIFY(job.pages);
        // Whatever page format the dialog proposes, the answer is the same
        // bytes, built once before the dialog opened.
        const QByteArray onA4 = job.document(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
        // Size and orientation both differ from the first request, so a job that laid the document
        // out again for the proposed format would very likely give other bytes.
        const QByteArray onLetter =
            job.document(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, {}));
        QCOMPARE(onLetter, onA4);
        const PdfReading pdf(onA4);
        QVERIFY(pdf.isValid());
        // The laid-out pages that travel with the job and the PDF must agree on the number of
        // pages.
        QCOMPARE(pdf.pageCount(), int(job.pages->pages.size()));
        QVERIFY(pdf.pageText(0).contains(QStringLiteral("First Shop")));
    }

    // Prints twice from one store with the settings changed in between; a header kept from the
    // first print would still show the old name.
    void settingsAreReadAtEveryPrint()
    {
        TempStore temp(testDefinition());
        temp.database().settings.set(QStringLiteral("business"), QStringLiteral("First Shop"));
        awaitTask(printDocument(temp.store(), receipt()));
        temp.database().settings.set(QStringLiteral("business"), QStringLiteral("Renamed Shop"));
        temp.database().settings.set(QStringLiteral("phone"), QStringLiteral("0300 1112223"));
        // The explicit null string replaces the default number, so this job is named by its title
        // alone.
        awaitTask(printDocument(temp.store(), receipt(QString())));

        QCOMPARE(int(m_binding->jobs.size()), 2);
        // A default QPageLayout is not a valid format, which does no harm here because the job
        // answers with its ready bytes whatever it is asked for.
        const QString second = PdfReading(m_binding->jobs[1].document(QPageLayout())).pageText(0);
        QVERIFY(second.contains(QStringLiteral("Renamed Shop")));
        QVERIFY(second.contains(QStringLiteral("0300 1112223")));
        QVERIFY(!second.contains(QStringLiteral("First Shop")));
        QCOMPARE(m_binding->jobs[1].name, QStringLiteral("Payment receipt"));
    }

    void aFailingDialogReachesTheCaller()
    {
        class FailingBinding : public PrintBinding {
        public:
            QCoro::Task<> print(PrintJob) override
            {
                // The co_return is never reached, but its presence makes this a coroutine. The
                // exception is therefore kept in the task and comes out where the task is awaited,
                // not at the call.
                throw StoreError(QStringLiteral("No printer"));
                co_return;
            }
        };
        // Takes the place of the binding from init for this test only.
        setPrintBinding(std::make_shared<FailingBinding>());
        TempStore temp(testDefinition());
        // runTask hands the exception back as a pointer instead of throwing it, so the message can
        // be checked below.
        const std::exception_ptr error = runTask(printDocument(temp.store(), receipt()));
        QVERIFY(error);
        QCOMPARE(messageOf(error), QStringLiteral("No printer"));
    }

    void printingWithoutADialogFailsWithAMessage()
    {
        // Without the screens nobody installs the system print dialog.
        setPrintBinding(nullptr);
        TempStore temp(testDefinition());
        const std::exception_ptr error = runTask(printDocument(temp.store(), receipt()));
        QVERIFY(error);
        // The user gets a readable message, not a crash on the missing binding.
        QCOMPARE(messageOf(error), QStringLiteral("The document could not be sent to the printer."));
    }
};

QTEST_MAIN(PrintDocumentTest)
#include "tst_document_printing.moc"
