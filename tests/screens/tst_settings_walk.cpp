// A shop owner's walk through the settings in the real application window:
// try the sample data, fill in the business details and save them, receive
// a payment whose printed receipt carries those details, save a backup,
// change records and details, restore the backup and find the old state
// again. With KESTRUM_SCREENSHOTS set to a folder the walk runs in English
// and Arabic, light and dark, saves pictures of the settings page at
// 1280x720 and 800x600 and the receipt as PDF; without it the walk runs
// once, in English.
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/pdf_reading.h"
#include "exchange/print_document.h"
#include "exchange/printing/print_binding.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/root_app.h"
#include "screens/settings_screen.h"
#include "screens/snack_bar.h"
#include "screens/toggle_switch.h"
#include "support/fake_file_dialogs.h"
#include "support/fixed_clock.h"
#include "support/screenshots.h"
#include "support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrum;

namespace {

// Prints by keeping the PDF the print dialog would have been handed.
class KeepingPrintBinding : public PrintBinding {
public:
    // Hands the job a default page layout, keeps the bytes that come back and finishes without
    // suspending. The co_return is needed because nothing else in the body makes this function a
    // coroutine.
    QCoro::Task<> print(PrintJob job) override
    {
        pdfs.push_back(job.document(QPageLayout()));
        co_return;
    }
    // In printing order: the walk polls the size to learn that a receipt has been printed, and
    // reads the first receipt with front().
    std::vector<QByteArray> pdfs;
};

} // namespace

class TestSettingsWalk : public QObject {
    Q_OBJECT

private:
    // Empty when no pictures are wanted. That turns shoot() into a no-op, cuts walk_data() to one
    // row and skips writing the receipt file.
    QString m_folder;
    // Name of the current data row, put in front of the picture names: row "ar-dark" gives
    // "ar-dark-01-settings-new".
    QString m_tag;
    // Borrowed pointer to the RootApp on walk()'s stack. The helpers below follow it without a
    // null check, so they may be called only while that window exists.
    RootApp *m_root = nullptr;

    PageStack *pages() const { return m_root->pageStack(); }
    QWidget *top() const { return pages()->top(); }

    // A failed QVERIFY returns from this helper alone. The row is then marked as failed, but
    // walk() carries on with its next step.
    void shoot(const QString &step)
    {
        if (m_folder.isEmpty())
            return;
        QVERIFY(saveScreenshot(m_root, m_folder, m_tag + QLatin1Char('-') + step, ScreenshotArea::WindowOnScreen, 300));
    }

    // Relies on the settings being the last navigation entry: with five entries it selects index
    // 4. The cast gives null if another kind of page sits there.
    SettingsScreen *showSettings()
    {
        HomeShell *shell = m_root->shell();
        const std::vector<NavItem> items = shell->navItems();
        shell->setSelectedIndex(int(items.size()) - 1);
        return qobject_cast<SettingsScreen *>(shell->page());
    }

    // Searches the whole window, because the bar need not be a child of the page. An empty
    // optional means no bar is showing, which differs from a bar with empty text, and lets
    // QTRY_COMPARE poll until the message appears.
    static std::optional<QString> snackText(QWidget *page)
    {
        for (SnackBar *bar : page->window()->findChildren<SnackBar *>()) {
            if (!bar->isHidden())
                return bar->text();
        }
        return std::nullopt;
    }

    // Goes through key events instead of setText(), so the field sees the same edits as from a
    // user, including textEdited. Without the select and delete, the new text would be added to
    // the old.
    static void retype(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void scrollTo(SettingsScreen *screen, bool bottom)
    {
        // The pictures show the page itself, not the message over it.
        for (SnackBar *bar : screen->window()->findChildren<SnackBar *>())
            bar->hide();
        // Lets pending layout work run first, so that maximum() below belongs to the current
        // window size, for instance just after the resize to 800x600.
        QTest::qWait(50);
        QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
        bar->setValue(bottom ? bar->maximum() : 0);
    }

    // Receives a payment on the first active account of the list, as a
    // user would, and gives its number.
    void receivePayment(QString &number)
    {
        // The QVERIFY and QTRY macros return without a value, so this function must be void and
        // hands the number back through its parameter. If a check fails on the way, number stays
        // empty, which is what the caller tests for afterwards.
        HomeShell *shell = m_root->shell();
        shell->setSelectedIndex(2);
        auto *list = qobject_cast<RecordListScreen *>(shell->page());
        QVERIFY(list);
        const auto &records = list->model()->records();
        const auto active = std::find_if(records.begin(), records.end(), [](const RecordPtr &account) {
            return recordText(*account, QStringLiteral("status")) == QLatin1String("Active");
        });
        // Without a match the distance computed below would equal the record count, one past the
        // last row.
        QVERIFY(active != records.end());
        const QModelIndex index = list->model()->index(int(active - records.begin()), 0);
        list->listView()->scrollTo(index);
        // The rectangle is empty until the row has been laid out and scrolled into view. It is in
        // viewport coordinates, which is why the click goes to viewport() and not to the list
        // view.
        QTRY_VERIFY(!list->listView()->visualRect(index).isEmpty());
        QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {},
                          list->listView()->visualRect(index).center());
        RecordDetailPage *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<RecordDetailPage *>(top())));
        // Counted before the form is opened, so that the new payment shows up as exactly one more.
        const size_t before = m_root->store().database().table(QStringLiteral("payments")).size();
        QPushButton *action = nullptr;
        QTRY_VERIFY((action = page->findChild<QPushButton *>(QStringLiteral("actionButton"))));
        QTest::mouseClick(action, Qt::LeftButton);
        RecordEditor *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<RecordEditor *>(top())));
        // Saving closes and deletes the editor. The QPointer turns null at that moment, while the
        // plain pointer must not be used after the click.
        QPointer<RecordEditor> alive(editor);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        // The payment is put once the form has closed.
        const auto &payments = m_root->store().database().table(QStringLiteral("payments")).all();
        // payments refers to the live table, so each retry sees its current size. Once it has
        // grown by one, the last entry is taken as the new payment.
        QTRY_COMPARE(payments.size(), before + 1);
        number = recordText(*payments.back(), QStringLiteral("number"));
    }

    // Back to the shell, as the back arrow would.
    void leavePages()
    {
        // pop() reports whether a page was removed, so the loop ends when just the base page is
        // left.
        while (pages()->pop()) {
        }
        QCOMPARE(top(), pages()->base());
    }

