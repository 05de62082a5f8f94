// Not a check but a camera: with KESTRUM_SCREENSHOTS set to a folder it
// opens the real application window with the sample data, in English and
// Arabic, light and dark, and saves pictures of the reports list and of
// every report's page, and every report printed from each language as a
// PDF file. scripts/screenshots-reports.sh runs it under
// Xvfb. Without the variable it skips.
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/printing/print_binding.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/report_page.h"
#include "screens/report_row.h"
#include "screens/reports_screen.h"
#include "screens/root_app.h"
#include "support/screenshots.h"
#include "support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>

using namespace kestrum;

namespace {

// Keeps the printed bytes instead of opening the print dialog.
class KeepingBinding : public PrintBinding {
public:
    // Makes the document at once with a default page layout and finishes without suspending, so no
    // dialog holds up the run.
    QCoro::Task<> print(PrintJob job) override
    {
        bytes = job.document(QPageLayout());
        co_return;
    }
    // Emptied before each print, so that bytes found here belong to the report just printed.
    QByteArray bytes;
};

// Turns "Collections by agent" into "collections-by-agent". Only spaces are replaced; other
// characters go into the file name as they are.
QString fileStem(const QString &title)
{
    return title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

} // namespace

class ReportScreenshots : public QObject {
    Q_OBJECT

private:
    QString m_folder;

    // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
    // caller carries on with the next picture.
    void save(QWidget *window, const QString &name)
    {
        QVERIFY(saveScreenshot(window, m_folder, name, ScreenshotArea::Window, 250));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = screenshotFolder();
        // Skipping here, before the first test function, skips the whole class.
        if (m_folder.isEmpty())
            QSKIP("KESTRUM_SCREENSHOTS is not set");
    }

    // Two languages by two themes give four rows. Tags such as "en-light" also begin the picture
    // names, so they must stay unique and fit for a file name.
    void shoot_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("theme");
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")})
            for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")})
                QTest::newRow(qPrintable(language + QLatin1Char('-') + theme)) << language << theme;
    }

    void shoot()
    {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        TempStore temp(installmentAppDefinition());
        awaitTask(temp.store().load());
        awaitTask(temp.store().addSampleData());
        // Language and theme are set before the window is built, so that it starts with both.
        awaitTask(Translations::setLanguage(language));
        qputenv("KESTRUM_THEME", theme.toLatin1());
        auto binding = std::make_shared<KeepingBinding>();
        setPrintBinding(binding);
        RootApp root(temp.store());
        root.resize(1280, 720);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        HomeShell *shell = root.shell();
        QVERIFY(shell);
        const std::vector<NavItem> items = shell->navItems();
        // The page is looked up by identity, since its place in the list may change. It stays -1
        // when there is no match, and the check below then stops before an index is selected.
        int reports = -1;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].identity == QLatin1String("reports"))
                reports = int(i);
        }
        QVERIFY(reports >= 0);
        shell->setSelectedIndex(reports);
        auto *screen = qobject_cast<ReportsScreen *>(shell->page());
        QVERIFY(screen);
        save(&root, tag + QStringLiteral("-reports"));

        const QList<ReportRow *> rows = screen->findChildren<ReportRow *>();
        const auto &definitions = temp.store().appDefinition().reports;
        // Row and definition are paired by index, so the list must show the reports in definition
        // order. The stem comes from the definition's title and not from the text on screen, which
        // keeps the names alike in every language.
        for (int index = 0; index < rows.size(); ++index) {
            QTest::mouseClick(rows.at(index), Qt::LeftButton);
            PageStack *stack = PageStack::of(screen);
            QVERIFY(stack);
            auto *page = qobject_cast<ReportPage *>(stack->top());
            QVERIFY(page);
            const QString stem = fileStem(definitions[size_t(index)].title);
            save(&root, tag + QStringLiteral("-report-") + stem);
            // The PDF names carry no theme, so printing in the dark rows too would write the same
            // files again. English gives "report-" plus the stem, Arabic "ar-report-" plus the
            // stem.
            if (theme == QLatin1String("light")) {
                binding->bytes.clear();
                page->print();
                // Printing may finish after print() returns, so the bytes are awaited, for up to
                // 30 seconds.
                QTRY_VERIFY_WITH_TIMEOUT(!binding->bytes.isEmpty(), 30000);
                const QString prefix = language == QLatin1String("en") ? QString() : language + QLatin1Char('-');
                QFile file(m_folder + QLatin1Char('/') + prefix + QStringLiteral("report-") + stem
                           + QStringLiteral(".pdf"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(binding->bytes);
            }
            stack->popTo(page);
            // Lets the event loop run before the next row is clicked.
            QTest::qWait(50);
        }
        // Takes the binding out of the shared setting once this row is done.
        setPrintBinding(nullptr);
    }
};

QTEST_MAIN(ReportScreenshots)
#include "tst_report_screenshots.moc"
