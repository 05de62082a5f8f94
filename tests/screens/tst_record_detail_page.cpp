// The page of one record as a user meets it: what it shows, the buttons it
// offers and what they do, and how it follows the store.
#include "core/record_form_and_print_hooks.h"
#include "core/isolated_text.h"
#include "core/toolkit_language.h"
#include "core/record_store.h"
#include "core/store_error.h"
#include "screens/chat_reminder.h"
#include "screens/app_theme.h"
#include "screens/data_table_view.h"
#include "screens/empty_state.h"
#include "screens/icon_font.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_tile.h"
#include "screens/snack_bar.h"
#include "screens/status_chip.h"
#include "screens/table_cells_model.h"
#include "support/icon_ink.h"
#include "support/page_host.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QDialog>
#include <QFile>
#include <QLibraryInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTimer>

using namespace kestrum;

// Receives the addresses handed to the platform's URL opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. The tests expect exactly one per click.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by the name "open" given to setUrlHandler, so it must remain a
    // slot with this name that takes a QUrl.
    void open(const QUrl &url) { opened << url; }
};

namespace {

// Shared by the colour rule in pageDefinition and the check of the tile's colour, so the two
// cannot drift apart.
const QColor overdueRed(0xB4, 0x38, 0x2A);

// What the test action does when pressed.
struct ActionScript {
    // Counts the starts of the action, including runs that go on to fail.
    int runs = 0;
    // The message to fail with. Without one the action succeeds and closes the account.
    std::optional<QString> failWith;
    // Chooses the kind of failure and has no effect unless failWith is set: true throws a
    // std::runtime_error, false a StoreError.
    bool failAsWriteError = false;
    // Time to wait before failing or finishing, which lets a test act while the action is still
    // running.
    std::chrono::milliseconds delay{0};
};
// Lives outside the test class because the action is a free function that only gets its context.
// init() resets it before each test.
ActionScript actionScript;

// The context is taken by value, so the coroutine keeps its own copy while it is suspended. A
// scripted failure comes before the record is touched.
QCoro::Task<> runTestAction(ActionContext context)
{
    // Counted before the first suspension, so a test can see the start without waiting out the
    // delay.
    ++actionScript.runs;
    if (actionScript.delay.count() > 0)
        co_await QCoro::sleepFor(actionScript.delay);
    // The write error is tested first because the StoreError branch below would take any failWith.
    if (actionScript.failWith && actionScript.failAsWriteError)
        throw std::runtime_error(actionScript.failWith->toStdString());
    if (actionScript.failWith)
        throw StoreError(*actionScript.failWith);
    // The action's visibility rule asks for "Active", so this change also makes its button
    // disappear when the page is redrawn.
    context.record->values.set(QStringLiteral("status"), QStringLiteral("Closed"));
    context.store->database().put(context.record);
    co_await context.store->persist();
}

// The shop-shaped test tables with the page's extras on accounts: two
// computed values, a section, an action, a document, a status chip and a
// reminder.
AppDefinition pageDefinition(bool paymentsNewestFirst = true)
{
    // The tests reach the tables by position: 0 is customers, 1 accounts and 2 payments.
    AppDefinition definition = makeTestDefinition();
    TableDefinition &accounts = definition.tables[1];
    // The two values differ on purpose: the first is shown as money, bold and with a colour rule,
    // the second as plain text with neither.
    accounts.computedValues = {
        ComputedValue{QStringLiteral("Balance"),
                      [](const Record &record, RecordDatabase &) { return Value(record.numberValue(QStringLiteral("total"))); },
                      true, true,
                      [](const Record &record, RecordDatabase &) -> std::optional<QColor> {
                          // The limit itself stays plain: 54000 turns red, while 1000 or 500 gets
                          // no colour.
                          if (record.numberValue(QStringLiteral("total")) > 1000)
                              return overdueRed;
                          return std::nullopt;
                      }},
        ComputedValue{QStringLiteral("Item"),
                      [](const Record &record, RecordDatabase &) { return Value(recordText(record, QStringLiteral("item"))); },
                      false, false, {}},
    };
    // One row is enough to show that column 1 is formatted as money: 500 must appear as Rs 500.
    accounts.sections = {RecordSection{QStringLiteral("Installment schedule"), [](const Record &, RecordDatabase &) {
                                           TableData data;
                                           data.headers = {QStringLiteral("#"), QStringLiteral("Amount")};
                                           data.rows = {TableRow{Value(1), Value(500)}};
                                           data.moneyColumns = {1};
                                           return data;
                                       }}};
    // Offered only while the status reads exactly "Active", so both "Closed" and "Defaulted" hide
    // the button.
    accounts.actions = {RecordAction{QStringLiteral("Close account"), QStringLiteral("check"), &runTestAction,
                                     [](const Record &record, RecordDatabase &) {
                                         return recordText(record, QStringLiteral("status")) == QStringLiteral("Active");
                                     }}};
    // The document takes its number from the record, which lets the print test see that the right
    // account was handed over.
    accounts.documents = {DocumentDefinition{QStringLiteral("Account statement"), [](const Record &record, RecordDatabase &) {
                                                 PrintDocument document;
                                                 document.title = QStringLiteral("Account statement");
                                                 document.number = recordText(record, QStringLiteral("number"));
                                                 return document;
                                             }}};
    accounts.statusChip = [](const Record &record, RecordDatabase &) -> std::optional<StatusChipInfo> {
        return StatusChipInfo{recordText(record, QStringLiteral("status")), QColor(0x0F, 0x7A, 0x4D)};
    };
    // Without the linked customer there is no reminder. The message holds a comma, a line break,
    // brackets, an ampersand and an exclamation mark to try out the encoding of the address.
    accounts.reminder = [](const Record &record, RecordDatabase &data, const MoneyFormat &) -> std::optional<Reminder> {
        const RecordPtr customer = data.get(QStringLiteral("customers"), recordText(record, QStringLiteral("customer")));
        if (!customer)
            return std::nullopt;
        return Reminder{recordText(*customer, QStringLiteral("phone")),
                        QStringLiteral("Dear %1,\nplease pay 1,000 (ACC) & thanks!").arg(recordText(*customer, QStringLiteral("name")))};
    };
    // Lets a test switch the order of the payments on the account's page between greatest number
    // first and stored order.
    definition.tables[2].newestFirst = paymentsNewestFirst;
    return definition;
}

} // namespace

