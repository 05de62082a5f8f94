// What a screen reader finds on every screen: walking the accessible tree
// as assistive technology does, no control that takes focus or a press is
// nameless, and the words that are painted (rows, figures, chips) are in
// the names of their nodes.
#include "core/language.h"
#include "core/record.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "screens/date_picker_dialog.h"
#include "screens/home_shell.h"
#include "screens/language_menu_button.h"
#include "screens/main_app_bar.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/record_tile.h"
#include "screens/report_page.h"
#include "screens/root_app.h"
#include "screens/stat_tile_grid.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kestrum;

namespace {

// What one pass over the tree gathers. The node pointers are borrowed from Qt's accessibility
// cache, so they hold only while the widgets and rows behind them exist: use them before the page
// or its rows change.
struct Walk {
    // Nodes that take focus or a press and have no name.
    QStringList unnamed;
    // The names of every node shown.
    QStringList names;
    // The pressable nodes shown, by name.
    QHash<QString, QAccessibleInterface *> pressable;
};

// One line of a failure message. A node with no QObject of its own, such as a row of a list view,
// is shown as "item" with an empty object name. A plain QPushButton named "ok" without a
// description gives: role 43 QPushButton "ok" ().
QString describe(QAccessibleInterface *node)
{
    QObject *object = node->object();
    return QStringLiteral("role %1 %2 \"%3\" (%4)")
        .arg(int(node->role()))
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"),
             object ? object->objectName() : QString(), node->text(QAccessible::Description));
}

// A node without actions has no action interface at all, so null counts as not pressable. Focus
// alone is not enough either: the press action must be among those offered.
bool canPress(QAccessibleInterface *node)
{
    QAccessibleActionInterface *actions = node->actionInterface();
    return actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

// Visits a node before its children, depth first, so the names come out in tree order. All three
// results are filled in the same pass.
void walk(QAccessibleInterface *node, Walk &found, QSet<QAccessibleInterface *> &seen)
{
    // Children may be null or outlive their object, and a node may be reachable twice, so each is
    // checked before it is read. The size limit ends the walk once more than 5000 nodes have been
    // seen, so a tree that makes new nodes at each call cannot run on forever.
    if (!node || !node->isValid() || seen.contains(node) || seen.size() > 5000)
        return;
    seen.insert(node);
    const QAccessible::State state = node->state();
    // Returning here leaves out the whole subtree: what is inside a hidden page is neither
    // required to have a name nor found by one. Rows merely scrolled out of sight carry a
    // different state and are still walked.
    if (state.invisible)
        return;
    const QString name = node->text(QAccessible::Name).trimmed();
    const bool pressable = canPress(node);
    // The name was trimmed above, so one made of blanks counts as missing.
    if ((state.focusable || pressable) && name.isEmpty())
        found.unnamed.append(describe(node));
    if (!name.isEmpty())
        found.names.append(name);
    // Inserting under a name already present replaces the node, so of two pressable nodes with the
    // same name the one walked last is kept. Callers that need a certain node must look it up by a
    // name that tells it apart.
    if (pressable)
        found.pressable.insert(name, node);
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), found, seen);
}

// Each walk starts with an empty set of seen nodes, so a later walk reports the tree as it is
// then. The top may be the window, a dialog or a menu, which limits the findings to what lies
// beneath it.
Walk walkFrom(QObject *top)
{
    Walk found;
    QSet<QAccessibleInterface *> seen;
    walk(QAccessible::queryAccessibleInterface(top), found, seen);
    return found;
}

// True when a single name holds all the pieces in the order given; pieces spread over several
// nodes do not count. In "Fan, Amina, 3 days late" the piece "Fan" is found at 0 and "3 days late"
// at 12, so that order matches, while the reverse order looks for "Fan" from 23 on and fails.
bool anyNameHas(const QStringList &names, const QStringList &pieces)
{
    for (const QString &name : names) {
        bool all = true;
        qsizetype from = 0;
        // The pieces in this order: reading order.
        for (const QString &piece : pieces) {
            const qsizetype at = name.indexOf(piece, from);
            if (at < 0) {
                all = false;
                break;
            }
            // The next search starts behind the piece just found, so two equal pieces need two
            // places in the name and cannot both be met by the same words.
            from = at + piece.size();
        }
        if (all)
            return true;
    }
    return false;
}

} // namespace

