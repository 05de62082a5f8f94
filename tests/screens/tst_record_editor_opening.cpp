// Opening the editor for a record, and the generic form behind the record
// form hook.
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "domain/receive_payment.h"
#include "screens/message_banner.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "support/page_host.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

namespace {

// Starts a task and keeps what it ends with, so a test can drive the page
// the task waits for.
template<typename T>
struct Outcome {
    // Tests wait for this before they read value: a default value is false or empty, the same as
    // what a closed editor gives, so value alone can't show that the task ended.
    bool done = false;
    T value{};
};

// Both arguments are taken by value so the coroutine frame owns them. A QCoro task starts at once
// and runs on when its returned handle is dropped, so the outcome can be filled later from the
// event loop.
template<typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    // The value is written before done, so a test that sees done can read it. If the task throws,
    // neither is set and the waiting QTRY_VERIFY times out.
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

void clickSave(RecordEditor *editor)
{
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
}

void closeEditor(RecordEditor *editor)
{
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
}

// Clearing first makes the text replace what the control showed; key events follow, so the line
// edit reports a user's edit. The key has to belong to a QLineEdit, since the cast gives null for
// a combo box such as customer.
void type(RecordEditor *editor, const QString &key, const QString &text)
{
    auto *line = qobject_cast<QLineEdit *>(editor->control(key));
    line->clear();
    QTest::keyClicks(line, text);
}

} // namespace

// QTest runs init() and cleanup() around each test, so each gets its own store and page host. A
// typical test starts a task with openEditor() or openForm(), takes the page it pushed from the
// host, works the page's controls and then waits for the outcome.
class TestRecordEditorOpening : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<PageHost> m_host;

    RecordStore &store() { return m_temp->store(); }
    const TableDefinition &table(const QString &key) { return store().appDefinition().table(key); }

    // Callers ask the host for the editor straight after this returns, without waiting, so
    // openRecordEditor() has to push its page before its task first suspends.
    std::shared_ptr<Outcome<bool>> openEditor(Record record)
    {
        auto outcome = std::make_shared<Outcome<bool>>();
        keep(openRecordEditor(m_host->base(), store(), std::move(record)), outcome);
        return outcome;
    }

    std::shared_ptr<Outcome<std::optional<ValueMap>>> openForm(RecordFormRequest request)
    {
        auto outcome = std::make_shared<Outcome<std::optional<ValueMap>>>();
        keep(recordFormHook()(std::move(request)), outcome);
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        installRecordFormHook();
    }
    void init()
    {
        m_temp = std::make_unique<TempStore>(testDefinition());
        m_host = std::make_unique<PageHost>(1000, 1000);
        // Put straight into the database rather than saved through the store, which leaves
        // customers.json unwritten; closingANewRecordStoresNothing() counts on this one record and
        // on the missing file.
        m_temp->database().put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                                      {{QStringLiteral("name"), QStringLiteral("Amina")}}));
    }
    void cleanup()
    {
        // A test may end with its editor still open, as the failed save does, so the pages go
        // before the store they were opened on. The translations are static state and would carry
        // over into the next test.
        m_host.reset();
        m_temp.reset();
        TranslationsAccess::reset();
    }

    void titlesForNewAndExisting();
    void closingANewRecordStoresNothing();
    void savingANewRecordNumbersAndStoresIt();
    void editingKeepsValuesThatAreNoFields();
    void requiredFieldIsCheckedBeforeTheStore();
    void failedSaveIsTranslatedOnceInTheBanner();
    void formHookReturnsTheEnteredValues();
    void formHookClosedGivesNothing();
    void formWhoseSaveFailsStaysOpenWithWhatWasTyped();
    void formHookDefaultsToSaveAndEmptyControls();
    void formHookWithoutAPageGivesNothing();
};