// Each test gets a fresh store and window from init(). A test usually changes records in the
// database, calls persist() and then looks at the page again, because the page follows the store.
class TestRecordDetailPage : public QObject {
    Q_OBJECT

private:
    // Kept beside the store so that tests can compare the page with the definition's own fields
    // and tables.
    AppDefinition m_definition;
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<PageHost> m_host;
    std::vector<PrintDocument> m_printed;
    // The records as the database returned them from put(). A value set here is seen by a page
    // opened afterwards, even without another put().
    RecordPtr m_customer;
    RecordPtr m_account;

    RecordStore &store() { return m_temp->store(); }

    // Can be called again inside a test to start over with another definition. Pages, stores and
    // record pointers from before must not be used afterwards.
    void makeStore(bool paymentsNewestFirst = true)
    {
        // The old pages work on the old store, so the host goes first.
        m_host.reset();
        m_temp.reset();
        m_definition = pageDefinition(paymentsNewestFirst);
        m_temp = std::make_unique<TempStore>(m_definition);
        m_host = std::make_unique<PageHost>(1100, 900);
        RecordDatabase &data = m_temp->database();
        // The phone is stored with a plus sign and spaces. The chat address must reduce it to
        // 923001234567.
        m_customer = data.put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                                     {{QStringLiteral("name"), QStringLiteral("Amina")},
                                      {QStringLiteral("phone"), QStringLiteral("+92 300 1234567")}}));
        m_account = data.put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                                    {{QStringLiteral("customer"), QStringLiteral("c1")},
                                     {QStringLiteral("item"), QStringLiteral("Fridge")},
                                     {QStringLiteral("total"), Value(54000.0)},
                                     {QStringLiteral("count"), Value(9)},
                                     {QStringLiteral("start"), QStringLiteral("2024-01-05")},
                                     {QStringLiteral("status"), QStringLiteral("Active")},
                                     {QStringLiteral("number"), QStringLiteral("ACC-0001")}}));
        // Matches ACC-0001 above. The payments counter is left alone, so the first payment added
        // through the page becomes RCPT-0001.
        data.setCounter(QStringLiteral("accounts"), 1);
    }

    // Opens a page on top of the stack. The returned pointer is good only until the page is
    // closed, so tests that close it hold a QPointer as well.
    RecordDetailPage *openPage(const QString &table, const QString &id)
    {
        auto *page = new RecordDetailPage(store(), table, id);
        m_host->push(page);
        return page;
    }

    // Waits until the write is finished, after which the tests expect the page to be redrawn
    // already.
    void persist()
    {
        awaitTask(store().persist());
    }

    // Collects one part of the tiles, "tileLabel" or "tileValue". Both calls visit the tiles in
    // the same order, so an index found among the labels fits the values.
    static QStringList tileTexts(QWidget *card, const QString &part)
    {
        QStringList texts;
        for (QWidget *tile : card->findChildren<QWidget *>(QStringLiteral("valueTile")))
            texts << tile->findChild<QLabel *>(part)->text();
        return texts;
    }

    // Gives null when the page has no such button, which the tests use to check that a button is
    // absent.
    static QPushButton *button(RecordDetailPage *page, const QString &name)
    {
        return page->findChild<QPushButton *>(name);
    }

    // Searches the widgets of the whole application, so a message shown on an unexpected parent is
    // found too. Hidden bars do not count.
    static QList<SnackBar *> snackBars()
    {
        QList<SnackBar *> bars;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *bar = qobject_cast<SnackBar *>(widget); bar && bar->isVisible())
                bars << bar;
        }
        return bars;
    }

    // Clicks the delete button and waits until the dialog is on screen.
    QDialog *waitForDeleteDialog(RecordDetailPage *page)
    {
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QDialog *dialog = nullptr;
        // QTRY_VERIFY returns without a value when it fails, which would not compile in a function
        // that returns a pointer. The lambda around it takes that return.
        [&] { QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("deleteDialog"))) && dialog->isVisible()); }();
        return dialog;
    }

private Q_SLOTS:
    void init()
    {
        // A failure or delay scripted by one test must not reach the next.
        actionScript = ActionScript{};
        m_printed.clear();
        // Stores the document during the call itself and returns a task that is already done, so a
        // test can look at m_printed right after the click.
        printHook() = [this](RecordStore &, PrintDocument document) -> QCoro::Task<> {
            m_printed.push_back(std::move(document));
            return []() -> QCoro::Task<> { co_return; }();
        };
        makeStore();
    }
    void cleanup()
    {
        // The page goes before the store it shows.
        m_host.reset();
        m_temp.reset();
        printHook() = nullptr;
        // A test that fails halfway returns before its own clean-up, so the handler is removed
        // here as well.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Translation tables and markers set by a test would otherwise change the texts the next
        // one compares.
        TranslationsAccess::reset();
    }

    void showsTitleChipValuesAndSummary();
    void numberTileOnlyForNumberedTables();
    void tableWithoutComputedValuesHasNoSummary();
    void deletedStateWhenTheRecordDisappears();
    void actionsShowOnlyWhileVisible();
    void actionRedrawsThePage();
    void reminderNeedsSevenDigits_data();
    void reminderNeedsSevenDigits();
    void reminderSendsDigitsZeroToNine_data();
    void reminderSendsDigitsZeroToNine();
    void reminderOpensTheExactAddress();
    void printButtonHandsTheDocumentOver();
    void failedPrintShowsOnThePage_data();
    void failedPrintShowsOnThePage();
    void unopenableChatLinkIsReported_data();
    void unopenableChatLinkIsReported();
    void sectionIsATable();
    void cardsStandWithoutGaps();
    void appBarIconsUseTheForegroundColour();
    void backTooltipIsTheToolkits_data();
    void backTooltipIsTheToolkits();
    void gapBeforeTheSectionsWithAndWithoutButtons_data();
    void gapBeforeTheSectionsWithAndWithoutButtons();
    void childrenListGreatestNumberTextFirst();
    void childrenKeepStoredOrderWhenNotNewestFirst();
    void noChildrenSaysNoneYet();
    void deleteDialogAnswers_data();
    void deleteDialogAnswers();
    void deleteDialogCancelHoldsFocusAndDefault();
    void deleteDialogCountsWhatGoesWithIt_data();
    void deleteDialogCountsWhatGoesWithIt();
    void refusedDeletionShowsTheStoreMessage();
    void refusedDeletionIsTranslatedOnce();
    void actionStoreErrorShowsWhileShown_data();
    void actionStoreErrorShowsWhileShown();
    void failedWriteInAnActionIsShown();
    void addChildOpensEditorForTheParent();
    void editWorksOnACopy();
};