private Q_SLOTS:
    // Qt Test runs this once before it asks walk_data() for rows, so the folder is already known
    // when the number of rows is decided.
    void initTestCase()
    {
        m_folder = screenshotFolder();
        installRecordFormHook();
        installPrintHook();
    }

    // With a folder there are two languages times two themes, so four rows: en-light, en-dark,
    // ar-light and ar-dark.
    void walk_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("theme");
        if (m_folder.isEmpty()) {
            QTest::newRow("en-light") << QStringLiteral("en") << QStringLiteral("light");
            return;
        }
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")})
            for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")})
                QTest::newRow(qPrintable(language + u'-' + theme)) << language << theme;
    }

    void walk()
    {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        m_tag = QString::fromLatin1(QTest::currentDataTag());
        // The suggested backup name checked in step 4 contains this date, so the two must be
        // changed together.
        FixedClock clock(QDate(2025, 6, 14));
        TempStore temp(installmentAppDefinition());
        RecordStore &store = temp.store();
        RecordDatabase &data = store.database();
        awaitTask(store.load());
        // Language and theme are set before the window is built, so that it starts with the values
        // of this row.
        awaitTask(Translations::setLanguage(language));
        qputenv("KESTRUM_THEME", theme.toLatin1());
        // Shared with the print hook's binding, so the walk can still read the kept PDFs after
        // handing it over.
        auto printer = std::make_shared<KeepingPrintBinding>();
        setPrintBinding(printer);
        ScopedFakeFileDialogs dialogs;
        QTemporaryDir files;

        RootApp root(store);
        m_root = &root;
        root.resize(1280, 720);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY(root.shell());

        // 1. The settings page of a new shop; sample data to try things on.
        SettingsScreen *settings = showSettings();
        QVERIFY(settings);
        QCOMPARE(settings->field(QStringLiteral("currency"))->text(), QStringLiteral("Rs"));
        shoot(QStringLiteral("01-settings-new"));
        QTest::mouseClick(settings->sampleDataButton(), Qt::LeftButton);
        // One press adds four customers. Step 5 presses again and expects eight.
        QTRY_COMPARE(data.table(QStringLiteral("customers")).size(), 4);

        // 2. The business details, saved.
        retype(settings->field(QStringLiteral("business")), QStringLiteral("  Noor Electronics "));
        retype(settings->field(QStringLiteral("address")), QStringLiteral("12 Mall Road, Lahore"));
        retype(settings->field(QStringLiteral("phone")), QStringLiteral("+92 42 1234567"));
        retype(settings->field(QStringLiteral("currency")), QStringLiteral("PKR"));
        retype(settings->field(QStringLiteral("footer")), QStringLiteral("Thank you for shopping with Noor."));
        QTest::mouseClick(settings->decimalsSwitch(), Qt::LeftButton);
        shoot(QStringLiteral("02-settings-filled"));
        QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
        // The qualifier is needed because inside a QObject class a plain tr would find
        // QObject::tr. The expected text follows the row's language.
        QTRY_COMPARE(snackText(settings), std::optional<QString>(kestrum::tr(QStringLiteral("Saved."))));
        QCOMPARE(data.settings.value(QStringLiteral("business")), Value("Noor Electronics"));
        QCOMPARE(data.settings.value(QStringLiteral("decimals")), Value(2));
        shoot(QStringLiteral("03-settings-saved"));
        scrollTo(settings, true);
        shoot(QStringLiteral("04-settings-data"));
        root.resize(800, 600);
        // The layout switches some time after the resize, so the walk waits for it before
        // scrolling and taking pictures.
        QTRY_VERIFY(!root.shell()->isWide());
        scrollTo(settings, false);
        shoot(QStringLiteral("05-settings-narrow"));
        scrollTo(settings, true);
        shoot(QStringLiteral("06-settings-narrow-data"));
        root.resize(1280, 720);
        QTRY_VERIFY(root.shell()->isWide());

        // 3. A payment: its receipt carries the details.
        QString firstReceipt;
        receivePayment(firstReceipt);
        QVERIFY(!firstReceipt.isEmpty());
        QTRY_COMPARE(printer->pdfs.size(), size_t(1));
        // The detail page still lies on the stack after the payment and must go before the shell
        // is used again.
        leavePages();
        const PdfReading receipt(printer->pdfs.front());
        QVERIFY(receipt.isValid());
        const QString receiptText = receipt.pageText(0);
        for (const QString &detail : {QStringLiteral("Noor Electronics"), QStringLiteral("12 Mall Road, Lahore"),
                                      QStringLiteral("+92 42 1234567"), QStringLiteral("Thank you for shopping with Noor."),
                                      QStringLiteral("PKR"), firstReceipt})
            QVERIFY2(receiptText.contains(detail), qPrintable(detail + QStringLiteral(" in ") + receiptText));
        if (!m_folder.isEmpty()) {
            QFile pdf(m_folder + QLatin1Char('/') + m_tag + QStringLiteral("-receipt.pdf"));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write(printer->pdfs.front());
        }

        // 4. A backup of this state.
        const QString backupPath = files.filePath(QStringLiteral("kestrum-backup-2025-06-14.json"));
        // The answer must be in place before the click, since the fake dialog replies with it at
        // once.
        dialogs->saveAnswer = backupPath;
        settings = showSettings();
        QTest::mouseClick(settings->saveBackupButton(), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(backupPath));
        QCOMPARE(dialogs->askedName, QStringLiteral("kestrum-backup-2025-06-14.json"));
        const size_t paymentsAtBackup = data.table(QStringLiteral("payments")).size();
        // The counter is noted along with the row count, because a restore has to bring back the
        // numbering as well as the records.
        const qint64 receiptCounter = data.counter(QStringLiteral("payments"));

        // 5. Records and details change after the backup.
        QString secondReceipt;
        receivePayment(secondReceipt);
        QVERIFY(!secondReceipt.isEmpty());
        QTRY_COMPARE(printer->pdfs.size(), size_t(2));
        leavePages();
        QCOMPARE(data.table(QStringLiteral("payments")).size(), paymentsAtBackup + 1);
        settings = showSettings();
        int written = 0;
        // Connected after the second payment, so its store changes are not counted. The two
        // expected signals come from adding the sample data and from saving the details.
        connect(&store, &RecordStore::changed, settings, [&written] { ++written; });
        retype(settings->field(QStringLiteral("business")), QStringLiteral("Someone Else"));
        QTest::mouseClick(settings->sampleDataButton(), Qt::LeftButton);
        QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(written, 2);
        QCOMPARE(data.table(QStringLiteral("customers")).size(), 8);
        QCOMPARE(data.settings.value(QStringLiteral("business")), Value("Someone Else"));

        // 6. The backup restored: the old state is back, in memory and on disk.
        dialogs->openAnswer = backupPath;
        QTest::mouseClick(settings->restoreBackupButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(settings), std::optional<QString>(kestrum::tr(QStringLiteral("Backup restored."))));
        QTRY_COMPARE(settings->field(QStringLiteral("business"))->text(), QStringLiteral("Noor Electronics"));
        shoot(QStringLiteral("07-backup-restored"));
        QCOMPARE(data.table(QStringLiteral("customers")).size(), 4);
        QCOMPARE(data.table(QStringLiteral("payments")).size(), paymentsAtBackup);
        QCOMPARE(data.counter(QStringLiteral("payments")), receiptCounter);
        QCOMPARE(data.settings.value(QStringLiteral("business")), Value("Noor Electronics"));
        // Leaving the settings and coming back checks that the restored name is also shown on a
        // fresh visit. The pointer is fetched again because the page may have been rebuilt.
        root.shell()->setSelectedIndex(0);
        settings = showSettings();
        QCOMPARE(settings->field(QStringLiteral("business"))->text(), QStringLiteral("Noor Electronics"));
        // A second store on the same directory reads what was written to disk, independent of the
        // first one's memory. The directory must be set before load().
        RecordStore reloaded(installmentAppDefinition());
        reloaded.fileStore().setBaseDirectory(temp.basePath());
        awaitTask(reloaded.load());
        QCOMPARE(reloaded.database().table(QStringLiteral("payments")).size(), paymentsAtBackup);
        QCOMPARE(reloaded.database().settings.value(QStringLiteral("business")), Value("Noor Electronics"));

        root.hide();
        // The pointer, print binding, theme variable and language outlive this function, so they
        // are reset here for the next row.
        m_root = nullptr;
        setPrintBinding(nullptr);
        qunsetenv("KESTRUM_THEME");
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included after it, or
// its slots and meta-object would be undefined.
QTEST_MAIN(TestSettingsWalk)
#include "tst_settings_walk.moc"
