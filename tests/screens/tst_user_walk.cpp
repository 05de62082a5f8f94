// A new user's first walk through the shop, in the real application
// window: add a customer, add an account for them, open the account,
// receive a payment, edit the account, try to delete the customer, delete
// a payment. Every step is checked. With KESTRUM_SCREENSHOTS set to a
// folder the walk runs in English and Arabic, light and dark, and saves a
// picture of each step there (scripts/screenshots-pages.sh runs it under
// Xvfb); without it the walk runs once, in English.
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "screens/data_table_view.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/record_tile.h"
#include "screens/root_app.h"
#include "screens/snack_bar.h"
#include "screens/status_chip.h"
#include "support/fixed_clock.h"
#include "support/screenshots.h"
#include "support/temp_store.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

// Each data row runs the whole walk on a fresh store and window. The numbered steps build on one
// another: the account needs the customer from step 1, and the refused deletion in step 6 needs
// that account.
class TestUserWalk : public QObject {
    Q_OBJECT

private:
    QString m_folder;
    // The data row's name, put before each picture's name: "en-light" and "03-customers" give
    // "en-light-03-customers".
    QString m_tag;
    // Points to the window that is local to walk(). The helpers that go through it work only while
    // that window is up.
    RootApp *m_root = nullptr;
    // Filled by the print hook that walk() sets, and emptied at the start of each row so that the
    // count of one holds for every row.
    std::vector<PrintDocument> m_printed;

    PageStack *pages() const { return m_root->pageStack(); }
    QWidget *top() const { return pages()->top(); }

    // A picture of the window and whatever stands over it (dialogs).
    void shoot(const QString &step)
    {
        if (m_folder.isEmpty())
            return;
        QVERIFY(saveScreenshot(m_root, m_folder, m_tag + QLatin1Char('-') + step, ScreenshotArea::WindowOnScreen, 300));
    }

    // Replaces the control's text by key presses, so that the editor sees the input as it would
    // from a user. Single-line and multi-line boxes are handled; a control of another kind is left
    // as it is.
    static void type(RecordEditor *editor, const QString &key, const QString &text)
    {
        QWidget *control = editor->control(key);
        if (auto *line = qobject_cast<QLineEdit *>(control)) {
            line->clear();
            QTest::keyClicks(line, text);
        } else if (auto *box = qobject_cast<QPlainTextEdit *>(control)) {
            box->clear();
            const QStringList lines = text.split(u'\n');
            for (int i = 0; i < lines.size(); ++i) {
                // Return goes between lines and not after the last: "House 12, Street 4\nGulberg,
                // Lahore" is typed as two lines with one Return.
                if (i > 0)
                    QTest::keyClick(box, Qt::Key_Return);
                QTest::keyClicks(box, lines.at(i));
            }
        }
    }

    // Picks an item by the text it shows; findText gives -1 when there is none, and the failure
    // then names the missing item.
    static void choose(RecordEditor *editor, const QString &key, const QString &itemText)
    {
        auto *combo = qobject_cast<QComboBox *>(editor->control(key));
        const int index = combo->findText(itemText);
        QVERIFY2(index >= 0, qPrintable(itemText));
        combo->setCurrentIndex(index);
        // Setting the index in code does not emit activated, which Qt keeps for a user's choice,
        // so it is sent by hand for whatever listens to it.
        Q_EMIT combo->activated(index);
    }

    // Clicks Save and waits until the editor is destroyed. Use it only where the save should
    // succeed: an editor that stays open over a missing field makes the wait run out.
    void save(RecordEditor *editor)
    {
        QPointer<RecordEditor> alive(editor);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }

    // Switches the shell to the page at this index; the walk uses 1 for customers and 2 for
    // accounts. Returns null when that page is not a record list, so callers check it.
    RecordListScreen *showList(int index)
    {
        m_root->shell()->setSelectedIndex(index);
        auto *list = qobject_cast<RecordListScreen *>(m_root->shell()->page());
        return list;
    }