// The new record was never put in the database, while the customer is read back from it; the same
// openRecordEditor() call has to title the first New and the second Edit, and fill in the stored
// name.
void TestRecordEditorOpening::titlesForNewAndExisting()
{
    const Record fresh = store().newRecord(table(QStringLiteral("accounts")));
    auto first = openEditor(fresh);
    auto *editor = m_host->topAs<RecordEditor>();
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("New account"));
    closeEditor(editor);
    QTRY_VERIFY(first->done);

    const RecordPtr stored = m_temp->database().get(QStringLiteral("customers"), QStringLiteral("c1"));
    auto second = openEditor(Record(stored->table, stored->id, stored->values));
    editor = m_host->topAs<RecordEditor>();
    QCOMPARE(editor->title(), QStringLiteral("Edit customer"));
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("name")))->text(), QStringLiteral("Amina"));
    closeEditor(editor);
    QTRY_VERIFY(second->done);
}

// Text is typed before closing so that there is something to lose. The one record left is the
// customer from init(), and the missing file shows that nothing reached the disk.
void TestRecordEditorOpening::closingANewRecordStoresNothing()
{
    auto outcome = openEditor(store().newRecord(table(QStringLiteral("customers"))));
    auto *editor = m_host->topAs<RecordEditor>();
    type(editor, QStringLiteral("name"), QStringLiteral("Bilal"));
    closeEditor(editor);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, false);
    QCOMPARE(m_temp->database().records(QStringLiteral("customers")).size(), size_t(1));
    QVERIFY(!m_temp->readFile(QStringLiteral("customers.json")).has_value());
}

// Follows an account from the controls to the store: "54,000" is read as 54000.0, and the number
// is never typed but comes out as ACC-0001. The test doesn't touch count or frequency, so 12 and
// Monthly were there from the start.
void TestRecordEditorOpening::savingANewRecordNumbersAndStoresIt()
{
    Record fresh = store().newRecord(table(QStringLiteral("accounts")));
    const QString id = fresh.id;
    auto outcome = openEditor(std::move(fresh));
    auto *editor = m_host->topAs<RecordEditor>();
    auto *customer = qobject_cast<QComboBox *>(editor->control(QStringLiteral("customer")));
    customer->setCurrentIndex(0);
    // setCurrentIndex() doesn't emit activated, which Qt keeps for a user's choice, so it is sent
    // by hand. Index 0 is c1, the one customer there is.
    Q_EMIT customer->activated(0);
    type(editor, QStringLiteral("item"), QStringLiteral("Fridge"));
    type(editor, QStringLiteral("total"), QStringLiteral("54,000"));
    clickSave(editor);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, true);
    const RecordPtr saved = m_temp->database().get(QStringLiteral("accounts"), id);
    QVERIFY(saved);
    QCOMPARE(recordText(*saved, QStringLiteral("number")), QStringLiteral("ACC-0001"));
    QCOMPARE(saved->value(QStringLiteral("customer")), Value(QStringLiteral("c1")));
    QCOMPARE(saved->value(QStringLiteral("total")), Value(54000.0));
    QCOMPARE(saved->value(QStringLiteral("count")), Value(12.0));
    QCOMPARE(saved->value(QStringLiteral("frequency")), Value(QStringLiteral("Monthly")));
    QVERIFY(m_temp->readFile(QStringLiteral("accounts.json")).has_value());
    QCOMPARE(m_host->top(), m_host->base());
}

// A save has to write the fields over the values the record came with; building the record from
// the controls alone would drop legacy, which has no control.
void TestRecordEditorOpening::editingKeepsValuesThatAreNoFields()
{
    RecordPtr stored = m_temp->database().get(QStringLiteral("customers"), QStringLiteral("c1"));
    stored->values.set(QStringLiteral("legacy"), QStringLiteral("kept"));
    auto outcome = openEditor(Record(stored->table, stored->id, stored->values));
    auto *editor = m_host->topAs<RecordEditor>();
    type(editor, QStringLiteral("name"), QStringLiteral("Amina Khan"));
    clickSave(editor);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, true);
    stored = m_temp->database().get(QStringLiteral("customers"), QStringLiteral("c1"));
    QCOMPARE(recordText(*stored, QStringLiteral("name")), QStringLiteral("Amina Khan"));
    QCOMPARE(recordText(*stored, QStringLiteral("legacy")), QStringLiteral("kept"));
}