void TestRecordDetailPage::showsTitleChipValuesAndSummary()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("pageTitle"));
    // The number is wrapped in direction isolates, so it keeps its own reading order inside a
    // right-to-left title.
    QCOMPARE(title->toolTip(), QStringLiteral("Account · ") + isolated(QStringLiteral("ACC-0001")));
    QVERIFY(page->findChild<QToolButton *>(QStringLiteral("editButton")));
    QVERIFY(page->findChild<QToolButton *>(QStringLiteral("deleteButton")));
    auto *chip = page->findChild<StatusChip *>(QStringLiteral("statusChip"));
    QVERIFY(chip);
    QCOMPARE(chip->label(), QStringLiteral("Active"));

    QWidget *summary = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
    QVERIFY(summary);
    // The tiles follow the order of computedValues in the definition.
    QCOMPARE(tileTexts(summary, QStringLiteral("tileLabel")), (QStringList{QStringLiteral("Balance"), QStringLiteral("Item")}));
    QCOMPARE(tileTexts(summary, QStringLiteral("tileValue")), (QStringList{QStringLiteral("Rs 54,000"), QStringLiteral("Fridge")}));
    const QList<QWidget *> tiles = summary->findChildren<QWidget *>(QStringLiteral("valueTile"));
    auto *highlighted = tiles.at(0)->findChild<QLabel *>(QStringLiteral("tileValue"));
    auto *plain = tiles.at(1)->findChild<QLabel *>(QStringLiteral("tileValue"));
    QVERIFY(highlighted->font().bold());
    // The label's text colour must come from the rule, since a total of 54000 lies above its limit
    // of 1000.
    QCOMPARE(highlighted->palette().color(QPalette::WindowText), overdueRed);
    QVERIFY(!plain->font().bold());

    // A total the colour rule leaves alone shows plain.
    m_account->values.set(QStringLiteral("total"), Value(500.0));
    store().database().put(m_account);
    persist();
    // The page was redrawn after the write, so the card is looked up again instead of using the
    // earlier pointer.
    summary = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
    QVERIFY(!summary->findChildren<QWidget *>(QStringLiteral("valueTile")).at(0)->findChild<QLabel *>(QStringLiteral("tileValue"))->font().bold());
}

void TestRecordDetailPage::numberTileOnlyForNumberedTables()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QWidget *values = page->findChild<QWidget *>(QStringLiteral("valuesCard"));
    QStringList labels = tileTexts(values, QStringLiteral("tileLabel"));
    QStringList texts = tileTexts(values, QStringLiteral("tileValue"));
    // The number comes first, followed by the fields in the order of the definition.
    QStringList expected{QStringLiteral("Number")};
    for (const FieldDefinition &field : m_definition.tables[1].fields)
        expected << field.label;
    QCOMPARE(labels, expected);
    QCOMPARE(texts.at(0), QStringLiteral("ACC-0001"));
    // The account stores the id c1, and the tile must show the name of that customer.
    QCOMPARE(texts.at(labels.indexOf(QStringLiteral("Customer"))), QStringLiteral("Amina"));
    // Neither the agent nor the notes were given a value, and an empty value shows a dash.
    QCOMPARE(texts.at(labels.indexOf(QStringLiteral("Recovery agent"))), QStringLiteral("—"));
    QCOMPARE(texts.at(labels.indexOf(QStringLiteral("Notes"))), QStringLiteral("—"));

    RecordDetailPage *customerPage = openPage(QStringLiteral("customers"), QStringLiteral("c1"));
    QWidget *customerValues = customerPage->findChild<QWidget *>(QStringLiteral("valuesCard"));
    labels = tileTexts(customerValues, QStringLiteral("tileLabel"));
    QVERIFY(!labels.contains(QStringLiteral("Number")));
    // A customer has no number, so there are exactly as many tiles as fields.
    QCOMPARE(labels.size(), int(m_definition.tables[0].fields.size()));
    const QStringList customerTexts = tileTexts(customerValues, QStringLiteral("tileValue"));
    // The phone as stored, set apart to read left to right in any screen.
    QCOMPARE(customerTexts.at(labels.indexOf(QStringLiteral("Phone"))), QStringLiteral("\u2066+92 300 1234567\u2069"));
    // A toggle never set has no value, so it shows the dash too.
    QCOMPARE(customerTexts.at(labels.indexOf(QStringLiteral("Regular customer"))), QStringLiteral("—"));
}

void TestRecordDetailPage::tableWithoutComputedValuesHasNoSummary()
{
    RecordDetailPage *page = openPage(QStringLiteral("customers"), QStringLiteral("c1"));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("summaryCard")));
    QVERIFY(!page->findChild<StatusChip *>());
    // Only the accounts table was given a reminder, although the phone it uses belongs to the
    // customer.
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("reminderButton")));
    // No table links to customers: no child list.
    QVERIFY(page->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^addChild_"))).isEmpty());
}

void TestRecordDetailPage::deletedStateWhenTheRecordDisappears()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    // Removed behind the page's back, through the database and not through its delete button.
    store().database().remove(*m_account);
    persist();
    auto *deleted = page->findChild<EmptyState *>(QStringLiteral("deletedState"));
    QVERIFY(deleted);
    QCOMPARE(deleted->title(), QStringLiteral("Deleted"));
    // Compared with an empty text: the deleted state has a title and nothing more.
    QCOMPARE(deleted->subtitle(), QString());
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("pageTitle")));
    QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("editButton")));
    QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("deleteButton")));

    // The same id back again shows the record again.
    store().database().put(m_account);
    // The page finds its record again by table and id, so it recovers without being reopened.
    persist();
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("pageTitle")));
    QVERIFY(!page->findChild<EmptyState *>(QStringLiteral("deletedState")));

    store().database().remove(*m_account);
    persist();
    // The back button must still work in the deleted state, or the user could not leave the page.
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    QCOMPARE(m_host->top(), m_host->base());
}

