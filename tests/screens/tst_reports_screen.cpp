// The reports list and the report page: cards in definition order in the
// user's language, the page's description and table, its print action with
// a busy state that allows one job at a time, and its CSV export, whose
// file name and printed title stay English and whose failure shows.
#include "screens/report_page.h"
#include "screens/report_row.h"
#include "screens/reports_screen.h"

#include "exchange/files/file_dialogs.h"
#include "exchange/pdf_reading.h"
#include "exchange/printing/print_binding.h"
#include "screens/circular_progress.h"
#include "screens/data_table_view.h"
#include "screens/record_list_screen.h"
#include "screens/snack_bar.h"
#include "screens/table_cells_model.h"
#include "screen_fixture.h"
#include "support/fake_file_dialogs.h"
#include "support/page_host.h"
#include "support/translations_access.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <QCoro/QCoroSignal>

using namespace kestrum;
using namespace kestrum::fixture;

namespace {

// Holds every job until the test lets it go, as an open print dialog does.
class HeldBinding : public QObject, public PrintBinding {
    Q_OBJECT
public:
    // Records the job first and then suspends, so a test can count and read jobs while the page
    // still believes it is printing. QObject has to stand first among the base classes for the
    // signal to work.
    QCoro::Task<> print(PrintJob job) override
    {
        jobs.push_back(std::move(job));
        co_await qCoro(this, &HeldBinding::released);
    }
    std::vector<PrintJob> jobs;

Q_SIGNALS:
    // One emission resumes every print call waiting at that moment.
    void released();
};

// Ignores the database, so its cells do not depend on what a test stores. Money column 2 counts
// from zero and means "All time". The "(not set)" cell is there for the test that checks exports
// stay untranslated.
TableData agentsReport(RecordDatabase &)
{
    TableData data;
    data.headers = {QStringLiteral("Agent"), QStringLiteral("Receipts"), QStringLiteral("All time")};
    data.moneyColumns = {2};
    data.rows = {{Value("Imran"), Value(qint64(3)), Value(4500.0)}, {Value("(not set)"), Value(qint64(1)), Value(900.0)}};
    return data;
}

// The order matters to the tests: index 0 has two rows, index 1 has none. The second one still
// carries a total row, which separates "no table on screen" from "nothing to export".
AppDefinition reportsDefinition()
{
    AppDefinition definition = screenDefinition({});
    definition.reports = {
        {QStringLiteral("Collections by agent"), QStringLiteral("Receipts and money collected by each agent."),
         &agentsReport},
        {QStringLiteral("Overdue by age"), QStringLiteral("Active accounts that are late, grouped by how late."),
         [](RecordDatabase &) {
             TableData data;
             data.headers = {QStringLiteral("Account"), QStringLiteral("Days late")};
             data.totalRow = TableRow{Value("Total"), Value(0.0)};
             return data;
         }},
    };
    return definition;
}

// Collects the titles in the order in which the rows are found under the screen, which is what the
// order test compares.
QStringList rowTitles(ReportsScreen &screen)
{
    QStringList titles;
    for (ReportRow *row : screen.findChildren<ReportRow *>())
        titles << row->title();
    return titles;
}

} // namespace

class TestReportsScreen : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that each test gets a new one. The store is built on this definition,
    // which therefore has to outlive it.
    std::unique_ptr<AppDefinition> m_definition;
    std::unique_ptr<LoadedStore> m_store;
    // Shared with the print setting, so a test can read the recorded jobs and release them.
    std::shared_ptr<HeldBinding> m_binding;

    // Goes through a real click on the list, so each caller also depends on the row opening its
    // page. The index follows definition order and must be within the rows shown.
    ReportPage *openReport(PageHost &host, int index)
    {
        auto *screen = new ReportsScreen(m_store->store());
        host.push(screen);
        QList<ReportRow *> rows = screen->findChildren<ReportRow *>();
        QTest::mouseClick(rows.at(index), Qt::LeftButton);
        return host.topAs<ReportPage>();
    }

