/*
 * Drives a RecordListScreen through its search field, filter and keys, and compares which records
 * it shows and in which order. A typical test fills the store that init() made, builds a screen,
 * types or filters, and reads the model back through shownTitles(). A change made while a screen
 * is open reaches it through refresh(), which the test calls itself or connects to
 * RecordStore::changed. The screen searches texts made from the records, so several tests change
 * data after those texts exist and check that no outdated one is matched.
 */
#include "screens/record_list_screen.h"
#include "core/search_texts.h"

#include "core/translations.h"
#include "screens/empty_state.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_list_model.h"
#include "screens/record_tile_delegate.h"
#include "screen_fixture.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

using namespace kestrum;
using namespace kestrum::fixture;

class TestRecordListScreen : public QObject {
    Q_OBJECT

private:
    // Declared before the store, which is built on a reference to it, and so destroyed after it;
    // cleanup() keeps the same order.
    std::unique_ptr<AppDefinition> m_definition;
    std::unique_ptr<LoadedStore> m_store;

    const TableDefinition &table(const QString &key) { return m_definition->table(key); }

    // Reads the model instead of the painted rows, so it works on a screen that was never shown
    // and gives the titles in list order: names for customers, numbers for accounts.
    static QStringList shownTitles(RecordListScreen &screen, RecordStore &store)
    {
        QStringList titles;
        for (const RecordPtr &record : screen.model()->records())
            titles.append(store.recordTitle(record));
        return titles;
    }

    // Three customers, two with accounts: a Honda for Amina (monthly), a
    // Samsung for Bilal (weekly) and a fridge with no frequency.
    void fillShop()
    {
        RecordDatabase &data = m_store->data();
        const RecordPtr amina = putCustomer(data, QStringLiteral("Amina Khan"), QStringLiteral("0300 1234567"));
        const RecordPtr bilal = putCustomer(data, QStringLiteral("Bilal Ahmed"), QStringLiteral("0321-7654321"));
        putCustomer(data, QStringLiteral("Chand"), QStringLiteral("03001112222"));
        // The accounts are numbered in the order they are put: Honda ACC-0001, Samsung ACC-0002,
        // fridge ACC-0003. The expected lists in the tests depend on this order, so a new account
        // belongs at the end.
        putAccount(data, amina, QStringLiteral("Honda CD 70"), 198000, QStringLiteral("Monthly"), QStringLiteral("Rashid Ali"));
        putAccount(data, bilal, QStringLiteral("Samsung A15"), 54000, QStringLiteral("Weekly"), QStringLiteral("Waseem"));
        putAccount(data, amina, QStringLiteral("LG fridge"), 150000, QString(), QStringLiteral("Rashid Ali"));
        // The records went straight into the data, so the store has to be told once they are all
        // there.
        m_store->notify();
    }

private Q_SLOTS:
    void init()
    {
        m_definition = std::make_unique<AppDefinition>(screenDefinition());
        m_store = std::make_unique<LoadedStore>(*m_definition);
    }

    void cleanup()
    {
        m_store.reset();
        m_definition.reset();
    }