void TestRecordDetailPage::actionsShowOnlyWhileVisible()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QVERIFY(button(page, QStringLiteral("actionButton")));
    QCOMPARE(button(page, QStringLiteral("actionButton"))->text(), QStringLiteral("Close account"));
    // A status that is neither "Active" nor "Closed" shows that the button depends on the
    // visibility rule and not on the action having run.
    m_account->values.set(QStringLiteral("status"), QStringLiteral("Defaulted"));
    store().database().put(m_account);
    persist();
    QVERIFY(!button(page, QStringLiteral("actionButton")));
    // The document's button stays whatever the status.
    QVERIFY(button(page, QStringLiteral("printButton")));
}

void TestRecordDetailPage::actionRedrawsThePage()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("actionButton")), Qt::LeftButton);
    QTRY_COMPARE(actionScript.runs, 1);
    // The action still has to write the store after it was counted, so the button disappears a
    // little later.
    QTRY_VERIFY(!button(page, QStringLiteral("actionButton")));
    QCOMPARE(page->findChild<StatusChip *>()->label(), QStringLiteral("Closed"));
    // An action that succeeds says nothing; the redrawn page is the answer.
    QVERIFY(snackBars().isEmpty());
}

// A reminder needs a phone with at least seven digits. The rows sit on both sides of that limit
// and cover several scripts.
void TestRecordDetailPage::reminderNeedsSevenDigits_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("offered");
    // Signs and spaces are not counted: 9, 2, 3, 0, 1 and 2 make six digits, and the 3 in the next
    // row makes seven.
    QTest::newRow("6 digits among others") << "+92 (30) 1-2" << false;
    QTest::newRow("7 digits among others") << "+92 (30) 1-23" << true;
    QTest::newRow("no phone") << "" << false;
    QTest::newRow("letters only") << "call me" << false;
    // Digits typed on an Arabic, Urdu, Hindi or Bengali keyboard count too.
    QTest::newRow("7 Arabic-Indic digits") << QString::fromUtf16(u"+\u0669\u0662 (\u0663\u0660) \u0661-\u0662\u0663")
                                           << true;
    QTest::newRow("6 Arabic-Indic digits") << QString::fromUtf16(u"+\u0669\u0662 (\u0663\u0660) \u0661-\u0662")
                                           << false;
    QTest::newRow("Extended Arabic-Indic digits") << QString::fromUtf16(u"\u06F0\u06F3\u06F0\u06F0 \u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7")
                                                  << true;
    QTest::newRow("Devanagari digits") << QString::fromUtf16(u"\u096F\u0967 \u096F\u096E\u0966\u0966\u0966") << true;
    QTest::newRow("Bengali digits") << QString::fromUtf16(u"\u09E6\u09E7\u09ED\u09E7\u09E8\u09E9\u09EA") << true;
}

void TestRecordDetailPage::reminderNeedsSevenDigits()
{
    QFETCH(QString, phone);
    QFETCH(bool, offered);
    // Set before the page is opened, because the page decides about the button when it draws
    // itself.
    m_customer->values.set(QStringLiteral("phone"), phone);
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QPushButton *reminder = button(page, QStringLiteral("reminderButton"));
    // One comparison covers both directions: the button must exist when a reminder is offered and
    // must be missing otherwise.
    QCOMPARE(reminder != nullptr, offered);
    if (reminder)
        QCOMPARE(reminder->text(), QStringLiteral("WhatsApp reminder"));
}

// The rows write the same number, +92 300 1234567, in different digits, so one expected address
// fits them all.
void TestRecordDetailPage::reminderSendsDigitsZeroToNine_data()
{
    QTest::addColumn<QString>("phone");
    QTest::newRow("Arabic-Indic") << QString::fromUtf16(u"+\u0669\u0662 \u0663\u0660\u0660 \u0661\u0662\u0663\u0664\u0665\u0666\u0667");
    QTest::newRow("Extended Arabic-Indic")
        << QString::fromUtf16(u"+\u06F9\u06F2 \u06F3\u06F0\u06F0 \u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7");
    QTest::newRow("Devanagari") << QString::fromUtf16(u"+\u096F\u0968 \u0969\u0966\u0966-\u0967\u0968\u0969\u096A\u096B\u096C\u096D");
    // Digits of two scripts in one number must be converted one by one, not by the script of the
    // first.
    QTest::newRow("mixed") << QString::fromUtf16(u"+92 \u0663\u0660\u0660 1234567");
}

void TestRecordDetailPage::reminderSendsDigitsZeroToNine()
{
    QFETCH(QString, phone);
    m_customer->values.set(QStringLiteral("phone"), phone);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // Runs on every way out of the function, including a failed check. It is declared after the
    // catcher and so removes the handler before the catcher is destroyed.
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QPushButton *reminder = button(page, QStringLiteral("reminderButton"));
    QVERIFY(reminder);
    QTest::mouseClick(reminder, Qt::LeftButton);
    QCOMPARE(catcher.opened.size(), 1);
    // The encoded form is compared, because a decoded address would hide wrong percent signs.
    const QString opened = QString::fromLatin1(catcher.opened.at(0).toEncoded());
    // Only the start matters here: the number in plain digits and the beginning of the message.
    // The full text has a test of its own.
    QVERIFY2(opened.startsWith(QStringLiteral("https://wa.me/923001234567?text=Dear%20Amina")), qPrintable(opened));
    // The phone stays stored as typed.
    QCOMPARE(recordText(*m_customer, QStringLiteral("phone")), phone);
}