// Three spaces count as blank. The refused save leaves the editor open, and the same editor saves
// once a number is typed.
void TestRecordEditorOpening::requiredFieldIsCheckedBeforeTheStore()
{
    // The editor stops a blank required field before the store sees it.
    AppDefinition definition = makeTestDefinition();
    definition.tables[0].fields[1].required = true; // phone
    // The store from init() was built on another definition, so store and host are made again, in
    // the same order as cleanup() and init() use.
    m_host.reset();
    m_temp = std::make_unique<TempStore>(definition);
    m_host = std::make_unique<PageHost>(1000, 1000);
    auto outcome = openEditor(store().newRecord(definition.tables[0]));
    auto *editor = m_host->topAs<RecordEditor>();
    type(editor, QStringLiteral("name"), QStringLiteral("Bilal"));
    type(editor, QStringLiteral("phone"), QStringLiteral("   "));
    clickSave(editor);
    QCOMPARE(editor->messageOf(QStringLiteral("phone")), QStringLiteral("Required"));
    QVERIFY(!outcome->done);
    type(editor, QStringLiteral("phone"), QStringLiteral("0300 1234567"));
    clickSave(editor);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, true);
}

void TestRecordEditorOpening::failedSaveIsTranslatedOnceInTheBanner()
{
    // A folder where the customers' document belongs: the write fails.
    QVERIFY(QDir().mkpath(m_temp->filePath(QStringLiteral("customers.json"))));
    // Marking puts « and » around a translated text. Translating the finished sentence a second
    // time would start it with «« and make the count below 2 instead of 1.
    TranslationsAccess::markTranslations();
    auto outcome = openEditor(store().newRecord(table(QStringLiteral("customers"))));
    auto *editor = m_host->topAs<RecordEditor>();
    type(editor, QStringLiteral("name"), QStringLiteral("Bilal"));
    clickSave(editor);
    MessageBanner *banner = nullptr;
    // The banner may come some time after the click, so the search is repeated until it finds one;
    // the assignment keeps the pointer for the checks below.
    QTRY_VERIFY((banner = editor->findChild<MessageBanner *>()));
    const QString shown = banner->message();
    QVERIFY2(shown.startsWith(QStringLiteral("«Your changes could not be saved: ")) && shown.endsWith(QStringLiteral("»"))
                 && shown.count(QStringLiteral("«")) == 1,
             qPrintable(shown));
    QVERIFY(!outcome->done);
}

// The request carries the source texts and the form translates them. The amount goes in as 5000.0,
// shows as "5000", is typed over and comes back as the number 4500.0; date and method come back
// untouched, and the spaces around the agent are trimmed.
void TestRecordEditorOpening::formHookReturnsTheEnteredValues()
{
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Receive payment"), QStringLiteral("Zahlung erhalten")},
                                                        {QStringLiteral("Save payment"), QStringLiteral("Zahlung sichern")}});
    RecordFormRequest request;
    request.context = m_host->base();
    request.store = &store();
    request.title = QStringLiteral("Receive payment");
    request.fields = receivePaymentFields();
    request.buttonLabel = QStringLiteral("Save payment");
    request.values = {{QStringLiteral("amount"), Value(5000.0)},
                      {QStringLiteral("date"), QStringLiteral("2025-02-14")},
                      {QStringLiteral("method"), QStringLiteral("Cash")},
                      {QStringLiteral("agent"), QStringLiteral("Bilal")}};
    auto outcome = openForm(request);
    auto *editor = m_host->topAs<RecordEditor>();
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("Zahlung erhalten"));
    QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->text(), QStringLiteral("Zahlung sichern"));
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")))->text(), QStringLiteral("5000"));
    type(editor, QStringLiteral("amount"), QStringLiteral("4500"));
    type(editor, QStringLiteral("agent"), QStringLiteral("  Bilal  "));
    clickSave(editor);
    QTRY_VERIFY(outcome->done);
    QVERIFY(outcome->value.has_value());
    const ValueMap expected{{QStringLiteral("amount"), Value(4500.0)},
                            {QStringLiteral("date"), QStringLiteral("2025-02-14")},
                            {QStringLiteral("method"), QStringLiteral("Cash")},
                            {QStringLiteral("agent"), QStringLiteral("Bilal")}};
    QVERIFY(*outcome->value == expected);
    // The form writes nothing itself.
    QVERIFY(m_temp->database().records(QStringLiteral("payments")).empty());
    QCOMPARE(m_host->top(), m_host->base());
}