// The tests share one store with sample data and one window, both made in initTestCase(). After
// each test the pushed pages and the window size are put back, but not the selected destination,
// so a test that depends on it selects it first. The destinations used here are 0 dashboard, 1
// customers, 2 accounts, 3 payments, 4 reports and 5 settings.
class TestAccessibility : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the window, which was given the store, goes before
    // the store, and the clock goes last. Keep this order when adding members.
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<RootApp> m_root;

    RecordStore &store() { return m_temp->store(); }
    PageStack *pages() const { return m_root->pageStack(); }
    QWidget *top() const { return pages()->top(); }

    // QVERIFY2 returns from this helper only. The test is marked as failed, but the calling
    // function runs on, so code after the call must not rely on the check having passed.
    void expectAllNamed(const Walk &found)
    {
        QVERIFY2(found.unnamed.isEmpty(), qPrintable(found.unnamed.join(QStringLiteral("\n"))));
    }

    // An account that is late, so that its chip says how late.
    RecordPtr lateAccount()
    {
        // Takes the first match in the store's order, so repeated calls give the same account
        // while the data stays as it is. The ending asks for the plural: "12 days late" matches,
        // "1 day late" does not.
        for (const RecordPtr &account : store().database().records(QStringLiteral("accounts"))) {
            if (chipOf(*account).endsWith(QLatin1String(" days late")))
                return account;
        }
        // initTestCase() checks that such an account exists, which is why the tests use the result
        // without looking for null.
        return nullptr;
    }

    QString chipOf(const Record &record)
    {
        // The table is looked up from the record itself, so this works for a record of any table;
        // one that defines no chip gives an empty text.
        const TableDefinition &table = store().appDefinition().table(record.table);
        return table.statusChip ? table.statusChip(record, store().database())->label : QString();
    }

    void backToShell()
    {
        // pop() is called until it reports that nothing more was taken off, so any number of
        // stacked pages is cleared. The deletions are then sent by hand, because a test function
        // does not return to the event loop between its steps.
        while (pages()->pop()) {
        }
        // Pages taken off are deleted with the next events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private Q_SLOTS:
    void initTestCase()
    {
        installRecordFormHook();
        // The day is fixed before the store is made and filled, so how late an account is does not
        // depend on the day the tests run.
        m_clock = std::make_unique<FixedClock>(QDate(2025, 6, 14));
        m_temp = std::make_unique<TempStore>(installmentAppDefinition());
        awaitTask(store().load());
        // Set before the window is built: later tests compare names with English words and expect
        // English to be the current item of the language menu.
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
        awaitTask(store().addSampleData());
        // The theme has to be in the environment before RootApp is constructed on the next line.
        qputenv("KESTRUM_THEME", "light");
        m_root = std::make_unique<RootApp>(store());
        m_root->resize(1280, 800);
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        // The shell need not exist as soon as the window is exposed, so this polls for it. All
        // tests go through shell() without checking it again.
        QTRY_VERIFY(m_root->shell());
        QVERIFY(lateAccount());
    }

    void cleanupTestCase()
    {
        // Resets the window while the store and the clock still exist, instead of leaving it to
        // the destructor of the test object.
        m_root.reset();
        qunsetenv("KESTRUM_THEME");
    }

    // QtTest runs this after each test and each data row, also after a failed one, so pages left
    // open by an early return do not reach the next test.
    void cleanup()
    {
        backToShell();
        m_root->resize(1280, 800);
    }

    void dashboardNamesEveryControlFigureAndRow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 800;
    }

    void dashboardNamesEveryControlFigureAndRow()
    {
        QFETCH(int, width);
        m_root->resize(width, 800);
        m_root->shell()->setSelectedIndex(0);
        // The expected layout is worked out from the shell's own limit, not written in the data
        // row. Waiting for it matters, since a walk right after the resize could still see the
        // controls of the former layout.
        QTRY_COMPARE(m_root->shell()->isWide(), width >= HomeShell::wideFrom);
        const Walk found = walkFrom(m_root.get());
        expectAllNamed(found);
        auto *grid = m_root->shell()->page()->findChild<StatTileGrid *>();
        QVERIFY(grid);
        QCOMPARE(grid->tiles().size(), size_t(4));
        // Label and figure must each be the complete name of some node; a name that merely
        // contains them is not enough here.
        for (const StatTile &tile : grid->tiles()) {
            QVERIFY2(found.names.contains(tile.label), qPrintable(tile.label));
            QVERIFY2(found.names.contains(tile.valueText), qPrintable(tile.valueText));
        }
        // The overdue list's rows: the title, the customer and item, and the
        // chip, each row a button that opens the account.
        const RecordPtr late = lateAccount();
        const QString title = store().recordTitle(late.get());
        const QString chip = chipOf(*late);
        QVERIFY2(anyNameHas(found.names, {title, store().fieldText(*late, QStringLiteral("item")), chip}),
                 qPrintable(found.names.join(QStringLiteral("\n"))));
        QAccessibleInterface *row = nullptr;
        // The row's name is matched by its two ends, title first and chip last, so what stands
        // between them need not be spelled out.
        for (auto it = found.pressable.begin(); it != found.pressable.end(); ++it) {
            if (it.key().startsWith(title) && it.key().endsWith(chip))
                row = it.value();
        }
        QVERIFY(row);
        // Presses through the accessible action, with no mouse event, and then checks that the
        // page on top belongs to this very account.
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page);
        QCOMPARE(page->recordId(), late->id);
    }

    static void addListDestinations()
    {
        QTest::addColumn<int>("destination");
        QTest::newRow("customers") << 1;
        QTest::newRow("accounts") << 2;
        QTest::newRow("payments") << 3;
    }

    // The list screen of the destination in the current test row, shown.
    RecordListScreen *showListOfRow()
    {
        // QFETCH reads from the current data row by column name, so it works in a helper as long
        // as the calling test has a "destination" column.
        QFETCH(int, destination);
        m_root->shell()->setSelectedIndex(destination);
        auto *list = qobject_cast<RecordListScreen *>(m_root->shell()->page());
        // More than two rows are needed because the callers read three rows or press the one at
        // index 2. Failure is told by null, as QVERIFY cannot be used in a function that returns a
        // value.
        if (list && QTest::qWaitFor([list] { return list->listView()->isVisible(); }) && list->model()->rowCount() > 2)
            return list;
        return nullptr;
    }

    void listRowsSpeakTheirTilesWords_data() { addListDestinations(); }

    void listRowsSpeakTheirTilesWords()
    {
        RecordListScreen *list = showListOfRow();
        QVERIFY(list);
        const Walk found = walkFrom(m_root.get());
        expectAllNamed(found);
        const TableDefinition &table = list->table();
        QVERIFY(list->model()->rowCount() > 0);
        for (int row = 0; row < std::min(3, list->model()->rowCount()); ++row) {
            const RecordPtr record = list->model()->recordAt(row);
            // The words expected of a row, in reading order: the title, the fields marked for the
            // list in the order of the definition, then the chip. Fields without text are left
            // out, since there is nothing to speak for them.
            QStringList pieces{store().recordTitle(record.get())};
            for (const FieldDefinition &field : table.fields) {
                const QString text = store().fieldText(*record, field.key);
                if (field.showInList && !text.isEmpty())
                    pieces.append(text);
            }
            if (table.statusChip)
                pieces.append(chipOf(*record));
            QVERIFY2(anyNameHas(found.names, pieces), qPrintable(pieces.join(QStringLiteral(" | "))));
        }
    }

    void listRowsOpenTheirRecordByThePressOfAClick_data() { addListDestinations(); }

    void listRowsOpenTheirRecordByThePressOfAClick()
    {
        RecordListScreen *list = showListOfRow();
        QVERIFY(list);
        QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list->listView());
        QCOMPARE(listNode->role(), QAccessible::List);
        QCOMPARE(listNode->childCount(), list->model()->rowCount());
        // A row other than the first, so that a node which ignores its index and opens the first
        // record would be caught.
        const int row = 2;
        QAccessibleInterface *rowNode = listNode->child(row);
        QVERIFY(rowNode);
        QCOMPARE(rowNode->role(), QAccessible::ListItem);
        QCOMPARE(rowNode->text(QAccessible::Name), list->model()->index(row).data(Qt::AccessibleTextRole).toString());
        // Row number and node must lead to each other, and asking twice must give the same node,
        // so a screen reader can hold on to a row.
        QCOMPARE(listNode->indexOfChild(rowNode), row);
        QCOMPARE(listNode->child(row), rowNode);
        QVERIFY(canPress(rowNode));
        const RecordPtr record = list->model()->recordAt(row);
        rowNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page);
        QCOMPARE(page->recordId(), record->id);
    }

    // Rows read before a search are gone after it; the rows read then are
    // those the search shows, and pressing one opens its record.
    void listRowsReadAfterASearchAreTheRowsShown()
    {
        m_root->shell()->setSelectedIndex(1);
        auto *list = qobject_cast<RecordListScreen *>(m_root->shell()->page());
        QVERIFY(list);
        QTRY_VERIFY(list->listView()->isVisible());
        QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list->listView());
        // Must be above 0, so that this index no longer exists once the search has cut the list
        // down to one row.
        const int last = listNode->childCount() - 1;
        QVERIFY(last > 0);
        // The id is kept instead of the pointer: the node is expected to be deleted by the search,
        // and an id can still be looked up afterwards while the pointer would dangle.
        const QAccessible::Id lastRead = QAccessible::uniqueId(listNode->child(last));
        const RecordPtr wanted = list->model()->recordAt(last);
        list->searchField()->setText(store().recordTitle(wanted.get()));
        // Relies on the title matching one customer only. The wait allows for a search that is
        // applied after the text is set.
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QVERIFY(!QAccessible::accessibleInterface(lastRead));
        QCOMPARE(listNode->childCount(), 1);
        QVERIFY(!listNode->child(last));
        QAccessibleInterface *shown = listNode->child(0);
        QCOMPARE(shown->text(QAccessible::Name), list->model()->index(0).data(Qt::AccessibleTextRole).toString());
        shown->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page);
        QCOMPARE(page->recordId(), wanted->id);
        // The detail page is taken off first, then the search is cleared, because the list belongs
        // to the shared window and later tests count on its full set of rows.
        backToShell();
        list->searchField()->clear();
    }

    // The row that has the keyboard is the list's focused child, and the
    // focus event QListView sends when the current row changes (the row's
    // position among the shown rows as child) names that row.
    void listTellsOfTheRowThatHasTheKeyboard()
    {
        m_root->shell()->setSelectedIndex(2);
        auto *list = qobject_cast<RecordListScreen *>(m_root->shell()->page());
        QVERIFY(list);
        QListView *view = list->listView();
        QTRY_VERIFY(view->isVisible());
        // A widget has the keyboard focus only in the active window, so the window is activated
        // and waited for before the view is given focus.
        m_root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        const int row = 3;
        view->setCurrentIndex(list->model()->index(row));
        const QString words = list->model()->index(row).data(Qt::AccessibleTextRole).toString();

        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(view)->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused->text(QAccessible::Name), words);
        QVERIFY(focused->state().focused);
        // Built by hand the way the view would send it: the event carries just the row number, and
        // accessibleInterface() resolves it through the view's children. The result must be the
        // same node as focusChild().
        QAccessibleEvent focusEvent(view, QAccessible::Focus);
        focusEvent.setChild(row);
        QCOMPARE(focusEvent.accessibleInterface(), focused);
    }

    void recordPageNamesItsChipAndPaymentRows()
    {
        const RecordPtr late = lateAccount();
        RecordTile::openDetail(m_root->shell()->page(), store(), *late);
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page);
        const Walk found = walkFrom(m_root.get());
        expectAllNamed(found);
        const QString chip = chipOf(*late);
        QVERIFY(found.names.contains(chip));
        // Each payment of the account is a row a screen reader can press.
        int payments = 0;
        for (const RecordPtr &payment : store().database().records(QStringLiteral("payments"))) {
            // Payments point to their account by its id, so those of other accounts are skipped
            // and need not be on this page.
            if (recordText(*payment, QStringLiteral("account")) != late->id)
                continue;
            ++payments;
            const QString title = store().recordTitle(payment.get());
            const QString amount = store().fieldText(*payment, QStringLiteral("amount"));
            bool pressable = false;
            for (auto it = found.pressable.begin(); it != found.pressable.end(); ++it)
                pressable = pressable || (it.key().startsWith(title) && it.key().contains(amount));
            QVERIFY2(pressable, qPrintable(title));
        }
        // Without this check the test would pass for an account with no payments, as the loop
        // would compare nothing.
        QVERIFY(payments > 0);
    }

    void deleteDialogNamesItsControls()
    {
        const RecordPtr late = lateAccount();
        RecordTile::openDetail(m_root->shell()->page(), store(), *late);
        auto *page = qobject_cast<RecordDetailPage *>(top());
        QVERIFY(page);
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QDialog *dialog = nullptr;
        // The search is part of the polled condition, so it is repeated until the dialog has been
        // made and is visible.
        QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("deleteDialog"))) && dialog->isVisible());
        // Walking from the dialog keeps the page behind it out of the findings, so the buttons
        // found below are the dialog's own.
        const Walk found = walkFrom(dialog);
        expectAllNamed(found);
        // The namespace is spelled out because inside a QObject class a bare tr would mean
        // QObject::tr, not the app's phrase table.
        QVERIFY(found.pressable.contains(kestrum::tr(QStringLiteral("Delete"))));
        QVERIFY(found.pressable.contains(kestrum::tr(QStringLiteral("Cancel"))));
        // Closes the dialog without deleting, so the account stays for the tests that follow.
        dialog->reject();
    }

    void editorNamesEveryFieldByItsLabel_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("customer") << QStringLiteral("customers");
        QTest::newRow("account") << QStringLiteral("accounts");
    }

    void editorNamesEveryFieldByItsLabel()
    {
        QFETCH(QString, table);
        // The account is the late one and the customer simply the first in the store; any record
        // with the table's fields would do for the labels.
        const RecordPtr record = table == QLatin1String("accounts") ? lateAccount()
                                                                     : store().database().records(table).front();
        openRecordEditor(m_root->shell()->page(), store(), *record);
        auto *editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        const Walk found = walkFrom(m_root.get());
        expectAllNamed(found);
        for (const FieldDefinition &field : store().appDefinition().table(table).fields) {
            // Rebuilds the label as the form is expected to show it: a required field labelled
            // "Name" must be spoken as "Name *".
            QString label = kestrum::tr(field.label);
            if (field.required)
                label += QStringLiteral(" *");
            QAccessibleInterface *control = QAccessible::queryAccessibleInterface(editor->control(field.key));
            QVERIFY(control);
            QCOMPARE(control->text(QAccessible::Name), label);
            if (auto *combo = qobject_cast<QComboBox *>(editor->control(field.key)))
                QCOMPARE(control->text(QAccessible::Value), combo->currentText());
            if (field.type == FieldType::date) {
                // For a date the name stays the label, and the chosen day is given as the
                // description, which must equal the text painted in the control.
                const QString shown = editor->control(field.key)->findChild<QLabel *>(QStringLiteral("dateText"))->text();
                QVERIFY(!shown.isEmpty());
                QCOMPARE(control->text(QAccessible::Description), shown);
            }
        }
    }

    void datePickerNamesItsMonthArrows()
    {
        openRecordEditor(m_root->shell()->page(), store(), *lateAccount());
        auto *editor = qobject_cast<RecordEditor *>(top());
        QVERIFY(editor);
        QTest::mouseClick(editor->control(QStringLiteral("start")), Qt::LeftButton);
        DatePickerDialog *picker = nullptr;
        QTRY_VERIFY((picker = editor->findChild<DatePickerDialog *>()) && picker->isVisible());
        const Walk found = walkFrom(picker);
        expectAllNamed(found);
        QVERIFY(found.pressable.contains(kestrum::tr(QStringLiteral("Previous month"))));
        QVERIFY(found.pressable.contains(kestrum::tr(QStringLiteral("Next month"))));
        picker->reject();
    }

    void reportsListOffersThePressOfAClick()
    {
        m_root->shell()->setSelectedIndex(4);
        const Walk found = walkFrom(m_root.get());
        expectAllNamed(found);
        const ReportDefinition &report = store().appDefinition().reports.front();
        const QString title = kestrum::tr(report.title);
        QVERIFY(found.pressable.contains(title));
        // The node comes from the walk just made, so it is pressed before anything else changes
        // the page. The tree is walked anew afterwards, because the report page was not part of
        // the first walk.
        found.pressable.value(title)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(qobject_cast<ReportPage *>(top()));
        expectAllNamed(walkFrom(m_root.get()));
    }

    void navigationDestinationsOfferThePressOfAClick()
    {
        m_root->shell()->setSelectedIndex(0);
        const QString reports = kestrum::tr(QStringLiteral("Reports"));
        // The Walk is a temporary and is gone after this line; the node stays usable because Qt
        // owns it, not the Walk.
        QAccessibleInterface *destination = walkFrom(m_root.get()).pressable.value(reports);
        QVERIFY(destination);
        QCOMPARE(destination->role(), QAccessible::PageTab);
        QVERIFY(!destination->state().checked);
        destination->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_root->shell()->selectedIndex(), 4);
        // Read from the node fetched before the press: its state must be live and not a copy taken
        // when the node was made.
        QVERIFY(destination->state().checked);
    }

    void settingsNamesEveryControl()
    {
        m_root->shell()->setSelectedIndex(5);
        expectAllNamed(walkFrom(m_root.get()));
    }

    void languageMenuIsAMenuOfNamedItemsWithTheCurrentOneFocused()
    {
        LanguageMenuButton *button = m_root->shell()->appBar()->languageButton();
        QVERIFY(button->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                 kestrum::tr(QStringLiteral("Language")));
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = button->languageMenu();
        QTRY_VERIFY(menu->isVisible());
        // While open, the menu is the button's child in the tree.
        QAccessibleInterface *buttonNode = QAccessible::queryAccessibleInterface(button);
        // The menu counts as a child only while it is open; after close() below the button must
        // have none again.
        QCOMPARE(buttonNode->childCount(), 1);
        QAccessibleInterface *tree = buttonNode->child(0);
        QCOMPARE(tree->object(), menu);
        QCOMPARE(tree->role(), QAccessible::PopupMenu);
        QVERIFY(!tree->text(QAccessible::Name).isEmpty());
        const Walk found = walkFrom(menu);
        expectAllNamed(found);
        QCOMPARE(tree->childCount(), int(Language::all().size()));
        QStringList focused;
        for (int i = 0; i < tree->childCount(); ++i) {
            QAccessibleInterface *item = tree->child(i);
            QCOMPARE(item->role(), QAccessible::MenuItem);
            QVERIFY(!item->text(QAccessible::Name).isEmpty());
            if (item->state().focused)
                focused.append(item->text(QAccessible::Name));
        }
        // Compares the whole list, so it fails when no item is focused as well as when several
        // are.
        QCOMPARE(focused, QStringList{QStringLiteral("English")});
        menu->close();
        QCOMPARE(buttonNode->childCount(), 0);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