void TestRecordDetailPage::reminderOpensTheExactAddress()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("reminderButton")), Qt::LeftButton);
    QCOMPARE(catcher.opened.size(), 1);
    // In the message a space becomes %20, a comma %2C, the line break %0A and the ampersand %26,
    // while brackets and the exclamation mark stay. An ampersand left alone would end the text
    // parameter.
    const QString expected = QStringLiteral(
        "https://wa.me/923001234567?text=Dear%20Amina%2C%0Aplease%20pay%201%2C000%20(ACC)%20%26%20thanks!");
    QCOMPARE(QString::fromLatin1(catcher.opened.at(0).toEncoded()), expected);
    // The function called directly must give the same address as the button, which ties the page
    // to it.
    QCOMPARE(chatReminderAddress(QStringLiteral("+92 300 1234567"),
                                 QStringLiteral("Dear Amina,\nplease pay 1,000 (ACC) & thanks!"), QStringLiteral("wa.me")),
             expected);
    // Letters outside ASCII go as their UTF-8 bytes.
    QCOMPARE(encodeUriComponent(QStringLiteral("é ~*'")), QStringLiteral("%C3%A9%20~*'"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestRecordDetailPage::printButtonHandsTheDocumentOver()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QPushButton *print = button(page, QStringLiteral("printButton"));
    QCOMPARE(print->text(), QStringLiteral("Account statement"));
    QTest::mouseClick(print, Qt::LeftButton);
    // No waiting is needed, because the click calls the hook directly and the hook stores the
    // document before it returns.
    QCOMPARE(m_printed.size(), size_t(1));
    QCOMPARE(m_printed.at(0).number, QStringLiteral("ACC-0001"));
}

// Two kinds of exception reach the page from printing, a StoreError and a std::runtime_error. Both
// must end up as a message.
void TestRecordDetailPage::failedPrintShowsOnThePage_data()
{
    QTest::addColumn<bool>("storeError");
    QTest::addColumn<QString>("message");
    QTest::newRow("printer refuses") << true << QStringLiteral("The document could not be sent to the printer.");
    QTest::newRow("disk fails") << false << QStringLiteral("No space left on device");
}

void TestRecordDetailPage::failedPrintShowsOnThePage()
{
    QFETCH(bool, storeError);
    QFETCH(QString, message);
    // The dialog is awaited by nobody; its failure arrives after the click
    // has returned.
    printHook() = [storeError, message](RecordStore &, PrintDocument) {
        // The values are passed as parameters because a coroutine copies those into its own frame.
        // Captures belong to the lambda object, which is gone by the time the coroutine resumes.
        return [](bool storeError, QString message) -> QCoro::Task<> {
            // The pause moves the failure past the end of the click.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (storeError)
                throw StoreError(message);
            throw std::runtime_error(message.toStdString());
        }(storeError, message);
    };
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("printButton")), Qt::LeftButton);
    QTRY_COMPARE(snackBars().size(), 1);
    QCOMPARE(snackBars().at(0)->text(), message);
    // The message belongs to the page that started the print, not to the window as a whole.
    QCOMPARE(snackBars().at(0)->parentWidget(), page);
}

void TestRecordDetailPage::unopenableChatLinkIsReported_data()
{
    QTest::addColumn<bool>("opener");
    QTest::newRow("link opened: nothing to say") << true;
    QTest::newRow("nothing opens the link") << false;
}

void TestRecordDetailPage::unopenableChatLinkIsReported()
{
    QFETCH(bool, opener);
    UrlCatcher catcher;
    // Without a handler the offscreen platform opens no address at all, as
    // a machine without a browser or chat application.
    if (opener)
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("reminderButton")), Qt::LeftButton);
    if (opener) {
        // The handler is called during the click, so the count can be checked at once.
        QCOMPARE(catcher.opened.size(), 1);
        QVERIFY(snackBars().isEmpty());
    } else {
        // This also covers the page's reaction to an opener that reports failure, the one sign it
        // gets that no chat was started.
        QTRY_COMPARE(snackBars().size(), 1);
        QCOMPARE(snackBars().at(0)->text(), QStringLiteral("Could not open the chat link."));
    }
}

void TestRecordDetailPage::sectionIsATable()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    auto *section = page->findChild<DataTableView *>(QStringLiteral("section"));
    QVERIFY(section);
    // Row 0, column 1 holds the bare value 500. The currency comes from the section's
    // moneyColumns.
    QCOMPARE(section->model()->index(0, 1).data().toString(), QStringLiteral("Rs 500"));
    QStringList headings;
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("heading")))
        headings << label->text();
    // The sections of the definition come before the lists of linked records.
    QCOMPARE(headings, (QStringList{QStringLiteral("Installment schedule"), QStringLiteral("Payments")}));
}

void TestRecordDetailPage::cardsStandWithoutGaps()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QWidget *chip = page->findChild<StatusChip *>(QStringLiteral("statusChip"));
    QWidget *values = page->findChild<QWidget *>(QStringLiteral("valuesCard"));
    QWidget *summary = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
    auto *row = page->findChild<QWidget *>(QStringLiteral("buttonRow"));
    // The positions below are read through these pointers, so a missing widget has to stop the
    // test first.
    QVERIFY(chip && values && summary && row);
    QCOMPARE(chip->y(), 20);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so the next free
    // position is one more.
    QCOMPARE(values->y(), chip->geometry().bottom() + 1);
    QCOMPARE(summary->y(), values->geometry().bottom() + 1);
    // The button row is the exception and stands 8 below the summary.
    QCOMPARE(row->y(), summary->geometry().bottom() + 1 + 8);
}

void TestRecordDetailPage::appBarIconsUseTheForegroundColour()
{
    // Without the font there are no glyphs whose colour could be measured, so the test is skipped
    // instead of failing.
    if (!IconFont::available())
        QSKIP("the icon font is not among the assets");
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    // Taken from the theme in force on the page, so the test holds for other colour schemes too.
    const QColor onSurface = AppTheme::of(page).scheme.onSurface;
    for (const char *name : {"backButton", "editButton", "deleteButton"}) {
        auto *button = page->findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        // name() gives the colour as #rrggbb, so transparency plays no part in the comparison.
        QCOMPARE(iconInk(button->icon()).name(), onSurface.name());
    }
}

// The tooltip must be the word from Qt's own translation, so the rows hold Qt's terms and not the
// program's.
void TestRecordDetailPage::backTooltipIsTheToolkits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("English") << "en" << "Back";
    QTest::newRow("German") << "de" << "Zur\u00fcck";
    QTest::newRow("Japanese") << "ja" << "\u623b\u308b";
}

void TestRecordDetailPage::backTooltipIsTheToolkits()
{
    QFETCH(QString, language);
    QFETCH(QString, tooltip);
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // English is the language of Qt's source texts and needs no translation file. Other languages
    // are skipped when their file is not installed.
    if (language != QLatin1String("en") && !QFile::exists(qtTranslations + QStringLiteral("/qtbase_%1.qm").arg(language)))
        QSKIP("Qt's translations of the language are not installed");
    // The program's own table has a word of its own for it; Qt's wins.
    TranslationsAccess::setTable(language, {{QStringLiteral("Back"), QStringLiteral("Program back")},
                                            {QStringLiteral("Edit"), QStringLiteral("Program edit")}});
    // Remembers the default locale, to be put back once the language has been tried.
    const QLocale locale;
    applyToolkitLanguage(language);
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    // Both texts are copied here, so the language can be restored before anything is compared.
    const QString back = page->findChild<QToolButton *>(QStringLiteral("backButton"))->toolTip();
    const QString edit = page->findChild<QToolButton *>(QStringLiteral("editButton"))->toolTip();
    // Restored ahead of the comparisons, because a failed one leaves the function at once and
    // would pass the language on to the next test.
    applyToolkitLanguage(QStringLiteral("en"));
    QLocale::setDefault(locale);
    QCOMPARE(back, tooltip);
    // Texts of the program's own stay with its tables.
    QCOMPARE(edit, QStringLiteral("Program edit"));
}