// One form goes through both endings. The first click records a try and throws, so the banner
// shows and 4500 stays in the control; the second click hands over equal values, returns, and the
// form closes with them.
void TestRecordEditorOpening::formWhoseSaveFailsStaysOpenWithWhatWasTyped()
{
    RecordFormRequest request;
    request.context = m_host->base();
    request.store = &store();
    request.title = QStringLiteral("Receive payment");
    request.fields = receivePaymentFields();
    request.values = {{QStringLiteral("amount"), Value(5000.0)}, {QStringLiteral("date"), QStringLiteral("2025-02-14")}};
    auto tries = std::make_shared<QList<ValueMap>>();
    // A coroutine lambda keeps its captures in the closure, not in the coroutine's frame. tries is
    // used here before any suspension; after a co_await it would need the closure to be still
    // alive.
    request.save = [tries](ValueMap entered) -> QCoro::Task<> {
        tries->append(entered);
        if (tries->size() == 1)
            throw StoreError(QStringLiteral("Your changes could not be saved: {reason}"),
                             {{QStringLiteral("reason"), QStringLiteral("the disk is full")}});
        co_return;
    };
    auto outcome = openForm(request);
    auto *editor = m_host->topAs<RecordEditor>();
    type(editor, QStringLiteral("amount"), QStringLiteral("4500"));
    clickSave(editor);
    MessageBanner *banner = nullptr;
    QTRY_VERIFY((banner = editor->findChild<MessageBanner *>()));
    QVERIFY2(banner->message().contains(QStringLiteral("the disk is full")), qPrintable(banner->message()));
    QVERIFY(!outcome->done);
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")))->text(), QStringLiteral("4500"));

    clickSave(editor);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(tries->size(), 2);
    QVERIFY(tries->at(1) == tries->at(0));
    QVERIFY(outcome->value && *outcome->value == tries->at(1));
}

// A closed form gives an empty optional rather than an empty map, so the caller can tell it from a
// form that was saved.
void TestRecordEditorOpening::formHookClosedGivesNothing()
{
    RecordFormRequest request;
    request.context = m_host->base();
    request.store = &store();
    request.title = QStringLiteral("Receive payment");
    request.fields = receivePaymentFields();
    auto outcome = openForm(request);
    closeEditor(m_host->topAs<RecordEditor>());
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->value.has_value());
}

void TestRecordEditorOpening::formHookDefaultsToSaveAndEmptyControls()
{
    RecordFormRequest request;
    request.context = m_host->base();
    request.store = &store();
    request.title = QStringLiteral("Receive payment");
    request.fields = receivePaymentFields();
    auto outcome = openForm(request);
    auto *editor = m_host->topAs<RecordEditor>();
    QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->text(), QStringLiteral("Save"));
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")))->text(), QString());
    QCOMPARE(qobject_cast<QLineEdit *>(editor->control(QStringLiteral("agent")))->text(), QString());
    // A QComboBox selects its first item by itself when items are added, so -1 has to be set on
    // purpose; otherwise the form would return a method nobody chose.
    QCOMPARE(qobject_cast<QComboBox *>(editor->control(QStringLiteral("method")))->currentIndex(), -1);
    QVERIFY(editor->workingValues().isEmpty());
    closeEditor(editor);
    QTRY_VERIFY(outcome->done);
}

// With no page to open on, the task has to end by itself. An unfinished task would leave the
// optional empty too, so the wait for done is what proves the ending.
void TestRecordEditorOpening::formHookWithoutAPageGivesNothing()
{
    RecordFormRequest request;
    request.context = nullptr;
    request.store = &store();
    request.title = QStringLiteral("Receive payment");
    request.fields = receivePaymentFields();
    auto outcome = openForm(request);
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->value.has_value());
    QCOMPARE(m_host->top(), m_host->base());
}

// The Q_OBJECT class is declared in a .cpp, so moc's output has to be included after it; without
// it the class's meta-object is missing at link time.
QTEST_MAIN(TestRecordEditorOpening)
#include "tst_record_editor_opening.moc"