private Q_SLOTS:
    // Runs before each test function and each data row, so no table, record or print job carries
    // over.
    void init()
    {
        TranslationsAccess::reset();
        m_definition = std::make_unique<AppDefinition>(reportsDefinition());
        m_store = std::make_unique<LoadedStore>(*m_definition);
        m_binding = std::make_shared<HeldBinding>();
        setPrintBinding(m_binding);
    }

    void cleanup()
    {
        // Ends any print still suspended before the binding is dropped. A test may leave one open,
        // as the busy state test does with its second job. The condition covers an init that did
        // not get as far as making the binding.
        if (m_binding)
            Q_EMIT m_binding->released();
        setPrintBinding(nullptr);
        m_binding.reset();
        // The store goes before the definition it was built on.
        m_store.reset();
        m_definition.reset();
        TranslationsAccess::reset();
    }

    // The Arabic row translates the first report only. "Overdue by age" has no entry in the table
    // and is expected to appear in its own words.
    void listShowsEveryReportInOrder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("firstDescription");
        QTest::newRow("English") << QStringLiteral("en")
                                 << QStringList{QStringLiteral("Collections by agent"), QStringLiteral("Overdue by age")}
                                 << QStringLiteral("Receipts and money collected by each agent.");
        QTest::newRow("Arabic") << QStringLiteral("ar")
                                << QStringList{QStringLiteral("التحصيلات حسب المندوب"), QStringLiteral("Overdue by age")}
                                << QStringLiteral("الإيصالات والمبالغ المحصلة لكل مندوب.");
    }

    void listShowsEveryReportInOrder()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, titles);
        QFETCH(QString, firstDescription);
        if (language != QLatin1String("en"))
            TranslationsAccess::setTable(language,
                                         {{QStringLiteral("Collections by agent"), titles.first()},
                                          {QStringLiteral("Receipts and money collected by each agent."), firstDescription}});
        // Built after the table is set, so the rows take their texts from it.
        ReportsScreen screen(m_store->store());
        QCOMPARE(rowTitles(screen), titles);
        QCOMPARE(screen.findChildren<ReportRow *>().first()->description(), firstDescription);
    }

    void tappingARowOpensItsPage()
    {
        PageHost host;
        ReportPage *page = openReport(host, 1);
        QVERIFY(page);
        // The second row is used on purpose: a page that opened the first report whatever was
        // pressed would fail here.
        QCOMPARE(page->report().title, QStringLiteral("Overdue by age"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Overdue by age"));
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
        // Polled, since the page may leave the host some time after the click.
        QTRY_VERIFY(host.topAs<ReportsScreen>());
    }

    void pageShowsDescriptionAndTable()
    {
        PageHost host;
        ReportPage *page = openReport(host, 0);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("reportDescription"))->text(),
                 QStringLiteral("Receipts and money collected by each agent."));
        QVERIFY(page->tableView()->table());
        QCOMPARE(page->tableView()->model()->rowCount(), 2);
        QCOMPARE(page->printButton()->toolTip(), QStringLiteral("Print or save PDF"));
        QCOMPARE(page->exportButton()->toolTip(), QStringLiteral("Export CSV"));
    }

    void emptyReportShowsNothingToShowAndStillPrintsAndExports()
    {
        PageHost host;
        ReportPage *page = openReport(host, 1);
        // The report has a total row but no data rows, and the total alone does not bring up a
        // table.
        QVERIFY(!page->tableView()->table());
        QCOMPARE(page->tableView()->findChild<QLabel *>(QStringLiteral("emptyTable"))->text(),
                 QStringLiteral("Nothing to show yet."));

        QTemporaryDir folder;
        ScopedFakeFileDialogs dialogs;
        const QString chosen = folder.filePath(QStringLiteral("out.csv"));
        // The path the fake dialog answers with, in place of a user choosing one.
        dialogs->saveAnswer = chosen;
        QTest::mouseClick(page->exportButton(), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(chosen));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The text begins with the UTF-8 byte order mark. The literal is split after it because
        // "A" is a hex digit and would otherwise be read as part of the escape \xBF. The total row
        // is written even without data rows, as "Total,0.0".
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF" "Account,Days late\nTotal,0.0\n"));

        QTest::mouseClick(page->printButton(), Qt::LeftButton);
        QTRY_COMPARE(m_binding->jobs.size(), size_t(1));
        // The job holds a function and not finished bytes, so the test makes the document itself
        // with a default layout.
        const PdfReading pdf(m_binding->jobs.front().document(QPageLayout()));
        QCOMPARE(pdf.pageCount(), 1);
    }

    void printShowsBusyStateAndStartsOneJobAtATime()
    {
        PageHost host;
        ReportPage *page = openReport(host, 0);
        // Set up before the click, so that no finished signal can be missed.
        QSignalSpy finished(page, &ReportPage::printFinished);
        QTest::mouseClick(page->printButton(), Qt::LeftButton);
        // The busy state has to be there as soon as the click returns, without waiting for the
        // event loop; otherwise a quick second press could slip through.
        QVERIFY(page->isPrinting());
        QVERIFY(!page->printButton()->isVisible());
        QVERIFY(page->findChild<CircularProgress *>(QStringLiteral("printProgress"))->isVisible());
        // A second press while the first job runs starts nothing.
        page->print();
        // Two presses so far, one job. The next press comes while that job is surely held by the
        // binding, so both moments are covered.
        QTRY_COMPARE(m_binding->jobs.size(), size_t(1));
        page->print();
        // Gives a wrongly started job time to arrive; comparing at once could pass too early.
        QTest::qWait(50);
        QCOMPARE(m_binding->jobs.size(), size_t(1));

        Q_EMIT m_binding->released();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!page->isPrinting());
        QVERIFY(page->printButton()->isVisible());
        QVERIFY(!page->findChild<CircularProgress *>(QStringLiteral("printProgress"))->isVisible());
        // The first job stays in the list, so a count of 2 means exactly one new job and shows
        // that the page can print again.
        page->print();
        QTRY_COMPARE(m_binding->jobs.size(), size_t(2));
    }

    void otherLanguageKeepsFileNameAndPrintedTitleEnglish()
    {
        TranslationsAccess::setTable(QStringLiteral("ar"),
                                     {{QStringLiteral("Collections by agent"), QStringLiteral("التحصيلات حسب المندوب")},
                                      {QStringLiteral("(not set)"), QStringLiteral("(غير محدد)")}});
        PageHost host;
        ReportPage *page = openReport(host, 0);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("التحصيلات حسب المندوب"));

        QTemporaryDir folder;
        ScopedFakeFileDialogs dialogs;
        // Differs from the suggested name on purpose: the file must appear under the answer given,
        // while askedName shows what the page proposed.
        const QString chosen = folder.filePath(QStringLiteral("chosen.csv"));
        dialogs->saveAnswer = chosen;
        page->exportCsv();
        QTRY_VERIFY(QFile::exists(chosen));
        QCOMPARE(dialogs->askedName, QStringLiteral("collections-by-agent.csv"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Report cells are exported untranslated.
        QVERIFY(file.readAll().contains("(not set),1,900.0\n"));

        page->print();
        QTRY_COMPARE(m_binding->jobs.size(), size_t(1));
        // The job name comes from the report's own title, although the page on screen shows the
        // Arabic one.
        QCOMPARE(m_binding->jobs.front().name, QStringLiteral("Collections by agent"));
        const PdfReading pdf(m_binding->jobs.front().document(QPageLayout()));
        QCOMPARE(pdf.title(), QStringLiteral("Collections by agent"));
        // The page prints its heading in capitals, so the text is looked up that way, while the
        // title in the PDF's properties keeps its case.
        QVERIFY(pdf.pageText(0).contains(QStringLiteral("COLLECTIONS BY AGENT")));
    }

    void failedExportShowsInASnackBar()
    {
        PageHost host;
        ReportPage *page = openReport(host, 0);
        QTemporaryDir folder;
        const QString notAFolder = folder.filePath(QStringLiteral("exports"));
        // A plain file takes the name that the export path uses as a folder, so opening
        // "exports/agents.csv" must fail on any platform.
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScopedFakeFileDialogs dialogs;
        dialogs->saveAnswer = notAFolder + QStringLiteral("/agents.csv");
        QTest::mouseClick(page->exportButton(), Qt::LeftButton);
        QTRY_VERIFY(page->findChild<SnackBar *>());
        // The message names the file alone, without the folders before it.
        QCOMPARE(page->findChild<SnackBar *>()->text(), QStringLiteral("Could not save agents.csv."));
    }

    void recordListExportsItsTable()
    {
        putCustomer(m_store->data(), QStringLiteral("Amina Khan"), QStringLiteral("+92 300 1234567"));
        // The customer was put straight into the data, so the store is told before the list screen
        // is built.
        m_store->notify();
        QTemporaryDir folder;
        ScopedFakeFileDialogs dialogs;
        const QString chosen = folder.filePath(QStringLiteral("customers.csv"));
        dialogs->saveAnswer = chosen;
        PageHost host;
        auto *screen = new RecordListScreen(m_store->store(), m_definition->table(QStringLiteral("customers")));
        host.push(screen);
        // Calls the menu's handler directly, so the test does not need to open a menu.
        screen->onMoreAction(QStringLiteral("export"));
        QTRY_VERIFY(QFile::exists(chosen));
        QCOMPARE(dialogs->askedName, QStringLiteral("customers.csv"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Name,Phone,"));
        // The phone number begins with a plus sign, which a spreadsheet would take as the start of
        // a formula. The apostrophe in front keeps it as text: "+92 300 1234567" becomes "'+92 300
        // 1234567".
        QVERIFY(bytes.contains("\nAmina Khan,'+92 300 1234567,"));
    }
};

QTEST_MAIN(TestReportsScreen)
#include "tst_reports_screen.moc"