void TestRecordDetailPage::gapBeforeTheSectionsWithAndWithoutButtons_data()
{
    QTest::addColumn<bool>("withButtons");
    QTest::newRow("buttons") << true;
    QTest::newRow("no buttons") << false;
}

void TestRecordDetailPage::gapBeforeTheSectionsWithAndWithoutButtons()
{
    QFETCH(bool, withButtons);
    if (!withButtons) {
        // A closed account of a table without documents or reminder: no
        // button at all.
        m_host.reset();
        m_temp.reset();
        m_definition = pageDefinition();
        // The definition is changed before the store is made from it. With the status "Closed"
        // hiding the action as well, none of the three kinds of button is left.
        m_definition.tables[1].documents.clear();
        m_definition.tables[1].reminder = nullptr;
        m_temp = std::make_unique<TempStore>(m_definition);
        m_host = std::make_unique<PageHost>(1100, 900);
        m_temp->database().put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                                      {{QStringLiteral("item"), QStringLiteral("Fridge")},
                                       {QStringLiteral("total"), Value(54000.0)},
                                       {QStringLiteral("status"), QStringLiteral("Closed")}}));
    }
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QWidget *summary = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
    QLabel *sectionHeading = nullptr;
    // The headings share one object name, so the wanted one is picked by its text.
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("heading"))) {
        if (label->text() == QStringLiteral("Installment schedule"))
            sectionHeading = label;
    }
    QVERIFY(summary && sectionHeading);
    // The positions below can be subtracted from each other only because both widgets lie in the
    // same parent.
    QCOMPARE(sectionHeading->parentWidget(), summary->parentWidget());
    auto *row = page->findChild<QWidget *>(QStringLiteral("buttonRow"));
    // A row that was never made and one that is hidden both count as not shown.
    const bool rowShown = row && !row->isHidden();
    QCOMPARE(rowShown, withButtons);
    const int summaryBottom = summary->geometry().bottom() + 1;
    if (withButtons) {
        QCOMPARE(row->y() - summaryBottom, 8);
        // 20 separates the row from the heading, the same distance that remains below when there
        // is no row.
        QCOMPARE(sectionHeading->y() - (row->geometry().bottom() + 1), 20);
    } else {
        // The 8 before the row stays; the empty row itself takes no room.
        QCOMPARE(sectionHeading->y() - summaryBottom, 8 + 20);
    }
}

void TestRecordDetailPage::childrenListGreatestNumberTextFirst()
{
    RecordDatabase &data = store().database();
    // The numbers are compared as text, character by character: 9999 comes before 10000 because 9
    // is greater than 1, and 10000 before 0010 because 1 is greater than 0. None of this follows
    // the order in which they are put.
    for (const QString &number : {QStringLiteral("RCPT-0009"), QStringLiteral("RCPT-10000"), QStringLiteral("RCPT-0010"),
                                 QStringLiteral("RCPT-9999")}) {
        data.put(Record(QStringLiteral("payments"), number, {{QStringLiteral("account"), QStringLiteral("a1")},
                                                            {QStringLiteral("amount"), Value(100)},
                                                            {QStringLiteral("number"), number}}));
    }
    // A payment of another account and one whose link is no text stay out.
    data.put(Record(QStringLiteral("payments"), QStringLiteral("other"),
                    {{QStringLiteral("account"), QStringLiteral("a2")}, {QStringLiteral("number"), QStringLiteral("RCPT-0001")}}));
    // The link holds the number 1 instead of a text id, so it matches no account.
    data.put(Record(QStringLiteral("payments"), QStringLiteral("odd"),
                    {{QStringLiteral("account"), Value(1)}, {QStringLiteral("number"), QStringLiteral("RCPT-0002")}}));
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QWidget *list = page->findChild<QWidget *>(QStringLiteral("childList_payments"));
    QStringList shown;
    for (RecordTile *tile : list->findChildren<RecordTile *>())
        shown << recordText(*tile->record(), QStringLiteral("number"));
    QCOMPARE(shown, (QStringList{QStringLiteral("RCPT-9999"), QStringLiteral("RCPT-10000"), QStringLiteral("RCPT-0010"),
                                 QStringLiteral("RCPT-0009")}));
}

void TestRecordDetailPage::childrenKeepStoredOrderWhenNotNewestFirst()
{
    // Rebuilds the store, so it has to come before the database reference is taken.
    makeStore(false);
    RecordDatabase &data = store().database();
    // The order is neither rising nor falling, so sorting in either direction would be noticed.
    for (const QString &number : {QStringLiteral("RCPT-0002"), QStringLiteral("RCPT-0010"), QStringLiteral("RCPT-0001")}) {
        data.put(Record(QStringLiteral("payments"), number,
                        {{QStringLiteral("account"), QStringLiteral("a1")}, {QStringLiteral("number"), number}}));
    }
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QStringList shown;
    // Asks the page for the records directly. They were stored with the number as id, so the ids
    // show the order.
    for (const RecordPtr &record : page->childRecords(m_definition.tables[2]))
        shown << record->id;
    QCOMPARE(shown, (QStringList{QStringLiteral("RCPT-0002"), QStringLiteral("RCPT-0010"), QStringLiteral("RCPT-0001")}));
}

void TestRecordDetailPage::noChildrenSaysNoneYet()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    // An empty list is a plain label under the same object name that the list of tiles has
    // otherwise.
    auto *none = page->findChild<QLabel *>(QStringLiteral("childList_payments"));
    QVERIFY(none);
    QCOMPARE(none->text(), QStringLiteral("None yet."));
    QCOMPARE(button(page, QStringLiteral("addChild_payments"))->text(), QStringLiteral("Add payment"));
}