    void searchKeepsMatchingRecords_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // Accounts list newest first: ACC-0003, ACC-0002, ACC-0001.
        QTest::newRow("title, any case") << "customers" << "AMINA" << QStringList{"Amina Khan"};
        QTest::newRow("field text") << "customers" << "7654321" << QStringList{"Bilal Ahmed"};
        // Chand has no space in the name nor in any field.
        QTest::newRow("one space") << "customers" << " " << QStringList{"Amina Khan", "Bilal Ahmed"};
        QTest::newRow("number by its prefix") << "accounts" << "acc-" << QStringList{"ACC-0003", "ACC-0002", "ACC-0001"};
        // The account holds a reference to its customer, and the search goes by the title of the
        // record referred to: Bilal's one account is ACC-0002.
        QTest::newRow("reference by its title") << "accounts" << "bilal" << QStringList{"ACC-0002"};
        QTest::newRow("money by its formatted text") << "accounts" << "Rs 198,000" << QStringList{"ACC-0001"};
        // The text searched is "Rs 198,000", which doesn't contain 198000 without the comma.
        QTest::newRow("money not by its stored number") << "accounts" << "198000" << QStringList{};
        QTest::newRow("choice") << "accounts" << "weekly" << QStringList{"ACC-0002"};
        QTest::newRow("computed values are not searched") << "accounts" << "balance" << QStringList{};
        QTest::newRow("spaces are kept") << "customers" << "amina " << QStringList{"Amina Khan"};
        // The search isn't trimmed: "amina " matches inside "Amina Khan", but no customer has a
        // space in front of amina.
        QTest::newRow("spaces are kept, no match") << "customers" << " amina" << QStringList{};
    }

    void searchKeepsMatchingRecords()
    {
        QFETCH(QString, table);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        fillShop();
        // QFETCH has declared a local string named table, which hides the member function, hence
        // this->.
        RecordListScreen screen(m_store->store(), this->table(table));
        QTest::keyClicks(screen.searchField(), search);
        QCOMPARE(screen.state().searchText, search);
        QCOMPARE(shownTitles(screen, m_store->store()), expected);
    }

    // The box lists All first and then the choices in a fixed order, and stays at most 200 pixels
    // wide. The customers list has no box at all, so filterBox() has to be checked for null.
    void theFilterOffersAllAndTheChoices()
    {
        RecordListScreen accounts(m_store->store(), table(QStringLiteral("accounts")));
        QVERIFY(accounts.filterBox());
        QStringList items;
        for (int i = 0; i < accounts.filterBox()->count(); ++i)
            items.append(accounts.filterBox()->itemText(i));
        QCOMPARE(items, (QStringList{"All", "Monthly", "Weekly", "Every 2 weeks", "Quarterly", "Every 6 months", "Yearly"}));
        QVERIFY(accounts.filterBox()->width() <= 200);

        RecordListScreen customers(m_store->store(), table(QStringLiteral("customers")));
        QVERIFY(!customers.filterBox());
    }

    // ACC-0003 has no frequency, so it appears under All and under no single choice. Yearly is
    // offered although no account has it, and gives an empty list.
    void theFilterKeepsExactValues_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << "" << QStringList{"ACC-0003", "ACC-0002", "ACC-0001"};
        QTest::newRow("weekly") << "Weekly" << QStringList{"ACC-0002"};
        QTest::newRow("monthly") << "Monthly" << QStringList{"ACC-0001"};
        QTest::newRow("yearly") << "Yearly" << QStringList{};
    }

    void theFilterKeepsExactValues()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, expected);
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        // Looks the choice up by the item's data, not by its shown text. A missing choice gives -1
        // and stops the test here.
        const int index = screen.filterBox()->findData(choice);
        QVERIFY(index >= 0);
        screen.filterBox()->setCurrentIndex(index);
        // setCurrentIndex() alone doesn't emit activated, so the user's choice is completed by
        // hand.
        Q_EMIT screen.filterBox()->activated(index);
        QCOMPARE(screen.state().filterValue, choice);
        QCOMPARE(shownTitles(screen, m_store->store()), expected);
    }

    // A record has to pass both: Monthly keeps ACC-0001, amina alone would keep ACC-0003 and
    // ACC-0001, and together ACC-0001 is left.
    void filterAndSearchTogether()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        screen.onFilterChanged(QStringLiteral("Monthly"));
        QTest::keyClicks(screen.searchField(), QStringLiteral("amina"));
        // The fridge is Amina's too but has no frequency.
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0001"});
    }

    // Both tables were filled oldest first. Customers keep that order, while accounts are listed
    // in reverse.
    void orderFollowsTheNewestFirstFlag()
    {
        fillShop();
        RecordListScreen customers(m_store->store(), table(QStringLiteral("customers")));
        QCOMPARE(shownTitles(customers, m_store->store()), (QStringList{"Amina Khan", "Bilal Ahmed", "Chand"}));
        RecordListScreen accounts(m_store->store(), table(QStringLiteral("accounts")));
        QCOMPARE(shownTitles(accounts, m_store->store()), (QStringList{"ACC-0003", "ACC-0002", "ACC-0001"}));
    }

    // An empty table wins over a search without matches: with no accounts at all, typing "x" still
    // gives the hint to add the first one, since another search couldn't help.
    void emptyStates_data()
    {
        QTest::addColumn<bool>("withRecords");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("empty table") << false << "" << "No accounts yet" << "Add your first one with the New button.";
        QTest::newRow("empty table, searching") << false << "x" << "No accounts yet"
                                                << "Add your first one with the New button.";
        QTest::newRow("no match") << true << "nothing like this" << "No matches" << "Try another search.";
    }

    void emptyStates()
    {
        QFETCH(bool, withRecords);
        QFETCH(QString, search);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        if (withRecords)
            fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        screen.resize(800, 600);
        // isVisible() is false for the children of a window that isn't shown, so the checks below
        // need the screen on display.
        screen.show();
        QTest::keyClicks(screen.searchField(), search);
        QVERIFY(screen.emptyState());
        QVERIFY(screen.emptyState()->isVisible());
        QVERIFY(!screen.listView()->isVisible());
        QCOMPARE(screen.emptyState()->title(), title);
        QCOMPARE(screen.emptyState()->subtitle(), subtitle);

        // Clearing the search brings the records back.
        screen.searchField()->clear();
        // With records, the empty state is gone altogether, a null pointer, and the list is
        // visible; without records, clearing the search changes nothing.
        QCOMPARE(screen.emptyState() != nullptr, !withRecords);
        QCOMPARE(screen.listView()->isVisible(), withRecords);
    }

    // The search hint uses the table's plural and the button its singular. Each menu item pairs
    // the text shown with the key of its action, and the order counts.
    void toolbarTextsNameTheTable()
    {
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        QCOMPARE(screen.searchField()->placeholderText(), QStringLiteral("Search accounts"));
        QCOMPARE(screen.newButton()->text(), QStringLiteral("New account"));
        QCOMPARE(screen.moreButton()->toolTip(), QStringLiteral("More"));
        const auto items = screen.moreMenuItems();
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0], std::make_pair(QStringLiteral("Import from CSV or Excel"), QStringLiteral("import")));
        QCOMPARE(items[1], std::make_pair(QStringLiteral("Export CSV"), QStringLiteral("export")));
    }

    // refresh() has to read the records again without resetting what the user typed or chose.
    // Carol's accounts become ACC-0004 and ACC-0005: both match samsung, but ACC-0005 is monthly
    // and the Weekly filter keeps it out.
    void aStoreNotificationKeepsSearchAndFilter()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        // The test makes this connection itself. The lists are compared right after notify(), with
        // no wait, so the refresh has to happen within that call.
        connect(&m_store->store(), &RecordStore::changed, &screen, &RecordListScreen::refresh);
        screen.onFilterChanged(QStringLiteral("Weekly"));
        QTest::keyClicks(screen.searchField(), QStringLiteral("samsung"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0002"});

        // A second weekly Samsung arrives; a monthly one stays hidden.
        RecordDatabase &data = m_store->data();
        const RecordPtr carol = putCustomer(data, QStringLiteral("Carol"));
        putAccount(data, carol, QStringLiteral("Samsung S24"), 300000, QStringLiteral("Weekly"));
        putAccount(data, carol, QStringLiteral("Samsung TV"), 90000, QStringLiteral("Monthly"));
        m_store->notify();
        QCOMPARE(screen.searchField()->text(), QStringLiteral("samsung"));
        QCOMPARE(screen.state().filterValue, QStringLiteral("Weekly"));
        QCOMPARE(shownTitles(screen, m_store->store()), (QStringList{"ACC-0004", "ACC-0002"}));
    }

    // The first search makes the accounts' texts with Bilal's old name in them. The rename touches
    // the customers table alone, yet the accounts' texts have to be made again, because they
    // contain the customer's title.
    void aRenamedCustomerIsFoundByTheNewName()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        QTest::keyClicks(screen.searchField(), QStringLiteral("zara"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{});
        // The customer's name changes; the accounts list is drawn again.
        RecordPtr bilal = m_store->data().records(QStringLiteral("customers")).at(1);
        Record renamed = *bilal;
        renamed.values.set(QStringLiteral("name"), Value("Zara Ahmed"));
        m_store->data().put(renamed);
        screen.refresh();
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0002"});
    }

    // ACC-0001 and ACC-0003 have the same customer and agent but different prices, so amina finds
    // both and the price finds one. Texts worked out once for a shared value must still count for
    // each record that has it.
    void recordsSharingAValueAreAllFoundAndFollowTheSettings()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        // Two accounts share Amina, one price and an agent; each is found.
        QTest::keyClicks(screen.searchField(), QStringLiteral("amina"));
        QCOMPARE(shownTitles(screen, m_store->store()), (QStringList{"ACC-0003", "ACC-0001"}));
        screen.searchField()->setText(QStringLiteral("rs 198,000"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0001"});
        // A new currency reaches the amounts' texts once the list is drawn again.
        m_store->data().settings.set(QStringLiteral("currency"), Value("PKR"));
        // The field still holds "rs 198,000", which has to stop matching: the amounts' texts
        // depend on the currency setting as well as on the records.
        screen.refresh();
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{});
        screen.searchField()->setText(QStringLiteral("pkr 198,000"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0001"});
    }

    // Typing on can narrow the previous result, but erasing can't. From "amin" two backspaces
    // leave "am", still Amina alone; then "h", which doesn't extend "am", has to search all
    // records again and finds Khan, Ahmed and Chand.
    void erasingLettersWidensTheListAgain()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("customers")));
        QTest::keyClicks(screen.searchField(), QStringLiteral("a"));
        QCOMPARE(shownTitles(screen, m_store->store()), (QStringList{"Amina Khan", "Bilal Ahmed", "Chand"}));
        QTest::keyClicks(screen.searchField(), QStringLiteral("min"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"Amina Khan"});
        QTest::keyClick(screen.searchField(), Qt::Key_Backspace);
        QTest::keyClick(screen.searchField(), Qt::Key_Backspace);
        QCOMPARE(screen.searchField()->text(), QStringLiteral("am"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"Amina Khan"});
        screen.searchField()->setText(QStringLiteral("h"));
        QCOMPARE(shownTitles(screen, m_store->store()), (QStringList{"Amina Khan", "Bilal Ahmed", "Chand"}));
    }

    // Covers each kind of text after a change: ACC-0002 is found as nokia and no longer as
    // samsung, the new ACC-0004 is found as samsung, and the untouched ACC-0001 is still found as
    // honda.
    void textsKeptFromBeforeAChangeOfTheListsOwnRecordsAreNotShownStale()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        QTest::keyClicks(screen.searchField(), QStringLiteral("samsung"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0002"});
        // One account edited and one added: the texts of the others are
        // kept, those of the edited and the new one made again.
        Record edited = *m_store->data().records(QStringLiteral("accounts")).at(1);
        edited.values.set(QStringLiteral("item"), Value("Nokia 105"));
        m_store->data().put(edited);
        Record added = edited;
        // The copy starts as ACC-0002 in full. Without an id of its own, put() would replace the
        // edited record instead of adding one, and the number has to be changed for the same
        // reason of telling them apart.
        added.id = m_store->data().newId();
        added.values.set(QStringLiteral("number"), Value("ACC-0004"));
        added.values.set(QStringLiteral("item"), Value("Samsung A05"));
        m_store->data().put(added);
        screen.refresh();
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0004"});
        screen.searchField()->setText(QStringLiteral("nokia"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0002"});
        screen.searchField()->setText(QStringLiteral("honda"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0001"});
    }

    void textsMadeInTheBackgroundFollowTheStore()
    {
        fillShop();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        connect(&m_store->store(), &RecordStore::changed, &screen, &RecordListScreen::refresh);
        QFocusEvent focus(QEvent::FocusIn);
        // Focus in the search field is what sets off the making of the texts ahead of typing. The
        // screen isn't shown here, so the event is sent by hand.
        QCoreApplication::sendEvent(screen.searchField(), &focus);
        // The wait runs the event loop, where the texts are made, until they are complete; the
        // rename below then has to make them outdated.
        QTRY_VERIFY(!screen.isIndexing());
        // Bilal's name changes after his account's texts were made.
        Record renamed = *m_store->data().records(QStringLiteral("customers")).at(1);
        renamed.values.set(QStringLiteral("name"), Value("Zara Ahmed"));
        m_store->data().put(renamed);
        m_store->notify();
        QTest::keyClicks(screen.searchField(), QStringLiteral("zara"));
        QCOMPARE(shownTitles(screen, m_store->store()), QStringList{"ACC-0002"});
    }

    // Right after start every list's texts are being made while the UI is
    // idle; a list that opens has its own made before the others'.
    void anOpenedListsTextsAreMadeFirst()
    {
        fillShop();
        SearchTexts &texts = SearchTexts::of(m_store->store());
        texts.prepareAll();
        // prepareAll() must not finish the work within the call, or there would be no order left
        // to test.
        QVERIFY(texts.isMaking(table(QStringLiteral("customers"))));
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        screen.show();
        QTRY_VERIFY(!screen.isIndexing());
        // The accounts are done while the customers are still waiting, so opening the screen moved
        // its table ahead. This needs the work to be split into steps and not done in one go.
        QVERIFY(texts.isMaking(table(QStringLiteral("customers"))));
    }

    // Many accounts take turns at two statuses and two sale dates of the same
    // length: each account is found by its own, never by its neighbour's.
    void recordsTakingTurnsAtValuesAreFoundByTheirOwn()
    {
        RecordDatabase &data = m_store->data();
        const RecordPtr customer = putCustomer(data, QStringLiteral("Amina Khan"));
        QStringList closed;
        QStringList march;
        // Status changes every second account and date every third, so all four pairings occur.
        // The odd i are Closed, six accounts from ACC-0002 to ACC-0012; i not divisible by 3 gives
        // the March date, eight accounts.
        for (int i = 0; i < 12; ++i) {
            Record account = *putAccount(data, customer, QStringLiteral("Item"), 1000);
            account.values.set(QStringLiteral("status"), Value(i % 2 ? "Closed" : "Active"));
            account.values.set(QStringLiteral("start"), Value(i % 3 ? "2026-03-05" : "2026-04-06"));
            data.put(account);
            // The accounts list is newest first, so each later account goes in front to build the
            // expected order.
            if (i % 2)
                closed.prepend(recordText(account, QStringLiteral("number")));
            if (i % 3)
                march.prepend(recordText(account, QStringLiteral("number")));
        }
        m_store->notify();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        screen.searchField()->setText(QStringLiteral("closed"));
        QCOMPARE(shownTitles(screen, m_store->store()), closed);
        screen.searchField()->setText(QStringLiteral("05 mar 2026"));
        QCOMPARE(shownTitles(screen, m_store->store()), march);
    }

    // depth() counts the pages above the base, so one click makes it 1. The accounts table stays
    // empty because opening the editor stores nothing; that waits for a save.
    void newOpensTheEditorForANewRecord()
    {
        PageStack stack;
        auto *screen = new RecordListScreen(m_store->store(), table(QStringLiteral("accounts")));
        stack.setBase(screen);
        stack.resize(1000, 700);
        stack.show();
        QTest::mouseClick(screen->newButton(), Qt::LeftButton);
        QTRY_COMPARE(stack.depth(), 1);
        QVERIFY(qobject_cast<RecordEditor *>(stack.top()));
        QVERIFY(m_store->data().table(QStringLiteral("accounts")).isEmpty());
    }

    // Qt has separate keys for Return and Enter, and the keypad's Enter also carries
    // KeypadModifier, so a handler that insists on no modifiers would miss it.
    void aFocusedRowOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void aFocusedRowOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        fillShop();
        PageStack stack;
        auto *screen = new RecordListScreen(m_store->store(), table(QStringLiteral("accounts")));
        stack.setBase(screen);
        stack.resize(1000, 700);
        stack.show();
        stack.activateWindow();
        // Keyboard focus and Tab need an active window; without this wait the list might never get
        // the focus.
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        // Tab from the toolbar's last control into the list, then down a row.
        screen->moreButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(screen->moreButton(), Qt::Key_Tab);
        QTRY_VERIFY(screen->listView()->hasFocus());
        QTest::keyClick(screen->listView(), Qt::Key_Down);
        // Row 0 is current once the list has the focus, so one Down leads to row 1, which is
        // ACC-0002 in the newest-first order.
        QCOMPARE(screen->listView()->currentIndex().row(), 1);
        const RecordPtr second = screen->model()->recordAt(1);

        QTest::keyClick(screen->listView(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Checked without a wait, unlike the New button's editor: the detail page has to be on the
        // stack when the key press returns.
        QCOMPARE(stack.depth(), 1);
        auto *page = qobject_cast<RecordDetailPage *>(stack.top());
        QVERIFY(page);
        QCOMPARE(page->recordId(), second->id);
    }

    void rowsAreDrawnOnlyInView()
    {
        RecordDatabase &data = m_store->data();
        const RecordPtr customer = putCustomer(data, QStringLiteral("Amina Khan"));
        for (int i = 0; i < 2000; ++i)
            putAccount(data, customer, QStringLiteral("Item %1").arg(i), 1000 + i);
        m_store->notify();
        RecordListScreen screen(m_store->store(), table(QStringLiteral("accounts")));
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.model()->rowCount(), 2000);
        // grab() paints the screen on the spot, so at least one round of drawing is counted before
        // the checks.
        screen.grab();
        // The 2 allows for rows cut off at the top and bottom, and the limit below doubles the
        // result so that the list may be painted twice. With a viewport of 500 pixels and rows of
        // 50 that is 12 rows and at most 24 paintings, far from 2000.
        const int visibleRows = screen.listView()->viewport()->height() / screen.listView()->sizeHintForRow(0) + 2;
        QVERIFY(screen.delegate()->paintedRows() > 0);
        QVERIFY2(screen.delegate()->paintedRows() <= 2 * visibleRows,
                 qPrintable(QString::number(screen.delegate()->paintedRows())));
    }
};

QTEST_MAIN(TestRecordListScreen)
#include "tst_record_list_screen.moc"