    // Taps the row of the record in the list shown now, as a user would.
    void openFromList(const RecordPtr &record)
    {
        auto *list = qobject_cast<RecordListScreen *>(m_root->shell()->page());
        QVERIFY(list);
        const auto &records = list->model()->records();
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const RecordPtr &shown) { return shown->id == record->id; });
        QVERIFY(found != records.end());
        // The position in records() serves as the row, which holds only while the model shows its
        // records in that same order.
        const QModelIndex index = list->model()->index(int(found - records.begin()), 0);
        const QRect rect = list->listView()->visualRect(index);
        // visualRect is in viewport coordinates and item views take their mouse events there, so
        // the click goes to the viewport and not to the view itself.
        QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(qobject_cast<RecordDetailPage *>(top()));
    }

    // Finds a summary tile by its label and returns its shown value. Callers pass the English
    // label, which is translated before the comparison, so the same call works in the Arabic rows.
    static QString summaryValue(QWidget *page, const QString &label)
    {
        QWidget *summary = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
        for (QWidget *tile : summary->findChildren<QWidget *>(QStringLiteral("valueTile"))) {
            if (tile->findChild<QLabel *>(QStringLiteral("tileLabel"))->text() == kestrum::tr(label))
                return tile->findChild<QLabel *>(QStringLiteral("tileValue"))->text();
        }
        // A text no tile would show, so a failed comparison tells a missing tile from a wrong
        // value.
        return QStringLiteral("(no tile)");
    }

    void scrollTop(QWidget *page)
    {
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        QTest::qWait(50);
        scroll->verticalScrollBar()->setValue(0);
    }

    void scrollDown(QWidget *page)
    {
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        // Lets pending layout work finish first: the scroll bar's maximum is right only once the
        // content has its final height.
        QTest::qWait(50);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = screenshotFolder();
        installRecordFormHook();
    }

    // One row without a screenshot folder. With one, two languages by two themes give four:
    // en-light, en-dark, ar-light and ar-dark.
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
        // Fixes today at 14 June 2025, so that what depends on the date, such as the account that
        // starts on 10 March, does not change with the day the test is run.
        FixedClock clock(QDate(2025, 6, 14));
        // Declared before the window, and so destroyed after it: the window uses this store until
        // its own end.
        TempStore temp(installmentAppDefinition());
        RecordStore &store = temp.store();
        RecordDatabase &data = store.database();
        awaitTask(store.load());
        // Language and theme are set before the window is built, so that it comes up in them from
        // the start.
        awaitTask(Translations::setLanguage(language));
        qputenv("KESTRUM_THEME", theme.toLatin1());
        m_printed.clear();
        // Takes the place of real printing. The document is stored during the call itself, and the
        // task returned is one that has nothing left to do, so a caller can await it as usual.
        printHook() = [this](RecordStore &, PrintDocument document) -> QCoro::Task<> {
            m_printed.push_back(std::move(document));
            return []() -> QCoro::Task<> { co_return; }();
        };

        RootApp root(store);
        m_root = &root;
        root.resize(1280, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // The shell may not be there as soon as the window is exposed, and showList() needs it.
        QTRY_VERIFY(root.shell());

        // 1. A customer.
        RecordListScreen *customers = showList(1);
        QVERIFY(customers);
        QTest::mouseClick(customers->newButton(), Qt::LeftButton);
        auto *editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        // The expected title is put together from the same translated parts, so the check holds in
        // both languages.
        QCOMPARE(editor->title(), kestrum::tr(QStringLiteral("New {what}"),
                                              {{QStringLiteral("what"), kestrum::tr(QStringLiteral("Customer")).toLower()}}));
        // Clicked directly and not through save(), because the empty name must keep the editor
        // open with its message.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(editor->messageOf(QStringLiteral("name")), kestrum::tr(QStringLiteral("Required")));
        shoot(QStringLiteral("01-new-customer-required"));
        type(editor, QStringLiteral("name"), QStringLiteral("Amina Khan"));
        type(editor, QStringLiteral("phone"), QStringLiteral("+92 300 1234567"));
        type(editor, QStringLiteral("idno"), QStringLiteral("35202-1234567-8"));
        type(editor, QStringLiteral("address"), QStringLiteral("House 12, Street 4\nGulberg, Lahore"));
        type(editor, QStringLiteral("guarantor"), QStringLiteral("Bilal Ahmed"));
        type(editor, QStringLiteral("gphone"), QStringLiteral("0321 7654321"));
        shoot(QStringLiteral("02-new-customer-filled"));
        // Below 820 pixels every field takes the window's width less 40.
        root.resize(800, 600);
        QTRY_COMPARE(editor->findChild<QWidget *>(QStringLiteral("field_name"))->width(), 760);
        shoot(QStringLiteral("02-new-customer-narrow"));
        root.resize(1280, 800);
        // Back above 820 pixels the field returns to 360. The wait allows for the layout that
        // follows a resize.
        QTRY_COMPARE(editor->findChild<QWidget *>(QStringLiteral("field_name"))->width(), 360);
        save(editor);
        QCOMPARE(data.records(QStringLiteral("customers")).size(), size_t(1));
        // The store began empty and holds one customer now, so the front record is the one just
        // typed.
        const RecordPtr customer = data.records(QStringLiteral("customers")).front();
        shoot(QStringLiteral("03-customers"));

        // 2. An account for them.
        RecordListScreen *accounts = showList(2);
        QVERIFY(accounts);
        QTest::mouseClick(accounts->newButton(), Qt::LeftButton);
        editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        choose(editor, QStringLiteral("customer"), QStringLiteral("Amina Khan"));
        type(editor, QStringLiteral("item"), QStringLiteral("Samsung A15"));
        type(editor, QStringLiteral("serial"), QStringLiteral("IMEI 356789104512337"));
        type(editor, QStringLiteral("cash"), QStringLiteral("45000"));
        // Typed with a grouping comma, unlike the other amounts; the balance of Rs 54,000 checked
        // in step 3 shows that it was read as 54000.
        type(editor, QStringLiteral("total"), QStringLiteral("54,000"));
        type(editor, QStringLiteral("down"), QStringLiteral("9000"));
        type(editor, QStringLiteral("count"), QStringLiteral("9"));
        type(editor, QStringLiteral("agent"), QStringLiteral("Bilal"));
        QTest::mouseClick(qobject_cast<QPushButton *>(editor->control(QStringLiteral("start"))), Qt::LeftButton);
        QDialog *picker = nullptr;
        // The dialog is looked up again on each try, since it may appear some time after the
        // click. The outer parentheses keep the assignment inside the condition.
        QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))) && picker->isVisible());
        picker->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2025, 3, 10));
        shoot(QStringLiteral("04-new-account-date-picker"));
        picker->accept();
        // The date reaches the working values only after the dialog is accepted, and is held there
        // as ISO text.
        QTRY_COMPARE(editor->workingValues().value(QStringLiteral("start")), Value(QStringLiteral("2025-03-10")));
        shoot(QStringLiteral("05-new-account-filled"));
        save(editor);
        QCOMPARE(data.records(QStringLiteral("accounts")).size(), size_t(1));
        const RecordPtr account = data.records(QStringLiteral("accounts")).front();
        // The number was never typed: the first account in an empty store gets it on saving.
        QCOMPARE(recordText(*account, QStringLiteral("number")), QStringLiteral("ACC-0001"));
        shoot(QStringLiteral("06-accounts"));

        // 3. The account's page.
        openFromList(account);
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page->findChild<StatusChip *>(QStringLiteral("statusChip")));
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("summaryCard"))
                     ->findChildren<QWidget *>(QStringLiteral("valueTile"))
                     .size(),
                 5);
        QVERIFY(page->findChild<DataTableView *>(QStringLiteral("section")));
        // With no payments this name belongs to a label. Once there is one it belongs to a widget
        // that holds tiles, so step 4 looks it up anew.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("childList_payments"))->text(),
                 kestrum::tr(QStringLiteral("None yet.")));
        // Nothing has been paid yet, so the balance equals the total.
        QCOMPARE(summaryValue(page, QStringLiteral("Balance")), QStringLiteral("Rs 54,000"));
        shoot(QStringLiteral("07-account"));
        scrollDown(page);
        shoot(QStringLiteral("08-account-schedule"));

        // 4. Receive a payment: the down payment, 9000, falls due first.
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("actionButton")), Qt::LeftButton);
        editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        // The editor offers the amount due as plain digits, without the currency and comma that
        // the summary tiles show.
        QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")))->text(), QStringLiteral("9000"));
        shoot(QStringLiteral("09-receive-payment"));
        save(editor);
        // Saving a payment prints its receipt without another click. The wait allows for a
        // document that comes after the editor has closed.
        QTRY_COMPARE(m_printed.size(), size_t(1));
        QCOMPARE(m_printed.front().number, QStringLiteral("RCPT-0001"));
        // The very same page object must be on top again, as the steps below go on using this
        // pointer.
        QCOMPARE(top(), page);
        // 54,000 less the 9,000 just received leaves 45,000, on a page that was open all along and
        // has to refresh itself.
        QTRY_COMPARE(summaryValue(page, QStringLiteral("Balance")), QStringLiteral("Rs 45,000"));
        scrollTop(page);
        QWidget *children = page->findChild<QWidget *>(QStringLiteral("childList_payments"));
        QCOMPARE(children->findChildren<RecordTile *>().size(), 1);
        shoot(QStringLiteral("10-account-after-payment"));
        scrollDown(page);
        shoot(QStringLiteral("11-account-payments"));

        // 5. Edit the account.
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("editButton")), Qt::LeftButton);
        editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        // type() clears the box first, so "Bilal" becomes "Bilal Ahmed" and is not added to.
        type(editor, QStringLiteral("agent"), QStringLiteral("Bilal Ahmed"));
        type(editor, QStringLiteral("notes"), QStringLiteral("Pays at the shop on the 10th."));
        shoot(QStringLiteral("12-edit-account"));
        save(editor);
        // Fetched again by id, so the check reads what the database holds now and not the pointer
        // taken before the edit.
        QCOMPARE(recordText(*data.get(QStringLiteral("accounts"), account->id), QStringLiteral("agent")),
                 QStringLiteral("Bilal Ahmed"));
        QCOMPARE(recordText(*data.get(QStringLiteral("accounts"), account->id), QStringLiteral("number")),
                 QStringLiteral("ACC-0001"));
        shoot(QStringLiteral("13-account-edited"));

        // 6. Try to delete the customer: refused while the account is there.
        pages()->popTo(page);
        showList(1);
        openFromList(customer);
        page = qobject_cast<RecordDetailPage *>(top());
        shoot(QStringLiteral("14-customer"));
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("deleteDialog"))) && dialog->isVisible());
        shoot(QStringLiteral("15-delete-customer"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        SnackBar *bar = nullptr;
        QTRY_VERIFY((bar = page->findChild<SnackBar *>()));
        // The refusal has to name the account that stands in the way, and the customer must still
        // be in the database afterwards.
        QVERIFY(bar->text().contains(QStringLiteral("ACC-0001")));
        QVERIFY(data.get(QStringLiteral("customers"), customer->id));
        shoot(QStringLiteral("16-delete-refused"));

        // 7. Delete the payment, from the account's page.
        pages()->popTo(page);
        showList(2);
        openFromList(account);
        page = qobject_cast<RecordDetailPage *>(top());
        scrollDown(page);
        // Step 6 left page on the customer and openFromList() has opened the account again, so the
        // list is looked up on this page and the pointer from step 4 is not reused.
        children = page->findChild<QWidget *>(QStringLiteral("childList_payments"));
        QTest::mouseClick(children->findChildren<RecordTile *>().at(0), Qt::LeftButton);
        auto *paymentPage = qobject_cast<RecordDetailPage *>(top());
        // Both pages are of the same class, so the cast alone would also succeed on the account's
        // page if the tap had opened nothing.
        QVERIFY(paymentPage && paymentPage != page);
        QCOMPARE(paymentPage->tableKey(), QStringLiteral("payments"));
        shoot(QStringLiteral("17-payment"));
        QTest::mouseClick(paymentPage->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QTRY_VERIFY((dialog = paymentPage->findChild<QDialog *>(QStringLiteral("deleteDialog"))) && dialog->isVisible());
        shoot(QStringLiteral("18-delete-payment"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        // Deleting the record closes its own page and uncovers the account's page below it.
        QTRY_COMPARE(top(), page);
        QVERIFY(data.records(QStringLiteral("payments")).empty());
        // With the payment gone the balance goes from 45,000 back to 54,000.
        QTRY_COMPARE(summaryValue(page, QStringLiteral("Balance")), QStringLiteral("Rs 54,000"));
        shoot(QStringLiteral("19-payment-deleted"));

        root.hide();
        // The window is destroyed when walk() returns, so the pointer must not outlive it. The
        // hook holds this object and is removed for the same reason, and English is put back for
        // whatever runs next.
        m_root = nullptr;
        printHook() = nullptr;
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }
};

QTEST_MAIN(TestUserWalk)
#include "tst_user_walk.moc"