// The answers are names for the branches in the test. The second column says whether the account
// should be gone afterwards.
void TestRecordDetailPage::deleteDialogAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("dismiss") << "dismiss" << false;
    QTest::newRow("confirm") << "confirm" << true;
    // A deletion cannot be undone: Enter keeps the record, wherever the focus
    // is; the Delete button answers a click or Space on it.
    QTest::newRow("enter: cancel holds the default") << "enter" << false;
    QTest::newRow("keypad enter") << "keypad enter" << false;
    QTest::newRow("enter on the focused delete button") << "tab, enter" << false;
    QTest::newRow("space on the focused delete button") << "tab, space" << true;
}

void TestRecordDetailPage::deleteDialogAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    // A linked payment is added because a confirmed deletion must take it along and a refused one
    // must leave it.
    store().database().put(Record(QStringLiteral("payments"), QStringLiteral("p1"),
                                  {{QStringLiteral("account"), QStringLiteral("a1")}, {QStringLiteral("number"), QStringLiteral("RCPT-0001")}}));
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    // Turns null when the page is destroyed, so it can be tested after a deletion when the plain
    // pointer cannot.
    QPointer<RecordDetailPage> alive(page);
    QDialog *dialog = waitForDeleteDialog(page);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete this account?"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
             isolated(QStringLiteral("ACC-0001")) + QStringLiteral(" will be removed from this device. This cannot be undone."));
    if (answer == QLatin1String("cancel"))
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    else if (answer == QLatin1String("dismiss"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (answer.startsWith(QLatin1String("tab, "))) {
        // Keys go where the user's keys go: to the focused control.
        QTRY_VERIFY(dialog->focusWidget());
        // Focus starts on Cancel, so one Tab leads to the delete button. The next line makes sure
        // of that before the deciding key is sent.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(dialog->focusWidget(), dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")));
        // Return on the focused delete button must not delete, while Space presses it like a
        // click.
        QTest::keyClick(dialog->focusWidget(), answer.endsWith(QLatin1String("space")) ? Qt::Key_Space : Qt::Key_Return);
    } else if (answer == QLatin1String("enter"))
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    else if (answer == QLatin1String("keypad enter"))
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Enter, Qt::KeypadModifier);
    else
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);

    if (deleted) {
        // The page closes itself once the deletion is through, and its destruction is the last
        // step to wait for.
        QTRY_VERIFY(!alive);
        QCOMPARE(m_host->top(), m_host->base());
        QVERIFY(!store().database().get(QStringLiteral("accounts"), QStringLiteral("a1")));
        // Its payments went with it.
        QVERIFY(!store().database().get(QStringLiteral("payments"), QStringLiteral("p1")));
    } else {
        // A deletion started by mistake would need a moment to show, so the test waits before it
        // checks that the record is still there.
        QTest::qWait(50);
        QVERIFY(alive);
        QCOMPARE(m_host->top(), page);
        QVERIFY(store().database().get(QStringLiteral("accounts"), QStringLiteral("a1")));
        QVERIFY(store().database().get(QStringLiteral("payments"), QStringLiteral("p1")));
    }
    QVERIFY(snackBars().isEmpty());
}

void TestRecordDetailPage::deleteDialogCancelHoldsFocusAndDefault()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QDialog *dialog = waitForDeleteDialog(page);
    QVERIFY(dialog);
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    // Focus arrives only after the dialog is shown, so this waits for it.
    QTRY_COMPARE(dialog->focusWidget(), cancel);
    // Being the default is what makes Enter land on Cancel, so both buttons are checked: one must
    // have the mark and the other must not.
    QVERIFY(cancel->isDefault());
    QVERIFY(!confirm->isDefault());
    // The buttons keep their places and looks: a text Cancel, then the filled
    // Delete at the end edge.
    QCOMPARE(cancel->property("kind").toString(), QStringLiteral("text"));
    QCOMPARE(confirm->property("kind").toString(), QStringLiteral("filled"));
    // Compares the edges, so the buttons may neither overlap nor change places.
    QVERIFY(cancel->geometry().right() < confirm->geometry().left());
    // Closes the dialog without an answer, so it is not left open at the end of the test.
    QTest::keyClick(cancel, Qt::Key_Escape);
    QTRY_VERIFY(!dialog->isVisible());
}

// One and four payments cover the singular and the plural of the sentence. With none there is no
// line at all.
void TestRecordDetailPage::deleteDialogCountsWhatGoesWithIt_data()
{
    QTest::addColumn<int>("payments");
    QTest::addColumn<QString>("line");
    QTest::newRow("no payments: the plain dialog") << 0 << QString();
    QTest::newRow("one payment") << 1 << QStringLiteral("1 payment will be removed with it.");
    QTest::newRow("four payments") << 4 << QStringLiteral("4 payments will be removed with it.");
}

void TestRecordDetailPage::deleteDialogCountsWhatGoesWithIt()
{
    QFETCH(int, payments);
    QFETCH(QString, line);
    for (int i = 1; i <= payments; ++i)
        store().database().put(Record(QStringLiteral("payments"), QStringLiteral("p%1").arg(i),
                                      {{QStringLiteral("account"), QStringLiteral("a1")},
                                       {QStringLiteral("number"), QStringLiteral("RCPT-%1").arg(i, 4, 10, QLatin1Char('0'))}}));
    // A payment of another account is no part of it.
    store().database().put(Record(QStringLiteral("payments"), QStringLiteral("other"),
                                  {{QStringLiteral("account"), QStringLiteral("a2")}}));
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QDialog *dialog = waitForDeleteDialog(page);
    QVERIFY(dialog);
    // The dialog's own sentence stays as it is.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
             isolated(QStringLiteral("ACC-0001")) + QStringLiteral(" will be removed from this device. This cannot be undone."));
    // The lines are named after the table they count, so the pattern finds one for any table, not
    // just for payments.
    const QList<QLabel *> lines = dialog->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^removedWith_")));
    if (line.isEmpty()) {
        QVERIFY(lines.isEmpty());
        // Just the title and the sentence: an empty extra label would show up here as a third.
        QCOMPARE(dialog->findChildren<QLabel *>().size(), 2);
    } else {
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0)->objectName(), QStringLiteral("removedWith_payments"));
        QCOMPARE(lines.at(0)->text(), line);
    }
    // Guards the page for the wait below, since a confirmed deletion destroys it.
    QPointer<RecordDetailPage> alive(page);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Written and closed: the account and its payments are gone, the other
    // account's payment stays.
    QTRY_VERIFY(!alive);
    QVERIFY(!store().database().get(QStringLiteral("accounts"), QStringLiteral("a1")));
    // What remains is the payment that points to account a2.
    QCOMPARE(int(store().database().records(QStringLiteral("payments")).size()), 1);
}

// Account a1 links to this customer, so the store refuses the deletion and the page has to pass
// the reason on.
void TestRecordDetailPage::refusedDeletionShowsTheStoreMessage()
{
    RecordDetailPage *page = openPage(QStringLiteral("customers"), QStringLiteral("c1"));
    QDialog *dialog = waitForDeleteDialog(page);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete this customer?"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    QTRY_COMPARE(snackBars().size(), 1);
    SnackBar *bar = snackBars().at(0);
    // The message names the record in the way by its kind and number, so the user knows where to
    // go.
    QCOMPARE(bar->text(), QStringLiteral("This record is used by another record (account ACC-0001). Delete or change it first."));
    QCOMPARE(bar->parentWidget(), page);
    QCOMPARE(SnackBar::durationMs, 4000);
    // A refusal leaves everything as it was: the page is still open, still shows the record, and
    // the customer is still stored.
    QCOMPARE(m_host->top(), page);
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("pageTitle")));
    QVERIFY(store().database().get(QStringLiteral("customers"), QStringLiteral("c1")));
}

void TestRecordDetailPage::refusedDeletionIsTranslatedOnce()
{
    // Puts « and » around a text when it is translated. A text translated twice would carry two
    // pairs.
    TranslationsAccess::markTranslations();
    RecordDetailPage *page = openPage(QStringLiteral("customers"), QStringLiteral("c1"));
    QDialog *dialog = waitForDeleteDialog(page);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    QTRY_COMPARE(snackBars().size(), 1);
    // The sentence has one pair and the word for the other record's table has its own, while the
    // number is data and has none.
    QCOMPARE(snackBars().at(0)->text(),
             QStringLiteral("«This record is used by another record («account» ACC-0001). Delete or change it first.»"));
}

void TestRecordDetailPage::actionStoreErrorShowsWhileShown_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("page still shown") << false;
    QTest::newRow("page left meanwhile") << true;
}

void TestRecordDetailPage::actionStoreErrorShowsWhileShown()
{
    QFETCH(bool, leave);
    // The action throws the English text and the table holds its German form, so the message
    // proves that the page translates it when showing it.
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Refused."), QStringLiteral("Abgelehnt.")}});
    actionScript.failWith = QStringLiteral("Refused.");
    // Long enough for the test to leave the page before the action fails.
    actionScript.delay = std::chrono::milliseconds(150);
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("actionButton")), Qt::LeftButton);
    // The action has started during the click and now waits out its delay.
    QCOMPARE(actionScript.runs, 1);
    if (leave)
        m_host->stack().pop();
    // 300 ms is past the 150 ms delay, so the failure has happened by now, whether or not the page
    // is still there.
    QTest::qWait(300);
    if (leave) {
        // A failure that arrives after its page was left has nowhere to be shown and must be
        // dropped quietly.
        QVERIFY(snackBars().isEmpty());
    } else {
        QTRY_COMPARE(snackBars().size(), 1);
        QCOMPARE(snackBars().at(0)->text(), QStringLiteral("Abgelehnt."));
    }
}

void TestRecordDetailPage::failedWriteInAnActionIsShown()
{
    actionScript.failWith = QStringLiteral("No space left on device");
    // Makes the action throw a std::runtime_error, the kind a failing disk stands for here, in
    // place of a StoreError.
    actionScript.failAsWriteError = true;
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("actionButton")), Qt::LeftButton);
    QTRY_COMPARE(snackBars().size(), 1);
    // The text appears as it was thrown, without an addition by the page.
    QCOMPARE(snackBars().at(0)->text(), QStringLiteral("No space left on device"));
}

void TestRecordDetailPage::addChildOpensEditorForTheParent()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(button(page, QStringLiteral("addChild_payments")), Qt::LeftButton);
    auto *editor = m_host->topAs<RecordEditor>();
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("New payment"));
    // The link to the account is filled in from the page, without the user choosing it.
    QCOMPARE(editor->workingValues().value(QStringLiteral("account")), Value(QStringLiteral("a1")));
    auto *amount = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")));
    QTest::keyClicks(amount, QStringLiteral("2500"));
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The editor closes after the save, which brings the account's page back to the top.
    QTRY_COMPARE(m_host->top(), page);
    QWidget *list = nullptr;
    // The list is looked up again on each try, because until the redraw the same name belongs to
    // the "None yet." label.
    QTRY_VERIFY((list = page->findChild<QWidget *>(QStringLiteral("childList_payments"))) &&
                list->findChildren<RecordTile *>().size() == 1);
    const RecordPtr payment = list->findChildren<RecordTile *>().at(0)->record();
    // No payment was numbered before in this store, so the count starts at 1.
    QCOMPARE(recordText(*payment, QStringLiteral("number")), QStringLiteral("RCPT-0001"));
    QCOMPARE(payment->value(QStringLiteral("amount")), Value(2500.0));
    QCOMPARE(payment->value(QStringLiteral("account")), Value(QStringLiteral("a1")));
}

// The editor must work on values of its own: typing leaves the stored record alone and only saving
// changes it.
void TestRecordDetailPage::editWorksOnACopy()
{
    RecordDetailPage *page = openPage(QStringLiteral("accounts"), QStringLiteral("a1"));
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("editButton")), Qt::LeftButton);
    auto *editor = m_host->topAs<RecordEditor>();
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("Edit account"));
    auto *item = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("item")));
    item->clear();
    QTest::keyClicks(item, QStringLiteral("Washing machine"));
    // Not saved yet: the stored record is untouched.
    QCOMPARE(recordText(*m_account, QStringLiteral("item")), QStringLiteral("Fridge"));
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    QTRY_COMPARE(m_host->top(), page);
    // Fetched again after the save instead of using m_account, so the test sees what the database
    // holds now.
    const RecordPtr stored = store().database().get(QStringLiteral("accounts"), QStringLiteral("a1"));
    QCOMPARE(recordText(*stored, QStringLiteral("item")), QStringLiteral("Washing machine"));
    // An edit must keep the number given when the account was made, not draw a new one from the
    // counter.
    QCOMPARE(recordText(*stored, QStringLiteral("number")), QStringLiteral("ACC-0001"));
    QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->toolTip(),
                 QStringLiteral("Account · ") + isolated(QStringLiteral("ACC-0001")));
}

QTEST_MAIN(TestRecordDetailPage)
#include "tst_record_detail_page.moc"
